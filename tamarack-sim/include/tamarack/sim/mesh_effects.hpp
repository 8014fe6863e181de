#pragma once
// Mesh effects: ripples through the ground. A ring starts at a map vertex, widens each tick and
// lifts (or sinks) the heights under it, carrying what rests on the ground up and down with it;
// the ground moves each tick by this tick's lift less last tick's, so it settles back once the
// ring has passed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

struct EngineWorld;
struct SimWorld;

inline constexpr std::size_t kMaxMeshEffects = 16;

// The fields of a 'meef' definition the effects read (by tag offset).
struct MeshEffectShape {
  bool inverted = false;           // bit 0 of the word at 4
  std::int16_t strength = 0;       // 8: the lift at the ring's centre at radius 0
  std::int16_t maximum_radius = 0; // 10
  std::int16_t falloff = 0;        // 12: in 1/256
  std::int16_t growth = 0;         // 14: world units a tick
  std::int16_t start_radius = 0;   // 20
};
MeshEffectShape mesh_effect_shape(const MeshEffectDefinition& definition) noexcept;

// Starts an effect of a known definition centred on the vertex nearest (x, y), keeping `value`
// (the caller's ground height there): in the first free slot, else appended while fewer than 16
// are listed. Nothing happens for an unknown definition or a full list.
void add_mesh_effect(const TagTables& definitions, std::vector<MeshEffectRequest>& effects, common::TagId definition,
                     std::int32_t x, std::int32_t y, std::int32_t value);

// What the caller keeps in step with the engine's heights; each may be absent.
struct MeshEffectCopies {
  TerrainMeshRecord* grid_a = nullptr;
  TerrainMeshRecord* grid_b = nullptr;
  HeightGrid* view_grid = nullptr;
  // The world's projectiles (held by the world between engine steps).
  std::vector<ProjectileRecord>* projectiles = nullptr;
  MonsterExtrasMap* extras = nullptr;
};

// One tick of every running effect over the engine's terrain and the copies; trailing free slots
// are dropped afterwards.
void advance_mesh_effects(EngineWorld& engine, const MeshEffectCopies& copies);

// The world update's step, on the engine part taken out of the world: the world's terrain
// meshes (copied first while shared), view grid, projectiles and extras move with it.
void advance_world_mesh_effects(EngineWorld& engine, SimWorld& world);

}  // namespace tamarack::sim
