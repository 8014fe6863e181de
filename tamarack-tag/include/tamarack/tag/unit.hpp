#pragma once
// Unit tags (`unit`: a placed unit's monster and collection), monster tags (`mons`) as the
// client reads them for drawing and sprite loading, object tags (`obje`), the monster terrain
// tables the base game's simulation reads, and the resolvers that turn a scenery, connector or
// geometry record's `core` reference into the collection id the `core` tag names.
//
// Every optional id of a monster record follows the printable rule (tag_ref.hpp).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/tag/archive.hpp"

namespace tamarack::tag {

struct ConnectorTag;
struct Geometry;
struct SceneryTag;

inline constexpr std::size_t kMonsterTagMinSize = 1024;
inline constexpr std::size_t kUnitTagMinSize = 8;
inline constexpr std::size_t kObjectTagMinSize = 16;
inline constexpr std::size_t kMonsterTerrainMinSize = 108;
inline constexpr std::size_t kMonsterMaxAttacks = 4;
inline constexpr std::size_t kMonsterSequenceCount = 21;

// One of an attack's four pairs; the second value is a sequence index (negative: none).
struct MonsterAttackPair {
  std::uint16_t first = 0;
  std::int16_t sequence = 0;

  friend bool operator==(const MonsterAttackPair&, const MonsterAttackPair&) = default;
};

// `bytes_512` and `values_412` are named by their offsets: nothing gives them a meaning.
struct MonsterTag {
  std::vector<std::optional<common::TagId>> attack_tags;               // one per attack
  std::vector<std::array<MonsterAttackPair, 4>> attack_pairs;          // one per attack
  common::TagId unit_tag_id;
  common::TagId monster_tag_id;
  common::TagId unit_collection;
  std::array<std::uint32_t, 3> values{};  // tag offsets 108, 112, 120
  common::TagId monster_collection;        // `core`, raw, tag offset 4
  std::array<std::optional<common::TagId>, 10> ids_444{};  // tag offsets 444, 448, ..., 480
  // From tag offsets 8, 10, 8, 10, 12, ..., 44: the values at 8 and 10 fill two fields each.
  std::array<std::int16_t, kMonsterSequenceCount> sequences{};
  std::array<std::uint8_t, 8> raw_504{};
  std::array<std::uint8_t, 2> bytes_512{};
  std::array<std::uint16_t, 2> values_412{};
  // From tag offsets 132, 144, 416, 420, 404 and 60.
  std::array<std::optional<common::TagId>, 6> ids{};

  friend bool operator==(const MonsterTag&, const MonsterTag&) = default;
};

// "Monster record too short: expected >= 1024 bytes, got {}". The unit, monster and unit
// collection ids are all set to the monster's collection reference.
common::CommonResult<MonsterTag> monster_tag_read(common::Bytes bytes);

// The record of a placed unit: its monster from the same archive, or a default record (with the
// `core` tag's collection, when the archive has one) when the monster tag is missing or broken.
// Fails only when the unit tag itself cannot be read ("Unit record too short: expected >= 8
// bytes, got {}" or the read's own error).
common::CommonResult<MonsterTag> unit_tag_read(const TagArchive& archive, const TagEntry& unit);

// The distinct non-negative sequences the attacks name, ascending.
std::vector<std::int16_t> monster_attack_sequences(const MonsterTag& monster);

// `value_0` is named by its offset: nothing gives it a meaning.
struct ObjectTag {
  common::TagId tag_id;
  std::uint16_t value_0 = 0;
  std::array<std::uint16_t, 4> values{};  // tag bytes 8-15

  friend bool operator==(const ObjectTag&, const ObjectTag&) = default;
};

// "obje '{}' too short: {} bytes" below 16 bytes.
common::CommonResult<ObjectTag> object_tag_decode(common::TagId tag_id, common::Bytes bytes);

struct MonsterTerrainFields {
  std::uint32_t header_word = 0;
  // One byte per terrain type, as stored: tag bytes 72-87 and 92-107.
  std::array<std::uint8_t, 16> table_a{};
  std::array<std::uint8_t, 16> table_b{};

  friend bool operator==(const MonsterTerrainFields&, const MonsterTerrainFields&) = default;
};

// "mons too short for the terrain fields: {} bytes" below 108 bytes.
common::CommonResult<MonsterTerrainFields> monster_terrain_fields(common::Bytes bytes);

// The collection id behind a record's `core` reference, looked up in `archive`; the record's own
// `core` id when the tag is missing, unreadable, shorter than 4 bytes or names an id the rule
// rejects (scenery and geometry: printable bytes only; connector: anything but 0 and 0xFFFFFFFF).
common::TagId scenery_collection_id(const SceneryTag& scenery, const TagArchive& archive);
common::TagId connector_collection_id(const ConnectorTag& connector, const TagArchive& archive);
common::TagId geometry_collection_id(const Geometry& geometry, const TagArchive& archive);

}  // namespace tamarack::tag
