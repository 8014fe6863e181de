#pragma once
// Whole-world routines run from inside engine code. While the engine steps a monster the world
// is taken apart: its engine part, the monster's state record and its generator are held by the
// running code. `DetachedWorldRun` puts the world together around one routine (make a
// projectile, step one projectile's flight, bump a ball), runs it, and takes the world apart again
// exactly as it found it, so that only the routine's effects remain. Also the plain read-outs
// engine code has of the world through the smaller host and the flight code's two query tables.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// The three operations' common frame: puts the world together around `routine` (the caller's
// engine part, generator, projectile list, pending map-action record and monster state moved
// in; the world's own parked), runs it, and takes the world apart again as it was. Only the
// routine's effects remain; its result is returned as it came.
template <typename Routine>
auto run_detached_routine(SimWorld& world, DetachedRun& run, Routine&& routine) {
  EngineWorld& detached = run.engine;
  const std::uint64_t n = run.monster;
  if (detached.monster_motion_records.size() < n + 1) detached.monster_motion_records.resize(n + 1);
  detached.monster_motion_records[n] = run.state;
  if (run.state) set_monster_position(detached, n, run.state->x, run.state->y);
  run.rng.exchange_with(world.rng_state, world.draw_counts, world.draw_total);
  std::swap(world.front.projectile_list, detached.projectile_list);
  // The world's stand-in engine goes to the caller's slot meanwhile.
  std::swap(world.engine, detached);
  refresh_solid_objects(world);
  rekey_monster_extras(world);

  const std::uint8_t nested_before = std::exchange(world.nested_run, 1);
  std::optional<MapActions> own_actions = std::exchange(world.detached_actions, std::move(run.pending));
  run.pending.reset();
  const std::uint32_t own_context = std::exchange(world.detached_context, run.context_value);

  auto result = std::forward<Routine>(routine)();

  world.nested_run = nested_before;
  if (world.detached_actions) run.pending = std::move(world.detached_actions);
  world.detached_actions = std::move(own_actions);
  world.detached_context = own_context;

  collect_monster_extras(world.engine.monsters, world.monster_extras, world.engine.monster_motion_records);
  std::swap(world.engine, detached);
  std::swap(world.front.projectile_list, detached.projectile_list);
  detached.solid_objects.clear();
  run.rng.exchange_with(world.rng_state, world.draw_counts, world.draw_total);
  if (n < detached.monster_motion_records.size() && detached.monster_motion_records[n]) {
    run.state = std::move(detached.monster_motion_records[n]);
    detached.monster_motion_records[n].reset();
  }
  return result;
}

class DetachedWorldRun final : public WorldTickHost {
 public:
  explicit DetachedWorldRun(SimWorld& world) noexcept : world_(&world) {}

  EngineResult<std::optional<std::uint32_t>> create_projectile(DetachedRun& run,
                                                              const ProjectileRequest& request) override;
  // Takes the projectile with that id out of the list for one flight step and puts it back when
  // it survives; none when no listed projectile has the id or it is gone after its step.
  EngineResult<std::optional<DetonationResult>> step_projectile(DetachedRun& run, std::uint32_t projectile) override;
  EngineResult<void> bump_ball(DetachedRun& run, std::int16_t ball, std::int16_t impulse) override;

 private:
  SimWorld* world_;
};

// One unit as the smaller host reports it.
struct HostUnitEntry {
  std::uint16_t id = 0;
  std::uint32_t value = 0;        // the body's model handle
  std::uint32_t model_value = 0;  // the body's flag word
  std::int16_t side = -1;         // the statistics row, -1 when the attack-AI list is shorter
  std::uint8_t status = 0;

  friend bool operator==(const HostUnitEntry&, const HostUnitEntry&) = default;
};

// The plain accessors of the smaller engine host over a whole world (each a read).
class WorldReadHost {
 public:
  WorldReadHost(SimWorld& world, std::uint32_t value) noexcept : world_(&world), value_(value) {}

  // 0
  const FrontState& world_records() const noexcept { return world_->front; }
  // 2
  EngineRng rng() noexcept { return world_->rng(); }
  // 4: none for an index with bit 15 set or past the monster list.
  std::optional<HostUnitEntry> unit_entry(std::uint16_t index) const noexcept;
  // 8: the current map-action record's context value and its number of map actions.
  std::array<std::uint32_t, 2> map_action_words() const noexcept;
  // 14: the map's 16-bit word set at load.
  std::uint16_t world_word() const noexcept { return world_->engine.mesh_word; }
  // 20
  std::uint32_t host_value() const noexcept { return value_; }

 private:
  SimWorld* world_;
  std::uint32_t value_;
};

// The flight code's two query tables: slot 4 of each.
struct FlightQueryA {
  std::uint32_t value = 0;
  std::uint32_t query_value() const noexcept { return value; }
};
struct FlightQueryB {
  const SimWorld* world = nullptr;
  std::uint16_t world_word() const noexcept { return world->engine.mesh_word; }
};

}  // namespace tamarack::sim
