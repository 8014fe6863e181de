#pragma once
// Filling the engine's tag tables when a map loads: every projectile group and projectile the map
// can produce (from fixed lists, the media, the map actions, the palette and, transitively, the
// scenery, units, monsters, projectiles and artifacts they name), the bytes of every artifact the
// map reaches, the local projectile groups monsters name, and which collections the map's
// objects draw through which 'core' tag.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/deterministic_hash.hpp"
#include "tamarack/sim/sim_tag_source.hpp"

namespace tamarack::tag {
struct Mesh;
struct MapAction;
}  // namespace tamarack::tag

namespace tamarack::sim {

struct EngineWorld;

// The ids a scan asks to load, and the monsters already scanned.
struct InitRecordWork {
  std::vector<common::TagId> groups;
  std::vector<common::TagId> projectiles;
  std::vector<common::TagId> local_groups;
  DeterministicHashSet<common::TagId> seen_monsters;
};

// A 'mons' tag (of at least 548 bytes, once per id): its projectile groups, the projectiles of
// its attacks and at 492, and its local projectile group.
void scan_monster_tag(InitRecordWork& work, common::TagId monster, const SimTagSource& source);

// What map load hands over.
struct InitRecordsInput {
  const tag::Mesh* mesh = nullptr;
  common::Bytes map_tag;
  // None: the map has no decodable actions.
  std::optional<std::span<const tag::MapAction>> actions;
  // All ones: the map names no media.
  common::TagId media{std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}};
};

// Fills the engine's tag tables and rebuilds its collection tables from empty. Nothing fails:
// whatever is missing or too short is skipped. Needs the players in place (the unit filter reads
// their teams).
void read_init_records(EngineWorld& engine, const InitRecordsInput& input, const SimTagSource& source);

}  // namespace tamarack::sim
