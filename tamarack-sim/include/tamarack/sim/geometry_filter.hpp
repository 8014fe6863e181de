#pragma once
// The geometry filter (`geom`): gathers monsters, objects or marker points, marks each inside or
// outside by shapes and counts, and writes the ids or points of either side as parameter values
// into other map actions. Also the pieces it is made of: the candidate's written values, its
// trace record, the team retain step and the unit attribute filter of its subject monsters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/world_queries.hpp"

namespace tamarack::sim {

inline constexpr std::int32_t kGeometryFilterMinimumVersion = 1721;
inline constexpr std::int32_t kGeometryManaVersion = 1851;
inline constexpr std::uint32_t kGeometryOldVersionSite = 150;
inline constexpr std::uint32_t kGeometryFadeObjectSite = 148;
inline constexpr std::uint32_t kGeometryInventorySite = 149;
inline constexpr std::uint32_t kGeometryRandomSite = 151;
inline constexpr std::uint32_t kGeometryNoPointSite = 152;

// One entry of the candidate list.
struct GeometryCandidate {
  bool has_point = false;
  MapActionPoint point;  // meaningful only with has_point
  std::int16_t id = 0;   // monster id or object id
  bool selected = false;

  friend bool operator==(const GeometryCandidate&, const GeometryCandidate&) = default;
};

// The values written for a candidate: the point (x, y) for kind 13, else the id sign-extended.
// A point asked of a candidate without one is error 152.
EngineResult<std::vector<std::int32_t>> candidate_result_values(std::uint16_t kind, const GeometryCandidate& candidate);

// The thread's geometry trace, off by default: one record per `geom` execution.
struct GeometryTraceRecord {
  std::vector<WorldReferenceEntry> references;  // the sorted references of kinds 3 and 4
  std::size_t action_index = 0;
  std::uint32_t object_id_counter = 0;  // with bit 15 set

  friend bool operator==(const GeometryTraceRecord&, const GeometryTraceRecord&) = default;
};
void geometry_trace_enable();
void geometry_trace_disable() noexcept;
// Moves the records out, the trace staying on (empty when off).
std::vector<GeometryTraceRecord> geometry_trace_take();
// Appends one record while the trace is on; nothing otherwise.
void push_geometry_trace(std::size_t action_index, const EngineWorld& world);

// Keeps, in order, the monsters of `team` (-1 for those with no team), except those whose first
// marker record is not gone while their attack-AI record leaves them out.
void retain_monsters_of_team(std::vector<std::uint64_t>& monsters, const EngineWorld& world, std::int16_t team);

// The unit attribute filter of the subject monsters, read once per execution. Every test passes
// while its parameter is absent.
struct UnitAttributeFilter {
  std::vector<common::TagId> held;  // `hold`, else `noho`
  bool held_given = false;
  bool held_negated = false;
  std::vector<common::TagId> inventory;  // `holi`, else `nhoi`
  bool inventory_given = false;
  bool inventory_negated = false;
  std::optional<std::int32_t> vitality_below;  // `hef<` (16.16)
  std::optional<std::int32_t> vitality_above;  // `hef>`
  bool taunting = false;                       // `taun`
  bool subtract = false;                       // `subt`
  bool attacking = false;                      // `atta`
  bool moving = false;                         // `move`
  bool running = false;                        // `_run`
  bool standing = false;                       // `stan`
  std::optional<std::int32_t> mana_above, mana_below;
  std::optional<std::int32_t> power_above, power_below;
  std::optional<std::int32_t> ammo_above, ammo_below;
  std::optional<std::int32_t> experience_above, experience_below;
  std::optional<std::int32_t> charge_above, charge_below;  // `chr>`, `chr<`
};
UnitAttributeFilter read_unit_attribute_filter(const MapActions& actions, std::size_t index);

// Whether the monster passes the filter; `excluded` are the monsters `subt` leaves out. Error
// 149 for an inventory object that no projectile has.
EngineResult<bool> unit_passes_attribute_filter(const UnitAttributeFilter& filter, const EngineWorld& world,
                                                std::uint64_t monster, const std::vector<std::uint64_t>& excluded);

// The vitality fraction (16.16): vitality << 16 over the sign-extended low 16 bits of the
// maximum, truncated; 0 when that is 0.
std::int32_t geometry_vitality_fraction(std::int32_t vitality, std::int32_t maximum) noexcept;

}  // namespace tamarack::sim
