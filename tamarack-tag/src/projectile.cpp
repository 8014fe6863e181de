#include "tamarack/tag/projectile.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "tamarack/tag/tag_ref.hpp"
#include "tag_length.hpp"

namespace tamarack::tag {

using common::Bytes;
using common::CommonError;
using common::CommonResult;
using common::TagId;

namespace {

template <typename T, std::size_t N>
std::array<T, N> values_at(Bytes bytes, const std::array<std::uint64_t, N>& offsets) {
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = common::be_or_zero<T>(bytes, offsets[i]);
  return out;
}

// A pair of 16-bit fields: both 0 when the first does not fit, the second 0 when it does not.
template <typename T>
std::pair<T, T> pair_at(Bytes bytes, std::uint64_t at) {
  if (!common::range_fits(bytes.size(), at, 2)) return {0, 0};
  return {common::be_or_zero<T>(bytes, at), common::be_or_zero<T>(bytes, at + 2)};
}

}  // namespace

CommonResult<ProjectileTag> projectile_decode(TagId tag_id, Bytes bytes) {
  if (auto error = below_minimum(bytes, kProjectileMinSize, "proj", tag_id)) return std::unexpected(std::move(*error));
  static constexpr std::array<std::uint64_t, 8> kValuesA = {8, 10, 12, 42, 32, 34, 36, 44};
  static constexpr std::array<std::uint64_t, 4> kValuesB = {80, 82, 132, 134};
  static constexpr std::array<std::uint64_t, 8> kValuesC = {104, 106, 108, 110, 112, 114, 116, 118};
  static constexpr std::array<std::uint64_t, 10> kReferences = {4, 16, 20, 28, 60, 64, 92, 96, 124, 128};
  ProjectileTag projectile;
  std::copy_n(bytes.begin(), kProjectileMinSize, projectile.kept.begin());
  projectile.values_c = values_at<std::uint16_t>(bytes, kValuesC);
  projectile.tag_id = tag_id;
  projectile.header_word = common::be_or_zero<std::uint32_t>(bytes, 0);
  projectile.values_a = values_at<std::int16_t>(bytes, kValuesA);
  projectile.values_b = values_at<std::int16_t>(bytes, kValuesB);
  for (std::size_t i = 0; i < kReferences.size(); ++i) projectile.references[i] = plain_tag_ref_at(bytes, kReferences[i]);
  projectile.byte_223 = bytes[223];
  return projectile;
}

std::uint16_t projectile_word_at14(Bytes bytes) noexcept { return common::be_or_zero<std::uint16_t>(bytes, 14); }
std::uint16_t projectile_word_at46(Bytes bytes) noexcept { return common::be_or_zero<std::uint16_t>(bytes, 46); }
std::uint16_t projectile_word_at48(Bytes bytes) noexcept { return common::be_or_zero<std::uint16_t>(bytes, 48); }
std::uint16_t projectile_word_at50(Bytes bytes) noexcept { return common::be_or_zero<std::uint16_t>(bytes, 50); }
std::uint16_t projectile_word_at84(Bytes bytes) noexcept { return common::be_or_zero<std::uint16_t>(bytes, 84); }
std::pair<std::uint16_t, std::uint16_t> projectile_words_at76(Bytes bytes) noexcept {
  return pair_at<std::uint16_t>(bytes, 76);
}

CommonResult<ProjectileGroup> projectile_group_decode(TagId tag_id, Bytes bytes) {
  if (auto error = below_minimum(bytes, kProjectileGroupMinSize, "prgr", tag_id)) {
    return std::unexpected(std::move(*error));
  }
  const std::int16_t stored = common::be_or_zero<std::int16_t>(bytes, 4);
  const auto count = static_cast<std::size_t>(std::clamp<std::int16_t>(stored, 0, kProjectileGroupMaxParts));
  ProjectileGroup group;
  group.parts.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    ProjectileGroupPart& part = group.parts[i];
    const Bytes record = bytes.subspan(32 + kProjectileGroupPartSize * i, kProjectileGroupPartSize);
    std::copy(record.begin(), record.end(), part.bytes.begin());
    part.primary = plain_tag_ref_at(record, 0);
    part.alternative = plain_tag_ref_at(record, 24);
  }
  group.tag_id = tag_id;
  group.header_word = common::be_or_zero<std::uint32_t>(bytes, 0);
  group.mesh_effect = plain_tag_ref_at(bytes, 8);
  const TagId sound = tag_id_at(bytes, 12);
  if (sound.be() != 0xFFFFFFFFu) group.sound = sound;
  group.local_group = plain_tag_ref_at(bytes, 16);
  return group;
}

std::uint32_t prgr_part_flags(Bytes part) noexcept { return common::be_or_zero<std::uint32_t>(part, 4); }
std::pair<std::int16_t, std::int16_t> prgr_part_count_range(Bytes part) noexcept {
  return pair_at<std::int16_t>(part, 8);
}
std::pair<std::int16_t, std::int16_t> prgr_part_second_range(Bytes part) noexcept {
  return pair_at<std::int16_t>(part, 12);
}
std::uint16_t prgr_part_chance(Bytes part) noexcept { return common::be_or_zero<std::uint16_t>(part, 20); }

std::int32_t prgr_part_member_count(const ProjectileGroupPart& part, std::uint16_t draw) noexcept {
  const auto [lower, variation] = prgr_part_count_range(part.bytes);
  if (variation <= 0) return lower;
  return lower + static_cast<std::int32_t>((static_cast<std::uint32_t>(variation) * draw) >> 16);
}

std::optional<TagId> prgr_part_member_projectile(const ProjectileGroupPart& part, std::uint16_t draw) noexcept {
  return prgr_part_chance(part.bytes) < draw ? part.alternative : part.primary;
}

CommonResult<DamageDefinition> damage_definition_decode(Bytes bytes) {
  if (bytes.size() < 16) {
    return std::unexpected(CommonError::tag_parse(fmt::format("damage definition too short: {} bytes", bytes.size())));
  }
  DamageDefinition damage;
  for (std::size_t i = 0; i < damage.values.size(); ++i) damage.values[i] = common::be_or_zero<std::uint16_t>(bytes, 2 * i);
  return damage;
}

}  // namespace tamarack::tag
