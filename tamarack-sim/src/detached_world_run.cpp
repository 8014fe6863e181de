#include "tamarack/sim/detached_world_run.hpp"

#include <algorithm>
#include <utility>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/projectile_flight.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/stains.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kSolidMask = kProjectileSolid | kProjectilePassing;

// A listed projectile whose flight can change the solid objects.
bool moves_solid(const ProjectileRecord& p) noexcept {
  return p.state != kProjectileInactive && (p.state & kProjectileFirstPhase) == 0 && (p.flags & kSolidMask) == kProjectileSolid;
}

}  // namespace

EngineResult<std::optional<std::uint32_t>> DetachedWorldRun::create_projectile(DetachedRun& run,
                                                                              const ProjectileRequest& request) {
  SimWorld& world = *world_;
  return run_detached_routine(world, run, [&] { return new_projectile(world, request); });
}

EngineResult<std::optional<DetonationResult>> DetachedWorldRun::step_projectile(DetachedRun& run,
                                                                               std::uint32_t projectile) {
  SimWorld& world = *world_;
  return run_detached_routine(world, run, [&]() -> EngineResult<std::optional<DetonationResult>> {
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

EngineResult<void> DetachedWorldRun::bump_ball(DetachedRun& run, std::int16_t ball, std::int16_t impulse) {
  SimWorld& world = *world_;
  return run_detached_routine(world, run, [&] { return push_bumped_ball(world, run.monster, ball, impulse); });
}

std::optional<HostUnitEntry> WorldReadHost::unit_entry(std::uint16_t index) const noexcept {
  const EngineWorld& engine = world_->engine;
  if ((index & 0x8000) != 0 || index >= engine.monsters.size()) return std::nullopt;
  const Monster& m = engine.monsters[index];
  const AttackAiState* record = attack_ai_record(engine, index);
  return HostUnitEntry{m.id, m.body.model_handle, m.body.object_flags,
                       record != nullptr ? static_cast<std::int16_t>(record->statistics_row) : std::int16_t{-1},
                       static_cast<std::uint8_t>(m.presentation.status)};
}

std::array<std::uint32_t, 2> WorldReadHost::map_action_words() const noexcept {
  const auto& actions = world_->detached_actions;
  return {world_->detached_context, actions ? static_cast<std::uint32_t>(actions->actions.size()) : 0u};
}

}  // namespace tamarack::sim
