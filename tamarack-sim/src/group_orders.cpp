#include "tamarack/sim/group_orders.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/engine_orders.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/index_heap.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/point_matching.hpp"
#include "tamarack/sim/world_geometry.hpp"
#include "tamarack/sim/world_queries.hpp"

namespace tamarack::sim {

namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

constexpr std::int32_t kLimitFrom = 1301;
constexpr std::size_t kOldGroupLimit = 30;
constexpr std::uint32_t kFacingDriftLimit = 0x4000;
constexpr std::int32_t kSpreadReach = 0x1900000;  // 5120 world units, squared
constexpr std::uint16_t kChoosableFormations = 10;

const Monster& group_member(const EngineWorld& engine, std::uint64_t monster) {
  if (monster >= engine.monsters.size()) common::broken_invariant("group order: monster past the list");
  return engine.monsters[monster];
}

std::int32_t group_squared_distance(PathPoint a, std::int32_t x, std::int32_t y) noexcept {
  const std::int32_t dx = wrap_sub_i32(a.x, x);
  const std::int32_t dy = wrap_sub_i32(a.y, y);
  return wrap_add_i32(wrap_mul_i32(dx, dx), wrap_mul_i32(dy, dy));
}

std::uint16_t route_direction(PathPoint from, PathPoint to) noexcept {
  return math::math_arctan2(wrap_sub_i32(to.x, from.x), wrap_sub_i32(to.y, from.y));
}

// The route with the centre in place of a fourth waypoint, or after the others.
void add_centre(std::vector<PathPoint>& route, PathPoint centre) {
  if (route.size() == kGroupWaypointLimit) {
    route.back() = centre;
  } else {
    route.push_back(centre);
  }
}

std::uint16_t order_kind(std::uint64_t flags) noexcept { return static_cast<std::uint16_t>(flags >> 16); }

// Whether the group re-ordered in the same formation keeps its slots: every member holds a slot
// of the group, the first member's stamp and the kind, and the facings moved on average by at
// most a quarter turn.
bool same_group(const EngineWorld& engine, std::span<const std::uint64_t> selected, std::span<const std::uint16_t> facings,
                std::uint16_t kind) {
  const auto n = static_cast<std::int32_t>(selected.size());
  const std::int16_t stamp = group_member(engine, selected[0]).group_stamp;
  std::uint32_t drift = 0;
  for (std::size_t j = 0; j < selected.size(); ++j) {
    const Monster& m = group_member(engine, selected[j]);
    if (m.group_slot < 0 || m.group_slot >= n || m.group_stamp != stamp || m.formation_kind != kind) return false;
    const auto d = static_cast<std::uint16_t>(m.formation_facing - facings[j]);
    const std::uint32_t apart = static_cast<std::int16_t>(d) >= 0 ? d : 0x10000u - d;
    drift += apart / static_cast<std::uint32_t>(n);
    if (drift > kFacingDriftLimit) return false;
  }
  return true;
}

// Whether every member fits in the formation's first row, so the nearest places fill first.
bool formation_fits(const FormationDefinition& d, std::uint16_t kind, std::size_t n) noexcept {
  const auto count = static_cast<std::int32_t>(n);
  switch (kind) {
    case 0: return d[0] >= count;
    case 1: return d[2] >= count;
    case 2: return d[4] >= count;
    case 3: return d[6] >= count;
    case 6:
    case 7: return true;
    default: return false;
  }
}

// Gives each slot its monster, forming the group anew unless it is kept.
std::vector<std::uint64_t> assign_slots(EngineWorld& engine, std::span<const std::uint64_t> selected,
                                        const GroupPlan& plan, std::uint64_t flags, std::int16_t player,
                                        PathPoint centre) {
  const std::size_t n = selected.size();
  const std::uint16_t kind = order_kind(flags);
  std::vector<std::uint64_t> slots(n, kEmptySlot);
  if (same_group(engine, selected, plan.facings, kind)) {
    for (const std::uint64_t m : selected) slots[static_cast<std::size_t>(engine.monsters[m].group_slot)] = m;
    return slots;
  }
  const bool fits = formation_fits(formation_definition_for(engine, player), kind, n);
  const auto stamp = static_cast<std::uint16_t>((engine.group_stamp_counter + 1u) & 0x7FFFu);
  engine.group_stamp_counter = stamp;

  const std::vector<PathPoint>& first = plan.layouts.front();
  std::vector<std::uint32_t> keys(n);
  for (std::size_t s = 0; s < n; ++s) {
    const std::int32_t d = group_squared_distance(first[s], centre.x, centre.y);
    keys[s] = static_cast<std::uint32_t>(fits ? math::wrap_neg_i32(d) : d);
  }
  std::vector<std::uint8_t> taken(n, 0);
  for (const std::uint32_t s : index_heap_order_descending(keys)) {
    std::size_t nearest = n;
    std::int32_t best = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (taken[j] != 0) continue;
      const Monster& m = engine.monsters[selected[j]];
      const std::int32_t d = group_squared_distance(first[s], m.x, m.y);
      if (nearest == n || d < best) {
        nearest = j;
        best = d;
      }
    }
    taken[nearest] = 1;
    slots[s] = selected[nearest];
    engine.monsters[selected[nearest]].group_slot = static_cast<std::int16_t>(s);
  }
  for (std::size_t j = 0; j < n; ++j) {
    Monster& m = engine.monsters[selected[j]];
    m.group_stamp = static_cast<std::int16_t>(stamp);
    m.formation_facing = plan.facings[j];
    m.formation_kind = kind;
  }
  return slots;
}

EngineResult<void> group_order(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                               std::span<const PathPoint> waypoints, std::uint64_t flags, std::int32_t source,
                               std::int16_t player, std::optional<PathPoint> given_centre) {
  const std::vector<std::uint64_t> selected =
      select_monsters_for_player(engine, monsters.first(std::min(monsters.size(), kGroupOrderLimit)), source,
                                 static_cast<std::uint16_t>(player));
  const std::size_t n = selected.size();
  const PathPoint centre = given_centre ? *given_centre : monster_group_centre(engine, selected);
  std::vector<PathPoint> route(waypoints.begin(), waypoints.begin() + std::min(waypoints.size(), kGroupWaypointLimit));
  if ((flags & kOrderAppendCentre) != 0) add_centre(route, centre);

  auto plan = plan_group_targets(engine, selected, route, flags, centre.x, centre.y, player);
  if (!plan) return std::unexpected(std::move(plan.error()));

  std::vector<std::uint64_t> slots(selected.begin(), selected.end());
  if ((flags & kOrderFormation) != 0 && n > 0) slots = assign_slots(engine, selected, *plan, flags, player, centre);

  const std::size_t legs = std::min(route.size(), plan->layouts.size());
  for (std::size_t s = 0; s < n; ++s) {
    if (slots[s] == kEmptySlot) continue;
    PendingOrder order;
    order.points.reserve(legs);
    for (std::size_t w = 0; w < legs; ++w) order.points.push_back(plan->layouts[w][s]);
    order.monster_index = slots[s];
    order.flags = static_cast<std::uint16_t>(flags);
    order.facing = plan->facings[s];
    order.order_word = static_cast<std::uint16_t>(source);
    engine.movement_orders.push_back(std::move(order));
  }
  return {};
}

// The local player's commandable monsters of its team among the listed ones.
template <typename Visit>
void for_each_commandable(const EngineWorld& engine, std::span<const std::uint64_t> monsters, Visit&& visit) {
  const std::int16_t team = local_player_team(engine);
  for (const std::uint64_t m : monsters) {
    if (group_member(engine, m).team != team) continue;
    if ((monster_control_code(engine, m) & kControlCommand) == 0) continue;
    visit(m);
  }
}

}  // namespace

FormationDefinition formation_definition_for(const EngineWorld& engine, std::int16_t player) noexcept {
  if (player != -1) {
    for (const PlayerFormation& entry : engine.player_formations) {
      if (entry.player == player) return entry.definition;
    }
  }
  FormationDefinition d{};
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::int16_t>(engine.formation_params[i]);
  return d;
}

EngineResult<void> command_monster_group(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                         std::span<const PathPoint> waypoints, std::uint64_t flags,
                                         std::int32_t source, std::int16_t player) {
  return group_order(engine, monsters, waypoints, flags, source, player, std::nullopt);
}

EngineResult<void> command_monster_group_centred(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                                 std::span<const PathPoint> waypoints, std::uint64_t flags,
                                                 std::int32_t source, std::int16_t player, PathPoint centre) {
  return group_order(engine, monsters, waypoints, flags, source, player, centre);
}

EngineResult<GroupPlan> plan_group_targets(const EngineWorld& engine, std::span<const std::uint64_t> slots,
                                           std::span<const PathPoint> waypoints, std::uint64_t flags,
                                           std::int32_t centre_x, std::int32_t centre_y, std::int16_t player) {
  const PathPoint centre{centre_x, centre_y};
  std::vector<PathPoint> route(waypoints.begin(), waypoints.end());
  if (route.empty()) {
    route.push_back(centre);
  } else if ((flags & kOrderAppendCentre) != 0) {
    add_centre(route, centre);
  }
  const std::uint16_t default_facing =
      (flags & kOrderFacingGiven) != 0 ? static_cast<std::uint16_t>(flags >> 32) : route_direction(centre, route.back());
  const std::size_t n = slots.size();
  const std::size_t points = route.size();
  GroupPlan plan;
  plan.facings.assign(n, default_facing);
  plan.layouts.reserve(points);

  if ((flags & kOrderFormation) == 0) {
    for (const PathPoint& w : route) {
      std::vector<PathPoint>& layout = plan.layouts.emplace_back();
      layout.reserve(n);
      for (const std::uint64_t slot : slots) {
        const PathPoint at = slot == kEmptySlot ? centre
                                                : PathPoint{group_member(engine, slot).x, group_member(engine, slot).y};
        layout.push_back(PathPoint{wrap_add_i32(wrap_sub_i32(at.x, centre_x), w.x),
                                   wrap_add_i32(wrap_sub_i32(at.y, centre_y), w.y)});
      }
    }
  } else {
    const FormationDefinition definition = formation_definition_for(engine, player);
    for (std::size_t i = 0; i < points; ++i) {
      std::uint16_t facing = default_facing;
      if (points > 1) {
        if ((flags & kOrderClosedRoute) != 0) {
          facing = i == 0 ? route_direction(route[0], route[points - 1]) : route_direction(route[i - 1], route[i]);
        } else if (i + 1 < points) {
          facing = route_direction(route[i], route[i + 1]);
        }
      }
      auto places = formation_layout(definition, engine.gameplay_version, static_cast<std::uint16_t>(engine.game_options),
                                     order_kind(flags), route[i].x, route[i].y, facing, static_cast<std::int32_t>(n));
      if (!places) return std::unexpected(std::move(places.error()));
      while (places->size() < n) places->push_back(FormationPlace{route[i].x, route[i].y, facing});
      std::vector<PathPoint>& layout = plan.layouts.emplace_back();
      layout.reserve(n);
      for (std::size_t s = 0; s < n; ++s) {
        plan.facings[s] = (*places)[s].facing;
        layout.push_back(PathPoint{(*places)[s].x, (*places)[s].y});
      }
    }
  }
  for (std::vector<PathPoint>& layout : plan.layouts) {
    for (PathPoint& p : layout) {
      p.x = clamp_to_map(p.x, engine.grid_width);
      p.y = clamp_to_map(p.y, engine.grid_height);
    }
  }
  return plan;
}

PathPoint monster_group_centre(const EngineWorld& engine, std::span<const std::uint64_t> monsters) {
  const CentreAndExtent c = monsters_centre_and_extent(engine, monsters);
  return PathPoint{c.x, c.y};
}

EngineResult<GroupPreview> preview_group_targets(const EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                                 std::span<const PathPoint> waypoints, std::uint64_t flags) {
  const std::span<const std::uint64_t> listed = monsters.first(std::min(monsters.size(), kGroupOrderLimit));
  GroupPreview preview;
  preview.centre = monster_group_centre(engine, listed);
  auto plan = plan_group_targets(engine, listed, waypoints, flags, preview.centre.x, preview.centre.y,
                                 engine.local_player);
  if (!plan) return std::unexpected(std::move(plan.error()));
  std::vector<PathPoint> positions;
  positions.reserve(listed.size());
  for (const std::uint64_t m : listed) positions.push_back(PathPoint{group_member(engine, m).x, group_member(engine, m).y});
  const auto pairing = match_points_once(positions, plan->layouts.front());
  if (pairing) {
    std::vector<std::uint64_t> paired;
    paired.reserve(pairing->size());
    for (const std::uint64_t k : *pairing) {
      if (k >= listed.size()) return preview;
      paired.push_back(listed[k]);
    }
    preview.pairing = std::move(paired);
  }
  return preview;
}

std::uint16_t assign_monster_formation(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                       std::uint16_t kind) {
  std::array<std::uint32_t, kChoosableFormations> tally{};
  std::uint32_t most = 0;
  std::optional<std::uint16_t> held;
  std::vector<std::uint64_t> commandable;
  for_each_commandable(engine, monsters, [&](std::uint64_t m) { commandable.push_back(m); });
  for (const std::uint64_t m : commandable) {
    Monster& monster = engine.monsters[m];
    const std::uint16_t before = monster.chosen_formation;
    if (before < kChoosableFormations && ++tally[before] > most) {
      most = tally[before];
      held = before;
    }
    monster.chosen_formation = kind;
  }
  return held.value_or(kind);
}

void choose_header_formation(const EngineWorld& engine, std::span<const std::uint64_t> monsters,
                             MovementHeader& header) {
  const std::size_t cap = engine.gameplay_version < kLimitFrom ? kOldGroupLimit : kGroupOrderLimit;
  const std::span<const std::uint64_t> listed = monsters.first(std::min(monsters.size(), cap));
  std::array<std::uint32_t, kChoosableFormations> tally{};
  std::uint32_t commandable = 0;
  for_each_commandable(engine, listed, [&](std::uint64_t m) {
    const std::uint16_t chosen = engine.monsters[m].chosen_formation;
    if (chosen < kChoosableFormations) ++tally[chosen];
    ++commandable;
  });
  for (std::uint16_t k = kChoosableFormations; k-- > 0;) {
    if (tally[k] == commandable) {
      header.flags |= static_cast<std::uint16_t>(kOrderFormation);
      header.formation = static_cast<decltype(header.formation)>(k);
      return;
    }
  }
  // A spread-out selection: gather from the first monster every one within reach of a gathered
  // one. The first is not marked when it starts the queue, so it is gathered twice.
  std::vector<std::size_t> queue{0};
  std::vector<std::uint8_t> marked(listed.size(), 0);
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const Monster& from = group_member(engine, listed[queue[q]]);
    for (std::size_t j = 0; j < listed.size(); ++j) {
      if (marked[j] != 0 || queue.size() >= cap) continue;
      const Monster& m = group_member(engine, listed[j]);
      if (group_squared_distance(PathPoint{m.x, m.y}, from.x, from.y) >= kSpreadReach) continue;
      queue.push_back(j);
      marked[j] = 1;
    }
  }
  if (queue.size() < listed.size()) {
    header.flags |= static_cast<std::uint16_t>(kOrderFormation);
    header.formation = 0;
  }
}

std::optional<std::vector<std::uint64_t>> match_monsters_to_targets(const EngineWorld& engine,
                                                                    std::span<const std::uint64_t> attackers,
                                                                    std::span<const std::uint64_t> targets) {
  const auto positions = [&](std::span<const std::uint64_t> list) {
    std::vector<PathPoint> out;
    for (const std::uint64_t m : list.first(std::min(list.size(), kGroupOrderLimit))) {
      out.push_back(PathPoint{group_member(engine, m).x, group_member(engine, m).y});
    }
    return out;
  };
  const std::vector<PathPoint> from = positions(attackers);
  const std::vector<PathPoint> to = positions(targets);
  const auto pairing = match_points_in_passes(from, to);
  if (!pairing) return std::nullopt;
  std::vector<std::uint64_t> out;
  out.reserve(pairing->size());
  for (const std::uint64_t k : *pairing) {
    if (k >= to.size()) return std::nullopt;
    out.push_back(targets[k]);
  }
  return out;
}

}  // namespace tamarack::sim
