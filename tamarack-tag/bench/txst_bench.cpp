#include <benchmark/benchmark.h>

#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/tag/g3/txst.hpp"

namespace {

// One stack holding a 1024 x 1024 raw RGBA layer, as the third game's terrain colour maps are.
std::vector<std::uint8_t> large_stack() {
  constexpr std::uint32_t kLayerSide = 1024;
  constexpr std::uint32_t kPayload = kLayerSide * kLayerSide * 4;
  std::vector<std::uint8_t> tag;
  tamarack::common::append_be<std::uint16_t>(tag, 1);
  tamarack::common::append_be<std::uint16_t>(tag, 0);
  tamarack::common::append_be<std::uint32_t>(tag, 16);
  tamarack::common::append_be<std::uint32_t>(tag, 4 + 28 + kPayload);
  tamarack::common::append_be<std::uint32_t>(tag, 0);
  tamarack::common::append_be<std::uint16_t>(tag, 1);
  tamarack::common::append_be<std::uint16_t>(tag, 0);
  tamarack::common::append_be<std::uint32_t>(tag, 32);
  tamarack::common::append_be<std::uint32_t>(tag, kPayload);
  tamarack::common::append_be<std::uint16_t>(tag, 0x0400);
  tamarack::common::append_be<std::uint16_t>(tag, 0);
  tamarack::common::append_be<std::uint16_t>(tag, kLayerSide);
  tamarack::common::append_be<std::uint16_t>(tag, kLayerSide);
  tag.resize(tag.size() + 12 + kPayload, 0x5A);
  return tag;
}

}  // namespace

// Decoding is one copy of the payload: it should run at memory speed (several GB/s).
static void BM_TxstDecodeLargeLayer(benchmark::State& state) {
  const auto tag = large_stack();
  for (auto _ : state) {
    auto texture = tamarack::tag::texture_stack_decode(tag);
    benchmark::DoNotOptimize(texture->stacks.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(tag.size()));
}
BENCHMARK(BM_TxstDecodeLargeLayer);

// The layer's pixels for upload: one more copy.
static void BM_TxstImageLargeLayer(benchmark::State& state) {
  const auto texture = tamarack::tag::texture_stack_decode(large_stack());
  const auto& layer = texture->stacks[0].layers[0];
  for (auto _ : state) {
    auto pixels = tamarack::tag::texture_stack_decode_image(layer);
    benchmark::DoNotOptimize(pixels->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(layer.payload.size()));
}
BENCHMARK(BM_TxstImageLargeLayer);
