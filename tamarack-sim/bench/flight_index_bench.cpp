#include <benchmark/benchmark.h>

#include <cstdint>

#include "tamarack/sim/flight_index.hpp"
#include "tamarack/sim/world.hpp"

namespace {

using namespace tamarack::sim;
using tamarack::common::TagId;

// 1000 solid projectiles over 400 units on a 128 × 128 map, with 200 scenery objects and 50
// static shapes. Target: a rebuild that finds nothing changed (BM_FlightIndexUnchanged) takes at
// most a fifth of a full rebuild (BM_FlightIndexFull) in the same run.
SimWorld flight_index_bench_world() {
  SimWorld world = new_sim_world(3);
  EngineWorld& e = world.engine;
  e.grid_width = 128;
  e.grid_height = 128;
  const std::array<TagId, 4> collections = {TagId("col0"), TagId("col1"), TagId("col2"), TagId("col3")};
  for (const TagId& c : collections) {
    SequenceTable table(8);
    for (std::size_t k = 0; k < table.size(); ++k) {
      table[k].key_values = {static_cast<std::int16_t>(40 + k), static_cast<std::int16_t>(20 + k), 64};
    }
    e.sequence_tables.insert_or_assign(c, table);
  }
  std::uint32_t handle = 1;
  for (std::uint16_t n = 0; n < 400; ++n) {
    Monster m;
    m.id = static_cast<std::uint16_t>(n + 1);
    m.body.model_handle = handle++;
    m.creation_stamp = static_cast<std::uint64_t>(n % 97) * 0x10000u;
    m.x = (n * 977) % (128 * 512);
    m.y = (n * 631) % (128 * 512);
    e.monsters.push_back(m);
  }
  for (std::uint16_t n = 0; n < 200; ++n) {
    SceneryObject o;
    o.body.model_handle = handle++;
    o.body.collection_id = collections[n % 4];
    o.body.sequence_index = static_cast<std::uint8_t>(n % 8);
    o.body.scale = 256;
    o.body.object_flags = 0x400;
    o.serial = static_cast<std::uint64_t>(n % 13) * 0x10000u;
    o.x = (n * 1237) % (128 * 512);
    o.y = (n * 2311) % (128 * 512);
    e.objects.push_back(o);
  }
  for (std::uint32_t n = 0; n < 50; ++n) {
    CollisionShape s;
    s.key = 100000 + n;
    s.x = static_cast<std::int32_t>(n * 300);
    world.static_shapes.push_back(s);
  }
  for (std::uint16_t n = 0; n < 1000; ++n) {
    ProjectileRecord p;
    p.id = n;
    p.body.model_handle = handle++;
    p.body.collection_id = collections[(n / 50) % 4];
    p.body.sequence_index = static_cast<std::uint8_t>(n % 3);
    p.body.scale = 256;
    p.flags = 0x400;
    p.serial = static_cast<std::uint64_t>(n % 251) * 0x10000u;
    p.x = (n * 4099) % (128 * 512);
    p.y = (n * 3571) % (128 * 512);
    p.z = n % 700;
    record_list_add(world.front.projectile_list.ids, p.id);
    world.front.projectile_list.records.push_back(p);
  }
  return world;
}

void BM_FlightIndexUnchanged(benchmark::State& state) {
  const SimWorld world = flight_index_bench_world();
  FlightCollisionIndex index;
  rebuild_flight_collision_index(world, index, true);
  for (auto _ : state) {
    rebuild_flight_collision_index(world, index, true);
    benchmark::DoNotOptimize(index.ordered.data());
  }
}
BENCHMARK(BM_FlightIndexUnchanged);

// Every rebuild sorts the static and the moving shapes anew.
void BM_FlightIndexFull(benchmark::State& state) {
  const SimWorld world = flight_index_bench_world();
  FlightCollisionIndex index;
  rebuild_flight_collision_index(world, index, true);
  for (auto _ : state) {
    index.previous_valid = false;
    index.static_valid = false;
    rebuild_flight_collision_index(world, index, true);
    benchmark::DoNotOptimize(index.ordered.data());
  }
}
BENCHMARK(BM_FlightIndexFull);

}  // namespace
