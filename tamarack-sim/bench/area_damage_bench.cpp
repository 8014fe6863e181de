#include <benchmark/benchmark.h>

#include <cstdint>

#include "tamarack/sim/explosions.hpp"
#include "tamarack/sim/world.hpp"

namespace {

using namespace tamarack::sim;

// Area damage of radius 4096 in the middle of a 64 × 64 cell map over 400 units (with whole hit
// points) and 300 scenery objects spread over the blast's square. The damage is 0, so the world
// stays the same from one blast to the next.
// Target: at least 5,000 blasts a second on one core.
SimWorld blast_world() {
  SimWorld world = new_sim_world(77);
  world.engine_error.reset();
  world.engine.grid_width = 64;
  world.engine.grid_height = 64;
  std::uint32_t spread = 12345;
  const auto next_offset = [&spread] {
    spread = rng_step(spread);
    return static_cast<std::int32_t>(spread >> 16) % 7600 - 3800;
  };
  for (std::uint16_t id = 1; id <= 400; ++id) {
    Monster monster;
    monster.id = id;
    monster.x = 16384 + next_offset();
    monster.y = 16384 + next_offset();
    monster.creation_stamp = id;
    monster.body.model_handle = 1000u + id;
    world.engine.monsters.push_back(monster);
    MonsterExtras extras;
    extras.monster_id = id;
    extras.movement_model = MovementModel{};
    extras.movement_model->x = monster.x;
    extras.movement_model->y = monster.y;
    extras.vitality = 100 * kFixed16One;
    extras.maximum_vitality = 100 * kFixed16One;
    world.monster_extras.insert_or_assign(id, extras);
  }
  for (std::uint32_t k = 0; k < 300; ++k) {
    SceneryObject object;
    object.x = 16384 + next_offset();
    object.y = 16384 + next_offset();
    object.serial = k;
    object.body.kind = kBodyScenery;
    object.body.model_handle = 5000u + k;
    world.scenery_table[object.body.model_handle] = SceneryTableEntry{};
    world.engine.objects.push_back(object);
  }
  return world;
}

void BM_AreaDamage(benchmark::State& state) {
  SimWorld world = blast_world();
  DamageDefinition definition;
  definition.values = {0, 0, 0, 0, 4096, 0, 0, 0};
  for (auto _ : state) {
    auto report = area_damage(world, 1, tamarack::common::TagId("blst"), definition, 0, WorldPoint{16384, 16384, 0});
    benchmark::DoNotOptimize(report);
    world.front.world_events.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AreaDamage);

// The same blast killing every unit it reaches: each kill changes the units, so what the blast
// keeps of them is gathered again for the next one. No target; it shows the price of that.
void BM_AreaDamageKillingAll(benchmark::State& state) {
  const SimWorld start = blast_world();
  DamageDefinition definition;
  definition.values = {0, 0, 200, 0, 4096, 0, 0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    SimWorld world = start;
    state.ResumeTiming();
    auto report = area_damage(world, 1, tamarack::common::TagId("blst"), definition, 0, WorldPoint{16384, 16384, 0});
    benchmark::DoNotOptimize(report);
    state.PauseTiming();
    world = SimWorld{};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AreaDamageKillingAll);

}  // namespace
