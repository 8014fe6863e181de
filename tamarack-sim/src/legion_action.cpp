#include "tamarack/sim/legion_action.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_attacks.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/unit_ai_geometry.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

using math::asr_i32;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

constexpr std::int32_t kLegionDefaultViewRange = 25600;
constexpr std::int32_t kLegionDefaultRangeMoving = 10240;
constexpr std::int32_t kLegionDefaultRangeAttacking = 0x3800;
constexpr std::int32_t kLegionDefaultPowerRatio = 0x20000;
constexpr std::int32_t kLegionDefaultLossThreshold = 0x10000;
constexpr std::int32_t kLegionDefaultPreferDistance = 2048;
constexpr std::int32_t kLegionGuardCheckVersion = 1716;
constexpr std::size_t kLegionListLimit = 30;
constexpr std::uint8_t kLegionStoneMode = 13;
// A group keeps its last order while its facing and slot change less than these.
constexpr std::int32_t kLegionFacingSlack = 5461;
constexpr std::int32_t kLegionTargetSlack = 1024;
// An enemy this near a guarded slot (farther once the group already attacks) draws it in.
constexpr std::int32_t kLegionGuardNear = 4096;
constexpr std::int32_t kLegionGuardStillNear = 6144;
constexpr std::uint64_t kLegionMoveFlags = 0x18;
constexpr std::int32_t kLegionRequester = -2;
constexpr std::uint16_t kLegionGroupFormationDefault = 1;

using LegionPoint = LegionState::Point;

PathPoint legion_path_point(LegionPoint p) noexcept { return PathPoint{p.x, p.y}; }
LegionPoint legion_point(PathPoint p) noexcept { return LegionPoint{p.x, p.y}; }

std::uint16_t legion_direction(std::int32_t dx, std::int32_t dy) noexcept { return math::math_arctan2(dx, dy); }

std::int32_t legion_dot(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) noexcept {
  return wrap_add_i32(wrap_mul_i32(ax, bx), wrap_mul_i32(ay, by));
}

EngineError legion_error(std::size_t index, std::string text, std::uint32_t site) {
  return EngineError{fmt::format("map action #{} 'legi': {}", index, text), site};
}

// The units of one execution, all groups together, and their sums.
struct LegionUnits {
  std::vector<std::uint64_t> monsters;
  std::int32_t vitality = 0;
};

EngineResult<LegionUnits> collect_legion_units(const MapActions& actions, std::size_t index, LegionState& state,
                                               const EngineWorld& engine) {
  LegionUnits units;
  units.monsters.reserve(kLegionMaxUnits);
  state.strength = 0;
  for (std::size_t g = 0; g < state.group_count; ++g) {
    LegionGroup& group = state.groups[g];
    if (group.unit_action < 0 || static_cast<std::size_t>(group.unit_action) >= actions.actions.size()) {
      return std::unexpected(
          legion_error(index, fmt::format("group {}'s 'grun' names no action", g), kLegionGroupUnitsMissingSite));
    }
    const std::size_t first = units.monsters.size();
    const std::size_t room = kLegionMaxUnits - first;
    for (const std::int32_t value : map_action_param_values(actions, static_cast<std::size_t>(group.unit_action),
                                                            "subj", kParamMonster, room)) {
      const auto monster = find_monster_by_id(engine, static_cast<std::uint16_t>(value));
      if (!monster) continue;
      const Monster& m = engine.monsters[*monster];
      if (m.motion_mode == kLegionStoneMode) continue;
      units.monsters.push_back(*monster);
      const std::int32_t strength =
          m.definition_index < engine.definitions.size()
              ? std::int32_t{static_cast<std::int16_t>(engine.definitions[m.definition_index].word_498)}
              : 0;
      state.strength = wrap_add_i32(state.strength, strength);
      units.vitality = wrap_add_i32(units.vitality, m.body.vitality);
    }
    const std::span<const std::uint64_t> mine(units.monsters.data() + first, units.monsters.size() - first);
    group.first_unit = static_cast<std::uint32_t>(first);
    group.unit_count = static_cast<std::int16_t>(mine.size());
    group.centroid = legion_point(monster_group_centre(engine, mine));
  }
  return units;
}

// Where the legion stands and faces after the scan; sets or clears the pushed-back and in-range
// flags.
void place_legion(LegionState& state, const LegionThreats& threats) {
  state.flags &= ~kLegionPushedBack;
  PathPoint point{};
  std::uint16_t facing = 0;
  const PathPoint start = legion_path_point(state.line_start);
  const PathPoint end = legion_path_point(state.line_end);
  if (!threats.found) {
    point = end;
    facing = legion_direction(wrap_sub_i32(end.x, start.x), wrap_sub_i32(end.y, start.y));
  } else if ((state.flags & kLegionCircle) != 0) {
    facing = legion_direction(wrap_sub_i32(threats.nearest_x, start.x), wrap_sub_i32(threats.nearest_y, start.y));
    const auto [cos, sin] = angle_cos_sin(facing);
    point = PathPoint{wrap_add_i32(start.x, asr_i32(wrap_mul_i32(cos, state.radius), 14)),
                      wrap_add_i32(start.y, asr_i32(wrap_mul_i32(sin, state.radius), 14))};
  } else {
    const PathPoint threat{threats.threat_x, threats.threat_y};
    const SegmentProjection projection = project_on_segment(threat, start, end);
    const std::int32_t reach = threats.threat_reach;
    if (point_distance(threat, projection.on_segment) < reach) {
      // The threat's reach covers the segment: stand back along the line just out of it.
      const PathPoint foot = projection.on_line;
      const std::int32_t s = point_distance(start, foot);
      const std::int32_t ox = wrap_sub_i32(foot.x, threat.x);
      const std::int32_t oy = wrap_sub_i32(foot.y, threat.y);
      const std::int32_t left = wrap_sub_i32(wrap_mul_i32(reach, reach), legion_dot(ox, oy, ox, oy));
      // A reach that only grazes the line (rounding) leaves nothing to step back.
      const std::int32_t r =
          left <= 0 ? 0
                    : static_cast<std::int32_t>(std::min<std::uint32_t>(
                          math::rounded_root(static_cast<std::uint64_t>(left)), 0x7FFF));
      if (s != 0 && r < s) {
        point = PathPoint{
            wrap_add_i32(foot.x, math::trunc_div_i32(wrap_mul_i32(wrap_sub_i32(start.x, foot.x), r), s)),
            wrap_add_i32(foot.y, math::trunc_div_i32(wrap_mul_i32(wrap_sub_i32(start.y, foot.y), r), s))};
      } else {
        point = start;
        state.flags |= kLegionPushedBack;
      }
    } else {
      point = projection.on_segment;
    }
    facing = legion_direction(wrap_sub_i32(threat.x, point.x), wrap_sub_i32(threat.y, point.y));
  }

  const std::int32_t margin = threats.found ? threats.nearest_margin : std::numeric_limits<std::int32_t>::max();
  const std::int32_t range = state.phase == 0 ? state.attack_range_moving : state.attack_range_attacking;
  if (margin < range) {
    state.flags |= kLegionEnemyInRange;
  } else {
    state.flags &= ~kLegionEnemyInRange;
  }

  // While attacking, the legion only ever advances toward the end of its line.
  const bool advances =
      state.phase == 0 ||
      legion_dot(wrap_sub_i32(end.x, state.position.x), wrap_sub_i32(end.y, state.position.y),
                 wrap_sub_i32(point.x, state.position.x), wrap_sub_i32(point.y, state.position.y)) > 0;
  if (advances) {
    state.position = legion_point(point);
    state.facing = facing;
  }
}

// Marks the allied legions alerted; every value must name an action.
EngineResult<void> alert_allied_legions(MapActions& actions, std::size_t index) {
  for (const std::int32_t value : map_action_param_values(actions, index, "alli", kParamAction, kLegionListLimit)) {
    const auto ally = find_map_action_by_id(actions, static_cast<std::int16_t>(value));
    if (!ally) {
      return std::unexpected(
          legion_error(index, fmt::format("'alli' names no action ({})", value), kLegionAllyMissingSite));
    }
    if (actions.actions[*ally].type_code != common::FourCC("legi").be()) continue;
    const auto stored = actions.legion_states.find(*ally);
    if (stored != actions.legion_states.end()) stored->second.flags |= kLegionAlerted;
  }
  return {};
}

// Whether an enemy summary stands near a guarded slot.
bool legion_guard_near(const EngineWorld& engine, std::int16_t side, PathPoint target, bool was_near) {
  const std::int32_t limit = was_near ? kLegionGuardStillNear : kLegionGuardNear;
  const std::span<const SpatialGroup> groups = engine.spatial_groups;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const UnitSummary summary(groups, k);
    if (teams_are_allied(engine, side, summary.second_team())) continue;
    const std::int32_t d = math::hypot_saturating(wrap_sub_i32(summary.second_x(), target.x),
                                                  wrap_sub_i32(summary.second_y(), target.y));
    if (wrap_sub_i32(d, summary.second_radius()) < limit) return true;
  }
  return false;
}

// Step 8: each group with units gets an attack request, a move to its slot, or nothing new.
EngineResult<void> order_legion_groups(std::size_t index, LegionState& state, const LegionUnits& units,
                                       bool phase_changed, std::int16_t side, EngineWorld& engine) {
  const auto [cos, sin] = angle_cos_sin(static_cast<std::uint16_t>(-state.facing));
  for (std::size_t g = 0; g < state.group_count; ++g) {
    LegionGroup& group = state.groups[g];
    if (group.unit_count <= 0) continue;
    const std::span<const std::uint64_t> members(units.monsters.data() + group.first_unit,
                                                 static_cast<std::size_t>(group.unit_count));
    std::uint16_t facing = static_cast<std::uint16_t>(state.facing + group.facing_offset);
    PathPoint target{
        wrap_add_i32(state.position.x,
                     asr_i32(wrap_add_i32(wrap_mul_i32(group.offset.x, cos), wrap_mul_i32(group.offset.y, sin)), 14)),
        wrap_add_i32(state.position.y,
                     asr_i32(wrap_sub_i32(wrap_mul_i32(group.offset.y, cos), wrap_mul_i32(group.offset.x, sin)), 14))};

    bool near = false;
    if (state.phase != 0) {
      if (group.guard_group < 0) {
        near = true;
      } else {
        if (group.guard_group >= static_cast<std::int32_t>(kLegionMaxGroups)) {
          return std::unexpected(
              legion_error(index, fmt::format("group {}'s 'grgd' is out of range", g), kLegionGuardOutOfRangeSite));
        }
        const LegionGroup& guarded = state.groups[static_cast<std::size_t>(group.guard_group)];
        if (guarded.unit_count <= 0) {
          near = true;
        } else {
          // Follow the guarded group's drift from where it was sent.
          target.x = wrap_add_i32(target.x, wrap_sub_i32(guarded.centroid.x, guarded.last_target.x));
          target.y = wrap_add_i32(target.y, wrap_sub_i32(guarded.centroid.y, guarded.last_target.y));
          near = legion_guard_near(engine, side, target, group.was_near == 1);
        }
      }
    }

    bool reorder = true;
    if ((state.flags & kLegionInitialised) != 0) {
      const std::int32_t turn = static_cast<std::int16_t>(static_cast<std::uint16_t>(facing - group.last_facing));
      const bool small = std::abs(turn) <= kLegionFacingSlack &&
                         point_distance(target, legion_path_point(group.last_target)) <= kLegionTargetSlack;
      if (small) {
        target = legion_path_point(group.last_target);
        facing = group.last_facing;
        reorder = false;
      }
    }

    if (near) {
      queue_map_attack(engine, members, MapAttackArea{target.x, target.y, 0, state.attack_range_attacking});
    } else if (reorder || phase_changed || group.was_near == 1) {
      const std::uint64_t header = (std::uint64_t{facing} << 32) |
                                   (std::uint64_t{static_cast<std::uint16_t>(group.formation)} << 16) |
                                   kLegionMoveFlags;
      const PathPoint waypoint[] = {target};
      if (auto ordered = command_monster_group(engine, members, waypoint, header, kLegionRequester, engine.local_player);
          !ordered) {
        return std::unexpected(std::move(ordered.error()));
      }
    }
    group.last_target = legion_point(target);
    group.last_facing = facing;
    group.was_near = near ? 1 : 0;
  }
  return {};
}

}  // namespace

std::optional<LegionState> set_up_legion(const MapActions& actions, std::size_t index,
                                         std::int32_t gameplay_version) {
  LegionState state;
  state.action_index = static_cast<std::int16_t>(index);
  state.view_range = map_action_param_int(actions, index, "vira", kParamDistance).value_or(kLegionDefaultViewRange);
  state.attack_range_moving =
      map_action_param_value_at(actions, index, "atra", kParamDistance, 0).value_or(kLegionDefaultRangeMoving);
  state.attack_range_attacking =
      map_action_param_value_at(actions, index, "atra", kParamDistance, 1).value_or(kLegionDefaultRangeAttacking);
  state.power_ratio = map_action_param_int(actions, index, "pora", kParamFixed).value_or(kLegionDefaultPowerRatio);
  state.loss_threshold =
      map_action_param_int(actions, index, "vide", kParamFixed).value_or(kLegionDefaultLossThreshold);
  state.prefer_distance =
      map_action_param_int(actions, index, "podt", kParamDistance).value_or(kLegionDefaultPreferDistance);

  const MapActionParam* line = find_map_action_param(actions, index, 0, "line", true, kParamPoint2d);
  if (line == nullptr || line->count != 2 || line->values.size() < 4) return std::nullopt;
  state.line_start = LegionPoint{line->values[0], line->values[1]};
  state.line_end = LegionPoint{line->values[2], line->values[3]};
  if (find_map_action_param(actions, index, kParamAnyCount, "circ", true, kParamFlag) != nullptr) {
    state.flags = kLegionCircle;
    state.radius = static_cast<std::int16_t>(
        std::min(point_distance(legion_path_point(state.line_start), legion_path_point(state.line_end)), 0x7FFF));
  }

  const auto count = map_action_param_int(actions, index, "coun", kParamInt);
  if (!count || *count > static_cast<std::int32_t>(kLegionMaxGroups)) return std::nullopt;

  const auto faci = map_action_param_int(actions, index, "faci", kParamAngle);
  std::uint16_t legion_facing = faci ? static_cast<std::uint16_t>(*faci) : 0;
  std::optional<LegionPoint> centre;
  if (const auto cent = map_action_param_point_at(actions, index, "cent", 0)) centre = LegionPoint{cent->x, cent->y};

  for (std::int32_t i = 0; i < *count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    LegionGroup& group = state.groups[at];
    const auto grfa = map_action_param_value_at(actions, index, "grfa", kParamAngle, at);
    if (faci || i > 0) {
      const std::uint16_t own = grfa ? static_cast<std::uint16_t>(*grfa) : legion_facing;
      group.facing_offset = static_cast<std::uint16_t>(legion_facing - own);
    } else {
      legion_facing = grfa ? static_cast<std::uint16_t>(*grfa) : 0;
    }
    group.formation = map_action_param_value_at(actions, index, "grfo", kParamInt, at)
                          .value_or(kLegionGroupFormationDefault);

    if (const auto slot = map_action_param_point_at(actions, index, "grce", at)) {
      if (!centre) centre = LegionPoint{slot->x, slot->y};
      const auto [cos, sin] = angle_cos_sin(legion_facing);
      const std::int32_t dx = wrap_sub_i32(slot->x, centre->x);
      const std::int32_t dy = wrap_sub_i32(slot->y, centre->y);
      group.offset = LegionPoint{asr_i32(wrap_add_i32(wrap_mul_i32(dx, cos), wrap_mul_i32(dy, sin)), 14),
                                 asr_i32(wrap_sub_i32(wrap_mul_i32(dy, cos), wrap_mul_i32(dx, sin)), 14)};
    } else if (*count != 1) {
      break;
    }

    group.guard_group = -1;
    if (const auto guard = map_action_param_value_at(actions, index, "grgd", kParamInt, at)) {
      group.guard_group = gameplay_version >= kLegionGuardCheckVersion && *guard >= *count ? -1 : *guard;
    }

    const auto units = map_action_param_value_at(actions, index, "grun", kParamAction, at);
    if (!units) {
      // A group without its unit list stays wholly zero, as do the ones after it.
      group = LegionGroup{};
      break;
    }
    const auto found = find_map_action_by_id(actions, static_cast<std::int16_t>(*units));
    group.unit_action = found ? static_cast<std::int16_t>(*found) : std::int16_t{-1};
    if (!found) break;
  }
  state.facing = legion_facing;
  // A negative count builds no group.
  state.group_count = *count < 0 ? 0u : static_cast<std::uint32_t>(*count);
  return state;
}

LegionThreats scan_legion_threats(const EngineWorld& engine, const LegionState& state, std::int16_t side) {
  LegionThreats out;
  std::int32_t best_threat = 0;
  const std::span<const SpatialGroup> groups = engine.spatial_groups;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const UnitSummary summary(groups, k);
    if (!summary.in_use() || teams_are_allied(engine, side, summary.team()) || summary.strength() == 0) continue;
    const std::int32_t dx = wrap_sub_i32(summary.x(), state.position.x);
    const std::int32_t dy = wrap_sub_i32(summary.y(), state.position.y);
    std::int32_t d = math::hypot_saturating(dx, dy);
    // Counted twice as far when its heading opposes the direction from the legion to it.
    if (legion_dot(dx, dy, summary.heading_x(), summary.heading_y()) < 0) d *= 2;
    if (d >= state.view_range) continue;

    const std::int32_t threat = wrap_sub_i32(d, summary.reach());
    if (!out.found || threat < best_threat) {
      best_threat = threat;
      out.threat_x = summary.x();
      out.threat_y = summary.y();
      out.threat_reach = summary.reach();
    }
    const std::int32_t margin = wrap_sub_i32(d, summary.radius());
    const bool take = !out.found || margin < out.nearest_margin ||
                      (summary.strength() > out.nearest_strength &&
                       wrap_sub_i32(margin, out.nearest_margin) < state.prefer_distance);
    if (take) {
      out.nearest_x = summary.x();
      out.nearest_y = summary.y();
      out.nearest_strength = summary.strength();
      out.nearest_margin = margin;
    }
    out.found = true;
  }
  return out;
}

EngineResult<MapActionResult> update_legion_action(MapActions& actions, std::size_t index,
                                                   MapActionContext& context) {
  EngineWorld& engine = context.engine;
  LegionState state;
  const auto stored = actions.legion_states.find(index);
  if (stored == actions.legion_states.end() || (actions.actions[index].flags & kMapActionWasJustActivated) != 0) {
    auto fresh = set_up_legion(actions, index, engine.gameplay_version);
    if (!fresh) return MapActionResult{0};
    state = *fresh;
  } else {
    state = stored->second;
  }

  auto collected = collect_legion_units(actions, index, state, engine);
  if (!collected) return std::unexpected(std::move(collected.error()));
  const LegionUnits& units = *collected;

  if ((state.flags & kLegionInitialised) != 0) {
    if (wrap_add_i32(asr_i32(state.loss_threshold, 8), units.vitality) < state.reference_vitality) {
      state.flags |= kLegionLosses;
      state.reference_vitality = units.vitality;
    } else {
      state.flags &= ~kLegionLosses;
    }
  }
  if (units.monsters.empty()) return kMapActionDeactivate;
  if ((state.flags & kLegionInitialised) == 0) {
    state.reference_vitality = units.vitality;
    state.facing = legion_direction(wrap_sub_i32(state.line_start.x, state.line_end.x),
                                    wrap_sub_i32(state.line_start.y, state.line_end.y));
    state.position = state.line_start;
  }

  const std::int16_t side = engine.monsters[units.monsters.front()].team;
  const LegionThreats threats = scan_legion_threats(engine, state, side);
  place_legion(state, threats);

  if ((state.flags & kLegionPushedBack) != 0) {
    auto fall = activate_named_actions(actions, index, "fall", context);
    if (!fall) return std::unexpected(std::move(fall.error()));
    if (*fall) {
      state.flags |= kLegionInitialised;
      actions.legion_states[index] = state;
      return kMapActionDeactivate;
    }
  }

  // One switch at most per execution: a legion that just began to attack stays attacking.
  bool phase_changed = false;
  if (state.phase == 0) {
    const bool stronger =
        threats.found && (state.flags & kLegionEnemyInRange) != 0 &&
        math::trunc_div_i32(math::wrap_shl_i32(state.strength, 16), threats.nearest_strength) > state.power_ratio;
    if ((state.flags & (kLegionLosses | kLegionAlerted | kLegionPushedBack)) != 0 || stronger) {
      if (auto alerted = alert_allied_legions(actions, index); !alerted) return std::unexpected(std::move(alerted.error()));
      if (auto off = deactivate_named_actions(actions, index, "deat", context); !off) {
        return std::unexpected(std::move(off.error()));
      }
      if (auto on = activate_named_actions(actions, index, "acat", context); !on) {
        return std::unexpected(std::move(on.error()));
      }
      state.phase = 1;
      phase_changed = true;
    }
  } else if ((state.flags & kLegionEnemyInRange) == 0) {
    if (auto off = deactivate_named_actions(actions, index, "demo", context); !off) {
      return std::unexpected(std::move(off.error()));
    }
    if (auto on = activate_named_actions(actions, index, "acmo", context); !on) {
      return std::unexpected(std::move(on.error()));
    }
    state.phase = 0;
    phase_changed = true;
  }

  if (auto ordered = order_legion_groups(index, state, units, phase_changed, side, engine); !ordered) {
    return std::unexpected(std::move(ordered.error()));
  }

  state.flags = (state.flags & ~(kLegionInitialised | kLegionAlerted)) | kLegionInitialised;
  actions.legion_states[index] = state;
  return MapActionResult{0};
}

}  // namespace tamarack::sim
