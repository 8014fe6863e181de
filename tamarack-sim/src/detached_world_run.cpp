#include "tamarack/sim/detached_world_run.hpp"

#include <algorithm>
#include <utility>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/projectile_flight.hpp"
#include "tamarack/sim/spatial_grid.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kSolidMask = kProjectileSolid | kProjectilePassing;

// A listed projectile whose flight can change the solid objects.
bool moves_solid(const ProjectileRecord& p) noexcept {
  return p.state != kProjectileInactive && (p.state & kProjectileFirstPhase) == 0 && (p.flags & kSolidMask) == kProjectileSolid;
}

// Puts the world together around `routine`, runs it and takes the world apart again as it was.
template <typename Routine>
auto run_put_together(SimWorld& world, DetachedRun& run, Routine&& routine) {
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
  std::optional<PendingCommands> own_actions = std::exchange(world.detached_actions, std::move(run.pending));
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

}  // namespace

EngineResult<std::optional<std::uint32_t>> DetachedWorldRun::create_projectile(DetachedRun& run,
                                                                              const ProjectileRequest& request) {
  SimWorld& world = *world_;
  return run_put_together(world, run, [&] { return new_projectile(world, request); });
}

EngineResult<std::optional<DetonationResult>> DetachedWorldRun::step_projectile(DetachedRun& run,
                                                                               std::uint32_t projectile) {
  SimWorld& world = *world_;
  return run_put_together(world, run, [&]() -> EngineResult<std::optional<DetonationResult>> {
    ProjectileList& list = world.front.projectile_list;
    const auto found = std::find_if(list.records.begin(), list.records.end(),
                                    [projectile](const ProjectileRecord& p) { return p.id == projectile; });
    if (found == list.records.end()) return std::optional<DetonationResult>{};
    ProjectileRecord flown = std::move(*found);
    list.records.erase(found);
    record_list_remove(list.ids, flown.id);
    if (moves_solid(flown)) refresh_solid_objects(world);
    auto step = flight_step_projectile(world, flown, world.detached_context);
    if (!step) return std::unexpected(std::move(step.error()));
    if (!step->survives) return std::optional<DetonationResult>{};
    const bool solid = moves_solid(flown);
    record_list_add(list.ids, flown.id);
    list.records.push_back(std::move(flown));
    if (solid) refresh_solid_objects(world);
    return std::move(step->result);
  });
}

EngineResult<std::optional<DetonationResult>> DetachedWorldRun::detonate(DetachedRun& run,
                                                                        const DetonationRequest& request) {
  SimWorld& world = *world_;
  return run_put_together(world, run, [&] { return sim::detonate(world, request); });
}

std::optional<HostUnitEntry> WorldReadHost::unit_entry(std::uint16_t index) const noexcept {
  const EngineWorld& engine = world_->engine;
  if ((index & 0x8000) != 0 || index >= engine.monsters.size()) return std::nullopt;
  const Monster& m = engine.monsters[index];
  const AttackAiRecord* record = attack_ai_record(engine, index);
  return HostUnitEntry{m.id, m.body.model_handle, m.body.object_flags,
                       record != nullptr ? static_cast<std::int16_t>(record->statistics_row) : std::int16_t{-1},
                       static_cast<std::uint8_t>(m.presentation.status)};
}

std::array<std::uint32_t, 2> WorldReadHost::map_action_words() const noexcept {
  const auto& actions = world_->detached_actions;
  return {world_->detached_context, actions ? static_cast<std::uint32_t>(actions->map_actions.size()) : 0u};
}

}  // namespace tamarack::sim
