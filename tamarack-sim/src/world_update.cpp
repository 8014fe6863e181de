#include "tamarack/sim/world_update.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/engine_services.hpp"
#include "tamarack/sim/game_clock.hpp"
#include "tamarack/sim/model_placement.hpp"
#include "tamarack/sim/model_tag.hpp"
#include "tamarack/sim/monster_creation.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/network_control.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/world_phases.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint64_t kExtrasFactor = 0x94D049BB133111EBull;
constexpr std::uint64_t kRecordFactor = 0xBF58476D1CE4E5B9ull;
constexpr std::uint64_t kTickFactor = 0x517CC1B727220A95ull;
constexpr std::uint64_t kRngFactor = 0x9E3779B97F4A7C15ull;

constexpr std::uint32_t kNetworkedEnd = 0x80;
constexpr std::uint32_t kPlanningFlag = 1u << 23;
constexpr std::int32_t kConditionCeiling = 32767;

// The wind's words the drift reads: the step, the three drifting values and their targets.
constexpr std::size_t kDriftStepWord = 3;
constexpr std::size_t kDriftValueWord = 10;
constexpr std::size_t kDriftTargetWord = 13;

// Unsigned 64-bit arithmetic wraps modulo 2^64.
constexpr std::uint64_t widen(std::uint32_t value) noexcept { return value; }
constexpr std::uint64_t widen(std::int32_t value) noexcept { return static_cast<std::uint32_t>(value); }

bool held(const SimWorld& world) noexcept { return world.engine_error.has_value(); }

void hold(SimWorld& world, const EngineResult<void>& result) {
  if (!result) record_engine_error(world, result.error());
}

void run_mesh_effects(SimWorld& world, const TickServices& services) {
  EngineWorld engine = std::exchange(world.engine, engine_stand_in());
  services.apply_mesh_effects(engine, world);
  world.engine = std::move(engine);
}

void drift(SimWorld& world) {
  WindState& wind = *world.engine.wind_state;
  wind.countdown() = math::wrap_sub_i32(wind.countdown(), 1);
  if (wind.countdown() <= 0) init_wind_state(wind, world.rng(), kDriftSite);
  const std::int32_t step = wind.words[kDriftStepWord];
  for (std::size_t k = 0; k < 3; ++k) {
    std::int32_t& value = wind.words[kDriftValueWord + k];
    const std::int32_t target = wind.words[kDriftTargetWord + k];
    if (value > target) {
      value = std::max(math::wrap_sub_i32(value, step), target);
    } else if (value < target) {
      value = std::min(math::wrap_add_i32(value, step), target);
    }
  }
}

void run_environment(SimWorld& world, std::uint32_t tick, const TickServices& services) {
  EngineWorld& engine = world.engine;
  if (engine.particle_system.kind != kNoParticleSystem) {
    hold(world, services.update_phase_cycle(world.engine, world.rng()));
    if (held(world)) return;
  }
  if (std::ranges::any_of(engine.attack_requests, [](const AttackRequest& r) { return r.first_word != 0; })) {
    restore_monster_extras(world);
    hold(world, services.run_attack_requests(world.engine, tick, world.rng()));
    process_pending_constructions(world);
    if (held(world)) return;
  }
  if (world.engine.fire_active != 0) {
    run_fire_phase(world, tick, services);
    if (held(world)) return;
  }
  // Any connector asks for the update.
  if (!world.engine.connectors.empty()) {
    restore_monster_extras(world);
    services.update_connectors(world.engine);
    process_pending_constructions(world);
  }
  if (world.engine.wind_state) drift(world);
}

void run_model_animations(SimWorld& world, const TickServices& services) {
  const auto& instances = world.engine.model_animations.instances;
  if (std::ranges::none_of(instances, [](const ModelInstance& m) { return m.playing == 1; })) return;
  restore_monster_extras(world);
  const EngineResult<void> stepped = step_model_animations(world.engine, services.step_model_animation);
  hold(world, stepped);
  process_pending_constructions(world);
}

void step_world_countdown(SimWorld& world) {
  if (world.world_countdown > 0) {
    world.world_countdown -= 1;
  } else if (world.world_countdown < -1) {
    world.world_countdown += 1;
  }
}

template <typename Record>
const Record* first_with_handle(const std::vector<Record>& records, std::int32_t handle, bool skip_inactive) {
  for (const Record& record : records) {
    if (static_cast<std::int32_t>(record.body.model_handle) != handle) continue;
    if constexpr (requires { record.state; }) {
      if (skip_inactive && record.state == kProjectileInactive) continue;
    }
    return &record;
  }
  return nullptr;
}

void follow_attachments(SimWorld& world) {
  for (Attachment& attachment : world.engine.attachments) {
    if (attachment.state == kAttachmentInactive) continue;
    if (const auto* listed = first_with_handle(world.front.projectile_list.records.view(), attachment.handle, true)) {
      attachment.x = listed->x;
      attachment.y = listed->y;
    } else if (const auto* handed = first_with_handle(world.engine.converted_projectiles, attachment.handle, false)) {
      attachment.x = handed->x;
      attachment.y = handed->y;
    }
  }
}

void run_flags(SimWorld& world, std::uint32_t tick, const TickServices& services) {
  EngineWorld& engine = world.engine;
  const bool result_recorded = (engine.world_flags & kWorldResultRecorded) != 0;
  const bool full = !held(world) && ((!result_recorded && engine.statistics.sample_countdown <= 1) ||
                                     (result_recorded && engine.statistics.finished != 1));
  if (full) {
    run_flag_step(world, tick, [&services](EngineWorld& e, std::uint32_t t, std::uint32_t next, EngineRng rng) {
      services.update_flag_state(e, t, next, rng);
    });
  } else {
    services.update_flag_state(world.engine, tick, tick + 1, std::nullopt);
    if (auto left = std::exchange(world.engine.pending_warning, std::nullopt)) {
      record_engine_error(world, std::move(*left));
    }
  }
  if ((world.engine.world_flags & kWorldResultRecorded) != 0 && world.engine.flags_finished == 0) {
    world.engine.flags_finished = 1;
    if (world.play_mode == kPlayModeReplay) {
      world.engine.replay_finished = 1;
      world.engine.world_flags |= kWorldPaused;
    }
  }
}

void refresh_conditions(SimWorld& world) {
  for (const Monster& monster : world.engine.monsters) {
    if (monster.body.vitality < 1 || monster.id == 0) continue;
    MonsterExtras* extras = world.monster_extras.find(monster.id);
    if (extras == nullptr || extras->vitality < 1 || extras->engagement_state == kEngagementLeftAlone) continue;
    extras->vitality = std::min(monster.body.vitality, kConditionCeiling) << 16;
    extras->maximum_vitality = std::max<std::int32_t>(static_cast<std::int16_t>(monster.body.maximum_vitality), 0)
                               << 16;
  }
}

bool local_player_included(const EngineWorld& engine) noexcept {
  const std::vector<PlayerSlot>& slots = engine.players_record.slots;
  if (engine.local_player < 0 || static_cast<std::size_t>(engine.local_player) >= slots.size()) return false;
  return (slots[static_cast<std::size_t>(engine.local_player)].flags & kSlotNotPlaying) == 0;
}

// The game clock and what follows from the game's end or start in this tick.
void run_game_clock(SimWorld& world, std::uint32_t next_tick, const TickServices& services) {
  EngineWorld& engine = world.engine;
  const bool was_over = engine.game_over != 0;
  const bool started = step_game_end_countdown(engine, static_cast<std::int32_t>(next_tick), engine.game_options);
  const bool became_over = !was_over && engine.game_over != 0;
  const bool networked_end = (engine.game_options & kNetworkedEnd) != 0;
  if (became_over && engine.end_result_word == 0 && (!networked_end || local_player_included(engine))) {
    world.final_results.push_back(services.collect_final_results(world.engine));
  }
  if (became_over && world.control_queue && world.play_mode == kPlayModeNetworked && world.control_lock == 0 &&
      local_player_team(world.engine) != -1 && world.engine.gameplay_version >= kPauseRequestVersion &&
      networked_end) {
    static constexpr std::array<std::uint8_t, 4> kNoPayload{};
    world.local_commands.emplace_back(
        local::Decoded{decode_command(0, kUnstampedPlayer, kPauseRequestKind, kNoPayload)});
  }
  if (started) {
    world.planning_lock = 0;
    if (world.engine.gameplay_version >= kGameStartFlagVersion) {
      for (Monster& monster : world.engine.monsters) monster.flags2 &= ~kPlanningFlag;
    }
  }
}

}  // namespace

std::uint64_t next_state_hash(const SimWorld& world, std::uint64_t commands_executed) noexcept {
  std::uint64_t s = 0;
  for (const auto& [id, extras] : world.monster_extras) {
    const std::uint64_t view = (widen(extras.render_position.x) << 32) | widen(extras.render_position.z);
    s += (kExtrasFactor * widen(id)) ^ view;
  }
  for (const ProjectileRecord& record : world.front.projectile_list.records) {
    const std::uint64_t at = (widen(record.x) << 32) | widen(record.y);
    s += (kRecordFactor * widen(record.sequence_number)) ^ at;
  }
  return std::rotl(world.state_hash, 5) ^ (kRecordFactor * commands_executed) ^ (kTickFactor * widen(world.tick)) ^
         (kRngFactor * widen(world.rng_state)) ^ s;
}

TickResult update_world(SimWorld& world, std::uint64_t commands_executed, const TickServices& services) {
  const std::uint32_t tick = world.tick;

  const bool lightning_on_entry = !world.engine.lightning_bolts.empty();
  if (!held(world)) run_lightning_phase(world, tick, services);
  if (lightning_on_entry) refresh_solid_objects(world);

  services.update_flight(world, tick);
  refresh_solid_objects(world);

  if (!held(world)) services.engine_step(world, tick);

  if (!held(world) && !world.engine.mesh_effect_requests.empty()) run_mesh_effects(world, services);
  refresh_solid_objects(world);

  if (!held(world)) {
    services.map_action_step(world, tick);
    process_pending_constructions(world);
  }

  run_expanding_explosions_phase(world, tick, services);

  if (!held(world)) run_environment(world, tick, services);

  refresh_solid_objects(world);
  if (!held(world)) run_model_animations(world, services);

  step_world_countdown(world);
  follow_attachments(world);
  run_flags(world, tick, services);
  refresh_conditions(world);

  world.tick = tick + 1;
  run_game_clock(world, world.tick, services);

  if (world.play_mode == kPlayModeLocal) {
    world.periodic_countdown -= 1;
    if (world.periodic_countdown < 0) {
      queue_sync_check(world);
      world.periodic_countdown = kSyncCountdown;
    }
  }

  world.state_hash = next_state_hash(world, commands_executed);
  return TickResult{commands_executed, world.state_hash, world.tick, world.rng_state};
}

}  // namespace tamarack::sim
