#include "tamarack/sim/tick_services.hpp"

#include "tamarack/sim/engine_orders.hpp"
#include "tamarack/sim/client_calls.hpp"
#include "tamarack/sim/command_execution.hpp"
#include "tamarack/sim/connectors.hpp"
#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/explosions.hpp"
#include "tamarack/sim/fire.hpp"
#include "tamarack/sim/input_watch.hpp"
#include "tamarack/sim/flight_pass.hpp"
#include "tamarack/sim/lightning.hpp"
#include "tamarack/sim/mesh_effects.hpp"
#include "tamarack/sim/model_placement.hpp"
#include "tamarack/sim/scoring_flags.hpp"
#include "tamarack/sim/weather_state.hpp"

namespace tamarack::sim {

namespace {

void feed_command_script(SimWorld& world, CommandScript& script) { queue_scripted_commands(world, script); }

// The input watch decides: an order it drops is consumed and never executed.
EngineResult<OfferAnswer> offer_command_to_map_actions(MapActions& runner, const OrderSummary& summary,
                                                       EngineWorld& engine, EngineRng rng, std::uint32_t tick) {
  MapActionContext context{engine, rng, static_cast<std::int32_t>(tick)};
  const EngineResult<bool> proceeds = watch_command(runner, summary, context);
  if (!proceeds) return std::unexpected(proceeds.error());
  return *proceeds ? OfferAnswer::Keep : OfferAnswer::Consumed;
}

EngineResult<bool> start_fire_step(EngineWorld& engine, EngineRng rng) { return fire_spread_timer_step(engine, rng); }

// The phase cycle is the weather's tick.
EngineResult<void> update_phase_cycle(EngineWorld& engine, EngineRng rng) {
  tick_weather(engine.particle_system, rng);
  return {};
}

// The queued requests run with the tick; the request step draws nothing.
EngineResult<void> run_attack_requests(EngineWorld& engine, std::uint32_t tick, EngineRng) {
  return run_queued_requests(engine, tick, 0);
}

// Completed by the combat code's final results.
std::vector<PlayerResult> collect_final_results(EngineWorld&) { return {}; }

constexpr TickServices kDefaultServices{
    execute_commands,   feed_command_script,    offer_command_to_map_actions,
    update_flight,      run_engine_step,        run_map_action_step,
    advance_world_mesh_effects, advance_lightning_bolt, start_fire_step,
    queue_fire_cell,    ignite_queued_fire_cell, advance_fire_effects,
    apply_explosion_damage, damage_target,      apply_fire_damage,
    update_phase_cycle, run_attack_requests,    update_connectors,
    update_flag_state,  step_held_model_animation, collect_final_results,
};

}  // namespace

const TickServices& default_tick_services() noexcept { return kDefaultServices; }

}  // namespace tamarack::sim
