#include "tamarack/sim/map_action_writers.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {

namespace {

constexpr std::array<std::uint8_t, 23> kPackedValueBytes = {1, 1, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4,
                                                           4, 8, 16, 2, 2, 2, 12, 2, 2, 2, 4};
// Room a new parameter's header takes.
constexpr std::uint64_t kParamHeaderBytes = 8;
// A copy keeps its values only while they leave this much of the budget.
constexpr std::uint64_t kCopyValuesLimit = 98'288;

constexpr std::uint64_t padded4(std::uint64_t bytes) noexcept { return (bytes + 3) & ~std::uint64_t{3}; }

std::uint64_t packed_value_bytes(std::uint16_t kind, std::int32_t count) noexcept {
  return padded4(packed_value_size(kind) * static_cast<std::uint64_t>(std::max(count, 0)));
}

MapAction& written_action(MapActions& actions, std::size_t action) {
  if (action >= actions.actions.size()) common::broken_invariant("map-action parameter write outside the table");
  return actions.actions[action];
}

// The table total with the written action counted a second time.
std::uint64_t budget_in_use(const MapActions& actions, const MapAction& written) noexcept {
  return packed_table_size(actions) + packed_action_size(written);
}

}  // namespace

std::uint64_t packed_value_size(std::uint16_t kind) noexcept {
  return kind < kPackedValueBytes.size() ? kPackedValueBytes[kind] : 1;
}

std::uint64_t packed_param_size(const MapActionParam& param) noexcept {
  return kParamHeaderBytes + packed_value_bytes(param.kind, param.count);
}

std::uint64_t packed_action_size(const MapAction& action) noexcept {
  std::uint64_t total = 0;
  for (const MapActionParam& param : action.params) total += packed_param_size(param);
  return total;
}

std::uint64_t packed_table_size(const MapActions& actions) noexcept {
  std::uint64_t total = 0;
  for (const MapAction& action : actions.actions) {
    if (action.id != 0) total += packed_action_size(action);
  }
  return total;
}

bool replace_parameter(MapActions& actions, std::size_t action, common::FourCC code, std::uint16_t kind) {
  MapAction& written = written_action(actions, action);
  std::erase_if(written.params, [&](const MapActionParam& p) { return p.code == code && p.kind == kind; });
  if (budget_in_use(actions, written) + kParamHeaderBytes >= kMapActionParamBudget) return false;
  MapActionParam& added = written.params.emplace_back();
  added.code = code;
  added.kind = kind;
  return true;
}

void append_parameter_values(MapActions& actions, std::size_t action, std::span<const std::int32_t> values) {
  MapAction& written = written_action(actions, action);
  if (written.params.empty()) return;
  MapActionParam& last = written.params.back();
  // A count at the i16 limit would wrap: its count + 1 term counts as 0.
  const std::int32_t next_count = last.count > 32766 ? 0 : last.count + 1;
  const auto growth = static_cast<std::int64_t>(packed_value_bytes(last.kind, next_count)) -
                      static_cast<std::int64_t>(packed_value_bytes(last.kind, last.count));
  if (growth >= 4 &&
      static_cast<std::uint64_t>(growth) + budget_in_use(actions, written) > kMapActionParamBudget - 1) {
    return;
  }
  last.values.insert(last.values.end(), values.begin(), values.end());
  last.count = math::wrap_add_i16(last.count, 1);
}

void append_parameter_copy(MapActions& actions, std::size_t action, const MapActionParam& param) {
  MapAction& written = written_action(actions, action);
  const std::uint64_t in_use = budget_in_use(actions, written);
  if (in_use + kParamHeaderBytes > kMapActionParamBudget - 1) return;
  const std::uint64_t value_bytes = packed_value_bytes(param.kind, param.count);
  // Copied before the list grows: the parameter may be one of this action's own.
  MapActionParam copy = param;
  if (value_bytes != 0 && in_use + value_bytes >= kCopyValuesLimit) {
    copy.values.clear();
    copy.count = 0;
  }
  written.params.push_back(std::move(copy));
}

std::int16_t set_map_action_param(MapActions& actions, std::size_t action, common::FourCC code, std::uint16_t kind,
                                  std::span<const std::int32_t> values) {
  MapAction& target = written_action(actions, action);
  std::erase_if(target.params, [&](const MapActionParam& p) { return p.code == code && p.kind == kind; });
  const std::size_t per_value = kind == kParamPoint2d ? 2 : (kind == kParamRect2d ? 4 : 1);
  const auto count = static_cast<std::int16_t>(values.size() / per_value);
  target.params.push_back(MapActionParam{std::vector<std::int32_t>(values.begin(), values.end()), code, kind, count});
  return count;
}

}  // namespace tamarack::sim
