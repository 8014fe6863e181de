#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/world.hpp"

namespace {

using namespace tamarack::sim;

// 500 projectile ids in use, all below 1024, spread over the three lists that share them.
// Target: projectile_id_usage (its fast path) takes at most twice as long as OR-ing the three
// lists' 1024-bit sets directly.
struct HostIdLists {
  ProjectileList projectiles;
  GroupRecords groups;
  FlownIds flown;
};

HostIdLists host_id_lists() {
  HostIdLists l;
  for (std::uint16_t k = 0; k < 500; ++k) {
    const auto id = static_cast<std::uint16_t>(k * 2 + (k % 7 == 0 ? 1 : 0));
    if (k % 10 < 6) {
      ProjectileRecord p;
      p.id = id;
      l.projectiles.records.push_back(p);
      record_list_add(l.projectiles.ids, id);
    } else if (k % 10 < 9) {
      GroupRecord g;
      g.id = id;
      l.groups.records.push_back(g);
      record_list_add(l.groups.ids, id);
    } else {
      l.flown.ids.push_back(id);
      record_list_add(l.flown.counts, id);
    }
  }
  return l;
}

void BM_ProjectileIdUsageFastPath(benchmark::State& state) {
  const HostIdLists l = host_id_lists();
  for (auto _ : state) {
    benchmark::DoNotOptimize(&l);
    const ProjectileIdUsage usage = projectile_id_usage(l.projectiles, l.groups, l.flown);
    benchmark::DoNotOptimize(usage);
  }
}
BENCHMARK(BM_ProjectileIdUsageFastPath);

void BM_OrThreeIdSets(benchmark::State& state) {
  const HostIdLists l = host_id_lists();
  for (auto _ : state) {
    benchmark::DoNotOptimize(&l);
    std::array<std::uint64_t, kRecordListIds / 64> joined{};
    for (std::size_t k = 0; k < joined.size(); ++k) {
      joined[k] = l.projectiles.ids.present[k] | l.groups.ids.present[k] | l.flown.counts.present[k];
    }
    benchmark::DoNotOptimize(joined);
  }
}
BENCHMARK(BM_OrThreeIdSets);

}  // namespace
