#include "tamarack/tag/scenery.hpp"

#include "tamarack/tag/tag_ref.hpp"
#include "tag_length.hpp"

namespace tamarack::tag {

using common::Bytes;
using common::CommonResult;

namespace {
constexpr std::size_t kSceneryMinSize = 12;
}  // namespace

CommonResult<SceneryTag> scenery_decode(Bytes bytes) {
  if (auto error = below_minimum(bytes, kSceneryMinSize, "Scenery tag data")) return std::unexpected(std::move(*error));
  SceneryTag scenery;
  scenery.header_word = common::be_or_zero<std::uint32_t>(bytes, 0);
  scenery.core = tag_id_at(bytes, 4);
  scenery.object = printable_tag_ref_at(bytes, 8);
  if (bytes.size() >= 32) scenery.reference_28 = printable_tag_ref_at(bytes, 28);
  scenery.sequence = common::read_be<std::uint16_t>(bytes, 40).value_or(0xFFFF);
  scenery.value_42 = common::read_be<std::uint16_t>(bytes, 42).value_or(0xFFFF);
  scenery.bytes.assign(bytes.begin(), bytes.end());
  return scenery;
}

}  // namespace tamarack::tag
