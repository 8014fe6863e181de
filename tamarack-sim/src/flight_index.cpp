#include "tamarack/sim/flight_index.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kFlightFlagBit = 13;
constexpr std::uint32_t kFreeFadingFlag = 0x400;

// Value descending, then index ascending: one total order, so any sort gives the stable result.
bool stamped_before(const StampedShape& a, const StampedShape& b) noexcept {
  if (a.value != b.value) return a.value > b.value;
  return a.index < b.index;
}

void sort_stamped(std::vector<StampedShape>& pairs) { std::sort(pairs.begin(), pairs.end(), stamped_before); }

// The sequence tables by collection, remembering the last few found: the lists mostly share a
// handful of collections, often mixed.
class ShapeSequences {
 public:
  explicit ShapeSequences(const EngineWorld& world, std::vector<SeenSequenceTable>* seen = nullptr) noexcept
      : world_(&world), seen_(seen) {}

  const SequenceEntry* entry(common::TagId collection, std::uint8_t sequence) {
    if (sequence == kNoSequenceIndex) return nullptr;
    const SequenceTable* table = find(collection);
    if (table == nullptr || sequence >= table->size()) return nullptr;
    return &(*table)[sequence];
  }

 private:
  struct Known {
    common::TagId collection;
    const SequenceTable* table = nullptr;
  };
  static constexpr std::size_t kKnownTables = 4;

  const SequenceTable* find(common::TagId collection) {
    if (count_ != 0 && known_[last_].collection == collection) [[likely]] return known_[last_].table;
    for (std::size_t k = 0; k < count_; ++k) {
      if (known_[k].collection == collection) {
        last_ = k;
        return known_[k].table;
      }
    }
    const SequenceTable* table = world_->sequence_tables.find(collection);
    if (seen_ != nullptr) note_seen(collection, table);
    // The newest first: a run of one collection is found at the first look.
    const std::size_t kept = std::min(count_, kKnownTables - 1);
    for (std::size_t k = kept; k > 0; --k) known_[k] = known_[k - 1];
    known_[0] = Known{collection, table};
    count_ = kept + 1;
    last_ = 0;
    return table;
  }

  void note_seen(common::TagId collection, const SequenceTable* table) {
    for (const SeenSequenceTable& seen : *seen_) {
      if (seen.collection == collection) return;
    }
    SeenSequenceTable seen{collection, table != nullptr, {}};
    if (table != nullptr) {
      seen.key_values.reserve(table->size());
      for (const SequenceEntry& entry : *table) seen.key_values.push_back(entry.key_values);
    }
    seen_->push_back(std::move(seen));
  }

  const EngineWorld* world_;
  std::vector<SeenSequenceTable>* seen_;
  std::array<Known, kKnownTables> known_{};
  std::size_t count_ = 0;
  std::size_t last_ = 0;
};

// A kind-0 shape of a thing with a body, or none (kind 2) without a sequence entry. Inlined into
// the rebuild's loops, which run it for every thing each time.
[[gnu::always_inline]] inline CollisionShape body_shape(ShapeSequences& sequences, const BodyRecord& body, std::int32_t x, std::int32_t y,
                          std::int32_t z, std::uint32_t flags, std::uint8_t cls) {
  CollisionShape shape;
  const SequenceEntry* entry = sequences.entry(body.collection_id, body.sequence_index);
  if (entry == nullptr) {
    shape.kind = kNoCollisionShape;
    return shape;
  }
  shape.key = body.model_handle;
  shape.x = x;
  shape.y = y;
  shape.z = z;
  for (std::size_t k = 0; k < 3; ++k) {
    shape.extents[k] = static_cast<std::int16_t>((std::int32_t{entry->key_values[k]} * body.scale) >> 8);
  }
  shape.flag = static_cast<std::uint8_t>((flags >> kFlightFlagBit) & 1u);
  shape.cls = cls;
  return shape;
}

bool shaped_solid(std::uint32_t flags) noexcept { return (flags & kSolidMask) == kSolidValue; }

// Shapes and values are compared bytewise: a shape has no padding, so equal bytes are equal
// fields.
static_assert(std::has_unique_object_representations_v<CollisionShape>);
static_assert(std::has_unique_object_representations_v<StampPut>);

template <typename T>
bool same_bytes(std::span<const T> a, std::span<const T> b) noexcept {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

// Kept in this file's reach so that the rebuild's loops over every shape inline it.
[[gnu::always_inline]] inline void index_put_stamp(StampIndex& index, std::uint32_t key, std::uint64_t value) {
  if (key > kMaxDirectStampKey) {
    index.large_keys[key] = value;
    return;
  }
  // The smallest power of two above the key.
  if (key >= index.keys.size()) index.keys.resize(std::size_t{1} << std::bit_width(key));
  index.keys[key] = StampIndex::KeyEntry{index.stamp, value};
}

inline std::uint64_t stamp_value(const StampIndex& index, std::uint32_t key) {
  if (key <= kMaxDirectStampKey) [[likely]] {
    if (key < index.keys.size() && index.keys[key].stamp == index.stamp) return index.keys[key].value;
    if (key < index.base.size()) return index.base[key];
    return 0;
  }
  if (const auto found = index.large_keys.find(key); found != index.large_keys.end()) return found->second;
  if (const auto found = index.base_large.find(key); found != index.base_large.end()) return found->second;
  return 0;
}

// The shapes of a rebuild, written out only from the first one that differs from the last
// rebuild's: a world that did not change costs reads alone.
class GatheredShapes {
 public:
  explicit GatheredShapes(FlightCollisionIndex& index) noexcept
      : index_(&index), previous_(index.previous_valid ? index.previous_shapes.size() : 0) {
    index.gathered.clear();
  }

  void add(const CollisionShape& shape) {
    if (shape.kind == kNoCollisionShape) return;
    if (!diverged_) {
      if (count_ < previous_ && std::memcmp(&index_->previous_shapes[count_], &shape, sizeof shape) == 0) {
        ++count_;
        return;
      }
      diverge();
    }
    index_->gathered.push_back(shape);
    ++count_;
  }
  // The last rebuild's shapes [begin, end) again, skipped over when they line up with the
  // shapes matched so far.
  void add_previous(std::size_t begin, std::size_t end) {
    if (!diverged_ && begin == count_ && end <= previous_) {
      count_ = end;
      return;
    }
    for (std::size_t k = begin; k < end; ++k) add(index_->previous_shapes[k]);
  }
  std::size_t count() const noexcept { return count_; }
  bool same_as_before() const noexcept { return !diverged_ && index_->previous_valid && count_ == previous_; }
  // Writes out the shapes matched so far.
  void finish() {
    if (!diverged_) diverge();
  }

 private:
  void diverge() {
    const auto& previous = index_->previous_shapes;
    index_->gathered.assign(previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(count_));
    diverged_ = true;
  }

  FlightCollisionIndex* index_;
  std::size_t previous_;
  std::size_t count_ = 0;
  bool diverged_ = false;
};

// Puts into the stamp index, noted in order.
[[gnu::always_inline]] inline void index_put_noted(FlightCollisionIndex& index, std::uint32_t key, std::uint64_t value) {
  index_put_stamp(index.stamps, key, value);
  index.memo.puts.push_back(StampPut{key, 0, value});
}

template <typename Put>
void stamp_add_monsters_with(StampIndex& index, std::span<const Monster> monsters, Put&& put) {
  if (index.monsters.size() < kStampMonsterTableSize) index.monsters.resize(kStampMonsterTableSize);
  for (std::size_t n = 0; n < monsters.size(); ++n) {
    const Monster& m = monsters[n];
    if (m.id == 0) continue;
    StampIndex::MonsterEntry& entry = index.monsters[m.id];
    if (entry.stamp != index.stamp) entry = StampIndex::MonsterEntry{index.stamp, static_cast<std::uint32_t>(n)};
    put(m.body.model_handle, m.creation_stamp);
  }
}

// Whether the sequence tables the kept projectile shapes were made from are still as they were.
bool seen_tables_unchanged(const EngineWorld& world, std::span<const SeenSequenceTable> seen) {
  for (const SeenSequenceTable& was : seen) {
    const SequenceTable* table = world.sequence_tables.find(was.collection);
    if ((table != nullptr) != was.present) return false;
    if (table == nullptr) continue;
    if (table->size() != was.key_values.size()) return false;
    for (std::size_t k = 0; k < table->size(); ++k) {
      if ((*table)[k].key_values != was.key_values[k]) return false;
    }
  }
  return true;
}

// Where a rebuild's projectile shapes and puts lie, and the list's change number they came from.
struct ProjectilePart {
  std::uint64_t change = 0;
  std::size_t shapes_begin = 0;
  std::size_t shapes_end = 0;
  std::size_t puts_begin = 0;
  std::size_t puts_end = 0;
};

// The projectile shapes and puts, taken over from the last rebuild when the projectile list and
// the tables its shapes came from are unchanged, else made anew.
ProjectilePart gather_projectile_shapes(const SimWorld& world, FlightCollisionIndex& index, GatheredShapes& shapes) {
  const EngineWorld& engine = world.engine;
  const auto& records = world.front.projectile_list.records;
  FlightRebuildMemo& memo = index.memo;
  const std::size_t shapes_begin = shapes.count();
  const std::size_t puts_begin = memo.puts.size();
  const bool kept = memo.projectile_change != 0 && memo.projectile_change == records.change() &&
                    index.previous_valid && memo.previous_puts_valid &&
                    memo.projectile_puts_end <= memo.previous_puts.size() &&
                    memo.projectile_shapes_end <= index.previous_shapes.size() &&
                    seen_tables_unchanged(engine, memo.projectile_tables);
  if (kept) {
    for (std::size_t k = memo.projectile_puts_begin; k < memo.projectile_puts_end; ++k) {
      const StampPut put = memo.previous_puts[k];
      index_put_noted(index, put.key, put.value);
    }
    shapes.add_previous(memo.projectile_shapes_begin, memo.projectile_shapes_end);
  } else {
    memo.projectile_tables.clear();
    ShapeSequences sequences(engine, &memo.projectile_tables);
    for (const ProjectileRecord& p : records) {
      if (p.state != 0 || !shaped_solid(p.flags)) continue;
      const CollisionShape shape = body_shape(sequences, p.body, p.x, p.y, p.z, p.flags, kProjectileShapeClass);
      if (shape.kind == kNoCollisionShape) continue;
      index_put_noted(index, p.body.model_handle, p.serial);
      shapes.add(shape);
    }
  }
  return ProjectilePart{records.change(), shapes_begin, shapes.count(), puts_begin, memo.puts.size()};
}

// With the shapes unchanged: whether every shape still has its last value.
bool same_values_as_before(const FlightCollisionIndex& index) {
  const std::vector<CollisionShape>& shapes = index.previous_shapes;
  if (index.previous_values.size() != shapes.size()) return false;
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    if (stamp_value(index.stamps, shapes[k].key) != index.previous_values[k]) return false;
  }
  return true;
}

}  // namespace

void stamp_index_advance(StampIndex& index) {
  if (index.stamp == 0xFFFFFFFFu) {
    std::fill(index.monsters.begin(), index.monsters.end(), StampIndex::MonsterEntry{});
    std::fill(index.keys.begin(), index.keys.end(), StampIndex::KeyEntry{});
    index.stamp = 1;
  } else {
    index.stamp += 1;
  }
  index.large_keys.clear();
}

void stamp_index_refresh_base(StampIndex& index, std::shared_ptr<const SpatialTable> table,
                              std::span<const SceneryObject> objects) {
  if (index.base_source == table) return;
  index.base.clear();
  index.base_large.clear();
  if (table) {
    for (const SceneryIdEntry& entry : table->by_id) {
      const auto key = static_cast<std::uint32_t>(entry.id);
      const std::uint64_t value = entry.index < objects.size() ? objects[entry.index].serial : 0;
      if (key <= kMaxDirectStampKey) {
        if (key >= index.base.size()) index.base.resize(std::size_t{key} + 1, 0);
        index.base[key] = value;
      } else {
        index.base_large[key] = value;
      }
    }
  }
  index.base_source = std::move(table);
}

void stamp_index_add_monsters(StampIndex& index, std::span<const Monster> monsters) {
  stamp_add_monsters_with(index, monsters,
                          [&index](std::uint32_t key, std::uint64_t value) { index_put_stamp(index, key, value); });
}

std::uint64_t stamp_index_lookup(const StampIndex& index, std::uint32_t key) { return stamp_value(index, key); }

void stamp_index_put(StampIndex& index, std::uint32_t key, std::uint64_t value) { index_put_stamp(index, key, value); }

std::optional<std::uint32_t> stamp_index_monster(const StampIndex& index, std::uint16_t id) {
  if (id == 0 || id >= index.monsters.size() || index.monsters[id].stamp != index.stamp) return std::nullopt;
  return index.monsters[id].monster;
}

void list_model_positions(const SimWorld& world, std::vector<ModelPosition>& out) {
  out.clear();
  for (const auto& [id, extras] : world.monster_extras) {
    if (extras.vitality <= 0 || extras.engagement_state == kEngagementLeftAlone) continue;
    if (extras.movement_model) {
      out.push_back(ModelPosition{id, extras.movement_model->x, extras.movement_model->y});
    } else {
      const PathPoint at = view_point_to_world(world, extras.render_position);
      out.push_back(ModelPosition{id, at.x, at.y});
    }
  }
  std::sort(out.begin(), out.end(), [](const ModelPosition& a, const ModelPosition& b) { return a.id < b.id; });
}

// Completed by the unit-AI code, which gives a unit's held position a shape.
CollisionShape point_collision_shape(const SimWorld&, const ModelPosition&) {
  CollisionShape none;
  none.kind = kNoCollisionShape;
  return none;
}

bool fade_record_free_fading(const GroupRecord& record) noexcept {
  return record.link == -1 && record.fading == 0 && (record.body.object_flags & kFreeFadingFlag) != 0;
}

CollisionShape fade_record_collision_shape(const EngineWorld& world, const GroupRecord& record) {
  ShapeSequences sequences(world);
  return body_shape(sequences, record.body, record.x, record.y, record.body.height, record.body.object_flags,
                    record.body.kind);
}

bool order_collision_shapes(FlightCollisionIndex& index, std::size_t static_count) {
  const std::vector<CollisionShape>& shapes = index.gathered;
  if (static_count > shapes.size()) common::broken_invariant("more static shapes than shapes");
  std::vector<std::uint64_t>& values = index.gathered_values;
  values.resize(shapes.size());
  for (std::size_t k = 0; k < shapes.size(); ++k) values[k] = stamp_value(index.stamps, shapes[k].key);

  if (index.previous_valid && same_bytes<std::uint64_t>(index.previous_values, values) &&
      same_bytes<CollisionShape>(index.previous_shapes, shapes)) {
    return true;
  }

  const auto static_shapes = std::span<const CollisionShape>(shapes).first(static_count);
  const auto static_values = std::span<const std::uint64_t>(values).first(static_count);
  if (!index.static_valid || !same_bytes<CollisionShape>(index.static_shapes, static_shapes) ||
      !same_bytes<std::uint64_t>(index.static_values, static_values)) {
    index.static_shapes.assign(static_shapes.begin(), static_shapes.end());
    index.static_values.assign(static_values.begin(), static_values.end());
    index.static_sorted.clear();
    for (std::size_t k = 0; k < static_count; ++k) {
      index.static_sorted.push_back(StampedShape{values[k], static_cast<std::uint32_t>(k)});
    }
    sort_stamped(index.static_sorted);
    index.static_valid = true;
  }

  index.dynamic_sorted.clear();
  for (std::size_t k = static_count; k < shapes.size(); ++k) {
    index.dynamic_sorted.push_back(StampedShape{values[k], static_cast<std::uint32_t>(k)});
  }
  sort_stamped(index.dynamic_sorted);

  index.ordered.clear();
  index.ordered.reserve(shapes.size());
  std::size_t a = 0;
  std::size_t b = 0;
  while (a < index.static_sorted.size() || b < index.dynamic_sorted.size()) {
    const bool take_static = b == index.dynamic_sorted.size() ||
                             (a < index.static_sorted.size() &&
                              stamped_before(index.static_sorted[a], index.dynamic_sorted[b]));
    const StampedShape& next = take_static ? index.static_sorted[a++] : index.dynamic_sorted[b++];
    index.ordered.push_back(shapes[next.index]);
  }

  index.previous_shapes.swap(index.gathered);
  index.previous_values.swap(index.gathered_values);
  index.previous_valid = true;
  // The kept projectile part and puts describe the lists just replaced; a rebuild notes new ones.
  index.memo.previous_puts_valid = false;
  index.memo.projectile_change = 0;
  index.derived.reset();
  return false;
}

void rebuild_flight_collision_index(const SimWorld& world, FlightCollisionIndex& index, bool include_projectiles) {
  const EngineWorld& engine = world.engine;
  list_model_positions(world, index.points);

  StampIndex& stamps = index.stamps;
  FlightRebuildMemo& memo = index.memo;
  const std::uint32_t stamp_before = stamps.stamp;
  stamp_index_advance(stamps);
  // Whether this rebuild's per-rebuild entries start as fresh as the last one's did.
  const bool stamp_followed = memo.previous_stamp == stamp_before;
  std::shared_ptr<const SpatialTable> shared = engine.spatial_grid.tables.table(engine.objects);
  const bool base_kept = stamps.base_source == shared;
  stamp_index_refresh_base(stamps, std::move(shared), engine.objects);
  memo.puts.clear();
  stamp_add_monsters_with(stamps, engine.monsters,
                          [&index](std::uint32_t key, std::uint64_t value) { index_put_noted(index, key, value); });
  for (const GroupRecord& record : engine.group_records.records) {
    if (fade_record_free_fading(record)) index_put_noted(index, record.body.model_handle, record.serial);
  }

  ShapeSequences sequences(engine);
  GatheredShapes shapes(index);
  for (const CollisionShape& shape : world.static_shapes) shapes.add(shape);
  for (const ModelPosition& point : index.points) shapes.add(point_collision_shape(world, point));
  for (const GroupRecord& record : engine.group_records.records) {
    if (fade_record_free_fading(record)) shapes.add(fade_record_collision_shape(engine, record));
  }
  ProjectilePart projectile_part;
  if (include_projectiles) {
    projectile_part = gather_projectile_shapes(world, index, shapes);
    for (const MapItem& item : engine.map_items) {
      if (item.body.model_state != 0 || !shaped_solid(item.flags)) continue;
      const CollisionShape shape = body_shape(sequences, item.body, item.x, item.y, item.body.height, item.flags,
                                              item.body.kind);
      if (shape.kind == kNoCollisionShape) continue;
      index_put_noted(index, item.body.model_handle, item.serial);
      shapes.add(shape);
    }
  }
  for (const SceneryObject& object : engine.objects) {
    if (object.excluded != 0 || object.body.model_state != 0 || !shaped_solid(object.body.object_flags)) continue;
    shapes.add(body_shape(sequences, object.body, object.x, object.y, object.body.height, object.body.object_flags,
                          object.body.kind));
  }

  // The same puts over the same base give every key the value it had.
  const bool values_same = base_kept && stamp_followed && memo.previous_puts_valid &&
                           same_bytes<StampPut>(memo.previous_puts, memo.puts);
  if (!shapes.same_as_before() || !(values_same || same_values_as_before(index))) {
    shapes.finish();
    order_collision_shapes(index, world.static_shapes.size());
  }
  memo.previous_puts.swap(memo.puts);
  memo.previous_puts_valid = true;
  memo.previous_stamp = stamps.stamp;
  if (include_projectiles) {
    memo.projectile_change = projectile_part.change;
    memo.projectile_shapes_begin = projectile_part.shapes_begin;
    memo.projectile_shapes_end = projectile_part.shapes_end;
    memo.projectile_puts_begin = projectile_part.puts_begin;
    memo.projectile_puts_end = projectile_part.puts_end;
  } else {
    memo.projectile_change = 0;
  }
}

std::int64_t area_cell_number(const AreaRect& rect, std::int32_t x, std::int32_t y) noexcept {
  const std::int64_t width = std::int64_t{rect.x1} - rect.x0;
  const std::int64_t cx = std::int64_t{x >> 9} - rect.x0;
  const std::int64_t cy = std::int64_t{y >> 9} - rect.y0;
  if (width <= 0 || cx < 0 || cx >= width || cy < 0 || cy > std::int64_t{rect.y1} - rect.y0) return -1;
  return cy * width + cx;
}

bool area_target_before(const AreaRect& rect, const AreaTargetPlace& a, const AreaTargetPlace& b) noexcept {
  const std::int64_t ca = area_cell_number(rect, a.x, a.y);
  const std::int64_t cb = area_cell_number(rect, b.x, b.y);
  if (ca != cb) return ca < cb;
  return a.stamp > b.stamp;
}

void area_bucket_starts(const AreaRect& rect, std::span<const AreaTargetPlace> places,
                        std::vector<std::uint32_t>& starts) {
  const std::int64_t width = std::max<std::int64_t>(std::int64_t{rect.x1} - rect.x0, 0);
  const std::int64_t height = std::max<std::int64_t>(std::int64_t{rect.y1} - rect.y0 + 1, 0);
  starts.assign(static_cast<std::size_t>(width * height + 1), 0);
  for (const AreaTargetPlace& at : places) {
    const std::int64_t n = area_cell_number(rect, at.x, at.y);
    if (n >= 0) starts[static_cast<std::size_t>(n) + 1] += 1;
  }
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) starts[i + 1] += starts[i];
}

VitalityChange object_vitality_damage(const VitalityBlock& block, std::int16_t threshold, std::uint16_t type,
                                      std::uint16_t flags, std::int32_t amount, std::int32_t current,
                                      std::int32_t maximum, EngineRng rng) {
  VitalityChange out{current, maximum, 0, 1};
  const auto scaled = [&](std::size_t modifier) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(amount) *
                                     static_cast<std::uint32_t>(std::int32_t{block.modifiers[modifier]})) >>
           8;
  };
  bool skip_threshold = false;
  const auto as_type_11 = [&]() {
    if (threshold >= 0) return false;
    amount = 0;
    skip_threshold = true;
    return true;
  };
  switch (type) {
    case 0:
      amount = scaled(2);
      break;
    case 1:
    case 9:
      amount = scaled(4);
      break;
    case 8:
      amount = scaled(3);
      break;
    case 10:
      amount = scaled(7);
      break;
    case 11:
      if (!as_type_11()) return out;
      break;
    default:
      engine_random(rng, kVitalityDamageSite);
      if (amount == 0) {
        if (!as_type_11()) return out;
        break;
      }
      amount = scaled((flags & kDamageSecondModifier) != 0 ? 1 : 0);
      if (amount == 0) return out;
      break;
  }
  if (!skip_threshold && !(amount < 0 || amount > std::int32_t{threshold})) return out;

  const std::int32_t e = std::min(amount, current);
  if (e <= -65536) {
    out.maximum = (flags & kDamageLowersMaximum) != 0 ? 0x7FFF : maximum;
    out.current = std::min<std::int32_t>(static_cast<std::int16_t>(out.maximum), 0x7FFF);
    out.destroyed = 0;
  } else {
    out.maximum = (flags & kDamageLowersMaximum) != 0
                      ? std::min<std::int32_t>(std::max<std::int32_t>(
                                                   static_cast<std::int32_t>(static_cast<std::uint32_t>(maximum) -
                                                                             static_cast<std::uint32_t>(e)),
                                                   0),
                                               0x7FFF)
                      : maximum;
    std::int32_t c = static_cast<std::int32_t>(static_cast<std::uint32_t>(current) - static_cast<std::uint32_t>(e));
    if (c < 0) {
      c = 0;
      out.destroyed = 1;
    } else {
      c = std::min(c, 0x7FFF);
      out.destroyed = current <= amount ? 1 : 0;
    }
    out.current = std::min<std::int32_t>(static_cast<std::int16_t>(out.maximum), c);
  }
  out.unchanged = 0;
  return out;
}

std::int32_t object_key_point_reach(const EngineWorld& world, std::uint64_t object, std::int32_t scale) {
  if (object >= world.objects.size()) common::broken_invariant("key-point reach of an object past the list");
  const BodyRecord& body = world.objects[object].body;
  const SequenceTable* table = world.sequence_tables.find(body.collection_id);
  if (table == nullptr || table->empty()) return 0;
  const std::size_t at = body.sequence_index < table->size() ? body.sequence_index : 0;
  const std::uint32_t reach =
      static_cast<std::uint32_t>(scale) * static_cast<std::uint32_t>(std::int32_t{(*table)[at].key_values[0]});
  return static_cast<std::int32_t>(reach) >> 8;
}

}  // namespace tamarack::sim
