#pragma once
// A projectile or an area effect that reaches an engine monster hits it through the engine's
// damage code, which needs the whole engine state: the engine part, the generator, its draw
// counts and the projectile list leave the world for the call and come back on every path. The
// hit is then reported as presentation events; a unit the hit killed goes through the kill
// handlers and is taken out of play. The two entry points are declared where their callers
// reach them: `hit_unit_with_projectile` (projectile_detonation.hpp) and
// `hit_unit_with_area_damage` (engine_seams.hpp); both are defined in unit_hits.cpp.

#include <cstdint>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_seams.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/monster_damage.hpp"
#include "tamarack/sim/projectile_detonation.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

// Both failures of a projectile hit carry this code.
inline constexpr std::uint32_t kUnitHitSite = 48;

// What the caller of a unit hit knows about it: the unit id it named (the unit's own id wins
// while it has one), the attacker word of the events, the damage definition with its id, and
// where the hit landed.
struct UnitHitCall {
  std::uint16_t unit_id = 0;
  std::uint32_t attacker = 0;
  common::TagId definition_id;
  tag::DamageDefinition definition;
  WorldPoint point;
};

// After the hit's engine call: the unit's extras take the hit-point word (vitality << 16), then
// `UnitDamaged`; a survivor in motion mode 15 adds `HitReaction`; a killed unit goes through
// handle_unit_killed (its error is returned) and `UnitKilled` follows, its extras leaving the map
// when no unit keeps its id. `model` is the engine model the caller holds (none: the calls run
// without one). An index past the units is a broken invariant.
EngineResult<void> report_unit_hit(SimWorld& world, std::uint32_t tick, std::uint64_t unit, const DamageImpact& impact,
                                   std::int32_t hit_before, const UnitHitCall& call, MapActions* model);

// The kill handlers of the unit at `unit`, in order: a unit in motion mode 14 loses its recovery
// mode; its death group; the three death steps by id (death group, inventory, held objects); then
// remove_killed_unit. The first error ends the handling and is returned.
EngineResult<void> handle_unit_killed(SimWorld& world, std::uint32_t tick, std::uint64_t unit, const DamageImpact& impact,
                                      std::int32_t amount, const UnitHitCall& call, MapActions* model);

// `kill_monster` with the unit's map record, through the engine call with the given model.
EngineResult<void> remove_killed_unit(SimWorld& world, std::uint32_t tick, MapActions* model, std::uint64_t unit);

}  // namespace tamarack::sim
