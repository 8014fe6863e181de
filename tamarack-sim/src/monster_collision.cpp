#include "tamarack/sim/monster_collision.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engine_sequences.hpp"
#include "tamarack/sim/line_of_fire.hpp"
#include "tamarack/sim/monster_attacks.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {
namespace {

// Definition movement flag: contact pushes are checked against the terrain.
constexpr std::uint8_t kContactPushChecksTerrain = 0x08;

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

// The media surface word of the terrain cell under the point (0 past the list).
std::int32_t media_surface_at(const EngineWorld& world, std::int32_t x, std::int32_t y) noexcept {
  const Terrain& terrain = *world.terrain;
  if (terrain.width < 1 || terrain.height < 1) return 0;
  const std::int32_t cx = std::clamp(x >> 9, 0, terrain.width - 1);
  const std::int32_t cy = std::clamp(y >> 9, 0, terrain.height - 1);
  const auto index = static_cast<std::size_t>(cx) + static_cast<std::size_t>(cy) * static_cast<std::size_t>(terrain.width);
  const auto& surfaces = world.media_grid.surface_heights;
  return index < surfaces.size() ? surfaces[index] : 0;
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
      const auto record = get_monster_attack_definition(world, monster, static_cast<std::uint16_t>(index));
      if (!record) return std::unexpected(record.error());
      if ((record->flags & kAttackAimsAtKeyPoint) != 0) {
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

void update_slowed_flag(EngineWorld& world, std::uint64_t monster, std::int32_t distance) {
  update_close_range_flag(world, monster, distance);
}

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
  // The same movement byte the world model's definition summary gives steering.
  words.movement_byte = definition.bytes_408[0];
  // Where the floating and float bytes lie comes with the definition's reader; until then no
  // monster floats.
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

// The engine tick has stepped every modelled monster's frame before its motion step, so the step
// does not step it again. The switch back to the definition's sequence word once a contact
// sequence has run is completed with the objects module's sequence step.
EngineResult<void> update_monster_sequence(EngineWorld&, std::uint64_t, MovementModel&) { return {}; }

EngineResult<void> leave_footprint(EngineWorld& world, std::uint64_t monster, const MovementModel& model,
                                   std::uint32_t step_flags) {
  if ((step_flags & (kStepContact | kStepBlocked)) != 0) return {};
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

namespace {

constexpr std::int32_t kContactRadiusMargin = 85;
constexpr std::int32_t kPickupMargin = 169;
constexpr std::uint32_t kProbeFlag = 0x20000;
constexpr std::uint32_t kNoContactWorldFlag = 0x200000;
constexpr std::uint32_t kPassedOnFlag = 0x2000;
constexpr std::int16_t kNeitherSideClass = 5;

// The per-thread lists of a contact gather; a nested use on the thread takes fresh ones.
struct ContactLists {
  CellGatherScratch scratch;
  std::array<std::vector<CellItem>, 4> lists;
  bool busy = false;

  // Room for crowded cells from the start, so that the kept lists stop growing at once.
  ContactLists() {
    for (std::vector<CellItem>& list : lists) list.reserve(64);
    scratch.entries.reserve(64);
  }
};

class ContactListsLease {
 public:
  ContactListsLease() {
    thread_local ContactLists kept;
    if (!kept.busy) {
      lists_ = &kept;
      kept.busy = true;
    } else {
      fresh_.emplace();
      lists_ = &*fresh_;
    }
  }
  ~ContactListsLease() {
    if (!fresh_) lists_->busy = false;
  }
  ContactListsLease(const ContactListsLease&) = delete;
  ContactListsLease& operator=(const ContactListsLease&) = delete;
  ContactLists& get() noexcept { return *lists_; }

 private:
  ContactLists* lists_ = nullptr;
  std::optional<ContactLists> fresh_;
};

std::int32_t contact_distance(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) noexcept {
  return math::hypot_saturating(math::wrap_sub_i32(ax, bx), math::wrap_sub_i32(ay, by));
}

// The point of the segment from `start` to `end` closest to `p`.
PathPoint closest_on_step(PathPoint start, PathPoint end, std::int32_t px, std::int32_t py) noexcept {
  const std::int32_t dx = math::wrap_sub_i32(end.x, start.x);
  const std::int32_t dy = math::wrap_sub_i32(end.y, start.y);
  const std::int32_t length = math::wrap_add_i32(math::wrap_mul_i32(dx, dx), math::wrap_mul_i32(dy, dy)) >> 9;
  if (length == 0) return end;
  const std::int32_t dot = math::wrap_add_i32(math::wrap_mul_i32(math::wrap_sub_i32(px, start.x), dx),
                                              math::wrap_mul_i32(math::wrap_sub_i32(py, start.y), dy));
  const std::int32_t m = dot / length;
  if (m < 0) return start;
  if (m > 512) return end;
  return PathPoint{math::wrap_add_i32(start.x, math::wrap_mul_i32(dx, m) >> 9),
                   math::wrap_add_i32(start.y, math::wrap_mul_i32(dy, m) >> 9)};
}

bool teams_allied(const AllianceTable& alliances, std::uint8_t a, std::uint8_t b) noexcept {
  if (a == b) return true;
  if (a >= 16 || b >= 16 || a >= alliances.team_count || b >= alliances.team_count) return false;
  return ((alliances.rows[a] >> b) & 1u) != 0;
}

bool engaged_pair_bits(std::uint32_t flags) noexcept { return (flags & 0x11u) == 0x11u; }

bool in_attack_modes(std::uint8_t mode) noexcept { return mode >= 6 && mode <= 8; }

// What a monster entry does to the contact radius: none to skip the entry, else R.
struct MonsterContact {
  bool skip = false;
  std::int32_t radius = 0;
};

EngineResult<MonsterContact> monster_contact(const WorldModel& model, const EngineWorld& world,
                                             const ContactQuery& query, const CellItem& entry, std::int32_t r,
                                             ContactResult& result) {
  const MonsterStepSetup& setup = *query.setup;
  const auto other = model.monster_by_index(static_cast<std::uint16_t>(entry.slot));
  if (!other) return std::unexpected(other.error());
  const auto other_definition = model.definition_info(static_cast<std::uint16_t>(other->definition));
  if (!other_definition) return std::unexpected(other_definition.error());
  const std::int32_t r2 = std::int32_t{setup.definition.radius} + other_definition->radius;
  const std::uint32_t own_flags2 = world.monsters[query.monster].flags2;
  const bool probe = (own_flags2 & kProbeFlag) != 0 && (setup.summary.flags & (bit(0) | bit(3))) == 0;
  const bool within = contact_distance(query.start.x, query.start.y, entry.x, entry.y) <= r2;
  const auto own_word = static_cast<std::int16_t>(setup.definition.size_word);
  const auto other_word = static_cast<std::int16_t>(other_definition->size_word);
  if ((own_word == 0 && other_word > 0) || (other_word == 0 && own_word > 0)) {
    if (probe && within) result.touching = true;
    return MonsterContact{true, r};
  }
  if ((model.engine_flags() & kNoContactWorldFlag) == 0 && setup.definition.cls != kNeitherSideClass &&
      other_definition->cls != kNeitherSideClass && ((own_flags2 | other->flags2) & 0x4000) == 0) {
    const bool allied = teams_allied(model.alliance_block(), setup.summary.team, other->team);
    const bool modes = (!in_attack_modes(setup.summary.motion_mode) && !in_attack_modes(other->motion_mode)) ||
                       ((setup.summary.flags & (bit(0) | bit(3))) == (bit(0) | bit(3)) &&
                        setup.summary.ai_word != static_cast<std::uint16_t>(entry.slot));
    if (allied && !engaged_pair_bits(other->flags) && !engaged_pair_bits(setup.summary.flags) && modes) r = r2;
  }
  if (probe && within) {
    result.touching = true;
    return MonsterContact{true, r};
  }
  return MonsterContact{false, r};
}

}  // namespace

EngineResult<MonsterStepSetup> prepare_monster_step(const EngineWorld& world, std::uint64_t monster,
                                                    const MovementModel& model) {
  if (world.monsters.size() > kMaxMonsterSlots) {
    return std::unexpected(EngineError{"more monsters than path records (new_datum can fail)", kTooManyMonstersCode});
  }
  const WorldModel view(world);
  MonsterStepSetup setup;
  setup.own = monster_cell_item(world, monster);
  setup.own.x = model.x;
  setup.own.y = model.y;
  setup.own.facing = static_cast<std::int16_t>(model.facing);
  const auto summary = view.monster_by_index(static_cast<std::uint16_t>(monster));
  if (!summary) return std::unexpected(summary.error());
  setup.summary = *summary;
  const auto definition = view.definition_info(static_cast<std::uint16_t>(summary->definition));
  if (!definition) return std::unexpected(definition.error());
  setup.definition = *definition;
  return setup;
}

EngineResult<ContactResult> resolve_monster_contacts(const EngineWorld& world, const ContactQuery& query) {
  const MonsterStepSetup& setup = *query.setup;
  const WorldModel model(world);
  ContactListsLease lease;
  ContactLists& storage = lease.get();
  const std::int32_t cx = query.candidate.x >> 9;
  const std::int32_t cy = query.candidate.y >> 9;
  const std::int32_t nx = (query.candidate.x & 0x100) != 0 ? cx + 1 : cx - 1;
  const std::int32_t ny = (query.candidate.y & 0x100) != 0 ? cy + 1 : cy - 1;
  const std::int32_t bx = std::min(cx, nx);
  const std::int32_t by = std::min(cy, ny);
  gather_cell_contents(world, bx, by, 2, 2, true, storage.scratch, storage.lists);
  const auto slot = [&](std::int32_t c, std::int32_t r) { return static_cast<std::size_t>((r - by) * 2 + (c - bx)); };
  const std::array<std::size_t, 4> order{slot(cx, cy), slot(nx, cy), slot(cx, ny), slot(nx, ny)};

  ContactResult result;
  result.x = query.candidate.x;
  result.y = query.candidate.y;
  result.depth = MediaDepth{query.candidate_height, 0};
  const CellItem& own = setup.own;
  for (const std::size_t list : order) {
    for (const CellItem& entry : storage.lists[list]) {
      if ((entry.flags & kSolidMask) != kSolidValue || entry.object_id == own.object_id) continue;
      std::int32_t r = std::int32_t{own.radius} + entry.radius + kContactRadiusMargin;
      if (entry.cls == 3 || entry.cls == 4) {
        const bool own_target =
            entry.object_id == setup.summary.ai_word && (setup.summary.flags & bit(14)) != 0;
        if (own_target) continue;
        if (contact_distance(query.start.x, query.start.y, entry.x, entry.y) <=
            std::int32_t{own.radius} + entry.radius + kPickupMargin) {
          continue;
        }
      } else if (entry.cls == 1) {
        const auto flags = model.scenery_object_flags(entry.object_id);
        if (!flags) return std::unexpected(flags.error());
        if ((*flags & 0x88u) != 0) continue;
      } else if (entry.cls == kCellItemMonster) {
        const auto contact = monster_contact(model, world, query, entry, r, result);
        if (!contact) return std::unexpected(contact.error());
        if (contact->skip) continue;
        r = contact->radius;
      }
      if (r <= 0) continue;
      if ((result.flags & kStepContact) != 0) {
        const PathPoint closest = closest_on_step(query.start, query.candidate, entry.x, entry.y);
        if (contact_distance(query.start.x, query.start.y, entry.x, entry.y) <=
            contact_distance(closest.x, closest.y, entry.x, entry.y)) {
          continue;  // moving away from it
        }
      }
      const std::int32_t dx = math::wrap_sub_i32(query.candidate.x, entry.x);
      const std::int32_t dy = math::wrap_sub_i32(query.candidate.y, entry.y);
      if (!(dx < r && dx > -r && dy < r && dy > -r)) continue;
      const std::int32_t dz = math::wrap_sub_i32(entry.height, query.candidate_height);
      if (!(own.extent_low - entry.extent_high < dz && dz < own.extent_high - entry.extent_low)) continue;
      if (math::wrap_add_i32(math::wrap_mul_i32(dx, dx), math::wrap_mul_i32(dy, dy)) >= math::wrap_mul_i32(r, r)) {
        continue;
      }
      if ((result.flags & kStepContact) != 0) {
        result.flags |= kStepSecondContact;
        result.blocked = true;
        return result;
      }
      const std::size_t row = trig_index(math::math_arctan2(dx, dy));
      PathPoint pushed{math::wrap_add_i32(entry.x, math::wrap_mul_i32(trig_table().cosine[row], r) >> 14),
                       math::wrap_add_i32(entry.y, math::wrap_mul_i32(trig_table().sine[row], r) >> 14)};
      // A monster that minds terrain keeps its start point rather than be pushed onto terrain it
      // cannot enter, or deep into the obstacle it closes in on.
      if ((setup.definition.movement_flags & kContactPushChecksTerrain) != 0 && !result.touching &&
          query.monster < world.monsters.size()) {
        const TerrainBlock block =
            circle_terrain_block(world.monsters[query.monster].terrain_mask, terrain_type_grid(*world.terrain),
                                 query.start, query.candidate, pushed, PathPoint{entry.x, entry.y}, r);
        if (block.blocked) pushed = query.start;
      }
      result.depth = monster_media_depth(world, query.monster, pushed.x, pushed.y, query.candidate_height);
      result.flags |= kStepContact | (std::uint32_t{entry.object_id} << 16);
      if (((entry.flags | own.flags) & kPassedOnFlag) != 0) result.flags |= 0x40;
      if (entry.cls == 3) {
        result.blocked = true;
        return result;
      }
      result.moved = true;
      result.x = pushed.x;
      result.y = pushed.y;
    }
  }
  return result;
}

EngineResult<ObjectCheckAnswer> test_walk_point(const EngineWorld& world, std::uint64_t monster,
                                                const MonsterStepSetup& setup, PathPoint start, std::int32_t height,
                                                PathPoint point) {
  StepProbeRecord record;
  std::optional<ContactResult> contacts;
  StepProbe probe{world, monster, setup, start, height, record, contacts};
  if (auto probed = collide_step_probe(probe, point.x, point.y); !probed) return std::unexpected(probed.error());
  ObjectCheckAnswer answer;
  answer.flags = contacts->flags;
  answer.stop = contacts->blocked;
  if (contacts->moved) answer.replacement = std::array<std::int32_t, 2>{contacts->x, contacts->y};
  const MediaDepth probed = (contacts->flags & kStepContact) != 0 ? contacts->depth
                                                                   : MediaDepth{record.height, record.media};
  answer.extra_words = {static_cast<std::uint32_t>(probed.height), probed.media_edges};
  answer.extra_byte = 1;
  return answer;
}

EngineResult<ObjectCheckAnswer> WalkPointTest::check(std::int32_t tx, std::int32_t ty) {
  return test_walk_point(world_, monster_, setup_, start_, height_, PathPoint{tx, ty});
}

EngineResult<std::uint32_t> advance_monster_motion(EngineWorld& world, std::uint64_t monster, MovementModel& model,
                                                   MoverRecord* mover) {
  Monster& m = collision_monster(world, monster);
  m.flags2 &= ~bit(0);
  if ((model.velocity_x == 0 && model.velocity_y == 0) || (m.body.object_flags & kContactSequenceStarted) != 0) {
    m.flags2 &= ~kProbeFlag;
    return std::uint32_t{0};
  }
  if (mover == nullptr) {
    model.x = math::wrap_add_i32(model.x, model.velocity_x);
    model.y = math::wrap_add_i32(model.y, model.velocity_y);
    return std::uint32_t{0};
  }
  const auto setup = prepare_monster_step(world, monster, model);
  if (!setup) return std::unexpected(setup.error());
  const PathPoint start{model.x, model.y};
  const std::int32_t old_height = m.body.height;
  WalkPointTest test(world, monster, *setup, start, old_height);
  const auto step = move_against_terrain(*world.terrain, *mover, model.x, model.y, model.velocity_x,
                                         model.velocity_y, &test);
  if (!step) return std::unexpected(step.error());
  model.x = step->x;
  model.y = step->y;
  std::uint32_t flags = step->flags;
  Monster& now = collision_monster(world, monster);
  if (step->stuck) now.flags |= bit(5);
  const bool moved = step->progress != 0;
  if (moved && step->extra_byte != 0) {
    MediaDepth depth{static_cast<std::int32_t>(step->extra_words[0]), step->extra_words[1]};
    const MotionDefinitionWords words = motion_definition_words(monster_definition(world, monster));
    const bool float_flags =
        (monster_definition(world, monster).flags & 0x8u) != 0 && (words.float_byte & 0x10u) != 0;
    if ((flags & kStepBlocked) != 0 && !float_flags) depth = monster_media_depth(world, monster, model.x, model.y, old_height);
    const std::int32_t surface = media_surface_at(world, model.x, model.y);
    std::uint32_t state = kMediaDry;
    if ((depth.media_edges & 1u) != 0 && (depth.height < surface || (words.float_byte & 0x10u) != 0)) {
      const auto key = sequence_key_point(now.body, sequence_table_entry(world, now.body.collection_id));
      const std::int32_t top = math::wrap_add_i32(depth.height, key ? (*key)[2] : 0);
      state = top < surface ? kMediaUnder : kMediaWading;
      if ((now.body.object_flags & kWading) == 0) flags |= kStepEnteredMedia;
    } else if ((now.body.object_flags & kWading) != 0) {
      flags |= kStepLeftMedia;
    }
    if (start != PathPoint{model.x, model.y} || depth.height != old_height) now.flags2 |= bit(0);
    now.body.height = depth.height;
    now.body.object_flags = (now.body.object_flags & ~kMediaStateMask) | state;
  }
  if (!moved) now.flags2 &= ~kProbeFlag;
  return flags;
}

EngineResult<std::uint8_t> finish_monster_step(EngineWorld& world, std::uint64_t monster, MovementModel& model,
                                               std::uint32_t step_flags, EngineRng rng,
                                               ObjectContactHandler* handler) {
  if (auto left = leave_footprint(world, monster, model, step_flags); !left) return std::unexpected(left.error());
  ContactSequence choice = ContactSequence::Idle;
  if ((step_flags & kStepContact) != 0) {
    const auto target = WorldModel(world).object_by_id(static_cast<std::uint16_t>(step_flags >> 16));
    if (!target) return std::unexpected(target.error());
    if (target->cls == kCellItemMonster) {
      const auto other = static_cast<std::uint64_t>(static_cast<std::uint16_t>(target->slot));
      if (monsters_are_friendly(world, monster, other) && (collision_monster(world, monster).flags & bit(3)) == 0) {
        const bool resting = (target->flags & bit(23)) == 0 && collision_monster(world, other).motion_mode == 4;
        choice = resting ? ContactSequence::Contact : ContactSequence::Idle;
      } else {
        std::uint8_t check = 4;
        const auto turn = static_cast<std::uint16_t>(model.facing - model.heading);
        const std::uint32_t apart = turn > 0x8000 ? 0x10000u - turn : turn;
        if ((step_flags & kStepSecondContact) != 0 && apart < 8192) check += 1;
        if (!monsters_are_friendly(world, monster, other)) {
          for (const std::uint64_t i : {monster, other}) {
            Monster& each = collision_monster(world, i);
            if ((each.flags2 & bit(2)) == 0) continue;
            each.body.object_flags &= ~(bit(21) | bit(28) | bit(29));
            each.flags2 &= ~(bit(2) | bit(3) | bit(4));
          }
        }
        const auto plan = attack_ai_plan(world, monster, other, check);
        if (!plan) return std::unexpected(plan.error());
        if (*plan == 1) return std::uint8_t{1};
      }
    } else if (target->cls == 6) {
      if (handler != nullptr) {
        const auto present = handler->touched(target->object_id);
        if (!present) return std::unexpected(present.error());
        if (*present) choice = ContactSequence::Step;
      }
    } else if (target->cls == 3) {
      choice = ContactSequence::Step;
    }
  } else {
    model.idle_counter = 0;
    choice = ContactSequence::Step;
  }
  if (auto sequenced = run_contact_sequence(world, monster, model, choice, rng); !sequenced) {
    return std::unexpected(sequenced.error());
  }
  return std::uint8_t{0};
}

EngineResult<std::uint32_t> collide_monster_step(EngineWorld& world, std::uint64_t monster, MonsterActionState& state,
                                                 const Terrain* terrain) {
  if (terrain == nullptr) return advance_monster_motion(world, monster, state, nullptr);
  MoverRecord mover;
  mover.radius_known = 1;
  mover.radius = static_cast<std::int16_t>(monster_definition(world, monster).word_42);
  mover.blocked_types = state.terrain_mask;
  mover.neighbour_mask = state.passability;
  const auto flags = advance_monster_motion(world, monster, state, &mover);
  state.passability = mover.neighbour_mask;
  return flags;
}

}  // namespace tamarack::sim
