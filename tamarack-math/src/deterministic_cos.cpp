#include "tamarack/math/deterministic_cos.hpp"

#include <cmath>
#include <limits>

namespace tamarack::math {

namespace {

// A value hi + lo with |lo| at most half an ulp of hi.
struct CosDouble2 {
  double hi = 0.0;
  double lo = 0.0;
};

CosDouble2 cos_two_sum(double a, double b) noexcept {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

CosDouble2 cos_quick_two_sum(double a, double b) noexcept {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's split and product: exact without a fused multiply-add.
void cos_split(double a, double& hi, double& lo) noexcept {
  const double t = 134217729.0 * a;  // 2^27 + 1
  hi = t - (t - a);
  lo = a - hi;
}

CosDouble2 cos_two_prod(double a, double b) noexcept {
  const double p = a * b;
  double ah = 0.0;
  double al = 0.0;
  double bh = 0.0;
  double bl = 0.0;
  cos_split(a, ah, al);
  cos_split(b, bh, bl);
  const double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  return {p, e};
}

CosDouble2 cos_add(CosDouble2 a, CosDouble2 b) noexcept {
  CosDouble2 s = cos_two_sum(a.hi, b.hi);
  const CosDouble2 t = cos_two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = cos_quick_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return cos_quick_two_sum(s.hi, s.lo);
}

CosDouble2 cos_negate(CosDouble2 a) noexcept { return {-a.hi, -a.lo}; }

CosDouble2 cos_mul(CosDouble2 a, CosDouble2 b) noexcept {
  CosDouble2 p = cos_two_prod(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return cos_quick_two_sum(p.hi, p.lo);
}

CosDouble2 cos_div_small(CosDouble2 a, double b) noexcept {
  const double q1 = a.hi / b;
  const CosDouble2 p = cos_two_prod(q1, b);
  CosDouble2 s = cos_two_sum(a.hi, -p.hi);
  s.lo -= p.lo;
  s.lo += a.lo;
  const double q2 = (s.hi + s.lo) / b;
  return cos_quick_two_sum(q1, q2);
}

// π/2 in three parts; the rest is below 2^-163.
constexpr double kCosHalfPi0 = 0x1.921fb54442d18p+0;
constexpr double kCosHalfPi1 = 0x1.1a62633145c07p-54;
constexpr double kCosHalfPi2 = -0x1.f1976b7ed8fbcp-110;
constexpr double kCosTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kCosTwoPi = 0x1.921fb54442d18p+2;
constexpr double kCosReductionLimit = 1073741824.0;  // 2^30

// Enough terms for |r| up to 0.8 to reach below 2^-110.
constexpr int kCosTerms = 16;

// 1 - r²/(1·2) (1 - r²/(3·4) (...)) for cos, r (1 - r²/(2·3) (1 - ...)) for sin.
CosDouble2 cos_series(CosDouble2 r2, bool sine) noexcept {
  CosDouble2 t{1.0, 0.0};
  for (int n = kCosTerms; n >= 1; --n) {
    const double a = sine ? 2.0 * n : 2.0 * n - 1.0;
    const CosDouble2 step = cos_div_small(cos_mul(r2, t), a * (a + 1.0));
    t = cos_add({1.0, 0.0}, cos_negate(step));
  }
  return t;
}

}  // namespace

double deterministic_cos(double x) noexcept {
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  x = std::fabs(x);
  // fmod is exact, so the fold is the same everywhere.
  if (x > kCosReductionLimit) x = std::fmod(x, kCosTwoPi);
  const double k = std::floor(x * kCosTwoOverPi + 0.5);
  // r = x - k·π/2, each product exact and the first difference exact by Sterbenz's lemma.
  const CosDouble2 p0 = cos_two_prod(k, kCosHalfPi0);
  CosDouble2 r = cos_two_sum(x, -p0.hi);
  r = cos_add(r, {-p0.lo, 0.0});
  r = cos_add(r, cos_negate(cos_two_prod(k, kCosHalfPi1)));
  r = cos_add(r, {-(k * kCosHalfPi2), 0.0});
  const CosDouble2 r2 = cos_mul(r, r);
  const auto quadrant = static_cast<unsigned>(std::fmod(k, 4.0));
  CosDouble2 out;
  switch (quadrant) {
    case 0: out = cos_series(r2, false); break;
    case 1: out = cos_negate(cos_mul(r, cos_series(r2, true))); break;
    case 2: out = cos_negate(cos_series(r2, false)); break;
    default: out = cos_mul(r, cos_series(r2, true)); break;
  }
  return out.hi + out.lo;
}

}  // namespace tamarack::math
