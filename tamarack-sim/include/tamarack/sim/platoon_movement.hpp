#pragma once
// The platoon movement actions (`plmo`, `plsc`): gather the platoon's units, decide whether to
// move along the waypoints, fall back before an enemy summary or attack, and keep their state in
// "#" parameters of the movement action and of its platoon.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/spatial_groups.hpp"

namespace tamarack::sim {

struct EngineWorld;

inline constexpr std::uint32_t kPlatoonRetreatDrawSite = 353;
inline constexpr std::uint32_t kPlatoonBandErrorSite = 354;
inline constexpr std::uint32_t kPlatoonEngageDrawSite = 355;
inline constexpr std::uint32_t kPlatoonFallBackErrorSite = 356;
inline constexpr std::uint32_t kPlatoonScatterAngleSite = 358;
inline constexpr std::uint32_t kPlatoonScatterDistanceSite = 359;
inline constexpr std::uint32_t kWaypointReadErrorSite = 178;
inline constexpr std::uint32_t kInterpolationErrorSite = 179;
// The most `subj` values the movement gathers over all squads.
inline constexpr std::size_t kPlatoonMaxUnits = 400;

struct PlscChoice {
  std::int32_t state = 0;
  bool found = false;
  std::size_t summary = 0;

  friend bool operator==(const PlscChoice&, const PlscChoice&) = default;
};

// `plsc`'s choice among the world's unit summaries (draw 353 only when needed).
PlscChoice plsc_choose_summary(const EngineWorld& world, EngineRng rng, std::span<const std::uint64_t> units,
                               MapActionPoint centre, std::int16_t team, std::int32_t radius, std::int32_t state,
                               bool charge);
// `plmo`'s engagement state from the nearest enemy summary's edge (draw 355; 354 for a band of 0).
EngineResult<std::int32_t> plmo_engagement_state(const EngineWorld& world, EngineRng rng, MapActionPoint centre,
                                                 std::int16_t team, std::int32_t inner, std::int32_t outer,
                                                 std::int32_t state);

// An emulated parameter block: bytes, and which of them are known (others are padding).
struct ParameterBlock {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> known;
};
// The 32-bit little-endian word at `offset`, or the reason it cannot be read ("a parameter's
// padding", "past the block").
std::expected<std::uint32_t, const char*> parameter_block_word(const ParameterBlock& block, std::size_t offset);
// Waypoint n + k, read from the parameters that follow "wayp" (error 178).
EngineResult<MapActionPoint> waypoint_past_wayp(const MapActions& actions, std::size_t action, std::int32_t k);
// The two ends of interpolation segment i (1..n) of the waypoints (error 178).
EngineResult<std::pair<MapActionPoint, MapActionPoint>> waypoint_segment_ends(
    const MapActions& actions, std::size_t action, std::span<const MapActionPoint> waypoints, std::int32_t i);
// Step `step` of `steps` along segment i (error 179 without "wayp").
EngineResult<MapActionPoint> interpolated_waypoint(const MapActions& actions, std::size_t action, std::int32_t i,
                                                   std::int32_t step, std::int32_t steps);
struct FacedPoint {
  MapActionPoint point;
  std::uint16_t facing = 0;

  friend bool operator==(const FacedPoint&, const FacedPoint&) = default;
};
EngineResult<FacedPoint> interpolated_waypoint_facing(const MapActions& actions, std::size_t action, std::int32_t i,
                                                      std::int32_t step, std::int32_t steps, std::int32_t n,
                                                      bool loop);

// A copy of a summary's group (the fall-back works on one).
SpatialGroup clone_unit_summary(const SpatialGroup& summary);
// Empties a `plat` owner's "#cst".
void clear_platoon_current_movement(MapActions& actions, std::size_t owner);
// Whether every non-zero identifier naming an action names a succeeded one.
bool all_actions_succeeded(const MapActions& actions, std::span<const std::int32_t> identifiers);

// The per-thread platoon trace: one record per execution that got to its bookkeeping.
struct PlatoonTraceRecord {
  std::size_t index = 0;
  std::int32_t waypoint = 0;
  bool interpolating = false;
  std::int32_t step = 0;
  std::int32_t steps = 0;

  friend bool operator==(const PlatoonTraceRecord&, const PlatoonTraceRecord&) = default;
};
void platoon_trace_enable();
void platoon_trace_disable() noexcept;
std::vector<PlatoonTraceRecord> platoon_trace_take();

}  // namespace tamarack::sim
