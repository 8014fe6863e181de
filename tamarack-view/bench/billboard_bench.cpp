// Per-frame sprite work. Targets (per core): ordering, run merging and atlas batching of 20,000
// instances at least 10 million instances a second; tint, sway and snapping at least 20 million.
#include <benchmark/benchmark.h>

#include <vector>

#include "tamarack/math/engine.hpp"
#include "tamarack/view/billboard.hpp"
#include "tamarack/view/billboard_order.hpp"

namespace {

using namespace tamarack::view;

constexpr std::size_t kInstances = 20000;

// A frame's mix: mostly depth-sorted sprites, some late (reflections) and unsorted (arrows).
std::vector<BillboardInstance> frame_instances() {
  std::vector<BillboardInstance> list(kInstances);
  std::uint32_t x = 1;
  for (std::size_t i = 0; i < kInstances; ++i) {
    x = x * 1103515245u + 12345u;
    BillboardInstance& b = list[i];
    b.position = {static_cast<float>(x % 4096) / 64.0f, static_cast<float>((x >> 12) % 64) / 16.0f,
                  static_cast<float>((x >> 8) % 4096) / 64.0f};
    b.flags = billboard_flag::screen_aligned | ((x >> 20) % 12) << 22;
    if (i % 9 == 0) b.flags |= billboard_flag::reflection;
    if (i % 31 == 0) b.flags = billboard_flag::ground_arrow;
    b.size = {0.5f, 1.0f};
    b.anchor = {0.5f, 0.9f};
  }
  return list;
}

void BM_OrderBillboards(benchmark::State& state) {
  const auto frame = frame_instances();
  std::vector<BillboardInstance> list = frame;
  BillboardOrderScratch scratch;
  BillboardOrder order;
  for (auto _ : state) {
    state.PauseTiming();
    list = frame;
    state.ResumeTiming();
    order_billboards(list, {0, 5, 0}, {0.6f, -0.48f, 0.64f}, scratch, order);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_OrderBillboards)->Unit(benchmark::kMicrosecond);

void BM_MergeRuns(benchmark::State& state) {
  auto list = frame_instances();
  BillboardOrderScratch scratch;
  BillboardOrder order;
  order_billboards(list, {0, 5, 0}, {0.6f, -0.48f, 0.64f}, scratch, order);
  std::vector<float> others;
  for (int i = 0; i < 400; ++i) others.push_back(100.0f - static_cast<float>(i) * 0.25f);
  std::vector<DrawRun> runs, late;
  for (auto _ : state) {
    merge_sorted_runs(list, order, others, runs);
    merge_late_runs(order, others, late);
    benchmark::DoNotOptimize(runs.data());
    benchmark::DoNotOptimize(late.data());
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_MergeRuns)->Unit(benchmark::kMicrosecond);

void BM_BatchByAtlasSlots(benchmark::State& state) {
  const auto list = frame_instances();
  for (auto _ : state) {
    std::uint32_t batches = 0;
    batch_by_atlas_slots(list, 0, kInstances, true, 0x80000000u,
                         [&](std::uint32_t, std::uint32_t, const AtlasSlotKeys&) { ++batches; });
    benchmark::DoNotOptimize(batches);
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_BatchByAtlasSlots)->Unit(benchmark::kMicrosecond);

void BM_SpriteTint(benchmark::State& state) {
  const SpriteShade light{20000, 30000, 40000, 0, 1, 100};
  std::uint32_t x = 1;
  for (auto _ : state) {
    x = x * 1103515245u + 12345u;
    benchmark::DoNotOptimize(sprite_tint_styled(static_cast<std::uint8_t>(x >> 29), static_cast<std::int16_t>(x >> 24),
                                                std::uint64_t{x} * 0x10001u, light));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpriteTint);

void BM_SwayOffset(benchmark::State& state) {
  const auto& sine = tamarack::math::trig_tables().sine;
  std::uint32_t x = 1;
  for (auto _ : state) {
    x = x * 1103515245u + 12345u;
    benchmark::DoNotOptimize(sway_offset(static_cast<std::int32_t>(x >> 8), static_cast<std::int32_t>(x >> 4), 77,
                                         1200, static_cast<std::uint16_t>(x), sine));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SwayOffset);

void BM_SnapBillboards(benchmark::State& state) {
  const auto frame = frame_instances();
  std::vector<BillboardInstance> list = frame;
  const OrbitCamera camera = orbit_camera_from_eye({20.0f, 12.0f, -8.0f}, 0.7f, -0.6f, 0.0f);
  for (auto _ : state) {
    snap_billboards(list, camera);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_SnapBillboards)->Unit(benchmark::kMicrosecond);

}  // namespace
