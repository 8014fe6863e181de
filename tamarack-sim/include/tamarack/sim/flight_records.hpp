#pragma once
// The engine's table of flight records: per model handle a snapshot of the object (position,
// scale, collection, four flight words and its model-state block) as the tick found it before
// any command ran. The flight, damage and map-action code look records up and take them out as
// they act; the tick rebuilds the table from scratch.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tamarack/common/fourcc.hpp"

namespace tamarack::sim {

struct BodyRecord;

// The model-state block every source of a record carries: its state, sequence, frame, view and
// mode bytes, flag word and sequence flags.
struct ModelStateBlock {
  std::int16_t state = 0;
  std::uint8_t sequence = 0;
  std::array<std::uint8_t, 3> bytes{};
  std::uint32_t word = 0;
  std::uint8_t last = 0;

  friend bool operator==(const ModelStateBlock&, const ModelStateBlock&) = default;
};

ModelStateBlock model_state_block(const BodyRecord& body) noexcept;

struct FlightSnapshot {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::int32_t scale = 0;
  common::TagId collection;
  std::uint32_t word_a = 0;
  std::uint16_t word_b = 0;
  std::uint16_t word_c = 0;
  std::uint16_t word_d = 0;
  ModelStateBlock block;

  friend bool operator==(const FlightSnapshot&, const FlightSnapshot&) = default;
};

struct FlightRecord {
  std::uint32_t handle = 0;
  FlightSnapshot snapshot;

  friend bool operator==(const FlightRecord&, const FlightRecord&) = default;
};

// Handles up to this have a slot (position + 1, 0 none); larger ones are searched for.
inline constexpr std::uint32_t kMaxSlottedHandle = 0xFFFF;

class FlightRecordTable {
 public:
  std::span<const FlightRecord> records() const noexcept { return records_; }
  std::size_t slot_count() const noexcept { return slots_.size(); }
  bool empty() const noexcept { return records_.empty(); }

  const FlightSnapshot* find(std::uint32_t handle) const noexcept;
  // A new handle is appended; a present one is replaced only with `overwrite`.
  void insert(std::uint32_t handle, const FlightSnapshot& snapshot, bool overwrite);
  // Removes the handle's record, moving the last record into its place.
  std::optional<FlightRecord> take(std::uint32_t handle);
  // Empties the table: the slots of its records are zeroed one by one, storage kept.
  void clear() noexcept;

  // Scratch kept for its storage between rebuilds: (record id, position) pairs, and per monster
  // id the first monster index carrying it + 1 (0 none) with the ids set in it.
  std::vector<std::pair<std::int32_t, std::uint64_t>> key_scratch;
  std::vector<std::uint32_t> monster_by_id;
  std::vector<std::uint16_t> ids_set;

  friend bool operator==(const FlightRecordTable& a, const FlightRecordTable& b) { return a.records_ == b.records_; }

 private:
  std::optional<std::size_t> position_of(std::uint32_t handle) const noexcept;

  std::vector<FlightRecord> records_;
  std::vector<std::uint32_t> slots_;
};

inline void insert_flight_record(FlightRecordTable& table, std::uint32_t handle, const FlightSnapshot& snapshot,
                                 bool overwrite) {
  table.insert(handle, snapshot, overwrite);
}
inline std::optional<FlightRecord> take_flight_record(FlightRecordTable& table, std::uint32_t handle) {
  return table.take(handle);
}

}  // namespace tamarack::sim
