#include "tamarack/tag/g3/grsp.hpp"

#include <string_view>

#include <fmt/core.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/mac_roman.hpp"
#include "tamarack/tag/tag_ref.hpp"
#include "../tag_length.hpp"

namespace tamarack::tag {

using common::Bytes;
using common::CommonError;
using common::CommonResult;
using common::TagId;

namespace {

constexpr std::size_t kGrspSlotBytes = 100;
constexpr std::size_t kMaskNameBytes = 64;

// Absent when the fields read 0xFFFF, 0, 0 or all 0.
std::optional<G3Colour> colour_at(Bytes bytes, std::size_t offset) {
  const auto r = common::be_or_zero<std::uint16_t>(bytes, offset);
  const auto g = common::be_or_zero<std::uint16_t>(bytes, offset + 2);
  const auto b = common::be_or_zero<std::uint16_t>(bytes, offset + 4);
  if ((r == 0xFFFF || r == 0) && g == 0 && b == 0) return std::nullopt;
  return G3Colour{static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(g >> 8),
                  static_cast<std::uint8_t>(b >> 8)};
}

}  // namespace

CommonResult<G3UnitTag> g3_unit_decode(Bytes bytes) {
  if (auto error = not_exactly(bytes, kG3UnitTagBytes, "G3 unit v2")) return std::unexpected(std::move(*error));
  G3UnitTag unit;
  unit.primary_colour = colour_at(bytes, 16);
  unit.secondary_colour = colour_at(bytes, 24);
  unit.monster = tag_id_at(bytes, 0);
  unit.header_word = common::be_or_zero<std::uint32_t>(bytes, 4);
  unit.texture_stack = plain_tag_ref_at(bytes, 8);
  return unit;
}

CommonResult<G3ProjectileTag> g3_projectile_decode(TagId tag_id, Bytes bytes) {
  if (auto error = not_exactly(bytes, kG3ProjectileTagBytes, "G3 proj v2")) return std::unexpected(std::move(*error));
  static constexpr std::array<std::size_t, 11> kOffsets = {4, 16, 20, 28, 52, 60, 64, 92, 96, 128, 136};
  G3ProjectileTag projectile;
  projectile.tag_id = tag_id;
  projectile.header_word = common::be_or_zero<std::uint32_t>(bytes, 0);
  for (std::size_t i = 0; i < kOffsets.size(); ++i) projectile.references[i] = plain_tag_ref_at(bytes, kOffsets[i]);
  return projectile;
}

CommonResult<G3MonsterTag> g3_monster_decode(Bytes bytes) {
  if (auto error = not_exactly(bytes, kG3MonsterTagBytes, "G3 mons")) return std::unexpected(std::move(*error));
  G3MonsterTag monster;
  monster.header_word = common::be_or_zero<std::uint32_t>(bytes, 0);
  monster.reference_4 = plain_tag_ref_at(bytes, 4);
  monster.reference_132 = plain_tag_ref_at(bytes, 132);
  return monster;
}

CommonResult<GrspTag> grsp_decode(Bytes bytes) {
  if (bytes.size() < kGrspTagMinBytes) {
    return std::unexpected(
        CommonError::tag_parse(fmt::format("grsp tag too short: {} < {}", bytes.size(), kGrspTagMinBytes)));
  }
  GrspTag slots;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Bytes record = bytes.subspan(i * kGrspSlotBytes, kGrspSlotBytes);
    GrspSlot& slot = slots[i];
    slot.sprite_or_model_tag = plain_tag_ref_at(record, 0);
    slot.density = common::be_or_zero<std::uint16_t>(record, 16);
    slot.mask_filename = common::mac_roman_field(record.subspan(36, kMaskNameBytes), kMaskNameBytes);
    const std::uint64_t offset = common::be_or_zero<std::uint32_t>(record, 4);
    const std::uint64_t size = common::be_or_zero<std::uint32_t>(record, 8);
    if (size == 0) continue;
    auto mask = common::sub_bytes(bytes, offset, size);
    if (!mask) {
      return std::unexpected(CommonError::tag_parse(
          fmt::format("grsp slot {} mask out of bounds: {}..{} of {}", i, offset, offset + size, bytes.size())));
    }
    slot.mask_jfif.assign(mask->begin(), mask->end());
  }
  return slots;
}

}  // namespace tamarack::tag
