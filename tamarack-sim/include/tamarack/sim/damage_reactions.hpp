#pragma once
// How a monster reacts to a hit or a kill: the victim's answer to its attacker (two rules, picked
// by the damage definition), the release of an attack in progress, the killer's taunt, the stun,
// and the change of a monster to another player.

#include <cstdint>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/target_choice.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// The victim definition's answer rule: the rule word, the near and far distances (world units,
// compared as signed values) and the hunt bit.
struct AnswerRule {
  std::uint16_t rule = 0;
  std::int16_t near_distance = 0;
  std::int16_t far_distance = 0;
  bool hunt = false;

  friend bool operator==(const AnswerRule&, const AnswerRule&) = default;
};

AnswerRule definition_answer_rule(const MonsterDefinition& definition) noexcept;

// The distance between two monsters: the rounded root of dx² + dy², 32767 when a difference lies
// outside -32767..32766.
std::int32_t monster_distance(const Monster& a, const Monster& b) noexcept;

// The first answer of `victim` to `attacker`; `definition_flags` are the damage definition's.
EngineResult<void> answer_attacker(EngineWorld& world, std::uint64_t victim, std::uint64_t attacker, bool allowed,
                                   std::uint16_t definition_flags, const AnswerRule& rule);
// The second answer (damage definition flag 0x0008).
EngineResult<void> answer_attacker_second(EngineWorld& world, std::uint64_t victim, std::uint64_t attacker,
                                          bool allowed, std::uint16_t damage_type, std::uint16_t definition_flags,
                                          const AnswerRule& rule);

// The attack code's release of the context monster's attack in progress (argument 2).
EngineResult<void> release_attack_on_hit(EngineHookContext& context, MovementModel& model);

// Releases the context monster's attack in progress and clears what it held.
EngineResult<void> stop_attack_on_hit(EngineHookContext& context, MovementModel* model);

// The killer's taunt after a kill (one draw at site 324 outside modes 11 to 14). "monster {}: the
// killer's taunt without its mover" (325).
EngineResult<void> taunt_after_kill(EngineHookContext& context, std::uint64_t killer);

// Stuns the monster for a time from `source` (or from `applied` when the source is 0 from
// version 1301 on). `model` is its movement model when the caller holds it, else the one in the
// world's list is used.
void stun_monster(EngineWorld& world, std::uint64_t monster, MovementModel* model, std::int16_t source,
                  std::int32_t applied);

// Gives the monster the lowest id from -32768 upward that no monster has, and notes the pair
// (old id, new id) in the world's id changes; gives the new id.
std::uint16_t give_fresh_monster_id(EngineWorld& world, std::uint64_t monster);

// Gives the context's monster to `new_player` (with a fresh id when `new_id`), lets go of every
// reference to it and resets its action. "monster {}: change_monster_owner without its mover"
// (65); the errors of the release, the change of owner and the action reset pass on.
EngineResult<void> convert_monster(EngineHookContext& context, MovementModel* model, std::int16_t new_player,
                                   bool new_id);

}  // namespace tamarack::sim
