#pragma once
// One fixed-seed hasher and a hash map built on it whose layout and iteration order are the same
// on every machine and in every run, for tables whose order can reach the simulation's results.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/common/invariant.hpp"

namespace tamarack::sim {

inline constexpr std::uint64_t kHasherSeed = 0x78DDE6E5FD29F054ull;
inline constexpr std::uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;

struct DeterministicHasher {
  std::uint64_t state = kHasherSeed;
};

// Mixes bytes in: little-endian 8-byte chunks (the last zero-padded), each as
// state = (rotl(state, 5) ^ chunk) * 0x9E3779B97F4A7C15 (wrapping).
void deterministic_hasher_write(DeterministicHasher& hasher, std::span<const std::uint8_t> bytes) noexcept;

// The hash of a 32-bit key written alone (its four little-endian bytes), computed directly.
constexpr std::uint64_t deterministic_hash_u32(std::uint32_t key) noexcept {
  return (std::rotl(kHasherSeed, 5) ^ std::uint64_t{key}) * kHashMultiplier;
}

// How keys hash in a DeterministicHashMap.
template <typename K>
struct DeterministicKeyHash;

template <>
struct DeterministicKeyHash<std::uint32_t> {
  std::uint64_t operator()(std::uint32_t key) const noexcept { return deterministic_hash_u32(key); }
};

template <>
struct DeterministicKeyHash<common::TagId> {
  std::uint64_t operator()(const common::TagId& key) const noexcept { return deterministic_hash_u32(key.be()); }
};

// The per-monster extras are keyed by a 32-bit monster id (a monster's 16-bit id, or an id
// given to a unit placement without an engine monster), hashed by the multiplier alone.
struct MonsterIdHash {
  std::uint64_t operator()(std::uint32_t id) const noexcept { return std::uint64_t{id} * kHashMultiplier; }
};

// Open addressing over a power-of-two index (linear probing from the hash's top bits, at most
// half full, doubled when that would be exceeded) in front of the entries kept in insertion
// order. Iteration walks the entries, so its order depends only on the sequence of inserts and
// erases, never on the platform, the hash or the capacity history.
template <typename K, typename V, typename Hash = DeterministicKeyHash<K>>
class DeterministicHashMap {
 public:
  using Entry = std::pair<K, V>;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void clear() noexcept {
    entries_.clear();
    slots_.clear();
    shift_ = 64;
  }

  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

  V* find(const K& key) noexcept {
    const std::size_t at = locate(key);
    return at == kNone ? nullptr : &entries_[at].second;
  }
  const V* find(const K& key) const noexcept {
    const std::size_t at = locate(key);
    return at == kNone ? nullptr : &entries_[at].second;
  }
  bool contains(const K& key) const noexcept { return locate(key) != kNone; }

  // Inserts (key, V(args...)) unless the key is present; gives the value and whether it is new.
  template <typename... Args>
  std::pair<V*, bool> try_emplace(const K& key, Args&&... args) {
    if (V* found = find(key)) return {found, false};
    reserve(entries_.size() + 1);
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    place(entries_.size() - 1);
    return {&entries_.back().second, true};
  }

  V& insert_or_assign(const K& key, V value) {
    auto [slot, inserted] = try_emplace(key);
    *slot = std::move(value);
    return *slot;
  }

  V& operator[](const K& key) { return *try_emplace(key).first; }

  // Removes the key, keeping the other entries in their order. Gives whether it was present.
  bool erase(const K& key) {
    const std::size_t at = locate(key);
    if (at == kNone) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    rebuild(slots_.size());
    return true;
  }

  void reserve(std::size_t count) {
    std::size_t capacity = slots_.empty() ? kMinCapacity : slots_.size();
    while (count * 2 > capacity) capacity *= 2;
    if (capacity != slots_.size()) rebuild(capacity);
  }

  friend bool operator==(const DeterministicHashMap& a, const DeterministicHashMap& b) {
    return a.entries_ == b.entries_;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kMinCapacity = 8;

  std::size_t home(const K& key) const noexcept {
    return static_cast<std::size_t>(Hash{}(key) >> shift_);
  }

  std::size_t locate(const K& key) const noexcept {
    if (entries_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(key);; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) return kNone;
      if (entries_[slot - 1].first == key) return slot - 1;
    }
  }

  void place(std::size_t index) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(entries_[index].first);
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(index + 1);
  }

  void rebuild(std::size_t capacity) {
    if (capacity > (std::size_t{1} << 31)) common::broken_invariant("deterministic hash map too large");
    slots_.assign(capacity, 0);
    shift_ = capacity == 0 ? 64 : 64 - static_cast<unsigned>(std::countr_zero(capacity));
    for (std::size_t index = 0; index < entries_.size(); ++index) place(index);
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // 0 empty, else entry index + 1
  unsigned shift_ = 64;
};

// A set of keys in the same scheme.
template <typename K, typename Hash = DeterministicKeyHash<K>>
class DeterministicHashSet {
 public:
  std::size_t size() const noexcept { return map_.size(); }
  bool empty() const noexcept { return map_.empty(); }
  bool contains(const K& key) const noexcept { return map_.contains(key); }
  bool insert(const K& key) { return map_.try_emplace(key).second; }
  bool erase(const K& key) { return map_.erase(key); }
  void clear() noexcept { map_.clear(); }
  // The keys in insertion order.
  std::vector<K> keys() const {
    std::vector<K> out;
    out.reserve(map_.size());
    for (const auto& entry : map_) out.push_back(entry.first);
    return out;
  }

  friend bool operator==(const DeterministicHashSet&, const DeterministicHashSet&) = default;

 private:
  struct Empty {
    friend bool operator==(Empty, Empty) { return true; }
  };
  DeterministicHashMap<K, Empty, Hash> map_;
};

// A tag named by its class (such as 'mons') and its id.
struct TagKey {
  common::TagId class_code;
  common::TagId id;

  friend bool operator==(const TagKey&, const TagKey&) = default;
};

template <>
struct DeterministicKeyHash<TagKey> {
  std::uint64_t operator()(const TagKey& key) const noexcept {
    DeterministicHasher hasher;
    const std::uint32_t c = key.class_code.be();
    const std::uint32_t i = key.id.be();
    const std::uint8_t bytes[8] = {
        static_cast<std::uint8_t>(c),       static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16),
        static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(i),      static_cast<std::uint8_t>(i >> 8),
        static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 24)};
    deterministic_hasher_write(hasher, bytes);
    return hasher.state;
  }
};

// The map's tags by key, as the engine reads them during play (looked up only, never walked).
using EngineTagTable = DeterministicHashMap<TagKey, std::vector<std::uint8_t>>;

// A copy of the bytes stored for the tag; none when the table has no such key.
std::optional<std::vector<std::uint8_t>> tag_key_lookup(const EngineTagTable& table, common::TagId class_code,
                                                        common::TagId id);

// A point with a value, in lists sorted by x, then y (both signed).
struct SortedPair {
  std::int32_t x;
  std::int32_t y;
  std::int32_t value;
};

// The first position whose pair is not less than (x, y); the length when there is none.
std::size_t pair_lower_bound(std::span<const SortedPair> pairs, std::int32_t x, std::int32_t y) noexcept;

}  // namespace tamarack::sim
