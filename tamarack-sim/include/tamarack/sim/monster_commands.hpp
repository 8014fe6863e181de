#pragma once
// The engine's handlers of the orders that are not plain group moves: the general orders
// (stance, scatter, retreat, taunt, celebrate), the target order, the rotation of a selection,
// the alliance order and the removal of a monster from play. Each changes the monsters in place
// and returns the first engine error it meets; what it changed before stays.

#include <cstdint>
#include <span>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kTauntSite = 324;
inline constexpr std::uint32_t kTauntWithoutModelSite = 325;
inline constexpr std::uint32_t kCelebrateSite = 49;
inline constexpr std::uint32_t kCelebrateWithoutModelSite = 51;

// General order codes; 7 and above do nothing.
inline constexpr std::uint16_t kGeneralStanceA = 0;
inline constexpr std::uint16_t kGeneralScatter = 1;
inline constexpr std::uint16_t kGeneralRetreat = 2;
inline constexpr std::uint16_t kGeneralSpecialAbility = 3;
inline constexpr std::uint16_t kGeneralStanceB = 4;
inline constexpr std::uint16_t kGeneralTaunt = 5;
inline constexpr std::uint16_t kGeneralCelebrate = 6;

// The first 126 monsters as the player or source selects them, given the order. Command
// execution passes the tick as the hook value.
EngineResult<void> command_monster_general(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                           std::uint16_t order_code, std::int32_t source, std::int16_t player,
                                           EngineRng rng, std::int32_t hook_value);

// Stance bits: a sets 0x400040 (else keeps only 0x40 of the pair), c is bit 23, b bit 31.
EngineResult<void> set_monster_stance(EngineWorld& engine, std::span<const std::uint64_t> monsters, bool a, bool b,
                                      bool c);
// Each monster 2048 units away from the group's centre.
void scatter_monsters(EngineWorld& engine, std::span<const std::uint64_t> monsters, std::int32_t source);
// Each monster that can to its retreat point.
EngineResult<void> retreat_monsters(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                    std::int32_t source);

// The movement-model actions: the draw comes first, so a monster without a model still draws
// before it fails. Taunt: "monster {} taunts without a movement model" (325); celebrate:
// "monster {} celebrates without a movement model" (51). A carry action without a model only
// sets motion mode 6.
EngineResult<void> taunt_monster(EngineWorld& engine, std::uint64_t monster, EngineRng rng, std::int32_t hook_value);
EngineResult<void> celebrate_monster(EngineWorld& engine, std::uint64_t monster, EngineRng rng,
                                     std::int32_t hook_value);
EngineResult<void> start_carry_action(EngineWorld& engine, std::uint64_t monster, EngineRng rng,
                                      std::int32_t hook_value);

// What a target order names: a point (x, y) and its tag word.
struct MonsterTarget {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int16_t tag = 0;

  friend bool operator==(const MonsterTarget&, const MonsterTarget&) = default;
};

// The target order for the first 30 (gameplay below 1301) or 126 monsters the player or source
// selects.
EngineResult<void> command_monster_target(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                          std::uint16_t flags, const MonsterTarget& target, std::int32_t source,
                                          std::int16_t player);
// Gives one monster its target; a monster already holding the same target with the same flags
// is left alone.
void set_monster_target(EngineWorld& engine, std::uint64_t monster, std::uint16_t flags, const MonsterTarget& target);

// The rotation order: each monster (already limited and selected) turns by `angle` about
// `point`: its formation facing turns at once, and a pending order of one point at the turned
// offset carries it there. The monster's kept route in its extra state counts when it has one.
void rotate_monsters(SimWorld& world, std::span<const std::uint64_t> monsters, PathPoint point, std::uint16_t angle,
                     std::uint16_t flags);

// Sets or clears the alliance of `team` toward `other_team`: a change is recorded in the
// alliance changes, and noticed (0x1A when made, 0x1B when broken) when it is the local player's
// team's.
void apply_alliance_command(EngineWorld& engine, std::int16_t team, std::int16_t other_team, bool ally);

}  // namespace tamarack::sim
