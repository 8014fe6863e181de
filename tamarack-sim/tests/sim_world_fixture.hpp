#pragma once
// A whole SimWorld over a synthetic map for the hand-over tests: the engine part of
// engine_world_fixture.hpp (no draws), per monster its extras holding its movement model (as map
// load leaves them), and the run-time map data built from the map's mesh and tags.

#include <cstdlib>
#include <memory>
#include <utility>

#include "engine_world_fixture.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/map_query.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim::fixtures {

// The world keeps pointers into neither: the map data copies the mesh and the tags it needs.
struct SimWorldParts {
  tag::Mesh mesh;
  MemoryTagSource source;
};

inline constexpr std::int32_t kFixtureVitality = 60;

// The run-time map data of a synthetic map, as map load leaves it.
inline common::CowPtr<MapData> fixture_map_data(const testing::SyntheticMapData& data,
                                                std::int32_t gameplay_version = kDefaultGameplayVersion) {
  SimWorldParts parts{tag::mesh_decode(data.mesh).value(), fixture_source(data)};
  MapLoadContext context;
  context.mesh = &parts.mesh;
  context.tag_source = &parts.source;
  context.settings.gameplay_version = gameplay_version;
  return common::CowPtr<MapData>(build_map_data(context, TagTables{}));
}

inline SimWorld fixture_sim_world(const testing::SyntheticMapData& data, bool with_map_data = true) {
  SimWorld world = new_sim_world(1234);
  set_random_seed(world, 1234);
  world.engine_error.reset();
  world.engine = fixture_engine_world(data).value();
  SimWorldParts parts{tag::mesh_decode(data.mesh).value(), fixture_source(data)};
  const std::vector<tag::UnitPlacement> placements = tag::mesh_unit_placements(parts.mesh, 1.0f);
  for (std::size_t i = 0; i < world.engine.monsters.size(); ++i) {
    Monster& m = world.engine.monsters[i];
    m.body.vitality = kFixtureVitality;
    m.body.maximum_vitality = kFixtureVitality;
    common::TagId unit;
    for (const tag::UnitPlacement& p : placements) {
      if (p.identifier == m.id) unit = p.unit_tag;
    }
    MonsterExtras extras = new_monster_extras_record(m.id, unit, extras_team(m.team), world_point_to_view(world, m.x, m.y));
    copy_monster_values(extras, m);
    extras.movement_model = std::move(world.engine.monster_motion_records[i]);
    world.monster_extras.insert_or_assign(m.id, std::move(extras));
  }
  world.engine.monster_motion_records.clear();
  if (with_map_data) world.engine.map_data = fixture_map_data(data, world.engine.gameplay_version);
  return world;
}

// A local game at gameplay 1852 over the map for the end-to-end tests: player 0 on team 1 (the
// local one), player 1 on team 2, every monster its own model handle, and every damage type at full
// strength (map load stores these values from the 'obje' tags).
inline SimWorld two_team_sim_world(const testing::SyntheticMapData& data) {
  SimWorld world = fixture_sim_world(data);
  EngineWorld& e = world.engine;
  world.play_mode = kPlayModeLocal;
  world.input_delay = 1;
  e.game_state = 1;
  e.local_player = 0;
  e.gameplay_version = 1852;
  PlayersRecord& players = e.players_record;
  players.slots = {PlayerSlot{0, 0x01, 0, 1, 1}, PlayerSlot{1, 0x01, 0, 2, 2}};
  players.colours.resize(2);
  players.teams = {TeamEntry{0, -1, 0, 0}, TeamEntry{0, 0, 1, 0}, TeamEntry{0, 1, 1, 0}};
  for (Monster& m : e.monsters) m.body.model_handle = 0x100 + static_cast<std::uint32_t>(m.index);
  for (MonsterDefinition& d : e.definitions) d.object_values.fill(256);
  return world;
}

// One playing slot outside every team. The standings of a world whose units no statistics row
// counts find no surviving team; with a player still active they leave the game undecided, so
// the world keeps ticking instead of ending at its first flag pass.
inline void keep_game_undecided(EngineWorld& engine) {
  engine.players_record.slots.push_back(PlayerSlot{1, 0, 0, 0, -1});
}

// The unit's extras; a missing record ends the test program (the caller asserted it exists).
inline MonsterExtras& extras_of(SimWorld& world, std::uint32_t id) {
  MonsterExtras* extras = world.monster_extras.find(id);
  if (extras == nullptr) std::abort();
  return *extras;
}

// The unit's movement model; a missing record or model ends the test program.
inline MovementModel& model_of(SimWorld& world, std::uint32_t id) {
  MonsterExtras& extras = extras_of(world, id);
  if (!extras.movement_model) std::abort();
  return *extras.movement_model;
}

}  // namespace tamarack::sim::fixtures
