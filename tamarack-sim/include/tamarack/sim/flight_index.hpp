#pragma once
// What projectiles can strike this tick: the flight collision index (every shape, ordered by the
// move stamps of the things, most recently moved first), the stamp index it orders by, the
// per-cell target table of area damage, and the object damage and reach helpers of the same
// family. A rebuild that finds the world as it was keeps its order without sorting again.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_rng.hpp"

namespace tamarack::sim {

struct SimWorld;
struct EngineWorld;
struct GroupRecord;
struct Monster;
struct SceneryObject;
struct SpatialTable;

// Shape kinds: 0 for the shapes made here; kind 2 is "no shape" and never stored.
inline constexpr std::uint32_t kCollisionShapeKind = 0;
inline constexpr std::uint32_t kNoCollisionShape = 2;
inline constexpr std::uint8_t kProjectileShapeClass = 3;

struct CollisionShape {
  std::uint32_t kind = kCollisionShapeKind;
  // Not set for shapes made here; a unit's shape carries the unit's 16-bit id.
  std::uint32_t word = 0;
  std::uint32_t key = 0;  // the thing's object id
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  // The sequence's key-point offsets times the thing's scale, >> 8.
  std::array<std::int16_t, 3> extents{};
  std::uint8_t flag = 0;  // bit 13 of the thing's flags word
  std::uint8_t cls = 0;

  friend bool operator==(const CollisionShape&, const CollisionShape&) = default;
};

// A position held for a unit in the per-monster extra-state map.
struct ModelPosition {
  std::uint32_t id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const ModelPosition&, const ModelPosition&) = default;
};

inline constexpr std::uint32_t kMaxDirectStampKey = 0xFFFF;
inline constexpr std::size_t kStampMonsterTableSize = 0x10000;

// Object id -> move stamp. The per-rebuild tables are never cleared: an entry counts only while
// it carries the current stamp.
struct StampIndex {
  struct MonsterEntry {
    std::uint32_t stamp = 0;
    std::uint32_t monster = 0;
  };
  struct KeyEntry {
    std::uint32_t stamp = 0;
    std::uint64_t value = 0;
  };

  std::uint32_t stamp = 0;
  std::vector<MonsterEntry> monsters;  // by 16-bit monster id, 65536 once monsters were added
  std::vector<KeyEntry> keys;          // by key up to 0xFFFF, a power of two long
  std::map<std::uint32_t, std::uint64_t> large_keys;  // this rebuild's keys above 0xFFFF
  // The scenery's stamps from the shared scenery table, rebuilt only when that table changes.
  std::vector<std::uint64_t> base;
  std::map<std::uint32_t, std::uint64_t> base_large;
  std::shared_ptr<const SpatialTable> base_source;
};

// The next stamp; a stamp that wraps empties the per-rebuild tables and restarts at 1. The
// large-key map is emptied every time.
void stamp_index_advance(StampIndex& index);
// Rebuilds the base from `table` unless it is the table the base was built from. Each entry's
// value is the move stamp (serial) of the scenery object it names.
void stamp_index_refresh_base(StampIndex& index, std::shared_ptr<const SpatialTable> table,
                              std::span<const SceneryObject> objects);
// Files each monster with a non-zero id (the first with an id wins) and puts its object id ->
// its move stamp.
void stamp_index_add_monsters(StampIndex& index, std::span<const Monster> monsters);
// This rebuild's value for the key, else the base's, else 0.
std::uint64_t stamp_index_lookup(const StampIndex& index, std::uint32_t key);
void stamp_index_put(StampIndex& index, std::uint32_t key, std::uint64_t value);
// The first monster with the id filed by this rebuild; none for id 0 or an id not filed.
std::optional<std::uint32_t> stamp_index_monster(const StampIndex& index, std::uint16_t id);

// One entry of a sorted shape list: by value descending, then index ascending.
struct StampedShape {
  std::uint64_t value = 0;
  std::uint32_t index = 0;

  friend bool operator==(const StampedShape&, const StampedShape&) = default;
};

// One put into the stamp index.
struct StampPut {
  std::uint32_t key = 0;
  std::uint32_t unused = 0;  // no padding, so that puts compare bytewise
  std::uint64_t value = 0;

  friend bool operator==(const StampPut&, const StampPut&) = default;
};

// A sequence table a rebuild's projectile shapes were made from, as it was then.
struct SeenSequenceTable {
  common::TagId collection;
  bool present = false;
  std::vector<std::array<std::int16_t, 3>> key_values;  // per sequence
};

// What the last rebuild put into the stamp index, and where its projectile shapes and puts lie,
// so that a rebuild over a projectile list with the same change number takes them over without
// walking the projectiles, and one with the same puts knows every value is as it was.
struct FlightRebuildMemo {
  std::vector<StampPut> puts;  // the rebuild's own, in order
  std::vector<StampPut> previous_puts;
  bool previous_puts_valid = false;
  std::uint32_t previous_stamp = 0;
  std::uint64_t projectile_change = 0;  // 0: no projectile part kept
  std::size_t projectile_shapes_begin = 0;
  std::size_t projectile_shapes_end = 0;
  std::size_t projectile_puts_begin = 0;
  std::size_t projectile_puts_end = 0;
  std::vector<SeenSequenceTable> projectile_tables;
};

struct FlightCollisionIndex {
  // The output: every shape, most recently moved first (one stable sort by value descending).
  std::vector<CollisionShape> ordered;
  // What the last rebuild saw, to find an unchanged world.
  std::vector<CollisionShape> previous_shapes;
  std::vector<std::uint64_t> previous_values;
  bool previous_valid = false;
  // The world's static shapes as last sorted.
  std::vector<CollisionShape> static_shapes;
  std::vector<std::uint64_t> static_values;
  std::vector<StampedShape> static_sorted;
  bool static_valid = false;
  std::vector<StampedShape> dynamic_sorted;
  // The shapes and values a rebuild gathers, before they are ordered.
  std::vector<CollisionShape> gathered;
  std::vector<std::uint64_t> gathered_values;
  std::vector<ModelPosition> points;
  StampIndex stamps;
  // Kept for the flight code, which fills it from `ordered`; every full rebuild drops it.
  std::optional<std::vector<std::uint32_t>> derived;
  // Cleared by callers before a rebuild; the flight code sets it when the index goes stale.
  std::uint8_t dirty = 0;
  FlightRebuildMemo memo;
};

// Brings the index up to date with the world. Projectiles and items are included only when asked.
void rebuild_flight_collision_index(const SimWorld& world, FlightCollisionIndex& index, bool include_projectiles);

// The last steps of a rebuild, over `index.gathered` (its first `static_count` shapes the
// world's static ones): values from the stamp index, then the order. Returns true when the
// shapes and values were those of the last rebuild and the order was kept.
bool order_collision_shapes(FlightCollisionIndex& index, std::size_t static_count);

// The (id, x, y) positions of the per-monster extra-state map, by id.
void list_model_positions(const SimWorld& world, std::vector<ModelPosition>& out);

// The shape of a unit's held position; none (kind 2) until the unit-AI code gives units shapes.
CollisionShape point_collision_shape(const SimWorld& world, const ModelPosition& point);
// A free-fading fade record's shape: kind 0, its object id, point, height, the key-point extents
// of its sequence times its scale; none (kind 2) without a sequence entry.
CollisionShape fade_record_collision_shape(const EngineWorld& world, const GroupRecord& record);
// Whether a fade record is free fading: no attachment, fading byte clear, flag bit 10 set.
bool fade_record_free_fading(const GroupRecord& record) noexcept;

// Area damage's targets by cell: a rectangle of 512-unit cells (x1 exclusive, y1 inclusive).
struct AreaRect {
  std::int32_t x0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y0 = 0;
  std::int32_t y1 = 0;

  friend bool operator==(const AreaRect&, const AreaRect&) = default;
};

// Where a gathered target stands and how recently it moved.
struct AreaTargetPlace {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint64_t stamp = 0;
};

// The targets of an area gathered once, then bucketed by cell.
template <typename Target>
struct AreaTargetTable {
  AreaRect rect;
  std::vector<Target> targets;
  std::vector<std::uint32_t> starts;  // per cell its first target, then the end
  bool built = false;
};

// The cell number of a point within the rectangle (-1 outside it); the order of targets (cell
// ascending, then stamp descending); and the bucket starts of targets in that order.
std::int64_t area_cell_number(const AreaRect& rect, std::int32_t x, std::int32_t y) noexcept;
bool area_target_before(const AreaRect& rect, const AreaTargetPlace& a, const AreaTargetPlace& b) noexcept;
void area_bucket_starts(const AreaRect& rect, std::span<const AreaTargetPlace> places,
                        std::vector<std::uint32_t>& starts);

// The targets of cell (cx, cy). The first query gathers: `gather(rect, targets)` appends the
// rectangle's targets, `place(target)` gives an AreaTargetPlace. Targets outside the rectangle
// and cells outside it have nothing.
template <typename Target, typename Gather, typename Place>
std::span<const Target> area_cell_targets(AreaTargetTable<Target>& table, std::int32_t cx, std::int32_t cy,
                                          Gather&& gather, Place&& place) {
  if (!table.built) {
    table.targets.clear();
    gather(static_cast<const AreaRect&>(table.rect), table.targets);
    const AreaRect rect = table.rect;
    std::erase_if(table.targets, [&](const Target& t) {
      const AreaTargetPlace at = place(t);
      return area_cell_number(rect, at.x, at.y) < 0;
    });
    std::stable_sort(table.targets.begin(), table.targets.end(), [&](const Target& a, const Target& b) {
      return area_target_before(rect, place(a), place(b));
    });
    std::vector<AreaTargetPlace> places;
    places.reserve(table.targets.size());
    for (const Target& t : table.targets) places.push_back(place(t));
    area_bucket_starts(rect, places, table.starts);
    table.built = true;
  }
  if (cx < table.rect.x0 || cx >= table.rect.x1 || cy < table.rect.y0 || cy > table.rect.y1) return {};
  const std::int64_t n = area_cell_number(table.rect, cx << 9, cy << 9);
  if (n < 0) return {};
  const auto at = static_cast<std::size_t>(n);
  return std::span<const Target>(table.targets).subspan(table.starts[at], table.starts[at + 1] - table.starts[at]);
}

// An object's damage modifiers in 1/256: 0 or 1 the general types, 2 type 0, 3 type 8, 4 types 1
// and 9, 7 type 10.
struct VitalityBlock {
  std::array<std::int16_t, 8> modifiers{};

  friend bool operator==(const VitalityBlock&, const VitalityBlock&) = default;
};

struct VitalityChange {
  std::int32_t current = 0;
  std::int32_t maximum = 0;
  std::uint8_t destroyed = 0;
  std::uint8_t unchanged = 1;

  friend bool operator==(const VitalityChange&, const VitalityChange&) = default;
};

inline constexpr std::uint32_t kVitalityDamageSite = 92;
inline constexpr std::uint16_t kDamageLowersMaximum = 0x80;
inline constexpr std::uint16_t kDamageSecondModifier = 0x8;

// Damage of a type to a (current, maximum) vitality pair; types other than 0, 1, 8, 9, 10 and 11
// draw once at site 92.
VitalityChange object_vitality_damage(const VitalityBlock& block, std::int16_t threshold, std::uint16_t type,
                                      std::uint16_t flags, std::int32_t amount, std::int32_t current,
                                      std::int32_t maximum, EngineRng rng);

// scale × the key-point x offset of the scenery object's current sequence >> 8 (unsigned 32-bit);
// 0 when its collection has no sequence table or the table is empty.
std::int32_t object_key_point_reach(const EngineWorld& world, std::uint64_t object, std::int32_t scale);

}  // namespace tamarack::sim
