#include "tamarack/sim/monster_commands.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/engine_orders.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/world_queries.hpp"

namespace tamarack::sim {

namespace {

using math::wrap_add_i32;

constexpr std::int32_t kOrderCellSize = 512;
constexpr std::int32_t kTargetCapFrom = 1301;
constexpr std::size_t kOldTargetCap = 30;
constexpr std::uint32_t kAwaitingAttack = 1u << 18;  // flags2
constexpr std::uint32_t kCannotRetreat = (1u << 8) | (1u << 14);
constexpr std::uint16_t kPlayerSourceWord = 0xFFFF;

Monster& commanded(EngineWorld& engine, std::uint64_t monster) {
  if (monster >= engine.monsters.size()) common::broken_invariant("monster command: monster past the list");
  return engine.monsters[monster];
}

std::optional<MovementModel>* model_slot(EngineWorld& engine, std::uint64_t monster) {
  if (monster >= engine.monster_motion_records.size()) return nullptr;
  return &engine.monster_motion_records[monster];
}


// Completed by the attack code: whether the monster's current attack releases its stance (attack
// flag 0x4). Until then no monster has such an attack.
bool attack_releases_stance(EngineWorld&, std::uint64_t) { return false; }

struct RetreatPoint {
  bool found = false;
  PathPoint point;
  std::uint16_t facing = 0;
};
// Where the monster falls back to with no threat point; found only when something pushed it.
EngineResult<RetreatPoint> find_retreat_point(EngineWorld& engine, std::uint64_t monster) {
  const auto retreat = monster_retreat_point(engine, monster, std::nullopt);
  if (!retreat) return std::unexpected(retreat.error());
  return RetreatPoint{retreat->pushed, PathPoint{retreat->x, retreat->y}, retreat->angle};
}

// Starts an action on the monster's movement model through the hooks: the model is taken out
// of its slot while the action starts and put back afterwards, also when starting fails. False
// when the monster has no model.
EngineResult<bool> start_model_action(EngineWorld& engine, std::uint64_t monster, std::uint8_t kind,
                                      std::uint8_t count, EngineRng rng, std::int32_t hook_value) {
  std::optional<MovementModel>* slot = model_slot(engine, monster);
  if (slot == nullptr || !*slot) return false;
  MovementModel model = std::move(**slot);
  slot->reset();
  std::optional<MapActions> pending = std::exchange(engine.pending_commands, std::nullopt);
  EngineHookContext context{engine, pending ? &*pending : nullptr, rng, nullptr, monster,
                            static_cast<std::uint32_t>(hook_value)};
  constexpr std::uint8_t kRepeatMode = 2;
  const auto start = tick_engine_hooks().hook_monster_attack(context, model, kind, kRepeatMode, count);
  engine.pending_commands = std::move(pending);
  if (start) {
    record_mode_start(model, kind, *start);
    clear_velocities(model);
  }
  engine.monster_motion_records[monster] = std::move(model);
  if (!start) return std::unexpected(start.error());
  return true;
}

// What a taunt or celebration clears once it has started.
void finish_display(EngineWorld& engine, std::uint64_t monster) {
  Monster& m = engine.monsters[monster];
  m.flags &= ~((1u << 5) | (1u << 7));
  m.flags2 &= ~(1u << 20);
  if (std::optional<MovementModel>* slot = model_slot(engine, monster); slot != nullptr && *slot) {
    (*slot)->path.clear();
    (*slot)->route_pending = 0;
  }
}

PendingOrder one_point_order(std::uint64_t monster, PathPoint point, std::uint16_t flags, std::uint16_t facing,
                             std::uint16_t source) {
  PendingOrder order;
  order.points.push_back(point);
  order.monster_index = monster;
  order.flags = flags;
  order.facing = facing;
  order.order_word = source;
  return order;
}

}  // namespace

EngineResult<void> command_monster_general(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                           std::uint16_t order_code, std::int32_t source, std::int16_t player,
                                           EngineRng rng, std::int32_t hook_value) {
  const std::vector<std::uint64_t> selected =
      select_monsters_for_player(engine, monsters.first(std::min(monsters.size(), kGroupOrderLimit)), source,
                                 static_cast<std::uint16_t>(player));
  switch (order_code) {
    case kGeneralStanceA: return set_monster_stance(engine, selected, true, false, false);
    case kGeneralScatter: scatter_monsters(engine, selected, source); return {};
    case kGeneralRetreat: return retreat_monsters(engine, selected, source);
    case kGeneralSpecialAbility: return set_monster_stance(engine, selected, false, false, true);
    case kGeneralStanceB: return set_monster_stance(engine, selected, false, true, false);
    case kGeneralTaunt:
      for (const std::uint64_t m : selected) {
        if (auto done = taunt_monster(engine, m, rng, hook_value); !done) return done;
      }
      return {};
    case kGeneralCelebrate:
      for (const std::uint64_t m : selected) {
        if (auto done = celebrate_monster(engine, m, rng, hook_value); !done) return done;
      }
      return {};
    default: return {};
  }
}

EngineResult<void> set_monster_stance(EngineWorld& engine, std::span<const std::uint64_t> monsters, bool a, bool b,
                                      bool c) {
  constexpr std::uint8_t kModeAttacking = 8;
  constexpr std::uint8_t kModeReleased = 6;
  for (const std::uint64_t i : monsters) {
    Monster& m = commanded(engine, i);
    if (m.motion_mode == kModeAttacking && attack_releases_stance(engine, i)) {
      m.motion_mode = kModeReleased;
      if (std::optional<MovementModel>* slot = model_slot(engine, i); slot != nullptr && *slot) {
        (*slot)->mode_copy = kModeReleased;
      }
    }
    if (engine.gameplay_version > 1300) {
      m.flags2 &= ~kAwaitingAttack;
      attack_ai_state_mut(engine, i).target = -1;
    }
    if (a) {
      m.flags |= 0x400040u;
    } else {
      m.flags = (m.flags & 0xFFBFFFBFu) | 0x40u;
    }
    m.flags = (m.flags & ~(1u << 23)) | (c ? 1u << 23 : 0u);
    const bool keeps_bit_31 = engine.gameplay_version <= 1720 && monster_definition(engine, i).monster_class != 0;
    if (!keeps_bit_31) m.flags = (m.flags & ~(1u << 31)) | (b ? 1u << 31 : 0u);
  }
  return {};
}

void scatter_monsters(EngineWorld& engine, std::span<const std::uint64_t> monsters, std::int32_t source) {
  const PathPoint centre = monster_group_centre(engine, monsters);
  const std::int32_t right = math::wrap_sub_i32(math::wrap_mul_i32(engine.grid_width, kOrderCellSize), kOrderCellSize);
  const std::int32_t bottom =
      math::wrap_sub_i32(math::wrap_mul_i32(engine.grid_height, kOrderCellSize), kOrderCellSize);
  for (const std::uint64_t i : monsters) {
    const Monster& m = commanded(engine, i);
    const std::uint16_t angle =
        math::math_arctan2(math::wrap_sub_i32(m.x, centre.x), math::wrap_sub_i32(m.y, centre.y));
    const std::size_t row = trig_index(angle);
    const PathPoint target{std::max(0, std::min(wrap_add_i32(m.x, trig_table().cosine[row] >> 3), right)),
                           std::max(0, std::min(wrap_add_i32(m.y, trig_table().sine[row] >> 3), bottom))};
    engine.movement_orders.push_back(one_point_order(i, target, 0, angle, static_cast<std::uint16_t>(source)));
  }
}

EngineResult<void> retreat_monsters(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                    std::int32_t source) {
  for (const std::uint64_t i : monsters) {
    if ((commanded(engine, i).flags2 & kCannotRetreat) != 0) continue;
    const auto retreat = find_retreat_point(engine, i);
    if (!retreat) return std::unexpected(retreat.error());
    if (!retreat->found) continue;
    engine.movement_orders.push_back(
        one_point_order(i, retreat->point, 0, retreat->facing, static_cast<std::uint16_t>(source)));
  }
  return {};
}

EngineResult<void> taunt_monster(EngineWorld& engine, std::uint64_t monster, EngineRng rng, std::int32_t hook_value) {
  Monster& m = commanded(engine, monster);
  if (engine.gameplay_version > 1500 && (m.id == 0 || (m.flags & kMonsterRemoved) != 0)) return {};
  attack_ai_state_mut(engine, monster).target = -1;
  if (!in_damage_state_mode(m.motion_mode)) {
    const std::uint32_t r = engine_random(rng, kTauntSite);
    const auto count = static_cast<std::uint8_t>(3 + ((r * 3) >> 16));
    const auto started = start_model_action(engine, monster, 3, count, rng, hook_value);
    if (!started) return std::unexpected(started.error());
    if (!*started) {
      return std::unexpected(EngineError{
          fmt::format("monster {} taunts without a movement model", engine.monsters[monster].id), kTauntWithoutModelSite});
    }
    finish_display(engine, monster);
  }
  Monster& after = engine.monsters[monster];
  if ((after.flags2 & kAwaitingAttack) != 0 && engine.winner == -1) after.flags2 &= ~kAwaitingAttack;
  return {};
}

EngineResult<void> celebrate_monster(EngineWorld& engine, std::uint64_t monster, EngineRng rng,
                                     std::int32_t hook_value) {
  if (in_damage_state_mode(commanded(engine, monster).motion_mode)) return {};
  const std::uint32_t r = engine_random(rng, kCelebrateSite);
  const auto count = static_cast<std::uint8_t>(30 + ((r * 5) >> 14));
  const auto started = start_model_action(engine, monster, 2, count, rng, hook_value);
  if (!started) return std::unexpected(started.error());
  if (!*started) {
    return std::unexpected(EngineError{
        fmt::format("monster {} celebrates without a movement model", engine.monsters[monster].id),
        kCelebrateWithoutModelSite});
  }
  finish_display(engine, monster);
  return {};
}

EngineResult<void> start_carry_action(EngineWorld& engine, std::uint64_t monster, EngineRng rng,
                                      std::int32_t hook_value) {
  constexpr std::uint8_t kCarryAction = 6;
  commanded(engine, monster);
  const auto started = start_model_action(engine, monster, kCarryAction, 0, rng, hook_value);
  if (!started) return std::unexpected(started.error());
  if (!*started) engine.monsters[monster].motion_mode = kCarryAction;
  return {};
}

EngineResult<void> command_monster_target(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                          std::uint16_t flags, const MonsterTarget& target, std::int32_t source,
                                          std::int16_t player) {
  const std::size_t cap = engine.gameplay_version < kTargetCapFrom ? kOldTargetCap : kGroupOrderLimit;
  const std::vector<std::uint64_t> selected =
      select_monsters_for_player(engine, monsters.first(std::min(monsters.size(), cap)), source,
                                 static_cast<std::uint16_t>(player));
  for (const std::uint64_t i : selected) {
    commanded(engine, i).flags2 &= ~kAwaitingAttack;
    if (auto flushed = flush_pending_order(engine, i); !flushed) return flushed;
    if (std::optional<MovementModel>* slot = model_slot(engine, i); slot != nullptr && *slot) (*slot)->route_pending = 0;
    attack_ai_state_mut(engine, i).target = -1;
    const std::uint8_t mode = engine.monsters[i].motion_mode;
    if (mode != 7 && mode != 8) set_monster_target(engine, i, flags, target);
  }
  return {};
}

void set_monster_target(EngineWorld& engine, std::uint64_t monster, std::uint16_t flags, const MonsterTarget& target) {
  Monster& m = commanded(engine, monster);
  const AttackAiState* record = attack_ai_record(engine, monster);
  const PathPoint held = record != nullptr ? record->target_point : PathPoint{};
  // The two order bits are compared where the order writes them: 0x2 in flags2 bit 9, 0x1 in
  // flags bit 23.
  const bool same = (m.flags & 0x11u) == 0x11u && held == PathPoint{target.x, target.y} &&
                    ((m.flags2 >> 9) & 1u) == ((flags & 2u) != 0 ? 1u : 0u) && ((m.flags >> 23) & 1u) == (flags & 1u);
  if (same) return;
  AttackAiState& ai = attack_ai_state_mut(engine, monster);
  ai.target_point = PathPoint{target.x, target.y};
  ai.target_point_height = target.tag;
  ai.ordered_target = -1;
  m.body.object_flags &= ~(1u << 23);
  m.flags = (m.flags & 0x7F063F40u) | ((flags & 1u) << 23) | 0x8037u;
  const bool stays = (flags & 4u) != 0 && engine.gameplay_version > 1710;
  m.flags2 = (m.flags2 & 0xF7DFF9FFu) | ((flags & 2u) << 8) | (stays ? 0x8000000u : 0u);
}

void rotate_monsters(SimWorld& world, std::span<const std::uint64_t> monsters, PathPoint point, std::uint16_t angle,
                     std::uint16_t flags) {
  EngineWorld& engine = world.engine;
  for (const std::uint64_t i : monsters) {
    Monster& m = commanded(engine, i);
    PathPoint at{m.x, m.y};
    std::uint16_t facing = m.facing;
    const MonsterExtras* extras = m.id != 0 ? world.monster_extras.find(m.id) : nullptr;
    if (extras != nullptr && extras->movement_model && !extras->movement_model->path.empty()) {
      const MovementModel& model = *extras->movement_model;
      facing = model.final_facing;
      if (model.path_index < model.path.size()) at = model.path[model.path_index];
    }
    const auto turned = static_cast<std::uint16_t>(facing + angle);
    m.formation_facing = turned;
    const std::int32_t dx = math::wrap_sub_i32(at.x, point.x);
    const std::int32_t dy = math::wrap_sub_i32(at.y, point.y);
    const std::int32_t reach = math::hypot_saturating(dx, dy);
    const std::size_t row = trig_index(static_cast<std::uint16_t>(angle + math::math_arctan2(dx, dy)));
    const PathPoint target{wrap_add_i32(point.x, (reach * trig_table().cosine[row]) / 16384),
                           wrap_add_i32(point.y, (reach * trig_table().sine[row]) / 16384)};
    engine.movement_orders.push_back(one_point_order(i, target, flags, turned, kPlayerSourceWord));
  }
}

void apply_alliance_command(EngineWorld& engine, std::int16_t team, std::int16_t other_team, bool ally) {
  const auto team_count = static_cast<std::uint16_t>(std::min<std::size_t>(engine.players_record.teams.size(), 0xFFFF));
  const auto change = set_alliance(engine.alliances, team_count, team, other_team, ally, engine.world_flags);
  if (!change) return;
  constexpr std::uint16_t kAllianceNotice = 0x1B;
  if (team == local_player_team(engine)) {
    engine.interface_notices.push_back(static_cast<std::uint16_t>((ally ? 1u : 0u) ^ kAllianceNotice));
  }
  const std::uint32_t teams = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(change->to_team)) << 16) |
                              static_cast<std::uint16_t>(change->from_team);
  engine.alliance_changes.push_back(std::uint64_t{teams} | (std::uint64_t{change->allied ? 1u : 0u} << 32));
}

}  // namespace tamarack::sim
