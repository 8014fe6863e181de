#include "tamarack/sim/map_action_params.hpp"

#include <array>

#include "tamarack/common/invariant.hpp"

namespace tamarack::sim {

namespace {

using common::FourCC;

constexpr std::int32_t kPairFallbackFirst = 120;

std::int32_t param_slot(const MapActionParam& param, std::size_t i) {
  if (i >= param.values.size()) common::broken_invariant("map action parameter slot past its values");
  return param.values[i];
}

bool count_accepted(std::int16_t count, std::uint32_t options) noexcept {
  const bool any = (options & kParamAnyCount) != 0;
  const bool above_one = (options & kParamCountAboveOne) != 0;
  if (any && above_one) return count != 1;
  if (any) return true;
  if (above_one) return count > 1;
  return count > 0;
}

// Visits the action's parameters, then those of the actions its links name, breadth first;
// `visit(action, param index, param)` answers whether to stop. The search list is fixed at 64
// actions; a link never reaches `visit` while links are followed.
template <typename Visit>
void walk_params(const MapActions& actions, std::size_t action, bool follow_links, Visit&& visit) {
  if (action >= actions.actions.size()) common::broken_invariant("parameters of a map action past the table");
  std::array<std::size_t, kParamSearchLimit> list{};
  std::size_t length = 1;
  list[0] = action;
  for (std::size_t j = 0; j < length; ++j) {
    const MapAction& a = actions.actions[list[j]];
    for (std::size_t p = 0; p < a.params.size(); ++p) {
      const MapActionParam& param = a.params[p];
      if (follow_links && param.code == FourCC("link") && param.kind == kParamAction) {
        const std::size_t slots = param.count > 0 ? std::min<std::size_t>(param.count, param.values.size()) : 0;
        for (std::size_t k = 0; k < slots; ++k) {
          const auto found = find_map_action_by_id(actions, static_cast<std::int16_t>(param.values[k]));
          if (!found || length >= kParamSearchLimit) continue;
          bool walked = false;
          for (std::size_t w = 0; w < j && !walked; ++w) walked = list[w] == *found;
          if (!walked) list[length++] = *found;
        }
        continue;
      }
      if (visit(list[j], p, param)) return;
    }
  }
}

}  // namespace

std::size_t map_action_param_slots(std::uint16_t kind) noexcept {
  switch (kind) {
    case kParamPoint2d:
      return 2;
    case kParamRect2d:
      return 4;
    case kParamPoint3d:
      return 3;
    default:
      return 1;
  }
}

const MapActionParam* find_map_action_param(const MapActions& actions, std::size_t action, std::uint32_t options,
                                            FourCC code, bool kind_filter, std::uint16_t kind) {
  const MapActionParam* out = nullptr;
  walk_params(actions, action, (options & kParamNoLinks) == 0,
              [&](std::size_t, std::size_t, const MapActionParam& p) {
                if ((kind_filter && p.kind != kind) || p.code != code) return false;
                if (!count_accepted(p.count, options)) return false;
                out = &p;
                return true;
              });
  return out;
}

std::vector<MapActionParamRef> map_action_param_refs(const MapActions& actions, std::size_t action,
                                                     std::uint32_t options, bool code_filter, FourCC code,
                                                     bool kind_filter, std::uint16_t kind) {
  std::vector<MapActionParamRef> out;
  walk_params(actions, action, (options & kParamNoLinks) == 0,
              [&](std::size_t a, std::size_t index, const MapActionParam& p) {
                if ((code_filter && p.code != code) || (kind_filter && p.kind != kind)) return false;
                if (options < 2 && p.count <= 0) return false;
                out.push_back(MapActionParamRef{a, index});
                return false;
              });
  return out;
}

std::vector<std::int32_t> map_action_param_values(const MapActions& actions, std::size_t action, FourCC code,
                                                  std::uint16_t kind, std::size_t limit) {
  std::vector<std::int32_t> out;
  const std::size_t width = map_action_param_slots(kind);
  std::size_t elements = 0;
  walk_params(actions, action, true, [&](std::size_t, std::size_t, const MapActionParam& p) {
    if (p.code != code || p.kind != kind || p.count <= 0) return false;
    for (std::size_t at = 0; at + width <= p.values.size(); at += width) {
      if (elements >= limit) return true;
      out.insert(out.end(), p.values.begin() + static_cast<std::ptrdiff_t>(at),
                 p.values.begin() + static_cast<std::ptrdiff_t>(at + width));
      ++elements;
    }
    return elements >= limit;
  });
  return out;
}

std::optional<std::int32_t> map_action_param_int(const MapActions& actions, std::size_t action, FourCC code,
                                                 std::uint16_t kind) {
  const MapActionParam* p = find_map_action_param(actions, action, 0, code, true, kind);
  if (p == nullptr) return std::nullopt;
  return param_slot(*p, 0);
}

std::optional<std::int32_t> map_action_param_value_at(const MapActions& actions, std::size_t action, FourCC code,
                                                      std::uint16_t kind, std::size_t i) {
  const MapActionParam* p = find_map_action_param(actions, action, 0, code, true, kind);
  if (p == nullptr || i >= static_cast<std::size_t>(p->count)) return std::nullopt;
  return param_slot(*p, i);
}

std::optional<MapActionPoint> map_action_param_point_at(const MapActions& actions, std::size_t action, FourCC code,
                                                        std::size_t i) {
  const MapActionParam* p = find_map_action_param(actions, action, 0, code, true, kParamPoint2d);
  if (p == nullptr || i >= static_cast<std::size_t>(p->count)) return std::nullopt;
  return MapActionPoint{param_slot(*p, 2 * i), param_slot(*p, 2 * i + 1)};
}

std::int32_t map_action_param_has_value(const MapActions& actions, std::size_t action, FourCC code,
                                        std::int32_t value) {
  const MapActionParam* p = find_map_action_param(actions, action, 0, code, true, kParamInt);
  if (p == nullptr) return 2;
  const std::int32_t wanted = static_cast<std::int16_t>(value);
  for (std::size_t k = 0; k < static_cast<std::size_t>(p->count); ++k) {
    if (param_slot(*p, k) == wanted) return 1;
  }
  return 0;
}

std::pair<std::int32_t, std::int32_t> map_action_param_pair(const MapActions& actions, std::size_t action,
                                                            FourCC code) {
  const MapActionParam* p = find_map_action_param(actions, action, 0, code, true, kParamInt);
  if (p == nullptr || p->count != 2) return {kPairFallbackFirst, 0};
  return {param_slot(*p, 0), param_slot(*p, 1)};
}

std::optional<std::vector<MapActionPoint>> map_action_waypoints(const MapActions& actions, std::size_t action) {
  const MapActionParam* p = find_map_action_param(actions, action, 0, FourCC("wayp"), true, kParamPoint2d);
  if (p == nullptr) return std::nullopt;
  if (p->values.size() % 2 != 0) common::broken_invariant("waypoints with an odd number of slots");
  std::vector<MapActionPoint> out;
  out.reserve(p->values.size() / 2);
  for (std::size_t k = 0; k < p->values.size(); k += 2) out.push_back(MapActionPoint{p->values[k], p->values[k + 1]});
  return out;
}

}  // namespace tamarack::sim
