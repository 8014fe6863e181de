#include "tamarack/sim/attack_orders.hpp"

#include <algorithm>
#include <utility>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/index_heap.hpp"
#include "tamarack/sim/monster_collision.hpp"

namespace tamarack::sim {

namespace {

// Monster state flags (the first flag word).
constexpr std::uint32_t kAttackOrdersAttacking = 0x1;
constexpr std::uint32_t kAttackOrdersHasTarget = 0x8;
constexpr std::uint32_t kAttackOrdersEngaged = 0x10;
constexpr std::uint32_t kAttackOrdersBusy = kAttackOrdersHasTarget | kAttackOrdersEngaged;
constexpr std::uint32_t kAttackOrdersMarked = 0x8000000;
constexpr std::uint32_t kAttackOrdersForeign = 0x10000000;
constexpr std::uint32_t kAttackOrdersHeld = 0x20000000;
constexpr std::uint32_t kAttackOrdersForcedMark = 0x800000;
constexpr std::uint32_t kAttackOrdersTopBit = 0x80000000;
// Cleared from the state by every order that reaches the target step.
constexpr std::uint32_t kAttackOrdersTargetBits =
    0x10 | 0x80 | 0x4000 | 0x80000 | 0x100000 | 0x200000 | 0x400000 | 0x800000 | 0x80000000;
constexpr std::uint32_t kAttackOrdersNewTargetClear = 0x20 | 0x100 | 0x8000 | 0x10000 | 0x20000000;
constexpr std::uint32_t kAttackOrdersNewTargetSet = 0x8020;
constexpr std::uint32_t kAttackOrdersNewTargetMark = 0x200000;

// Behaviour flags (the second flag word).
constexpr std::uint32_t kAttackOrdersCannotObey = 0x100 | 0x4000;
constexpr std::uint32_t kAttackOrdersAwaiting = 0x40000;
constexpr std::uint32_t kAttackOrdersForcedBehaviour = 0x4000000;
constexpr std::uint32_t kAttackOrdersPreferredBehaviour = 0x200000;

constexpr std::uint8_t kAttackOrdersModeHeld = 14;
// Bit 7 of the control byte: the body flag the movement code and engagements also clear.
constexpr std::uint32_t kAttackOrdersControlBit = 0x800000;
constexpr std::uint16_t kAttackOrdersNoPlayer = 0x8000;
constexpr std::uint16_t kAttackOrdersNoCommander = 0xFFFF;
constexpr std::size_t kAttackOrdersPathLimit = 4;
constexpr std::int32_t kAttackOrdersFocusReach = 30719;
constexpr std::int32_t kAttackOrdersWrappedKey = -5121;

Monster& attack_orders_monster(EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("attack order: monster past the list");
  return world.monsters[monster];
}

std::optional<MovementModel>* attack_orders_record_slot(EngineWorld& world, std::uint64_t monster) noexcept {
  if (monster >= world.monster_motion_records.size() || !world.monster_motion_records[monster]) return nullptr;
  return &world.monster_motion_records[monster];
}

// The definition flags are read as the engine keeps them (the big-endian word in native order):
// the first flag byte is the lowest byte of the word, the third the byte above the second.
std::uint8_t attack_orders_flag_byte(const MonsterDefinition& definition, unsigned which) noexcept {
  return static_cast<std::uint8_t>(definition.flags >> (8 * which));
}

// The team the slot commands: none without a slot, a team or a team entry naming the slot.
std::optional<std::int16_t> attack_orders_commanded_team(const EngineWorld& world, std::optional<std::uint16_t> slot) {
  if (!slot) return std::nullopt;
  const PlayersRecord& players = world.players_record;
  if (*slot >= players.slots.size()) return std::nullopt;
  const std::int8_t team = players.slots[*slot].team;
  if (team < 0 || static_cast<std::size_t>(team) >= players.teams.size()) return std::nullopt;
  if (players.teams[static_cast<std::size_t>(team)].captain != static_cast<std::int16_t>(*slot)) return std::nullopt;
  return team;
}

std::int32_t attack_orders_squared_distance(std::int32_t dx, std::int32_t dy) noexcept {
  return math::wrap_add_i32(math::wrap_mul_i32(dx, dx), math::wrap_mul_i32(dy, dy));
}

std::int32_t attack_orders_distance_key(const Monster& a, std::int32_t x, std::int32_t y) noexcept {
  return attack_orders_squared_distance(math::wrap_sub_i32(a.x, x), math::wrap_sub_i32(a.y, y));
}

// Starts one queued order of its monster: the record takes the order's path (at most four
// points) unless the order only names where the monster is heading already.
EngineResult<void> attack_orders_start_move(EngineWorld& world, const MovementOrder& order) {
  const std::uint64_t m = order.monster_index;
  std::optional<MovementModel> taken;
  if (std::optional<MovementModel>* slot = attack_orders_record_slot(world, m)) taken = std::exchange(*slot, std::nullopt);
  if (taken) {
    MovementModel& record = *taken;
    record.arrival_action = order.order_word;  // the commanding player
    const bool already_heading =
        order.points.size() == 1 && order.points[0] == PathPoint{record.target_x, record.target_y};
    if (!already_heading) {
      const std::size_t n = std::min(order.points.size(), kAttackOrdersPathLimit);
      record.path.assign(order.points.begin(), order.points.begin() + static_cast<std::ptrdiff_t>(n));
      record.route_pending = 0;
      record.path_index = 0;
      record.route_marker = -1;
      const bool several = n >= 2;
      record.path_loops = several && (order.flags & 0x1) != 0;
      record.path_ping_pong = several && (order.flags & 0x3) == 0x3;
      Monster& monster = attack_orders_monster(world, m);
      monster.flags = (monster.flags & ~0x880u) | 0x1020u;
      record.final_facing = order.facing;
    }
  }
  EngineResult<void> started = reset_monster_motion(world, m, order.points, order.flags);
  if (taken) {
    if (world.monster_motion_records.size() <= m) world.monster_motion_records.resize(m + 1);
    world.monster_motion_records[m] = std::move(taken);
  }
  return started;
}

struct AttackOrdersScratch {
  std::vector<std::uint32_t> keys;
  std::vector<std::uint32_t> sorted;
  std::vector<std::uint8_t> taken;
};
thread_local AttackOrdersScratch t_attack_orders_scratch;

// Takes the thread's room for one call and gives it back at the end.
struct AttackOrdersScratchLease {
  AttackOrdersScratch room = std::exchange(t_attack_orders_scratch, {});
  AttackOrdersScratchLease() = default;
  AttackOrdersScratchLease(const AttackOrdersScratchLease&) = delete;
  AttackOrdersScratchLease& operator=(const AttackOrdersScratchLease&) = delete;
  ~AttackOrdersScratchLease() { t_attack_orders_scratch = std::move(room); }
};

}  // namespace

std::vector<std::uint64_t> select_monsters_for_player(EngineWorld& world, std::span<const std::uint64_t> monsters,
                                                      std::int32_t player, std::uint16_t team_player) {
  std::vector<std::uint64_t> kept;
  select_monsters_for_player_into(world, monsters, player, team_player, kept);
  return kept;
}

void select_monsters_for_player_into(EngineWorld& world, std::span<const std::uint64_t> monsters, std::int32_t player,
                                     std::uint16_t team_player, std::vector<std::uint64_t>& kept) {
  kept.clear();
  kept.reserve(monsters.size());
  if (player != -1) {
    for (const std::uint64_t i : monsters) {
      const Monster& m = attack_orders_monster(world, i);
      if (std::optional<MovementModel>* slot = attack_orders_record_slot(world, i)) {
        (*slot)->arrival_action = static_cast<std::uint16_t>(player);
      }
      if ((m.flags2 & kAttackOrdersCannotObey) == 0) kept.push_back(i);
    }
    return;
  }
  const std::optional<std::uint16_t> slot =
      (team_player & kAttackOrdersNoPlayer) != 0 ? std::nullopt : std::optional<std::uint16_t>(team_player);
  const std::optional<std::int16_t> team = attack_orders_commanded_team(world, slot);
  for (const std::uint64_t i : monsters) {
    Monster& m = attack_orders_monster(world, i);
    if (std::optional<MovementModel>* record = attack_orders_record_slot(world, i)) (*record)->arrival_action = kAttackOrdersNoCommander;
    const bool owned = slot && m.owner == static_cast<std::int16_t>(*slot);
    const bool of_team = team && m.team == *team;
    if ((m.flags & kMonsterRemoved) != 0 || m.motion_mode == kAttackOrdersModeHeld || (m.flags & kAttackOrdersForeign) != 0 ||
        (!owned && !of_team)) {
      continue;
    }
    m.flags |= kAttackOrdersMarked;
    if ((m.flags2 & kAttackOrdersCannotObey) == 0) kept.push_back(i);
  }
  return;
}

EngineResult<void> execute_target_command(EngineWorld& world, std::int32_t player, std::uint16_t team_player,
                                          std::uint16_t options, std::span<const std::optional<std::uint64_t>> attackers,
                                          std::span<const std::optional<std::uint64_t>> own_targets) {
  std::vector<std::optional<std::uint64_t>> matched(attackers.size());
  for (std::size_t i = 0; i < attackers.size(); ++i) {
    if (!attackers[i]) continue;
    const std::uint64_t one = *attackers[i];
    if (!select_monsters_for_player(world, std::span<const std::uint64_t>(&one, 1), player, team_player).empty()) {
      matched[i] = one;
    }
  }
  std::vector<std::uint64_t> free;
  std::vector<std::uint64_t> targets;
  for (std::size_t i = 0; i < attackers.size(); ++i) {
    if (i >= own_targets.size()) {
      return std::unexpected(
          EngineError{"execute_target_command: a matched target list shorter than the attackers", kTargetListShortSite});
    }
    if (own_targets[i]) {
      targets.push_back(*own_targets[i]);
      if (matched[i]) {
        if (auto ordered = order_monster_attack(world, *matched[i], options, static_cast<std::int16_t>(*own_targets[i]));
            !ordered) {
          return ordered;
        }
      }
    } else if (matched[i]) {
      free.push_back(*matched[i]);
    }
  }
  return assign_attack_targets(world, options, free, targets);
}

EngineResult<void> assign_attack_targets(EngineWorld& world, std::uint16_t options, std::span<const std::uint64_t> attackers,
                                         std::span<const std::uint64_t> targets) {
  if (attackers.empty() || targets.empty()) return {};
  std::int32_t sum_x = 0;
  std::int32_t sum_y = 0;
  for (const std::uint64_t a : attackers) {
    const Monster& m = attack_orders_monster(world, a);
    sum_x = math::wrap_add_i32(sum_x, m.x);
    sum_y = math::wrap_add_i32(sum_y, m.y);
  }
  const auto count = static_cast<std::int32_t>(attackers.size());
  const std::int32_t cx = sum_x / count;
  const std::int32_t cy = sum_y / count;
  const auto busy = [&](std::uint64_t a) {
    return (options & kAttackOrderSkipBusy) != 0 && (attack_orders_monster(world, a).flags & kAttackOrdersBusy) != 0;
  };

  if ((options & kAttackOrderFocus) != 0) {
    std::int16_t chosen = -1;
    std::int32_t best = 0;
    for (const std::uint64_t t : targets) {
      const Monster& m = attack_orders_monster(world, t);
      const std::int32_t dx = math::wrap_sub_i32(m.x, cx);
      const std::int32_t dy = math::wrap_sub_i32(m.y, cy);
      if (dx > kAttackOrdersFocusReach || dy > kAttackOrdersFocusReach) continue;
      const std::int32_t key = attack_orders_squared_distance(dx, dy);
      if (chosen == -1 || key < best) {
        chosen = static_cast<std::int16_t>(t);
        best = key;
      }
    }
    for (const std::uint64_t a : attackers) {
      if (busy(a)) continue;
      if (auto ordered = order_monster_attack(world, a, options, chosen); !ordered) return ordered;
    }
    return {};
  }

  // Room kept between calls (the map attacks give many orders a tick); a nested call finds it
  // taken and uses room of its own.
  AttackOrdersScratchLease lease;
  std::vector<std::uint32_t>& keys = lease.room.keys;
  std::vector<std::uint32_t>& sorted = lease.room.sorted;
  std::vector<std::uint8_t>& taken = lease.room.taken;
  keys.clear();
  keys.reserve(targets.size());
  for (const std::uint64_t t : targets) {
    keys.push_back(static_cast<std::uint32_t>(attack_orders_distance_key(attack_orders_monster(world, t), cx, cy)));
  }
  index_heap_order_descending_into(keys, sorted);

  taken.assign(attackers.size(), 0);
  std::size_t free_count = 0;
  for (std::size_t k = 0; k < attackers.size(); ++k) {
    taken[k] = busy(attackers[k]) ? 1 : 0;
    if (taken[k] == 0) ++free_count;
  }

  const std::int32_t version = world.gameplay_version;
  if (version >= 1301 && version <= 1830 && (options & kAttackOrderNewTarget) == 0) {
    const bool every_key_wrapped = std::ranges::all_of(
        keys, [](std::uint32_t key) { return static_cast<std::int32_t>(key) <= kAttackOrdersWrappedKey; });
    const bool load_path_attacker = std::ranges::any_of(attackers, [&](std::uint64_t a) {
      const MonsterDefinition& definition = monster_definition(world, a);
      return definition.monster_class == 1 && (attack_orders_flag_byte(definition, 0) & 0x40) != 0;
    });
    if (every_key_wrapped && load_path_attacker) {
      return std::unexpected(
          EngineError{"sub_5087d0: the load path (every target distance wrapped)", kWrappedLoadPathSite});
    }
  }

  while (free_count >= 1) {
    const std::size_t pass = std::min(free_count, targets.size());
    for (std::size_t s = sorted.size() - pass; s < sorted.size(); ++s) {
      const Monster& target = attack_orders_monster(world, targets[sorted[s]]);
      std::optional<std::size_t> pick;
      std::int32_t best = 0;
      for (std::size_t k = 0; k < attackers.size(); ++k) {
        if (taken[k] != 0) continue;
        const std::int32_t key = attack_orders_distance_key(attack_orders_monster(world, attackers[k]), target.x, target.y);
        if (!pick || key < best) {
          pick = k;
          best = key;
        }
      }
      if (!pick) return std::unexpected(EngineError{"sub_5087d0: a pass without a free attacker", kNoFreeAttackerSite});
      if (auto ordered =
              order_monster_attack(world, attackers[*pick], options, static_cast<std::int16_t>(targets[sorted[s]]));
          !ordered) {
        return ordered;
      }
      taken[*pick] = 1;
    }
    free_count -= pass;
  }
  return {};
}

EngineResult<void> order_monster_attack(EngineWorld& world, std::uint64_t monster, std::uint16_t options,
                                        std::int16_t target) {
  attack_orders_monster(world, monster);
  if (world.attack_order_log) world.attack_order_log->push_back(AttackOrderEntry{monster, options, target});
  if (auto started = take_pending_move(world, monster); !started) return started;
  if (std::optional<MovementModel>* slot = attack_orders_record_slot(world, monster)) (*slot)->route_pending = 0;

  Monster* m = &attack_orders_monster(world, monster);
  const std::uint32_t b0 = m->flags2;
  m->flags2 &= ~kAttackOrdersAwaiting;
  attack_ai_state_mut(world, monster).ordered_target = -1;

  if (m->motion_mode == 7 || m->motion_mode == 8) {
    const MonsterDefinition& definition = monster_definition(world, monster);
    const auto count = static_cast<std::int32_t>(definition.attacks.size());
    bool aims_at_target = false;
    if (count > 0) {
      const auto index = static_cast<std::int16_t>(
          std::clamp<std::int32_t>(static_cast<std::int8_t>(m->mode_state), 0, count - 1));
      const auto attack = get_monster_attack_definition(world, monster, index);
      if (!attack) return std::unexpected(attack.error());
      aims_at_target = (attack->flags & kAttackAimsAtKeyPoint) != 0;
    }
    m = &attack_orders_monster(world, monster);
    if (!aims_at_target) {
      attack_ai_state_mut(world, monster).ordered_target = target;
      m->flags2 = (m->flags2 & ~kAttackOrdersForcedBehaviour) |
                  ((options & kAttackOrderForced) != 0 ? kAttackOrdersForcedBehaviour : 0u);
      if ((b0 & kAttackOrdersAwaiting) != 0 && (m->flags & kAttackOrdersBusy) != 0) m->flags |= kAttackOrdersAttacking;
      return {};
    }
    m->motion_mode = 6;
  } else {
    m->flags2 &= ~(0x200u | 0x8000000u);
    m->flags &= (m->flags & kAttackOrdersHasTarget) != 0 ? ~kAttackOrdersEngaged : ~(kAttackOrdersAttacking | kAttackOrdersBusy);
  }

  if ((options & kAttackOrderLeaveHeld) != 0 && (m->flags & kAttackOrdersHasTarget) != 0 && (m->flags & kAttackOrdersHeld) != 0) {
    return {};
  }

  m->body.object_flags &= ~kAttackOrdersControlBit;
  m->flags2 &= ~(0x200u | 0x400u | 0x200000u | 0x8000000u);
  const std::uint32_t s = m->flags;
  std::uint32_t o = s & ~kAttackOrdersTargetBits;
  if ((s & kAttackOrdersHasTarget) == 0) o &= ~(kAttackOrdersAttacking | kAttackOrdersHasTarget);

  AttackAiState& record = attack_ai_state_mut(world, monster);
  if (target == -1) {
    m->flags = s & ~(kAttackOrdersTargetBits | kAttackOrdersAttacking | kAttackOrdersHasTarget);
    record.target = -1;
    return {};
  }

  bool new_target = false;
  if ((s & kAttackOrdersHasTarget) == 0 || (options & kAttackOrderNewTarget) != 0 || target != record.target) {
    o = (o & ~kAttackOrdersNewTargetClear) | kAttackOrdersNewTargetSet;
    new_target = (options & kAttackOrderNewTarget) != 0;
  }
  const bool forced_like = (options & (kAttackOrderForced | kAttackOrderHoldLike)) != 0;
  std::uint32_t w = o | 0xF;
  if ((attack_orders_flag_byte(monster_definition(world, monster), 2) & 0x20) != 0) {
    w = (forced_like ? w : (o & ~0x2Fu) | 0xD) | 0x20;
  }
  if (forced_like) w |= 0x2;
  if (new_target) w |= kAttackOrdersNewTargetMark;
  if ((options & kAttackOrderPreferred) != 0) m->flags2 |= kAttackOrdersPreferredBehaviour;
  m->flags = (w & ~(kAttackOrdersForcedMark | kAttackOrdersTopBit)) | ((options & kAttackOrderForced) != 0 ? kAttackOrdersForcedMark : 0u);
  record.target = target;
  return {};
}

EngineResult<void> take_pending_move(EngineWorld& world, std::uint64_t monster) {
  for (;;) {
    const auto found = std::ranges::find(world.movement_orders, monster, &MovementOrder::monster_index);
    if (found == world.movement_orders.end()) break;
    const MovementOrder order = std::move(*found);
    world.movement_orders.erase(found);
    if (auto started = attack_orders_start_move(world, order); !started) return started;
  }
  if (std::optional<MovementModel>* slot = attack_orders_record_slot(world, monster)) (*slot)->path.clear();
  return {};
}

EngineResult<void> run_pending_moves(EngineWorld& world) {
  std::vector<MovementOrder> queued = std::exchange(world.movement_orders, {});
  EngineResult<void> result{};
  for (MovementOrder& order : queued) {
    if (result && attack_orders_record_slot(world, order.monster_index) != nullptr) {
      if (auto started = attack_orders_start_move(world, order); !started) result = std::unexpected(started.error());
      continue;
    }
    world.movement_orders.push_back(std::move(order));
  }
  return result;
}

}  // namespace tamarack::sim
