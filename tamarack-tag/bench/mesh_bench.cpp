#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tamarack/tag/map_query.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/testing/mesh_tag_builder.hpp"

// Map load decodes the mesh on the load thread, and the simulation and the camera query heights
// many times a tick. Targets on one core of the reference machine: decoding a 256 × 256 map
// under 1 ms; a fixed-point or floating-point height query under 30 ns.

namespace {

using namespace tamarack;

std::vector<std::uint8_t> large_map() {
  testing::MeshTagBuilder b(8, 8);
  for (std::size_t y = 0; y < 256; ++y) {
    for (std::size_t x = 0; x < 256; ++x) {
      const auto h = static_cast<std::int16_t>((x * 37 + y * 91) % 4096 - 2048);
      b.heights(x, y, h, static_cast<std::int16_t>(h / 2), (x + y) % 17 == 0 ? 0x0800 : 0);
    }
  }
  for (int i = 0; i < 64; ++i) {
    b.palette_entry(3, "unit", static_cast<std::uint16_t>(i));
    b.marker({.marker_type = 3, .palette_index = static_cast<std::int16_t>(i), .x = i * 1000, .y = i * 900});
  }
  return b.build();
}

void BM_MeshDecode256(benchmark::State& state) {
  const auto tag = large_map();
  for (auto _ : state) {
    auto mesh = tag::mesh_decode(tag);
    benchmark::DoNotOptimize(mesh);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(tag.size()));
}
BENCHMARK(BM_MeshDecode256);

void BM_GroundHeightFixed(benchmark::State& state) {
  const auto mesh = tag::mesh_decode(large_map()).value();
  std::int32_t x = 0;
  std::int32_t y = 0;
  for (auto _ : state) {
    // A walk that crosses cells of both parities.
    x = (x + 2711) & 0x1FFFF;
    y = (y + 1913) & 0x1FFFF;
    benchmark::DoNotOptimize(tag::mesh_ground_height_fixed(mesh, x, y, 0));
  }
}
BENCHMARK(BM_GroundHeightFixed);

void BM_SurfaceHeight(benchmark::State& state) {
  const auto mesh = tag::mesh_decode(large_map()).value();
  float x = 0.0f;
  float y = 0.0f;
  for (auto _ : state) {
    x += 5.3f;
    y += 3.7f;
    if (x > 256.0f) x -= 256.0f;
    if (y > 256.0f) y -= 256.0f;
    benchmark::DoNotOptimize(tag::mesh_surface_height(mesh, x, y));
  }
}
BENCHMARK(BM_SurfaceHeight);

}  // namespace
