#pragma once
// The third game's scenery record in its second version (`scen`, exactly 128 bytes), read by the
// third game's tag resolution.

#include <array>
#include <cstdint>
#include <optional>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

inline constexpr std::size_t kG3SceneryV2Size = 128;

// Values are named by their offsets: nothing gives them a meaning.
struct G3SceneryV2 {
  std::uint32_t value_0 = 0;
  std::uint16_t value_40 = 0;
  std::uint16_t value_42 = 0;
  // Plain references from offsets 4, 8, 28, 56 and 60.
  std::array<std::optional<common::TagId>, 5> references{};

  friend bool operator==(const G3SceneryV2&, const G3SceneryV2&) = default;
};

// "G3 scen v2 unexpected size: {} (expected 128)" for any other length.
common::CommonResult<G3SceneryV2> g3_scenery_v2_decode(common::Bytes bytes);

}  // namespace tamarack::tag
