#include "tamarack/view/water/bed.hpp"

#include <cmath>
#include <fmt/format.h>

#include "tamarack/common/shortest_digits.hpp"
#include "tamarack/view/water/bed_blend.hpp"
#include "tamarack/view/water/bed_exemplar.hpp"
#include "tamarack/view/water/bed_paint.hpp"
#include "tamarack/view/water/bed_quilt.hpp"
#include "tamarack/view/water/bed_region.hpp"
#include "tamarack/view/water/bed_repaint.hpp"

namespace tamarack::view {
namespace {

constexpr std::uint64_t kQuiltSeedMix = 0x9E3779B97F4A7C15;

// A float in its shortest round-trip digits, with ".0" on whole numbers and an exponent for very
// small or very large magnitudes.
std::string bed_debug_float(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const common::ShortestDigits d = common::shortest_digits(value);
  std::string out = d.negative ? "-" : "";
  const float magnitude = std::fabs(value);
  const auto digits = static_cast<int>(d.digits.size());
  if (magnitude != 0.0f && (magnitude < 1e-4f || magnitude >= 1e16f)) {
    out += d.digits.substr(0, 1);
    if (digits > 1) out += "." + d.digits.substr(1);
    return out + "e" + std::to_string(d.point - 1);
  }
  if (d.point <= 0) return out + "0." + std::string(static_cast<std::size_t>(-d.point), '0') + d.digits;
  if (d.point >= digits) return out + d.digits + std::string(static_cast<std::size_t>(d.point - digits), '0') + ".0";
  return out + d.digits.substr(0, static_cast<std::size_t>(d.point)) + "." + d.digits.substr(static_cast<std::size_t>(d.point));
}

NoBedReason no_bed(NoBedReason::Kind kind, float ratio = 0.0f) { return {kind, ratio}; }

}  // namespace

std::string to_string(const BedReport& r) {
  return fmt::format(
      "BedReport {{ water_indices: {}, paint_px: {}, region_px: {}, coverage_px: {}, changed_px: {}, windows: {}, "
      "tier: {}, allowed: {}, bed_indices: {} }}",
      r.water_indices, r.paint_px, r.region_px, r.coverage_px, r.changed_px, r.windows, r.tier, r.allowed,
      r.bed_indices);
}

std::string to_string(const NoBedReason& r) {
  switch (r.kind) {
    case NoBedReason::Kind::Size: return "Size";
    case NoBedReason::Kind::NoPaint: return "NoPaint";
    case NoBedReason::Kind::NoLibrary: return "NoLibrary";
    case NoBedReason::Kind::RealBed: return "RealBed(" + bed_debug_float(r.ratio) + ")";
  }
  return "Size";
}

std::expected<WaterBed, NoBedReason> build_water_bed(const tag::LandscapeCollection& bitmap, const tag::Mesh& mesh,
                                                     const WaterSpans& spans, std::uint64_t seed) {
  using Kind = NoBedReason::Kind;
  const std::uint32_t w = bitmap.width;
  const std::uint32_t h = bitmap.height;
  const std::size_t n = std::size_t{w} * h;
  if (w == 0 || h == 0 || bitmap.pixels.size() != n || std::uint64_t{w} != 8ull * mesh.cell_width ||
      std::uint64_t{h} != 8ull * mesh.cell_height) {
    return std::unexpected(no_bed(Kind::Size));
  }
  const std::vector<std::uint8_t>& pixels = bitmap.pixels;
  const BedPalette palette = palette_rgb8(bitmap);
  BedRng first = seed_bed_rng(seed);
  BedReport report;

  const std::vector<std::uint8_t> coverage = coverage_mask(spans, w, n);
  report.coverage_px = count_set(coverage);

  const WaterPaint paint = detect_water_paint(pixels, w, h, palette, coverage);
  report.water_indices = paint.union_colours.size();
  report.paint_px = count_set(paint.painted_water);

  const BedRegion region = find_bed_region(coverage, paint.water_paint, paint.painted_water, w, h);
  report.region_px = region.region_px;
  if (report.paint_px == 0 || report.region_px == 0) return std::unexpected(no_bed(Kind::NoPaint));

  // Within 8 px of the region: kept out of the exemplars; beyond it: the far land of the real-bed
  // test and of the allowed colours.
  const std::vector<std::uint8_t> exclusion = dilate_mask(region.bed_region, w, h, 8);
  const std::vector<std::uint8_t> far_land = invert_mask(exclusion);
  const double ratio = real_bed_ratio(pixels, w, h, palette, paint.painted_water, far_land);
  if (static_cast<float>(ratio) >= 0.9f) return std::unexpected(no_bed(Kind::RealBed, static_cast<float>(ratio)));

  const ExemplarLibrary library = select_exemplars(pixel_colours(pixels, palette), w, h, exclusion, first);
  if (library.patches.size() < kExemplarPixels) return std::unexpected(no_bed(Kind::NoLibrary));
  report.windows = library.positions.size();
  report.tier = library.tier;

  const BedBox box = mask_bounding_box(region.bed_region, w, h);
  const auto bw = static_cast<std::uint32_t>(box.width());
  const auto bh = static_cast<std::uint32_t>(box.height());
  const std::vector<std::uint8_t> region_b = crop_mask(region.bed_region, box, w);
  const std::vector<std::uint8_t> rim_b = crop_mask(region.rim, box, w);
  const std::vector<std::uint8_t> paint_b = crop_mask(paint.painted_water, box, w);

  const std::vector<float> noise = noise_field(bw, bh, first);
  const std::vector<float> shape = bed_shape(region_b, noise, bw, bh);
  const std::vector<float> weights = blend_weights(shape, rim_b, paint_b);
  const std::vector<BedColour> guide = depth_guide(mesh, box, bed_depth_colours(library.patches));
  const std::vector<std::uint8_t> need = dilate_mask(core_mask(shape, rim_b), bw, bh, 4);

  BedRng second = seed_bed_rng(seed ^ kQuiltSeedMix);
  std::vector<BedColour> texture = quilt_bed_texture(library.patches, need, bw, bh, second, guide);
  correct_bed_texture(texture, guide, need, bw, bh);

  const BedColourChoice choice =
      choose_bed_colours(pixels, w, palette, far_land, paint.union_flags, library.positions);
  report.allowed = choice.allowed.size();
  report.bed_indices = choice.bed.size();
  if (choice.allowed.empty()) return std::unexpected(no_bed(Kind::NoLibrary));

  WaterBed bed;
  bed.pixels = repaint_bed(pixels, w, palette, box, weights, texture, choice);
  for (std::size_t i = 0; i < n; ++i) report.changed_px += bed.pixels[i] != pixels[i] ? 1 : 0;
  bed.report = report;
  return bed;
}

}  // namespace tamarack::view
