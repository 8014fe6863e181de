#include "tamarack/sim/monster_upkeep.hpp"

#include <algorithm>

namespace tamarack::sim {
namespace {

struct Span {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// Index - 1 .. index + 1 within 0 .. size - 1; an index below -1 keeps only 0 as its far end.
Span window(std::int32_t index, std::int32_t size) {
  const std::int64_t last_cell = std::int64_t{size} - 1;
  Span s;
  s.first = std::min<std::int64_t>(std::max<std::int64_t>(std::int64_t{index} - 1, 0), last_cell);
  s.last = index < -1 ? 0 : std::min<std::int64_t>(std::int64_t{index} + 1, last_cell);
  return s;
}

Monster* deer(EngineWorld& engine, std::uint64_t monster) {
  if (monster >= engine.monsters.size()) return nullptr;
  Monster& m = engine.monsters[monster];
  return m.behaviour.kind == kAmbientDeer ? &m : nullptr;
}

}  // namespace

void refresh_monster_passability(EngineWorld& engine, std::int32_t column, std::int32_t row) {
  const Terrain& terrain = *engine.terrain;
  const Span columns = window(column, terrain.width);
  const Span rows = window(row, terrain.height);
  const TerrainTypeGrid grid = terrain_type_grid(terrain);
  for (std::uint64_t i = 0; i < engine.monsters.size(); ++i) {
    Monster& m = engine.monsters[i];
    const std::int64_t c = m.x >> 9;
    const std::int64_t r = m.y >> 9;
    if (c < columns.first || c > columns.last || r < rows.first || r > rows.last) continue;
    m.ground_passability = local_passability(grid, m.terrain_mask, m.x, m.y);
    m.flags |= kMonsterPassabilityRecomputed;
    engine.passability_changes.push_back(i);
  }
}

void set_monster_ambient_hold(EngineWorld& engine, std::uint64_t monster, std::int32_t time) {
  if (Monster* m = deer(engine, monster)) {
    m->behaviour.anchor_a |= 1;
    m->behaviour.anchor_b = time;
  }
}

void set_monster_ambient_target(EngineWorld& engine, std::uint64_t monster, std::int32_t x, std::int32_t y,
                                std::int32_t time) {
  if (Monster* m = deer(engine, monster)) {
    m->behaviour.anchor_a &= ~1;
    m->behaviour.anchor_c_x = x;
    m->behaviour.anchor_c_y = y;
    m->behaviour.anchor_b = time;
  }
}

}  // namespace tamarack::sim
