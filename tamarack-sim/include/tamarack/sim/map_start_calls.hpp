#pragma once
// The client's calls into a base-game world around a map's start and between ticks: the attack
// order, the position of a sound's source, installing the game's unit table, and the two
// map-start calls that load the map into the world and build its units' extras.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_construction.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {

// An entry of the game's unit table: flag word (bit 0: enabled) and value.
struct UnitTableEntry {
  std::uint32_t flags = 0;
  std::uint32_t value = 0;

  friend bool operator==(const UnitTableEntry&, const UnitTableEntry&) = default;
};

// The game's unit table, by unit-type key (the unit tag read as a big-endian number).
struct UnitTable {
  std::map<std::uint32_t, UnitTableEntry> units;

  friend bool operator==(const UnitTable&, const UnitTable&) = default;
};

// Refreshes every unit's condition values from the table (a unit carried over from an earlier game
// keeps its carried vitality), then makes the table the world's.
void install_unit_table(SimWorld& world, UnitTable table);

// Load modes of the map-start calls: 2 a game, 1 a check that stops on any engine error, 0 a
// preview.
inline constexpr std::uint8_t kStartGame = 2;
inline constexpr std::uint8_t kStartChecked = 1;

// Builds the units' extras and the state after the map load. A game (mode 2) takes the mesh's
// view grid and the map's unit placements; other modes take the carried-over monsters when given
// (their carried values clamped into the extras), else the placements. Mode 1 also makes any
// engine error stop the world.
ConstructionReport start_map_units(SimWorld& world, const tag::Mesh& mesh, const SimTagSource& source,
                                   std::uint8_t mode, std::optional<std::span<const Monster>> carried);

// Loads the whole map into the world (load_map_into_world); outside a game (mode 2) it first marks
// the world as loaded for a map check and gives it the mesh's view grid.
EngineResult<LoadDrawCounts> start_map_objects(SimWorld& world, std::span<const std::uint8_t> mesh_bytes,
                                               const SimTagSource& source, std::uint64_t version_word,
                                               const GameSetup& setup, std::uint8_t mode);

// Queues an attack of the units on the render-space ground point (at its surface height).
void order_attack(SimWorld& world, std::span<const std::uint32_t> units, const RenderPoint& point);
// Queues an attack of the units on the targets; an empty target list queues nothing. When the first
// target is a monster and an orderer resolves, the attack planner picks the targets; its stop
// becomes the world's error (the first one wins) and nothing is queued.
void order_attack(SimWorld& world, std::span<const std::uint32_t> units, std::span<const std::uint32_t> targets);

// What the attack planner gives: the targets (unit ids) and a word.
struct GroupAttackPlan {
  std::vector<std::uint32_t> targets;
  std::uint16_t word = 0;
};
// The attack planner of the combat code. Until it arrives it names the target monster alone, with
// word 0.
EngineResult<GroupAttackPlan> plan_group_attack(const SimWorld& world, std::span<const std::uint64_t> attackers,
                                                std::uint64_t target, std::uint32_t option_word,
                                                std::uint8_t option_byte);

inline constexpr std::uint16_t kSourceFound = 0;
inline constexpr std::uint16_t kSourceKnown = 1;  // known, but not this one, or retired
inline constexpr std::uint16_t kSourceNotFound = 2;

struct SourceLocation {
  std::uint16_t status = kSourceNotFound;
  std::int32_t value32 = 0;
  std::int16_t value16 = 0;
  PathPoint point;
  std::int32_t height = 0;

  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

// Where the source of a sound stands now: retired keys, then the listed projectiles, the handed-off
// ones, the monsters (by body handle and serial word).
SourceLocation locate_sound_source(const SimWorld& world, std::int32_t key, std::uint16_t identifier);

}  // namespace tamarack::sim
