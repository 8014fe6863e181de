#include <benchmark/benchmark.h>

#include <cstdint>

#include "tamarack/tag/model_hit.hpp"

// Units and projectiles probe the models near them every tick. Targets on one core of the
// reference machine, for a 128-triangle model whose every plane the probe crosses (the worst
// case: one division per triangle): a height query under 2 µs whether the model is turned or
// not; a probe that misses the box under 20 ns; a contact refinement under 1 µs.

namespace {

using namespace tamarack::tag;

// A 9 x 9 grid of vertices 500 apart, gently sloped, as 128 triangles facing up.
ModelHitMesh terrain_model() {
  ModelHitMesh mesh;
  constexpr int kGridSide = 9;
  for (int y = 0; y < kGridSide; ++y) {
    for (int x = 0; x < kGridSide; ++x) {
      mesh.vertices.push_back({static_cast<std::int16_t>(x * 500), static_cast<std::int16_t>(y * 500),
                               static_cast<std::int16_t>(200 + x * 10)});
    }
  }
  const auto at = [](int x, int y) { return static_cast<std::uint16_t>(y * kGridSide + x); };
  for (int y = 0; y + 1 < kGridSide; ++y) {
    for (int x = 0; x + 1 < kGridSide; ++x) {
      // Normal (-10/500, 0, 1) in 2.14; the plane passes through z = 200 at x = 0.
      const HitTriangle lower{-16384 * 200, 0, {-327, 0, 16381}, {at(x, y), at(x, y + 1), at(x + 1, y)}};
      const HitTriangle upper{-16384 * 200, 0, {-327, 0, 16381}, {at(x, y + 1), at(x + 1, y + 1), at(x + 1, y)}};
      mesh.triangles.push_back(lower);
      mesh.triangles.push_back(upper);
    }
  }
  mesh.corner_a = {0, 0, 0};
  mesh.corner_b = {4000, 4000, 400};
  mesh.pivot = {2000, 2000, 0};
  return mesh;
}

void probe_heights(benchmark::State& state, std::uint16_t a, std::uint16_t b) {
  const ModelHitMesh mesh = terrain_model();
  const ModelHitBox box = model_hit_oriented_box({50000, 50000, 0}, a, b, mesh);
  std::int32_t x = 0;
  std::int32_t y = 0;
  for (auto _ : state) {
    x = (x + 271) % 3000;
    y = (y + 191) % 3000;
    benchmark::DoNotOptimize(model_hit_height_at(box, mesh, 48500 + x, 48500 + y, 0));
  }
}

void BM_HeightUnrotated(benchmark::State& state) { probe_heights(state, 0x4000, 0xC000); }
BENCHMARK(BM_HeightUnrotated);

void BM_HeightTurned(benchmark::State& state) { probe_heights(state, 0x4000 + 0x1234, 0xC000); }
BENCHMARK(BM_HeightTurned);

void BM_ProbeMissesTheBox(benchmark::State& state) {
  const ModelHitMesh mesh = terrain_model();
  const ModelHitBox box = model_hit_oriented_box({50000, 50000, 0}, 0x4000, 0xC000, mesh);
  std::int32_t x = 0;
  for (auto _ : state) {
    x = (x + 17) & 0xFFF;
    benchmark::DoNotOptimize(model_hit_probe(box, mesh, {10000 + x, 10000, 500}, {10100 + x, 10000, -500}, 0, 0));
  }
}
BENCHMARK(BM_ProbeMissesTheBox);

void BM_RefineContact(benchmark::State& state) {
  const ModelHitMesh mesh = terrain_model();
  const ModelHitBox box = model_hit_oriented_box({50000, 50000, 0}, 0x4000, 0xC000, mesh);
  const auto hit = model_hit_probe(box, mesh, {50000, 50000, 1000}, {50000, 50000, -1000}, 0, 0);
  if (!hit) {
    state.SkipWithError("the probe should hit the model");
    return;
  }
  const PreviousHit previous{hit->triangle, 300, {2000, 2000, 260}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(model_hit_refine_contact(box, mesh, previous, {50000, 50000, 1000}, {50000, 50000, -1000}, 64));
  }
}
BENCHMARK(BM_RefineContact);

}  // namespace
