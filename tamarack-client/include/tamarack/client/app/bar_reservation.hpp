#pragma once
// The small PCIe BAR window of adapters without a resizable BAR: the guard held across the
// window's device request, and the staging reserve the window's device keeps in it so staging
// memory is not placed there.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tamarack/render/gpu/objects.hpp"

namespace tamarack::client::app {

inline constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kBarProbeBytes = 8 * kMebibyte;

// Chunks of 128 MiB first, halved on a refusal or when less than a chunk is left, down to
// 4 MiB, until `budget` is used up: the bytes `allocate` accepted.
std::uint64_t fill_bar_chunks(std::uint64_t budget, const std::function<bool(std::uint64_t)>& allocate);

// Dropping it frees the chunks, then the separate device.
struct BarReservation {
  render::gpu::Device device;
  std::vector<render::gpu::HeldMemory> chunks;
  std::uint64_t held = 0;
  std::uint64_t heap_size = 0;
};

// Holds what it can of the small BAR heap (less an 8 MiB probe) on a separate device; none on an
// adapter without one, a heap of 8 MiB or less, or when nothing could be held.
std::optional<BarReservation> reserve_bar_heap(const render::gpu::Adapter& adapter);

// The window device's hold of the small BAR heap, towards its size less the 8 MiB probe.
struct StagingReserve {
  std::uint32_t memory_type = 0;
  std::vector<render::gpu::HeldMemory> chunks;
  std::uint64_t held = 0;
  std::uint64_t bar_size = 0;
  std::uint64_t target = 0;
  std::uint32_t chunk_count() const { return static_cast<std::uint32_t>(chunks.size()); }
};

// None on an adapter without a small BAR heap; otherwise the reserve, even with nothing held.
std::optional<StagingReserve> keep_staging_off_bar(const render::gpu::Adapter& adapter,
                                                   const render::gpu::Device& device);
// More chunks towards the target: the bytes added.
std::uint64_t top_up_staging_reserve(StagingReserve& reserve, const render::gpu::Device& device);

}  // namespace tamarack::client::app
