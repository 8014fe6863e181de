#include "tamarack/sim/steering.hpp"

#include <algorithm>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/path_search.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/world_geometry.hpp"

namespace tamarack::sim {
namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_shl_i32;
using math::wrap_sub_i32;

constexpr std::uint32_t kSteerFriendsPass = 0x11;     // flags bits 0x1 and 0x10
constexpr std::uint32_t kSteerFollowsTarget = 0x9;    // flags bits 0x1 and 0x8
constexpr std::uint32_t kFriendsHoldGround = 0x4000;  // flags2 of the request or of a monster
constexpr std::uint32_t kEngineNoFriendRule = 0x200000;
constexpr std::uint32_t kItemNotSolidHere = 0x100000;
constexpr std::uint32_t kSelfIgnoresSoft = 0x1000;
constexpr std::uint32_t kItemStaysClear = 0x800000;
constexpr std::int16_t kSteerNeutralClass = 5;
constexpr std::uint8_t kMovementChecksTerrain = 0x08;
constexpr std::int32_t kMaxDetourDepth = 20;

std::int32_t sine_at(std::int32_t angle) noexcept {
  return math::trig_tables().sine[static_cast<std::uint32_t>(wrap_add_i32(angle, 32) >> 6) & 0x3FFu];
}

std::int32_t cosine_at(std::int32_t angle) noexcept {
  return math::trig_tables().cosine[static_cast<std::uint32_t>(wrap_add_i32(angle, 32) >> 6) & 0x3FFu];
}

// |a − b| as angles: taken modulo a turn, at most half a turn.
std::int32_t angle_gap(std::int32_t a, std::int32_t b) noexcept {
  const auto d = static_cast<std::uint16_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
  return d > 0x8000 ? 0x10000 - d : d;
}

std::int32_t distance_between(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) noexcept {
  return math::hypot_saturating(wrap_sub_i32(x1, x0), wrap_sub_i32(y1, y0));
}

bool within_i16_range(std::int32_t v) noexcept { return v >= -32767 && v <= 32766; }

std::int64_t steer_magnitude(std::int32_t v) noexcept { return v < 0 ? -std::int64_t{v} : std::int64_t{v}; }

bool is_friend(const AllianceTable& alliances, std::uint8_t self_team, std::uint8_t other_team) noexcept {
  if (self_team == other_team) return true;
  const std::uint32_t limit = std::min<std::uint32_t>(alliances.team_count, 16);
  if (self_team >= 128 || other_team >= 128 || self_team >= limit || other_team >= limit) return false;
  return ((alliances.rows[self_team] >> other_team) & 1u) != 0;
}

struct GatherContext {
  const WorldModel& model;
  const SteeringRequest& request;
  const CellItem& self;
  const DefinitionSummary& definition;
  std::uint16_t followed;
  std::uint32_t engine;
  AllianceTable alliances;
  ObstacleList& obstacles;
};

// Files one cell's things as obstacles. With the list full, the first thing that would be added
// ends the cell.
EngineResult<void> filter_cell_obstacles(const GatherContext& g, std::span<const CellItem> items) {
  const SteeringRequest& s = g.request;
  const DefinitionSummary& ds = g.definition;
  for (const CellItem& item : items) {
    if ((item.flags & kSolidMask) != kSolidValue || item.object_id == s.object_id) continue;
    if (item.cls != kCellItemMonster) {
      if ((s.flags & kSteerIgnoresObject) != 0 && item.object_id == static_cast<std::uint16_t>(s.ignored_id) &&
          item.aux == s.ignored_aux) {
        continue;
      }
      if ((item.flags & kItemNotSolidHere) != 0 && (g.engine & kEngineNoFriendRule) != 0 &&
          (g.self.flags & kSelfIgnoresSoft) != 0) {
        continue;
      }
      if ((ds.flags & 0x8) != 0 && (item.cls == 1 || item.cls == 3 || item.cls == 4) &&
          item.extent_high - item.extent_low < s.step_height) {
        continue;
      }
      if (g.obstacles.full()) return {};
      g.obstacles.push(Obstacle{item.x, item.y, 0, item.radius, item.object_id});
      continue;
    }

    const EngineResult<ModelMonsterSummary> m = g.model.monster_by_index(static_cast<std::uint16_t>(item.slot));
    if (!m) return std::unexpected(m.error());
    const EngineResult<DefinitionSummary> dm = g.model.definition_info(static_cast<std::uint16_t>(m->definition));
    if (!dm) return std::unexpected(dm.error());
    const bool friendly = is_friend(g.alliances, s.team, m->team);
    const bool no_neutral = ds.cls != kSteerNeutralClass && dm->cls != kSteerNeutralClass;
    const bool no_hold = (s.flags2 & kFriendsHoldGround) == 0 && (m->flags2 & kFriendsHoldGround) == 0;
    const bool gives_way = no_neutral && no_hold && friendly;

    // a. Whether to avoid it at all.
    bool avoid = true;
    bool measured = false;
    if (!((s.team != 0 && (g.engine & kEngineFlagTeamAvoid) != 0) || (s.flags & kSteerNoNearTest) != 0)) {
      const std::int32_t d = distance_between(g.self.x, g.self.y, item.x, item.y);
      measured = true;
      avoid = d - (ds.radius + dm->radius) <= 1536 || (ds.movement_flags & kMovementChecksTerrain) != 0;
    }
    // b. Friends give way by mode.
    std::uint16_t mode = 0;
    std::uint16_t lane = 2;
    std::int16_t radius = item.radius;
    const auto own_size = static_cast<std::int16_t>(ds.size_word);
    const auto other_size = static_cast<std::int16_t>(dm->size_word);
    if ((own_size > 0 && other_size == 0) || (own_size == 0 && other_size > 0)) {
      avoid = false;
    } else if ((g.engine & kEngineNoFriendRule) == 0 && gives_way &&
               (s.flags & kSteerFriendsPass) != kSteerFriendsPass && (m->flags & kSteerFriendsPass) != kSteerFriendsPass) {
      const auto attacking = [](std::uint8_t motion) { return motion >= 6 && motion <= 8; };
      if (attacking(m->motion_mode) || attacking(s.mode)) {
        if ((s.flags & kSteerFollowsTarget) == kSteerFollowsTarget) {
          mode = m->index != s.target_index ? 1 : 0;
          if (mode == 1) radius = dm->radius;
          lane = static_cast<std::uint16_t>(mode + 2);
        }
      } else {
        mode = 1;
        lane = 3;
        radius = dm->radius;
      }
    }
    // c.
    if (((ds.flags ^ dm->flags) & 0x8) != 0) avoid = false;

    // d to g: friends walking the same way, and things that stay clear.
    const std::int32_t facing_gap = angle_gap(g.self.facing, item.facing);
    bool skip = false;
    if (m->motion_mode == 4) {
      bool to_f = true;
      if (gives_way && (item.flags & kItemStaysClear) == 0 && facing_gap < 0x4000) {
        const bool ahead = m->order_word < s.order_word && within_i16_range(wrap_sub_i32(item.x, g.self.x)) &&
                           within_i16_range(wrap_sub_i32(item.y, g.self.y)) &&
                           distance_between(g.self.x, g.self.y, item.x, item.y) <= 1024;
        if (!ahead) continue;
      }
      if (!measured) to_f = (ds.movement_flags & kMovementChecksTerrain) != 0 && gives_way;
      skip = to_f ? (item.flags & kItemStaysClear) != 0 || facing_gap < 0x4000 : (item.flags & kItemStaysClear) != 0;
    } else {
      skip = (item.flags & kItemStaysClear) != 0;
    }
    if (skip) continue;

    // h.
    if ((m->flags2 & 0x4) != 0 || ((m->flags & 0x20) != 0 && m->motion_mode == 1)) continue;
    if (static_cast<std::uint16_t>(m->definition) == g.followed && !gives_way) continue;
    if (!avoid) continue;
    const bool lane_mode = (m->flags & 0x20) != 0 || m->motion_mode == 4 || m->motion_mode == 5;
    if (g.obstacles.full()) return {};
    g.obstacles.push(Obstacle{item.x, item.y, lane_mode ? lane : mode, radius, item.object_id});
  }
  return {};
}

struct RadiusChange {
  std::size_t index = 0;
  std::int16_t radius = 0;
};

// What the detours of one step share.
struct DetourContext {
  const WorldModel& model;
  const SteeringRequest& request;
  const DefinitionSummary& definition;
  std::uint32_t engine;
  std::int32_t mx;
  std::int32_t my;
  std::array<std::int16_t, 2> radii;
  std::span<Obstacle> obstacles;
  SteeringState& state;
  std::array<RadiusChange, 2 * (kMaxDetourDepth + 1)> zeroed{};
  std::size_t zeroed_count = 0;
};

EngineResult<bool> detour_point(DetourContext& c, std::int32_t tx, std::int32_t ty, std::size_t side,
                                std::int16_t goal, std::int32_t depth) {
  if (depth > kMaxDetourDepth) return false;
  const std::int32_t ddx = wrap_sub_i32(tx, c.mx);
  const std::int32_t ddy = wrap_sub_i32(ty, c.my);
  const std::int32_t d = math::hypot_saturating(ddx, ddy);

  // The obstacle that cuts the way most widely.
  std::size_t chosen = c.obstacles.size();
  std::int32_t chosen_h = 0;
  bool inside = false;
  for (std::size_t i = 0; i < c.obstacles.size(); ++i) {
    const Obstacle& o = c.obstacles[i];
    const std::int32_t r = c.radii[o.mode & 1u];
    const std::int32_t rho = r + o.radius;
    const std::int32_t s = d == 0 ? 0 : wrap_shl_i32(rho + 85 + d, 16) / d;
    const std::int32_t ux = wrap_mul_i32(s, ddx) >> 16;
    const std::int32_t uy = wrap_mul_i32(s, ddy) >> 16;
    const std::int32_t l = wrap_add_i32(wrap_mul_i32(ux, ux), wrap_mul_i32(uy, uy)) >> 9;
    if (l == 0) continue;
    const std::int32_t qx = wrap_sub_i32(o.x, c.mx);
    const std::int32_t qy = wrap_sub_i32(o.y, c.my);
    const std::int32_t t = math::trunc_div_i32(wrap_add_i32(wrap_mul_i32(uy, qy), wrap_mul_i32(ux, qx)), l);
    if (t < 0 || t > 512) continue;
    if (rho + 84 < 32767) {
      const std::int32_t px = wrap_add_i32(c.mx, wrap_mul_i32(ux, t) >> 9);
      const std::int32_t py = wrap_add_i32(c.my, wrap_mul_i32(uy, t) >> 9);
      const std::int32_t ex = wrap_sub_i32(o.x, px);
      const std::int32_t ey = wrap_sub_i32(o.y, py);
      if (!within_i16_range(ex) || !within_i16_range(ey)) continue;
      if (wrap_add_i32(ex * ex, ey * ey) > wrap_mul_i32(rho + 84, rho + 85)) continue;
    } else if (rho <= 32682) {
      continue;
    }

    const std::int32_t w = math::hypot_saturating(qx, qy);
    std::int32_t h = 0;
    if (w < rho + 255) {
      if (w <= rho + 94) {
        chosen = i;
        chosen_h = 0x4000;
        inside = true;
        break;
      }
      // A zero distance here comes only from negative radii: nothing to go round.
      if (w == 0) continue;
      h = arcsin_angle(wrap_mul_i32(rho + 95, 16384) / w);
    } else {
      if (w == 0) continue;
      const std::int32_t v = wrap_shl_i32(rho + 255, 14) / w;
      if (v < -16384 || v > 16384) continue;
      h = arcsin_angle(v);
    }
    if (h > chosen_h) {
      chosen = i;
      chosen_h = h;
    }
  }
  if (chosen == c.obstacles.size()) {
    c.state.side_points[side] = PathPoint{tx, ty};
    return false;
  }

  // Round obstacle `chosen`: head along the tangent on this side.
  Obstacle& o = c.obstacles[chosen];
  const std::int16_t obstacle_radius = o.radius;
  const std::int32_t r = c.radii[o.mode & 1u];
  const std::int32_t rho = r + obstacle_radius;
  const std::int32_t qx = wrap_sub_i32(o.x, c.mx);
  const std::int32_t qy = wrap_sub_i32(o.y, c.my);
  const std::int32_t a = math::sim_arctan2(qx, qy);
  const std::int32_t e = math::hypot_saturating(qx, qy);
  const std::int32_t f = e < rho + 255 ? rho + 85 : rho + 255;
  std::int32_t step = r;
  if (rho + 85 < e) step = static_cast<std::int32_t>(rounded_root(static_cast<std::uint32_t>(wrap_mul_i32(e - f, e + f))));
  step += 256;
  const PathPoint plus{(cosine_at(a + chosen_h) * step) >> 14, (sine_at(a + chosen_h) * step) >> 14};
  const PathPoint minus{(cosine_at(a - chosen_h) * step) >> 14, (sine_at(a - chosen_h) * step) >> 14};
  if (inside) {
    c.zeroed[c.zeroed_count++] = RadiusChange{chosen, obstacle_radius};
    o.radius = 0;
  }

  const bool f2 = !(c.request.team != 0 && (c.engine & kEngineFlagTeamAvoid) != 0) &&
                  (c.request.flags & kSteerNoNearTest) == 0;
  const bool b3 = (c.definition.movement_flags & kMovementChecksTerrain) != 0;
  bool near = b3;
  if (f2 && !b3) {
    const EngineResult<CellItem> mover = c.model.object_by_id(c.request.object_id);
    if (!mover) return std::unexpected(mover.error());
    const EngineResult<CellItem> other = c.model.object_by_id(o.object_id);
    if (!other) return std::unexpected(other.error());
    const std::int32_t reach = c.definition.radius + obstacle_radius;
    if (reach + 511 > 32766) {
      near = reach >= 32256;
    } else {
      const std::int32_t ex = wrap_sub_i32(other->x, mover->x);
      const std::int32_t ey = wrap_sub_i32(other->y, mover->y);
      near = wrap_add_i32(wrap_mul_i32(ex, ex), wrap_mul_i32(ey, ey)) <= wrap_mul_i32(reach + 511, reach + 512);
    }
  }
  if (goal != -1 && static_cast<std::uint16_t>(goal) == o.object_id && near && (f2 || c.definition.radius >= 100)) {
    c.state.repeat_contact = true;
  }
  c.state.side_obstacles[side] = o.object_id;

  const std::int32_t turn = wrap_sub_i32(wrap_mul_i32(wrap_sub_i32(ty, c.my), plus.x), wrap_mul_i32(wrap_sub_i32(tx, c.mx), plus.y));
  const bool take_plus = side == 0 ? turn <= 0 : turn > 0;
  const PathPoint& way = take_plus ? plus : minus;
  const EngineResult<bool> next =
      detour_point(c, wrap_add_i32(c.mx, way.x), wrap_add_i32(c.my, way.y), side, goal, depth + 1);
  if (!next) return std::unexpected(next.error());
  return true;
}

// Solidity of an obstacle for the destination test.
EngineResult<bool> obstacle_solid(const WorldModel& model, std::uint16_t object_id) {
  const EngineResult<CellItem> item = model.object_by_id(object_id);
  if (!item) return std::unexpected(item.error());
  switch (item->cls) {
    case 4:
      return false;
    case 3:
      return (item->flags & 0x100000) != 0;
    case 1: {
      const EngineResult<std::uint32_t> flags = model.scenery_object_flags(object_id);
      if (!flags) return std::unexpected(flags.error());
      return (*flags & 0x8) != 0;
    }
    default:
      return true;
  }
}

}  // namespace

std::int32_t arcsin_angle(std::int32_t v) noexcept {
  if (v < -16384 || v > 16384) return 0;
  const auto& sine = math::trig_tables().sine;
  const auto at = [&sine](std::int32_t i) { return std::int32_t{sine[static_cast<std::uint32_t>(i) & 0x3FFu]}; };
  std::int32_t i = v >> 6;
  if (at(i) == v) return v & 0xFFC0;
  std::int32_t last = i;
  const std::int32_t step = at(i) > v ? -1 : 1;
  // The sines rise through the quarter turns either side of 0, so the walk stays within them.
  for (int guard = 0; guard < 1024; ++guard) {
    last = i;
    i += step;
    if (step < 0 ? at(i) <= v : at(i) >= v) break;
  }
  if (at(i) == v) return i * 64;
  const std::int64_t miss_here = steer_magnitude(at(i) - v);
  const std::int64_t miss_before = steer_magnitude(at(last) - v);
  return (miss_before < miss_here ? last : i) * 64;
}

EngineResult<ObstacleList> gather_obstacles(const WorldModel& model, const SteeringRequest& request,
                                            const CellItem& self, const DefinitionSummary& definition,
                                            std::uint16_t heading, std::uint16_t followed) {
  ObstacleList obstacles;
  const GatherContext context{model,    request, self, definition, followed, model.engine_flags(),
                              model.alliance_block(), obstacles};
  const std::uint32_t h = heading;
  const std::uint32_t q = ((h + 0x2000) >> 14) & 3;
  const std::int32_t r = static_cast<std::int32_t>((2 * h + 0x4000) & 0x7FFE);
  std::int32_t bx = 0;
  std::int32_t by = 0;
  switch (q) {
    case 0:
      bx = 4;
      by = (0xC000 - r) >> 12;
      break;
    case 1:
      bx = (r + 0x4000) >> 12;
      by = 4;
      break;
    case 2:
      bx = 12;
      by = (r + 0x4000) >> 12;
      break;
    default:
      bx = (0xC000 - r) >> 12;
      by = 12;
      break;
  }
  const PassabilityMap& map = model.passability_map();
  const auto origin = [](std::int32_t cell, std::int32_t back, std::int32_t size) {
    const std::int32_t first = cell - back;
    return first < 0 ? 0 : std::min(first, size - 16);
  };
  const std::int32_t cx0 = origin(self.x >> 9, bx, map.width);
  const std::int32_t cy0 = origin(self.y >> 9, by, map.height);
  EngineResult<void> outcome;
  model.visit_block_contents(cx0, cy0, [&](std::span<const std::vector<CellItem>> lists) {
    for (const std::vector<CellItem>& list : lists) {
      outcome = filter_cell_obstacles(context, list);
      if (!outcome) return;
    }
  });
  if (!outcome) return std::unexpected(outcome.error());
  return obstacles;
}

EngineResult<void> steer(const WorldModel& model, const SteeringRequest& request, const CellItem& self,
                         const DefinitionSummary& definition, PathPoint target, SteeringPoint& point,
                         SteeringState& state) {
  const std::uint32_t engine = model.engine_flags();
  point.x = target.x;
  point.y = target.y;
  const std::int32_t ox = self.x;
  const std::int32_t oy = self.y;
  const std::int32_t dx = wrap_sub_i32(target.x, ox);
  const std::int32_t dy = wrap_sub_i32(target.y, oy);
  const std::span<Obstacle> obstacles = state.obstacles.items();

  // Destination test: pull the destination back along the way while an obstacle crowds it.
  PathPoint candidate = target;
  if ((request.flags & kSteerToMonster) == 0 && !obstacles.empty()) {
    std::array<std::int8_t, kObstacleCapacity> solid{};  // 0 not asked yet, 1 solid, 2 not
    bool found = false;
    for (std::int32_t k = 10; k >= 1 && !found; --k) {
      const PathPoint at = k == 10 ? target
                                   : PathPoint{wrap_add_i32(ox, wrap_mul_i32(k, dx) / 10),
                                               wrap_add_i32(oy, wrap_mul_i32(k, dy) / 10)};
      bool blocked = false;
      for (std::size_t i = 0; i < obstacles.size() && !blocked; ++i) {
        const Obstacle& o = obstacles[i];
        if (o.object_id == 0xFFFF || (o.mode & 2) != 0) continue;
        if (solid[i] == 0) {
          const EngineResult<bool> answer = obstacle_solid(model, o.object_id);
          if (!answer) return std::unexpected(answer.error());
          solid[i] = *answer ? 1 : 2;
        }
        const std::int32_t reach = state.radii[o.mode & 1u] + o.radius + 95;
        const std::int32_t limit = solid[i] == 1 ? reach : reach / 2;
        blocked = distance_between(o.x, o.y, at.x, at.y) < limit;
      }
      if (!blocked) {
        candidate = at;
        found = true;
      }
    }
    if (!found) candidate = PathPoint{ox, oy};
  }

  // Arrived.
  const std::int64_t arrival = (request.flags & kSteerToMonster) != 0 ? 511 : 127;
  if (steer_magnitude(wrap_sub_i32(ox, candidate.x)) <= arrival && steer_magnitude(wrap_sub_i32(oy, candidate.y)) <= arrival) {
    point.detouring = false;
    return {};
  }

  // No further than 8192 units a step.
  const auto sum = static_cast<std::uint32_t>(dx) * static_cast<std::uint32_t>(dx) +
                   static_cast<std::uint32_t>(dy) * static_cast<std::uint32_t>(dy);
  const auto d = static_cast<std::int32_t>(rounded_root(sum));
  if (d > 8192) {
    candidate = PathPoint{wrap_add_i32(ox, wrap_shl_i32(wrap_sub_i32(candidate.x, ox), 13) / d),
                          wrap_add_i32(oy, wrap_shl_i32(wrap_sub_i32(candidate.y, oy), 13) / d)};
  }
  point.x = candidate.x;
  point.y = candidate.y;
  state.valid = true;
  state.candidate = candidate;
  if (obstacles.empty()) return {};

  // Detours on both sides.
  state.side_points = {kNoSidePoint, kNoSidePoint};
  state.side_obstacles = {0xFFFF, 0xFFFF};
  state.repeat_contact = false;
  DetourContext detours{model, request, definition, engine, ox, oy, state.radii, obstacles, state};
  EngineResult<bool> blocked = detour_point(detours, candidate.x, candidate.y, 0, point.detour_obstacle, 0);
  if (blocked && *blocked) {
    const EngineResult<bool> other = detour_point(detours, candidate.x, candidate.y, 1, point.detour_obstacle, 0);
    if (!other) blocked = std::unexpected(other.error());
  }
  while (detours.zeroed_count > 0) {
    const RadiusChange& change = detours.zeroed[--detours.zeroed_count];
    obstacles[change.index].radius = change.radius;
  }
  if (!blocked) return std::unexpected(blocked.error());

  // Side choice.
  const auto set = [](const PathPoint& p) { return p.x != -1 && p.y != -1; };
  if (!set(state.side_points[0]) || !set(state.side_points[1])) return {};
  const PassabilityMap& map = model.passability_map();
  std::array<bool, 2> closed{};
  for (std::size_t side = 0; side < 2; ++side) {
    PathPoint& p = state.side_points[side];
    p = PathPoint{clamp_map_coordinate(p.x, map.width), clamp_map_coordinate(p.y, map.height)};
    closed[side] = cell_blocked(map, definition.blocked_types, p.x >> 9, p.y >> 9);
  }
  if (closed[0] && closed[1]) {
    point.detouring = true;
    return {};
  }
  bool side_zero = false;
  if (closed[1]) {
    side_zero = true;
  } else if (closed[0]) {
    side_zero = false;
  } else {
    const bool big = definition.radius > 99 && (definition.movement_flags & kMovementChecksTerrain) != 0;
    const bool keeps = (engine & kEngineFlagTeamAvoid) != 0 && request.team != 0
                           ? big
                           : !((request.flags & kSteerNoNearTest) != 0 &&
                               (definition.radius <= 99 || (definition.movement_flags & kMovementChecksTerrain) == 0));
    if (*blocked && state.repeat_contact && keeps) {
      side_zero = point.side_zero;
    } else {
      const std::int32_t ac = math::sim_arctan2(wrap_sub_i32(candidate.x, ox), wrap_sub_i32(candidate.y, oy));
      const std::int32_t a0 = math::sim_arctan2(wrap_sub_i32(state.side_points[0].x, ox),
                                                wrap_sub_i32(state.side_points[0].y, oy));
      const std::int32_t a1 = math::sim_arctan2(wrap_sub_i32(state.side_points[1].x, ox),
                                                wrap_sub_i32(state.side_points[1].y, oy));
      side_zero = angle_gap(a0, ac) < angle_gap(a1, ac);
    }
  }
  const std::size_t chosen = side_zero ? 0 : 1;
  point.x = state.side_points[chosen].x;
  point.y = state.side_points[chosen].y;
  point.side_zero = side_zero;
  point.detour_obstacle = *blocked ? static_cast<std::int16_t>(state.side_obstacles[chosen]) : std::int16_t{-1};
  point.detouring = *blocked;
  return {};
}

EngineResult<SteeringState> plan_steering(const WorldModel& model, const SteeringRequest& request,
                                          std::uint16_t heading, std::optional<PathPoint> target,
                                          SteeringPoint& point) {
  const EngineResult<CellItem> self = model.object_by_id(request.object_id);
  if (!self) return std::unexpected(self.error());
  SteeringState state;
  if (!target) {
    point.x = self->x;
    point.y = self->y;
    return state;
  }
  point.x = target->x;
  point.y = target->y;
  const EngineResult<DefinitionSummary> definition = model.definition_info(static_cast<std::uint16_t>(request.definition));
  if (!definition) return std::unexpected(definition.error());
  std::uint16_t followed = 0xFFFF;
  if ((request.flags & kSteerToMonster) != 0) {
    const EngineResult<ModelMonsterSummary> followed_monster = model.monster_by_index(request.target_index);
    if (!followed_monster) return std::unexpected(followed_monster.error());
    followed = static_cast<std::uint16_t>(followed_monster->definition);
  }
  const std::uint32_t engine = model.engine_flags();
  EngineResult<ObstacleList> obstacles = gather_obstacles(model, request, *self, *definition, heading, followed);
  if (!obstacles) return std::unexpected(obstacles.error());
  state.obstacles = *obstacles;
  state.radii[1] = definition->radius;
  state.radii[0] = (engine & kEngineFlagsWideRadius) != 0 || (definition->movement_flags & kMovementChecksTerrain) != 0
                       ? std::max(self->radius, definition->radius)
                       : self->radius;
  const EngineResult<void> steered = steer(model, request, *self, *definition, *target, point, state);
  if (!steered) return std::unexpected(steered.error());
  return state;
}

}  // namespace tamarack::sim
