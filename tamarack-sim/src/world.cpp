#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

// Made once and never written: a holder that writes copies them first.
const common::CowPtr<Terrain>& shared_empty_terrain() {
  static const auto empty = common::CowPtr<Terrain>::make();
  return empty;
}

const common::CowPtr<TerrainFlags>& shared_empty_terrain_flags() {
  static const auto empty = common::CowPtr<TerrainFlags>::make();
  return empty;
}

}  // namespace

EngineWorld::EngineWorld(EngineStandIn)
    : terrain(shared_empty_terrain()), terrain_flags(shared_empty_terrain_flags()) {}

EngineWorld empty_engine_world() { return EngineWorld{}; }

EngineWorld engine_stand_in() { return EngineWorld(EngineStandIn{}); }

TerrainTypeGrid terrain_type_grid(const Terrain& terrain) noexcept {
  return TerrainTypeGrid{terrain.cell_words, terrain.width, terrain.height};
}

SimWorld new_sim_world(std::uint32_t seed) {
  SimWorld world;
  world.rng_state = seed;
  world.setup_word = seed;
  return world;
}

void set_random_seed(SimWorld& world, std::uint32_t seed) noexcept { world.rng_state = seeded_rng_state(seed); }

void record_engine_error(SimWorld& world, EngineError error) {
  if (!world.engine_error) world.engine_error = std::move(error);
}

bool definition_flag(const SimWorld& world, std::uint32_t id) noexcept {
  const DefinitionEntry* entry = world.engine.definition_table.find(id);
  if (entry == nullptr || entry->linked != 1) return false;
  if (!world.engine.definition_links.contains(entry->link_key)) return false;
  return (entry->flags & 0x40) != 0;
}

TickMode tick_mode(const SimWorld& world) noexcept {
  if (!world.engine_error) return TickMode::Full;
  if (world.stop_on_engine_error != 0 || world.engine_error->site == kNoMapLoadSite) return TickMode::Stopped;
  return TickMode::Reduced;
}

}  // namespace tamarack::sim
