#include <benchmark/benchmark.h>

#include <cstdint>

#include "tamarack/sim/explosions.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/projectile.hpp"

namespace {

using namespace tamarack::sim;

constexpr std::int32_t kAreaCells = 32;
constexpr std::uint16_t kAreaUnits = 400;
constexpr std::uint16_t kAreaScenery = 300;
constexpr tamarack::common::TagId kBlast{"blst"};

// 400 units with hit points and 300 breakable scenery objects packed around the middle of a
// 32 × 32 map, all within reach of a 4096-unit blast that does no harm (so every pass meets the
// same world).
SimWorld crowded_area_world() {
  SimWorld world = new_sim_world(13);
  world.engine_error.reset();
  EngineWorld& engine = world.engine;
  engine.grid_width = kAreaCells;
  engine.grid_height = kAreaCells;
  Terrain& terrain = engine.terrain.mut();
  terrain.width = kAreaCells;
  terrain.height = kAreaCells;
  terrain.cell_words.assign(kAreaCells * kAreaCells, 0);
  terrain.model_owners.assign(kAreaCells * kAreaCells, -1);
  terrain.heights.assign(kAreaCells * kAreaCells, HeightPair{});
  terrain.vertex_flags.assign(kAreaCells * kAreaCells, 0);
  for (std::uint16_t k = 0; k < kAreaUnits; ++k) {
    Monster m;
    m.id = static_cast<std::uint16_t>(k + 1);
    m.x = 6144 + (k % 20) * 200;
    m.y = 6144 + (k / 20) * 200;
    m.body.model_handle = 10000u + k;
    m.body.vitality = 100;
    m.body.maximum_vitality = 100;
    engine.monsters.push_back(m);
    MonsterExtras extras =
        new_monster_extras_record(m.id, tamarack::common::TagId{"unit"}, 0, world_point_to_view(world, m.x, m.y));
    copy_monster_values(extras, m);
    world.monster_extras.insert_or_assign(m.id, std::move(extras));
  }
  for (std::uint16_t k = 0; k < kAreaScenery; ++k) {
    SceneryObject object;
    object.x = 6200 + (k % 15) * 260;
    object.y = 6200 + (k / 15) * 200;
    object.body.model_handle = 20000u + k;
    object.body.kind = 1;
    object.body.vitality = 1000;
    object.body.maximum_vitality = 1000;
    engine.objects.push_back(object);
    world.scenery_objects.insert_or_assign(object.body.model_handle, ObjectRecord{});
    world.scenery_table.insert_or_assign(object.body.model_handle, SceneryTableEntry{});
    world.scenery_index.push_back(SceneryIndexEntry{object.body.model_handle, object.x, object.y});
  }
  return world;
}

// Target: at least 5,000 blasts a second on one core.
void BM_AreaDamageRadius4096(benchmark::State& state) {
  SimWorld world = crowded_area_world();
  tamarack::tag::DamageDefinition blast;
  blast.values = {0, 0x1000, 0, 0, 4096, 0, 0, 0};  // type 0, area, no damage, radius 4096
  const WorldPoint centre{8192, 8192, 0};
  std::uint32_t tick = 0;
  for (auto _ : state) {
    auto report = area_damage(world, tick++, kBlast, blast, 0, centre);
    benchmark::DoNotOptimize(report);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AreaDamageRadius4096)->Unit(benchmark::kMicrosecond);

}  // namespace
