#pragma once
// The sixteen per-monster operations through which the engine's movement code drives a
// monster's behaviour machine (modes, walking, targets, attack starts), bound to one monster at
// a time by a small context. The engine tick and the combat code run the same walking rules
// through them. Also the plain accessors of the engine's spatial query, and the interface of
// whole-world runs that the tick hands on to the code it calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/monster_header.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Monster flag bits are named by number, counted from the least significant.
constexpr std::uint32_t bit(unsigned n) noexcept { return 1u << n; }

class WorldTickHost;

// One monster's binding of the hooks: built on the stack by whoever steps the monster, never
// stored. `pending` is the map actions' runtime state, none while the world has none.
struct EngineHookContext {
  EngineWorld& world;
  MapActions* pending;
  EngineRng rng;
  WorldTickHost* host;  // handed on to effects and projectile groups; never called here
  std::uint64_t monster;
  std::uint32_t tick;

  // The same context for another monster (a hook acting on a second one).
  EngineHookContext bound_to(std::uint64_t other) const noexcept {
    return EngineHookContext{world, pending, rng, host, other, tick};
  }
  // The bound monster; an index past the list is a broken invariant.
  Monster& monster_record() const;
};

// The tick's name for the same context.
using TickContext = EngineHookContext;

// What starting a mode reports: whether a new sequence was set, and then the two frame-timing
// bytes it left in the monster's body (its ticks per frame and tick phase).
struct ModeStart {
  bool sequence_changed = false;
  std::uint8_t frame_a = 0;
  std::uint8_t frame_b = 0;

  friend bool operator==(const ModeStart&, const ModeStart&) = default;
};

struct MonsterFlagWords {
  std::uint32_t& flags;
  std::uint32_t& flags2;
};

// The operations in table order. Every operation acts on the context's monster; each result is
// success or the first engine error met, which the caller returns at once.
class EngineHooks {
 public:
  virtual ~EngineHooks() = default;

  // 0: the monster's two flag words.
  virtual MonsterFlagWords monster_flag_words(EngineHookContext& context) const = 0;
  // 1: starts a mode with its animation. Value source 0: mode value 0; 1: keep the current one;
  // 2: `value`.
  virtual EngineResult<ModeStart> hook_monster_attack(EngineHookContext& context, MonsterActionState& state,
                                                      std::uint8_t mode, std::uint8_t source,
                                                      std::uint8_t value) const = 0;
  // 2: activates the first map action with that identifier; 0, no list or no match do nothing.
  virtual EngineResult<void> trigger_map_action(EngineHookContext& context, std::int16_t identifier) const = 0;
  // 3: 0 when flags bit 31 is clear, else 6 with flags bit 3 and 1 without.
  virtual std::uint8_t walking_mode(EngineHookContext& context) const = 0;
  // 4: flags2 bit 10, from gameplay version 1301 on.
  virtual bool slowed_by_flag(EngineHookContext& context) const = 0;
  // 5
  virtual void set_mode_value(EngineHookContext& context, std::uint8_t value) const = 0;
  // 6
  virtual EngineResult<void> track_target(EngineHookContext& context, MonsterActionState& state) const = 0;
  // 7: flags bit 1.
  virtual bool triggers_map_actions(EngineHookContext& context) const = 0;
  // 8: clears flags bits 1 and 12.
  virtual void clear_waypoint_flags(EngineHookContext& context) const = 0;
  // 9
  virtual EngineResult<void> plan_path(EngineHookContext& context, MonsterActionState& state) const = 0;
  // 10: the body's flag bit 23.
  virtual bool walk_blocked(EngineHookContext& context) const = 0;
  // 11: the collision step of a walking monster; gives its collision word.
  virtual EngineResult<std::uint32_t> collide_step(EngineHookContext& context, MonsterActionState& state,
                                                   const Terrain* terrain) const = 0;
  // 12: gives whether the monster's action changed.
  virtual EngineResult<bool> retarget(EngineHookContext& context, MonsterActionState& state) const = 0;
  // 13
  virtual EngineResult<void> next_mode(EngineHookContext& context, MonsterActionState& state) const = 0;
  // 14
  virtual EngineResult<void> start_attack(EngineHookContext& context, MonsterActionState& state) const = 0;
  // 15
  virtual EngineResult<void> finish_move(EngineHookContext& context, MonsterActionState& state,
                                         std::uint32_t collision) const = 0;
};

// The binding the engine tick, the hook bodies, the step handlers and the combat code pass.
const EngineHooks& tick_engine_hooks() noexcept;

// The index of the first map action with that identifier; none for identifier 0 or no list.
std::optional<std::size_t> find_map_action(const MapActions* pending, std::int16_t identifier) noexcept;

// The definition of the monster; an index past either list is a broken invariant.
const MonsterDefinition& monster_definition(const EngineWorld& world, std::uint64_t monster);

// The sequence table of a collection; empty when the world has none for it.
std::span<const SequenceEntry> sequence_table_entry(const EngineWorld& world, common::TagId collection) noexcept;

// Whole-world runs: the simulation world implements these around a detached engine part (make
// a projectile, step one, bump a ball). The engine tick hands the host on and never calls it.

// The arguments of a projectile to make. Monster indices and flying-record serials of 0xFFFF
// name none.
inline constexpr std::uint16_t kNoRequestIndex = 0xFFFF;
inline constexpr std::uint32_t kNoParentObject = 0xFFFFFFFF;
// Request flags: 0x04 the object starts waiting (state 1), 0x08 in state 4 (wins over 0x04);
// 0x10 the target point is given; 0x100 replaced (dropped from the record); the rest are copied.
inline constexpr std::uint16_t kRequestStartsWaiting = 0x04;
inline constexpr std::uint16_t kRequestStartsInStateFour = 0x08;
inline constexpr std::uint16_t kRequestTargetPoint = 0x10;
inline constexpr std::uint16_t kRequestReplaced = 0x100;

struct ProjectileRequest {
  common::TagId definition;  // its 'proj' tag
  WorldPoint point;          // where it starts
  std::uint32_t parent_object = kNoParentObject;  // whose shape state it may inherit
  WorldPoint target_point;                        // read only with kRequestTargetPoint
  std::uint16_t flags = 0;
  std::array<std::int16_t, 3> direction{};  // 256 = the full speed
  std::uint16_t facing = 0;
  std::uint16_t elevation = 0;
  std::uint16_t ownership = 0;  // 256 for group members
  std::uint16_t owner = kNoRequestIndex;          // monster index
  std::uint16_t parent_record = kNoRequestIndex;  // a flying record's serial
  std::uint16_t target = kNoRequestIndex;         // monster index

  friend bool operator==(const ProjectileRequest&, const ProjectileRequest&) = default;
};

// An explosion to set off.
struct DetonationRequest {
  std::uint32_t explosion = 0;
  WorldPoint point;
  std::uint32_t flags = 0;
  std::int16_t source = -1;  // monster index

  friend bool operator==(const DetonationRequest&, const DetonationRequest&) = default;
};

// What a detonation, or a flight step that ended in one, reports back.
struct DetonationResult {
  std::uint32_t projectile = 0;
  std::uint32_t explosion = 0;
  WorldPoint point;

  friend bool operator==(const DetonationResult&, const DetonationResult&) = default;
};

// The caller's side of a whole-world run: its detached engine part, its generator, its pending
// map-action record, a context value, and the monster it is stepping with that monster's state
// record taken out of the engine's list.
struct DetachedRun {
  EngineWorld& engine;
  EngineRng rng;
  std::optional<MapActions>& pending;
  std::uint32_t context_value = 0;
  std::uint64_t monster = 0;
  std::optional<MovementModel>& state;
};

class WorldTickHost {
 public:
  virtual ~WorldTickHost() = default;
  // The serial of the projectile made; none when it was refused or ended at once.
  virtual EngineResult<std::optional<std::uint32_t>> create_projectile(DetachedRun& run,
                                                                      const ProjectileRequest& request) = 0;
  // None when there is no such projectile or it is gone after its step.
  virtual EngineResult<std::optional<DetonationResult>> step_projectile(DetachedRun& run, std::uint32_t projectile) = 0;
  // The unit being stepped bumps the ball with that object id.
  virtual EngineResult<void> bump_ball(DetachedRun& run, std::int16_t ball, std::int16_t impulse) = 0;
};

}  // namespace tamarack::sim
