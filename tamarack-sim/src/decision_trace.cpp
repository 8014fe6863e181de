#include "tamarack/sim/decision_trace.hpp"

#include <optional>
#include <utility>

namespace tamarack::sim {
namespace {

thread_local std::optional<std::vector<DecisionRecord>> t_decision_trace;

}  // namespace

void decision_trace_push(const DecisionRecord& record) {
  if (t_decision_trace) t_decision_trace->push_back(record);
}

bool decision_trace_enabled() noexcept { return t_decision_trace.has_value(); }

void decision_trace_enable() {
  if (!t_decision_trace) t_decision_trace.emplace();
}

void decision_trace_disable() noexcept { t_decision_trace.reset(); }

std::vector<DecisionRecord> decision_trace_take() {
  if (!t_decision_trace) return {};
  return std::exchange(*t_decision_trace, {});
}

}  // namespace tamarack::sim
