#pragma once
// The engine's per-thread decision trace: a record for each target decision that is traced,
// for finding where two runs of the same game decided differently. Absent (off) by default.

#include <cstdint>
#include <vector>

namespace tamarack::sim {

struct DecisionRecord {
  std::uint32_t kind = 0;
  std::int32_t value = 0;
  std::uint64_t monster = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const DecisionRecord&, const DecisionRecord&) = default;
};

// Appends when the trace is on.
void decision_trace_push(const DecisionRecord& record);
bool decision_trace_enabled() noexcept;
void decision_trace_enable();
void decision_trace_disable() noexcept;
// Moves the records out, leaving the trace on and empty (empty when off).
std::vector<DecisionRecord> decision_trace_take();

}  // namespace tamarack::sim
