#pragma once
// The counting part of the world's record lists (projectiles, group records, flown ids): how
// many records carry each id 0..1023, one presence bit per id, and a count of larger ids.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamarack::sim {

inline constexpr std::uint32_t kRecordListIds = 1024;

struct RecordList {
  // Empty until the first id is added, then exactly 1024 counters.
  std::vector<std::int32_t> counts;
  std::array<std::uint64_t, kRecordListIds / 64> present{};
  // Adds of ids above 1023, which have no counter.
  std::uint64_t overflow = 0;

  bool contains(std::uint32_t id) const noexcept {
    return id < kRecordListIds && ((present[id / 64] >> (id % 64)) & 1u) != 0;
  }

  friend bool operator==(const RecordList&, const RecordList&) = default;
};

// A set of ids 0..1023, one bit each, kept in words so that sets join a word at a time.
struct RecordIdSet {
  std::array<std::uint64_t, kRecordListIds / 64> words{};

  bool test(std::uint32_t id) const noexcept {
    return id < kRecordListIds && ((words[id / 64] >> (id % 64)) & 1u) != 0;
  }
  void set(std::uint32_t id) noexcept {
    if (id < kRecordListIds) words[id / 64] |= std::uint64_t{1} << (id % 64);
  }
  // Bit-parallel: per word the bit count of each byte, the bytes of all words summed (at most
  // 128 each), then added up in 16-bit lanes; no popcount instruction or library call is needed.
  std::size_t count() const noexcept {
    std::uint64_t bytes = 0;
    for (const std::uint64_t w : words) {
      std::uint64_t x = w - ((w >> 1) & 0x5555555555555555u);
      x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
      bytes += (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    }
    const std::uint64_t halves = (bytes & 0x00FF00FF00FF00FFu) + ((bytes >> 8) & 0x00FF00FF00FF00FFu);
    return static_cast<std::size_t>((halves * 0x0001000100010001u) >> 48);
  }
  // The smallest id not in the set; 1024 when all are.
  std::uint32_t first_clear() const noexcept {
    for (std::uint32_t k = 0; k < words.size(); ++k) {
      if (words[k] != ~std::uint64_t{0}) return k * 64 + static_cast<std::uint32_t>(std::countr_one(words[k]));
    }
    return kRecordListIds;
  }

  friend bool operator==(const RecordIdSet&, const RecordIdSet&) = default;
};

// Counts one record with the id.
void record_list_add(RecordList& list, std::uint32_t id);
// Undoes one record_list_add of the id: its presence bit clears when its count reaches 0.
void record_list_remove(RecordList& list, std::uint32_t id);

struct ProjectileList;
struct ProjectileRecord;
struct GroupRecords;
struct GroupRecord;

// Counts the record's id, then puts the record at `index` (at most the list's length), so that a
// projectile taken out goes back where it was.
void record_list_insert(ProjectileList& list, std::size_t index, ProjectileRecord record);
// Takes the fade record at `index` (below the list's length) out, later ones moving down, and
// uncounts its id.
GroupRecord record_list_remove_inline(GroupRecords& list, std::size_t index);
// The same for a projectile: later ones move down, its id is uncounted; gives the record.
ProjectileRecord record_list_remove(ProjectileList& list, std::size_t index);

}  // namespace tamarack::sim
