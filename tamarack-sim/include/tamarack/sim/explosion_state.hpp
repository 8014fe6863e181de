#pragma once
// What the world keeps for explosions reaching scenery and loose objects: the scenery table (one
// entry per breakable scenery object, by object id), the scenery index list, the objects turned
// into projectiles while an area damage runs, and the push context of a thrown object's
// detonation.

#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/flight_index.hpp"
#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

// Effect flags of a scenery table entry.
inline constexpr std::uint32_t kSceneryAdvancesMesh = 0x0020;   // destroyed: the mesh model under it advances
inline constexpr std::uint32_t kSceneryFreesGround = 0x0080;    // removed: its footprint is given back
inline constexpr std::uint32_t kSceneryMeshFrame = 0x0100;      // the mesh model under it shows its damage
inline constexpr std::uint32_t kSceneryStartsMesh = 0x0200;     // destroyed: the mesh model under it starts
// Bit of the entry's second flag byte: explosions ignore the object.
inline constexpr std::uint8_t kSceneryIgnoresExplosions = 0x40;

struct SceneryTableEntry {
  std::uint32_t effect_flags = 0;
  std::uint32_t footprint_scale = 0;
  std::int16_t destroyed_sequence = -1;  // -1: none
  std::uint8_t flag_byte = 0;
  VitalityBlock vitality;
  std::uint16_t spare_word = 0;
  std::uint16_t damage_threshold = 0;
  std::uint16_t frame_advance = 0;
  std::optional<common::TagId> damaged_group;
  std::optional<common::TagId> destroyed_group;

  friend bool operator==(const SceneryTableEntry&, const SceneryTableEntry&) = default;
};

// One entry of the world's scenery index list.
struct SceneryIndexEntry {
  std::uint32_t object = 0;  // its object id (model handle)
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const SceneryIndexEntry&, const SceneryIndexEntry&) = default;
};

// An object that became a projectile while an area damage ran, with the cell stamp it received.
struct ConvertedObject {
  std::int32_t object = 0;
  std::int64_t stamp = 0;

  friend bool operator==(const ConvertedObject&, const ConvertedObject&) = default;
};

// Set while a pushed object detonates: where the explosion that pushed it was (z the height) and
// its impulse.
struct PushContext {
  std::uint32_t active = 0;
  WorldPoint point;
  std::int32_t value = 0;

  friend bool operator==(const PushContext&, const PushContext&) = default;
};

}  // namespace tamarack::sim
