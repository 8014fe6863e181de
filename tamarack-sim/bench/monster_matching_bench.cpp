#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tamarack/sim/monster_matching.hpp"

namespace {

using namespace tamarack::sim;

// 126 monsters of a loose, shuffled block matched to the 126 places of a square formation some
// way off, costs the squared distances times n and the first step the largest distance, as the
// group movement builds them. Target: at most 2 ms a match on one core.
struct Problem {
  std::vector<std::vector<std::uint64_t>> costs;
  std::uint64_t first_step = 0;
};

Problem formation_problem() {
  constexpr std::int64_t n = 126;
  Problem problem;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t k = (i * 47) % n;  // shuffled ranks
    const std::int64_t mx = 8000 + (k % 12) * 300 + (k * 37) % 90;
    const std::int64_t my = 8000 + (k / 12) * 300 + (k * 53) % 90;
    std::vector<std::uint64_t>& row = problem.costs.emplace_back();
    for (std::int64_t j = 0; j < n; ++j) {
      const std::int64_t px = 20000 + (j % 11) * 160;
      const std::int64_t py = 21000 + (j / 11) * 160;
      const auto d = static_cast<std::uint64_t>((mx - px) * (mx - px) + (my - py) * (my - py));
      problem.first_step = std::max(problem.first_step, d);
      row.push_back(d * n);
    }
  }
  return problem;
}

void BM_MatchByAuction126(benchmark::State& state) {
  const Problem problem = formation_problem();
  for (auto _ : state) {
    auto matched = match_by_auction(problem.costs, 126, 126, std::nullopt, problem.first_step);
    if (!matched) state.SkipWithError("the matching failed");
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchByAuction126)->Unit(benchmark::kMicrosecond);

}  // namespace
