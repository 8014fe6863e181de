#pragma once
// A service table for the tick tests that writes the name of every call it receives (with its
// tick where it has one) into one list, and otherwise answers as the client's table does.

#include <string>
#include <vector>

#include "tamarack/sim/tick_services.hpp"

namespace tamarack::sim::fixtures {

inline std::vector<std::string>& tick_calls() {
  static std::vector<std::string> calls;
  return calls;
}

inline void note(std::string name) { tick_calls().push_back(std::move(name)); }
inline void note(const char* name, std::uint32_t tick) { note(std::string(name) + " " + std::to_string(tick)); }

// Starts from the client's table with every operation recording its call.
inline TickServices recording_services() {
  TickServices s = default_tick_services();
  tick_calls().clear();
  s.execute_commands = [](SimWorld&, std::uint32_t t) -> std::uint64_t {
    note("execute", t);
    return 0;
  };
  s.feed_command_script = [](SimWorld&, CommandScript&) { note("script"); };
  s.update_flight = [](SimWorld&, std::uint32_t t) { note("flight", t); };
  s.engine_step = [](SimWorld&, std::uint32_t t) { note("engine", t); };
  s.map_action_step = [](SimWorld&, std::uint32_t t) { note("map actions", t); };
  s.apply_mesh_effects = [](EngineWorld&, SimWorld&) { note("mesh effects"); };
  s.advance_lightning_bolt = [](EngineWorld&, std::size_t i) -> std::optional<BoltResult> {
    note("bolt", static_cast<std::uint32_t>(i));
    return std::nullopt;
  };
  s.start_fire_step = [](EngineWorld&, EngineRng) -> EngineResult<bool> {
    note("fire start");
    return false;
  };
  s.damage_target = [](SimWorld&, std::uint32_t t, const TargetRef&, const DamageRequest&) -> EngineResult<GroupReport> {
    note("explosion victim", t);
    return GroupReport{};
  };
  s.update_phase_cycle = [](EngineWorld&, EngineRng) -> EngineResult<void> {
    note("phase cycle");
    return {};
  };
  s.run_attack_requests = [](EngineWorld&, std::uint32_t t, EngineRng) -> EngineResult<void> {
    note("attacks", t);
    return {};
  };
  s.update_connectors = [](EngineWorld&) { note("connectors"); };
  s.update_flag_state = [](EngineWorld&, std::uint32_t t, std::uint32_t, std::optional<EngineRng> rng) {
    note(rng ? "flags full" : "flags light", t);
  };
  s.step_model_animation = [](ModelAnimations&, std::size_t i, EngineWorld&) -> EngineResult<void> {
    note("animation", static_cast<std::uint32_t>(i));
    return {};
  };
  s.collect_final_results = [](EngineWorld&) -> std::vector<PlayerResult> {
    note("final results");
    return {PlayerResult{}};
  };
  return s;
}

}  // namespace tamarack::sim::fixtures
