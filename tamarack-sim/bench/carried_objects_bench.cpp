#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/tag/projectile.hpp"

namespace {

using namespace tamarack::sim;
using tamarack::common::TagId;

// 40,000 ids: 10,000 of the map, 10,000 added, 20,000 more in the catalog. Target: a lookup
// (BM_ProjectileIndexLookup) takes at most 1 us and at most a thousandth of a rebuild of the
// tables (BM_ProjectileIndexRebuild) in the same run: bisections, never a scan or a sort. The
// lookup in a world of 400 ids (BM_ProjectileIndexLookupSmall) shows the growth with n.
EngineWorld carried_bench_world(std::uint32_t count) {
  EngineWorld world = empty_engine_world();
  std::vector<TagId> map_ids;
  std::vector<TagId> added_ids;
  for (std::uint32_t k = 0; k < count; ++k) {
    const TagId id = TagId::from_be((k * 2654435761u) | 1u);
    if (k < count / 4) {
      map_ids.push_back(id);
    } else if (k < count / 2) {
      added_ids.push_back(id);
    } else {
      tamarack::tag::ProjectileTag projectile;
      projectile.tag_id = id;
      world.tag_tables.projectiles.insert_or_assign(id, std::make_shared<const tamarack::tag::ProjectileTag>(projectile));
    }
  }
  world.tag_tables.projectile_change = next_record_change();
  world.map_projectile_ids = map_ids;
  world.added_projectile_ids = added_ids;
  return world;
}

void run_projectile_index_lookups(benchmark::State& state, std::uint32_t count) {
  const EngineWorld world = carried_bench_world(count);
  std::uint32_t k = 0;
  benchmark::DoNotOptimize(projectile_index(world, TagId::from_be(1)));  // builds the tables
  for (auto _ : state) {
    const TagId id = TagId::from_be(((k % count) * 2654435761u) | 1u);
    benchmark::DoNotOptimize(projectile_index(world, id));
    ++k;
  }
}

void BM_ProjectileIndexLookup(benchmark::State& state) { run_projectile_index_lookups(state, 40000); }
BENCHMARK(BM_ProjectileIndexLookup);

void BM_ProjectileIndexLookupSmall(benchmark::State& state) { run_projectile_index_lookups(state, 400); }
BENCHMARK(BM_ProjectileIndexLookupSmall);

// The whole table built afresh after a catalog change, for comparison.
void BM_ProjectileIndexRebuild(benchmark::State& state) {
  EngineWorld world = carried_bench_world(40000);
  for (auto _ : state) {
    world.tag_tables.projectile_change = next_record_change();
    benchmark::DoNotOptimize(projectile_index(world, TagId::from_be(1)));
  }
}
BENCHMARK(BM_ProjectileIndexRebuild);

}  // namespace
