#include "tamarack/sim/engine_sequences.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/object_snapshot.hpp"
#include "tamarack/sim/stains.hpp"
#include "tamarack/sim/view_queries.hpp"
#include "tamarack/sim/world_geometry.hpp"

namespace tamarack::sim {
namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_shl_i32;
using math::wrap_sub_i32;

constexpr std::int32_t kRetreatWindowCells = 21;
constexpr std::int32_t kRetreatNearEdge = 5120;  // 10 cells: the window starts at the map's edge
constexpr std::int32_t kRetreatHalfWindow = 10;
constexpr std::int32_t kRetreatThreatPush = 1024;
constexpr unsigned kRetreatWeakShift = 8;
constexpr unsigned kRetreatStrongShift = 10;
constexpr std::int32_t kRetreatTurnLimit = 10922;  // a sixth of a turn either way of the escape line
constexpr std::uint8_t kTimerHeld = 5;
constexpr std::uint8_t kTimerRunning = 6;
constexpr std::uint8_t kTimerRestarted = 7;

std::size_t sequences_trig_row(std::int32_t angle) noexcept {
  return static_cast<std::size_t>(static_cast<std::uint32_t>(math::asr_i32(wrap_add_i32(angle, 32), 6)) & 1023u);
}

std::int32_t sequences_clamp(std::int32_t value, std::int32_t cells) noexcept {
  const std::int64_t last = std::int64_t{cells} * 512 - 512;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, std::max<std::int64_t>(last, 0)));
}

// The window's first cell along one axis: at the edge near it, else ten cells back but never
// past the far edge.
std::int32_t retreat_window_origin(std::int32_t coordinate, std::int32_t cells) noexcept {
  if (coordinate < kRetreatNearEdge) return 0;
  return std::min(cells - kRetreatWindowCells, math::asr_i32(coordinate, 9) - kRetreatHalfWindow);
}

std::array<std::int16_t, 3> sequences_key_or_zero(const std::optional<std::array<std::int16_t, 3>>& key) noexcept {
  return key.value_or(std::array<std::int16_t, 3>{});
}

}  // namespace

EngineResult<void> set_monster_sequence(SequenceState& state, std::int32_t movement_value, std::int32_t sequence,
                                        std::span<const SequenceEntry> entries) {
  if ((state.object_flags & kSequenceRequested) == 0 || movement_value >= 0) return {};
  if (sequence != -1) {
    if (entries.empty()) return std::unexpected(EngineError{"collection without sequences", kMonsterSequenceCode});
    const bool listed = sequence >= 0 && static_cast<std::size_t>(sequence) < entries.size();
    const SequenceEntry& entry = entries[listed ? static_cast<std::size_t>(sequence) : 0];
    const auto index = static_cast<std::uint8_t>(sequence);
    if (index != state.sequence_index) {
      state.sequence_index = index;
      state.frame = 0;
      state.tick_phase = 0;
      state.view = 0;
      const auto per_frame = static_cast<std::int8_t>(entry.ticks_per_frame);
      state.ticks_per_frame = static_cast<std::uint8_t>(std::max<std::int8_t>(per_frame, 1));
      state.sequence_flags = 0;
    }
    if (state.mode != kTimerHeld && state.mode != kTimerRunning && state.mode != kTimerRestarted) {
      state.mode = static_cast<std::uint8_t>(entry.mode);
      state.mode_period = static_cast<std::uint8_t>(std::max<std::int16_t>(entry.period, 1));
      state.mode_phase = 0;
    }
  }
  state.model_state = sequence == -1 ? kModelStateNoSequence : kModelStateNormal;
  state.object_flags &= ~kSequenceRequested;
  return {};
}

std::optional<FlightKeyPoint> flight_object_key_point(const EngineWorld& world, const ProjectileRecord& object) {
  const BodyRecord& body = object.body;
  const auto key = sequence_key_point(body, sequence_table_entry(world, body.collection_id));
  if (!key) return std::nullopt;
  return FlightKeyPoint{body.model_handle, object.x, object.y, object.z, *key,
                        body.object_flags & kSequenceFlightTargetFlag, body.kind};
}

std::optional<FlightTargetPoint> flight_target_point(const SimWorld& world, std::uint32_t handle) {
  const EngineWorld& engine = world.engine;
  for (std::size_t i = 0; i < engine.monsters.size(); ++i) {
    const Monster& m = engine.monsters[i];
    if (m.id == 0 || m.body.model_handle != handle) continue;
    if (m.body.model_state != kModelStateNormal || (m.body.object_flags & kSequenceKeyPointAimable) == 0) break;
    FlightTargetPoint out;
    out.handle = handle;
    out.value = static_cast<std::uint32_t>(i);
    out.x = m.x;
    out.y = m.y;
    out.height = m.body.height;
    out.key_point = sequences_key_or_zero(sequence_key_point(m.body, sequence_table_entry(engine, m.body.collection_id)));
    out.flag = m.body.object_flags & kSequenceFlightTargetFlag;
    return out;
  }
  const MonsterExtras* extras = world.monster_extras.find(handle);
  if (extras == nullptr) return std::nullopt;
  const std::optional<PathPoint> at = unit_view_point(world, handle);
  if (!at) return std::nullopt;
  FlightTargetPoint out;
  out.handle = handle;
  out.value = static_cast<std::uint32_t>(extras->monster_index);
  out.x = at->x;
  out.y = at->y;
  out.height = world_ground_height_at(world, at->x, at->y).value_or(0);
  if (const auto key = unit_key_point(world, handle)) {
    for (std::size_t k = 0; k < 3; ++k) out.key_point[k] = static_cast<std::int16_t>((*key)[k]);
  }
  return out;
}

EngineResult<RetreatDestination> generate_retreat_point(std::int32_t width, std::int32_t height, std::int32_t x,
                                                  std::int32_t y, std::optional<PathPoint> threat,
                                                  std::span<const RetreatUnit> units) {
  if (width <= kRetreatWindowCells - 1 || height <= kRetreatWindowCells - 1) {
    return std::unexpected(EngineError{"generate_point_of_retreat on a map under 21 cells", kRetreatMapCode});
  }
  const std::int32_t ox = retreat_window_origin(x, width);
  const std::int32_t oy = retreat_window_origin(y, height);

  std::int32_t sx = 0;
  std::int32_t sy = 0;
  if (threat) {
    const std::int32_t dx = wrap_sub_i32(x, threat->x);
    const std::int32_t dy = wrap_sub_i32(y, threat->y);
    const std::int32_t d = rounded_distance(dx, dy);
    if (d != 0) {
      sx = wrap_add_i32(sx, math::trunc_div_i32(wrap_mul_i32(dx, kRetreatThreatPush), d));
      sy = wrap_add_i32(sy, math::trunc_div_i32(wrap_mul_i32(dy, kRetreatThreatPush), d));
    }
  }
  for (const RetreatUnit& u : units) {
    const std::int32_t cx = math::asr_i32(u.x, 9);
    const std::int32_t cy = math::asr_i32(u.y, 9);
    if (cx < ox || cx >= ox + kRetreatWindowCells || cy < oy || cy >= oy + kRetreatWindowCells) continue;
    const std::int32_t dx = wrap_sub_i32(x, u.x);
    const std::int32_t dy = wrap_sub_i32(y, u.y);
    const std::int32_t h = rounded_distance(dx, dy);
    if (h == 0) continue;
    const unsigned shift = u.weak ? kRetreatWeakShift : kRetreatStrongShift;
    sx = wrap_add_i32(sx, math::trunc_div_i32(wrap_shl_i32(dx, shift), h));
    sy = wrap_add_i32(sy, math::trunc_div_i32(wrap_shl_i32(dy, shift), h));
  }

  const bool pushed = sx != 0 || sy != 0;
  std::int32_t a = pushed ? math::sim_arctan2(sx, sy) : math::sim_arctan2(1, 0);
  if (threat) {
    const std::int32_t m = math::sim_arctan2(wrap_sub_i32(x, threat->x), wrap_sub_i32(y, threat->y));
    std::int32_t o = std::int32_t{static_cast<std::uint16_t>(a)} - std::int32_t{static_cast<std::uint16_t>(m)};
    // A push more than half a turn ahead folds back to a positive offset, as the engine does.
    if (o >= 0x8000) o = 0x10000 - o;
    if (o < -0x7FFF) o += 0x10000;
    if (o < -kRetreatTurnLimit) {
      a = m - kRetreatTurnLimit;
    } else if (o >= kRetreatTurnLimit + 1) {
      a = m + kRetreatTurnLimit;
    }
  }
  const math::TrigTables& trig = math::trig_tables();
  const std::size_t row = sequences_trig_row(a);
  RetreatDestination out;
  out.x = sequences_clamp(wrap_add_i32(x, trig.cosine[row] >> 2), width);
  out.y = sequences_clamp(wrap_add_i32(y, trig.sine[row] >> 2), height);
  out.pushed = pushed;
  out.angle = static_cast<std::uint16_t>(a);
  return out;
}

TerrainBlock circle_terrain_block(std::uint16_t mask, const TerrainTypeGrid& grid, PathPoint start, PathPoint candidate,
                                  PathPoint pushed, PathPoint centre, std::int32_t radius) noexcept {
  const auto from_centre = [&centre](PathPoint p) {
    return math::hypot_saturating(wrap_sub_i32(p.x, centre.x), wrap_sub_i32(p.y, centre.y));
  };
  const std::int32_t r0 = from_centre(pushed);
  const std::int32_t r1 = from_centre(start);
  const std::int32_t r2 = from_centre(candidate);
  const std::int32_t inner = radius < 171 ? radius - radius / 20 : radius - radius / 40;
  if (r1 >= r2 && r0 < r1 && r0 < inner) return TerrainBlock{true, static_cast<std::uint8_t>(r1 >> 8)};
  if (grid.width <= 0 || grid.height <= 0) return TerrainBlock{};
  const std::int64_t cx = std::clamp<std::int32_t>(math::asr_i32(pushed.x, 9), 0, grid.width - 1);
  const std::int64_t cy = std::clamp<std::int32_t>(math::asr_i32(pushed.y, 9), 0, grid.height - 1);
  const auto at = static_cast<std::uint64_t>(cy * grid.width + cx);
  const std::uint16_t word = at < grid.cells.size() ? grid.cells[at] : 0;
  const unsigned k = (word & 0xFFu) / 16u;
  return TerrainBlock{((mask >> k) & 1u) != 0, 0};
}

EngineResult<void> build_object_records(std::span<const common::TagId> tags, std::span<const std::size_t> indices,
                                        const ObjectRecordBuilder& build) {
  for (const std::size_t i : indices) {
    if (i >= tags.size()) common::broken_invariant("an object record past the list");
    if (auto built = build(i); !built) {
      return std::unexpected(
          EngineError{fmt::format("mons {}: {}", common::fourcc_display(tags[i]), built.error().reason), built.error().site});
    }
  }
  return {};
}

// Completed by the explosion code, which derives the value from the object and the entry; until
// then the entry's word stands for it.
std::optional<FlightExplosionEntry> flight_explosion_entry(const std::map<std::uint32_t, std::uint32_t>& entries,
                                                           const ProjectileRecord& object) {
  const auto found = entries.find(object.body.model_handle);
  if (found == entries.end()) return std::nullopt;
  return FlightExplosionEntry{WorldPoint{object.x, object.y, object.z}, found->second};
}

bool EngineFlightHost::chance(std::uint32_t, std::uint16_t threshold) { return step_chance(rng_, threshold); }

std::uint16_t EngineFlightHost::draw(std::uint32_t site) { return static_cast<std::uint16_t>(engine_random(rng_, site)); }

void EngineFlightHost::add_stain(std::uint32_t argument, std::int16_t stain, const WorldPoint& point) {
  const auto random_word = static_cast<std::uint16_t>(engine_random(rng_, kStainSite));
  const MeshStain effect{static_cast<std::int32_t>(argument), point.x, point.y, point.z,
                         static_cast<std::uint16_t>(stain), random_word};
  effects_.push_back(effect);
  world_->engine_events.push_back(WorldEvent{context_, StainMesh{effect}});
}

EngineResult<std::optional<std::uint32_t>> EngineFlightHost::launch_projectile(const ProjectileRecord&,
                                                                               const ProjectileRequest&) {
  common::broken_invariant("trail guarded out of fast path");
}

EngineResult<void> EngineFlightHost::media_splash(const ProjectileRecord&, std::uint32_t) {
  common::broken_invariant("media_group guarded out of fast path");
}

std::optional<std::array<std::int32_t, 2>> EngineFlightHost::monster_point_by_id(std::uint16_t) {
  common::broken_invariant("homing guarded out of fast path");
}

std::optional<BoltView> EngineFlightHost::bolt_view(std::uint16_t, std::uint16_t) {
  common::broken_invariant("lightning guarded out of fast path");
}

void EngineFlightHost::release_bolt_target(std::uint16_t) { common::broken_invariant("lightning guarded out of fast path"); }

void EngineFlightHost::bolt_struck_object(std::uint16_t, std::uint32_t) {
  common::broken_invariant("lightning guarded out of fast path");
}

}  // namespace tamarack::sim
