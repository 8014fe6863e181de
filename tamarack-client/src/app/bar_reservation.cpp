#include "tamarack/client/app/bar_reservation.hpp"

namespace tamarack::client::app {
namespace {

constexpr std::uint64_t kFirstChunk = 128 * kMebibyte;
constexpr std::uint64_t kSmallestChunk = 4 * kMebibyte;

}  // namespace

std::uint64_t fill_bar_chunks(std::uint64_t budget, const std::function<bool(std::uint64_t)>& allocate) {
  std::uint64_t added = 0;
  std::uint64_t chunk = kFirstChunk;
  while (chunk >= kSmallestChunk) {
    if (budget - added < chunk || !allocate(chunk)) {
      chunk /= 2;
      continue;
    }
    added += chunk;
  }
  return added;
}

std::optional<BarReservation> reserve_bar_heap(const render::gpu::Adapter& adapter) {
  const auto heap = adapter.small_bar_heap();
  if (!heap || heap->heap_size <= kBarProbeBytes) return std::nullopt;
  auto device = adapter.request_device({.label = "PCIe BAR Guard"});
  if (!device) return std::nullopt;
  BarReservation reservation;
  reservation.device = std::move(*device);
  reservation.heap_size = heap->heap_size;
  std::optional<render::gpu::HeldMemory> probe = reservation.device.hold_memory(heap->memory_type, kBarProbeBytes);
  if (!probe) return std::nullopt;
  reservation.held = fill_bar_chunks(heap->heap_size - kBarProbeBytes, [&](std::uint64_t bytes) {
    auto chunk = reservation.device.hold_memory(heap->memory_type, bytes);
    if (chunk) reservation.chunks.push_back(std::move(*chunk));
    return chunk.has_value();
  });
  probe.reset();
  if (reservation.chunks.empty()) return std::nullopt;
  return reservation;
}

std::optional<StagingReserve> keep_staging_off_bar(const render::gpu::Adapter& adapter,
                                                   const render::gpu::Device& device) {
  const auto heap = adapter.small_bar_heap();
  if (!heap) return std::nullopt;
  StagingReserve reserve;
  reserve.memory_type = heap->memory_type;
  reserve.bar_size = heap->heap_size;
  reserve.target = heap->heap_size > kBarProbeBytes ? heap->heap_size - kBarProbeBytes : 0;
  top_up_staging_reserve(reserve, device);
  return reserve;
}

std::uint64_t top_up_staging_reserve(StagingReserve& reserve, const render::gpu::Device& device) {
  if (reserve.held >= reserve.target) return 0;
  const std::uint64_t added = fill_bar_chunks(reserve.target - reserve.held, [&](std::uint64_t bytes) {
    auto chunk = device.hold_memory(reserve.memory_type, bytes);
    if (chunk) reserve.chunks.push_back(std::move(*chunk));
    return chunk.has_value();
  });
  reserve.held += added;
  return added;
}

}  // namespace tamarack::client::app
