#pragma once
// The water bed: the landscape bitmap repainted under the engine's water with a river bed quilted
// from the map's own dry ground, darker where the water is deep, in the bitmap's own palette.
// A pure function of its inputs and seed, so the caller may cache the result.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "tamarack/tag/landscape.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/view/water/bed_mask.hpp"

namespace tamarack::view {

// The seed the world assembly passes.
inline constexpr std::uint64_t kWaterBedSeed = 854;

struct BedReport {
  std::size_t water_indices = 0;
  std::size_t paint_px = 0;
  std::size_t region_px = 0;
  std::size_t coverage_px = 0;
  std::size_t changed_px = 0;
  std::size_t windows = 0;
  std::uint8_t tier = 0;
  std::size_t allowed = 0;
  std::size_t bed_indices = 0;

  friend bool operator==(const BedReport&, const BedReport&) = default;
};

struct NoBedReason {
  enum class Kind : std::uint8_t { Size, NoPaint, NoLibrary, RealBed };
  Kind kind = Kind::Size;
  float ratio = 0.0f;  // RealBed only

  friend bool operator==(const NoBedReason&, const NoBedReason&) = default;
};

struct WaterBed {
  std::vector<std::uint8_t> pixels;  // the whole new colour plane
  BedReport report;
};

// "BedReport { water_indices: 3, paint_px: …, bed_indices: 12 }".
std::string to_string(const BedReport& report);
// "Size", "NoPaint", "NoLibrary" or "RealBed(1.02)".
std::string to_string(const NoBedReason& reason);

std::expected<WaterBed, NoBedReason> build_water_bed(const tag::LandscapeCollection& bitmap, const tag::Mesh& mesh,
                                                     const WaterSpans& spans, std::uint64_t seed);

}  // namespace tamarack::view
