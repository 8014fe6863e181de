#include "tamarack/sim/record_list.hpp"

#include <atomic>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

std::uint64_t next_record_change() noexcept {
  // Shared by every world and thread: equal numbers then always mean the same records.
  static std::atomic<std::uint64_t> record_changes{0};
  return record_changes.fetch_add(1, std::memory_order_relaxed) + 1;
}

void record_list_add(RecordList& list, std::uint32_t id) {
  if (id >= kRecordListIds) {
    list.overflow += 1;
    return;
  }
  // Lists that never see an id keep no counters.
  if (list.counts.empty()) list.counts.assign(kRecordListIds, 0);
  list.counts[id] = math::wrap_add_i32(list.counts[id], 1);
  list.present[id / 64] |= std::uint64_t{1} << (id % 64);
}

void record_list_remove(RecordList& list, std::uint32_t id) {
  if (id >= kRecordListIds) {
    if (list.overflow != 0) list.overflow -= 1;
    return;
  }
  if (list.counts.empty() || list.counts[id] <= 0) return;
  list.counts[id] -= 1;
  if (list.counts[id] == 0) list.present[id / 64] &= ~(std::uint64_t{1} << (id % 64));
}

void record_list_insert(ProjectileList& list, std::size_t index, ProjectileRecord record) {
  if (index > list.records.size()) common::broken_invariant("record list insert past the end");
  record_list_add(list.ids, record.id);
  list.records.insert(list.records.begin() + static_cast<std::ptrdiff_t>(index), std::move(record));
}

namespace {

// Both lists keep their records in order beside the id counts.
template <typename List>
auto take_listed_record(List& list, std::size_t index) {
  if (index >= list.records.size()) common::broken_invariant("record list remove past the end");
  auto record = std::move(list.records[index]);
  list.records.erase(list.records.begin() + static_cast<std::ptrdiff_t>(index));
  record_list_remove(list.ids, record.id);
  return record;
}

}  // namespace

GroupRecord record_list_remove_inline(GroupRecords& list, std::size_t index) { return take_listed_record(list, index); }

ProjectileRecord record_list_remove(ProjectileList& list, std::size_t index) { return take_listed_record(list, index); }

}  // namespace tamarack::sim
