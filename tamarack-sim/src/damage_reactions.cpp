#include "tamarack/sim/damage_reactions.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/monster_attacks.hpp"
#include "tamarack/sim/monster_modes.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/monster_removal.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/players.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kConvertWithoutMoverSite = 65;
constexpr std::uint32_t kKillerTauntWithoutMoverSite = 325;
constexpr std::uint32_t kKillerTauntDrawSite = 324;

constexpr std::uint32_t kStunSet = 0x8000;          // state_flags
constexpr std::uint32_t kStunStatusSet = 0x108;     // status_flags
constexpr std::uint32_t kStunKeeps = 0xDE7E7F40;    // state_flags
constexpr std::uint32_t kStunStatusKeeps = 0xF7FF7CD7;

const common::TagId kStunEffect("coef");


// Rule 1's and the hunt's loss of the stance flags of a victim standing its ground.
void drop_stance(Monster& m, std::uint32_t without, std::uint32_t with_0x10, std::uint32_t without_0x10) {
  if ((m.flags & 0x8) != 0 && (m.flags & without) == 0 && (m.flags2 & 0x20) != 0) {
    m.flags &= ~((m.flags & 0x10) != 0 ? with_0x10 : without_0x10);
  }
}

// The plan of the victim's answer; the flags it leaves when a plan was made.
EngineResult<void> plan_answer(EngineWorld& world, std::uint64_t victim, std::uint64_t attacker, bool allowed,
                               std::uint16_t kind, std::uint16_t definition_flags, std::uint16_t rule, bool pursuit) {
  if (!allowed) return {};
  const std::uint32_t before = world.monsters[victim].flags;
  const auto planned = attack_ai_plan(world, victim, attacker, kind);
  if (!planned) return std::unexpected(planned.error());
  if (*planned == 0) return {};
  Monster& m = world.monsters[victim];
  if ((definition_flags & 0x0008) == 0 && rule == 0) m.flags |= 0x20000000;
  if (pursuit && (before & 0x4) == 0) m.flags |= 0x80000;
  return {};
}

}  // namespace

// Completed by the attack AI's reader of the definition fields; until then rule 0 with both
// distances 0.
AnswerRule definition_answer_rule(const MonsterDefinition&) noexcept { return AnswerRule{}; }

std::int32_t monster_distance(const Monster& a, const Monster& b) noexcept {
  return math::hypot_saturating(math::wrap_sub_i32(b.x, a.x), math::wrap_sub_i32(b.y, a.y));
}

EngineResult<void> answer_attacker(EngineWorld& world, std::uint64_t victim, std::uint64_t attacker, bool allowed,
                                   std::uint16_t definition_flags, const AnswerRule& rule) {
  Monster& v = world.monsters.at(victim);
  const std::int32_t d = monster_distance(v, world.monsters.at(attacker));
  bool pursuit = false;
  if (rule.rule == 0) {
    if ((v.flags & 0x2) != 0 || (d > rule.near_distance && d > rule.far_distance)) return {};
  } else if (rule.rule == 1) {
    pursuit = d > rule.far_distance;
    drop_stance(v, 0x4, 0x0C, 0x1D);
  } else {
    pursuit = true;
  }
  return plan_answer(world, victim, attacker, allowed, 6, definition_flags, rule.rule, pursuit);
}

EngineResult<void> answer_attacker_second(EngineWorld& world, std::uint64_t victim, std::uint64_t attacker,
                                          bool allowed, std::uint16_t damage_type, std::uint16_t definition_flags,
                                          const AnswerRule& rule) {
  Monster& v = world.monsters.at(victim);
  if ((v.flags & 0x400000) != 0) return {};
  const std::int32_t d = monster_distance(v, world.monsters.at(attacker));
  bool pursuit = false;
  if (rule.rule == 1) {
    drop_stance(v, 0x4, 0x0C, 0x1D);
    pursuit = d > rule.far_distance && ((damage_type != 0 && damage_type != 8) || (world.game_options & 0x600000) == 0);
  } else if (rule.rule >= 2 && rule.rule <= 6) {
    pursuit = true;
  } else if (rule.rule == 0) {
    if (d > rule.near_distance) return {};
    if (rule.hunt) {
      drop_stance(v, 0x2, 0x0A, 0x1B);
      if ((v.flags & 0x4) == 0) {
        const std::int32_t best = distance_to_threat(world, victim, v.x, v.y);
        if (rule.far_distance < std::min(best, d)) {
          pursuit = true;
          world.monsters[victim].flags |= 0x80000;
        }
      }
    }
  }
  return plan_answer(world, victim, attacker, allowed, 2, definition_flags, rule.rule, pursuit);
}

// The attack in progress goes off at once (step Forced) with the current attack index.
EngineResult<void> release_attack_on_hit(EngineHookContext& context, MovementModel& model) {
  const std::int16_t current = current_attack_index(context.monster_record());
  const auto index = static_cast<std::uint16_t>(current);  // -1 is the no-attack index 0xFFFF
  const auto released = execute_monster_attack(context, model, index, AttackStep::Forced);
  if (!released) return std::unexpected(released.error());
  return {};
}

EngineResult<void> stop_attack_on_hit(EngineHookContext& context, MovementModel* model) {
  if (model != nullptr && context.monster_record().mode_state != 255) {
    if (auto released = release_attack_on_hit(context, *model); !released) return released;
  }
  const std::int32_t version = context.world.gameplay_version;
  Monster& m = context.monster_record();
  const bool held = (m.flags2 & 0x40000) != 0;
  if (version > 1300) m.flags2 &= ~0x40000u;
  if (version > 1600 && held) m.flags &= version >= 1691 ? ~0x19u : ~0x18u;
  return {};
}

EngineResult<void> taunt_after_kill(EngineHookContext& context, std::uint64_t killer) {
  EngineWorld& world = context.world;
  if (killer >= world.monsters.size()) common::broken_invariant("taunt_after_kill: killer past the list");
  const Monster& k = world.monsters[killer];
  if (world.gameplay_version <= 1500 || (k.id != 0 && (k.flags & 0x40000000) == 0)) {
    attack_ai_state_mut(world, killer).ordered_target = -1;
    if (!in_damage_state_mode(world.monsters[killer].motion_mode)) {
      const std::uint32_t r = engine_random(context.rng, kKillerTauntDrawSite);
      auto& slots = world.monster_motion_records;
      if (killer >= slots.size() || !slots[killer]) {
        return std::unexpected(EngineError{
            fmt::format("monster {}: the killer's taunt without its mover", static_cast<std::int16_t>(world.monsters[killer].id)),
            kKillerTauntWithoutMoverSite});
      }
      MovementModel model = std::move(*slots[killer]);
      slots[killer].reset();
      EngineHookContext bound = context.bound_to(killer);
      const auto taunt = static_cast<std::uint8_t>(3 + ((r * 3) >> 16));
      EngineResult<void> set = start_monster_mode(bound, tick_engine_hooks(), model, 3, 2, taunt);
      world.monster_motion_records[killer] = std::move(model);
      if (!set) return set;
    }
  }
  if (world.winner == -1) world.monsters[killer].flags2 &= ~0x40000u;
  return {};
}

void stun_monster(EngineWorld& world, std::uint64_t monster, MovementModel* model, std::int16_t source,
                  std::int32_t applied) {
  if (monster >= world.monsters.size()) common::broken_invariant("stun_monster: monster past the list");
  const std::int32_t duration = source != 0 || world.gameplay_version < 1301
                                    ? math::trunc_div_i32(math::wrap_mul_i32(source, 30) >> 8, 5)
                                    : math::wrap_mul_i32(applied, 15) >> 7;
  AttackAiState& record = attack_ai_state_mut(world, monster);
  record.pause_ticks = static_cast<std::int16_t>(duration);
  record.target = -1;
  Monster& m = world.monsters[monster];
  m.flags = kStunSet | (m.flags & kStunKeeps);
  m.flags2 = kStunStatusSet | (m.flags2 & kStunStatusKeeps);
  MovementModel* held = model;
  if (held == nullptr && monster < world.monster_motion_records.size() && world.monster_motion_records[monster]) {
    held = &*world.monster_motion_records[monster];
  }
  if (held != nullptr) {
    held->path.clear();
    held->route_pending = 0;
  }
  record.effect = kStunEffect;
  world.engine_events.push_back(WorldEvent{
      0, MonsterLocalGroup{static_cast<std::uint32_t>(monster), kStunEffect, m.body.model_handle,
                           static_cast<std::uint16_t>(m.body.serial_word)}});
}

std::uint16_t give_fresh_monster_id(EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("give_fresh_monster_id: monster past the list");
  std::vector<bool> taken(0x10000, false);
  for (const Monster& m : world.monsters) taken[m.id] = true;
  std::uint16_t fresh = 0x8000;
  while (taken[fresh] || fresh == 0) ++fresh;
  Monster& m = world.monsters[monster];
  world.id_reassignments.push_back(IdReassignment{m.id, fresh});
  m.id = fresh;
  return fresh;
}

EngineResult<void> convert_monster(EngineHookContext& context, MovementModel* model, std::int16_t new_player,
                                   bool new_id) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  if (new_id) give_fresh_monster_id(world, i);
  if (auto released = release_monster_references(context); !released) return released;
  if (auto detached = detach_monster(world, i, new_player, 0); !detached) return detached;
  attack_ai_state_mut(world, i).target = -1;
  reset_mode_flags(context.monster_record());
  const Monster& m = context.monster_record();
  if (in_damage_state_mode(m.motion_mode) && world.gameplay_version >= 1501) return {};
  if (model == nullptr) {
    return std::unexpected(EngineError{
        fmt::format("monster {}: change_monster_owner without its mover", static_cast<std::int16_t>(m.id)),
        kConvertWithoutMoverSite});
  }
  return tick_engine_hooks().next_mode(context, *model);
}

}  // namespace tamarack::sim
