#pragma once
// Small engine operations the rest of the simulation calls: setting a monster's shape animation
// and reading the key points of flying objects and flight targets, the retreat point of a unit,
// the circle-and-terrain test of a contact push, the wrapping of object-record build errors, the
// explosion entry of a flying object, and the flight host over the engine part alone. None of
// them keeps state of its own. The animation step itself and the key point of a body are in
// object_sequence.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/body.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/projectile_flight.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_events.hpp"

namespace tamarack::sim {

// The shape-animation block of a monster or object is its body. Its roles, in order of use:
// `model_handle` the identifying value (also the seed of the secondary timer), `collection_id`,
// `scale`, `height`; `object_flags` (the flags below); `event`; `sequence_index` (255 none),
// `frame`, `tick_phase` (the tick), `ticks_per_frame`, `view` (cleared on every sequence change),
// `mode` (the timer state), `mode_phase` (the timer), `mode_period` (the timer limit),
// `sequence_flags` (the last step's code) and `model_state` (non-zero freezes the animation).
using SequenceState = BodyRecord;

// Flags of a sequence state.
inline constexpr std::uint32_t kSequenceKeyPointAimable = 0x400;
inline constexpr std::uint32_t kSequenceFlightTargetFlag = 0x2000;
inline constexpr std::uint32_t kSequenceRequested = 0x800000;

// Bits of a sequence state's event word (bits 24-31 hold the sequence index).
inline constexpr std::uint32_t kSequenceEventStarted = 0x1;
inline constexpr std::uint32_t kSequenceEventFrame = 0x100;
inline constexpr std::uint32_t kSequenceEventWrapped = 0x10000;

inline constexpr std::uint32_t kMonsterSequenceCode = 320;
inline constexpr std::uint32_t kRetreatMapCode = 395;

// Serves a requested sequence change (flag 0x800000) while the monster's movement value is
// negative; otherwise nothing changes. `sequence` -1 freezes the animation; any other value
// starts that sequence unless it is the current one (entry 0 answers for a negative index or one
// past the table). Error: "collection without sequences" (320) for an empty table.
EngineResult<void> set_monster_sequence(SequenceState& state, std::int32_t movement_value, std::int32_t sequence,
                                        std::span<const SequenceEntry> entries);

// What a flying object offers as the aim of the flight code: none without a sequence or table.
struct FlightKeyPoint {
  std::uint32_t handle = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::array<std::int16_t, 3> key_point{};
  std::uint32_t flag = 0;  // its flag 0x2000
  std::uint8_t kind = 0;

  friend bool operator==(const FlightKeyPoint&, const FlightKeyPoint&) = default;
};
std::optional<FlightKeyPoint> flight_object_key_point(const EngineWorld& world, const ProjectileRecord& object);

// A flight target as a point: kind 1, the handle, a value (the monster index), the point and
// height, the key point, the 0x2000 flag and a closing 2.
struct FlightTargetPoint {
  std::uint8_t kind = 1;
  std::uint32_t handle = 0;
  std::uint32_t value = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::array<std::int16_t, 3> key_point{};
  std::uint32_t flag = 0;
  std::uint8_t last = 2;

  friend bool operator==(const FlightTargetPoint&, const FlightTargetPoint&) = default;
};
// A live monster with the handle, not frozen and with flag 0x400, answers from its own sequence;
// any other handle from the unit extras kept under it (height: the ground under the point, 0
// without a mesh), none when there are none.
std::optional<FlightTargetPoint> flight_target_point(const SimWorld& world, std::uint32_t handle);

// A unit near the retreating one; weak units (friends) push less.
struct RetreatUnit {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool weak = false;

  friend bool operator==(const RetreatUnit&, const RetreatUnit&) = default;
};

struct RetreatDestination {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool pushed = false;  // some threat or unit pushed it
  std::uint16_t angle = 0;

  friend bool operator==(const RetreatDestination&, const RetreatDestination&) = default;
};

// Where a unit at (x, y) falls back to on a map of width × height cells: away from the threat
// and the units of the 21 × 21 cells around it, at most a quarter turn and a half from the line
// straight away from the threat, 4096 units out, inside the map. Error: "generate_point_of_retreat
// on a map under 21 cells" (395).
EngineResult<RetreatDestination> generate_retreat_point(std::int32_t width, std::int32_t height, std::int32_t x,
                                                  std::int32_t y, std::optional<PathPoint> threat,
                                                  std::span<const RetreatUnit> units);

struct TerrainBlock {
  bool blocked = false;
  std::uint8_t value = 0;

  friend bool operator==(const TerrainBlock&, const TerrainBlock&) = default;
};

// Whether a contact push to `pushed` must not be taken: blocked when the step closes in on the
// obstacle at `centre` (start no nearer than the candidate) and the pushed point lies well inside
// the circle of `radius`, value the start's distance >> 8; otherwise when the terrain type of the
// upper triangle of the pushed point's cell (clamped into the grid) has its bit set in `mask`.
TerrainBlock circle_terrain_block(std::uint16_t mask, const TerrainTypeGrid& grid, PathPoint start, PathPoint candidate,
                                  PathPoint pushed, PathPoint centre, std::int32_t radius) noexcept;

// Builds the records of `indices` in order; the first failure becomes "mons {}: {}" with the
// record's tag and the inner text, keeping the inner code. An index past `tags` is a broken
// invariant.
using ObjectRecordBuilder = std::function<EngineResult<void>(std::size_t)>;
EngineResult<void> build_object_records(std::span<const common::TagId> tags, std::span<const std::size_t> indices,
                                        const ObjectRecordBuilder& build);

struct FlightExplosionEntry {
  WorldPoint point;
  std::uint32_t value = 0;

  friend bool operator==(const FlightExplosionEntry&, const FlightExplosionEntry&) = default;
};
// The flying object's entry in the explosion's map, by its handle, with its position.
std::optional<FlightExplosionEntry> flight_explosion_entry(const std::map<std::uint32_t, std::uint32_t>& entries,
                                                           const ProjectileRecord& object);

// The flight host over the engine part alone. It serves the draws, the effects (kept in its own
// list and raised as engine events of kind 6 under its context value) and the context value; the
// flight code never asks it for a trail, a media group, homing or lightning, and doing so stops
// the program.
class EngineFlightHost final : public ProjectileStepContext {
 public:
  EngineFlightHost(EngineWorld& world, EngineRng rng, std::uint32_t context) noexcept
      : world_(&world), rng_(rng), context_(context) {}

  bool chance(std::uint32_t site, std::uint16_t threshold) override;
  std::uint16_t draw(std::uint32_t site) override;
  void add_stain(std::uint32_t argument, std::int16_t stain, const WorldPoint& point) override;
  EngineResult<std::optional<std::uint32_t>> launch_projectile(const ProjectileRecord& record,
                                                               const ProjectileRequest& request) override;
  std::uint32_t world_mode_bits() override { return context_; }
  EngineResult<void> media_splash(const ProjectileRecord& record, std::uint32_t group_type) override;
  std::optional<std::array<std::int32_t, 2>> monster_point_by_id(std::uint16_t id) override;
  std::optional<BoltView> bolt_view(std::uint16_t bolt, std::uint16_t serial) override;
  void release_bolt_target(std::uint16_t bolt) override;
  void bolt_struck_object(std::uint16_t bolt, std::uint32_t object) override;

  const std::vector<MeshStain>& effects() const noexcept { return effects_; }

 private:
  EngineWorld* world_;
  EngineRng rng_;
  std::uint32_t context_;
  std::vector<MeshStain> effects_;
};

}  // namespace tamarack::sim
