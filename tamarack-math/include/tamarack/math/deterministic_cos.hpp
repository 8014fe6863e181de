#pragma once
// A cosine for lock-step code. Platform libraries differ in the last bit of cos; this one is
// built from basic IEEE operations only (double-double arithmetic), so it gives the same bits on
// every machine, and it is correctly rounded on [0, π], where the simulation calls it.

namespace tamarack::math {

// cos(x) in double precision. NaN and infinities give NaN. Accurate to well under an ulp for
// |x| up to 2^30; beyond that the argument is first folded by an exact remainder, so the answer
// stays deterministic but is only a cosine of a nearby angle.
double deterministic_cos(double x) noexcept;

}  // namespace tamarack::math
