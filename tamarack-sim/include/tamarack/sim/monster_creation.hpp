#pragma once
// Keeping the world's per-monster extras in step with the engine's monsters: building the extras
// and movement models of the monsters the engine made or revealed during a step, dropping the
// extras of monsters that went away, writing the movement models back into their monsters, and
// loading a unit's movement definition from the run-time map data.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/map_query.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kMakeVisibleSite = 416;
inline constexpr std::uint32_t kNewMonsterSite = 289;

// After every engine step: the queued monsters' extras, the recomputed passability bytes, the
// terrain copies, the map-action records and the step's movement orders. Failures are recorded
// as the world's engine error (the first one wins) and the work goes on.
void process_pending_constructions(SimWorld& world);

// Builds the extras (and movement models) of the monsters the engine queued. Without map data
// the queue is left as it is.
void construct_new_monsters(SimWorld& world);

// A fresh record under `id` (any earlier one is dropped), grounded on the view grid when the
// world has one; gives the id.
std::uint32_t insert_monster_extras(SimWorld& world, std::uint32_t id, common::TagId unit_tag, std::uint8_t team,
                                    RenderPoint position);

// A movement model for monster `m` at (x, y) with that facing, bound to it (speed, passability
// and index from the monster); a definition detail it cannot reproduce is forgotten. The
// carried-object refresh's failure is handed back with the model.
struct BuiltModel {
  MovementModel model;
  EngineResult<void> refreshed;
};
BuiltModel build_bound_model(EngineWorld& engine, std::uint64_t m, const MovementDefinition& definition,
                             std::int32_t x, std::int32_t y, std::uint16_t facing);

// The unit tag the monster's attack-AI record names, in code order; none for 0 or no record.
std::optional<common::TagId> attack_ai_unit_tag(const EngineWorld& engine, std::uint64_t monster);

// A unit placement's render position as 16.16 values.
RenderPoint placement_render_point(const tag::UnitPlacement& placement) noexcept;

// A marker's facing: the 16-bit word at its stored byte 56.
std::uint16_t marker_facing(const tag::MeshMarker& marker) noexcept;

// Drops the extras of the monsters that no longer carry the id they had before the step
// (`ids_before[i]` for monster index i, 0 for an empty slot), following the step's id changes.
void prune_monster_extras(SimWorld& world, std::span<const std::uint16_t> ids_before);

// Writes every movement model's position, facing and velocity back into its monster.
void restore_monster_extras(SimWorld& world);

// The movement definition of a unit from the map data's tag table: 'unit', then 'mons' and
// 'core' with the collection's sequence table (the engine world's when given and it has the
// collection, else built from the '.256' tag for the map's unit types). Failure texts: "unit {}
// missing", "mons {} missing", "core {} missing", "collection {} missing", or the sequence
// table's or the definition's own text.
std::expected<MovementDefinition, std::string> load_movement_definition(const MapData& data, common::TagId unit_tag,
                                                                       const EngineWorld* engine,
                                                                       std::int32_t gameplay_version);

}  // namespace tamarack::sim
