#pragma once
// Small services of the explosion effects over the world's lists: whether a projectile's
// definition ignores explosions and its push fields, the three removals by id (engine items,
// the scenery index list, the world's items), the footprints that reach into an area given back,
// and the changed-terrain record the world keeps.

#include <cstdint>
#include <map>
#include <vector>

#include "tamarack/common/copy_on_write.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/explosion_state.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::tag {
struct ProjectileTag;
}  // namespace tamarack::tag

namespace tamarack::sim {

// Bit of an object definition's flag word: explosions ignore things made of it.
inline constexpr std::uint16_t kObjectIgnoresExplosions = 0x40;

// False for an unknown definition or one without a loaded object.
bool projectile_definition_ignores_explosions(const EngineWorld& engine, common::TagId definition) noexcept;

struct ProjectilePushFields {
  std::int16_t threshold = 0;  // tag bytes 100-101
  std::uint16_t chance = 0;    // tag bytes 102-103; 0xFFFF: always
  bool flag = false;           // tag byte 223 is 1

  friend bool operator==(const ProjectilePushFields&, const ProjectilePushFields&) = default;
};
inline constexpr std::uint16_t kPushAlways = 0xFFFF;

ProjectilePushFields projectile_push_fields(const tag::ProjectileTag& definition) noexcept;

// Each takes out the first entry with the id; false when there is none.
bool remove_engine_item(std::vector<ConvertedProjectile>& items, std::uint32_t id);
bool remove_scenery_index_entry(std::vector<SceneryIndexEntry>& index, std::uint32_t object);
bool remove_world_item(std::vector<MapItem>& items, std::uint32_t id);

struct Footprint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t radius = 0;

  friend bool operator==(const Footprint&, const Footprint&) = default;
};

// In object order, the footprints of the scenery still in play that blocks the ground and has a
// table entry (its footprint scale gives the radius), whose disc reaches a cell of the area.
std::vector<Footprint> overlapping_footprints(const EngineWorld& engine,
                                              const std::map<std::uint32_t, SceneryTableEntry>& table,
                                              const CellSpan& area);

// The changed-terrain record of the terrain as it now stands (shared until either is written).
common::CowPtr<Terrain> terrain_summary(const common::CowPtr<Terrain>& terrain) noexcept;

}  // namespace tamarack::sim
