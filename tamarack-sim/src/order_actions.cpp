#include "tamarack/sim/order_actions.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_orders.hpp"
#include "tamarack/sim/engine_services.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_action_geometry.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_attacks.hpp"
#include "tamarack/sim/monster_commands.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/visibility.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {

namespace {

using common::FourCC;

constexpr std::size_t kOrderActionSubjects = 400;
constexpr std::size_t kOrderActionTargets = 126;
constexpr std::size_t kOrderActionMovers = 126;
constexpr std::size_t kOrderActionChunk = 126;
constexpr std::size_t kOrderActionWaypointLimit = 4;
constexpr std::int32_t kOrderActionWideTargetVersion = 1301;
constexpr std::int32_t kOrderActionCharmVersion = 1510;  // above it, "chrm" with targets charms
constexpr std::uint32_t kOrderActionUntargetable = 0x4;      // behaviour flag
constexpr std::uint32_t kOrderActionNoTeam = 0x1000;         // behaviour flag
constexpr std::uint32_t kOrderActionLeftOutOfLists = 0x08;  // attack-AI engine value

void order_action_drop_charmed(const EngineWorld& world, std::vector<std::uint64_t>& monsters) {
  std::erase_if(monsters, [&](std::uint64_t m) { return (world.monsters[m].flags & kMonsterCharmed) != 0; });
}

bool order_action_targetable(const EngineWorld& world, std::uint64_t m) {
  return (world.monsters[m].flags2 & kOrderActionUntargetable) == 0;
}

std::int16_t order_action_class(const EngineWorld& world, const Monster& m) {
  return m.definition_index < world.definitions.size() ? world.definitions[m.definition_index].monster_class
                                                       : std::int16_t{-1};
}

// The walk of monsters_of_team and monsters_of_class.
template <typename Keep>
std::vector<std::uint64_t> order_action_listed_monsters(const EngineWorld& world, std::size_t limit, Keep keep) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 0; i < world.monsters.size() && out.size() < limit; ++i) {
    const Monster& m = world.monsters[i];
    if (m.id == 0 || (m.flags2 & (kOrderActionUntargetable | kOrderActionNoTeam)) != 0) continue;
    const AttackAiState* record = attack_ai_record(world, i);
    if (record != nullptr && (record->engine_value & kOrderActionLeftOutOfLists) != 0) continue;
    if (keep(m)) out.push_back(i);
  }
  return out;
}

std::string order_action_prefix(std::size_t index, std::int16_t id) {
  return fmt::format("map action {} (#{}, 'atta'): ", index, id);
}

// The charm rule: targets of another side whose definition the first attacker's owner may
// charm change hands. 2 when one did, else 0.
EngineResult<MapActionResult> order_action_charm(MapActionContext& context, std::uint64_t first,
                                                 std::span<const std::uint64_t> targets) {
  EngineWorld& world = context.engine;
  const std::int16_t team = world.monsters[first].team;
  const std::int16_t owner = world.monsters[first].owner;
  MapActionResult result = 0;
  for (const std::uint64_t t : targets) {
    if (world.monsters[t].team == team && world.monsters[t].owner == owner) continue;
    const std::uint64_t definition = attack_ai_definition_index(world, t);
    for (std::size_t e = 0; e < world.charm_table.size(); ++e) {
      const CharmEntry entry = world.charm_table[e];
      if (entry.owner != owner || entry.definition != definition) continue;
      if (auto charmed = charm_monster(context, t, owner, 1); !charmed) return std::unexpected(std::move(charmed.error()));
      result = kMapActionResultSucceeded;
    }
  }
  return result;
}

// The targets of an attack without "_all", "wayp" or "proj".
std::vector<std::uint64_t> order_action_targets(const EngineWorld& world, const MapActions& actions, std::size_t index,
                                                std::uint64_t first_attacker) {
  std::vector<std::uint64_t> targets = map_action_param_monsters(world, actions, index, "obje", kOrderActionTargets);
  const std::size_t limit = world.gameplay_version < kOrderActionWideTargetVersion ? 30 : 126;
  if (const auto team = map_action_param_int(actions, index, "team", kParamInt)) {
    const auto t = static_cast<std::int16_t>(*team);
    if (!targets.empty()) {
      std::erase_if(targets, [&](std::uint64_t m) { return !order_action_targetable(world, m) || world.monsters[m].team != t; });
    } else {
      targets = monsters_of_team(world, t, limit);
    }
  }
  if (const auto type = map_action_param_int(actions, index, "type", kParamInt)) {
    const auto c = static_cast<std::int16_t>(*type);
    if (!targets.empty()) {
      std::erase_if(targets, [&](std::uint64_t m) {
        const bool class_one = order_action_class(world, world.monsters[m]) == 1;
        return !order_action_targetable(world, m) || (c == 0 ? !class_one : class_one);
      });
    } else {
      targets = monsters_of_class(world, c, limit, world.monsters[first_attacker].team);
    }
  }
  if (const MapActionParam* poly = find_map_action_param(actions, index, 0, "poly", true, kParamPoint2d)) {
    const std::size_t slots = std::min(poly->values.size(), static_cast<std::size_t>(poly->count) * 2);
    const std::span<const std::int32_t> corners(poly->values.data(), slots);
    const bool closed = map_action_flag(actions, index, "clpo");
    const bool outside = map_action_flag(actions, index, "repo");
    std::erase_if(targets, [&](std::uint64_t m) {
      const Monster& monster = world.monsters[m];
      return !order_action_targetable(world, m) ||
             point_in_map_polygon(corners, closed, monster.x, monster.y) == outside;
    });
  }
  return targets;
}

}  // namespace

std::vector<std::uint64_t> monsters_of_team(const EngineWorld& world, std::int16_t team, std::size_t limit) {
  return order_action_listed_monsters(world, limit, [&](const Monster& m) { return m.team == team; });
}

std::vector<std::uint64_t> monsters_of_class(const EngineWorld& world, std::int16_t monster_class, std::size_t limit,
                                             std::int16_t excluded_team) {
  return order_action_listed_monsters(world, limit, [&](const Monster& m) {
    return order_action_class(world, m) == monster_class && m.team != excluded_team;
  });
}

EngineResult<void> charm_monster(MapActionContext& context, std::uint64_t monster, std::int16_t player,
                                 std::uint8_t flag) {
  return change_owner_with_mover(context, monster, player, flag);
}

MapActionHandlerResult run_attack_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& world = context.engine;
  const std::int16_t id = actions.actions.at(index).id;
  std::vector<std::uint64_t> attackers = map_action_param_monsters(world, actions, index, "subj", kOrderActionSubjects);
  const bool keep_charmed = map_action_flag(actions, index, "chrm");
  if (!keep_charmed) order_action_drop_charmed(world, attackers);
  if (attackers.empty()) return kMapActionDeactivate;
  const bool special = map_action_flag(actions, index, kAttackSpecialFlag);

  if (map_action_flag(actions, index, "_all")) {
    queue_map_attack(world, attackers, MapAttackArea{0, 0, 1, 0});
    return kMapActionResultSucceeded;
  }

  if (const MapActionParam* wayp = find_map_action_param(actions, index, kParamAnyCount, "wayp", true, kParamPoint2d)) {
    if (wayp->count == 0) return 0;
    const auto draw = static_cast<std::int32_t>(engine_random(context.rng, kAttackWaypointSite));
    const std::int32_t i = math::trunc_rem_i32(draw, wayp->count);
    const auto slot = static_cast<std::size_t>(i) * 2;
    if (wayp->values.size() < slot + 2) {
      return std::unexpected(EngineError{
          fmt::format("{}'wayp' index {} out of range (count {})", order_action_prefix(index, id), i, wayp->count),
          kAttackWaypointSite});
    }
    const std::int32_t x = wayp->values[slot];
    const std::int32_t y = wayp->values[slot + 1];
    const MonsterTarget target{x, y, top_height_at(world, x, y)};
    if (auto ordered = command_monster_target(world, attackers, static_cast<std::uint16_t>(special ? 5 : 4), target, id, world.local_player);
        !ordered) {
      return std::unexpected(std::move(ordered.error()));
    }
    return kMapActionResultSucceeded;
  }

  if (const MapActionParam* proj = find_map_action_param(actions, index, kParamAnyCount, "proj", true, kParamObject)) {
    if (proj->count == 0) return 0;
    const auto drawn = engine_random_modulo(context.rng, kAttackObjectSite, proj->count);
    if (!drawn) return std::unexpected(drawn.error());
    const auto i = static_cast<std::size_t>(*drawn);
    const std::uint16_t object = i < proj->values.size() ? static_cast<std::uint16_t>(proj->values[i]) : 0;
    if (object == 0) return 0;
    if (fade_record_holds_object(world, object)) {
      return std::unexpected(EngineError{
          fmt::format("{}'proj' names {}, a fade record's object", order_action_prefix(index, id), object),
          kAttackFadeObjectSite});
    }
    const std::vector<WorldReferenceEntry> references = collect_sorted_world_refs(world);
    const auto found = std::ranges::find_if(references, [&](const WorldReferenceEntry& r) {
      return static_cast<std::uint16_t>(r.serial_word) == object && r.model_state != kModelStateNoBody;
    });
    if (found == references.end()) return 0;
    const MonsterTarget target{found->x, found->y, static_cast<std::int16_t>(found->height)};
    if (auto ordered = attack_location_order(world, id, attackers, special ? 1u : 0u, target); !ordered) {
      return std::unexpected(std::move(ordered.error()));
    }
    return kMapActionResultSucceeded;
  }

  const std::vector<std::uint64_t> targets = order_action_targets(world, actions, index, attackers.front());
  if (targets.empty()) return 0;
  if (keep_charmed && world.gameplay_version > kOrderActionCharmVersion) {
    return order_action_charm(context, attackers.front(), targets);
  }

  const bool near = map_action_flag(actions, index, "near");
  std::uint32_t flags = 0;
  if (map_action_flag(actions, index, "clos")) flags |= 0x01;
  if (map_action_flag(actions, index, "dore")) flags |= 0x10;
  if (near) flags |= 0x08;
  if (special && !near) flags |= 0x02;
  const std::span<const std::uint64_t> all(attackers);
  for (std::size_t at = 0; at < all.size(); at += kOrderActionChunk) {
    const std::span<const std::uint64_t> chunk = all.subspan(at, std::min(kOrderActionChunk, all.size() - at));
    if (auto ordered = order_group_attack(world, static_cast<std::int32_t>(index), flags, chunk, targets); !ordered) {
      return std::unexpected(std::move(ordered.error()));
    }
  }
  return kMapActionResultSucceeded;
}

MapActionHandlerResult run_move_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& world = context.engine;
  const std::int16_t id = actions.actions.at(index).id;
  const std::vector<std::int32_t> subjects =
      map_action_param_values(actions, index, "subj", kParamMonster, kOrderActionMovers);
  if (subjects.empty()) return 0;
  std::vector<std::uint64_t> movers = map_action_param_monsters(world, actions, index, "subj", kOrderActionMovers);
  order_action_drop_charmed(world, movers);
  const PathPoint centre = monster_group_centre(world, movers);

  std::vector<PathPoint> points;
  const std::vector<MapActionParamRef> wayp =
      map_action_param_refs(actions, index, kParamAnyCount, true, "wayp", true, kParamPoint2d);
  if (!wayp.empty()) {
    MapActionParam& param = actions.actions[wayp.front().action].params[wayp.front().param];
    const std::size_t held = param.values.size() / 2;
    if (map_action_any_flag(actions, index, "clos") && held > 0) {
      // The route starts at the waypoint nearest to the group from now on.
      std::size_t nearest = 0;
      std::int32_t best = 0;
      for (std::size_t k = 0; k < held; ++k) {
        const std::int32_t d = math::hypot_saturating(math::wrap_sub_i32(param.values[2 * k], centre.x),
                                                      math::wrap_sub_i32(param.values[2 * k + 1], centre.y));
        if (k == 0 || d < best) {
          nearest = k;
          best = d;
        }
      }
      param.values = {param.values[2 * nearest], param.values[2 * nearest + 1]};
      param.count = 1;
    }
    for (std::size_t k = 0; k + 1 < param.values.size(); k += 2) points.push_back(PathPoint{param.values[k], param.values[k + 1]});
    if (points.size() > kOrderActionWaypointLimit) return 0;
  }

  std::uint64_t flags = 0;
  if (map_action_any_flag(actions, index, "cycl")) {
    flags = 1;
  } else if (map_action_any_flag(actions, index, "back")) {
    flags = 3;
  }
  if (map_action_any_flag(actions, index, "prta")) flags |= 0x04;
  if (const auto formation = map_action_param_int(actions, index, "form", kParamInt)) {
    flags |= kOrderFormation | (std::uint64_t{static_cast<std::uint16_t>(*formation)} << 16);
  }
  std::optional<std::uint16_t> facing;
  const std::vector<std::uint64_t> faced = map_action_param_monsters(world, actions, index, "obfa", kOrderActionTargets);
  if (!faced.empty()) {
    const PathPoint toward = monster_group_centre(world, faced);
    facing = math::math_arctan2(math::wrap_sub_i32(toward.x, centre.x), math::wrap_sub_i32(toward.y, centre.y));
  }
  if (const auto fixed = map_action_param_int(actions, index, "fifa", kParamAngle)) {
    facing = static_cast<std::uint16_t>(*fixed);
  }
  if (facing) flags |= kOrderFacingGiven | (std::uint64_t{*facing} << 32);

  if (movers.empty()) return 0;
  if (auto ordered = command_monster_group(world, movers, points, flags, id, world.local_player); !ordered) {
    return std::unexpected(std::move(ordered.error()));
  }
  return 0;
}

}  // namespace tamarack::sim
