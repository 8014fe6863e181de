#include "tamarack/sim/deterministic_hash.hpp"

#include <algorithm>

namespace tamarack::sim {

void deterministic_hasher_write(DeterministicHasher& hasher, std::span<const std::uint8_t> bytes) noexcept {
  for (std::size_t at = 0; at < bytes.size(); at += 8) {
    const std::size_t n = std::min<std::size_t>(8, bytes.size() - at);
    std::uint64_t chunk = 0;
    for (std::size_t i = 0; i < n; ++i) chunk |= std::uint64_t{bytes[at + i]} << (8 * i);
    hasher.state = (std::rotl(hasher.state, 5) ^ chunk) * kHashMultiplier;
  }
}

std::optional<std::vector<std::uint8_t>> tag_key_lookup(const EngineTagTable& table, common::TagId class_code,
                                                        common::TagId id) {
  if (table.empty()) return std::nullopt;
  const std::vector<std::uint8_t>* bytes = table.find(TagKey{class_code, id});
  if (bytes == nullptr) return std::nullopt;
  return *bytes;
}

std::size_t pair_lower_bound(std::span<const SortedPair> pairs, std::int32_t x, std::int32_t y) noexcept {
  const auto less = [&](const SortedPair& p) { return p.x < x || (p.x == x && p.y < y); };
  if (pairs.empty()) return 0;
  // Halving bisection: the base moves to the middle while the middle is below the key.
  std::size_t base = 0;
  std::size_t size = pairs.size();
  while (size > 1) {
    const std::size_t half = size / 2;
    const std::size_t mid = base + half;
    if (less(pairs[mid])) base = mid;
    size -= half;
  }
  return base + (less(pairs[base]) ? 1 : 0);
}

}  // namespace tamarack::sim
