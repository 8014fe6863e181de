#include "tamarack/sim/flight_pass.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/handover.hpp"
#include "tamarack/sim/lightning.hpp"
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/object_snapshot.hpp"
#include "tamarack/sim/projectile_detonation.hpp"
#include "tamarack/sim/projectile_flight.hpp"
#include "tamarack/sim/projectile_groups.hpp"
#include "tamarack/sim/projectiles.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/stains.hpp"
#include "tamarack/sim/terrain_copies.hpp"
#include "tamarack/sim/world_phases.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint32_t kReportedMask = 0x600;
constexpr std::uint32_t kReportedFlags = 0x400;
constexpr std::uint32_t kFreeFadingBit = 0x400;
constexpr std::uint32_t kObjectHiddenBit = 0x80;
constexpr std::uint64_t kMoveStampStep = 0x10000;
constexpr std::uint8_t kNoTransition = 2;
constexpr std::uint8_t kItemKind = 4;
constexpr std::uint8_t kAttachedItemKind = 6;
constexpr std::uint32_t kAttachedItemFlag = 0x400;
constexpr std::uint32_t kRestedItemFlags = 0x110;

bool reported(const ProjectileRecord& p) noexcept {
  return p.state == 0 && (p.flags & kReportedMask) == kReportedFlags;
}

// Swaps two indexes member by member (every member is listed): the pass lends its index to the
// world around every step, where a swap through moves would cost more than the step itself.
void lend_flight_index(FlightCollisionIndex& a, FlightCollisionIndex& b) noexcept {
  using std::swap;
  swap(a.ordered, b.ordered);
  swap(a.previous_shapes, b.previous_shapes);
  swap(a.previous_values, b.previous_values);
  swap(a.previous_valid, b.previous_valid);
  swap(a.static_shapes, b.static_shapes);
  swap(a.static_values, b.static_values);
  swap(a.static_sorted, b.static_sorted);
  swap(a.static_valid, b.static_valid);
  swap(a.dynamic_sorted, b.dynamic_sorted);
  swap(a.gathered, b.gathered);
  swap(a.gathered_values, b.gathered_values);
  swap(a.points, b.points);
  StampIndex& x = a.stamps;
  StampIndex& y = b.stamps;
  swap(x.stamp, y.stamp);
  swap(x.monsters, y.monsters);
  swap(x.keys, y.keys);
  swap(x.large_keys, y.large_keys);
  swap(x.base, y.base);
  swap(x.base_large, y.base_large);
  swap(x.base_source, y.base_source);
  swap(a.derived, b.derived);
  swap(a.dirty, b.dirty);
  swap(a.memo, b.memo);
}

// The definitions met in this pass, looked up once each.
class DefinitionCache {
 public:
  const ProjectileDefinition* find(const SimWorld& world, common::TagId id) {
    for (const auto& [key, definition] : entries_) {
      if (key == id) return definition.get();
    }
    const TagTables& tables = world.engine.tag_tables;
    const auto* decoded = tables.projectiles.find(id);
    if (decoded == nullptr || !*decoded) return nullptr;
    const auto* appearance = tables.appearances.find(id);
    const ProjectileAppearance look = appearance != nullptr && *appearance ? **appearance : ProjectileAppearance{};
    entries_.emplace_back(id, std::make_unique<ProjectileDefinition>(build_projectile_definition(*decoded, look)));
    return entries_.back().second.get();
  }

 private:
  std::vector<std::pair<common::TagId, std::unique_ptr<ProjectileDefinition>>> entries_;
};

struct PassState {
  SimWorld& world;
  std::uint32_t tick;
  std::shared_ptr<const TerrainMeshRecord> mesh;
  FlightCollisionIndex index;
  FlightKeyCache cache;
  DefinitionCache definitions;
  bool dirty = false;
  bool pending = false;
};

void flush(PassState& s) { refresh_solid_objects(s.world); }

void rebuild_index(PassState& s) {
  s.index.dirty = 0;
  rebuild_flight_collision_index(s.world, s.index, s.pending);
  s.dirty = false;
}

std::size_t free_fading_count(const GroupRecords& records) noexcept {
  return static_cast<std::size_t>(std::ranges::count_if(records.records, [](const GroupRecord& r) {
    return (r.body.object_flags & kFreeFadingBit) != 0 && r.link == -1 && r.fading == 0;
  }));
}

bool reported_above(const ProjectileList& list, std::uint32_t counter) noexcept {
  return std::ranges::any_of(list.records, [counter](const ProjectileRecord& p) {
    return reported(p) && p.world_serial > counter;
  });
}

void retire(SimWorld& world, const ProjectileRecord& p) {
  if (p.state != kProjectileInactive) world.retired_object_keys.insert(static_cast<std::int32_t>(p.body.model_handle));
}

std::uint16_t unflagged(std::uint32_t flags) noexcept { return (flags & kObjectHiddenBit) == 0 ? 1 : 0; }

void push_rebound(SimWorld& world, std::uint32_t tick, const ProjectileRecord& p, common::TagId sound) {
  const RenderPoint view = world_point_to_view(world, p.x, p.y);
  const bool bodiless = p.state == kProjectileInactive;
  EventSound carried;
  carried.sound = sound;
  carried.world = EventPoint{p.x, p.y, p.z};
  carried.request_flags = bodiless || (p.flags & kObjectHiddenBit) == 0 ? 1u : 0u;
  carried.object = bodiless ? 0xFFFFFFFFu : p.body.model_handle;
  carried.identifier = bodiless ? 0u : static_cast<std::uint16_t>(p.body.serial_word);
  carried.velocity = p.velocity;
  ProjectileRebounded event{p.world_serial, p.tag_id,
                            EventPoint{view.x, static_cast<std::int32_t>(static_cast<std::uint32_t>(p.z) << 7), view.z},
                            carried};
  world.front.world_events.push_back(WorldEvent{tick, event});
}

// What comes to rest becomes an item of the world.
void rest_as_item(SimWorld& world, ProjectileRecord& p) {
  if (std::optional<MapItem> item = projectile_to_item(p, world.engine.attachments)) {
    world.engine.map_items.push_back(std::move(*item));
  }
}

bool in_media_ahead(const TerrainMeshRecord& mesh, const ProjectileRecord& p) noexcept {
  const std::int32_t w = mesh.columns;
  const std::int32_t h = mesh.rows;
  if (w < 1 || h < 1) return false;
  if (w * 512 - 992 < 993 || h * 512 - 992 < 993) return true;
  const auto coordinate = [](std::int32_t c, std::int32_t size) {
    if (c < 992) return std::int32_t{1};
    const auto limited = std::min(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(size * 512 - 993));
    return std::min(static_cast<std::int32_t>(limited >> 9), size - 1);
  };
  const std::int32_t column = coordinate(math::wrap_add_i32(p.x, p.velocity[0]), w);
  const std::int32_t row = coordinate(math::wrap_add_i32(p.y, p.velocity[1]), h);
  const auto cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(column);
  return terrain_mesh_cell_has_media(mesh, cell);
}

std::optional<std::size_t> scan_projectiles(const ProjectileList& list, std::int32_t after, FlightKeyCache& cache) {
  cache.positions.assign(kRecordListIds, -1);
  cache.removed = 0;
  cache.built = true;
  std::optional<std::size_t> next;
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    const std::int32_t id = list.records[i].id;
    if (id < static_cast<std::int32_t>(kRecordListIds) && cache.positions[static_cast<std::size_t>(id)] < 0) {
      cache.positions[static_cast<std::size_t>(id)] = static_cast<std::int32_t>(i);
    }
    if (id > after && (!next || id < std::int32_t{list.records[*next].id})) next = i;
  }
  return next;
}

// What a detonation on a struck shape is told of it.
DetonationStrike strike_from_shape(const CollisionShape& shape) {
  DetonationStrike strike;
  strike.struck = true;
  strike.kind = shape.kind;
  strike.unit = shape.word;
  if (shape.kind == 0) strike.hit = DetonationHit{shape.cls, shape.key};
  return strike;
}

}  // namespace

std::optional<std::size_t> next_projectile_above(const ProjectileList& list, std::int32_t after,
                                                 FlightKeyCache& cache) {
  const std::int64_t wanted = std::int64_t{after} + 1;
  // Only an id carried by exactly one record can be taken from the cache: then it is both the
  // smallest above `after` and the first in list order.
  if (cache.built && wanted >= 0 && wanted < kRecordListIds && !list.ids.counts.empty() &&
      list.ids.counts[static_cast<std::size_t>(wanted)] == 1) {
    const std::int32_t seen = cache.positions[static_cast<std::size_t>(wanted)];
    if (seen >= 0 && !list.records.empty()) {
      const std::size_t top = std::min(static_cast<std::size_t>(seen), list.records.size() - 1);
      const std::size_t bottom = top > cache.removed ? top - cache.removed : 0;
      for (std::size_t i = top + 1; i-- > bottom;) {
        if (list.records[i].id == wanted) return i;
      }
    }
  }
  return scan_projectiles(list, after, cache);
}

std::optional<std::size_t> next_fade_record_above(const GroupRecords& records, std::int32_t after) noexcept {
  std::optional<std::size_t> next;
  for (std::size_t i = 0; i < records.records.size(); ++i) {
    const std::int32_t id = records.records[i].id;
    if (id > after && (!next || id < std::int32_t{records.records[*next].id})) next = i;
  }
  return next;
}

namespace {

void process_fade_record(PassState& s, std::int32_t key) {
  SimWorld& world = s.world;
  EngineWorld& engine = world.engine;
  if (world.engine_error) return;
  const std::size_t fading_before = free_fading_count(engine.group_records);
  const std::uint32_t counter_before = world.front.projectile_serial;
  if (s.dirty) rebuild_index(s);
  bool spawned = false;
  const auto find = [&]() -> GroupRecord* {
    for (GroupRecord& r : engine.group_records.records) {
      if (r.id == key) return &r;
    }
    return nullptr;
  };
  GroupRecord* record = find();
  bool animate = record != nullptr;
  if (record != nullptr && record->countdown != 0) {
    record->countdown = static_cast<std::int16_t>(record->countdown - 1);
    if (record->countdown != 0) {
      animate = false;
    } else if (engine.gameplay_version < kFadeSpawnVersion) {
      record_engine_error(world, EngineError{fmt::format("the end of a fade record's countdown at gameplay {}",
                                                         engine.gameplay_version),
                                             kFadeCountdownSite});
      return;
    } else {
      if (record->end_group) {
        GroupRequest request;
        request.group = *record->end_group;
        request.parent_object = record->body.model_handle;
        request.source_object = record->body.model_handle;
        request.point = WorldPoint{record->x, record->y, record->body.height};
        request.likeness = fade_record_likeness(engine, *record);
        // The identifier the record names as its source owns the members (none: -1).
        request.owner = record->source.value_or(0xFFFF);
        FlightHost host(world, static_cast<std::int32_t>(s.tick), 0);
        const EngineResult<void> made = new_projectile_group(host, request);
        if (!made) {
          record_engine_error(world, made.error());
          return;
        }
        spawned = true;
        record = find();
      }
      if (record != nullptr) record->fading = 0;
    }
  }
  if (animate && record != nullptr) {
    WorldPoint cue_point{record->x, record->y, record->body.height};
    bool cues = true;
    if (record->link != -1) {
      const auto m = static_cast<std::uint64_t>(record->link);
      if (m < engine.monsters.size()) {
        // The carrier's point: its live movement model, else where the world keeps the unit,
        // else its own position.
        const Monster& carrier = engine.monsters[m];
        cue_point.x = carrier.x;
        cue_point.y = carrier.y;
        if (m < engine.monster_motion_records.size() && engine.monster_motion_records[m]) {
          cue_point.x = engine.monster_motion_records[m]->x;
          cue_point.y = engine.monster_motion_records[m]->y;
        } else if (carrier.id != 0) {
          if (const std::optional<PathPoint> at = unit_view_point(world, carrier.id)) {
            cue_point.x = at->x;
            cue_point.y = at->y;
          }
        }
      } else {
        cues = false;
      }
    }
    record->transition[0] = kNoTransition;
    std::optional<GroupRecord> retired = advance_fade_record(engine, static_cast<std::uint16_t>(key));
    if (retired) record = &*retired;
    if (cues && record->transition[0] != kNoTransition) {
      AnimationCue cue;
      cue.code = record->transition[0];
      cue.bytes = {record->transition[1], record->transition[2], record->transition[3]};
      cue.tick = s.tick;
      cue.object = static_cast<std::int32_t>(record->body.model_handle);
      cue.collection = record->body.collection_id;
      cue.point = EventPoint{cue_point.x, cue_point.y, record->body.height};
      cue.key = record->cue_half;
      cue.flag = unflagged(record->body.object_flags);
      cue.record_word = record->cue_word;
      cue.record_half = record->cue_half;
      world.front.animation_cues.push_back(cue);
    }
    // A retired record that carried a monster lets it go. A link past the monster list names
    // nothing to release.
    if (retired && retired->link >= 0 && static_cast<std::uint64_t>(retired->link) < engine.monsters.size()) {
      release_carried_unit(engine, static_cast<std::uint64_t>(retired->link));
    }
  }
  const bool need_flush =
      s.pending || (world.front.projectile_serial != counter_before && reported_above(world.front.projectile_list, counter_before));
  if (free_fading_count(engine.group_records) != fading_before || spawned) {
    s.dirty = true;
    if (need_flush) flush(s);
    s.pending = need_flush;
  } else {
    s.pending = need_flush;
  }
}

// The path test of a projectile not reported: whether it must leave the list for its step.
bool steps_out_of_list(const PassState& s, const ProjectileRecord& p, const ProjectileDefinition& d) {
  const FlyingRecord& r = p.flight;
  std::uint32_t term = 0;
  if ((r.shape_flags & kShapeAtRest) == 0) {
    if ((s.tick & 7) == 7 && (d.flags & 0x2) != 0) term |= r.target_kind & 0xFF;
    const bool media = (r.shape_flags & kShapeInMedia) != 0 || in_media_ahead(*s.mesh, p);
    term |= media ? 1u : 0u;
  }
  if ((r.shape_flags & kShapeSubmerged) == 0 && d.decoded) {
    const bool due = r.trail_spawns < static_cast<std::int16_t>(definition_field(d, 26)) &&
                     r.trail_ticks > static_cast<std::int16_t>(definition_field(d, 24));
    term |= due ? 1u : 0u;
  }
  term |= r.lightning_result & 0xFF;
  if (s.dirty && d.words[5] != 0xFFFF) term |= 1;
  return (term & 1) != 0;
}

bool needs_index(const ProjectileRecord& p, const ProjectileDefinition& d) noexcept {
  const FlyingRecord& r = p.flight;
  if ((d.flags & 0x1000000) != 0 && r.lightning_result != 0) return true;
  return (d.physics[0] & 0x8) == 0 && (r.shape_flags & kShapeAtRest) == 0 &&
         ((d.flags & 0x40000) != 0 || r.no_shape_collisions == 0);
}

// Records an error of a projectile's step or of what its outcome ran.
void record_outcome_error(SimWorld& world, const ProjectileRecord& p, std::uint32_t tick, EngineError error) {
  if (p.flight.critical == 0) retire(world, p);
  record_projectile_error(world, p.flight.critical != 0, tick, std::move(error));
}

void process_projectile(PassState& s, std::size_t at) {
  SimWorld& world = s.world;
  ProjectileList& list = world.front.projectile_list;
  const bool was_reported = reported(list.records[at]);
  s.pending = s.pending || was_reported;
  if (s.pending) s.dirty = true;
  if (list.records[at].flight.critical == 1 && world.engine_error) return;
  const ProjectileDefinition* definition = s.definitions.find(world, list.records[at].tag_id);
  if (definition == nullptr) {
    ProjectileRecord gone = std::move(list.records[at]);
    list.records.erase(list.records.begin() + static_cast<std::ptrdiff_t>(at));
    record_list_remove(list.ids, gone.id);
    retire(world, gone);
    s.cache.removed += 1;
    return;
  }
  const ProjectileDefinition& d = *definition;
  const bool needs = needs_index(list.records[at], d);
  bool take_out = was_reported;
  if (!take_out) {
    if (list.records[at].flight.delay < 2 && needs && s.dirty) rebuild_index(s);
    take_out = list.records[at].flight.delay == 0 && steps_out_of_list(s, list.records[at], d);
  }
  if (take_out && needs && s.dirty) rebuild_index(s);
  const std::span<const CollisionShape> candidates =
      s.dirty && !needs ? std::span<const CollisionShape>{} : std::span<const CollisionShape>(s.index.ordered);
  const std::uint32_t counter_before = world.front.projectile_serial;
  const std::size_t items_before = world.engine.map_items.size();

  // The record steps outside the list either way, so that what the step adds cannot move it.
  ProjectileRecord p = std::move(list.records[at]);
  if (take_out) {
    list.records.erase(list.records.begin() + static_cast<std::ptrdiff_t>(at));
    record_list_remove(list.ids, p.id);
  }
  const WorldPoint before{p.x, p.y, p.z};
  FlightStepContext context(world, s.tick, &s.index);
  const std::span<const SequenceEntry> sequences = sequence_table_entry(world.engine, p.body.collection_id);
  EngineResult<StepOutcome> outcome = step_projectile(p, d, sequences, *s.mesh, candidates, s.tick, context);
  context.take_back_index();
  const bool became = !was_reported && outcome.has_value() && reported(p);

  if (p.state != kProjectileInactive) {
    const std::uint8_t code = std::exchange(p.flight.transition[0], kNoTransition);
    if (code != kNoTransition) {
      AnimationCue cue;
      cue.code = code;
      cue.bytes = {p.flight.transition[1], p.flight.transition[2], p.flight.transition[3]};
      cue.tick = s.tick;
      cue.object = static_cast<std::int32_t>(p.body.model_handle);
      cue.collection = p.body.collection_id;
      cue.point = EventPoint{before.x, before.y, before.z};
      cue.key = static_cast<std::uint16_t>(p.body.serial_word);
      cue.flag = unflagged(p.flags);
      cue.velocity = {static_cast<std::int16_t>(p.velocity[0]), static_cast<std::int16_t>(p.velocity[1]),
                      static_cast<std::int16_t>(p.velocity[2])};
      world.front.animation_cues.push_back(cue);
    }
  }
  if ((static_cast<std::uint32_t>(before.x ^ p.x) | static_cast<std::uint32_t>(before.y ^ p.y)) > 511 ||
      std::exchange(p.flight.cell_changed, 0) != 0) {
    world.engine.object_id_counter += kMoveStampStep;
    p.serial = world.engine.object_id_counter;
  }

  const auto put_back = [&] {
    if (take_out) {
      record_list_insert(list, std::min(at, list.records.size()), std::move(p));
    } else {
      list.records[at] = std::move(p);
    }
  };
  const auto leave_list = [&] {
    if (take_out) return;
    list.records.erase(list.records.begin() + static_cast<std::ptrdiff_t>(at));
    record_list_remove(list.ids, p.id);
    take_out = true;
  };
  const auto drop = [&] {
    retire(world, p);
    leave_list();
  };

  bool asked = false;
  bool short_tail = false;
  if (!outcome) {
    if (p.flight.critical != 0) {
      record_engine_error(world, std::move(outcome.error()));
      put_back();
    } else {
      record_outcome_error(world, p, s.tick, std::move(outcome.error()));
      if (!take_out) {
        list.records.erase(list.records.begin() + static_cast<std::ptrdiff_t>(at));
        record_list_remove(list.ids, p.id);
      }
    }
  } else {
    const StepOutcome o = *outcome;
    switch (o.kind) {
      case StepOutcomeKind::Fly:
      case StepOutcomeKind::Rebound:
        if (o.kind == StepOutcomeKind::Rebound) push_rebound(world, s.tick, p, o.sound.value_or(common::TagId{}));
        put_back();
        short_tail = !take_out;
        break;
      case StepOutcomeKind::DetonateOnShape:
      case StepOutcomeKind::Detonate:
      case StepOutcomeKind::DetonateOther: {
        DetonationStrike strike;
        if (o.kind == StepOutcomeKind::DetonateOnShape) {
          const auto shape = struck_flight_shape(s.index, o.shape);
          if (!shape) {
            record_engine_error(world, shape.error());
            put_back();
            break;
          }
          strike = strike_from_shape(*shape);
        }
        asked = true;
        leave_list();
        const EngineResult<bool> kept = detonate_projectile(world, p, o.keep, strike, s.tick);
        if (!kept) {
          record_projectile_error(world, p.flight.critical != 0, s.tick, kept.error());
          put_back();
        } else if (*kept) {
          put_back();
        } else {
          drop();
        }
        break;
      }
      case StepOutcomeKind::Expire: {
        asked = true;
        if (o.sound) push_rebound(world, s.tick, p, *o.sound);
        leave_list();
        const EngineResult<void> spawned = spawn_projectile_followups(world, p, s.tick);
        if (!spawned) record_projectile_error(world, p.flight.critical != 0, s.tick, spawned.error());
        drop();
        break;
      }
      case StepOutcomeKind::Rest:
        if (o.sound) push_rebound(world, s.tick, p, *o.sound);
        rest_as_item(world, p);
        drop();
        break;
    }
  }

  s.pending = s.pending || became;
  if (short_tail) {
    if (became) s.dirty = true;
    if (s.pending) {
      flush(s);
    } else {
      s.pending = false;
    }
    return;
  }
  if (s.pending) {
    if (asked || became) s.dirty = true;
    flush(s);
  } else {
    const bool new_reported = world.front.projectile_serial != counter_before &&
                              reported_above(list, counter_before);
    const bool new_item = std::any_of(world.engine.map_items.begin() + static_cast<std::ptrdiff_t>(items_before),
                                      world.engine.map_items.end(), [](const MapItem& item) {
                                        return item.body.model_state == 0 &&
                                               (item.flags & kReportedMask) == kReportedFlags;
                                      });
    if (new_reported || new_item) {
      s.dirty = true;
      flush(s);
      s.pending = true;
    } else {
      if (asked) s.dirty = true;
      s.pending = false;
    }
  }
  refresh_terrain_copies(world, s.mesh);
  // At most this one left the list; the cache looks that much further down.
  s.cache.removed += 1;
}

}  // namespace

FlightStepContext::~FlightStepContext() { take_back_index(); }

void FlightStepContext::settle_index() {
  if (pending_ == nullptr || settled_) return;
  lend_flight_index(world_.flight_index, *pending_);
  settled_ = true;
}

void FlightStepContext::take_back_index() {
  if (!settled_) return;
  lend_flight_index(world_.flight_index, *pending_);
  settled_ = false;
}

bool FlightStepContext::chance(std::uint32_t, std::uint16_t threshold) {
  return step_chance(world_.rng(), threshold);
}

std::uint16_t FlightStepContext::draw(std::uint32_t site) {
  return static_cast<std::uint16_t>(engine_random(world_.rng(), site));
}

void FlightStepContext::add_stain(std::uint32_t argument, std::int16_t stain, const WorldPoint& point) {
  add_mesh_stain(world_, tick_, argument, stain, point);
}

EngineResult<std::optional<std::uint32_t>> FlightStepContext::launch_projectile(const ProjectileRecord& record,
                                                                                const ProjectileRequest& request) {
  settle_index();
  FlightHost host(world_, record, static_cast<std::int32_t>(tick_), static_cast<std::uint8_t>(record.flags));
  return new_projectile(host, request);
}

std::uint32_t FlightStepContext::world_mode_bits() {
  return world_.play_mode;
}

EngineResult<void> FlightStepContext::media_splash(const ProjectileRecord& record, std::uint32_t group_type) {
  settle_index();
  return projectile_entered_media(world_, record, tick_, group_type);
}

std::optional<std::array<std::int32_t, 2>> FlightStepContext::monster_point_by_id(std::uint16_t id) {
  if (id == 0) return std::nullopt;
  for (const Monster& m : world_.engine.monsters) {
    if (m.id == id) return std::array<std::int32_t, 2>{m.x, m.y};
  }
  if (const MonsterExtras* extras = world_.monster_extras.find(id)) {
    const PathPoint at = view_point_to_world(world_, extras->render_position);
    return std::array<std::int32_t, 2>{at.x, at.y};
  }
  return std::nullopt;
}

// The bolt operations read no flight index: they leave it aside.
std::optional<BoltView> FlightStepContext::bolt_view(std::uint16_t bolt, std::uint16_t serial) {
  return sim::bolt_view(world_.engine, bolt, serial);
}

void FlightStepContext::release_bolt_target(std::uint16_t bolt) { sim::release_bolt_target(world_.engine, bolt); }

void FlightStepContext::bolt_struck_object(std::uint16_t bolt, std::uint32_t object) {
  sim::bolt_struck_object(world_.engine, bolt, object);
}

void update_flight(SimWorld& world, std::uint32_t tick) {
  std::shared_ptr<const TerrainMeshRecord>* slot = nullptr;
  if (world.front.terrain_mesh_a) {
    slot = &world.front.terrain_mesh_a;
  } else if (world.front.terrain_mesh_b) {
    slot = &world.front.terrain_mesh_b;
  } else {
    return;
  }
  PassState s{world, tick, std::move(*slot), std::exchange(world.flight_index, FlightCollisionIndex{}), {}, {}};
  refresh_terrain_copies(world, s.mesh);
  s.dirty = !world.front.projectile_list.records.empty() || !world.engine.group_records.records.empty();
  s.pending = std::ranges::any_of(world.front.projectile_list.records, reported) ||
              std::ranges::any_of(world.engine.map_items, [](const MapItem& item) {
                return item.body.model_state == 0 && (item.flags & kReportedMask) == kReportedFlags;
              });
  std::int32_t key = -1;
  for (;;) {
    const auto projectile = next_projectile_above(world.front.projectile_list, key, s.cache);
    const auto record = next_fade_record_above(world.engine.group_records, key);
    const auto projectile_key = projectile ? std::optional<std::int32_t>(world.front.projectile_list.records[*projectile].id)
                                           : std::nullopt;
    const auto record_key =
        record ? std::optional<std::int32_t>(world.engine.group_records.records[*record].id) : std::nullopt;
    const FlightTurn turn = choose_flight_turn(projectile_key, record_key);
    if (turn == FlightTurn::Done) break;
    if (turn == FlightTurn::FadeRecord) {
      key = *record_key;
      process_fade_record(s, key);
    } else {
      key = *projectile_key;
      process_projectile(s, *projectile);
    }
  }
  world.flight_index = std::move(s.index);
  *slot = std::move(s.mesh);
}

std::optional<MapItem> projectile_to_item(ProjectileRecord& p, std::span<const Attachment> attachments) {
  if (p.state == kProjectileInactive) return std::nullopt;
  MapItem item;
  item.x = p.x;
  item.y = p.y;
  item.serial = p.serial;
  item.tag_id = p.tag_id;
  item.body = p.body;
  item.body.kind = kItemKind;
  item.body.height = p.z;
  item.flags = p.flags | kRestedItemFlags;
  // The owner's player goes with the item, for when it flies again.
  item.owner_player = p.flight.ownership[2];
  if ((p.flags & kAttachedRestFlag) != 0) {
    for (std::size_t k = 0; k < attachments.size(); ++k) {
      const Attachment& a = attachments[k];
      if (a.state == kAttachmentInactive || static_cast<std::uint32_t>(a.handle) != p.body.model_handle) continue;
      item.body.kind = kAttachedItemKind;
      item.flags |= kAttachedItemFlag;
      item.attachment_link = -static_cast<std::int64_t>(k);
      break;
    }
  }
  p.state = kProjectileInactive;
  return item;
}

EngineResult<FlightStep> flight_step_projectile(SimWorld& world, ProjectileRecord& projectile, std::uint32_t) {
  const std::shared_ptr<const TerrainMeshRecord> mesh =
      world.front.terrain_mesh_a ? world.front.terrain_mesh_a : world.front.terrain_mesh_b;
  DefinitionCache definitions;
  const ProjectileDefinition* definition = definitions.find(world, projectile.tag_id);
  if (!mesh || definition == nullptr) return FlightStep{};
  FlightStepContext context(world, world.tick);
  const std::span<const SequenceEntry> sequences = sequence_table_entry(world.engine, projectile.body.collection_id);
  auto outcome = step_projectile(projectile, *definition, sequences, *mesh, world.flight_index.ordered, world.tick,
                                 context);
  context.take_back_index();
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  const StepOutcome& o = *outcome;
  switch (o.kind) {
    case StepOutcomeKind::Fly:
    case StepOutcomeKind::Rebound:
      return FlightStep{true, std::nullopt};
    case StepOutcomeKind::DetonateOnShape:
    case StepOutcomeKind::Detonate:
    case StepOutcomeKind::DetonateOther: {
      DetonationStrike strike;
      if (o.kind == StepOutcomeKind::DetonateOnShape) {
        const auto shape = struck_flight_shape(world.flight_index, o.shape);
        if (!shape) return std::unexpected(shape.error());
        strike = strike_from_shape(*shape);
      }
      const EngineResult<bool> kept = detonate_projectile(world, projectile, o.keep, strike, world.tick);
      if (!kept) return std::unexpected(kept.error());
      return FlightStep{*kept, std::nullopt};
    }
    case StepOutcomeKind::Expire:
      if (auto spawned = spawn_projectile_followups(world, projectile, world.tick); !spawned) {
        return std::unexpected(spawned.error());
      }
      return FlightStep{false, std::nullopt};
    case StepOutcomeKind::Rest:
      break;
  }
  return FlightStep{false, std::nullopt};
}

EngineResult<CollisionShape> struck_flight_shape(const FlightCollisionIndex& index, std::uint32_t shape) {
  if (shape >= index.ordered.size()) {
    return std::unexpected(EngineError{
        fmt::format("update_flight: struck shape {} past the {} shapes of the flight index", shape, index.ordered.size()),
        kFadeCountdownSite});
  }
  return index.ordered[shape];
}

void record_projectile_error(SimWorld& world, bool critical, std::uint32_t tick, EngineError error) {
  if (critical) {
    record_engine_error(world, std::move(error));
  } else {
    world.front.projectile_errors.push_back(ProjectileError{tick, std::move(error)});
  }
}

}  // namespace tamarack::sim
