#pragma once
// One tick of one projectile's flight: the start delay, homing, animation, trail, the move
// through terrain, media and the shapes of the flight index, the contact chances, and the
// outcome the flight pass carries out. The step reaches the world only through
// ProjectileStepContext, so the flight pass and whole-world runs share it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/flight_index.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Contact bits of one move.
inline constexpr std::uint32_t kContactGround = 0x001;  // ground, media floor or a mesh-effect model
inline constexpr std::uint32_t kContactCeiling = 0x002;
inline constexpr std::uint32_t kContactShape = 0x004;
inline constexpr std::uint32_t kContactShapeAgain = 0x008;
inline constexpr std::uint32_t kContactMargin = 0x020;
inline constexpr std::uint32_t kContactShapeFlag = 0x040;
inline constexpr std::uint32_t kContactCellChange = 0x080;
inline constexpr std::uint32_t kContactEnteredMedia = 0x100;
inline constexpr std::uint32_t kContactLeftMedia = 0x200;

// Shape bits of a record after a move.
inline constexpr std::uint16_t kShapeInMedia = 0x40;
inline constexpr std::uint16_t kShapeSubmerged = 0x80;
inline constexpr std::uint16_t kShapeAtRest = 0x100;
inline constexpr std::uint16_t kShapeRestBits = 0x110;

// Every chance of the step counts and traces under this one site, whatever site it names.
inline constexpr std::uint32_t kStepChanceSite = 366;
inline constexpr std::uint32_t kTrailDrawSite = 373;
inline constexpr std::uint32_t kMediaChanceSite = 363;
inline constexpr std::uint32_t kContactChanceSite = 364;
inline constexpr std::uint32_t kSpeedChanceSite = 372;
inline constexpr std::uint32_t kMediaModeChanceSite = 368;
inline constexpr std::uint32_t kWeatherChanceSite = 367;

// The margin no projectile passes: 992 world units from each edge.
inline constexpr std::int32_t kFlightMargin = 992;

// A lightning bolt as a projectile that follows it sees it.
struct BoltView {
  WorldPoint head;
  WorldPoint end;
  std::uint32_t flags = 0;  // the bolt definition's; 0 when not loaded
  std::int16_t target_object = -1;
  std::uint8_t phase = 0;  // 0 running, 1 lingering, 2 fading
  bool same_target = false;

  friend bool operator==(const BoltView&, const BoltView&) = default;
};

enum class StepOutcomeKind : std::uint8_t {
  Detonate = 0,
  DetonateOnShape = 1,
  Fly = 2,
  Rebound = 3,
  DetonateOther = 4,  // handled like Detonate
  Expire = 5,
  Rest = 6,
};

struct StepOutcome {
  StepOutcomeKind kind = StepOutcomeKind::Fly;
  std::uint32_t shape = 0;  // DetonateOnShape: the struck entry of the candidate list
  std::uint8_t keep = 0;    // detonations: the projectile flies on after it
  std::optional<common::TagId> sound;

  friend bool operator==(const StepOutcome&, const StepOutcome&) = default;
};

struct MoveResult {
  bool struck = false;
  std::uint32_t shape = 0;
  std::uint32_t contact = 0;
  bool model_contact = false;

  friend bool operator==(const MoveResult&, const MoveResult&) = default;
};

// One margin test of one horizontal component: the moved coordinate, its velocity and whether
// the margin was reached. A map too small for both tests negates the velocity once.
struct MarginMove {
  std::int32_t position = 0;
  std::int16_t velocity = 0;
  bool reached = false;

  friend bool operator==(const MarginMove&, const MarginMove&) = default;
};
MarginMove keep_inside_margin(std::int32_t moved, std::int16_t velocity, std::int32_t size_cells) noexcept;

// The terrain type of the triangle of a cell the point lies in: the word's high byte for the
// upper triangle, else its low byte.
std::uint8_t triangle_terrain_type(std::uint16_t word, std::int32_t x, std::int32_t y) noexcept;

using FlightVector = std::array<std::int16_t, 3>;

// The velocity after a contact with a surface of this normal (2.14) and elasticity (1/256).
// Steep surfaces lose less unless a shape was struck.
FlightVector respond_to_surface(const FlightVector& velocity, const HemisphereDirection& normal,
                                std::int32_t elasticity, std::uint32_t contact) noexcept;

// A projectile on the ground comes to rest when |vx| + |vy| + |vz| is at most 4.
constexpr bool slow_enough_to_rest(const FlightVector& v) noexcept {
  const auto magnitude = [](std::int16_t c) { return c < 0 ? -std::int32_t{c} : std::int32_t{c}; };
  return magnitude(v[0]) + magnitude(v[1]) + magnitude(v[2]) <= 4;
}

// A homing turn: from heading `heading` toward `aim`, at most `limit` binary-angle units.
std::uint16_t homing_heading(std::uint16_t heading, std::uint16_t aim, std::uint16_t limit) noexcept;

// The trail rate moved one step toward its target.
std::uint16_t stepped_trail_rate(std::uint16_t rate, std::int16_t step, std::uint16_t target) noexcept;

// A ground stain is left only within 63 units of the last stain point (which starts at the
// origin), so a projectile far from it leaves none.
bool stain_in_reach(std::int32_t x, std::int32_t y, std::int32_t last_x, std::int32_t last_y) noexcept;

// What the projectile step asks of the world. Every operation that reaches the world first
// settles the context's pending flight index.
class ProjectileStepContext {
 public:
  virtual ~ProjectileStepContext() = default;

  // One draw, counted and traced under kStepChanceSite: true when the threshold is 0xFFFF or the
  // draw is below it.
  virtual bool chance(std::uint32_t site, std::uint16_t threshold) = 0;
  // One draw counted under the site.
  virtual std::uint16_t draw(std::uint32_t site) = 0;
  // A stain on the ground (0xFFFFFFFF: no argument).
  virtual void add_stain(std::uint32_t argument, std::int16_t stain, const WorldPoint& point) = 0;
  // Makes a projectile on behalf of the stepping one.
  virtual EngineResult<std::optional<std::uint32_t>> launch_projectile(const ProjectileRecord& record,
                                                                       const ProjectileRequest& request) = 0;
  virtual std::uint32_t world_mode_bits() = 0;
  virtual EngineResult<void> media_splash(const ProjectileRecord& record, std::uint32_t group_type) = 0;
  virtual std::optional<std::array<std::int32_t, 2>> monster_point_by_id(std::uint16_t id) = 0;
  virtual std::optional<BoltView> bolt_view(std::uint16_t bolt, std::uint16_t serial) = 0;
  virtual void release_bolt_target(std::uint16_t bolt) = 0;
  virtual void bolt_struck_object(std::uint16_t bolt, std::uint32_t object) = 0;
};

// One draw of the world's generator as the step's chance: counted and traced under site 366.
bool step_chance(EngineRng rng, std::uint16_t threshold);

inline constexpr std::uint32_t kHomingTargetLostSite = 168;
inline constexpr std::uint32_t kAnimationWithoutShapeSite = 365;
inline constexpr std::uint32_t kLightningTargetSite = 211;
inline constexpr std::uint32_t kMediaWithoutCoverageSite = 369;
inline constexpr std::uint32_t kFlightModelSite = 253;

// A tag field of the definition: big-endian 16 bits at `offset`, 0 without a tag.
std::uint16_t definition_field(const ProjectileDefinition& definition, std::size_t offset) noexcept;

// The shape search of one candidate: strikes when the horizontal distance is below the sum of
// the radii and the heights overlap. A first strike sets kContactShape, the struck index, a
// normal and a point moved out of the shape; a later one sets kContactShapeAgain and asks the
// search to stop at once.
struct ShapeProbe {
  WorldPoint point;
  FlightVector velocity{};
  std::array<std::int16_t, 3> extents{};  // radius, low, high
  std::uint32_t ignored = 0xFFFFFFFF;
  std::uint32_t contact = 0;
  HemisphereDirection normal;
  bool struck = false;
  std::uint32_t shape = 0;
};
enum class ShapeHit : std::uint8_t { Miss, Strike, StopAfterCell, StopNow };
ShapeHit shape_hit_test(const CollisionShape& candidate, std::uint32_t index, ShapeProbe& probe) noexcept;

// Moves the projectile one tick through the mesh and the candidate shapes.
EngineResult<MoveResult> move_projectile(ProjectileRecord& record, const ProjectileDefinition& definition,
                                         const TerrainMeshRecord& mesh, std::span<const CollisionShape> candidates);

// One step of the projectile; the record changes in place and the outcome says what the flight
// pass must do with it.
EngineResult<StepOutcome> step_projectile(ProjectileRecord& record, const ProjectileDefinition& definition,
                                          std::span<const SequenceEntry> sequences, const TerrainMeshRecord& mesh,
                                          std::span<const CollisionShape> candidates, std::uint32_t tick,
                                          ProjectileStepContext& context);

// The per-thread contact trace of the step (absent by default): what moves that met a mesh
// model reported.
struct ContactTraceEntry {
  std::uint32_t contact = 0;
  WorldPoint position;
  FlightVector velocity{};

  friend bool operator==(const ContactTraceEntry&, const ContactTraceEntry&) = default;
};
void contact_trace_enable();
void contact_trace_disable() noexcept;
std::vector<ContactTraceEntry> contact_trace_take();

struct FlightStep {
  bool survives = true;
  std::optional<DetonationResult> result;
};

// One flight step of `projectile` (taken out of the world's list), from its own position with no
// second target.
EngineResult<FlightStep> flight_step_projectile(SimWorld& world, ProjectileRecord& projectile, std::uint32_t context);

}  // namespace tamarack::sim
