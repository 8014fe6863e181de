#include "tamarack/sim/engine_host.hpp"

#include <algorithm>
#include <bit>
#include <fmt/format.h>
#include <utility>

#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/engine_seams.hpp"
#include "tamarack/sim/engine_services.hpp"
#include "tamarack/sim/engine_tag_readers.hpp"
#include "tamarack/sim/lightning.hpp"
#include "tamarack/sim/map_load.hpp"
#include "tamarack/sim/mesh_effects.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/new_bodies.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/projectile_groups.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/weather_state.hpp"
#include "tamarack/sim/world_lookups.hpp"
#include "tamarack/tag/model_hit.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

// A listed projectile whose addition or removal changes the solid-object list.
bool counts_as_solid(const ProjectileRecord& p) noexcept {
  return p.body.model_state == kModelStateNormal && (p.flags & (kProjectileSolid | kProjectilePassing)) == kProjectileSolid;
}

bool has_body(const ProjectileRecord& p) noexcept { return p.body.model_state != kModelStateNoBody; }

ObjectSnapshot snapshot_of_projectile(const ProjectileRecord& p) {
  ObjectSnapshot snapshot = projectile_snapshot(p);
  snapshot.kind = kProjectileSnapshotKind;
  // Groups launched from it take its facing and link their members to its serial.
  snapshot.value = static_cast<std::int16_t>(p.facing);
  snapshot.extra = p.id;
  return snapshot;
}

const Monster* monster_with_handle(const EngineWorld& engine, std::uint32_t handle) noexcept {
  for (const Monster& m : engine.monsters) {
    if (m.body.model_handle == handle) return &m;
  }
  return nullptr;
}

const ProjectileRecord* projectile_with_handle(const ProjectileList& list, std::uint32_t handle) noexcept {
  for (const ProjectileRecord& p : list.records) {
    if (has_body(p) && p.body.model_handle == handle) return &p;
  }
  return nullptr;
}

const MapItem* item_with_handle(const EngineWorld& engine, std::uint32_t handle) noexcept {
  for (const MapItem& item : engine.map_items) {
    if (item.body.kind == kBodyHittableItem && item.body.model_handle == handle) return &item;
  }
  return nullptr;
}

bool flag_clear(std::uint32_t flags) noexcept { return (flags & kObjectFlagHidden) == 0; }

// Everything of the target after its definition; the projectile's id is its key in the list and
// stays.
void copy_target(ProjectileRecord& p, const ProjectileTarget& target) noexcept {
  p.object = target.object;
  p.x = target.point.x;
  p.y = target.point.y;
  p.z = target.point.z;
  p.facing = target.facing;
  p.velocity = target.velocity;
  // Its launch as the flight code reads it back.
  p.flight.launch.present = 1;
  p.flight.launch.point = WorldPoint{target.point.x, target.point.y, target.point.z};
  for (std::size_t k = 0; k < 3; ++k) p.flight.launch.velocity[k] = static_cast<std::int16_t>(target.velocity[k]);
}

void list_projectile(ProjectileList& list, ProjectileRecord record) {
  record_list_add(list.ids, record.id);
  list.records.push_back(std::move(record));
}

// Every id the three lists (and the flown projectile) use, in list order.
template <typename Visit>
void for_each_projectile_id(const ProjectileList& projectiles, const GroupRecords& groups, const FlownIds& flown,
                            std::optional<std::uint32_t> flown_id, Visit&& visit) {
  for (const ProjectileRecord& p : projectiles.records) visit(std::uint32_t{p.id});
  for (const GroupRecord& g : groups.records) visit(std::uint32_t{g.id});
  for (const std::uint32_t id : flown.ids) visit(id);
  if (flown_id) visit(*flown_id);
}

constexpr std::uint32_t kWideIdSetBits = 4096;

}  // namespace

ProjectileSummary summarize_projectile(const ProjectileRecord& p) noexcept {
  return ProjectileSummary{p.id,
                           p.tag_id,
                           p.object,
                           p.body.model_handle,
                           p.owner_index,
                           p.owner_id,
                           p.flags,
                           p.state,
                           WorldPoint{p.x, p.y, p.z},
                           p.flight.target_kind,
                           p.flight.target_id,
                           p.flight.ownership,
                           p.flight.record_flags};
}

ProjectileIdUsage projectile_id_usage(const ProjectileList& projectiles, const GroupRecords& groups,
                                      const FlownIds& flown, std::optional<std::uint32_t> flown_id) {
  if (const auto small = union_record_list_ids(projectiles.ids, groups.ids, flown.counts, flown_id)) {
    return ProjectileIdUsage{static_cast<std::uint32_t>(small->count()), small->first_clear()};
  }

  RecordIdSet small;
  std::vector<std::uint32_t> large;
  for_each_projectile_id(projectiles, groups, flown, flown_id, [&](std::uint32_t id) {
    if (id < kRecordListIds) {
      small.set(id);
    } else {
      large.push_back(id);
    }
  });
  std::ranges::sort(large);
  const auto repeats = std::ranges::unique(large);
  large.erase(repeats.begin(), repeats.end());
  ProjectileIdUsage usage;
  usage.count = static_cast<std::uint32_t>(small.count() + large.size());

  std::array<std::uint64_t, kWideIdSetBits / 64> wide{};
  std::uint64_t walked = 0;
  for_each_projectile_id(projectiles, groups, flown, flown_id, [&](std::uint32_t id) {
    ++walked;
    if (id < kWideIdSetBits) wide[id / 64] |= std::uint64_t{1} << (id % 64);
  });
  if (walked < kWideIdSetBits) {
    usage.smallest_free = kWideIdSetBits;
    for (std::uint32_t k = 0; k < wide.size(); ++k) {
      if (wide[k] != ~std::uint64_t{0}) {
        usage.smallest_free = k * 64 + static_cast<std::uint32_t>(std::countr_one(wide[k]));
        break;
      }
    }
    return usage;
  }
  // With 4096 ids or more the wide set may be full: n ids leave one of 0..n free.
  std::vector<std::uint8_t> taken(walked + 1, 0);
  for_each_projectile_id(projectiles, groups, flown, flown_id, [&](std::uint32_t id) {
    if (id <= walked) taken[id] = 1;
  });
  usage.smallest_free = static_cast<std::uint32_t>(std::ranges::find(taken, 0) - taken.begin());
  return usage;
}

EngineResult<std::optional<std::int32_t>> model_height_at_cell(const Terrain& terrain,
                                                               std::span<const ModelRecord> models, std::int32_t x,
                                                               std::int32_t y) {
  if (x < 0 || y < 0) return std::optional<std::int32_t>{};
  const std::int64_t column = x >> 9;
  const std::int64_t row = y >> 9;
  if (column >= terrain.width || row >= terrain.height) return std::optional<std::int32_t>{};
  const auto index = static_cast<std::uint64_t>(column + row * std::int64_t{terrain.width});
  if (index >= terrain.model_owners.size()) return std::optional<std::int32_t>{};
  const std::int16_t owner = terrain.model_owners[index];
  if (owner == -1) return std::optional<std::int32_t>{};
  const auto id = static_cast<std::uint16_t>(owner);
  if (id >= models.size()) {
    return std::unexpected(EngineError{fmt::format("no record of model {}", owner), kModelHeightSite});
  }
  const ModelRecord& model = models[id];
  if (!model.hit_shape) return std::optional<std::int32_t>{};
  const std::int16_t height = tag::model_hit_height_at(model_record_box(model), *model.hit_shape, x, y, 0);
  if (height == tag::kModelHitNoHeight) return std::optional<std::int32_t>{};
  return std::optional<std::int32_t>{height};
}

// The slots both hosts share.

TagTables& EngineHostBase::tag_tables() { return engine().tag_tables; }

std::optional<SequenceEntry> EngineHostBase::sequence_entry(common::TagId collection, std::uint32_t index) const {
  const std::span<const SequenceEntry> table = sequence_table_entry(engine(), collection);
  if (table.empty()) return std::nullopt;
  const bool past = static_cast<std::int32_t>(index) < 0 || index >= table.size();
  return table[past ? 0 : index];
}

std::optional<HostMonsterSummary> EngineHostBase::monster_summary(std::uint16_t index) const {
  const EngineWorld& world = engine();
  if ((index & 0x8000) != 0 || index >= world.monsters.size()) return std::nullopt;
  const Monster& m = world.monsters[index];
  const std::vector<std::int16_t>& rows = world.statistics.monster_entries;
  return HostMonsterSummary{static_cast<std::int16_t>(m.id),
                        m.body.model_handle,
                        m.flags,
                        m.flags2,
                        index < rows.size() ? static_cast<std::uint16_t>(rows[index]) : std::uint16_t{0xFFFF},
                        static_cast<std::uint8_t>(m.owner)};
}

std::optional<WorldPoint> EngineHostBase::aim_point(std::uint16_t monster) const {
  return monster_aim_point(engine(), monster);
}

void EngineHostBase::mark_monster(std::uint16_t id) {
  if (id == 0) return;
  for (Monster& m : engine().monsters) {
    if (m.id == id) {
      m.body.object_flags |= kBodyTickMark;
      return;
    }
  }
}

std::vector<CellThing> EngineHostBase::cell_monsters(std::int32_t column, std::int32_t row) const {
  const EngineWorld& world = engine();
  std::vector<CellThing> out;
  for (const std::uint64_t i : monsters_in_cell(world, column, row)) {
    // The grid's flag word of the monster, with the per-tick mark its body carries.
    const CellItem item = monster_cell_item(world, i);
    const std::uint32_t mark = world.monsters[i].body.object_flags & kBodyTickMark;
    out.push_back(CellThing{item.x, item.y, item.flags | mark, i});
  }
  return out;
}

TerrainSize EngineHostBase::terrain_size() const {
  const Terrain& terrain = *engine().terrain;
  return TerrainSize{terrain.width, terrain.height};
}

TerrainCell EngineHostBase::terrain_cell(std::int32_t x, std::int32_t y) const {
  const Terrain& terrain = *engine().terrain;
  const auto clamped = [](std::int32_t coordinate, std::int32_t size) -> std::int64_t {
    const std::int64_t cell = coordinate >> 9;
    if (cell < 0) return 0;
    return std::min<std::int64_t>(cell, std::int64_t{size} - 1);
  };
  const std::int64_t index = clamped(x, terrain.width) + clamped(y, terrain.height) * std::int64_t{terrain.width};
  TerrainCell out;
  if (index < 0) return out;
  const auto at = static_cast<std::uint64_t>(index);
  if (at < terrain.cell_words.size()) out.word = terrain.cell_words[at];
  const TerrainFlags& flags = *engine().terrain_flags;
  if (at < flags.size()) out.flags = flags[at].flags;
  return out;
}

std::int32_t EngineHostBase::surface_height(std::int32_t x, std::int32_t y, std::int32_t kind) const {
  return surface_height_at(engine(), x, y, static_cast<HeightKind>(kind));
}

EngineResult<std::optional<std::int32_t>> EngineHostBase::model_height(std::int32_t x, std::int32_t y) const {
  return model_height_at_cell(*engine().terrain, engine().model_records, x, y);
}

std::optional<common::TagId> EngineHostBase::keyed_value(common::TagId collection) const {
  const common::TagId* core = engine().collection_cores.find(collection);
  if (core == nullptr) return std::nullopt;
  return *core;
}

BodyRecord EngineHostBase::new_model_record(std::uint64_t packed, common::TagId collection, std::int32_t scale,
                                            const WorldPoint& point) {
  return model_record_builder(engine(), packed, collection, scale, point, rng());
}

std::optional<std::array<std::uint16_t, 3>> EngineHostBase::optional_point() const {
  const std::optional<WindState>& wind = engine().wind_state;
  if (!wind) return std::nullopt;
  std::array<std::uint16_t, 3> out{};
  for (std::size_t k = 0; k < 3; ++k) out[k] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(wind->words[13 + k]) >> 16);
  return out;
}

EngineResult<std::int32_t> EngineHostBase::particle_intensity(const WorldPoint& point) const {
  const EngineWorld& world = engine();
  if (world.particle_system.kind == 2) return 0;
  auto intensity = particle_system_intensity(world.particle_system, point, world.grid_width, world.grid_height);
  if (!intensity) return std::unexpected(std::move(intensity.error()));
  return std::int32_t{*intensity};
}

void EngineHostBase::start_mesh_effect(common::TagId definition, std::int32_t x, std::int32_t y) {
  EngineWorld& world = engine();
  add_mesh_effect(world.tag_tables, world.mesh_effect_requests, definition, x, y,
                  surface_height_at(world, x, y, HeightKind::Surface));
}

std::optional<std::uint64_t> EngineHostBase::monster_index(std::uint32_t id) const {
  return find_monster_by_id(engine(), static_cast<std::uint16_t>(id));
}

EngineResult<LightningStarted> EngineHostBase::start_lightning(const LightningRequest& request) {
  return start_lightning_bolt(engine(), rng(), request);
}

ProjectileRecord* EngineHostBase::listed(std::int64_t id) const noexcept {
  for (ProjectileRecord& p : projectiles().records) {
    if (std::int64_t{p.id} == id) return &p;
  }
  return nullptr;
}

std::uint32_t EngineHostBase::store_projectile(ProjectileRecord& record) {
  const std::uint32_t id = projectile_id_usage().smallest_free;
  record.id = static_cast<std::uint16_t>(id);
  EngineWorld& world = engine();
  world.object_id_counter += 0x10000;
  record.serial = world.object_id_counter;
  if (record.owner_index >= 0 && static_cast<std::uint64_t>(record.owner_index) < world.monsters.size()) {
    record.owner_id = world.monsters[static_cast<std::size_t>(record.owner_index)].id;
  }
  return id;
}

std::optional<ProjectileRecord> EngineHostBase::take_listed(std::int64_t id) {
  ProjectileList& list = projectiles();
  for (std::size_t k = 0; k < list.records.size(); ++k) {
    if (std::int64_t{list.records[k].id} == id) return record_list_remove(list, k);
  }
  return std::nullopt;
}

// The host over the engine part.

void EngineWorldHost::set_snapshot(std::uint32_t model_handle, ObjectSnapshot snapshot) {
  snapshot_handle_ = model_handle;
  snapshot_ = std::move(snapshot);
}

void EngineWorldHost::set_detonation_override(DetonationOverride& handler,
                                              const DetonationOverrideValues& values) noexcept {
  override_ = &handler;
  override_values_ = values;
}

std::optional<ObjectSnapshot> EngineWorldHost::object_snapshot(std::uint32_t model_handle) const {
  if (snapshot_ && snapshot_handle_ == model_handle) return snapshot_;
  const EngineWorld& world = engine();
  if (const Monster* m = monster_with_handle(world, model_handle)) {
    return monster_model_instance(world, static_cast<std::uint64_t>(m - world.monsters.data()), m->x, m->y, m->facing);
  }
  return object_model_instance(world, model_handle);
}

std::optional<ProjectileSummary> EngineWorldHost::projectile_summary(std::int16_t id) const {
  const ProjectileRecord* p = listed(static_cast<std::uint16_t>(id));
  if (p == nullptr) return std::nullopt;
  return summarize_projectile(*p);
}

std::uint16_t EngineWorldHost::option_bits() const { return static_cast<std::uint16_t>(engine().game_options >> 16); }

ProjectileIdUsage EngineWorldHost::projectile_id_usage() const {
  const EngineWorld& world = engine();
  return sim::projectile_id_usage(world.projectile_list, world.group_records, world.flown_ids);
}

std::uint32_t EngineWorldHost::add_projectile(ProjectileRecord record) {
  const std::uint32_t id = store_projectile(record);
  const bool solid = counts_as_solid(record);
  list_projectile(projectiles(), std::move(record));
  if (solid) engine().solid_objects_stale = 1;
  return id;
}

ProjectileRecord* EngineWorldHost::projectile_mut(std::int32_t id) {
  ProjectileRecord* p = listed(id);
  // The caller may move it.
  if (p != nullptr) engine().solid_objects_stale = 1;
  return p;
}

void EngineWorldHost::push_effect(const ProjectileGroupLaunch& launch, std::uint16_t value) {
  ProjectileGroupLaunch entry = launch;
  entry.media_height = static_cast<std::int16_t>(value);
  engine().group_launches.push_back(entry);
}

bool EngineWorldHost::object_flag_clear(std::uint32_t model_handle) const {
  if (const Monster* m = monster_with_handle(engine(), model_handle)) return flag_clear(m->body.object_flags);
  if (const ProjectileRecord* p = projectile_with_handle(projectiles(), model_handle)) return flag_clear(p->flags);
  return true;
}

std::uint16_t EngineWorldHost::object_word(std::uint32_t model_handle) const {
  const EngineWorld& world = engine();
  if (const Monster* m = monster_with_handle(world, model_handle)) return static_cast<std::uint16_t>(m->body.serial_word);
  if (const ProjectileRecord* p = projectile_with_handle(projectiles(), model_handle)) {
    return static_cast<std::uint16_t>(p->body.serial_word);
  }
  if (const MapItem* item = item_with_handle(world, model_handle)) return static_cast<std::uint16_t>(item->body.serial_word);
  return 0;
}

void EngineWorldHost::push_event(WorldEvent event) { engine().engine_events.push_back(std::move(event)); }

void EngineWorldHost::set_projectile_target(std::int32_t id, const ProjectileTarget& target) {
  engine().solid_objects_stale = 1;
  if (ProjectileRecord* p = listed(id)) {
    p->changed = 1;
    copy_target(*p, target);
  }
}

EngineResult<std::optional<DetonationResult>> EngineWorldHost::detonate_projectile(std::uint32_t id) {
  if (override_ != nullptr) return override_->detonate(engine(), rng_, override_values_, id);
  return detonate_listed_projectile(*this, id);
}

void EngineWorldHost::delete_projectile(std::int32_t id) {
  const std::optional<ProjectileRecord> removed = take_listed(id);
  if (removed && has_body(*removed)) engine().free_model_handles.insert(removed->body.model_handle);
}

// The host around one flying projectile.

FlightHost::FlightHost(SimWorld& world, const ProjectileRecord& flown, std::int32_t stamp, std::uint8_t flag)
    : EngineHostBase(world.engine, world.front.projectile_list),
      flown_id_(flown.id),
      body_present_(has_body(flown) ? 1 : 0),
      body_handle_(flown.body.model_handle),
      body_flags_(flown.flags),
      body_word_(flown.body.serial_word),
      world_(&world),
      summary_(summarize_projectile(flown)),
      snapshot_handle_(flown.body.model_handle),
      stamp_(stamp),
      flight_flag_(flag) {
  if (body_present_ != 0) snapshot_ = snapshot_of_projectile(flown);
}

FlightHost::FlightHost(SimWorld& world, std::int32_t stamp, std::uint8_t flag) noexcept
    : EngineHostBase(world.engine, world.front.projectile_list),
      flown_present_(0),
      world_(&world),
      stamp_(stamp),
      flight_flag_(flag) {}

void FlightHost::set_snapshot(std::uint32_t model_handle, ObjectSnapshot snapshot) {
  snapshot_handle_ = model_handle;
  snapshot_ = std::move(snapshot);
}

std::optional<ObjectSnapshot> FlightHost::object_snapshot(std::uint32_t model_handle) const {
  if (snapshot_ && snapshot_handle_ == model_handle) return snapshot_;
  if (const Monster* m = monster_with_handle(engine(), model_handle)) {
    if (m->id == 0) return std::nullopt;
    return monster_state_snapshot(*world_, m->id);
  }
  if (const ProjectileRecord* p = projectile_with_handle(projectiles(), model_handle)) return snapshot_of_projectile(*p);
  return object_model_instance(engine(), model_handle);
}

std::optional<ProjectileSummary> FlightHost::projectile_summary(std::int16_t id) const {
  const auto wanted = static_cast<std::uint16_t>(id);
  if (flown_present_ != 0 && static_cast<std::uint16_t>(flown_id_) == wanted) return summary_;
  const ProjectileRecord* p = listed(wanted);
  if (p == nullptr) return std::nullopt;
  return summarize_projectile(*p);
}

std::uint16_t FlightHost::option_bits() const { return world_->world_flag_word; }

ProjectileIdUsage FlightHost::projectile_id_usage() const {
  const EngineWorld& world = engine();
  std::optional<std::uint32_t> flown;
  if (flown_present_ != 0) flown = static_cast<std::uint32_t>(flown_id_);
  return sim::projectile_id_usage(projectiles(), world.group_records, world.flown_ids, flown);
}

std::uint32_t FlightHost::add_projectile(ProjectileRecord record) {
  const std::uint32_t id = store_projectile(record);
  world_->front.projectile_serial += 1;
  record.world_serial = world_->front.projectile_serial;
  record.stamp_tick = static_cast<std::uint32_t>(stamp_);
  const bool solid = counts_as_solid(record);
  list_projectile(projectiles(), std::move(record));
  if (solid) refresh_solid_objects(*world_);
  return id;
}

ProjectileRecord* FlightHost::projectile_mut(std::int32_t id) { return listed(id); }

void FlightHost::refresh_collision_list() { refresh_solid_objects(*world_); }

void FlightHost::push_effect(const ProjectileGroupLaunch& launch, std::uint16_t value) {
  world_->front.world_events.push_back(
      WorldEvent{static_cast<std::uint32_t>(stamp_),
                 ProjectileGroupLaunched{launch.group, launch.flags, launch.object,
                                         EventPoint{launch.point.x, launch.point.y, launch.point.z},
                                         static_cast<std::int16_t>(value)}});
}

bool FlightHost::object_flag_clear(std::uint32_t model_handle) const {
  if (body_present_ != 0 && body_handle_ == model_handle) return flag_clear(body_flags_);
  if (const ProjectileRecord* p = projectile_with_handle(projectiles(), model_handle)) return flag_clear(p->flags);
  if (const Monster* m = monster_with_handle(engine(), model_handle)) return flag_clear(m->body.object_flags);
  return true;
}

std::uint16_t FlightHost::object_word(std::uint32_t model_handle) const {
  if (body_present_ != 0 && body_handle_ == model_handle) return static_cast<std::uint16_t>(body_word_);
  if (const ProjectileRecord* p = projectile_with_handle(projectiles(), model_handle)) {
    return static_cast<std::uint16_t>(p->body.serial_word);
  }
  const EngineWorld& world = engine();
  if (const Monster* m = monster_with_handle(world, model_handle)) return static_cast<std::uint16_t>(m->body.serial_word);
  if (const MapItem* item = item_with_handle(world, model_handle)) return static_cast<std::uint16_t>(item->body.serial_word);
  return 0;
}

void FlightHost::push_event(WorldEvent event) {
  const std::uint8_t kind = event.kind();
  if (kind == 9 || kind == 10) event.tick = static_cast<std::uint32_t>(stamp_);
  world_->front.world_events.push_back(std::move(event));
}

void FlightHost::set_projectile_target(std::int32_t, const ProjectileTarget& target) {
  world_->front.world_events.push_back(WorldEvent{static_cast<std::uint32_t>(stamp_), target});
}

EngineResult<std::optional<DetonationResult>> FlightHost::detonate_projectile(std::uint32_t id) {
  std::optional<ProjectileRecord> taken = take_listed(id);
  if (!taken) return std::optional<DetonationResult>{};
  if (counts_as_solid(*taken)) refresh_solid_objects(*world_);
  EngineResult<FlightStep> step = fly_projectile_out(*this, *taken, stamp_);
  if (!step) return std::unexpected(std::move(step.error()));
  if (step->result) return std::move(step->result);
  if (step->survives) {
    const bool solid = counts_as_solid(*taken);
    list_projectile(projectiles(), std::move(*taken));
    if (solid) refresh_solid_objects(*world_);
  }
  return std::optional<DetonationResult>{};
}

void FlightHost::delete_projectile(std::int32_t id) {
  const std::optional<ProjectileRecord> removed = take_listed(id);
  if (!removed) return;
  if (has_body(*removed)) engine().free_model_handles.insert(removed->body.model_handle);
  if (counts_as_solid(*removed)) refresh_solid_objects(*world_);
}

namespace {

std::uint16_t proj_word(const tag::ProjectileTag& definition, std::size_t at) noexcept {
  return common::be_or_zero<std::uint16_t>(common::Bytes(definition.kept), at);
}

std::uint32_t proj_long(const tag::ProjectileTag& definition, std::size_t at) noexcept {
  return common::be_or_zero<std::uint32_t>(common::Bytes(definition.kept), at);
}

bool present_reference(std::uint32_t value) noexcept { return value != 0 && value != 0xFFFFFFFFu; }

constexpr std::size_t kDetonationDudWord = 42;
constexpr std::size_t kDetonationStainWord = 10;
constexpr std::size_t kDetonationDamageWord = 104;
constexpr std::size_t kDetonationAimWord = 48;
constexpr std::size_t kDetonationCollectionAt = 4;
constexpr std::size_t kDetonationGroupAt = 16;
constexpr std::size_t kDetonationReplacementAtA = 92;
constexpr std::size_t kDetonationReplacementAtB = 96;
constexpr std::size_t kDetonationUnitAt = 144;
constexpr std::int16_t kDetonationStainCeiling = 1536;
constexpr std::uint32_t kDefinitionKeepsSpeed = 0x2;
constexpr std::uint32_t kDefinitionEffects = 0x4;
constexpr std::uint32_t kDefinitionStrikesTarget = 0x2000;
constexpr std::uint32_t kDefinitionHeavy = 0x8000;
constexpr std::uint32_t kDefinitionShowsOwner = 0x8000000;
constexpr std::uint32_t kDefinitionStartsFire = 0x10000000;
constexpr std::uint16_t kDetonationNoOwner = 0xFFFF;

ProjectileRecord* listed_with_id(ProjectileList& list, std::uint32_t id) noexcept {
  for (ProjectileRecord& p : list.records) {
    if (std::uint32_t{p.id} == id) return &p;
  }
  return nullptr;
}

}  // namespace

UnitCarrier projectile_unit_carrier(const ProjectileRecord& p) noexcept {
  return UnitCarrier{static_cast<std::int16_t>(p.flight.ownership[2]),
                     p.flight.record_flags,
                     p.x,
                     p.y,
                     p.z,
                     static_cast<std::int16_t>(p.facing),
                     p.body.collection_id,
                     p.body.permutation,
                     p.body.model_state};
}

EngineResult<std::optional<DetonationResult>> detonate_listed_projectile(EngineWorldHost& host, std::uint32_t id) {
  EngineWorld& world = host.world();
  ProjectileRecord* found = listed_with_id(world.projectile_list, id);
  if (found == nullptr) return std::optional<DetonationResult>{};
  const auto* entry = world.tag_tables.projectiles.find(found->tag_id);
  if (entry == nullptr || !*entry) {
    return std::unexpected(EngineError{fmt::format("proj {} not loaded", common::fourcc_display(found->tag_id)),
                                       kDetonationNotLoadedSite});
  }
  const tag::ProjectileTag& definition = **entry;
  const std::uint32_t flags = definition.header_word;
  if ((flags & (kDefinitionHeavy | kDefinitionStrikesTarget)) == 0 &&
      (found->flight.record_flags & kProjectileNoModelDetonation) != 0) {
    return std::optional<DetonationResult>{};
  }

  const std::uint32_t r = engine_random(host.rng(), kDetonationSite);
  const std::uint16_t dud = proj_word(definition, kDetonationDudWord);
  if (dud == 0xFFFF || r < dud) {
    if (present_reference(proj_long(definition, kDetonationReplacementAtA)) ||
        present_reference(proj_long(definition, kDetonationReplacementAtB))) {
      return std::unexpected(
          EngineError{"the replacement of an engine-model record without a simulation", kModelReplacementSite});
    }
    const ProjectileRecord copy = *found;
    const auto spawned = spawn_unit_from_object(
        world, common::TagId::from_be(proj_long(definition, kDetonationUnitAt)), projectile_unit_carrier(copy), host.rng());
    if (!spawned) return std::unexpected(spawned.error());
    return std::optional<DetonationResult>{};
  }

  ProjectileRecord& record = *found;
  record.flight.record_flags |= kProjectileDetonated;
  // The group spawned below may move the list; what is read afterwards is kept here.
  const std::uint16_t owner = record.flight.ownership[0];
  if ((flags & kDefinitionKeepsSpeed) == 0) {
    const auto stain = static_cast<std::int16_t>(proj_word(definition, kDetonationStainWord));
    if (stain != -1 && record.flight.clearance < kDetonationStainCeiling) {
      const std::uint32_t draw = engine_random(host.rng(), kDetonationStainSite);
      const std::uint32_t collection = proj_long(definition, kDetonationCollectionAt);
      MeshStain mark;
      mark.stain_word = present_reference(collection) ? static_cast<std::int32_t>(collection) : -1;
      mark.x = record.x;
      mark.y = record.y;
      mark.z = record.z;
      mark.stain_type = static_cast<std::uint16_t>(stain);
      mark.random_word = static_cast<std::uint16_t>(draw);
      host.push_event(WorldEvent{0, StainMesh{mark}});
    }
    if (static_cast<std::int16_t>(proj_word(definition, kDetonationDamageWord)) != -1) {
      return std::unexpected(
          EngineError{"cause_damage of an engine-model record without a simulation", kModelDamageSite});
    }
  }

  const std::uint32_t group = proj_long(definition, kDetonationGroupAt);
  if (present_reference(group)) {
    const ProjectileRecord* again = listed_with_id(world.projectile_list, id);
    if (again == nullptr) return std::optional<DetonationResult>{};
    if (again->state == kProjectileInactive || again->body.model_state == kModelStateNoBody) {
      return std::unexpected(EngineError{"detonation group without an object", kModelGroupWithoutObjectSite});
    }
    GroupRequest request;
    if ((flags & kDefinitionKeepsSpeed) != 0) {
      request.flags = (flags & kDefinitionEffects) != 0 ? 20u : 16u;
    } else {
      request.flags = flags & kDefinitionEffects;
    }
    request.group = common::TagId::from_be(group);
    request.source_object = again->body.model_handle;
    request.owner = again->flight.ownership[0];
    request.point = WorldPoint{again->x, again->y,
                               again->z + ((std::int32_t{again->flight.extents[1]} + again->flight.extents[2]) >> 1)};
    const auto aim = static_cast<std::int16_t>(proj_word(definition, kDetonationAimWord));
    request.aim_length = (flags & kDefinitionKeepsSpeed) == 0 ? std::max<std::int32_t>(0, aim) : 0;
    // The group comes from the record, described from a copy as the list may move under it.
    EngineWorldHost spawner(world, host.rng());
    spawner.set_snapshot(again->body.model_handle, snapshot_of_projectile(*again));
    if (auto launched = new_projectile_group(spawner, request); !launched) return std::unexpected(launched.error());
  }

  if ((flags & kDefinitionStartsFire) != 0 && world.fire_active != 0) {
    return std::unexpected(
        EngineError{"try_to_start_fire of an engine-model record without a simulation", kModelFireSite});
  }
  if ((flags & kDefinitionShowsOwner) != 0 && owner != kDetonationNoOwner) {
    return std::unexpected(
        EngineError{"an engine-model record without a simulation shows its owner again", kModelOwnerShownSite});
  }
  return std::optional<DetonationResult>{};
}

}  // namespace tamarack::sim
