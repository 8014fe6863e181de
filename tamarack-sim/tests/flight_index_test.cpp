#include "tamarack/sim/flight_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

// A small fixed generator so that the property tests see the same cases on every run.
struct IndexTestRandom {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 16);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

CollisionShape keyed_shape(std::uint32_t key, std::int32_t x) {
  CollisionShape s;
  s.key = key;
  s.x = x;
  return s;
}

// The order the index must give: one stable sort of all shapes by value, largest first.
std::vector<CollisionShape> stable_reference(const std::vector<CollisionShape>& shapes, const StampIndex& stamps) {
  std::vector<std::pair<std::uint64_t, CollisionShape>> pairs;
  for (const CollisionShape& s : shapes) pairs.emplace_back(stamp_index_lookup(stamps, s.key), s);
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<CollisionShape> out;
  for (const auto& p : pairs) out.push_back(p.second);
  return out;
}

TEST(StampIndex, KeyTableGrowsToPowersOfTwoAndLargeKeysUseTheMap) {
  StampIndex index;
  stamp_index_advance(index);
  stamp_index_put(index, 5, 50);
  EXPECT_EQ(index.keys.size(), 8u);
  stamp_index_put(index, 0, 7);
  EXPECT_EQ(index.keys.size(), 8u);
  stamp_index_put(index, 8, 80);
  EXPECT_EQ(index.keys.size(), 16u);
  stamp_index_put(index, 0x10000, 99);
  EXPECT_EQ(index.keys.size(), 16u);
  EXPECT_EQ(stamp_index_lookup(index, 5), 50u);
  EXPECT_EQ(stamp_index_lookup(index, 0), 7u);
  EXPECT_EQ(stamp_index_lookup(index, 0x10000), 99u);
  EXPECT_EQ(stamp_index_lookup(index, 6), 0u);
  EXPECT_EQ(stamp_index_lookup(index, 1000), 0u);
  // A new rebuild forgets the last one's entries, the large keys with them.
  stamp_index_advance(index);
  EXPECT_EQ(stamp_index_lookup(index, 5), 0u);
  EXPECT_EQ(stamp_index_lookup(index, 0x10000), 0u);
}

TEST(StampIndex, TheBaseAnswersKeysThisRebuildDidNotPut) {
  std::vector<SceneryObject> objects(3);
  objects[0].serial = 0x30000;
  objects[1].serial = 0x50000;
  objects[2].serial = 0x70000;
  auto table = std::make_shared<SpatialTable>();
  table->by_id = {{4, 0}, {9, 1}, {70000, 2}};
  StampIndex index;
  stamp_index_advance(index);
  stamp_index_refresh_base(index, table, objects);
  EXPECT_EQ(index.base.size(), 10u);
  EXPECT_EQ(stamp_index_lookup(index, 4), 0x30000u);
  EXPECT_EQ(stamp_index_lookup(index, 9), 0x50000u);
  EXPECT_EQ(stamp_index_lookup(index, 70000), 0x70000u);
  stamp_index_put(index, 9, 1);
  EXPECT_EQ(stamp_index_lookup(index, 9), 1u);
  // The same table again: the base is kept even when the objects changed.
  objects[0].serial = 1;
  stamp_index_refresh_base(index, table, objects);
  EXPECT_EQ(stamp_index_lookup(index, 4), 0x30000u);
  // Another table: rebuilt.
  stamp_index_refresh_base(index, std::make_shared<SpatialTable>(*table), objects);
  EXPECT_EQ(stamp_index_lookup(index, 4), 1u);
}

TEST(StampIndex, AWrappingStampEmptiesTheTablesAndRestartsAtOne) {
  StampIndex index;
  index.stamp = 0xFFFFFFFEu;
  stamp_index_advance(index);
  ASSERT_EQ(index.stamp, 0xFFFFFFFFu);
  stamp_index_put(index, 3, 33);
  std::vector<Monster> monsters(1);
  monsters[0].id = 12;
  stamp_index_add_monsters(index, monsters);
  ASSERT_EQ(stamp_index_monster(index, 12), std::optional<std::uint32_t>{0});
  // An entry left with stamp 1 from long ago must not come back after the wrap.
  ASSERT_EQ(index.keys.size(), 4u);
  index.keys[2] = StampIndex::KeyEntry{1, 44};
  index.monsters[13] = StampIndex::MonsterEntry{1, 5};
  stamp_index_advance(index);
  EXPECT_EQ(index.stamp, 1u);
  EXPECT_EQ(stamp_index_lookup(index, 3), 0u);
  EXPECT_EQ(stamp_index_lookup(index, 2), 0u);
  EXPECT_EQ(stamp_index_monster(index, 12), std::nullopt);
  EXPECT_EQ(stamp_index_monster(index, 13), std::nullopt);
}

TEST(StampIndex, TheFirstMonsterWithAnIdWinsAndIdZeroIsSkipped) {
  std::vector<Monster> monsters(4);
  monsters[0].id = 0;
  monsters[0].body.model_handle = 40;
  monsters[0].creation_stamp = 4;
  monsters[1].id = 7;
  monsters[1].body.model_handle = 41;
  monsters[1].creation_stamp = 0x20000;
  monsters[2].id = 7;
  monsters[2].body.model_handle = 42;
  monsters[2].creation_stamp = 0x30000;
  monsters[3].id = 8;
  monsters[3].body.model_handle = 43;
  monsters[3].creation_stamp = 0x40000;
  StampIndex index;
  stamp_index_advance(index);
  stamp_index_add_monsters(index, monsters);
  EXPECT_EQ(index.monsters.size(), kStampMonsterTableSize);
  EXPECT_EQ(stamp_index_monster(index, 7), std::optional<std::uint32_t>{1});
  EXPECT_EQ(stamp_index_monster(index, 8), std::optional<std::uint32_t>{3});
  EXPECT_EQ(stamp_index_monster(index, 0), std::nullopt);
  EXPECT_EQ(stamp_index_lookup(index, 40), 0u);
  EXPECT_EQ(stamp_index_lookup(index, 41), 0x20000u);
  EXPECT_EQ(stamp_index_lookup(index, 42), 0x30000u);
}

// Random shapes over few keys (so that values repeat) against one stable sort, with a random
// part of them static; a second pass over the same shapes takes the fast path.
TEST(FlightCollisionIndex, OrderMatchesOneStableSortAndTheFastPathKeepsIt) {
  IndexTestRandom random;
  for (int round = 0; round < 200; ++round) {
    FlightCollisionIndex index;
    stamp_index_advance(index.stamps);
    const std::uint32_t keys = 1 + random.below(40);
    for (std::uint32_t k = 0; k < keys; ++k) {
      if (random.below(4) != 0) stamp_index_put(index.stamps, k, random.below(5) * 0x10000u);
    }
    const std::size_t count = random.below(60);
    std::vector<CollisionShape> shapes;
    for (std::size_t n = 0; n < count; ++n) shapes.push_back(keyed_shape(random.below(keys), static_cast<std::int32_t>(n)));
    const std::size_t static_count = count == 0 ? 0 : random.below(static_cast<std::uint32_t>(count + 1));

    index.gathered = shapes;
    EXPECT_FALSE(order_collision_shapes(index, static_count));
    const std::vector<CollisionShape> expected = stable_reference(shapes, index.stamps);
    ASSERT_EQ(index.ordered, expected) << "round " << round;

    index.derived = std::vector<std::uint32_t>{1};
    index.gathered = shapes;
    EXPECT_TRUE(order_collision_shapes(index, static_count));
    EXPECT_EQ(index.ordered, expected);
    EXPECT_TRUE(index.derived.has_value());

    // One value changes: sorted again, the derived cache dropped.
    if (count > 0) {
      stamp_index_put(index.stamps, shapes[0].key, 0x90000);
      index.gathered = shapes;
      EXPECT_FALSE(order_collision_shapes(index, static_count));
      EXPECT_EQ(index.ordered, stable_reference(shapes, index.stamps));
      EXPECT_FALSE(index.derived.has_value());
    }
  }
}

TEST(FlightCollisionIndex, StaticShapesComeFirstAmongEqualValues) {
  FlightCollisionIndex index;
  stamp_index_advance(index.stamps);
  stamp_index_put(index.stamps, 1, 5);
  stamp_index_put(index.stamps, 2, 9);
  index.gathered = {keyed_shape(1, 0), keyed_shape(2, 1), keyed_shape(1, 2), keyed_shape(2, 3)};
  order_collision_shapes(index, 2);
  std::vector<std::int32_t> xs;
  for (const CollisionShape& s : index.ordered) xs.push_back(s.x);
  EXPECT_EQ(xs, (std::vector<std::int32_t>{1, 3, 0, 2}));
}

SequenceTable one_sequence_table() {
  SequenceEntry entry;
  entry.key_values = {100, -40, 256};
  return SequenceTable{entry};
}

BodyRecord shaped_body(std::uint32_t handle, std::int32_t scale, std::uint32_t flags) {
  BodyRecord body;
  body.model_handle = handle;
  body.collection_id = TagId("col0");
  body.sequence_index = 0;
  body.scale = scale;
  body.object_flags = flags;
  return body;
}

// A world with one of each source of shapes: a static shape, a free fading record, a projectile,
// an item and a scenery object, and one of each left out.
SimWorld indexed_world() {
  SimWorld world = new_sim_world(1);
  EngineWorld& e = world.engine;
  e.sequence_tables.insert_or_assign(TagId("col0"), one_sequence_table());
  world.static_shapes = {keyed_shape(900, -1)};

  GroupRecord fade;
  fade.body = shaped_body(20, 512, 0x400);
  fade.body.height = 33;
  fade.x = 11;
  fade.y = 12;
  fade.serial = 0x50000;
  e.group_records.records.push_back(fade);
  GroupRecord attached = fade;
  attached.body.model_handle = 21;
  attached.link = 0;
  e.group_records.records.push_back(attached);

  ProjectileRecord p;
  p.body = shaped_body(30, 256, 0);
  p.flags = 0x400 | 0x2000;
  p.x = 1;
  p.y = 2;
  p.z = 3;
  p.serial = 0x70000;
  world.front.projectile_list.records.push_back(p);
  ProjectileRecord passing = p;
  passing.body.model_handle = 31;
  passing.flags = 0x600;
  world.front.projectile_list.records.push_back(passing);

  MapItem item;
  item.body = shaped_body(40, 256, 0);
  item.body.kind = kBodyHittableItem;
  item.flags = 0x400;
  item.serial = 0x60000;
  e.map_items.push_back(item);

  SceneryObject object;
  object.body = shaped_body(50, 256, 0x400);
  object.body.kind = kBodyScenery;
  e.objects.push_back(object);
  SceneryObject unshaped = object;
  unshaped.body.model_handle = 51;
  unshaped.body.sequence_index = kNoSequenceIndex;
  e.objects.push_back(unshaped);
  return world;
}

TEST(FlightCollisionIndex, RebuildGathersEverySourceAndOrdersByMoveStamp) {
  SimWorld world = indexed_world();
  FlightCollisionIndex index;
  rebuild_flight_collision_index(world, index, true);
  std::vector<std::uint32_t> keys;
  for (const CollisionShape& s : index.ordered) keys.push_back(s.key);
  // Projectile 0x70000, item 0x60000, fade record 0x50000, then the two stampless shapes in
  // build order: the static one before the scenery object.
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{30, 40, 20, 900, 50}));
  const CollisionShape& projectile = index.ordered[0];
  EXPECT_EQ(projectile.cls, kProjectileShapeClass);
  EXPECT_EQ(projectile.flag, 1);
  EXPECT_EQ(projectile.extents, (std::array<std::int16_t, 3>{100, -40, 256}));
  EXPECT_EQ(projectile.z, 3);
  const CollisionShape& fade = index.ordered[2];
  EXPECT_EQ(fade.extents, (std::array<std::int16_t, 3>{200, -80, 512}));
  EXPECT_EQ(fade.z, 33);
  EXPECT_EQ(fade.x, 11);
  EXPECT_EQ(index.ordered[4].cls, kBodyScenery);

  // Without projectiles the projectile and the item are left out.
  FlightCollisionIndex without;
  rebuild_flight_collision_index(world, without, false);
  keys.clear();
  for (const CollisionShape& s : without.ordered) keys.push_back(s.key);
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{20, 900, 50}));
}

TEST(FlightCollisionIndex, ARebuildOfAnUnchangedWorldKeepsItsOrder) {
  SimWorld world = indexed_world();
  FlightCollisionIndex index;
  rebuild_flight_collision_index(world, index, true);
  const std::vector<CollisionShape> first = index.ordered;
  std::vector<std::uint32_t> keys;
  index.derived = std::vector<std::uint32_t>{};
  rebuild_flight_collision_index(world, index, true);
  EXPECT_EQ(index.ordered, first);
  EXPECT_TRUE(index.derived.has_value());
  EXPECT_EQ(index.stamps.stamp, 2u);

  world.front.projectile_list.records[0].serial = 0x10000;
  rebuild_flight_collision_index(world, index, true);
  keys.clear();
  for (const CollisionShape& s : index.ordered) keys.push_back(s.key);
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{40, 20, 30, 900, 50}));
  EXPECT_FALSE(index.derived.has_value());
}

// Shapes that stay while their move stamps change: every rebuild of the kept index must give
// the order a fresh index gives, whatever put the change came from.
TEST(FlightCollisionIndex, TheUnchangedPathSeesEveryChangeOfAMoveStamp) {
  using Change = void (*)(SimWorld&);
  const struct {
    const char* name;
    Change change;
  } steps[] = {
      {"nothing", [](SimWorld&) {}},
      {"a projectile moved", [](SimWorld& w) { w.front.projectile_list.records[0].serial = 0x10000; }},
      {"a monster stamps the static shape", [](SimWorld& w) {
         Monster m;
         m.id = 7;
         m.body.model_handle = 900;
         m.creation_stamp = 0x90000;
         w.engine.monsters.push_back(m);
       }},
      {"nothing again", [](SimWorld&) {}},
      {"the monster's stamp changes", [](SimWorld& w) { w.engine.monsters[0].creation_stamp = 0x20000; }},
      {"the monster is gone", [](SimWorld& w) { w.engine.monsters[0].id = 0; }},
      {"a monster shares the projectile's key", [](SimWorld& w) {
         w.engine.monsters[0].id = 7;
         w.engine.monsters[0].body.model_handle = 30;
       }},
      {"that monster's stamp changes", [](SimWorld& w) { w.engine.monsters[0].creation_stamp = 0xA0000; }},
      {"the fade record moved", [](SimWorld& w) { w.engine.group_records.records[0].serial = 0xB0000; }},
      {"the item and the fade record swap stamps", [](SimWorld& w) {
         w.engine.map_items[0].serial = 0xB0000;
         w.engine.group_records.records[0].serial = 0x60000;
       }},
  };
  SimWorld world = indexed_world();
  FlightCollisionIndex kept;
  rebuild_flight_collision_index(world, kept, true);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(world);
    rebuild_flight_collision_index(world, kept, true);
    FlightCollisionIndex fresh;
    rebuild_flight_collision_index(world, fresh, true);
    EXPECT_EQ(kept.ordered, fresh.ordered);
  }
}

// The stamp-index values a rebuild left for the keys of the index's shapes.
std::vector<std::uint64_t> index_test_values(const FlightCollisionIndex& index) {
  std::vector<std::uint64_t> out;
  for (const CollisionShape& s : index.ordered) out.push_back(stamp_index_lookup(index.stamps, s.key));
  return out;
}

// Every way of writing the projectile list (and the tables its shapes come from), each made
// after a rebuild that kept the projectile part: the next rebuild must see it.
TEST(FlightCollisionIndex, EveryWriterOfTheProjectileListIsSeenByTheNextRebuild) {
  using Change = void (*)(SimWorld&);
  const struct {
    const char* name;
    Change change;
  } writers[] = {
      {"an element's serial", [](SimWorld& w) { w.front.projectile_list.records[0].serial = 0x10000; }},
      {"an element's place", [](SimWorld& w) { w.front.projectile_list.records.at(0).x = 77; }},
      {"the last element's state", [](SimWorld& w) { w.front.projectile_list.records.back().flags = 0x400; }},
      {"through an iterator", [](SimWorld& w) { w.front.projectile_list.records.begin()->z = 9; }},
      {"through a range loop", [](SimWorld& w) {
         for (ProjectileRecord& p : w.front.projectile_list.records) p.body.sequence_index = 1;
       }},
      {"through the whole list", [](SimWorld& w) { w.front.projectile_list.records.edit()[0].y = -5; }},
      {"an append", [](SimWorld& w) {
         ProjectileRecord p = w.front.projectile_list.records.view()[0];
         p.body.model_handle = 32;
         p.serial = 0xC0000;
         w.front.projectile_list.records.push_back(p);
       }},
      {"an erase", [](SimWorld& w) {
         auto& records = w.front.projectile_list.records;
         records.erase(records.begin());
       }},
      {"a removal from the list", [](SimWorld& w) { record_list_remove(w.front.projectile_list, 0); }},
      {"an insertion into the list", [](SimWorld& w) {
         ProjectileRecord p = w.front.projectile_list.records.view()[0];
         p.body.model_handle = 33;
         p.serial = 0xD0000;
         record_list_insert(w.front.projectile_list, 0, p);
       }},
      {"an assignment", [](SimWorld& w) {
         std::vector<ProjectileRecord> one = {w.front.projectile_list.records.view()[0]};
         one[0].serial = 0x30000;
         w.front.projectile_list.records = one;
       }},
      {"a move out", [](SimWorld& w) {
         auto taken = std::move(w.front.projectile_list.records);
         (void)taken;
       }},
      {"the projectiles' sequence table", [](SimWorld& w) {
         SequenceTable table = one_sequence_table();
         table[0].key_values[0] = 5;
         w.engine.sequence_tables.insert_or_assign(TagId("col0"), table);
       }},
      {"the projectiles' sequence table gone", [](SimWorld& w) { w.engine.sequence_tables.erase(TagId("col0")); }},
  };
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.name);
    SimWorld world = indexed_world();
    ProjectileRecord second = world.front.projectile_list.records.view()[0];
    second.body.model_handle = 34;
    second.serial = 0x40000;
    world.front.projectile_list.records.push_back(second);
    FlightCollisionIndex kept;
    rebuild_flight_collision_index(world, kept, true);
    rebuild_flight_collision_index(world, kept, true);  // the projectile part is now a kept one
    writer.change(world);
    rebuild_flight_collision_index(world, kept, true);
    FlightCollisionIndex fresh;
    rebuild_flight_collision_index(world, fresh, true);
    EXPECT_EQ(kept.ordered, fresh.ordered);
    EXPECT_EQ(index_test_values(kept), index_test_values(fresh));
    // And once more with nothing changed, now from the kept part.
    rebuild_flight_collision_index(world, kept, true);
    EXPECT_EQ(kept.ordered, fresh.ordered);
    EXPECT_EQ(index_test_values(kept), index_test_values(fresh));
  }
}

TEST(FlightCollisionIndex, ReadingTheWorldKeepsTheFastPath) {
  SimWorld world = indexed_world();
  FlightCollisionIndex index;
  rebuild_flight_collision_index(world, index, true);
  const std::uint64_t change = world.front.projectile_list.records.change();
  ASSERT_NE(change, 0u);

  // Reads through a const view give no change number; the rebuild keeps order and cache.
  const SimWorld& seen = world;
  std::int64_t sum = 0;
  for (const ProjectileRecord& p : seen.front.projectile_list.records) sum += p.x;
  sum += seen.front.projectile_list.records[0].y + static_cast<std::int64_t>(seen.front.projectile_list.records.size());
  EXPECT_EQ(sum, 1 + 1 + 2 + 2);
  EXPECT_EQ(world.front.projectile_list.records.change(), change);
  const std::vector<CollisionShape> first = index.ordered;
  const std::vector<std::uint64_t> values = index_test_values(index);
  index.derived = std::vector<std::uint32_t>{};
  rebuild_flight_collision_index(seen, index, true);
  EXPECT_EQ(index.ordered, first);
  EXPECT_EQ(index_test_values(index), values);
  EXPECT_TRUE(index.derived.has_value());
  EXPECT_EQ(index.memo.projectile_change, change);

  // A rebuild without projectiles, then with them again, gathers them anew and agrees.
  rebuild_flight_collision_index(seen, index, false);
  EXPECT_EQ(index.memo.projectile_change, 0u);
  rebuild_flight_collision_index(seen, index, true);
  EXPECT_EQ(index.ordered, first);
  EXPECT_EQ(index_test_values(index), values);
}

// Copies keep the change number while they hold the same records; a write or a move away gives
// a number not seen before.
TEST(ChangeCountedRecords, NumbersFollowTheRecords) {
  ChangeCountedRecords<int> a;
  EXPECT_EQ(a.change(), 0u);
  a.push_back(1);
  const std::uint64_t first = a.change();
  EXPECT_NE(first, 0u);
  ChangeCountedRecords<int> b = a;
  EXPECT_EQ(b.change(), first);
  b[0] = 2;
  EXPECT_NE(b.change(), first);
  EXPECT_EQ(a.change(), first);
  EXPECT_EQ(a.view(), std::vector<int>{1});
  const std::uint64_t written = b.change();
  ChangeCountedRecords<int> c = std::move(b);
  EXPECT_EQ(c.change(), written);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
  EXPECT_NE(b.change(), written);
  EXPECT_NE(b.change(), first);
  EXPECT_EQ(c, (ChangeCountedRecords<int>{2}));
}

struct AreaTestTarget {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint64_t stamp = 0;
  int tag = 0;
};

AreaTargetPlace area_test_place(const AreaTestTarget& t) { return AreaTargetPlace{t.x, t.y, t.stamp}; }

std::vector<int> area_tags(std::span<const AreaTestTarget> targets) {
  std::vector<int> out;
  for (const AreaTestTarget& t : targets) out.push_back(t.tag);
  return out;
}

TEST(AreaTargetTable, TargetsAreBucketedByCellMostRecentFirst) {
  AreaTargetTable<AreaTestTarget> table;
  table.rect = AreaRect{2, 4, 1, 2};  // columns 2, 3; rows 1, 2
  int gathers = 0;
  const auto gather = [&](const AreaRect& rect, std::vector<AreaTestTarget>& out) {
    ++gathers;
    EXPECT_EQ(rect, (AreaRect{2, 4, 1, 2}));
    out.push_back({3 * 512, 2 * 512, 5, 1});
    out.push_back({2 * 512 + 10, 1 * 512, 1, 2});
    out.push_back({3 * 512 + 7, 2 * 512 + 9, 9, 3});
    out.push_back({2 * 512, 1 * 512 + 3, 1, 4});
    out.push_back({3 * 512, 2 * 512, 5, 5});
    out.push_back({9 * 512, 1 * 512, 8, 6});  // outside the rectangle
  };
  EXPECT_EQ(area_tags(area_cell_targets(table, 2, 1, gather, area_test_place)), (std::vector<int>{2, 4}));
  EXPECT_EQ(area_tags(area_cell_targets(table, 3, 2, gather, area_test_place)), (std::vector<int>{3, 1, 5}));
  EXPECT_TRUE(area_cell_targets(table, 3, 1, gather, area_test_place).empty());
  EXPECT_TRUE(area_cell_targets(table, 9, 1, gather, area_test_place).empty());
  EXPECT_TRUE(area_cell_targets(table, 2, 3, gather, area_test_place).empty());
  EXPECT_EQ(gathers, 1);
  EXPECT_EQ(table.starts, (std::vector<std::uint32_t>{0, 2, 2, 2, 5}));

  // Marked stale, the next query gathers again.
  table.built = false;
  area_cell_targets(table, 2, 1, gather, area_test_place);
  EXPECT_EQ(gathers, 2);
}

TEST(AreaTargetTable, AZeroWidthAreaHasNoTargets) {
  AreaTargetTable<AreaTestTarget> table;
  table.rect = AreaRect{5, 5, 0, 3};
  const auto gather = [](const AreaRect&, std::vector<AreaTestTarget>& out) { out.push_back({5 * 512, 0, 1, 1}); };
  for (std::int32_t cy = 0; cy <= 3; ++cy) {
    EXPECT_TRUE(area_cell_targets(table, 5, cy, gather, area_test_place).empty());
  }
  EXPECT_TRUE(table.targets.empty());
}

struct VitalityCase {
  std::uint16_t type;
  std::uint16_t flags;
  std::int16_t threshold;
  std::int32_t amount;
  std::int32_t current;
  std::int32_t maximum;
  VitalityChange expected;
  std::uint64_t draws;
};

TEST(ObjectVitalityDamage, Cases) {
  VitalityBlock block;
  block.modifiers = {128, 512, 256, 64, 384, 0, 0, 1024};
  const VitalityCase cases[] = {
      // Type 11: nothing with a threshold of 0; a negative one applies nothing, yet changes.
      {11, 0, 0, 10, 10, 20, {10, 20, 0, 1}, 0},
      {11, 0, -1, 10, 10, 20, {10, 20, 0, 0}, 0},
      // Type 0 at modifier 2 (1.0).
      {0, 0, 0, 10, 5, 20, {0, 20, 1, 0}, 0},
      {0, 0x80, 0, 10, 5, 20, {0, 15, 1, 0}, 0},
      {0, 0, 0, 3, 5, 20, {2, 20, 0, 0}, 0},
      // At or below the threshold nothing happens.
      {0, 0, 10, 10, 50, 60, {50, 60, 0, 1}, 0},
      // Type 8: modifier 3 (0.25); type 1 and 9: modifier 4 (1.5); type 10: modifier 7 (4.0).
      {8, 0, 0, 40, 50, 60, {40, 60, 0, 0}, 0},
      {9, 0, 0, 10, 50, 60, {35, 60, 0, 0}, 0},
      {10, 0, 0, 10, 50, 60, {10, 60, 0, 0}, 0},
      // A general type draws once: modifier 0 (0.5), or modifier 1 (2.0) with flag 0x8.
      {3, 0, 0, 10, 50, 60, {45, 60, 0, 0}, 1},
      {3, 0x8, 0, 10, 50, 60, {30, 60, 0, 0}, 1},
      // A general type of amount 0 acts as type 11 after its draw.
      {3, 0, -1, 0, 50, 60, {50, 60, 0, 0}, 1},
      {3, 0, 0, 0, 50, 60, {50, 60, 0, 1}, 1},
      // Scaled to 0: unchanged.
      {3, 0, 0, 1, 50, 60, {50, 60, 0, 1}, 1},
      // Healing (negative damage) is capped by the maximum as a 16-bit value.
      {0, 0, 0, -30, 50, 60, {60, 60, 0, 0}, 0},
      {0, 0, 0, -70000, 50, 60, {60, 60, 0, 0}, 0},
      {0, 0x80, 0, -70000, 50, 60, {0x7FFF, 0x7FFF, 0, 0}, 0},
      // The current value is capped at 0x7FFF before the maximum caps it.
      {0, 0, 0, -10, 40000, 70000, {4464, 70000, 0, 0}, 0},
  };
  for (const VitalityCase& c : cases) {
    std::uint32_t state = 1;
    DrawCounts counts;
    std::uint64_t total = 0;
    const VitalityChange got = object_vitality_damage(block, c.threshold, c.type, c.flags, c.amount, c.current,
                                                      c.maximum, EngineRng(state, counts, total));
    EXPECT_EQ(got, c.expected) << "type " << c.type << " amount " << c.amount << " threshold " << c.threshold;
    EXPECT_EQ(total, c.draws);
    EXPECT_EQ(counts.count(kVitalityDamageSite), c.draws);
  }
}

TEST(ObjectKeyPointReach, ScalesTheKeyPointOfTheCurrentSequence) {
  EngineWorld world;
  SequenceEntry a;
  a.key_values = {100, 0, 0};
  SequenceEntry b;
  b.key_values = {-64, 0, 0};
  world.sequence_tables.insert_or_assign(TagId("col0"), SequenceTable{a, b});
  world.sequence_tables.insert_or_assign(TagId("empt"), SequenceTable{});
  SceneryObject object;
  object.body.collection_id = TagId("col0");
  object.body.sequence_index = 1;
  world.objects.push_back(object);
  object.body.sequence_index = 7;  // past the table: entry 0
  world.objects.push_back(object);
  object.body.collection_id = TagId("empt");
  world.objects.push_back(object);
  object.body.collection_id = TagId("none");
  world.objects.push_back(object);
  EXPECT_EQ(object_key_point_reach(world, 0, 512), -128);
  EXPECT_EQ(object_key_point_reach(world, 1, 512), 200);
  EXPECT_EQ(object_key_point_reach(world, 2, 512), 0);
  EXPECT_EQ(object_key_point_reach(world, 3, 512), 0);
}

}  // namespace
}  // namespace tamarack::sim
