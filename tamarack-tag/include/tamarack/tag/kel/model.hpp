#pragma once
// The first game's geometry (`geom`) and model (`mode`) tags: shorter headers than the base
// game's, with explicit section sizes and data bounds. Every section is checked against the
// data before the content goes through the base game's decoders, and what those read is
// cross-checked (record counts, vertex and material references).

#include <cstdint>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/tag/geometry.hpp"
#include "tamarack/tag/model.hpp"

namespace tamarack::tag {

// The only versions the first-game readers know.
inline constexpr std::uint16_t kKelGeometryVersion = 1;
inline constexpr std::uint16_t kKelModelVersion = 4;

// Values named by their order in the cell record: nothing gives them a meaning.
struct KelModelCell {
  std::uint16_t value_0 = 0;
  std::uint16_t value_1 = 0;
  std::uint16_t value_2 = 0;

  friend bool operator==(const KelModelCell&, const KelModelCell&) = default;
};

struct KelModel {
  ModelTag model;  // decoded from the same bytes
  std::vector<KelModelCell> cells;
};

// `version` is the tag's version from its table row. Errors read "KEL geom: …" or name the
// failing section ("KEL geom vertices: …").
common::CommonResult<Geometry> decode_kel_geometry(common::Bytes bytes, std::uint16_t version);
common::CommonResult<KelModel> decode_kel_model(common::Bytes bytes, std::uint16_t version);

}  // namespace tamarack::tag
