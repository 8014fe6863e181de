#include "tamarack/sim/monster_collision.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kSurfaceHeightFlag = 0x1000;
constexpr std::uint32_t kWadingBits = 0xC0;
constexpr std::uint32_t kWading = 0x40;
constexpr std::uint32_t kFootprintsOff = 0xC;
constexpr std::uint32_t kFootprintStepStates = 0x680;
constexpr std::uint32_t kNoFootstepFlag = 0x800;
constexpr std::uint8_t kNoMediaDefinition = 2;
constexpr std::uint8_t kMediaWithoutSplash = 0;
constexpr std::int16_t kIdleSteps = 29;
constexpr std::int16_t kContactSequenceTicks = 10;
constexpr std::int16_t kIdleSequenceTicks = 30;
constexpr std::uint64_t kContactSequenceOffset = 8;

Monster& collision_monster(EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("collision step of a monster past the list");
  return world.monsters[monster];
}

const Monster& collision_monster(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("collision query of a monster past the list");
  return world.monsters[monster];
}

// The terrain word of the cell under the point, the cell clamped into the map; none on an empty map.
std::optional<std::uint16_t> clamped_cell_word(const Terrain& terrain, std::int32_t x, std::int32_t y) noexcept {
  if (terrain.width < 1 || terrain.height < 1) return std::nullopt;
  const std::int32_t cx = std::clamp(x >> 9, 0, terrain.width - 1);
  const std::int32_t cy = std::clamp(y >> 9, 0, terrain.height - 1);
  const auto index = static_cast<std::size_t>(cx) + static_cast<std::size_t>(cy) * static_cast<std::size_t>(terrain.width);
  if (index >= terrain.cell_words.size()) return std::nullopt;
  return terrain.cell_words[index];
}

// The contact sequence (or, for -1, the monster's removal).
EngineResult<void> start_contact_sequence(EngineWorld& world, std::uint64_t monster, std::int16_t sequence,
                                          EngineRng rng) {
  Monster& m = collision_monster(world, monster);
  if (sequence == -1) {
    m.body.removed_marker = 1;
    return {};
  }
  const std::span<const SequenceEntry> table = sequence_table_entry(world, m.body.collection_id);
  return set_object_sequence_at(m.body, table, static_cast<std::uint32_t>(static_cast<std::uint16_t>(sequence)),
                                kNormalTickScale, 0, rng);
}

}  // namespace

EngineResult<std::uint32_t> collide_monster_step(EngineWorld&, std::uint64_t, MonsterActionState&, const Terrain*) {
  return std::uint32_t{0};
}

EngineResult<std::uint32_t> collide_apply_move(EngineWorld&, std::uint64_t, MonsterActionState&, std::uint32_t,
                                               EngineRng, PendingCommands*) {
  return std::uint32_t{0};
}

EngineResult<void> collide_settle(EngineWorld&, std::uint64_t, MonsterActionState&, EngineRng) { return {}; }

void face_point(EngineWorld& world, std::uint64_t monster, std::uint8_t, WorldPoint point) {
  Monster& m = collision_monster(world, monster);
  std::optional<MovementModel>* model =
      monster < world.monster_motion_records.size() ? &world.monster_motion_records[monster] : nullptr;
  const std::int32_t x = model != nullptr && *model ? (*model)->x : m.x;
  const std::int32_t y = model != nullptr && *model ? (*model)->y : m.y;
  const std::int32_t dx = math::wrap_sub_i32(point.x, x);
  const std::int32_t dy = math::wrap_sub_i32(point.y, y);
  if (dx == 0 && dy == 0) return;
  const std::uint16_t facing = math::math_arctan2(dx, dy);
  m.facing = facing;
  if (model != nullptr && *model) (*model)->facing = facing;
}

EngineResult<void> reset_monster_motion(EngineWorld& world, std::uint64_t monster, std::span<const PathPoint> points,
                                        std::uint16_t flags) {
  if (monster < world.attack_ai_records.size()) world.attack_ai_records[monster].target = -1;
  Monster& m = collision_monster(world, monster);
  m.flags2 &= ~bit(18);
  std::uint32_t engaged = 0;
  if (m.motion_mode == 8) {
    engaged = m.flags & 0x18u;
    const auto attack = static_cast<std::int8_t>(m.mode_state);
    const std::size_t count = monster_definition(world, monster).attacks.size();
    if (attack != -1 && count > 0) {
      const auto index = static_cast<std::int16_t>(std::clamp<std::int32_t>(attack, 0, static_cast<std::int32_t>(count) - 1));
      const auto record = get_monster_attack_definition(world, monster, index);
      if (!record) return std::unexpected(record.error());
      if ((record->flags & 0x4) != 0) {
        Monster& now = collision_monster(world, monster);
        now.motion_mode = 6;
        engaged = 0;
      }
    }
  }
  Monster& now = collision_monster(world, monster);
  if (points.size() == 1 && points[0] == PathPoint{now.x, now.y}) return {};
  now.body.object_flags &= ~kContactSequenceStarted;
  const std::uint32_t keep = (flags & 0x4) != 0 ? 0x7F27B17Fu : engaged != 0 ? 0x7F07B17Au : 0x7F07B162u;
  const bool several = points.size() > 1;
  std::uint32_t set = 0x1022;
  if ((flags & 0x1) != 0 && several) set = (flags & 0x2) != 0 ? 0x1622u : 0x1222u;
  now.flags = (now.flags & keep) | set;
  const std::uint32_t old2 = now.flags2;
  const std::uint32_t kept2 = (flags & 0x4) != 0 ? old2 & ~bit(18) : (old2 & 0xF7DBFDFFu) | (engaged != 0 ? bit(18) : 0);
  now.flags2 = ((std::uint32_t{flags} & 0x20u) << 5 | kept2) & ~bit(10);
  return {};
}

void update_slowed_flag(EngineWorld&, std::uint64_t, std::int32_t) {}

std::uint32_t media_edges_at(const MediaGrid& grid, std::int32_t x, std::int32_t y) noexcept {
  if (x < 0 || y < 0) return 0;
  const std::int32_t column = x >> 6;
  const std::int32_t row = y >> 6;
  if (column >= grid.width || row >= grid.height || static_cast<std::size_t>(row) >= grid.rows.size()) return 0;
  const std::vector<std::uint16_t>& edges = grid.rows[static_cast<std::size_t>(row)];
  return static_cast<std::uint32_t>(
      std::count_if(edges.begin(), edges.end(), [column](std::uint16_t edge) { return edge < column; }));
}

MotionDefinitionWords motion_definition_words(const MonsterDefinition& definition) noexcept {
  MotionDefinitionWords words;
  words.contact_sequence = static_cast<std::int16_t>(definition_tag_be16(definition, kContactSequenceOffset));
  // The floating, float and movement bytes come with the definition's reader; until then no
  // monster floats and contact pushes are not checked against the terrain.
  return words;
}

MediaDepth monster_media_depth(const EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y,
                               std::int32_t default_height) {
  const Monster& m = collision_monster(world, monster);
  MediaDepth out;
  out.height = surface_height_at(world, x, y, HeightKind::Ground);
  const std::optional<std::uint16_t> word = clamped_cell_word(*world.terrain, x, y);
  if (word && (*word & kMediaVertexFlags) != 0) {
    out.media_edges = media_edges_at(world.media_grid, x, y);
    if ((m.body.object_flags & kSurfaceHeightFlag) != 0) out.height = surface_height_at(world, x, y, HeightKind::Upper);
  }
  if (motion_definition_words(monster_definition(world, monster)).floating) {
    const std::int32_t h0 = surface_height_at(world, x, y, HeightKind::Surface);
    out.height = h0 == kVoidHeight ? default_height : math::wrap_add_i32(h0, m.altitude);
  }
  return out;
}

MediaDepth monster_media_depth_here(const EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y) {
  return monster_media_depth(world, monster, x, y, collision_monster(world, monster).body.height);
}

EngineResult<void> update_monster_sequence(EngineWorld& world, std::uint64_t monster, MovementModel&) {
  Monster& m = collision_monster(world, monster);
  advance_sequence_frame(m.body, sequence_table_entry(world, m.body.collection_id));
  return {};
}

EngineResult<void> leave_footprint(EngineWorld& world, std::uint64_t monster, const MovementModel& model,
                                   std::uint32_t step_flags) {
  if ((step_flags & (kStepContact | kStepSlid)) != 0) return {};
  if ((monster_definition(world, monster).flags & kFootprintsOff) != 0) return {};
  const Monster& m = collision_monster(world, monster);
  const std::optional<std::array<std::int16_t, 3>> key =
      sequence_key_point(m.body, sequence_table_entry(world, m.body.collection_id));
  const std::int32_t offset = key ? (*key)[0] / 2 : 0;
  std::uint16_t angle = static_cast<std::uint16_t>(model.facing - 0x4000u);
  if ((m.body.object_flags & kPlaysBackward) != 0) angle = static_cast<std::uint16_t>(angle + 0x8000u);
  const std::size_t row = trig_index(angle);
  const std::int32_t foot_x = math::wrap_add_i32(model.x, math::wrap_mul_i32(offset, trig_table().cosine[row]) >> 15);
  const std::int32_t foot_y = math::wrap_add_i32(model.y, math::wrap_mul_i32(offset, trig_table().sine[row]) >> 15);
  if ((media_edges_at(world.media_grid, foot_x, foot_y) & 1u) != 0) {
    if ((m.body.object_flags & kWadingBits) != kWading) return {};
    if (world.media_ref.flag == kNoMediaDefinition) {
      return std::unexpected(
          EngineError{fmt::format("monster {} in media without a media definition", m.id), kNoMediaDefinitionCode});
    }
    if (world.media_ref.flag == kMediaWithoutSplash) return {};
    // The media's splash group at the foot point arrives with the projectile groups.
    return {};
  }
  if (model.mode_copy < 32 && ((kFootprintStepStates >> model.mode_copy) & 1u) != 0 &&
      (m.body.object_flags & kNoFootstepFlag) == 0) {
    world.engine_events.push_back(WorldEvent{0, Footstep{EventPoint{foot_x, foot_y, m.body.height}}});
  }
  return {};
}

EngineResult<void> run_contact_sequence(EngineWorld& world, std::uint64_t monster, MovementModel& model,
                                        ContactSequence choice, EngineRng rng) {
  const std::int16_t sequence = motion_definition_words(monster_definition(world, monster)).contact_sequence;
  switch (choice) {
    case ContactSequence::Contact: {
      if ((collision_monster(world, monster).body.object_flags & kContactSequenceStarted) != 0) return {};
      if (auto started = start_contact_sequence(world, monster, sequence, rng); !started) return started;
      collision_monster(world, monster).body.object_flags |= kContactSequenceStarted;
      model.sequence_timer = kContactSequenceTicks;
      return {};
    }
    case ContactSequence::Step:
      return update_monster_sequence(world, monster, model);
    case ContactSequence::Idle:
      break;
  }
  const std::int16_t before = model.idle_counter;
  model.idle_counter = static_cast<std::int16_t>(before + 1);
  if (before != kIdleSteps || (collision_monster(world, monster).flags & bit(3)) != 0) {
    return update_monster_sequence(world, monster, model);
  }
  if (auto started = start_contact_sequence(world, monster, sequence, rng); !started) return started;
  collision_monster(world, monster).body.object_flags |= kContactSequenceStarted;
  model.idle_counter = 0;
  model.sequence_timer = kIdleSequenceTicks;
  return {};
}

}  // namespace tamarack::sim
