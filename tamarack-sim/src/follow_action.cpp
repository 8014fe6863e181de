#include "tamarack/sim/follow_action.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/monster_commands.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

using math::asr_i32;
using math::trunc_div_i32;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

constexpr std::uint8_t kFollowDeadMode = 13;
constexpr std::uint16_t kFollowRetreatCommand = 2;
constexpr std::int32_t kFollowRequester = -2;

std::int32_t follow_distance_between(FollowState::Point a, FollowState::Point b) noexcept {
  return math::hypot_saturating(wrap_sub_i32(a.x, b.x), wrap_sub_i32(a.y, b.y));
}

// The escort candidate among the friendly unit groups.
struct FollowCandidate {
  FollowState::Point position;
  std::int32_t edge = 0;
  std::int32_t strength = 0;
  std::int16_t radius = 0;
};

}  // namespace

std::pair<std::int32_t, std::int32_t> follow_cos_sin(std::uint16_t angle) noexcept {
  const std::size_t step = (std::size_t{angle} + 32) >> 6;
  if (step >= 1024) return {0, 0};
  const math::TrigTables& trig = math::trig_tables();
  return {trig.cosine[step], trig.sine[step]};
}

MapActionHandlerResult update_follow_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;

  // 1. The state: kept across executions, else built from the parameters read only here.
  FollowState state;
  if (const auto stored = actions.follow_states.find(index); stored != actions.follow_states.end()) {
    state = stored->second;
    state.flags &= ~kFollowEscortListGiven;
  } else {
    if (find_map_action_param(actions, index, kParamAnyCount, "stop", true, kParamFlag) != nullptr) {
      state.flags |= kFollowStop;
    }
    if (find_map_action_param(actions, index, kParamAnyCount, "blnk", true, kParamFlag) != nullptr) {
      state.flags |= kFollowBlind;
    }
    state.radius = map_action_param_int(actions, index, "radi", kParamDistance).value_or(kFollowDefaultRadius);
    state.follow_distance =
        map_action_param_int(actions, index, "fora", kParamDistance).value_or(kFollowDefaultDistance);
    state.subject_action = static_cast<std::uint16_t>(index);
  }

  // 2. The band and the escort list.
  const std::size_t lists = state.subject_action < actions.actions.size() ? state.subject_action : index;
  std::vector<std::uint64_t> band;
  for (const std::int32_t value : map_action_param_values(actions, lists, "subj", kParamMonster, kFollowMaxBand)) {
    if (const auto found = find_monster_by_id(engine, static_cast<std::uint16_t>(value))) band.push_back(*found);
  }
  const std::vector<std::int32_t> escort_values =
      map_action_param_values(actions, lists, "obje", kParamMonster, kFollowMaxEscorts);
  std::vector<std::uint64_t> escorts;
  for (const std::int32_t value : escort_values) {
    const auto found = find_monster_by_id(engine, static_cast<std::uint16_t>(value));
    if (found && engine.monsters[*found].motion_mode != kFollowDeadMode) escorts.push_back(*found);
  }
  if (!escort_values.empty()) state.flags |= kFollowEscortListGiven;

  // 3, 4. Nobody to lead, or everybody to escort gone.
  if (band.empty()) {
    if (auto done = activate_named_actions(actions, index, "erel", context); !done) {
      return std::unexpected(std::move(done.error()));
    }
    return kMapActionDeactivate;
  }
  if ((state.flags & kFollowEscortListGiven) != 0 && escorts.empty()) {
    if (auto done = activate_named_actions(actions, index, "edel", context); !done) {
      return std::unexpected(std::move(done.error()));
    }
    return kMapActionDeactivate;
  }

  // 5. The band's centre and side.
  std::int32_t sum_x = 0;
  std::int32_t sum_y = 0;
  for (const std::uint64_t m : band) {
    sum_x = wrap_add_i32(sum_x, engine.monsters[m].x);
    sum_y = wrap_add_i32(sum_y, engine.monsters[m].y);
  }
  const auto count = static_cast<std::int32_t>(band.size());
  const FollowState::Point centroid{trunc_div_i32(sum_x, count), trunc_div_i32(sum_y, count)};
  state.centroid = centroid;
  const std::int16_t side = engine.monsters[band.front()].team;

  // 6. Enemies push the spot away; the best friendly group is the escort when none is listed.
  std::int32_t push_x = 0;
  std::int32_t push_y = 0;
  std::int32_t push_weight = 0;
  std::optional<FollowCandidate> candidate;
  const std::span<const SpatialGroup> groups = engine.spatial_groups;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const UnitSummary summary(groups, i);
    if (!summary.in_use()) continue;
    const std::int32_t px = wrap_sub_i32(centroid.x, summary.x());
    const std::int32_t py = wrap_sub_i32(centroid.y, summary.y());
    const std::int32_t o = math::hypot_saturating(px, py);
    const std::int32_t e = o - summary.radius();
    if (e >= state.radius) continue;
    const std::int32_t s = static_cast<std::uint16_t>(summary.strength());
    if (summary.team() != side) {
      if (o != 0 && (state.flags & kFollowBlind) == 0) {
        push_x = wrap_add_i32(push_x, trunc_div_i32(wrap_mul_i32(px, s), o));
        push_y = wrap_add_i32(push_y, trunc_div_i32(wrap_mul_i32(py, s), o));
        push_weight = wrap_add_i32(push_weight, s);
      }
    } else if (px != 0 || py != 0) {
      if (!candidate || e < candidate->edge || (e < candidate->edge + 1024 && s > candidate->strength)) {
        candidate = FollowCandidate{{summary.x(), summary.y()}, e, s, summary.radius()};
      }
    }
  }

  // 7. The push direction.
  std::int32_t fx = 0;
  std::int32_t fy = 0;
  if (push_weight != 0) {
    fx = trunc_div_i32(wrap_mul_i32(push_x, 65536), push_weight);
    fy = trunc_div_i32(wrap_mul_i32(push_y, 65536), push_weight);
  }

  // 8. What the band escorts, and its edge.
  std::optional<FollowState::Point> escorted;
  std::int32_t edge = 0;
  if (!escorts.empty()) {
    std::int32_t best = 0;
    for (const std::uint64_t m : escorts) {
      const FollowState::Point at{engine.monsters[m].x, engine.monsters[m].y};
      const std::int64_t dot = std::int64_t{wrap_sub_i32(centroid.x, at.x)} * fx +
                               std::int64_t{wrap_sub_i32(centroid.y, at.y)} * fy;
      if (dot < 0) {
        escorted = at;
        break;
      }
      const std::int32_t d = follow_distance_between(centroid, at);
      if (!escorted || d < best) {
        escorted = at;
        best = d;
      }
    }
  } else if (candidate) {
    escorted = candidate->position;
    edge = candidate->radius;
  }

  if (escorted) {
    // 9. Following.
    const std::uint16_t a = push_weight != 0
                                ? math::math_arctan2(fx, fy)
                                : math::math_arctan2(wrap_sub_i32(centroid.x, escorted->x),
                                                     wrap_sub_i32(centroid.y, escorted->y));
    const auto [cos_a, sin_a] = follow_cos_sin(a);
    const std::int32_t gap = static_cast<std::int16_t>(wrap_add_i32(edge, state.follow_distance));
    const FollowState::Point spot{wrap_add_i32(escorted->x, asr_i32(wrap_mul_i32(gap, cos_a), 14)),
                                  wrap_add_i32(escorted->y, asr_i32(wrap_mul_i32(gap, sin_a), 14))};
    const Monster& first = engine.monsters[band.front()];
    const bool order = (state.flags & kFollowPointValid) == 0 ||
                       follow_distance_between(spot, state.last_point) > kFollowReorderDistance ||
                       (engine.gameplay_version > kFollowMemberCheckVersion &&
                        state.follow_distance < follow_distance_between(spot, {first.x, first.y}));
    if (order) {
      const std::uint16_t facing = static_cast<std::uint16_t>(a + 0x8000);
      const std::uint64_t header = 0x10 | (std::uint64_t{facing} << 32) | (std::uint64_t{0xFFFF} << 48);
      const PathPoint point{spot.x, spot.y};
      if (auto ordered = command_monster_group(engine, band, std::span(&point, 1), header, kFollowRequester,
                                               engine.local_player);
          !ordered) {
        return std::unexpected(std::move(ordered.error()));
      }
      state.last_point = spot;
    } else if ((state.flags & kFollowStop) != 0) {
      for (const std::uint64_t m : band) engine.monsters[m].flags |= kFollowStandFlag;
    }

    const std::int32_t behind = follow_distance_between(centroid, state.last_point);
    if ((state.flags & kFollowFar) == 0 && behind > kFollowFarDistance) {
      if (auto done = activate_named_actions(actions, index, "acfa", context); !done) {
        return std::unexpected(std::move(done.error()));
      }
      state.flags |= kFollowFar;
    } else if ((state.flags & kFollowFar) != 0 && behind < kFollowBackDistance) {
      state.flags &= ~kFollowFar;
    }
    state.flags = (state.flags & ~kFollowNothingToEscort) | kFollowPointValid;
    actions.follow_states[index] = state;
    return MapActionResult{0};
  }

  // 10. Nothing to escort: the band falls back.
  if (auto moved = run_pending_moves(engine); !moved) return std::unexpected(std::move(moved.error()));
  if (auto retreated = command_monster_general(engine, band, kFollowRetreatCommand, kFollowRequester,
                                               engine.local_player, context.rng, context.tick);
      !retreated) {
    return std::unexpected(std::move(retreated.error()));
  }
  if ((state.flags & kFollowNothingToEscort) == 0) {
    if (auto done = activate_named_actions(actions, index, "acab", context); !done) {
      return std::unexpected(std::move(done.error()));
    }
  } else if ((state.flags & kFollowFar) == 0) {
    // Kept for the record's sake: no stored state has 0x04 set with 0x02 clear, since losing
    // the escort sets both together.
    if (auto done = activate_named_actions(actions, index, "acfa", context); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  state.flags |= kFollowPointValid | kFollowFar | kFollowNothingToEscort;
  actions.follow_states[index] = state;
  return MapActionResult{0};
}

}  // namespace tamarack::sim
