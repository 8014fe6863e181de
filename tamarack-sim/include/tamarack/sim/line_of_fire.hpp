#pragma once
// Whether the way of an attack is clear: of the terrain cells it crosses (or the ground under
// sampled points of its arc), of the scenery models standing in those cells, and of the solid
// shapes (scenery, items, monsters) near the line. Pure queries of the engine world, except that
// a model hit moves the caller's end point to the hit; and the step probe the collision code
// runs for each position a moving monster tries. Nothing here draws a random number.

#include <cstdint>
#include <optional>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

struct CellItem;
struct EngineWorld;

// Bit of the engine world's second option word: the terrain test walks cells instead of sampling.
inline constexpr std::uint32_t kTerrainLineCellMode = 0x2000000;

inline constexpr std::uint32_t kNoModelRecordCode = 413;
inline constexpr std::uint32_t kProbeNotModelledCode = 317;

// The engine's saturating length of a vector: the root rounded to nearest, at most 32767, and
// 32767 when a component lies outside -32767..32766.
std::int32_t line_length_saturating(std::int32_t dx, std::int32_t dy, std::int32_t dz) noexcept;

// A solid shape near a cell, as the spatial services give it; only shapes whose flags have
// (flags & 0x600) == 0x400 take part in the line of fire.
struct ObstacleShape {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t flags = 0;
  std::int32_t base_height = 0;
  std::int16_t owner = 0;  // the identifier of whoever owns it (for a monster, its own)
  std::int16_t word_a = 0;
  std::int16_t word_b = 0;
  std::int16_t radius = 0;
  std::int16_t bottom = 0;  // relative to the base height
  std::int16_t top = 0;
  std::int16_t word_c = 0;  // for a monster, its index
  std::uint8_t kind = 0;    // 2 a monster
  std::uint8_t last_byte = 0;

  friend bool operator==(const ObstacleShape&, const ObstacleShape&) = default;
};

ObstacleShape obstacle_shape_of(const CellItem& item) noexcept;

struct ObstacleHit {
  bool found = false;
  ObstacleShape shape;  // when found

  friend bool operator==(const ObstacleHit&, const ObstacleHit&) = default;
};

// True when the terrain blocks the way. Cell mode (option word bit 0x2000000): every cell the
// line crosses, clamped to the grid, blocks when its bits 4-7 are all set or its bits 0-3 equal
// 15. Otherwise 15 points of the way are sampled against the ground along a rising line (the
// launch angle, or half of it unless `steep` with `arc` >= 0).
bool attack_path_blocked_by_terrain(const EngineWorld& world, std::uint32_t option_word, const WorldPoint& from,
                                    const WorldPoint& to, std::uint16_t launch_angle, bool steep, std::int16_t arc);
// The same with the world's second option word.
bool attack_path_blocked_by_terrain(const EngineWorld& world, const WorldPoint& from, const WorldPoint& to,
                                    std::uint16_t launch_angle, bool steep, std::int16_t arc);


struct ModelPathHits {
  bool first = false;
  bool second = false;
  WorldPoint point;  // `to`, or the hit the last segment test found

  friend bool operator==(const ModelPathHits&, const ModelPathHits&) = default;
};

// Whether scenery models stand in the way: a way shorter than 2048 as one segment, else its two
// ends of about 2048 units each (the middle is skipped).
EngineResult<ModelPathHits> attack_path_hits_model(const EngineWorld& world, const WorldPoint& from,
                                                   const WorldPoint& to, std::uint16_t launch_angle, bool check_all);

// Walks the cells of the segment and hit-tests the model of each; a hit moves `to` to it.
EngineResult<bool> segment_hits_model(const EngineWorld& world, const WorldPoint& from, WorldPoint& to,
                                      bool check_all);

// What the per-cell model test reads and writes.
struct ModelHitContext {
  const EngineWorld& world;
  const WorldPoint& from;
  WorldPoint& to;
  bool check_all = false;
};

// The model test of one cell: no model (a cell with bit 15 set, outside the grid, or -1) is no
// hit; a model index past the records is "object_hit_model_index: model {} in cell ({}, {}): no
// model record" (413).
EngineResult<bool> object_hit_model_index(std::int32_t cell_x, std::int32_t cell_y, ModelHitContext& context);

// The nearest solid shape within `reach` along the way, the attacker's own shapes left out. Cells
// row by row, column by column, each cell's shapes most recent first; an equal distance keeps
// the earlier hit. An attacker past the monster list is a broken invariant.
ObstacleHit first_obstacle_on_path(const EngineWorld& world, std::optional<std::uint64_t> attacker,
                                   const WorldPoint& from, const WorldPoint& to, std::int32_t reach,
                                   std::uint16_t launch_angle, bool height_test, bool kind2_always,
                                   std::uint8_t tolerance);

// The caller's record of a step probe: the point tried and the ground or media there.
struct StepProbeRecord {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::uint32_t media = 0;

  friend bool operator==(const StepProbeRecord&, const StepProbeRecord&) = default;
};

// The probe the collision code runs per tried position: the monster with its step setup, where
// the step starts and its height, and the caller's record and result slot.
struct StepProbe {
  const EngineWorld& world;
  std::uint64_t monster = 0;
  const MonsterStepSetup& setup;
  PathPoint start;
  std::int32_t height = 0;
  StepProbeRecord& record;
  std::optional<ContactResult>& result;
};

// Stores the ground or media at (x, y) into the record, then runs the contact visitor over the
// cells next to the point and writes its answer into the result slot. A definition index past
// the list is "monster definition {} is not modelled" (317), before anything is probed; the
// visitor's errors pass up.
EngineResult<void> collide_step_probe(StepProbe& probe, std::int32_t x, std::int32_t y);

}  // namespace tamarack::sim
