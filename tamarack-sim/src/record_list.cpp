#include "tamarack/sim/record_list.hpp"

#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {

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

}  // namespace tamarack::sim
