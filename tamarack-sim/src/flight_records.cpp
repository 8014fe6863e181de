#include "tamarack/sim/flight_records.hpp"

#include <bit>

#include "tamarack/sim/body.hpp"

namespace tamarack::sim {

ModelStateBlock model_state_block(const BodyRecord& body) noexcept {
  return ModelStateBlock{body.model_state, body.sequence_index, {body.frame, body.view, body.mode},
                         body.object_flags, body.sequence_flags};
}

std::optional<std::size_t> FlightRecordTable::position_of(std::uint32_t handle) const noexcept {
  if (handle > kMaxSlottedHandle) {
    for (std::size_t i = 0; i < records_.size(); ++i) {
      if (records_[i].handle == handle) return i;
    }
    return std::nullopt;
  }
  if (handle >= slots_.size() || slots_[handle] == 0) return std::nullopt;
  return std::size_t{slots_[handle]} - 1;
}

const FlightSnapshot* FlightRecordTable::find(std::uint32_t handle) const noexcept {
  const auto at = position_of(handle);
  return at ? &records_[*at].snapshot : nullptr;
}

void FlightRecordTable::insert(std::uint32_t handle, const FlightSnapshot& snapshot, bool overwrite) {
  if (const auto at = position_of(handle)) {
    if (overwrite) records_[*at].snapshot = snapshot;
    return;
  }
  if (handle <= kMaxSlottedHandle) {
    // The smallest power of two above the handle (1 for handle 0).
    if (handle >= slots_.size()) slots_.resize(std::size_t{1} << std::bit_width(handle), 0);
    slots_[handle] = static_cast<std::uint32_t>(records_.size() + 1);
  }
  records_.push_back(FlightRecord{handle, snapshot});
}

std::optional<FlightRecord> FlightRecordTable::take(std::uint32_t handle) {
  const auto at = position_of(handle);
  if (!at) return std::nullopt;
  if (handle <= kMaxSlottedHandle) slots_[handle] = 0;
  FlightRecord taken = records_[*at];
  if (*at + 1 != records_.size()) {
    records_[*at] = records_.back();
    const std::uint32_t moved = records_[*at].handle;
    if (moved <= kMaxSlottedHandle) slots_[moved] = static_cast<std::uint32_t>(*at + 1);
  }
  records_.pop_back();
  return taken;
}

void FlightRecordTable::clear() noexcept {
  for (const FlightRecord& record : records_) {
    if (record.handle <= kMaxSlottedHandle && record.handle < slots_.size()) slots_[record.handle] = 0;
  }
  records_.clear();
  key_scratch.clear();
  for (const std::uint16_t id : ids_set) monster_by_id[id] = 0;
  ids_set.clear();
}

}  // namespace tamarack::sim
