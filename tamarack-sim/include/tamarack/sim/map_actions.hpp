#pragma once
// A map's scripted actions kept alive inside the engine world: the runtime record, activation
// and deactivation with their chains of listed actions, the update of every 32nd tick, the
// execution of one action (nesting guard, inhibit and prerequisite lists, the type table,
// result bits) and the actions made at run time for monsters with an AI action type. Also what
// monsters' steps and the world ask of the map actions: refreshing what a moved monster can
// see, the map actions' step of a tick and the offer of the client's input.
//
// Light on purpose: the world holds the record, so this header cannot include world.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"

namespace tamarack::tag {
struct MapActions;
}

namespace tamarack::sim {

struct EngineWorld;

// What every map-action operation and handler gets: the world, the generator and the tick.
struct MapActionContext {
  EngineWorld& engine;
  EngineRng rng;
  std::int32_t tick = 0;
};

// Bits of MapAction::flags.
inline constexpr std::uint32_t kMapActionInitiallyActive = 0x001;
inline constexpr std::uint32_t kMapActionActivatesOnlyOnce = 0x002;
inline constexpr std::uint32_t kMapActionNoInitialDelay = 0x004;
inline constexpr std::uint32_t kMapActionOnlyInitialDelay = 0x008;
inline constexpr std::uint32_t kMapActionClearsIdOnDeactivation = 0x010;
inline constexpr std::uint32_t kMapActionActive = 0x020;
inline constexpr std::uint32_t kMapActionSucceeded = 0x040;
inline constexpr std::uint32_t kMapActionHasBeenActivated = 0x080;
inline constexpr std::uint32_t kMapActionWasJustActivated = 0x100;

// Values of MapAction::expiry: when an executed action deactivates (anything above 4 acts as 0).
inline constexpr std::int16_t kExpiryOnTrigger = 0;
inline constexpr std::int16_t kExpiryOnExecution = 1;
inline constexpr std::int16_t kExpiryOnSuccess = 2;
inline constexpr std::int16_t kExpiryNever = 3;
inline constexpr std::int16_t kExpiryOnFailure = 4;

// The outcome bits of one execution. Handlers give succeeded and deactivate; the execution adds
// done.
using MapActionResult = std::uint32_t;
inline constexpr MapActionResult kMapActionDone = 0x1;
inline constexpr MapActionResult kMapActionResultSucceeded = 0x2;
inline constexpr MapActionResult kMapActionDeactivate = 0x4;

// The type code of an action without a type.
inline constexpr std::uint32_t kNoMapActionType = 0xFFFFFFFF;

// Parameter kinds (0 to 22).
inline constexpr std::uint16_t kParamFlag = 0;
inline constexpr std::uint16_t kParamString = 1;
inline constexpr std::uint16_t kParamMonster = 2;
inline constexpr std::uint16_t kParamAction = 3;
inline constexpr std::uint16_t kParamAngle = 4;
inline constexpr std::uint16_t kParamInt = 5;
inline constexpr std::uint16_t kParamDistance = 6;
inline constexpr std::uint16_t kParamField = 7;
inline constexpr std::uint16_t kParamFixed = 8;
inline constexpr std::uint16_t kParamPrgr = 9;
inline constexpr std::uint16_t kParamStli = 10;
inline constexpr std::uint16_t kParamSoun = 11;
inline constexpr std::uint16_t kParamProj = 12;
inline constexpr std::uint16_t kParamPoint2d = 13;
inline constexpr std::uint16_t kParamRect2d = 14;
inline constexpr std::uint16_t kParamObject = 15;
inline constexpr std::uint16_t kParamModel = 16;
inline constexpr std::uint16_t kParamSoundSource = 17;
inline constexpr std::uint16_t kParamPoint3d = 18;
inline constexpr std::uint16_t kParamLpgr = 19;
inline constexpr std::uint16_t kParamModelAnim = 20;
inline constexpr std::uint16_t kParamScenery = 21;
inline constexpr std::uint16_t kParamScenTag = 22;

// One parameter of an action: its data as 32-bit slots (byte elements zero-extended, 16-bit
// ones sign-extended, larger ones one slot per 32-bit word), its code, kind and declared count.
struct MapActionParam {
  std::vector<std::int32_t> values;
  common::FourCC code;
  std::uint16_t kind = 0;
  std::int16_t count = 0;

  friend bool operator==(const MapActionParam&, const MapActionParam&) = default;
};

// One action; its index is its place in MapActions::actions.
struct MapAction {
  std::vector<MapActionParam> params;
  std::uint32_t type_code = kNoMapActionType;  // first character in the top byte
  std::uint32_t flags = 0;
  std::int32_t delay = 0;
  std::int32_t delay_random = 0;
  std::int32_t due_tick = 0;
  std::int16_t id = 0;  // 0: none, never executed or found
  std::int16_t expiry = 0;

  friend bool operator==(const MapAction&, const MapAction&) = default;
};

// An action whose handler failed and was passed over.
struct SkippedMapAction {
  std::size_t index = 0;
  std::string text;
  std::int32_t tick = 0;

  friend bool operator==(const SkippedMapAction&, const SkippedMapAction&) = default;
};

// Bits of InputWatch::watch_flags.
inline constexpr std::uint32_t kWatchClearsKind = 0x1;  // a fire clears watched_kind
inline constexpr std::uint32_t kWatchKeeps = 0x2;       // a fire leaves the other flags alone
inline constexpr std::uint32_t kWatchFired = 0x4;
inline constexpr std::uint32_t kWatchTimed = 0x8;

// The input watch armed by the `snif` action: which local input or player command it waits for
// (watched_kind, 0 nothing), the action that armed it, and the timer that reruns that action's
// lists while the player keeps doing something else (next_check -1: at once).
struct InputWatch {
  std::uint32_t armed = 0;  // 1: armed
  std::uint32_t watch_flags = 0;
  std::int32_t repeat_delay = 0;
  std::int32_t repeat_random = 0;
  std::int32_t next_check = 0;
  std::int16_t watched_kind = 0;
  std::int16_t watch_action = 0;

  friend bool operator==(const InputWatch&, const InputWatch&) = default;
};

// Queues for the host and per-action handler state; their fields arrive with the actions that
// fill them.
struct SoundRequest {
  friend bool operator==(const SoundRequest&, const SoundRequest&) = default;
};
struct CameraAction {
  friend bool operator==(const CameraAction&, const CameraAction&) = default;
};
struct LocalProjectileGroupTrigger {
  friend bool operator==(const LocalProjectileGroupTrigger&, const LocalProjectileGroupTrigger&) = default;
};
struct UnclaimedActionState {
  friend bool operator==(const UnclaimedActionState&, const UnclaimedActionState&) = default;
};
struct MeanActionState {
  friend bool operator==(const MeanActionState&, const MeanActionState&) = default;
};
// The melee action's memory: its formation, the decision's preference distance and the last
// decision (-1 none, 1 map attack, 0 formation move), which the next decision reads as its mode.
struct MeleeState {
  std::int32_t formation = 0;
  std::int32_t prefer = 0;
  std::int16_t last_decision = 0;

  friend bool operator==(const MeleeState&, const MeleeState&) = default;
};
// A legion between executions: up to six groups moved as one body along a line or around a
// centre, with the phase (0 moving, 1 attacking) and the figures its decisions compare against.
struct LegionState {
  struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const Point&, const Point&) = default;
  };
  // One group; a group the set-up did not reach keeps every field zero.
  struct LegionGroup {
    Point offset;       // slot, in the legion's own frame
    Point centroid;     // (-1, -1) without units
    Point last_target;  // the point last given
    std::int32_t formation = 0;
    std::int32_t guard_group = 0;  // -1 none
    std::uint32_t first_unit = 0;
    std::uint16_t facing_offset = 0;
    std::int16_t unit_action = 0;  // the action whose `subj` gives the units; -1 none
    std::int16_t unit_count = 0;
    std::uint16_t was_near = 0;
    std::uint16_t last_facing = 0;

    friend bool operator==(const LegionGroup&, const LegionGroup&) = default;
  };

  std::array<LegionGroup, 6> groups{};
  Point line_start;  // the centre in circle mode
  Point line_end;
  std::int32_t attack_range_moving = 0;
  std::int32_t attack_range_attacking = 0;
  Point position;
  std::uint32_t flags = 0;
  std::int32_t view_range = 0;
  std::int32_t power_ratio = 0;     // 16.16
  std::int32_t loss_threshold = 0;  // 16.16
  std::int32_t reference_vitality = 0;
  std::int32_t strength = 0;
  std::int32_t prefer_distance = 0;
  std::uint32_t group_count = 0;
  std::int16_t action_index = 0;
  std::int16_t phase = 0;
  std::uint16_t facing = 0;
  std::int16_t radius = 0;

  friend bool operator==(const LegionState&, const LegionState&) = default;
};
// The `girl` band: its units, rally point, radii and timid-mode countdown settings.
struct GuerrillaState {
  // One unit of the band. Lost when `id` is 0 or no longer the id of the monster at `monster`.
  struct Unit {
    std::uint64_t monster = 0;
    std::uint16_t id = 0;
    std::int16_t recorded_vitality = 0;
    std::uint16_t state = 0;
    std::int16_t target = 0;
    std::uint16_t flags = 0;  // 0x1 holds an object, 0x2 never picks objects up
    std::int16_t timer = 0;

    friend bool operator==(const Unit&, const Unit&) = default;
  };
  std::vector<Unit> units;
  std::int32_t rally_x = 0;
  std::int32_t rally_y = 0;
  std::int32_t radius = 20480;
  std::int32_t pickup_radius = 20480;
  std::int32_t reevaluation = 1;
  std::uint32_t flags = 0;  // 0x1 an execution completed, 0x2 a rally point was given
  std::uint16_t action_index = 0;
  std::uint16_t near_ratio = 64;
  std::uint16_t far_ratio = 256;
  std::int16_t team = 0;

  friend bool operator==(const GuerrillaState&, const GuerrillaState&) = default;
};
// One unit of a suicide band: its monster (0xFFFF until resolved), the identifier `subj` gave,
// the executions left chasing a class-1 group and the executions left before it acts.
struct SuicideUnit {
  std::uint16_t monster = 0xFFFF;
  std::uint16_t id = 0;
  std::uint16_t countdown = 0;
  std::uint16_t delay = 0;

  friend bool operator==(const SuicideUnit&, const SuicideUnit&) = default;
};
struct SuicideState {
  std::vector<SuicideUnit> units;
  std::uint32_t flags = 0;  // 0x1 an execution completed, 0x2 dumb mode
  std::int32_t countdown_reload = 20;
  std::int32_t enemy_threshold = 3;
  std::int32_t strength_threshold = 0x10000;
  std::int32_t strength_margin = 3072;
  std::int32_t friend_range = 4096;
  std::int16_t start_action = -1;

  friend bool operator==(const SuicideState&, const SuicideState&) = default;
};
// Bits of FollowState::flags.
inline constexpr std::uint32_t kFollowPointValid = 0x01;
inline constexpr std::uint32_t kFollowFar = 0x02;
inline constexpr std::uint32_t kFollowNothingToEscort = 0x04;
inline constexpr std::uint32_t kFollowEscortListGiven = 0x08;
inline constexpr std::uint32_t kFollowStop = 0x10;
inline constexpr std::uint32_t kFollowBlind = 0x20;

// The follow action's memory: the band's centre and the point last ordered, its flags, the
// radius and gap read once, and the action whose lists name the band and the escorts.
struct FollowState {
  struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const Point&, const Point&) = default;
  };
  Point centroid;
  Point last_point;
  std::uint32_t flags = 0;
  std::int32_t radius = 0;
  std::int32_t follow_distance = 0;
  std::uint16_t subject_action = 0;
  std::int16_t reserved = 0;

  friend bool operator==(const FollowState&, const FollowState&) = default;
};
// One unit of an assassin band: its monster (-1 until resolved), the identifier `subj` gave and
// the executions left before it acts.
struct AssassinUnit {
  std::int16_t monster = -1;
  std::uint16_t id = 0;
  std::uint16_t delay = 0;

  friend bool operator==(const AssassinUnit&, const AssassinUnit&) = default;
};
struct AssassinState {
  std::vector<AssassinUnit> units;
  std::uint32_t flags = 0;  // 0x1 an execution completed
  std::int16_t action_index = 0;

  friend bool operator==(const AssassinState&, const AssassinState&) = default;
};
struct SurroundState {
  std::int32_t losses_allowed = -1;  // -1: losses never end the closing-in
  std::int32_t countdown = -1;
  std::int16_t attacking = 0;
  std::int16_t initial_count = -1;

  friend bool operator==(const SurroundState&, const SurroundState&) = default;
};

// What a `tuni` action remembers between executions: its vitality reference (16.16) and the
// largest number of units it has seen.
struct TestUnitsMemory {
  std::int32_t vitality = 0;
  std::uint16_t unit_count = 0;

  friend bool operator==(const TestUnitsMemory&, const TestUnitsMemory&) = default;
};

// An action whose handler failure is bridged by this many draws.
struct FallbackDraws {
  std::uint32_t draws = 0;

  friend bool operator==(const FallbackDraws&, const FallbackDraws&) = default;
};

// One map attack a map action queued for the closing pass of the map-action tick.
struct MapAttackRequest {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> units;  // (monster index, identifier)
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t no_radius = 0;  // 1: every enemy summary qualifies
  std::int32_t radius = 0;

  friend bool operator==(const MapAttackRequest&, const MapAttackRequest&) = default;
};

// Actions being executed, outermost first; never more than four.
struct MapActionStack {
  std::array<std::size_t, 4> entries{};
  std::size_t size = 0;

  bool holds(std::size_t index) const noexcept;

  friend bool operator==(const MapActionStack&, const MapActionStack&) = default;
};

template <typename State>
using MapActionStates = std::map<std::size_t, State>;

using MapActionAfterExecution = std::function<EngineResult<void>(std::size_t, MapActionContext&)>;

// The runtime record of one engine world; copied with it.
struct MapActions {
  std::vector<MapAction> actions;
  MapActionStack execution_stack;
  std::vector<SkippedMapAction> skipped_actions;
  std::vector<SoundRequest> sound_requests;
  std::vector<CameraAction> camera_moves;
  std::vector<LocalProjectileGroupTrigger> local_projectile_groups;
  InputWatch input_watch;
  MapActionStates<UnclaimedActionState> unclaimed_states;
  MapActionStates<MeanActionState> milling_states;
  MapActionStates<MeleeState> melee_states;
  MapActionStates<LegionState> legion_states;
  MapActionStates<GuerrillaState> guerrilla_states;
  MapActionStates<SuicideState> suicide_states;
  MapActionStates<FollowState> follow_states;
  MapActionStates<AssassinState> assassin_states;
  MapActionStates<SurroundState> surround_states;
  MapActionStates<FallbackDraws> fallback_draws;
  MapActionStates<TestUnitsMemory> test_units_memory;
  std::map<std::string, std::uint64_t, std::less<>> executions_by_type;
  MapActionAfterExecution after_execution;  // empty at load
  std::uint64_t lpgr_count = 0;
  std::int32_t mission_count = 0;
  std::uint16_t next_runtime_id = 0;
  std::int16_t input_watch_mode = 0;
  bool initialised = false;
  bool lenient = false;
};

// The record of a decoded table: every action with a copy of its parameters, everything else
// empty; the first run-time identifier is 0x8000 + the action count (0x8000 when that leaves
// 0x8001..0xFFFF).
MapActions build_map_actions(const tag::MapActions& decoded);
// A record without actions.
MapActions empty_map_actions();

// The update: works on ticks that are multiples of 32 only. Error 221 in game mode 3.
EngineResult<void> update_map_actions(MapActions& actions, MapActionContext& context);

// Runs one action now, whatever its active flag and due tick; 0 while four executions nest or
// the action is already executing.
EngineResult<MapActionResult> execute_map_action(MapActions& actions, std::size_t index, MapActionContext& context);

// Activation and deactivation: nothing when `found` is false or at depth 64 and more.
EngineResult<void> activate_map_action(MapActions& actions, bool found, std::size_t index, MapActionContext& context,
                                       std::int32_t depth);
EngineResult<void> deactivate_map_action(MapActions& actions, bool found, std::size_t index, MapActionContext& context,
                                         std::int32_t depth);
// Marks the action succeeded, runs its success lists, and deactivates it when it expires on
// success.
EngineResult<void> succeed_map_action(MapActions& actions, std::size_t index, MapActionContext& context);
// Activates the actions listed in the action's own parameters coded `activating`, deactivates
// those coded `deactivating`, at depth + 1.
EngineResult<void> run_activation_lists(MapActions& actions, std::size_t index, common::FourCC activating,
                                        common::FourCC deactivating, MapActionContext& context, std::int32_t depth);

// A run-time action for a monster's AI action type: the next run-time identifier (0x8000 to
// 0xFFFF), initially active, expiring on success, with "subj" naming the monster. Takes the
// first slot without identifier (its old state dropped), else appends; gives the index.
std::size_t add_runtime_map_action(MapActions& actions, std::uint32_t type_code, std::int16_t subject);
// Turns the world's queued run-time requests into actions, filed in the world's key map, and
// activated at once once the record is initialised (from gameplay version 1721).
EngineResult<void> take_pending_runtime_actions(MapActions& actions, MapActionContext& context);

// The four characters of the type, or "----".
std::string map_action_type_text(const MapAction& action);

// The first action with that identifier; none for 0.
std::optional<std::size_t> find_map_action_by_id(const MapActions& actions, std::int16_t id) noexcept;

// Activates (depth 0) the actions named by up to 5 values of the action's kind-3 parameter
// `code` (links followed).
EngineResult<void> activate_listed_actions(MapActions& actions, std::size_t index, common::FourCC code,
                                           MapActionContext& context);
// The unit AI's lists: activates (or deactivates), at depth 0, the actions named by up to 30
// values of the action's kind-3 parameter `code` (links followed; a value naming no action passes
// "not found"). Tells whether the parameter is there.
EngineResult<bool> activate_named_actions(MapActions& actions, std::size_t index, common::FourCC code,
                                          MapActionContext& context);
EngineResult<bool> deactivate_named_actions(MapActions& actions, std::size_t index, common::FourCC code,
                                            MapActionContext& context);
// Activates (depth 0) the actions named by up to 30 values of the action's first kind-3 "casu".
EngineResult<void> activate_casualty_actions(MapActions& actions, std::size_t index, MapActionContext& context);

// The type table's row of one type: the version a type needs to exceed, and its presentation
// bit. Provided by the type dispatch.
inline constexpr std::uint8_t kPresentationType = 0x01;
struct MapActionTypeRow {
  std::uint32_t type_code = 0;
  std::int16_t minimum_version = 0;
  std::uint8_t flags = 0;
};
const MapActionTypeRow* find_map_action_type(std::uint32_t type_code) noexcept;
// Runs the handler of the action's type (without done).
EngineResult<MapActionResult> dispatch_map_action(MapActions& actions, std::size_t index, MapActionContext& context);

// The per-thread map-action log (text lines) and trace (one record per execution); both off by
// default and filled only while on.
void map_action_log_enable();
void map_action_log_disable() noexcept;
bool map_action_log_enabled() noexcept;
std::vector<std::string> map_action_log_take();

struct MapActionTraceRecord {
  std::size_t index = 0;
  std::size_t depth = 0;  // executions nested around it
  std::int32_t tick = 0;
  MapActionResult result = 0;

  friend bool operator==(const MapActionTraceRecord&, const MapActionTraceRecord&) = default;
};
void map_action_trace_enable();
void map_action_trace_disable() noexcept;
std::vector<MapActionTraceRecord> map_action_trace_take();

EngineResult<void> update_monster_visibility(EngineWorld& world, std::uint64_t monster);

// The map actions' step of a tick: nothing without map actions; otherwise the record is taken
// out of the world for the update (a record stored meanwhile is dropped when it goes back), and
// every 32nd tick the monster grid is rebuilt for it first. The grid is left inactive.
EngineResult<void> run_map_actions_tick(EngineWorld& world, std::uint32_t tick, EngineRng rng);

// The client's input set: 128 flags and a word.
struct InputOffer {
  std::array<std::uint64_t, 2> flags{};
  std::uint16_t word = 0;
};

// Offers the input to a map action that waits for input; gives the runner's answer.
EngineResult<bool> run_input_map_action(MapActions& runner, const InputOffer& input, EngineWorld& world,
                                        EngineRng rng, std::uint32_t tick);

// Marks a team that lost its last player eliminated and deals with its marker units.
EngineResult<void> eliminate_team(EngineWorld& world, std::int16_t team, std::optional<EngineRng> rng);

}  // namespace tamarack::sim
