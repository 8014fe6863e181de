// Target: view_row_spans over a full 256 × 256-cell window at least 3,000 times a second per core.
#include <benchmark/benchmark.h>

#include <cmath>

#include "tamarack/view/view_region.hpp"

namespace {

using namespace tamarack::view;

void BM_ViewRowSpansFullWindow(benchmark::State& state) {
  // High above a 512 × 512 map, looking north and down: the footprint fills the 256-cell window.
  ScreenCamera c;
  c.frustum = {0.4f, -0.6f, -0.4f, 0.6f};
  c.centre_x = 400;
  c.centre_y = 300;
  c.viewport_width = 800;
  c.viewport_height = 600;
  c.position = {256 * 512, 100 * 512, 60 * 512};
  const float b = 0.8f;
  c.basis = {1, 0, 0, 0, std::sin(b), std::cos(b), 0, -std::cos(b), std::sin(b)};
  c.focal = 666.0f;
  ViewRegionParams params;
  params.cell_point = [](std::int32_t column, std::int32_t row) {
    return std::array<float, 3>{static_cast<float>(column * 512 + 256), static_cast<float>(row * 512 + 256), 0.0f};
  };
  params.columns = 512;
  params.rows = 512;
  params.far_stretch = true;
  const ViewRegion region = compute_view_region(c, params);
  state.counters["window"] = static_cast<double>(region.width) * region.height;
  for (auto _ : state) {
    RowSpans spans = view_row_spans(c, params);
    benchmark::DoNotOptimize(spans.spans.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ViewRowSpansFullWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
