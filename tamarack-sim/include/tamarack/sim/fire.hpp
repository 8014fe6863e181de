#pragma once
// Burnable ground: a cell set alight by an object or by a burning neighbour gets the burn mark,
// a fire cell that hurts what stands on it and may spread, and two flames (a ground flame and an
// upper one) that grow, burn and fade; when the ground flame has faded the cell's fire is out.
// The world update's fire step (world_phases.hpp) drives these operations.

#include <cstdint>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/tick_records.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

struct EngineWorld;
struct SimWorld;
struct WorldPoint;

inline constexpr std::size_t kMaxFireCells = 128;
inline constexpr std::size_t kMaxFireEffects = 256;
inline constexpr std::size_t kMaxQueuedFireCells = 128;

// The terrain word's mark of a cell that caught fire; such a cell never burns again.
inline constexpr std::uint16_t kFireBurnMark = 0x0200;

// The spread chance of a fire started by an object, and what each generation of spreading loses.
inline constexpr std::uint16_t kObjectFireChance = 65535;
inline constexpr std::uint16_t kFireGenerationLoss = 21845;

inline constexpr std::int16_t kFlameGrowTicks = 150;
inline constexpr std::int16_t kFlameFadeTicks = 150;
inline constexpr std::uint16_t kFlameBurningIntensity = 0xFFFE;
inline constexpr std::int32_t kUpperFlameHeight = 640;

// Draw sites.
inline constexpr std::uint32_t kFireSpreadSite = 137;
inline constexpr std::uint32_t kGroundFlameSite = 138;
inline constexpr std::uint32_t kFireBurnTicksSite = 139;
inline constexpr std::uint32_t kUpperFlameSite = 140;
inline constexpr std::uint32_t kFireQueueSite = 141;
inline constexpr std::uint32_t kFireIgnitionSite = 142;
inline constexpr std::uint32_t kFireTimerSite = 143;

// The id the fire's damage goes by.
inline constexpr common::TagId kFireDamageId("fire");

// The fixed damage of a burning cell: type 9 (fire), area damage, 64..96 within 256..512 units.
tag::DamageDefinition fire_damage_definition() noexcept;

// How readily a cell burns, out of 65536: the mean of the table values of its two triangles'
// terrain types. The ignition table serves fires started by objects, the spread table fires
// passed on by a burning neighbour.
std::uint16_t fire_ignition_chance(std::uint16_t cell_word) noexcept;
std::uint16_t fire_spread_chance(std::uint16_t cell_word) noexcept;

// The fire record of a source packed as (owner index << 16) | owner word | (owner id << 32).
FireRecord fire_record_from_source(std::uint64_t source, std::int32_t cell_x, std::int32_t cell_y,
                                   std::uint16_t spread_chance) noexcept;

// Sets the record's cell (clamped into the map) alight: the burn mark, a fire cell in the first
// free slot (nothing more once 128 are held), the monsters next to it warned and sent one cell
// away, then the burn time (site 139) and the two flames (sites 138 and 140). An error of the
// monsters' damage modifiers passes on. A map without cells burns nothing.
EngineResult<void> start_fire_at_cell(EngineWorld& world, EngineRng rng, const FireRecord& record);

// An object's fire at (cell_x, cell_y): nothing when the cell carries the burn mark or an
// obstructing model stands in the 3 x 3 block around it; else one draw (site 142) against the
// ignition chance, and a fire of chance 65535 when the draw is at most the chance.
EngineResult<void> ignite_cell_from_source(EngineWorld& world, EngineRng rng, std::uint64_t source,
                                           std::int32_t cell_x, std::int32_t cell_y);

// Queues (x, y) to catch fire from `fire`: nothing when the queue holds 128, the cell lies off
// the map, carries the burn mark or is shielded by a model; else one draw (site 141) that must
// fall below the fire's chance. The queued chance is one generation lower; a cell queued twice
// keeps the larger chance.
void queue_fire_cell(EngineWorld& world, EngineRng rng, std::vector<FireRecord>& queue, const FireCell& fire,
                     std::int32_t x, std::int32_t y);

// A queued cell's chance from the spread table against one draw (site 137); the fire starts when
// the draw is at most the chance.
EngineResult<void> ignite_queued_fire_cell(EngineWorld& world, EngineRng rng, const FireRecord& record);

// Whether fire spreads this tick: while the timer runs it counts down, and when it ran out a
// draw (site 143) sets it again to 120..269 ticks.
bool fire_spread_timer_step(EngineWorld& world, EngineRng rng);

// Grows, burns and fades every flame; a ground flame that has faded puts its cell's fire out.
EngineResult<void> advance_fire_effects(EngineWorld& world);

// Whether a fire cell in use holds (cell_x, cell_y).
bool cell_has_fire(const EngineWorld& world, std::int32_t cell_x, std::int32_t cell_y) noexcept;

// How much the monster suffers from fire: the fifth of its damage modifiers; 0 without a world.
EngineResult<std::int16_t> monster_fire_modifier(const EngineWorld* world, std::uint64_t monster);

// A monster near a cell and its cell's offset from that cell.
struct MonsterNearCell {
  std::uint64_t monster = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;

  friend bool operator==(const MonsterNearCell&, const MonsterNearCell&) = default;
};

// The monsters whose cells lie in the 5 x 5 block centred on the cell (clamped to the map), in
// the order of the spatial query, written over `out`.
void monsters_near_cell(const EngineWorld& world, std::int32_t cell_x, std::int32_t cell_y,
                        std::vector<MonsterNearCell>& out);

// A burning cell's area damage at the point, with the damage source the caller set.
EngineResult<void> apply_fire_damage(SimWorld& world, std::uint32_t tick, std::uint32_t attacker,
                                     const WorldPoint& point);

}  // namespace tamarack::sim
