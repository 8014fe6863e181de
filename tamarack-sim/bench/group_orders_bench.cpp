#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/world.hpp"

namespace {

using namespace tamarack::sim;

// 126 monsters of one player in a loose block, ordered along four waypoints in the square block
// formation (kind 4), alternating two facings so that every order forms the group anew.
// Target: at least 5,000 orders a second on one core.
EngineWorld ordered_block() {
  EngineWorld engine = empty_engine_world();
  engine.definitions.emplace_back();
  engine.players_record.slots.push_back(PlayerSlot{1, 0, 0, 0, 0});
  engine.players_record.teams.emplace_back();
  engine.local_player = 0;
  engine.grid_width = 128;
  engine.grid_height = 128;
  for (std::uint16_t k = 0; k < 126; ++k) {
    Monster m;
    m.id = static_cast<std::uint16_t>(k + 1);
    m.x = 8000 + (k % 12) * 300 + (k * 37) % 90;
    m.y = 8000 + (k / 12) * 300 + (k * 53) % 90;
    m.team = 0;
    m.owner = 0;
    engine.monsters.push_back(m);
  }
  return engine;
}

void BM_CommandMonsterGroup(benchmark::State& state) {
  EngineWorld engine = ordered_block();
  std::vector<std::uint64_t> monsters(126);
  for (std::uint64_t i = 0; i < monsters.size(); ++i) monsters[i] = i;
  const std::vector<PathPoint> waypoints = {{20000, 20000}, {40000, 20000}, {40000, 40000}, {20000, 40000}};
  std::uint16_t facing = 0;
  for (auto _ : state) {
    facing ^= 0x8000;
    const std::uint64_t flags = kOrderFormation | kOrderFacingGiven | (4ull << 16) | (std::uint64_t{facing} << 32);
    auto ordered = command_monster_group(engine, monsters, waypoints, flags, -1, 0);
    benchmark::DoNotOptimize(ordered);
    engine.movement_orders.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommandMonsterGroup);

}  // namespace
