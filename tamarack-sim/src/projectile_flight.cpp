#include "tamarack/sim/projectile_flight.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/terrain_copies.hpp"
#include "tamarack/tag/model_hit.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

namespace {

constexpr std::int16_t kFlightUp = 0x4000;
constexpr std::int16_t kFlightDown = -0x4000;
constexpr std::uint32_t kModelProbeMode = 0;

// Definition flags the step reads.
constexpr std::uint32_t kDefHoming = 0x2;
constexpr std::uint32_t kDefEventA = 0x08;
constexpr std::uint32_t kDefEventB = 0x10;
constexpr std::uint32_t kDefRestDetonates = 0x20;
constexpr std::uint32_t kDefAnimatesAtRest = 0x80;
constexpr std::uint32_t kDefRestsAsItem = 0x100;
constexpr std::uint32_t kDefResetsTrail = 0x400;
constexpr std::uint32_t kDefExpires = 0x1000;
constexpr std::uint32_t kDefMediaTypeThree = 0x8000;
constexpr std::uint32_t kDefExpiresInMedia = 0x10000;
constexpr std::uint32_t kDefKeeps = 0x20000;
constexpr std::uint32_t kDefCollidesAlways = 0x40000;
constexpr std::uint32_t kDefMediaTypeFour = 0x100000;
constexpr std::uint32_t kDefLifetimeKeeps = 0x800000;
constexpr std::uint32_t kDefLightning = 0x01000000;
constexpr std::uint32_t kDefAlwaysDetonates = 0x4000000;
constexpr std::uint32_t kDefNoKeepOnFlagged = 0x20000002;

// Object ('obje') flags.
constexpr std::uint16_t kObjectFollowsGround = 0x4;
constexpr std::uint16_t kObjectNoShapes = 0x8;

// Record flags.
constexpr std::uint16_t kRecordAnimating = 0x02;
constexpr std::uint16_t kRecordTrailIndc = 0x04;
constexpr std::uint16_t kRecordTrailInst = 0x08;
constexpr std::uint16_t kRecordClosest = 0x10;

constexpr std::uint32_t kObjectShapeBits = 0x1F0;
constexpr std::uint32_t kObjectKeepFlag = 0x2000;

thread_local std::unique_ptr<std::vector<ContactTraceEntry>> tl_contact_trace;

std::int16_t low16(std::int64_t v) noexcept { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

FlightVector velocity_of(const ProjectileRecord& p) noexcept {
  return {low16(p.velocity[0]), low16(p.velocity[1]), low16(p.velocity[2])};
}

void set_velocity(ProjectileRecord& p, const FlightVector& v) noexcept {
  p.velocity = {v[0], v[1], v[2]};
}

std::int32_t mesh_height(const TerrainMeshRecord& mesh, std::int32_t x, std::int32_t y, HeightKind kind) noexcept {
  const std::uint64_t w = static_cast<std::uint64_t>(std::max(mesh.columns, 0));
  const std::uint64_t h = static_cast<std::uint64_t>(std::max(mesh.rows, 0));
  return low16(interpolate_mesh_height(w, h, x, y, kind, mesh.columns, mesh.cells));
}

// The cell under a point, each coordinate clamped to at least 0 and at most the last cell.
std::size_t mesh_cell(const TerrainMeshRecord& mesh, std::int32_t x, std::int32_t y) noexcept {
  const std::int32_t column = std::max(0, std::min(x >> 9, mesh.columns - 1));
  const std::int32_t row = std::max(0, std::min(y >> 9, mesh.rows - 1));
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(std::max(mesh.columns, 0)) +
         static_cast<std::size_t>(column);
}

// The height of the mesh model owning the cell at the point: none for a free cell or a miss;
// "no record of model {}" for an owner past the models.
EngineResult<std::optional<std::int32_t>> model_height_here(const TerrainMeshRecord& mesh, std::size_t cell,
                                                            std::int32_t x, std::int32_t y) {
  if (!mesh.models || mesh.models->empty() || !mesh.shared || cell >= mesh.shared->model_owners.size()) {
    return std::optional<std::int32_t>{};
  }
  const std::int16_t owner = mesh.shared->model_owners[cell];
  if (owner == -1) return std::optional<std::int32_t>{};
  const auto id = static_cast<std::uint16_t>(owner);
  if (id >= mesh.models->size()) {
    return std::unexpected(EngineError{fmt::format("no record of model {}", owner), kFlightModelSite});
  }
  const ModelRecord& model = (*mesh.models)[id];
  if (!model.hit_shape) return std::optional<std::int32_t>{};
  const std::int16_t height = tag::model_hit_height_at(model_record_box(model), *model.hit_shape, x, y, 0);
  if (height == tag::kModelHitNoHeight) return std::optional<std::int32_t>{};
  return std::optional<std::int32_t>{height};
}

std::int32_t rounded_length3(const FlightVector& v) noexcept {
  const std::uint64_t n = static_cast<std::uint64_t>(std::int64_t{v[0]} * v[0] + std::int64_t{v[1]} * v[1] +
                                                     std::int64_t{v[2]} * v[2]);
  const std::uint64_t u = math::isqrt_u64(n);
  return static_cast<std::int32_t>(n - u * u > u ? u + 1 : u);
}

// What one step has learnt so far, for the outcome builders.
struct StepFacts {
  ProjectileRecord& record;
  const ProjectileDefinition& definition;
  std::uint32_t tick = 0;
  ProjectileStepContext& context;
};

StepOutcome detonation_outcome(const StepFacts& s, StepOutcomeKind kind, std::uint32_t index, std::uint32_t contact) {
  const std::uint32_t f = s.definition.flags;
  const ProjectileRecord& p = s.record;
  if ((f & kDefLifetimeKeeps) != 0) {
    return StepOutcome{StepOutcomeKind::Detonate, 0, static_cast<std::uint8_t>(p.flight.lifetime > 0), {}};
  }
  std::uint8_t keep = 0;
  if ((f & kDefKeeps) != 0) {
    keep = 1;
  } else if (s.definition.byte_223 == 0 && (contact & kContactShapeFlag) != 0) {
    keep = (p.state != kProjectileInactive && (p.flags & kObjectKeepFlag) != 0) ? 1
                                                                               : ((f & kDefNoKeepOnFlagged) == 0);
  }
  return StepOutcome{kind, kind == StepOutcomeKind::DetonateOnShape ? index : 0, keep, {}};
}

StepOutcome detonate(const StepFacts& s, bool struck, std::uint32_t index, std::uint32_t contact) {
  return detonation_outcome(s, struck ? StepOutcomeKind::DetonateOnShape : StepOutcomeKind::Detonate, index, contact);
}

StepOutcome settle_step_outcome(const StepFacts& s, std::uint8_t mode, bool struck, std::uint32_t index,
                                std::uint32_t contact, bool rebound) {
  ProjectileRecord& p = s.record;
  FlyingRecord& r = p.flight;
  const std::uint32_t f = s.definition.flags;
  const std::optional<common::TagId> sound = rebound ? s.definition.reference_64 : std::nullopt;
  if ((f & kDefExpiresInMedia) != 0) {
    if ((r.shape_flags & kShapeInMedia) != 0) {
      mode = 2;
    } else if (((s.tick + p.id) & 31) == 0 && s.context.chance(kWeatherChanceSite, r.start_weather)) {
      mode = 2;
    }
  }
  if ((r.record_flags & kRecordNoLifetime) == 0) {
    r.lifetime = static_cast<std::uint16_t>(r.lifetime - 1);
    if (r.lifetime == 0) {
      if ((f & kDefExpires) != 0 && (r.record_flags & kRecordStartsAtTarget) == 0 && (f & kDefAlwaysDetonates) == 0) {
        return StepOutcome{StepOutcomeKind::Expire, 0, 0, sound};
      }
      return detonate(s, struck, index, contact);
    }
  }
  if ((r.record_flags & kRecordStartsAtTarget) != 0 || (f & kDefAlwaysDetonates) != 0) {
    return detonate(s, struck, index, contact);
  }
  switch (mode) {
    case 0:
      return rebound ? StepOutcome{StepOutcomeKind::Rebound, 0, 0, sound} : StepOutcome{};
    case 2:
      return StepOutcome{StepOutcomeKind::Expire, 0, 0, sound};
    case 3:
      return StepOutcome{StepOutcomeKind::Rest, 0, 0, sound};
    default:
      return detonate(s, struck, index, contact);
  }
}

void note_move(ProjectileRecord& p) noexcept {
  if (p.state != kProjectileInactive) p.flags = (p.flags & ~kObjectShapeBits) | (p.flight.shape_flags & kObjectShapeBits);
  p.flight.ticks_flown += 1;
}

EngineResult<StepOutcome> lightning_branch(const StepFacts& s, std::span<const CollisionShape> candidates,
                                           const TerrainMeshRecord& mesh, bool ended) {
  ProjectileRecord& p = s.record;
  FlyingRecord& r = p.flight;
  const std::uint32_t f = s.definition.flags;
  const auto bolt = static_cast<std::uint16_t>(r.lightning_handle);
  const auto bolt_serial = static_cast<std::uint16_t>(r.lightning_handle >> 16);
  const std::optional<BoltView> view = s.context.bolt_view(bolt, bolt_serial);
  if (!view) {
    if (!ended) return StepOutcome{};
    const std::uint8_t keep = (f & kDefLifetimeKeeps) != 0 ? r.lifetime > 0 : (f & kDefKeeps) != 0;
    return StepOutcome{StepOutcomeKind::Detonate, 0, keep, {}};
  }
  set_velocity(p, {low16(std::int64_t{view->head.x} - p.x), low16(std::int64_t{view->head.y} - p.y),
                   low16(std::int64_t{view->head.z} - p.z)});
  r.shape_flags = static_cast<std::uint16_t>(r.shape_flags & ~0x10u);
  const std::uint32_t w = s.context.world_mode_bits();
  r.extents = ((w & 0x60) != 0 || (view->flags & 0x10) != 0) ? std::array<std::int16_t, 3>{192, -96, 96}
                                                             : std::array<std::int16_t, 3>{128, -64, 64};
  auto moved = move_projectile(p, s.definition, mesh, candidates);
  if (!moved) return std::unexpected(std::move(moved.error()));
  note_move(p);
  const MoveResult m = *moved;
  if (view->phase != 1) {
    if ((m.contact & kContactShape) == 0) {
      if ((m.contact & kContactGround) != 0 && (view->flags & 0x08) == 0) {
        s.context.release_bolt_target(bolt);
        return detonation_outcome(s, StepOutcomeKind::Detonate, 0, m.contact);
      }
    } else if (m.struck && m.shape < candidates.size() && candidates[m.shape].cls == 2) {
      const CollisionShape& shape = candidates[m.shape];
      r.target_kind = shape.kind;
      r.target_id = shape.word;
      s.context.bolt_struck_object(bolt, shape.key);
      return detonation_outcome(s, StepOutcomeKind::DetonateOnShape, m.shape, m.contact);
    }
    if (!ended) return StepOutcome{};
    return detonation_outcome(s, StepOutcomeKind::Detonate, 0, m.contact);
  }
  p.x = view->end.x;
  p.y = view->end.y;
  p.z = view->end.z;
  r.cell_changed = 1;
  if (view->target_object != -1 && view->same_target) {
    const auto wanted = static_cast<std::uint16_t>(view->target_object);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (candidates[i].key != wanted || candidates[i].cls != 2) continue;
      return detonation_outcome(s, StepOutcomeKind::DetonateOnShape, static_cast<std::uint32_t>(i), m.contact);
    }
    return std::unexpected(EngineError{fmt::format("lightning target object {} not collidable", view->target_object),
                                       kLightningTargetSite});
  }
  return detonation_outcome(s, StepOutcomeKind::Detonate, 0, m.contact);
}

}  // namespace

MarginMove keep_inside_margin(std::int32_t moved, std::int16_t velocity, std::int32_t size_cells) noexcept {
  MarginMove out{moved, velocity, false};
  if (moved < kFlightMargin) {
    out.position = kFlightMargin;
    out.reached = true;
  }
  const std::int32_t far = math::wrap_sub_i32(math::wrap_mul_i32(size_cells, 512), kFlightMargin);
  if (out.position >= far) {
    out.position = far - 1;
    out.reached = true;
  }
  if (out.reached) out.velocity = static_cast<std::int16_t>(-std::int32_t{velocity});
  return out;
}

std::uint8_t triangle_terrain_type(std::uint16_t word, std::int32_t x, std::int32_t y) noexcept {
  const std::int32_t fx = x & 0x1FF;
  const std::int32_t fy = y & 0x1FF;
  const bool upper = ((x ^ y) & 0x200) == 0 ? fx < fy : fy < 0x200 - fx;
  return static_cast<std::uint8_t>(upper ? word >> 8 : word & 0xFF);
}

FlightVector respond_to_surface(const FlightVector& velocity, const HemisphereDirection& normal,
                                std::int32_t elasticity, std::uint32_t contact) noexcept {
  std::int32_t e = elasticity;
  const std::int32_t nz = normal.z < 0 ? -std::int32_t{normal.z} : std::int32_t{normal.z};
  if (e < 192 && (contact & kContactShape) == 0 && nz < 0x800) e += ((0x800 - nz) * (192 - e)) >> 11;
  const std::array<std::int32_t, 3> n{normal.x, normal.y, normal.z};
  const std::int32_t dot = math::wrap_dot3_i32(n[0], n[1], n[2], velocity[0], velocity[1], velocity[2]) >> 14;
  FlightVector out{};
  for (std::size_t c = 0; c < 3; ++c) {
    const auto along = static_cast<std::int16_t>(
        math::wrap_sub_i32(velocity[c], math::wrap_mul_i32(n[c], dot) >> 13));
    out[c] = static_cast<std::int16_t>(math::wrap_mul_i32(along, e) >> 8);
  }
  return out;
}

std::uint16_t homing_heading(std::uint16_t heading, std::uint16_t aim, std::uint16_t limit) noexcept {
  const auto d = static_cast<std::int16_t>(static_cast<std::uint16_t>(aim - heading));
  const std::int32_t magnitude = d < 0 ? -std::int32_t{d} : std::int32_t{d};
  if (magnitude <= std::int32_t{limit}) return aim;
  return static_cast<std::uint16_t>(d > 0 ? heading + limit : heading - limit);
}

std::uint16_t stepped_trail_rate(std::uint16_t rate, std::int16_t step, std::uint16_t target) noexcept {
  const std::int32_t r = rate;
  const std::int32_t g = target;
  const std::int32_t s = step;
  return static_cast<std::uint16_t>(target < rate ? std::max(r - s, g) : std::min(r + s, g));
}

bool stain_in_reach(std::int32_t x, std::int32_t y, std::int32_t last_x, std::int32_t last_y) noexcept {
  return math::hypot_saturating(math::wrap_sub_i32(x, last_x), math::wrap_sub_i32(y, last_y)) <= 63;
}

bool step_chance(EngineRng rng, std::uint16_t threshold) {
  const std::uint32_t r = engine_random(rng, kStepChanceSite);
  return threshold == 0xFFFF || r < threshold;
}

std::uint16_t definition_field(const ProjectileDefinition& definition, std::size_t offset) noexcept {
  if (!definition.decoded || offset + 1 >= definition.decoded->kept.size()) return 0;
  const auto& bytes = definition.decoded->kept;
  return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

void contact_trace_enable() {
  if (!tl_contact_trace) tl_contact_trace = std::make_unique<std::vector<ContactTraceEntry>>();
}
void contact_trace_disable() noexcept { tl_contact_trace.reset(); }
std::vector<ContactTraceEntry> contact_trace_take() {
  if (!tl_contact_trace) return {};
  return std::exchange(*tl_contact_trace, {});
}

ShapeHit shape_hit_test(const CollisionShape& candidate, std::uint32_t index, ShapeProbe& probe) noexcept {
  if (candidate.key == probe.ignored) return ShapeHit::Miss;
  const std::int32_t dx = math::wrap_sub_i32(probe.point.x, candidate.x);
  const std::int32_t dy = math::wrap_sub_i32(probe.point.y, candidate.y);
  const std::int32_t distance = math::hypot_saturating(dx, dy);
  const std::int32_t reach = std::int32_t{probe.extents[0]} + candidate.extents[0];
  if (distance >= reach) return ShapeHit::Miss;
  const std::int64_t low = std::int64_t{probe.point.z} + probe.extents[1];
  const std::int64_t high = std::int64_t{probe.point.z} + probe.extents[2];
  const std::int64_t shape_low = std::int64_t{candidate.z} + candidate.extents[1];
  const std::int64_t shape_high = std::int64_t{candidate.z} + candidate.extents[2];
  if (low > shape_high || shape_low > high) return ShapeHit::Miss;
  if ((probe.contact & kContactShape) != 0) {
    probe.contact |= kContactShapeAgain;
    return ShapeHit::StopNow;
  }
  probe.contact |= kContactShape;
  if (candidate.flag != 0) probe.contact |= kContactShapeFlag;
  probe.struck = true;
  probe.shape = index;
  // Where it came from decides the side: over the top, under the bottom, else from the side.
  const std::int64_t before = std::int64_t{probe.point.z} - probe.velocity[2];
  if (before + probe.extents[1] >= shape_high) {
    probe.normal = {0, 0, kFlightUp};
    probe.point.z = static_cast<std::int32_t>(shape_high - probe.extents[1]);
  } else if (before + probe.extents[2] <= shape_low) {
    probe.normal = {0, 0, kFlightDown};
    probe.point.z = static_cast<std::int32_t>(shape_low - probe.extents[2]);
  } else {
    const std::int32_t ux = distance == 0 ? 1 : dx;
    const std::int32_t uy = distance == 0 ? 0 : dy;
    const std::int32_t length = distance == 0 ? 1 : distance;
    probe.normal = {static_cast<std::int16_t>(std::int64_t{ux} * 0x4000 / length),
                    static_cast<std::int16_t>(std::int64_t{uy} * 0x4000 / length), 0};
    probe.point.x = static_cast<std::int32_t>(candidate.x + std::int64_t{ux} * (reach + 32) / length);
    probe.point.y = static_cast<std::int32_t>(candidate.y + std::int64_t{uy} * (reach + 32) / length);
  }
  return candidate.cls == kProjectileShapeClass ? ShapeHit::StopAfterCell : ShapeHit::Strike;
}

EngineResult<MoveResult> move_projectile(ProjectileRecord& record, const ProjectileDefinition& definition,
                                         const TerrainMeshRecord& mesh, std::span<const CollisionShape> candidates) {
  FlyingRecord& r = record.flight;
  const std::uint16_t object_flags = definition.physics[0];
  const std::uint32_t f = definition.flags;
  MoveResult result;
  FlightVector v = velocity_of(record);
  const WorldPoint old{record.x, record.y, record.z};

  // Horizontal, kept off the margin.
  const MarginMove mx = keep_inside_margin(math::wrap_add_i32(old.x, v[0]), v[0], mesh.columns);
  const MarginMove my = keep_inside_margin(math::wrap_add_i32(old.y, v[1]), v[1], mesh.rows);
  std::int32_t x = mx.position;
  std::int32_t y = my.position;
  v[0] = mx.velocity;
  v[1] = my.velocity;
  if (mx.reached || my.reached) result.contact |= kContactMargin;

  // The ground and the media under the point.
  std::int32_t ground = mesh_height(mesh, x, y, HeightKind::Ground);
  const std::size_t cell = mesh_cell(mesh, x, y);
  const bool in_mesh = cell < mesh.cells.size();
  if (in_mesh && terrain_word_is_media(mesh.cells[cell].flags) && !mesh.media) {
    return std::unexpected(
        EngineError{"projectile over a media cell without the media coverage", kMediaWithoutCoverageSite});
  }
  const bool media_span_here = mesh.media && (media_edges_at(*mesh.media, x, y) & 1) != 0;
  if (r.media_ground != 0) ground = mesh_height(mesh, x, y, HeightKind::Upper);
  if (ground == kVoidHeight) {
    ground = math::wrap_sub_i32(old.z, r.clearance);
    auto model = model_height_here(mesh, cell, x, y);
    if (!model) return std::unexpected(std::move(model.error()));
    if (*model) ground = std::min(ground, **model);
  }

  // Vertical.
  std::int32_t z = 0;
  if ((object_flags & kObjectFollowsGround) == 0) {
    const auto gravity = static_cast<std::int16_t>(definition.physics[1]);
    const auto terminal = static_cast<std::int16_t>(definition.physics[3]);
    if (terminal == 0 || terminal < v[2]) v[2] = math::wrap_add_i16(v[2], gravity);
    z = math::wrap_add_i32(old.z, v[2]);
  } else {
    std::int32_t top = mesh_height(mesh, x, y, HeightKind::Surface);
    bool follows = true;
    if (top == kVoidHeight) {
      auto model = model_height_here(mesh, cell, x, y);
      if (!model) return std::unexpected(std::move(model.error()));
      if (*model) {
        top = **model;
      } else {
        z = low16(old.z);
        follows = false;
      }
    }
    if (follows) {
      z = low16(std::int64_t{top} + r.ground_offset);
      if (z > old.z) z = std::min(z, old.z + 32);
      if (z < old.z) z = std::max(z, old.z - 32);
    }
  }

  // The surface.
  const std::int32_t media_height = in_mesh ? mesh.cells[cell].upper : 0;
  HemisphereDirection normal{0, 0, kFlightUp};
  std::uint16_t shape_bits = 0;
  const auto type_normal = [&] {
    const std::uint16_t word = cell < mesh.second_values.size() ? mesh.second_values[cell] : 0;
    return hemisphere_directions()[triangle_terrain_type(word, x, y)];
  };
  if (z < ground) {
    result.contact |= kContactGround;
    z = ground;
    if (media_span_here) {
      normal = ground == media_height ? HemisphereDirection{0, 0, kFlightDown} : type_normal();
      shape_bits = kShapeInMedia;
    } else {
      normal = type_normal();
    }
  } else if (mesh.ceiling && z > *mesh.ceiling) {
    result.contact |= kContactCeiling;
    z = *mesh.ceiling;
    normal = {0, 0, kFlightUp};
  }
  const bool surface = (result.contact & (kContactGround | kContactCeiling)) != 0;

  // Media.
  if (media_span_here && z < media_height) {
    if ((r.shape_flags & kShapeInMedia) == 0) result.contact |= kContactEnteredMedia;
    shape_bits = kShapeInMedia;
    if (z + r.extents[2] < media_height) shape_bits |= kShapeSubmerged;
  } else if ((r.shape_flags & kShapeInMedia) != 0) {
    result.contact |= kContactLeftMedia;
  }
  const std::int32_t settled_z = z;

  // Shapes, in the point's cell and the three cells nearest it.
  ShapeProbe probe{WorldPoint{x, y, z}, v, r.extents, r.ignored_object, result.contact, normal, false, 0};
  bool stop = false;
  const bool searches = (object_flags & kObjectNoShapes) == 0 &&
                        (r.no_shape_collisions == 0 || (f & kDefCollidesAlways) != 0) &&
                        !(x == old.x && y == old.y && z == old.z);
  if (searches) {
    const std::int32_t cx = x >> 9;
    const std::int32_t cy = y >> 9;
    const std::int32_t dx = (x & 0x100) != 0 ? 1 : -1;
    const std::int32_t dy = (y & 0x100) != 0 ? 1 : -1;
    const std::array<std::array<std::int32_t, 2>, 4> cells{{{cx, cy}, {cx + dx, cy}, {cx, cy + dy}, {cx + dx, cy + dy}}};
    for (const auto& [qx, qy] : cells) {
      bool stop_after_cell = false;
      for (std::size_t i = 0; i < candidates.size() && !stop; ++i) {
        const CollisionShape& c = candidates[i];
        if ((c.x >> 9) != qx || (c.y >> 9) != qy) continue;
        switch (shape_hit_test(c, static_cast<std::uint32_t>(i), probe)) {
          case ShapeHit::StopNow:
            stop = true;
            break;
          case ShapeHit::StopAfterCell:
            stop_after_cell = true;
            break;
          default:
            break;
        }
      }
      if (stop_after_cell) stop = true;
      if (stop) break;
    }
    result.contact = probe.contact;
    result.struck = probe.struck;
    result.shape = probe.shape;
    normal = probe.normal;
    x = probe.point.x;
    y = probe.point.y;
    z = probe.point.z;
  }

  // Mesh-effect models.
  bool stuck = stop;
  if (searches && mesh.models && !mesh.models->empty()) {
    auto hit = segment_model_hit(mesh, tag::Point32{old.x, old.y, old.z}, tag::Point32{x, y, z}, kModelProbeMode);
    if (!hit) return std::unexpected(std::move(hit.error()));
    if (*hit) {
      const tag::ModelHit& h = (*hit)->hit;
      x = h.point[0];
      y = h.point[1];
      z = h.point[2];
      normal = {h.normal[0], h.normal[1], h.normal[2]};
      result.contact |= kContactGround;
      result.model_contact = true;
      if (stop || z < mesh_height(mesh, x, y, HeightKind::Ground)) stuck = true;
    }
  }
  if (stuck) {
    record.z = mesh_height(mesh, old.x, old.y, HeightKind::Surface);
    set_velocity(record, {0, 0, 0});
    return result;
  }

  // Response and rest.
  const bool touched = surface || (result.contact & kContactShape) != 0 || result.model_contact;
  if (touched && (result.contact & kContactShapeFlag) == 0) {
    v = respond_to_surface(v, normal, definition.physics[2], result.contact);
  }
  if (touched && (result.contact & kContactGround) != 0 && slow_enough_to_rest(v)) {
    v = {0, 0, 0};
    shape_bits |= kShapeRestBits;
  }
  if ((static_cast<std::uint32_t>(x ^ old.x) | static_cast<std::uint32_t>(y ^ old.y)) >= 0x200) {
    result.contact |= kContactCellChange;
  }
  record.x = x;
  record.y = y;
  record.z = z;
  set_velocity(record, v);
  r.clearance = low16(std::int64_t{settled_z} - ground);
  r.shape_flags = shape_bits;
  return result;
}

EngineResult<StepOutcome> step_projectile(ProjectileRecord& record, const ProjectileDefinition& definition,
                                          std::span<const SequenceEntry> sequences, const TerrainMeshRecord& mesh,
                                          std::span<const CollisionShape> candidates, std::uint32_t tick,
                                          ProjectileStepContext& context) {
  ProjectileRecord& p = record;
  FlyingRecord& r = p.flight;
  const std::uint32_t f = definition.flags;
  const StepFacts facts{p, definition, tick, context};
  const auto field = [&](std::size_t offset) { return definition_field(definition, offset); };

  // The start delay.
  if (r.delay > 1) {
    r.delay -= 1;
    return StepOutcome{};
  }
  if (r.delay == 1) {
    r.delay = 0;
    if (p.state != kProjectileInactive) p.state = 0;
  }

  // Homing, every eighth tick.
  if ((tick & 7) == 7 && (r.shape_flags & kShapeAtRest) == 0 && (f & kDefHoming) != 0 && (r.target_kind & 0xFF) != 0) {
    const auto target = context.monster_point_by_id(static_cast<std::uint16_t>(r.target_id));
    if (!target) {
      return std::unexpected(EngineError{fmt::format("proj {}: homing target {} position not found",
                                                     common::fourcc_display(definition.tag_id),
                                                     static_cast<std::uint16_t>(r.target_id)),
                                         kHomingTargetLostSite});
    }
    const FlightVector v = velocity_of(p);
    const auto heading = static_cast<std::uint16_t>(math::sim_arctan2(v[0], v[1]));
    const auto aim = static_cast<std::uint16_t>(
        math::sim_arctan2(math::wrap_sub_i32((*target)[0], p.x), math::wrap_sub_i32((*target)[1], p.y)));
    if (heading != aim) {
      const auto limit = static_cast<std::uint16_t>(field(90) * 8u);
      const std::uint16_t turned = homing_heading(heading, aim, limit);
      const std::size_t at = trig_index(turned);
      const std::int64_t speed = r.horizontal_speed;
      set_velocity(p, {low16((trig_table().cosine[at] * speed) >> 14), low16((trig_table().sine[at] * speed) >> 14), v[2]});
    }
  }

  // Animation.
  bool ended = false;
  const bool animates = (r.shape_flags & kShapeAtRest) == 0 || (f & (kDefEventA | kDefEventB | kDefAnimatesAtRest)) != 0;
  if (animates) {
    if (p.state == kProjectileInactive) {
      if ((f & (kDefEventA | kDefEventB)) != 0) {
        return std::unexpected(
            EngineError{"proj flags 8 / 0x10 (animation events) without a shape", kAnimationWithoutShapeSite});
      }
    } else {
      advance_sequence_frame(p.body, sequences);
      const std::uint8_t events = p.body.sequence_flags;
      ended = ((f & kDefEventA) != 0 && (events & 0x04) != 0) || ((f & kDefEventB) != 0 && (events & 0x08) != 0);
      r.record_flags = static_cast<std::uint16_t>(r.record_flags & ~kRecordAnimating);
    }
  }

  // The trail.
  if (definition.has_reference_20 && (r.shape_flags & kShapeSubmerged) == 0 &&
      r.trail_spawns < static_cast<std::int16_t>(field(26))) {
    const std::int16_t waited = r.trail_ticks;
    r.trail_ticks = math::wrap_add_i16(r.trail_ticks, 1);
    if (waited > static_cast<std::int16_t>(field(24)) && context.draw(kTrailDrawSite) <= r.trail_rate) {
      r.trail_spawns = math::wrap_add_i16(r.trail_spawns, 1);
      r.trail_ticks = 0;
      std::optional<common::TagId> trail;
      if ((r.record_flags & kRecordTrailInst) != 0) {
        trail = common::TagId("inst");
      } else if ((r.record_flags & kRecordTrailIndc) != 0) {
        trail = common::TagId("indc");
      } else if (definition.decoded) {
        trail = definition.decoded->references[2];
      }
      if (!trail) return std::unexpected(trail_projectile_not_resolved());
      ProjectileRequest request;
      request.definition = *trail;
      request.point = WorldPoint{p.x, p.y, p.z};
      request.parent_object = p.state == kProjectileInactive ? kNoParentObject : p.body.model_handle;
      const FlightVector v = velocity_of(p);
      request.direction = {v[0], v[1], v[2]};
      request.facing = p.facing;
      request.elevation = r.elevation;
      request.parent_record = p.id;
      auto launched = context.launch_projectile(p, request);
      if (!launched) return std::unexpected(std::move(launched.error()));
      if (definition.decoded && field(88) != 0) {
        r.trail_rate = stepped_trail_rate(r.trail_rate, static_cast<std::int16_t>(field(88)), field(86));
      }
    }
  }

  if ((f & kDefLightning) != 0 && r.lightning_result != 0) return lightning_branch(facts, candidates, mesh, ended);

  if ((r.shape_flags & kShapeAtRest) != 0) return settle_step_outcome(facts, ended ? 1 : 0, false, 0, 0, false);

  auto moved = move_projectile(p, definition, mesh, candidates);
  if (!moved) return std::unexpected(std::move(moved.error()));
  MoveResult m = *moved;
  note_move(p);

  // The closest approach to the target point.
  if ((f & kDefHoming) != 0 && (r.record_flags & kRecordClosest) != 0 && r.has_target_point != 0) {
    const std::int32_t d = math::hypot_saturating(math::wrap_sub_i32(r.target_point.x, p.x),
                                                  math::wrap_sub_i32(r.target_point.y, p.y));
    if (r.has_closest != 0 && r.closest <= d) {
      if (d > r.closest + 64) {
        r.horizontal_speed = 0;
        set_velocity(p, {0, 0, velocity_of(p)[2]});
        ended = true;
      }
    } else {
      r.closest = d;
      r.has_closest = 1;
    }
  }

  if (m.model_contact && tl_contact_trace) {
    tl_contact_trace->push_back(ContactTraceEntry{m.contact, WorldPoint{p.x, p.y, p.z}, velocity_of(p)});
  }

  const std::uint32_t w = context.world_mode_bits();
  bool hit = ended;

  // Media.
  if ((m.contact & (kContactEnteredMedia | kContactLeftMedia)) != 0) {
    std::optional<std::uint32_t> type;
    if ((f & kDefExpiresInMedia) != 0) {
      type = 5;
    } else if ((f & kDefMediaTypeFour) != 0) {
      type = 4;
    } else if ((f & kDefMediaTypeThree) != 0) {
      type = 3;
    } else if (field(14) < 3) {
      type = field(14);
    }
    if (type) {
      auto splashed = context.media_splash(p, *type);
      if (!splashed) return std::unexpected(std::move(splashed.error()));
    }
    if ((m.contact & kContactEnteredMedia) != 0 && (w & 0x20) == 0 && context.chance(kMediaChanceSite, field(46))) {
      hit = true;
    }
  }

  // Rebound.
  const bool rebound = (m.contact & 0x17) != 0;
  if (!rebound) {
    m.struck = false;
  } else {
    // A struck index past the candidates is a broken invariant that nothing may read past.
    const CollisionShape* struck = m.struck && m.shape < candidates.size() ? &candidates[m.shape] : nullptr;
    if ((m.contact & kContactShape) != 0 && struck != nullptr) r.ignored_object = struck->key;
    const bool c = context.chance(kContactChanceSite, definition.words[0]);
    const auto stain = static_cast<std::int16_t>(definition.words[6]);
    if (!c) {
      if ((m.contact & kContactGround) != 0 && stain != -1 && stain_in_reach(p.x, p.y, r.last_stain_x, r.last_stain_y)) {
        const std::optional<common::TagId> collection =
            definition.decoded ? definition.decoded->collection() : std::optional<common::TagId>{};
        context.add_stain(collection ? collection->be() : 0xFFFFFFFFu, stain, WorldPoint{p.x, p.y, p.z});
        r.last_stain_x = p.x;
        r.last_stain_y = p.y;
      }
    } else {
      const FlightVector v = velocity_of(p);
      const bool slow = definition.words[7] == 4 && v[0] < 16 && v[1] < 16 && v[2] < 16 && (w & 0x20) == 0 &&
                        definition.byte_223 != 1;
      if (struck != nullptr && (!slow || hit) && (struck->kind & 0xFF) != 0) {
        r.target_kind = kFlightTargetMonster;
        r.target_id = struck->word;
      }
      if (!slow) hit = true;
    }
    if ((f & kDefResetsTrail) != 0 && definition.decoded) r.trail_rate = field(84);
    if (definition.byte_223 == 1) {
      const std::int32_t s = static_cast<std::uint16_t>(rounded_length3(velocity_of(p)));
      if (!definition.decoded) {
        if (s >= 1 && context.chance(kSpeedChanceSite, 0)) hit = true;
      } else if (s > 3 * std::int32_t{static_cast<std::int16_t>(field(100))} &&
                 context.chance(kSpeedChanceSite, field(102))) {
        hit = true;
      }
    }
  }
  if ((m.contact & kContactEnteredMedia) != 0 && (w & 0x20) != 0 && context.chance(kMediaModeChanceSite, field(46))) {
    hit = true;
  }

  std::uint8_t mode = hit ? 1 : 0;
  if ((r.shape_flags & kShapeAtRest) != 0 && (f & (kDefRestDetonates | kDefRestsAsItem)) != 0) {
    mode = (f & kDefRestsAsItem) != 0 ? 3 : 1;
  }
  return settle_step_outcome(facts, mode, m.struck, m.shape, m.contact, rebound);
}


}  // namespace tamarack::sim
