#include "tamarack/sim/projectile_support.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/model_tag.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/tag/archive.hpp"

namespace tamarack::sim {
namespace {
namespace support_routines {

constexpr std::int32_t kSaturatedDistance = 0x7FFF;

bool outside_span(std::int64_t d) noexcept { return d < -32767 || d > 32766; }

std::uint16_t be16_at(common::Bytes tag, std::uint64_t offset) { return common::be_or_zero<std::uint16_t>(tag, offset); }

}  // namespace support_routines
}  // namespace

EngineResult<MonsterDefinition> decode_monster_tag(common::TagId id, common::Bytes tag, std::vector<std::uint64_t> kept) {
  using namespace support_routines;
  if (tag.size() < kDecodedMonsterMinSize) {
    return std::unexpected(
        EngineError{fmt::format("mons {} too short ({} bytes)", common::fourcc_display(id), tag.size()), kMonsTooShortSite});
  }
  MonsterDefinition d;
  auto attacks = decode_monster_attacks(tag, common::be_or_zero<std::int16_t>(tag, kAttackCountOffset));
  if (!attacks) return std::unexpected(std::move(attacks.error()));
  d.attacks = std::move(*attacks);
  d.second_list = std::move(kept);
  d.raw.assign(tag.begin(), tag.end());
  d.mons_tag_id = id;
  d.flags = common::be_or_zero<std::uint32_t>(tag, 0);
  d.word_400 = be16_at(tag, 400);
  d.word_402 = be16_at(tag, 402);
  d.word_8 = be16_at(tag, 8);
  d.word_10 = be16_at(tag, 10);
  d.word_16 = be16_at(tag, 16);
  d.word_18 = be16_at(tag, 18);
  d.word_20 = be16_at(tag, 20);
  d.word_38 = be16_at(tag, 38);
  d.word_44 = be16_at(tag, 44);
  d.word_110 = be16_at(tag, 110);
  d.word_112 = be16_at(tag, 112);
  d.word_120 = be16_at(tag, 120);
  d.word_438 = be16_at(tag, 438);
  d.bytes_408 = {tag[408], tag[409]};
  d.bytes_436 = {tag[436], tag[437]};
  return d;
}

std::span<const std::uint16_t> carried_items(const std::array<std::uint16_t, kCarriedItemSlots>& items,
                                             std::int8_t count) noexcept {
  const auto n = static_cast<std::size_t>(std::clamp<std::int32_t>(count, 0, kCarriedItemSlots));
  return std::span<const std::uint16_t>(items.data(), n);
}

std::int32_t distance3_saturating(const WorldPoint& a, const WorldPoint& b) noexcept {
  using namespace support_routines;
  const std::int64_t dx = std::int64_t{a.x} - b.x;
  const std::int64_t dy = std::int64_t{a.y} - b.y;
  const std::int64_t dz = std::int64_t{a.z} - b.z;
  if (outside_span(dx) || outside_span(dy) || outside_span(dz)) return kSaturatedDistance;
  const std::uint32_t sum = static_cast<std::uint32_t>(dx * dx) + static_cast<std::uint32_t>(dy * dy) +
                            static_cast<std::uint32_t>(dz * dz);
  return static_cast<std::int32_t>(rounded_root(sum));
}

PointVelocity velocity_toward(const WorldPoint& a, const WorldPoint& b, std::int32_t speed) noexcept {
  const std::int32_t dx = math::wrap_sub_i32(a.x, b.x);
  const std::int32_t dy = math::wrap_sub_i32(a.y, b.y);
  const std::int32_t dz = math::wrap_sub_i32(a.z, b.z);
  const std::uint32_t sum = static_cast<std::uint32_t>(dx) * static_cast<std::uint32_t>(dx) +
                            static_cast<std::uint32_t>(dy) * static_cast<std::uint32_t>(dy) +
                            static_cast<std::uint32_t>(dz) * static_cast<std::uint32_t>(dz);
  const std::int32_t n = std::max<std::int32_t>(1, static_cast<std::int32_t>(rounded_root(sum)));
  const std::int32_t sz = math::wrap_mul_i32(speed, dz);
  return PointVelocity{static_cast<std::int16_t>(math::wrap_mul_i32(speed, dx) / n),
                       static_cast<std::int16_t>(math::wrap_mul_i32(speed, dy) / n), sz / n, sz % n};
}

PointVelocity velocity_from_angles(std::int32_t speed, std::uint16_t heading, std::uint16_t pitch) noexcept {
  const math::TrigTables& trig = trig_table();
  const std::size_t h_at = trig_index(heading);
  const std::size_t p_at = trig_index(pitch);
  const std::int32_t h = math::wrap_mul_i32(speed, trig.cosine[p_at]) >> 14;
  PointVelocity out;
  out.x = static_cast<std::int16_t>(math::wrap_mul_i32(h, trig.cosine[h_at]) >> 14);
  out.y = static_cast<std::int16_t>(math::wrap_mul_i32(h, trig.sine[h_at]) >> 14);
  out.z = static_cast<std::int16_t>(static_cast<std::uint32_t>(math::wrap_mul_i32(speed, trig.sine[p_at])) >> 14);
  return out;
}

std::optional<std::vector<std::uint8_t>> find_tag_in_archives(std::span<const tag::TagArchive* const> archives,
                                                              common::TagId id, common::FourCC tag_class) {
  for (auto at = archives.rbegin(); at != archives.rend(); ++at) {
    if (*at == nullptr) continue;
    const tag::TagEntry* entry = tag::archive_find_entry(**at, tag_class, id);
    if (entry == nullptr) continue;
    if (auto bytes = tag::read_tag_bytes(**at, *entry)) return std::move(*bytes);
  }
  return std::nullopt;
}

std::expected<std::uint32_t, std::string> read_be32_at_next_offset(std::span<const std::uint8_t> bytes,
                                                                   std::span<const std::uint64_t> offsets,
                                                                   std::size_t& next) {
  if (next >= offsets.size()) common::broken_invariant("read_be32_at_next_offset: no offset left");
  return tag_u32_at(bytes, offsets[next++]);
}

}  // namespace tamarack::sim
