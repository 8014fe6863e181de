#pragma once
// The operations of the flight, command, fire, lightning, combat and map-action code that one
// tick calls, gathered in one table so that the tick's own order and rules stand apart from
// them. default_tick_services() is the table the client's tick uses; tests hand in tables that
// record their calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/sim/command_conversion.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/explosions.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint16_t kBoltStains = 0x02;
inline constexpr std::uint16_t kBoltDamages = 0x04;
inline constexpr std::uint16_t kNoStainType = 0xFFFF;

// What advancing a lightning bolt gives: the points its head passed (the strikes), the
// definition's words, its damage, and its scorch value (`stain_type`) and reference
// (`stain_word`, -1 none).
struct BoltResult {
  std::vector<WorldPoint> strikes;
  common::TagId explosion_id;
  std::uint16_t flags = 0;
  DamageDefinition parameters;
  std::uint16_t stain_type = kNoStainType;
  std::int32_t stain_word = -1;
  std::int32_t linger_ticks = 0;
  std::int32_t fade_ticks = 0;
  std::int32_t margin = 0;
  std::int16_t head_speed = 0;
};

// What a map action waiting for a player order makes of one.
enum class OfferAnswer : std::uint8_t { Keep, Consumed };

struct TickServices {
  // Commands.
  std::uint64_t (*execute_commands)(SimWorld&, std::uint32_t tick);
  void (*feed_command_script)(SimWorld&, CommandScript&);
  EngineResult<OfferAnswer> (*offer_command_to_map_actions)(MapActions&, const OrderSummary&, EngineWorld&,
                                                            EngineRng, std::uint32_t tick);
  // Flight and the engine's own steps.
  void (*update_flight)(SimWorld&, std::uint32_t tick);
  void (*engine_step)(SimWorld&, std::uint32_t tick);
  void (*map_action_step)(SimWorld&, std::uint32_t tick);
  void (*apply_mesh_effects)(EngineWorld&, SimWorld&);
  // Lightning and fire.
  std::optional<BoltResult> (*advance_lightning_bolt)(EngineWorld&, std::size_t bolt);
  // The fire step: the spread timer, a neighbour of a burning cell queued, a queued cell lit
  // (its spread-table chance against one draw), the flame effects advanced.
  EngineResult<bool> (*start_fire_step)(EngineWorld&, EngineRng);
  void (*propose_fire_spread)(EngineWorld&, EngineRng, std::vector<FireRecord>& queue, const FireCell& fire,
                              std::int32_t x, std::int32_t y);
  EngineResult<void> (*ignite_fire_cell)(EngineWorld&, EngineRng, const FireRecord&);
  EngineResult<void> (*finish_fire_step)(EngineWorld&);
  // Combat and damage.
  GroupReport (*apply_explosion_damage)(SimWorld&, std::uint32_t tick, common::TagId definition_id,
                                        const DamageDefinition&, std::uint32_t attacker, std::uint32_t victim_kind,
                                        std::uint32_t victim_id, const std::optional<WorldPoint>& point);
  // One victim of a growing explosion.
  EngineResult<GroupReport> (*damage_target)(SimWorld&, std::uint32_t tick, const TargetRef&, const DamageRequest&);
  // A burning cell's area damage at the point, under the damage source the fire step set.
  EngineResult<void> (*apply_fire_damage)(SimWorld&, std::uint32_t tick, std::uint32_t attacker, const WorldPoint&);
  EngineResult<void> (*update_phase_cycle)(EngineWorld&, EngineRng);
  EngineResult<void> (*run_attack_requests)(EngineWorld&, std::uint32_t tick, EngineRng);
  void (*update_connectors)(EngineWorld&);
  // The flag phase; `rng` is given in its full form only. It leaves an error in the engine's
  // pending warning.
  void (*update_flag_state)(EngineWorld&, std::uint32_t tick, std::uint32_t next, std::optional<EngineRng> rng);
  EngineResult<void> (*step_model_animation)(ModelAnimations&, std::size_t index, EngineWorld&);
  std::vector<PlayerResult> (*collect_final_results)(EngineWorld&);
};

// The table the client's tick runs with. Each operation that a later part of the simulation
// brings answers neutrally until then: nothing runs, nothing is drawn, nothing fails.
const TickServices& default_tick_services() noexcept;

}  // namespace tamarack::sim
