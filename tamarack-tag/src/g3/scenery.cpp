#include "tamarack/tag/g3/scenery.hpp"

#include "tamarack/tag/tag_ref.hpp"
#include "../tag_length.hpp"

namespace tamarack::tag {

common::CommonResult<G3SceneryV2> g3_scenery_v2_decode(common::Bytes bytes) {
  if (auto error = not_exactly(bytes, kG3SceneryV2Size, "G3 scen v2")) return std::unexpected(std::move(*error));
  static constexpr std::array<std::uint64_t, 5> kReferences = {4, 8, 28, 56, 60};
  G3SceneryV2 scenery;
  scenery.value_0 = common::be_or_zero<std::uint32_t>(bytes, 0);
  scenery.value_40 = common::be_or_zero<std::uint16_t>(bytes, 40);
  scenery.value_42 = common::be_or_zero<std::uint16_t>(bytes, 42);
  for (std::size_t i = 0; i < kReferences.size(); ++i) {
    scenery.references[i] = plain_tag_ref_at(bytes, kReferences[i]);
  }
  return scenery;
}

}  // namespace tamarack::tag
