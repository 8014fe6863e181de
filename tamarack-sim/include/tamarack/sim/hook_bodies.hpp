#pragma once
// The six hooks that carry behaviour: keeping a target tracked, planning a route, re-deciding an
// attack, choosing the next mode when an action ends, starting an attack (with the warning that
// lets its target block) and applying a tick's movement.

#include <cstdint>

#include "tamarack/sim/engine_hooks.hpp"

namespace tamarack::sim {

EngineResult<void> track_target(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);
EngineResult<void> plan_path(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);
// Gives whether the monster's action changed (an attack was begun).
EngineResult<bool> retarget(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);
// Always settles the monster's next mode.
EngineResult<void> next_mode(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);
EngineResult<void> start_attack(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);
EngineResult<void> finish_move(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                               std::uint32_t collision);

// Whether a tracking walker's variant 19 ends at this gameplay version: above 1709 when the rule
// word has bit 31, from 1601 to 1709 when it lacks bit 29, never before 1601.
bool variant_19_ends(std::int32_t gameplay_version, std::uint32_t rule_word) noexcept;

// Ticks before a monster decides on an attack again: 15, or for a computer-run owner with option
// bit 7 the world's creation setting (0: 45, 1: 30, other: 15).
std::int16_t redecision_delay(const EngineWorld& world, std::uint64_t monster);

// How long the monster's current sequence plays: frames × ticks per frame of its entry (entry 0
// past the table; 0 without a table).
std::int32_t attack_duration(const EngineWorld& world, std::uint64_t monster);

// Warns `target` of the context's monster's blockable attack of duration `duration`: a target
// that can block, aims back at the attacker and stands ready (mode 6) gets its countdown raised
// and blocks (mode 9, value duration + 4), unless its countdown is 10 or more. Its movement model
// must be in its slot: "monster {}: the block warning to {} without its mover" (43).
EngineResult<void> block_warning(EngineHookContext& context, const EngineHooks& hooks, std::uint64_t target,
                                 std::int32_t duration);

}  // namespace tamarack::sim
