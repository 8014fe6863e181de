#pragma once
// The one interface through which engine code (projectiles and their groups, explosions, damage,
// lightning, model effects, map load's projectile step) reaches the world, and its two
// implementations. `EngineWorldHost` works on the engine part alone, during an engine step or a
// load: what the world must see later is marked or queued in the engine part and the tick applies
// it. `FlightHost` works on the whole world around one projectile the flight code has taken out of
// the list: it answers for that projectile from copies and applies every effect at once. A host is
// built on the stack for one engine operation and dropped when it returns.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/object_snapshot.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

struct UnitCarrier;

// Body flag bits the host reads and writes.
inline constexpr std::uint32_t kBodyTickMark = 0x02000000;  // cleared by the engine tick
inline constexpr std::uint32_t kObjectFlagHidden = 0x80;    // of a body's flag word or a projectile's flags

// The snapshot kind of a listed or flown projectile.
inline constexpr std::uint8_t kProjectileSnapshotKind = 3;

inline constexpr std::uint32_t kModelHeightSite = 156;

struct HostMonsterSummary {
  std::int16_t id = 0;
  std::uint32_t model_handle = 0;
  std::uint32_t flags = 0;
  std::uint32_t flags2 = 0;
  std::uint16_t statistics_row = 0xFFFF;  // 0xFFFF when the statistics list is shorter
  std::uint8_t owner = 0;

  friend bool operator==(const HostMonsterSummary&, const HostMonsterSummary&) = default;
};

// What the engine code asks of a projectile that it does not hold.
struct ProjectileSummary {
  std::uint16_t id = 0;
  common::TagId definition;
  std::uint32_t object = 0;
  std::uint32_t model_handle = 0;
  std::int16_t owner_index = -1;
  std::uint16_t owner_id = 0;
  std::uint32_t flags = 0;
  std::uint8_t state = 0;
  WorldPoint point;
  // What projectiles launched from it inherit: its target, ownership and record flags.
  std::uint32_t target_kind = kFlightTargetNone;
  std::uint32_t target_id = 0;
  std::array<std::uint16_t, 4> ownership{0xFFFF, 0xFFFF, 0xFFFF, 0};
  std::uint16_t record_flags = 0;

  friend bool operator==(const ProjectileSummary&, const ProjectileSummary&) = default;
};
ProjectileSummary summarize_projectile(const ProjectileRecord& projectile) noexcept;

// A monster of a grid cell as the host reports it: its point, the grid's flag word of it (with the
// per-tick mark of its body) and its index.
struct CellThing {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t flags = 0;
  std::uint64_t monster = 0;

  friend bool operator==(const CellThing&, const CellThing&) = default;
};

struct TerrainSize {
  std::int32_t width = 0;  // cells
  std::int32_t height = 0;

  friend bool operator==(const TerrainSize&, const TerrainSize&) = default;
};

struct TerrainCell {
  std::uint16_t word = 0;
  std::uint16_t flags = 0;

  friend bool operator==(const TerrainCell&, const TerrainCell&) = default;
};

struct ProjectileIdUsage {
  std::uint32_t count = 0;          // distinct ids in use
  std::uint32_t smallest_free = 0;  // the smallest id no listed, grouped or flown projectile has

  friend bool operator==(const ProjectileIdUsage&, const ProjectileIdUsage&) = default;
};

// Where a projectile is headed, as its kind-11 event reports it. Everything after the definition
// is copied into a listed projectile (its id stays its own).
using ProjectileTarget = ProjectileCreated;

struct LightningRequest {
  std::optional<common::TagId> definition;
  std::int16_t source = -1;  // monster index, -1 none
  std::int16_t target = -1;
  WorldPoint from;
  WorldPoint to;

  friend bool operator==(const LightningRequest&, const LightningRequest&) = default;
};

struct LightningStarted {
  bool made = false;
  std::uint32_t handle = 0;

  friend bool operator==(const LightningStarted&, const LightningStarted&) = default;
};

// The 33 operations, in slot order. Ids of projectiles are 16-bit; operations taking a 32-bit id
// compare it with the id widened, so a negative id matches nothing.
class EngineHost {
 public:
  virtual ~EngineHost() = default;

  // 0
  virtual TagTables& tag_tables() = 0;
  // 1: none without a non-empty table; an index past it (or negative as signed) reads entry 0.
  virtual std::optional<SequenceEntry> sequence_entry(common::TagId collection, std::uint32_t index) const = 0;
  // 2
  virtual EngineRng rng() = 0;
  // 3
  virtual std::optional<ObjectSnapshot> object_snapshot(std::uint32_t model_handle) const = 0;
  // 4: none for an index with bit 15 set or past the monster list.
  virtual std::optional<HostMonsterSummary> monster_summary(std::uint16_t index) const = 0;
  // 5
  virtual std::optional<WorldPoint> aim_point(std::uint16_t monster) const = 0;
  // 6: the per-tick mark on the first monster with the id (0 matches none).
  virtual void mark_monster(std::uint16_t id) = 0;
  // 7: in the grid's order.
  virtual std::vector<CellThing> cell_monsters(std::int32_t column, std::int32_t row) const = 0;
  // 8
  virtual TerrainSize terrain_size() const = 0;
  // 9
  virtual std::optional<ProjectileSummary> projectile_summary(std::int16_t id) const = 0;
  // 10: each axis clamped into the grid; 0 past the lists.
  virtual TerrainCell terrain_cell(std::int32_t x, std::int32_t y) const = 0;
  // 11
  virtual std::int32_t surface_height(std::int32_t x, std::int32_t y, std::int32_t kind) const = 0;
  // 12: "no record of model {}" (156).
  virtual EngineResult<std::optional<std::int32_t>> model_height(std::int32_t x, std::int32_t y) const = 0;
  // 13: the collection's 'core' tag.
  virtual std::optional<common::TagId> keyed_value(common::TagId collection) const = 0;
  // 14
  virtual std::uint16_t option_bits() const = 0;
  // 15: `packed` as packed_body_fields makes it.
  virtual BodyRecord new_model_record(std::uint64_t packed, common::TagId collection, std::int32_t scale,
                                      const WorldPoint& point) = 0;
  // 16
  virtual ProjectileIdUsage projectile_id_usage() const = 0;
  // 17: the new projectile's id.
  virtual std::uint32_t add_projectile(ProjectileRecord record) = 0;
  // 18
  virtual ProjectileRecord* projectile_mut(std::int32_t id) = 0;
  // 19
  virtual void refresh_collision_list() = 0;
  // 20
  virtual bool flight_flag() const = 0;
  // 21: a projectile group launched, with its media height.
  virtual void push_effect(const ProjectileGroupLaunch& launch, std::uint16_t value) = 0;
  // 22: true when no object has the handle.
  virtual bool object_flag_clear(std::uint32_t model_handle) const = 0;
  // 23: the body's serial word; 0 when no object has the handle.
  virtual std::uint16_t object_word(std::uint32_t model_handle) const = 0;
  // 24
  virtual void push_event(WorldEvent event) = 0;
  // 25
  virtual void set_projectile_target(std::int32_t id, const ProjectileTarget& target) = 0;
  // 26: the integer parts of the wind's current vector.
  virtual std::optional<std::array<std::uint16_t, 3>> optional_point() const = 0;
  // 27: 0 when the map has no weather particles.
  virtual EngineResult<std::int32_t> particle_intensity(const WorldPoint& point) const = 0;
  // 28
  virtual EngineResult<std::optional<DetonationResult>> detonate_projectile(std::uint32_t id) = 0;
  // 29: no listed projectile with the id: nothing happens.
  virtual void delete_projectile(std::int32_t id) = 0;
  // 30: at the surface height there; at most 16 requests.
  virtual void start_mesh_effect(common::TagId definition, std::int32_t x, std::int32_t y) = 0;
  // 31: the low 16 bits are the id; 0 gives none.
  virtual std::optional<std::uint64_t> monster_index(std::uint32_t id) const = 0;
  // 32
  virtual EngineResult<LightningStarted> start_lightning(const LightningRequest& request) = 0;
};

// The slots both hosts answer alike from the engine part.
class EngineHostBase : public EngineHost {
 public:
  TagTables& tag_tables() override;
  std::optional<SequenceEntry> sequence_entry(common::TagId collection, std::uint32_t index) const override;
  std::optional<HostMonsterSummary> monster_summary(std::uint16_t index) const override;
  std::optional<WorldPoint> aim_point(std::uint16_t monster) const override;
  void mark_monster(std::uint16_t id) override;
  std::vector<CellThing> cell_monsters(std::int32_t column, std::int32_t row) const override;
  TerrainSize terrain_size() const override;
  TerrainCell terrain_cell(std::int32_t x, std::int32_t y) const override;
  std::int32_t surface_height(std::int32_t x, std::int32_t y, std::int32_t kind) const override;
  EngineResult<std::optional<std::int32_t>> model_height(std::int32_t x, std::int32_t y) const override;
  std::optional<common::TagId> keyed_value(common::TagId collection) const override;
  BodyRecord new_model_record(std::uint64_t packed, common::TagId collection, std::int32_t scale,
                              const WorldPoint& point) override;
  std::optional<std::array<std::uint16_t, 3>> optional_point() const override;
  EngineResult<std::int32_t> particle_intensity(const WorldPoint& point) const override;
  void start_mesh_effect(common::TagId definition, std::int32_t x, std::int32_t y) override;
  std::optional<std::uint64_t> monster_index(std::uint32_t id) const override;
  EngineResult<LightningStarted> start_lightning(const LightningRequest& request) override;

 protected:
  EngineHostBase(EngineWorld& engine, ProjectileList& projectiles) noexcept
      : engine_(&engine), projectiles_(&projectiles) {}

  EngineWorld& engine() const noexcept { return *engine_; }
  ProjectileList& projectiles() const noexcept { return *projectiles_; }
  // The first listed projectile with the id (widened to 32 bits), or null.
  ProjectileRecord* listed(std::int64_t id) const noexcept;
  // Steps 1 to 3 and 5 of adding a projectile: id, serial, owner id, stored and counted.
  std::uint32_t store_projectile(ProjectileRecord& record);
  // Takes the first listed projectile with the id out of the list.
  std::optional<ProjectileRecord> take_listed(std::int64_t id);

 private:
  EngineWorld* engine_;
  ProjectileList* projectiles_;
};

// What a detonation override was made with.
struct DetonationOverrideValues {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  std::array<std::uint8_t, 16> bytes{};

  friend bool operator==(const DetonationOverrideValues&, const DetonationOverrideValues&) = default;
};

// The one damage path that detonates projectiles its own way while it runs engine code.
class DetonationOverride {
 public:
  virtual ~DetonationOverride() = default;
  virtual EngineResult<std::optional<DetonationResult>> detonate(EngineWorld& world, EngineRng rng,
                                                                 const DetonationOverrideValues& values,
                                                                 std::uint32_t projectile) = 0;
};

// The host over the engine part during an engine step or a map load. It marks (the changed flag,
// the solid-list-stale flag) and queues (launches, events); the tick applies them.
class EngineWorldHost final : public EngineHostBase {
 public:
  EngineWorldHost(EngineWorld& world, EngineRng rng) noexcept
      : EngineHostBase(world, world.projectile_list), rng_(rng) {}

  // The model effects and the detonation answer for one object from a copy, the object having
  // left the lists.
  void set_snapshot(std::uint32_t model_handle, ObjectSnapshot snapshot);
  void set_detonation_override(DetonationOverride& handler, const DetonationOverrideValues& values) noexcept;

  EngineWorld& world() const noexcept { return engine(); }

  EngineRng rng() override { return rng_; }
  std::optional<ObjectSnapshot> object_snapshot(std::uint32_t model_handle) const override;
  std::optional<ProjectileSummary> projectile_summary(std::int16_t id) const override;
  std::uint16_t option_bits() const override;
  ProjectileIdUsage projectile_id_usage() const override;
  std::uint32_t add_projectile(ProjectileRecord record) override;
  ProjectileRecord* projectile_mut(std::int32_t id) override;
  void refresh_collision_list() override {}
  bool flight_flag() const override { return true; }
  void push_effect(const ProjectileGroupLaunch& launch, std::uint16_t value) override;
  bool object_flag_clear(std::uint32_t model_handle) const override;
  std::uint16_t object_word(std::uint32_t model_handle) const override;
  void push_event(WorldEvent event) override;
  void set_projectile_target(std::int32_t id, const ProjectileTarget& target) override;
  EngineResult<std::optional<DetonationResult>> detonate_projectile(std::uint32_t id) override;
  void delete_projectile(std::int32_t id) override;

 private:
  EngineRng rng_;
  DetonationOverride* override_ = nullptr;
  DetonationOverrideValues override_values_;
  std::uint32_t snapshot_handle_ = 0;
  std::optional<ObjectSnapshot> snapshot_;
};

// The host around one flying projectile, taken out of the world's list: it answers for that
// projectile from the copies made here and applies every effect to the world at once.
class FlightHost final : public EngineHostBase {
 public:
  // `stamp` goes to the projectiles this host adds and to the events of kinds 5, 9, 10 and 11 it
  // raises; `flag` is the flown projectile's flag byte that flight_flag reports.
  FlightHost(SimWorld& world, const ProjectileRecord& flown, std::int32_t stamp, std::uint8_t flag);
  // The host of a whole-world run with no projectile in flight (nothing is flown).
  FlightHost(SimWorld& world, std::int32_t stamp, std::uint8_t flag) noexcept;

  // The object's snapshot answers for it (a scenery object whose group comes from its model).
  void set_snapshot(std::uint32_t model_handle, ObjectSnapshot snapshot);

  EngineRng rng() override { return world_->rng(); }
  std::optional<ObjectSnapshot> object_snapshot(std::uint32_t model_handle) const override;
  std::optional<ProjectileSummary> projectile_summary(std::int16_t id) const override;
  std::uint16_t option_bits() const override;
  ProjectileIdUsage projectile_id_usage() const override;
  std::uint32_t add_projectile(ProjectileRecord record) override;
  ProjectileRecord* projectile_mut(std::int32_t id) override;
  void refresh_collision_list() override;
  bool flight_flag() const override { return flight_flag_ != 0; }
  void push_effect(const ProjectileGroupLaunch& launch, std::uint16_t value) override;
  bool object_flag_clear(std::uint32_t model_handle) const override;
  std::uint16_t object_word(std::uint32_t model_handle) const override;
  void push_event(WorldEvent event) override;
  void set_projectile_target(std::int32_t id, const ProjectileTarget& target) override;
  EngineResult<std::optional<DetonationResult>> detonate_projectile(std::uint32_t id) override;
  void delete_projectile(std::int32_t id) override;

  std::int32_t stamp() const noexcept { return stamp_; }
  SimWorld& sim_world() const noexcept { return *world_; }

 private:
  std::int32_t flown_present_ = 1;
  std::int32_t flown_id_ = 0;
  std::int32_t body_present_ = 0;
  std::uint32_t body_handle_ = 0;
  std::uint32_t body_flags_ = 0;
  std::int16_t body_word_ = 0;
  SimWorld* world_;
  ProjectileSummary summary_;
  std::uint32_t snapshot_handle_ = 0;
  std::optional<ObjectSnapshot> snapshot_;
  std::int32_t stamp_ = 0;
  std::uint8_t flight_flag_ = 0;
};

// The detonation of a projectile listed in the engine part, with no simulation around it: a
// replacement unit or a detonation group in its likeness; effects that need the whole world
// (damage, fire, its owner shown again, a replacement with effects) are errors instead.
inline constexpr std::uint32_t kDetonationSite = 366;
inline constexpr std::uint32_t kDetonationStainSite = 241;
inline constexpr std::uint32_t kDetonationNotLoadedSite = 111;
inline constexpr std::uint32_t kModelDamageSite = 120;
inline constexpr std::uint32_t kModelFireSite = 121;
inline constexpr std::uint32_t kModelGroupWithoutObjectSite = 122;
inline constexpr std::uint32_t kModelReplacementSite = 123;
inline constexpr std::uint32_t kModelOwnerShownSite = 124;
// Record flags: detonated, and one that keeps a plain projectile from detonating here.
inline constexpr std::uint32_t kProjectileDetonated = 0x1;
inline constexpr std::uint32_t kProjectileNoModelDetonation = 0x2;
// The engine event of a detonation mark.
inline constexpr std::uint8_t kDetonationMarkEvent = 6;

// None when no listed projectile has the id, else the detonation's own result.
EngineResult<std::optional<DetonationResult>> detonate_listed_projectile(EngineWorldHost& host, std::uint32_t id);

// What a unit made from a detonating projectile inherits of it (owner, place, facing, looks).
UnitCarrier projectile_unit_carrier(const ProjectileRecord& p) noexcept;

// The ids in use over the three lists that share them (and the flown id, when one is given), and
// the smallest free one. The presence bits answer when every id is below 1024; otherwise the lists
// are walked.
ProjectileIdUsage projectile_id_usage(const ProjectileList& projectiles, const GroupRecords& groups,
                                      const FlownIds& flown, std::optional<std::uint32_t> flown_id = std::nullopt);

// The height of the model that owns the point's cell, at the point: none for a negative
// coordinate, a cell past the grid, a free cell or a miss; "no record of model {}" (156) for an
// owner past the model list.
EngineResult<std::optional<std::int32_t>> model_height_at_cell(const Terrain& terrain,
                                                               std::span<const ModelRecord> models, std::int32_t x,
                                                               std::int32_t y);

}  // namespace tamarack::sim
