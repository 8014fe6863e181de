#include "tamarack/client/app/recording_store.hpp"

#include <algorithm>
#include <array>

namespace tamarack::client::app {

std::filesystem::path recording_path(const RecordingStore& store) { return store.root / "recordings" / store.name; }

std::uint64_t recording_tag_seed(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero()) return kPreEpochTagSeed;
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return static_cast<std::uint64_t>(nanoseconds) | 1u;
}

common::TagId choose_recording_tag_id(std::uint64_t seed, std::span<const common::TagId> taken) {
  std::uint64_t state = seed == 0 ? kPreEpochTagSeed : seed;
  for (;;) {
    // File order is big-endian, so the first draw (the lowest byte) is the last byte.
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t draw = 0; draw < bytes.size(); ++draw) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      bytes[bytes.size() - 1 - draw] = static_cast<std::uint8_t>(((state & 0xFFFFFFFFu) >> 16) % 95 + 32);
    }
    const common::TagId id(bytes);
    if (std::find(taken.begin(), taken.end(), id) == taken.end()) return id;
  }
}

}  // namespace tamarack::client::app
