#include <benchmark/benchmark.h>

#include <cstdint>

#include "allocation_count.hpp"
#include "tamarack/sim/path_search.hpp"
#include "tamarack/sim/world.hpp"

namespace {

using namespace tamarack::sim;

// Answers without fire.
class NoFireAnswers final : public PathCallbacks {
 public:
  bool fire_cells_present() const override { return false; }
  bool cell_has_fire(std::int32_t, std::int32_t, std::uint16_t) const override { return false; }
  EngineResult<std::int16_t> monster_fire_modifier() const override { return std::int16_t{0}; }
};

// A 128 × 128-cell map with a wall across it: the goal behind the wall cannot be reached, so
// every search makes all 1024 nodes and runs until its open set is empty.
// Target: at least 40,000 searches a second on one core.
void BM_FullPathSearch(benchmark::State& state) {
  Terrain map;
  map.width = 128;
  map.height = 128;
  map.cell_words.assign(128 * 128, 0);
  map.model_owners.assign(128 * 128, -1);
  for (std::size_t c = 0; c < 128; ++c) map.cell_words[c + 90 * 128] = 0xEE;
  const NoFireAnswers answers;
  PathWorkspace workspace;
  const std::uint64_t before = tamarack::bench::allocation_count();
  for (auto _ : state) {
    GridPathRequest request;
    request.start_x = 40 * 512 + 256;
    request.start_y = 40 * 512 + 256;
    request.goal_x = 40 * 512 + 256;
    request.goal_y = 120 * 512 + 256;
    request.blocked_types = 1u << 14;
    auto outcome = search_path_nodes(map, answers, request, 40, 40, 40, 120, workspace);
    benchmark::DoNotOptimize(outcome);
    if (workspace.nodes.size() != kPathNodeCapacity) state.SkipWithError("the search stopped before its node cap");
  }
  state.counters["allocations"] = static_cast<double>(tamarack::bench::allocation_count() - before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullPathSearch);

}  // namespace
