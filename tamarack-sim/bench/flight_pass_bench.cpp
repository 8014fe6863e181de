#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "tamarack/sim/flight_pass.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/projectile.hpp"

namespace {

using namespace tamarack::sim;

constexpr std::int32_t kBenchCells = 128;
constexpr std::uint16_t kProjectiles = 1000;
constexpr std::uint16_t kUnits = 400;

// A 128 × 128 map with 400 units and 1000 projectiles in flight, spread over the map.
SimWorld busy_flight_world() {
  SimWorld world = new_sim_world(11);
  world.engine_error.reset();
  auto mesh = std::make_shared<TerrainMeshRecord>();
  mesh->columns = kBenchCells;
  mesh->rows = kBenchCells;
  mesh->cells.assign(static_cast<std::size_t>(kBenchCells) * kBenchCells, TerrainMeshCell{});
  world.front.terrain_mesh_a = mesh;
  const tamarack::common::TagId arrow{"arro"};
  auto tag = std::make_shared<tamarack::tag::ProjectileTag>();
  tag->tag_id = arrow;
  world.engine.tag_tables.projectiles.insert_or_assign(arrow, tag);
  for (std::uint16_t k = 0; k < kUnits; ++k) {
    Monster m;
    m.id = static_cast<std::uint16_t>(k + 1);
    m.x = 2048 + (k % 20) * 3000;
    m.y = 2048 + (k / 20) * 3000;
    m.body.model_handle = 10000u + k;
    world.engine.monsters.push_back(m);
  }
  for (std::uint16_t k = 0; k < kProjectiles; ++k) {
    ProjectileRecord p;
    p.id = k;
    p.tag_id = arrow;
    p.x = 1500 + (k % 40) * 1500;
    p.y = 1500 + (k / 40) * 2300;
    p.z = 3000;
    p.velocity = {static_cast<std::int32_t>(k % 13) - 6, static_cast<std::int32_t>(k % 7) - 3, 0};
    p.flight.record_flags = kRecordNoLifetime;
    p.body.model_handle = 20000u + k;
    world.front.projectile_list.records.push_back(p);
    record_list_add(world.front.projectile_list.ids, k);
  }
  return world;
}

// Target: at least 330 passes a second on one core.
void BM_UpdateFlight1000Projectiles(benchmark::State& state) {
  SimWorld world = busy_flight_world();
  std::uint32_t tick = 0;
  for (auto _ : state) {
    update_flight(world, tick++);
    benchmark::DoNotOptimize(world.front.projectile_list.records.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateFlight1000Projectiles)->Unit(benchmark::kMicrosecond);

}  // namespace
