#pragma once
// What a dying monster leaves behind: the death effect its death kind chooses, the special effect
// of a monster dying in mode 13, the projectiles of its inventory, the objects it held, and the
// fading copy of a monster taken out of play. The whole death ends in kill_monster.

#include <cstdint>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/projectile_groups.hpp"

namespace tamarack::sim {

// Error codes.
inline constexpr std::uint32_t kHeldObjectNotAtRestSite = 161;
inline constexpr std::uint32_t kDeleteObjectNotAtRestSite = 105;
inline constexpr std::uint32_t kReplaceObjectSite = 389;
inline constexpr std::uint32_t kInventoryWithoutObjectSite = 186;
inline constexpr std::uint32_t kDeathGroupWithoutObjectSite = 187;
inline constexpr std::uint32_t kHeldObjectsWithoutObjectSite = 188;
// The draw of a fading copy's duration.
inline constexpr std::uint32_t kFadeDurationSite = 189;

// The group a monster dying in mode 13 leaves, when the map loaded it.
inline constexpr common::TagId kMode13DeathGroup("insd");

// The least impulse of the projectiles a dying monster drops.
inline constexpr std::int32_t kLeastDropImpulse = 10;
// From this gameplay version a class-1 item with flags 0x20000 and 0x40000 bursts as its group.
inline constexpr std::int32_t kHeldGroupVersion = 1721;
// Fade records carry this kind in their body.
inline constexpr std::uint8_t kFadeRecordKind = 5;

// The serial a new fade record takes: the lowest that no holder, fade record, projectile or
// flown id uses.
std::uint16_t lowest_free_serial(const EngineWorld& world);
// The next group word of a fade record (0x8000 set; the counter runs 0 to 0x7FFF).
std::uint16_t take_group_word(EngineWorld& world);

// The whole death of the context's monster: its death effect by kind (41 special, 39 first
// group else second, 38 second else first), `insd` for mode 13, its inventory launched, its held
// objects released (slots in order, then the main one), then kill_monster with its map record.
EngineResult<void> monster_death(EngineHookContext& context, std::int32_t death_kind, WorldPoint point,
                                 std::int32_t impulse);
// The same for a monster a map action kills.
EngineResult<void> monster_death(MapActionContext& context, std::uint64_t monster, std::int32_t death_kind,
                                 WorldPoint point, std::int32_t impulse);

// What the unit hits tell the three death steps they run by id after a deadly hit.
struct DeathStepHit {
  std::uint32_t definition_flags = 0;  // 0x0200 shape events, 0x1000 no impulse
  std::uint16_t damage_type = 0;       // 8, 9 and 10 change the spawn flags
  std::int32_t impulse_factor = 0;     // 1/4096
  std::int32_t impulse = 0;
  std::uint16_t hit_kind = 0;  // a type-9 hit of kind 41 keeps the spawn flags
  WorldPoint point;
};

// The spawn flags and impulse the steps by id use.
std::uint32_t death_step_spawn_flags(const Monster& monster, const DeathStepHit& hit) noexcept;
std::int32_t death_step_impulse(const DeathStepHit& hit) noexcept;

// The three steps by id; each does nothing when no monster has the id and fails with "kill_monster:
// unit {} has no engine object" (187, 188, 186) when the monster has no object. The death-group
// step spawns only `insd`.
EngineResult<void> spawn_death_group_by_id(EngineHookContext& context, std::uint16_t monster_id,
                                           const DeathStepHit& hit);
EngineResult<void> release_held_objects_by_id(EngineHookContext& context, std::uint16_t monster_id,
                                              const DeathStepHit& hit);
EngineResult<void> launch_inventory_by_id(EngineHookContext& context, std::uint16_t monster_id,
                                          const DeathStepHit& hit);

// How a released item leaves: removed from the item list (a death), or through the carried-object
// step (the steps by id).
enum class HeldRelease : std::uint8_t { RemoveItem, CarriedObjectStep };

// What an item's projectile definition tells its release: its class (1: it may leave at once)
// and flags (0x400 leaves at once; 0x20000 with 0x40000 bursts as its group first).
struct HeldItemDefinition {
  std::uint32_t item_class = 0;
  std::uint32_t flags = 0;
};

// The definition of the item's projectile.
EngineResult<HeldItemDefinition> item_projectile_definition(const EngineWorld& world, common::TagId projectile);

// Releases one object the context's monster holds; whether it left the monster (only then is its
// slot cleared). "sub_50e950: {} holds object {}, not a projectile at rest" (161).
EngineResult<bool> release_held_object(EngineHookContext& context, const GroupRequest& spawn, std::int32_t item,
                                       HeldRelease how = HeldRelease::RemoveItem);
// The same with the item's definition already looked up.
EngineResult<bool> release_held_item(EngineHookContext& context, const GroupRequest& spawn, std::int32_t item,
                                     const HeldItemDefinition& definition, HeldRelease how);

// The holder with that id takes the item over: "replace_object: record {} has no object",
// "replace_object: object {} isn't at rest" (389).
EngineResult<void> replace_object(EngineWorld& world, std::int32_t item, std::int32_t holder_id);

// A monster a map action takes out of play leaves a fading copy (one draw at site 189 for its
// duration, 30 to 59 ticks) and is killed.
EngineResult<void> fade_monster_out(EngineHookContext& context);

}  // namespace tamarack::sim
