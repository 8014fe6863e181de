#include "tamarack/tag/unit.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "tamarack/tag/connector.hpp"
#include "tamarack/tag/geometry.hpp"
#include "tamarack/tag/scenery.hpp"
#include "tamarack/tag/tag_ref.hpp"
#include "tag_length.hpp"

namespace tamarack::tag {

using common::Bytes;
using common::CommonError;
using common::CommonResult;
using common::TagId;

namespace {

constexpr std::uint64_t kAttackCount = 136;
constexpr std::uint64_t kAttackBlocks = 144;
constexpr std::uint64_t kAttackBlockSize = 64;

// The first four bytes of the archive's `core` tag with this id, when it can be read and holds
// them; every failure is the caller's fallback.
std::optional<TagId> core_tag_collection(const TagArchive& archive, TagId core) {
  const TagEntry* entry = archive_find_entry(archive, FourCC("core"), core);
  if (entry == nullptr) return std::nullopt;
  const auto bytes = read_tag_bytes(archive, *entry);
  if (!bytes || bytes->size() < 4) return std::nullopt;
  return tag_id_at(*bytes, 0);
}

// What a unit without a readable monster tag is drawn with.
MonsterTag default_monster(TagId unit_id, Bytes unit_bytes) {
  MonsterTag monster;
  monster.unit_tag_id = unit_id;
  monster.monster_tag_id = tag_id_at(unit_bytes, 0);
  monster.unit_collection = tag_id_at(unit_bytes, 4);
  monster.monster_collection = monster.unit_collection;
  monster.values = {100, 100, 1};
  monster.sequences.fill(-1);
  monster.sequences[0] = 0;
  monster.sequences[1] = 0;
  monster.raw_504.fill(0xFF);
  monster.bytes_512.fill(0xFF);
  return monster;
}

TagId resolve_core(const TagArchive& archive, TagId core, bool (*accept)(const TagId&) noexcept) {
  const auto candidate = core_tag_collection(archive, core);
  return candidate && accept(*candidate) ? *candidate : core;
}

}  // namespace

CommonResult<MonsterTag> monster_tag_read(Bytes bytes) {
  if (auto error = below_minimum(bytes, kMonsterTagMinSize, "Monster record")) return std::unexpected(std::move(*error));
  MonsterTag monster;
  const std::int16_t stored_count = common::be_or_zero<std::int16_t>(bytes, kAttackCount);
  const auto attacks = static_cast<std::size_t>(std::clamp<std::int16_t>(stored_count, 0, kMonsterMaxAttacks));
  for (std::size_t i = 0; i < attacks; ++i) {
    const std::uint64_t block = kAttackBlocks + kAttackBlockSize * i;
    monster.attack_tags.push_back(printable_tag_ref_at(bytes, block));
    std::array<MonsterAttackPair, 4> pairs{};
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const std::uint64_t at = block + 8 + 8 * p;
      pairs[p] = {common::be_or_zero<std::uint16_t>(bytes, at), common::be_or_zero<std::int16_t>(bytes, at + 2)};
    }
    monster.attack_pairs.push_back(pairs);
  }
  const TagId collection = tag_id_at(bytes, 4);
  monster.unit_tag_id = collection;
  monster.monster_tag_id = collection;
  monster.unit_collection = collection;
  monster.values = {common::be_or_zero<std::uint32_t>(bytes, 108), common::be_or_zero<std::uint32_t>(bytes, 112),
                    common::be_or_zero<std::uint32_t>(bytes, 120)};
  monster.monster_collection = collection;
  for (std::size_t i = 0; i < monster.ids_444.size(); ++i) monster.ids_444[i] = printable_tag_ref_at(bytes, 444 + 4 * i);
  // The first two sequences repeat the values at 8 and 10.
  for (std::size_t i = 0; i < monster.sequences.size(); ++i) {
    const std::uint64_t at = i < 2 ? 8 + 2 * i : 8 + 2 * (i - 2);
    monster.sequences[i] = common::be_or_zero<std::int16_t>(bytes, at);
  }
  std::copy_n(bytes.begin() + 504, monster.raw_504.size(), monster.raw_504.begin());
  monster.bytes_512 = {bytes[512], bytes[513]};
  monster.values_412 = {common::be_or_zero<std::uint16_t>(bytes, 412), common::be_or_zero<std::uint16_t>(bytes, 414)};
  static constexpr std::array<std::uint64_t, 6> kIds = {132, 144, 416, 420, 404, 60};
  for (std::size_t i = 0; i < kIds.size(); ++i) monster.ids[i] = printable_tag_ref_at(bytes, kIds[i]);
  return monster;
}

CommonResult<MonsterTag> unit_tag_read(const TagArchive& archive, const TagEntry& unit) {
  auto bytes = read_tag_bytes(archive, unit);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (auto error = below_minimum(*bytes, kUnitTagMinSize, "Unit record")) return std::unexpected(std::move(*error));
  MonsterTag fallback = default_monster(unit.tag_id, *bytes);
  // Only this archive is searched: a monster from another archive of the set would mix data.
  if (const TagEntry* entry = archive_find_entry(archive, FourCC("mons"), fallback.monster_tag_id)) {
    const auto monster_bytes = read_tag_bytes(archive, *entry);
    auto monster = monster_bytes ? monster_tag_read(*monster_bytes) : std::unexpected(monster_bytes.error());
    if (monster) {
      monster->unit_tag_id = fallback.unit_tag_id;
      monster->monster_tag_id = fallback.monster_tag_id;
      monster->unit_collection = fallback.unit_collection;
      return monster;
    }
  }
  if (auto collection = core_tag_collection(archive, fallback.unit_collection)) fallback.monster_collection = *collection;
  return fallback;
}

std::vector<std::int16_t> monster_attack_sequences(const MonsterTag& monster) {
  std::vector<std::int16_t> out;
  for (const auto& pairs : monster.attack_pairs) {
    for (const MonsterAttackPair& pair : pairs) {
      if (pair.sequence >= 0) out.push_back(pair.sequence);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

CommonResult<ObjectTag> object_tag_decode(TagId tag_id, Bytes bytes) {
  if (auto error = below_minimum(bytes, kObjectTagMinSize, "obje", tag_id)) return std::unexpected(std::move(*error));
  ObjectTag object;
  object.tag_id = tag_id;
  object.value_0 = common::be_or_zero<std::uint16_t>(bytes, 0);
  for (std::size_t i = 0; i < object.values.size(); ++i) object.values[i] = common::be_or_zero<std::uint16_t>(bytes, 8 + 2 * i);
  return object;
}

CommonResult<MonsterTerrainFields> monster_terrain_fields(Bytes bytes) {
  if (bytes.size() < kMonsterTerrainMinSize) {
    return std::unexpected(
        CommonError::tag_parse(fmt::format("mons too short for the terrain fields: {} bytes", bytes.size())));
  }
  MonsterTerrainFields fields;
  fields.header_word = common::be_or_zero<std::uint32_t>(bytes, 0);
  std::copy_n(bytes.begin() + 72, fields.table_a.size(), fields.table_a.begin());
  std::copy_n(bytes.begin() + 92, fields.table_b.size(), fields.table_b.begin());
  return fields;
}

TagId scenery_collection_id(const SceneryTag& scenery, const TagArchive& archive) {
  return resolve_core(archive, scenery.core, tag_ref_is_valid);
}

TagId connector_collection_id(const ConnectorTag& connector, const TagArchive& archive) {
  return resolve_core(archive, connector.core, tag_ref_is_present);
}

TagId geometry_collection_id(const Geometry& geometry, const TagArchive& archive) {
  return resolve_core(archive, geometry.core, tag_ref_is_valid);
}

}  // namespace tamarack::tag
