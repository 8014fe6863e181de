// Ordering the translucent model triangles. Target (one core): 100,000 triangles at least 10
// million triangles a second (read items_per_second). Arguments: screen boxes off/on; a fresh
// order each time, or one order whose lists are reused.
#include <benchmark/benchmark.h>

#include <vector>

#include "tamarack/view/camera.hpp"
#include "tamarack/view/model_surfaces.hpp"

namespace {

using namespace tamarack::view;

void BM_OrderTranslucentTriangles(benchmark::State& state) {
  // 100 placed models of 1,000 triangles each, scattered in front of the camera.
  std::vector<std::vector<TranslucentTriangle>> models(100, std::vector<TranslucentTriangle>(1000));
  std::uint32_t x = 7;
  const auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return static_cast<float>(x >> 8) / 16777216.0f;
  };
  std::vector<TranslucentInstance> instances;
  for (std::size_t m = 0; m < models.size(); ++m) {
    for (std::size_t t = 0; t < models[m].size(); ++t) {
      TranslucentTriangle& tri = models[m][t];
      tri.material = static_cast<std::uint32_t>(t / 100);
      tri.indices = {static_cast<std::uint32_t>(3 * t), static_cast<std::uint32_t>(3 * t + 1),
                     static_cast<std::uint32_t>(3 * t + 2)};
      for (Vec3& p : tri.positions) p = {next() * 4 - 2, next() * 2, next() * 4 - 2};
    }
    Mat4 model = identity_matrix();
    model[12] = static_cast<float>(m % 10) * 5.0f - 25.0f;
    model[14] = -static_cast<float>(m / 10) * 5.0f - 5.0f;
    instances.push_back({models[m], {}, model});
  }
  const Mat4 view = look_at({0, 20, 20}, {0, 0, -20}, {0, 1, 0});
  const Mat4 projection = camera_view_projection(orbit_camera_from_target({0, 0, -20}, 30.0f, 0.0f, 0.6f), 16.0f / 9.0f);
  const Mat4* boxes = state.range(0) != 0 ? &projection : nullptr;
  const bool reused = state.range(1) != 0;
  SurfaceOrder order;
  for (auto _ : state) {
    if (reused) {
      order_translucent_triangles(instances, view, boxes, order);
    } else {
      order = order_translucent_triangles(instances, view, boxes);
    }
    benchmark::DoNotOptimize(order.indices.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100000);
}
BENCHMARK(BM_OrderTranslucentTriangles)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
