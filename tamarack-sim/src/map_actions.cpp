#include "tamarack/sim/map_actions.hpp"

#include <utility>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_attacks.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/map_action.hpp"

namespace tamarack::sim {

namespace {

using common::FourCC;

constexpr std::uint32_t kActivationDelaySite = 222;
constexpr std::uint32_t kRescheduleDelaySite = 224;
constexpr std::uint32_t kGameModeThreeSite = 221;
constexpr std::uint32_t kFallbackDrawSite = 0xFFFFFFFE;
constexpr std::int32_t kMaxActivationDepth = 64;
constexpr std::size_t kMaxNestedExecutions = 3;
constexpr std::uint16_t kFirstRuntimeId = 0x8000;
constexpr std::int32_t kPresentationRulesVersion = 1721;
constexpr std::int32_t kRuntimeActivationVersion = 1720;
constexpr std::uint16_t kGameModeAllMonsters = 3;
constexpr std::size_t kListedActionLimit = 5;
constexpr std::size_t kCasualtyActionLimit = 30;

thread_local std::optional<std::vector<std::string>> t_map_action_log;
thread_local std::optional<std::vector<MapActionTraceRecord>> t_map_action_trace;
// The type text of the executing action, kept so that counting an execution allocates nothing.
thread_local std::string t_type_text;

std::string_view type_text_scratch(const MapAction& action) {
  t_type_text.clear();
  if (action.type_code == kNoMapActionType) {
    t_type_text = "----";
  } else {
    common::fourcc_display(FourCC::from_be(action.type_code), t_type_text);
  }
  return t_type_text;
}

MapAction& action_at(MapActions& actions, std::size_t index) {
  if (index >= actions.actions.size()) common::broken_invariant("map action past the table");
  return actions.actions[index];
}

// The identifier a value slot names: its low 16 bits, signed.
std::int16_t slot_identifier(std::int32_t slot) noexcept { return static_cast<std::int16_t>(slot); }

// The slots of a parameter its count covers.
std::size_t listed_slots(const MapActionParam& param) noexcept {
  if (param.count <= 0) return 0;
  return std::min(static_cast<std::size_t>(param.count), param.values.size());
}

// The due tick after `tick`: plus the delay and, with a random delay, its share of one draw.
std::int32_t delayed_tick(const MapAction& action, std::int32_t tick, EngineRng rng, std::uint32_t site) {
  std::int32_t due = math::wrap_add_i32(tick, action.delay);
  if (action.delay_random > 0) {
    const auto d = static_cast<std::int32_t>(engine_random(rng, site));
    due = math::wrap_add_i32(due, math::asr_i32(math::wrap_mul_i32(action.delay_random, d), 16));
  }
  return due;
}

void log_switch(const MapActions& actions, std::size_t index, char letter, std::int32_t tick) {
  if (!t_map_action_log) return;
  const MapAction& a = actions.actions[index];
  t_map_action_log->push_back(fmt::format("{} {} #{}/{}/{}", tick, letter, index, a.id, map_action_type_text(a)));
}

void log_execution(const MapActions& actions, std::size_t index, MapActionResult result, const MapActionContext& context) {
  if (!t_map_action_log) return;
  const MapAction& a = actions.actions[index];
  t_map_action_log->push_back(fmt::format("{} P #{}/{}/{} kind={} flags=0x{:X} time={} result=0x{:X} rng={}",
                                          context.tick, index, a.id, map_action_type_text(a), a.expiry, a.flags,
                                          a.due_tick, result, context.rng.state()));
}

bool any_listed_succeeded(const MapActions& actions, const MapActionParam& param) {
  for (std::size_t k = 0; k < listed_slots(param); ++k) {
    const auto found = find_map_action_by_id(actions, slot_identifier(param.values[k]));
    if (found && (actions.actions[*found].flags & kMapActionSucceeded) != 0) return true;
  }
  return false;
}

enum class Blocked : std::uint8_t { No, Inhibited, MissingPrerequisite };

Blocked blocking_of(const MapActions& actions, std::size_t index) {
  for (const MapActionParam& p : actions.actions[index].params) {
    if (p.count <= 0) continue;
    if (p.code == FourCC("inhi")) {
      if (any_listed_succeeded(actions, p)) return Blocked::Inhibited;
    } else if (p.code == FourCC("prer")) {
      if (!any_listed_succeeded(actions, p)) return Blocked::MissingPrerequisite;
    }
  }
  return Blocked::No;
}

// Calls `step(found, index)` for every identifier listed in the action's own parameters coded
// `code` (count above 0), in order; the first error ends the walk. The table may grow meanwhile,
// so nothing is held across a step.
template <typename Step>
EngineResult<void> for_each_listed(MapActions& actions, std::size_t index, FourCC code, Step&& step) {
  for (std::size_t p = 0; p < actions.actions[index].params.size(); ++p) {
    if (actions.actions[index].params[p].code != code) continue;
    for (std::size_t k = 0; k < listed_slots(actions.actions[index].params[p]); ++k) {
      const auto found = find_map_action_by_id(actions, slot_identifier(actions.actions[index].params[p].values[k]));
      if (auto done = step(found.has_value(), found.value_or(0)); !done) return done;
    }
  }
  return {};
}

// Activates, at depth 0, the actions named by the first `limit` values of one parameter.
EngineResult<void> activate_named(MapActions& actions, const MapActionParam* param, std::size_t limit,
                                  MapActionContext& context) {
  // Activation changes flags and due ticks only, so the parameter stays where it is.
  if (param == nullptr) return {};
  const std::size_t n = std::min(listed_slots(*param), limit);
  for (std::size_t k = 0; k < n; ++k) {
    const auto found = find_map_action_by_id(actions, slot_identifier(param->values[k]));
    if (auto done = activate_map_action(actions, found.has_value(), found.value_or(0), context, 0); !done) return done;
  }
  return {};
}

void clear_handler_states(MapActions& actions, std::size_t index) {
  actions.unclaimed_states.erase(index);
  actions.milling_states.erase(index);
  actions.melee_states.erase(index);
  actions.legion_states.erase(index);
  actions.guerrilla_states.erase(index);
  actions.suicide_states.erase(index);
  actions.follow_states.erase(index);
  actions.assassin_states.erase(index);
  actions.surround_states.erase(index);
  actions.test_units_memory.erase(index);
}

bool expires(std::int16_t expiry, MapActionResult r) {
  const bool done = (r & kMapActionDone) != 0;
  const bool succeeded = (r & kMapActionResultSucceeded) != 0;
  switch (expiry) {
    case kExpiryOnExecution:
      return done;
    case kExpiryOnSuccess:
      return done && succeeded;
    case kExpiryNever:
      return false;
    case kExpiryOnFailure:
      return done && !succeeded;
    default:
      return true;
  }
}

// The execution after the stack guard and the push: lists, type table, handler.
EngineResult<MapActionResult> execute_pushed(MapActions& actions, std::size_t index, MapActionContext& context) {
  const Blocked blocked = blocking_of(actions, index);
  if (blocked != Blocked::No) {
    const FourCC list = blocked == Blocked::Inhibited ? FourCC("acin") : FourCC("acmp");
    auto ran = for_each_listed(actions, index, list, [&](bool found, std::size_t target) {
      return activate_map_action(actions, found, target, context, 0);
    });
    if (!ran) return std::unexpected(ran.error());
    return MapActionResult{0};
  }

  for (std::size_t p = 0; p < actions.actions[index].params.size(); ++p) {
    const FourCC code = actions.actions[index].params[p].code;
    const bool executes = code == FourCC("trsi");
    if (!executes && code != FourCC("acot") && code != FourCC("acoe")) continue;
    for (std::size_t k = 0; k < listed_slots(actions.actions[index].params[p]); ++k) {
      const auto found = find_map_action_by_id(actions, slot_identifier(actions.actions[index].params[p].values[k]));
      if (executes) {
        if (!found) continue;
        if (auto r = execute_map_action(actions, *found, context); !r) return std::unexpected(r.error());
      } else if (auto r = activate_map_action(actions, found.has_value(), found.value_or(0), context, 0); !r) {
        return std::unexpected(r.error());
      }
    }
  }

  const std::uint32_t type = actions.actions[index].type_code;
  if (type == kNoMapActionType) return kMapActionDone;

  const std::string_view text = type_text_scratch(actions.actions[index]);
  if (auto counted = actions.executions_by_type.find(text); counted != actions.executions_by_type.end()) {
    ++counted->second;
  } else {
    actions.executions_by_type.emplace(std::string(text), 1);
  }

  const MapActionTypeRow* row = find_map_action_type(type);
  const std::int32_t version = context.engine.gameplay_version;
  if (row == nullptr || row->minimum_version >= version) return kMapActionDone;

  const bool presentation = version >= kPresentationRulesVersion && (row->flags & kPresentationType) != 0;
  const bool for_player = presentation && find_map_action_param(actions, index, 0, FourCC("plyr"), true, kParamInt) != nullptr;
  EngineResult<MapActionResult> handled = dispatch_map_action(actions, index, context);
  MapActionResult result = 0;
  if (handled) {
    if (for_player ||
        (presentation && find_map_action_param(actions, index, 0, FourCC("team"), true, kParamInt) != nullptr)) {
      result = kMapActionDone;
    } else {
      result = *handled | kMapActionDone;
    }
  } else if (const auto bridged = actions.fallback_draws.find(index); bridged != actions.fallback_draws.end()) {
    const std::uint32_t draws = bridged->second.draws;
    for (std::uint32_t d = 0; d < draws; ++d) engine_random(context.rng, kFallbackDrawSite);
    actions.skipped_actions.push_back(SkippedMapAction{
        index, fmt::format("{} (bridged {}: {})", map_action_type_text(actions.actions[index]), draws, display_with_prefix(handled.error())), context.tick});
    result = kMapActionDone;
  } else if (actions.lenient) {
    actions.skipped_actions.push_back(SkippedMapAction{index, map_action_type_text(actions.actions[index]), context.tick});
    result = kMapActionDone;
  } else {
    return std::unexpected(std::move(handled.error()));
  }
  action_at(actions, index).flags &= ~(kMapActionSucceeded | kMapActionWasJustActivated);
  return result;
}

}  // namespace

bool MapActionStack::holds(std::size_t index) const noexcept {
  for (std::size_t i = 0; i < size; ++i) {
    if (entries[i] == index) return true;
  }
  return false;
}

MapActions build_map_actions(const tag::MapActions& decoded) {
  MapActions out = empty_map_actions();
  out.actions.reserve(decoded.actions.size());
  for (const tag::MapAction& d : decoded.actions) {
    MapAction a;
    a.params.reserve(d.parameters.size());
    for (const tag::MapActionParameter& p : d.parameters) {
      a.params.push_back(MapActionParam{p.values, p.name, p.type, static_cast<std::int16_t>(p.count)});
    }
    a.type_code = d.type;
    a.flags = d.flags;
    a.delay = static_cast<std::int32_t>(d.delay_1);
    a.delay_random = static_cast<std::int32_t>(d.delay_2);
    a.due_tick = static_cast<std::int32_t>(d.time);
    a.id = static_cast<std::int16_t>(d.id);
    a.expiry = d.deactivates;
    out.actions.push_back(std::move(a));
  }
  const auto first = static_cast<std::uint16_t>(decoded.actions.size() ^ 0x8000u);
  out.next_runtime_id = first >= 0x8001 ? first : kFirstRuntimeId;
  return out;
}

MapActions empty_map_actions() { return MapActions{}; }

std::string map_action_type_text(const MapAction& action) {
  if (action.type_code == kNoMapActionType) return "----";
  return common::fourcc_display(FourCC::from_be(action.type_code));
}

std::optional<std::size_t> find_map_action_by_id(const MapActions& actions, std::int16_t id) noexcept {
  if (id == 0) return std::nullopt;
  for (std::size_t i = 0; i < actions.actions.size(); ++i) {
    if (actions.actions[i].id == id) return i;
  }
  return std::nullopt;
}

EngineResult<void> update_map_actions(MapActions& actions, MapActionContext& context) {
  if ((context.tick & 31) != 0) return {};
  if (auto taken = take_pending_runtime_actions(actions, context); !taken) return taken;
  if (!actions.initialised) {
    for (std::size_t i = 0; i < actions.actions.size(); ++i) {
      const MapAction& a = actions.actions[i];
      if (a.id == 0 || (a.flags & kMapActionInitiallyActive) == 0) continue;
      if (auto done = activate_map_action(actions, true, i, context, 0); !done) return done;
    }
    actions.initialised = true;
  }
  EngineWorld& engine = context.engine;
  rebuild_unit_summaries(engine);
  engine.map_attacks.clear();
  engine.map_attack_budget = 0;
  if (engine.game_mode == kGameModeAllMonsters) {
    return std::unexpected(
        EngineError{"update_map_actions in game mode 3 (attack_with_all_monster_indexes)", kGameModeThreeSite});
  }

  for (std::size_t i = 0; i < actions.actions.size(); ++i) {
    {
      const MapAction& a = actions.actions[i];
      if (a.id == 0 || (a.flags & kMapActionActive) == 0 || a.due_tick > context.tick) continue;
    }
    const auto executed = execute_map_action(actions, i, context);
    if (!executed) return std::unexpected(executed.error());
    const MapActionResult r = *executed;
    if (actions.after_execution) {
      if (auto after = actions.after_execution(i, context); !after) return after;
    }
    if (auto taken = take_pending_runtime_actions(actions, context); !taken) return taken;
    log_execution(actions, i, r, context);

    if ((r & kMapActionDone) != 0) {
      if ((r & kMapActionResultSucceeded) != 0) {
        if (auto s = succeed_map_action(actions, i, context); !s) return s;
      } else {
        actions.actions[i].flags &= ~kMapActionSucceeded;
        if (auto f = run_activation_lists(actions, i, FourCC("acof"), FourCC("deof"), context, 0); !f) return f;
      }
    }

    const bool deactivate = (r & kMapActionDeactivate) != 0 || expires(actions.actions[i].expiry, r);
    if (actions.actions[i].id == 0) continue;
    if (deactivate) {
      if (auto d = deactivate_map_action(actions, true, i, context, 0); !d) return d;
    } else {
      MapAction& a = actions.actions[i];
      a.due_tick = (a.flags & kMapActionOnlyInitialDelay) != 0
                       ? context.tick
                       : delayed_tick(a, context.tick, context.rng, kRescheduleDelaySite);
    }
  }
  return run_map_attacks(engine);
}

EngineResult<MapActionResult> execute_map_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  action_at(actions, index);
  MapActionStack& stack = actions.execution_stack;
  const std::size_t depth = stack.size;
  EngineResult<MapActionResult> result = MapActionResult{0};
  if (depth <= kMaxNestedExecutions && !stack.holds(index)) {
    stack.entries[stack.size++] = index;
    result = execute_pushed(actions, index, context);
    --actions.execution_stack.size;
  }
  if (result && t_map_action_trace) {
    t_map_action_trace->push_back(MapActionTraceRecord{index, depth, context.tick, *result});
  }
  return result;
}

EngineResult<void> activate_map_action(MapActions& actions, bool found, std::size_t index, MapActionContext& context,
                                       std::int32_t depth) {
  if (depth >= kMaxActivationDepth || !found) return {};
  action_at(actions, index);
  log_switch(actions, index, 'A', context.tick);
  {
    const std::uint32_t flags = actions.actions[index].flags;
    if ((flags & kMapActionActive) != 0) return {};
    if ((flags & kMapActionActivatesOnlyOnce) != 0 && (flags & kMapActionHasBeenActivated) != 0) return {};
  }
  if (auto lists = run_activation_lists(actions, index, FourCC("acoa"), FourCC("deoa"), context, depth); !lists) {
    return lists;
  }
  MapAction& a = actions.actions[index];
  a.flags |= kMapActionActive | kMapActionHasBeenActivated | kMapActionWasJustActivated;
  a.due_tick = (a.flags & kMapActionNoInitialDelay) != 0 ? context.tick
                                                         : delayed_tick(a, context.tick, context.rng, kActivationDelaySite);
  return {};
}

EngineResult<void> deactivate_map_action(MapActions& actions, bool found, std::size_t index, MapActionContext& context,
                                         std::int32_t depth) {
  if (depth >= kMaxActivationDepth || !found) return {};
  action_at(actions, index);
  log_switch(actions, index, 'D', context.tick);
  if ((actions.actions[index].flags & kMapActionActive) == 0) return {};
  if (auto lists = run_activation_lists(actions, index, FourCC("acod"), FourCC("deod"), context, depth); !lists) {
    return lists;
  }
  MapAction& a = actions.actions[index];
  a.flags &= ~kMapActionActive;
  if ((a.flags & kMapActionClearsIdOnDeactivation) != 0) a.id = 0;
  return {};
}

EngineResult<void> succeed_map_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  action_at(actions, index).flags |= kMapActionSucceeded;
  if (auto lists = run_activation_lists(actions, index, FourCC("acos"), FourCC("deos"), context, 0); !lists) {
    return lists;
  }
  if (actions.actions[index].expiry == kExpiryOnSuccess) return deactivate_map_action(actions, true, index, context, 1);
  return {};
}

EngineResult<void> run_activation_lists(MapActions& actions, std::size_t index, FourCC activating, FourCC deactivating,
                                        MapActionContext& context, std::int32_t depth) {
  if (depth >= kMaxActivationDepth) return {};
  action_at(actions, index);
  for (std::size_t p = 0; p < actions.actions[index].params.size(); ++p) {
    const FourCC code = actions.actions[index].params[p].code;
    const bool deactivates = code == deactivating;
    if (!deactivates && code != activating) continue;
    for (std::size_t k = 0; k < listed_slots(actions.actions[index].params[p]); ++k) {
      const auto found = find_map_action_by_id(actions, slot_identifier(actions.actions[index].params[p].values[k]));
      auto done = deactivates ? deactivate_map_action(actions, found.has_value(), found.value_or(0), context, depth + 1)
                              : activate_map_action(actions, found.has_value(), found.value_or(0), context, depth + 1);
      if (!done) return done;
    }
  }
  return {};
}

std::size_t add_runtime_map_action(MapActions& actions, std::uint32_t type_code, std::int16_t subject) {
  const std::uint16_t id = actions.next_runtime_id == 0 ? kFirstRuntimeId : actions.next_runtime_id;
  actions.next_runtime_id = id == 0xFFFF ? kFirstRuntimeId : static_cast<std::uint16_t>(id + 1);
  MapAction a;
  a.type_code = type_code;
  a.flags = kMapActionInitiallyActive;
  a.expiry = kExpiryOnSuccess;
  a.id = static_cast<std::int16_t>(id);
  a.params.push_back(MapActionParam{{subject}, FourCC("subj"), kParamMonster, 1});
  for (std::size_t i = 0; i < actions.actions.size(); ++i) {
    if (actions.actions[i].id != 0) continue;
    clear_handler_states(actions, i);
    actions.actions[i] = std::move(a);
    return i;
  }
  actions.actions.push_back(std::move(a));
  return actions.actions.size() - 1;
}

EngineResult<void> take_pending_runtime_actions(MapActions& actions, MapActionContext& context) {
  EngineWorld& engine = context.engine;
  if (engine.pending_behaviours.empty()) return {};
  const std::vector<PendingBehaviour> queue = std::exchange(engine.pending_behaviours, {});
  for (const PendingBehaviour& request : queue) {
    const std::size_t index =
        add_runtime_map_action(actions, request.behaviour, static_cast<std::int16_t>(request.monster_id));
    engine.behaviour_actions.insert_or_assign(request.monster_index, index);
    if (actions.initialised && engine.gameplay_version > kRuntimeActivationVersion) {
      if (auto done = activate_map_action(actions, true, index, context, 0); !done) return done;
    }
  }
  return {};
}

EngineResult<void> activate_listed_actions(MapActions& actions, std::size_t index, FourCC code,
                                           MapActionContext& context) {
  return activate_named(actions, find_map_action_param(actions, index, 0, code, true, kParamAction), kListedActionLimit,
                        context);
}

EngineResult<bool> activate_named_actions(MapActions& actions, std::size_t index, FourCC code,
                                          MapActionContext& context) {
  const MapActionParam* param = find_map_action_param(actions, index, 0, code, true, kParamAction);
  if (auto done = activate_named(actions, param, kCasualtyActionLimit, context); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return param != nullptr;
}

EngineResult<bool> deactivate_named_actions(MapActions& actions, std::size_t index, FourCC code,
                                            MapActionContext& context) {
  const MapActionParam* param = find_map_action_param(actions, index, 0, code, true, kParamAction);
  if (param == nullptr) return false;
  // Deactivation changes flags only, so the parameter stays where it is.
  const std::size_t n = std::min(listed_slots(*param), kCasualtyActionLimit);
  for (std::size_t k = 0; k < n; ++k) {
    const auto found = find_map_action_by_id(actions, slot_identifier(param->values[k]));
    if (auto done = deactivate_map_action(actions, found.has_value(), found.value_or(0), context, 0); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  return true;
}

EngineResult<void> activate_casualty_actions(MapActions& actions, std::size_t index, MapActionContext& context) {
  return activate_named(actions, find_map_action_param(actions, index, 0, FourCC("casu"), true, kParamAction),
                        kCasualtyActionLimit, context);
}

void map_action_log_enable() {
  if (!t_map_action_log) t_map_action_log.emplace();
}
void map_action_log_disable() noexcept { t_map_action_log.reset(); }
bool map_action_log_enabled() noexcept { return t_map_action_log.has_value(); }
std::vector<std::string> map_action_log_take() {
  if (!t_map_action_log) return {};
  return std::exchange(*t_map_action_log, {});
}

void map_action_trace_enable() {
  if (!t_map_action_trace) t_map_action_trace.emplace();
}
void map_action_trace_disable() noexcept { t_map_action_trace.reset(); }
std::vector<MapActionTraceRecord> map_action_trace_take() {
  if (!t_map_action_trace) return {};
  return std::exchange(*t_map_action_trace, {});
}

// Completed by the unit AI's sight.
EngineResult<void> update_monster_visibility(EngineWorld&, std::uint64_t) { return {}; }

EngineResult<void> run_map_actions_tick(EngineWorld& world, std::uint32_t tick, EngineRng rng) {
  if (!world.pending_commands) return {};
  MapActions actions = std::move(*world.pending_commands);
  world.pending_commands.reset();
  if ((tick & 31) == 0) rebuild_spatial_grid(world);
  MapActionContext context{world, rng, static_cast<std::int32_t>(tick)};
  EngineResult<void> result = update_map_actions(actions, context);
  finish_spatial_grid(world);
  world.pending_commands = std::move(actions);
  return result;
}

}  // namespace tamarack::sim
