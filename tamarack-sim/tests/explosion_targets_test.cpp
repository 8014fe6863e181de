#include "tamarack/sim/explosion_targets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "explosion_fixture.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/spatial_table_cache.hpp"

namespace tamarack::sim {
namespace {

using fixtures::add_engine_item;
using fixtures::add_item;
using fixtures::add_projectile;
using fixtures::add_scenery;
using fixtures::add_unit;
using fixtures::explosion_world;

std::vector<TargetRef> gathered(const SimWorld& world, const TargetFilter& filter,
                                const DamageSource& source = DamageSource{}) {
  std::vector<TargetRef> out;
  gather_targets(world, source, filter, out);
  return out;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> kinds_and_ids(const std::vector<TargetRef>& targets) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const TargetRef& t : targets) out.emplace_back(t.kind, t.kind == kTargetScenery ? std::uint32_t(t.index) : t.id);
  return out;
}

DamageSource live_source(std::uint32_t id, std::int32_t x, std::int32_t y) {
  DamageSource source;
  source.kind = kDamageSourceLive;
  source.id = id;
  source.x = x;
  source.y = y;
  source.object_id = 77;
  source.cell_stamp = 9;
  return source;
}

DetonationRecord stacked(std::int32_t id, std::int32_t x, std::int32_t y) {
  DetonationRecord record;
  record.id = id;
  record.x = x;
  record.y = y;
  return record;
}

TEST(GatherTargets, SourcesComeInTheirFixedOrder) {
  SimWorld world = explosion_world();
  add_engine_item(world, 60, 100, 100);
  add_item(world, 50, 100, 100);
  add_projectile(world, 40, 100, 100);
  add_scenery(world, 100, 100);
  add_unit(world, 11, 100, 100);
  world.detonation_stack = {stacked(31, 100, 100)};
  const auto all = gathered(world, TargetFilter::all(), live_source(30, 100, 100));
  EXPECT_EQ(kinds_and_ids(all), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                    {kTargetProjectile, 30},
                                    {kTargetProjectile, 31},
                                    {kTargetUnit, 11},
                                    {kTargetScenery, 0},
                                    {kTargetProjectile, 40},
                                    {kTargetItem, 50},
                                    {kTargetEngineItem, 60}}));
  EXPECT_EQ(all[0], (TargetRef{kTargetProjectile, 30, 0, 9, 77, 100, 100, 0, 0, 0, 0, kTargetClassProjectile}));
  EXPECT_EQ(all[2].object_id, 1011);
  EXPECT_EQ(all[2].key, 11);
  EXPECT_EQ(all[2].cls, kTargetClassUnit);
  EXPECT_EQ(all[3].object_id, 2000);
  EXPECT_EQ(all[3].cls, kBodyScenery);
  EXPECT_EQ(all[5].object_id, 50);
  EXPECT_EQ(all[5].cls, 4);
  EXPECT_EQ(all[6].cls, kTargetClassEngineItem);
}

TEST(GatherTargets, EachDetonationIdOnceAndNotWhileItStillFlies) {
  SimWorld world = explosion_world();
  add_projectile(world, 32, 100, 100);
  world.detonation_stack = {stacked(30, 100, 100), stacked(31, 100, 100), stacked(30, 100, 100),
                            stacked(32, 100, 100)};
  const auto all = gathered(world, TargetFilter::all(), live_source(31, 100, 100));
  // 31 from the source, 30 once from the stack, 32 from the flying list only.
  EXPECT_EQ(kinds_and_ids(all), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                    {kTargetProjectile, 31}, {kTargetProjectile, 30}, {kTargetProjectile, 32}}));
  // A source that is not live describes nothing.
  DamageSource gone = live_source(99, 100, 100);
  gone.kind = kDamageSourceEnvironment;
  EXPECT_TRUE(gathered(world, TargetFilter::object(kTargetProjectile, 99, 0), gone).empty());
  EXPECT_EQ(gathered(world, TargetFilter::object(kTargetProjectile, 30, 0)).size(), 1u);
}

TEST(GatherTargets, UnitsNeedAMonsterAndWithoutModelStandAtTheirConvertedPoint) {
  SimWorld world = explosion_world();
  add_unit(world, 11, 600, 600);
  add_unit(world, 12, 100, 100);
  world.engine.monsters.pop_back();  // unit 12 keeps its extras only
  MonsterExtras* placed = world.monster_extras.find(11);
  ASSERT_NE(placed, nullptr);
  placed->movement_model = std::nullopt;
  placed->render_position = world_point_to_view(world, 1500, 2100);
  const auto in_cell = gathered(world, TargetFilter::cell(2, 4));
  ASSERT_EQ(in_cell.size(), 1u);
  EXPECT_EQ(in_cell[0].id, 11u);
  EXPECT_EQ(in_cell[0].x, 1500);
  EXPECT_EQ(in_cell[0].y, 2100);
  EXPECT_TRUE(gathered(world, TargetFilter::cell(1, 1)).empty());
  EXPECT_TRUE(gathered(world, TargetFilter::object(kTargetUnit, 12, 0)).empty());
  EXPECT_EQ(gathered(world, TargetFilter::object(kTargetUnit, 11, 0)).size(), 1u);
}

TEST(GatherTargets, RectangleTakesItsLowColumnNotItsHighOneAndBothRows) {
  SimWorld world = explosion_world();
  add_unit(world, 1, 1 * 512, 1 * 512);
  add_unit(world, 2, 3 * 512, 1 * 512);
  add_unit(world, 3, 2 * 512, 3 * 512 + 511);
  add_unit(world, 4, 2 * 512, 4 * 512);
  add_unit(world, 5, 512 - 1, 2 * 512);
  add_scenery(world, 1 * 512, 2 * 512);
  add_scenery(world, 3 * 512, 2 * 512);
  add_projectile(world, 40, 2 * 512, 3 * 512);
  add_projectile(world, 41, 3 * 512, 3 * 512);
  const auto inside = gathered(world, TargetFilter::rectangle(1, 3, 1, 3));
  EXPECT_EQ(kinds_and_ids(inside), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                       {kTargetUnit, 1}, {kTargetUnit, 3}, {kTargetScenery, 0}, {kTargetProjectile, 40}}));
}

TEST(GatherTargets, SceneryNeedsItsClassItsEntryAndPlay) {
  SimWorld world = explosion_world();
  add_scenery(world, 100, 100);                                 // 0: taken
  add_scenery(world, 100, 100, 0);                              // 1: destroyed class
  add_scenery(world, 100, 100, kBodyScoringScenery, 0x40);      // 2: taken, excluded
  add_scenery(world, 100, 100, kBodyHittableItem);              // 3: gone
  world.engine.objects[3].excluded = 1;
  add_scenery(world, 100, 100);                                 // 4: no table entry
  world.scenery_table.erase(world.engine.objects[4].body.model_handle);
  for (const TargetFilter& filter : {TargetFilter::all(), TargetFilter::cell(0, 0), TargetFilter::rectangle(0, 1, 0, 0)}) {
    const auto found = gathered(world, filter);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].index, 0u);
    EXPECT_EQ(found[0].excluded, 0);
    EXPECT_EQ(found[1].index, 2u);
    EXPECT_EQ(found[1].excluded, 1);
    EXPECT_EQ(found[1].cls, kBodyScoringScenery);
  }
  EXPECT_EQ(gathered(world, TargetFilter::object(kTargetScenery, 0, 2)).size(), 1u);
  EXPECT_TRUE(gathered(world, TargetFilter::object(kTargetScenery, 0, 4)).empty());
  EXPECT_TRUE(gathered(world, TargetFilter::object(kTargetScenery, 0, 99)).empty());
}

TEST(GatherTargets, TheObjectFilterTakesOnlyItsKindAndId) {
  SimWorld world = explosion_world();
  add_projectile(world, 40, 100, 100);
  add_projectile(world, 41, 100, 100);
  world.front.projectile_list.records[1].state = kProjectileInactive;
  add_item(world, 50, 100, 100);
  add_engine_item(world, 50, 100, 100);
  EXPECT_EQ(kinds_and_ids(gathered(world, TargetFilter::object(kTargetProjectile, 40, 0))),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kTargetProjectile, 40}}));
  EXPECT_TRUE(gathered(world, TargetFilter::object(kTargetProjectile, 41, 0)).empty());  // gone
  EXPECT_EQ(kinds_and_ids(gathered(world, TargetFilter::object(kTargetEngineItem, 50, 0))),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kTargetEngineItem, 50}}));
  EXPECT_EQ(kinds_and_ids(gathered(world, TargetFilter::object(kTargetItem, 50, 0))),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kTargetItem, 50}}));
}

TEST(GatherTargets, TheRectanglesSceneryComesByIndexAcrossItsRows) {
  SimWorld world = explosion_world();
  add_scenery(world, 600, 1600);  // row 3
  add_scenery(world, 1100, 1100);  // row 2
  add_scenery(world, 100, 1600);  // row 3, an earlier column
  add_scenery(world, 1100, 1100, 3);  // kind 3: left out
  std::vector<std::uint64_t> indices;
  for (const TargetRef& t : gathered(world, TargetFilter::rectangle(0, 4, 2, 3))) indices.push_back(t.index);
  EXPECT_EQ(indices, (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST(MonstersByIdentifier, TheFirstMonsterWithTheIdWhateverHowManyAreMatched) {
  std::vector<Monster> monsters(8);
  for (std::size_t i = 0; i < monsters.size(); ++i) {
    monsters[i].id = static_cast<std::uint16_t>(10 + i % 4);  // ids 10..13 twice each
    monsters[i].body.model_handle = static_cast<std::uint32_t>(i);
  }
  for (const std::size_t count : {3u, 6u}) {
    std::vector<CollectedUnit> units;
    for (std::size_t i = 0; i < count; ++i) units.push_back(CollectedUnit{static_cast<std::uint32_t>(13 - i % 5), 1, 2});
    std::vector<TargetRef> out;
    monsters_by_identifier(monsters, units, out);
    std::vector<std::int32_t> objects;
    for (const TargetRef& t : out) objects.push_back(t.object_id);
    // Ids 13, 12, 11, 10 are monsters 3, 2, 1, 0; id 9 has none.
    const std::vector<std::int32_t> expected =
        count == 3 ? std::vector<std::int32_t>{3, 2, 1} : std::vector<std::int32_t>{3, 2, 1, 0, 3};
    EXPECT_EQ(objects, expected);
  }
}

// Pairs inline and spilled against a plain walk of the monsters for each pair: identifier 0 and
// identifiers past 16 bits match nothing, a repeated identifier gives a candidate each time.
TEST(MonstersByIdentifier, PairsInOrderAgainstAWalkOfTheMonsters) {
  std::vector<Monster> monsters(9);
  const std::uint16_t ids[] = {0, 5, 7, 5, 0, 9, 7, 12, 3};
  for (std::size_t i = 0; i < monsters.size(); ++i) {
    monsters[i].id = ids[i];
    monsters[i].creation_stamp = 100 + i;
    monsters[i].body.model_handle = 500 + static_cast<std::uint32_t>(i);
    monsters[i].body.height = static_cast<std::int32_t>(i) * 10;
    monsters[i].body.object_flags = 0x30 + static_cast<std::uint32_t>(i);
    monsters[i].body.model_state = 1;
    monsters[i].body.serial_word = static_cast<std::int16_t>(i);
  }
  const std::uint32_t asked[] = {7, 0, 5, 0x10005, 12, 7, 4, 3, 9, 5, 5, 0, 8};
  for (const std::size_t count : {0u, 1u, 8u, 13u}) {
    IdentifierPairs pairs;
    std::vector<TargetRef> expected;
    for (std::size_t k = 0; k < count; ++k) {
      const CollectedUnit pair{asked[k], static_cast<std::int32_t>(k), -static_cast<std::int32_t>(k)};
      pairs.push_back(pair);
      for (const Monster& m : monsters) {
        if (m.id == 0 || m.id != pair.id) continue;
        expected.push_back(TargetRef{kTargetUnit, pair.id, 0, static_cast<std::int64_t>(m.creation_stamp),
                                     static_cast<std::int32_t>(m.body.model_handle), pair.x, pair.y, m.body.height,
                                     (1u << 9) | m.body.object_flags, static_cast<std::uint16_t>(m.body.serial_word),
                                     0, kTargetClassUnit});
        break;
      }
    }
    EXPECT_EQ(pairs.inline_count(), std::min<std::size_t>(count, 8));
    std::vector<ExplosionCandidate> out;
    monsters_by_identifier(monsters, pairs, out);
    EXPECT_EQ(out, expected) << count << " pairs";
  }
}

// Objects of every kind, some destroyed and some without an identifier entry, over a 6 × 5-cell
// area; each object's expected candidate when it passes the filter.
struct CandidateObjects {
  CandidateObjects() {
    std::uint32_t spread = 7;
    const auto next = [&spread](std::uint32_t range) {
      spread = spread * 1664525u + 1013904223u;
      return (spread >> 12) % range;
    };
    for (std::uint32_t i = 0; i < 60; ++i) {
      const auto x = static_cast<std::int32_t>(512 * 3 + next(6 * 512));
      const auto y = static_cast<std::int32_t>(512 * 2 + next(5 * 512));
      const auto kind = static_cast<std::uint8_t>(1 + next(6));
      const std::uint64_t index = add_scenery(world, x, y, kind, next(2) == 0 ? 0x40 : 0x00);
      SceneryObject& o = world.engine.objects[index];
      o.serial = next(4) * 0x10000;
      o.body.height = static_cast<std::int32_t>(next(300));
      o.body.object_flags = next(0x400);
      o.body.model_state = static_cast<std::uint8_t>(next(3));
      o.body.serial_word = static_cast<std::int16_t>(i);
      if (next(7) == 0) o.excluded = 1;
      if (next(9) == 0) world.scenery_table.erase(o.body.model_handle);
    }
  }
  std::optional<ExplosionCandidate> candidate_of(std::uint32_t i) const {
    const SceneryObject& o = world.engine.objects[i];
    const auto entry = world.scenery_table.find(o.body.model_handle);
    if (o.excluded != 0 || entry == world.scenery_table.end()) return std::nullopt;
    if (o.body.kind != 1 && o.body.kind != 4 && o.body.kind != 6) return std::nullopt;
    return ExplosionCandidate{kTargetScenery, 0, i, static_cast<std::int64_t>(o.serial),
                              static_cast<std::int32_t>(o.body.model_handle), o.x, o.y, o.body.height,
                              (std::uint32_t{o.body.model_state} << 9) | o.body.object_flags,
                              static_cast<std::uint16_t>(o.body.serial_word),
                              static_cast<std::uint8_t>((entry->second.flag_byte & 0x40) != 0 ? 1 : 0), o.body.kind};
  }
  SimWorld world = explosion_world();
};

TEST(ObjectsInGridCells, TheRectanglesObjectsSortedTogetherAgainstABruteForceGather) {
  const CandidateObjects objects;
  const SpatialTable grid = build_spatial_table(objects.world.engine.objects);
  const struct {
    std::int32_t first_row, last_row, first_column, end_column;
  } rects[] = {{2, 6, 3, 9}, {3, 4, 4, 6}, {0, 20, -5, 40}, {4, 4, 5, 6}, {5, 3, 3, 9}, {2, 6, 7, 7}, {30, 40, 0, 9}};
  for (const auto& r : rects) {
    std::vector<ExplosionCandidate> expected{ExplosionCandidate{}};
    for (std::uint32_t i = 0; i < objects.world.engine.objects.size(); ++i) {
      const SceneryObject& o = objects.world.engine.objects[i];
      const std::int32_t cx = o.x >> 9;
      const std::int32_t cy = o.y >> 9;
      if (cy < r.first_row || cy > r.last_row || cx < r.first_column || cx >= r.end_column) continue;
      if (const auto c = objects.candidate_of(i)) expected.push_back(*c);
    }
    std::vector<ExplosionCandidate> out{ExplosionCandidate{}};  // appended to, not replaced
    objects_in_grid_cells(objects.world, grid, r.first_row, r.last_row, r.first_column, r.end_column, out);
    EXPECT_EQ(out, expected) << r.first_row << ".." << r.last_row << " x " << r.first_column << ".." << r.end_column;
  }
}

TEST(ObjectsInGridCells, AnObjectListedInTwoCellsComesTwiceNextToItself) {
  SimWorld world = explosion_world();
  for (int i = 0; i < 4; ++i) add_scenery(world, 600, 600);
  add_scenery(world, 600, 600, 2);  // kind 2: never a candidate
  // A 2 × 1 grid at cell (1, 1): cell (1, 1) lists 3, 1 and 4; cell (2, 1) lists 1 and 0.
  SpatialTable grid;
  grid.min_x = 1;
  grid.min_y = 1;
  grid.cells_x = 2;
  grid.cells_y = 1;
  grid.cell_starts = {0, 3, 5};
  grid.entries = {3, 1, 4, 1, 0};
  grid.count = 5;
  std::vector<ExplosionCandidate> out;
  objects_in_grid_cells(world, grid, 0, 3, 0, 5, out);
  std::vector<std::uint64_t> indices;
  for (const ExplosionCandidate& c : out) indices.push_back(c.index);
  EXPECT_EQ(indices, (std::vector<std::uint64_t>{0, 1, 1, 3}));
  out.clear();
  objects_in_grid_cells(world, grid, 1, 1, 2, 3, out);
  EXPECT_EQ(out.size(), 2u) << "the second cell alone";
}

TEST(ObjectsByIndex, SortedWithDuplicatesAndFiltered) {
  const CandidateObjects objects;
  const std::vector<std::uint32_t> indices = {41, 3, 17, 3, 59, 0, 22, 41, 8};
  std::vector<std::uint32_t> sorted = indices;
  std::ranges::sort(sorted);
  std::vector<ExplosionCandidate> expected;
  for (const std::uint32_t i : sorted) {
    if (const auto c = objects.candidate_of(i)) expected.push_back(*c);
  }
  std::vector<ExplosionCandidate> out;
  objects_by_index(objects.world, indices, out);
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(expected.empty());
}

// A crowd over the whole map: units sharing cells and stamps, monsters that repeat an id (the
// first counts), extras without a monster, with id 0 or past 16 bits, one placed by its view
// point, and scenery, a projectile and an item among them.
SimWorld crowded_world() {
  SimWorld world = explosion_world();
  std::uint32_t spread = 99;
  const auto next = [&spread](std::int32_t range) {
    spread = spread * 1664525u + 1013904223u;
    return static_cast<std::int32_t>((spread >> 16) % static_cast<std::uint32_t>(range));
  };
  for (std::uint16_t id = 1; id <= 40; ++id) {
    add_unit(world, id, 512 * 3 + next(512 * 8), 512 * 3 + next(512 * 8), 100, static_cast<std::uint64_t>(next(4)));
  }
  Monster twin = world.engine.monsters[6];
  twin.body.model_handle = 9999;
  world.engine.monsters.insert(world.engine.monsters.begin() + 2, twin);  // now the first with id 7
  world.engine.monsters[10].id = 0;
  add_unit(world, 41, 3000, 3000);
  world.engine.monsters.pop_back();  // extras without a monster
  for (const std::uint32_t odd : {0u, 70000u}) {
    MonsterExtras extras;
    extras.movement_model = MovementModel{};
    extras.movement_model->x = 3100;
    extras.movement_model->y = 3100;
    world.monster_extras.insert_or_assign(odd, extras);
  }
  if (MonsterExtras* placed = world.monster_extras.find(12)) {
    placed->movement_model = std::nullopt;
    placed->render_position = world_point_to_view(world, 2600, 2700);
  }
  for (int k = 0; k < 12; ++k) add_scenery(world, 512 * 3 + next(512 * 8), 512 * 3 + next(512 * 8));
  add_projectile(world, 40, 3000, 3300);
  add_item(world, 50, 4000, 4100);
  return world;
}

TEST(AreaUnitIndex, GathersWhatTheWorldWalkGathers) {
  SimWorld world = crowded_world();
  const AreaRect rect{4, 11, 5, 10};
  AreaUnitIndex units(rect);
  std::vector<TargetFilter> filters{TargetFilter::rectangle(rect.x0, rect.x1, rect.y0, rect.y1),
                                    TargetFilter::rectangle(3, 11, 5, 10),  // not the index's: walked
                                    TargetFilter::cell(2, 2),                // outside it: walked
                                    TargetFilter::object(kTargetUnit, 99, 0),
                                    TargetFilter::object(kTargetScenery, 0, 3),
                                    TargetFilter::all()};
  for (std::int32_t cy = rect.y0; cy <= rect.y1; ++cy) {
    for (std::int32_t cx = rect.x0; cx < rect.x1; ++cx) filters.push_back(TargetFilter::cell(cx, cy));
  }
  for (const auto& [id, extras] : world.monster_extras) filters.push_back(TargetFilter::object(kTargetUnit, id, 0));
  std::size_t units_seen = 0;
  for (const TargetFilter& filter : filters) {
    std::vector<TargetRef> indexed;
    gather_targets(world, DamageSource{}, filter, indexed, units);
    const std::vector<TargetRef> walked = gathered(world, filter);
    EXPECT_EQ(indexed, walked) << static_cast<int>(filter.kind) << " " << filter.x_lo << "," << filter.y_lo << " "
                               << filter.object_id;
    if (filter.kind == TargetFilter::Kind::Rectangle) {
      units_seen = std::max<std::size_t>(units_seen, std::ranges::count(walked, kTargetUnit, &TargetRef::kind));
    }
  }
  EXPECT_TRUE(units.built());
  EXPECT_GT(units_seen, 10u) << "the crowd fills the rectangle";
  std::vector<TargetRef> seven;
  gather_targets(world, DamageSource{}, TargetFilter::object(kTargetUnit, 7, 0), seven, units);
  ASSERT_EQ(seven.size(), 1u);
  EXPECT_EQ(seven[0].object_id, 9999) << "the first monster with the id";
}

TEST(AreaUnitIndex, ADroppedIndexIsBuiltAgainFromTheWorldAsItIsThen) {
  SimWorld world = crowded_world();
  const AreaRect rect{0, 15, 0, 15};
  AreaUnitIndex units(rect);
  std::vector<TargetRef> out;
  gather_targets(world, DamageSource{}, TargetFilter::cell(6, 6), out, units);
  ASSERT_TRUE(units.built());

  // Units leave, move and come; a monster now comes first with an id.
  world.monster_extras.erase(3);
  MonsterExtras* moved = world.monster_extras.find(5);
  ASSERT_NE(moved, nullptr);
  MovementModel model;
  model.x = 6 * 512 + 10;
  model.y = 6 * 512 + 10;
  moved->movement_model = model;
  add_unit(world, 60, 6 * 512 + 20, 6 * 512 + 30, 100, 1);
  Monster first = world.engine.monsters[20];
  first.body.model_handle = 8888;
  world.engine.monsters.insert(world.engine.monsters.begin(), first);
  units.drop();
  EXPECT_FALSE(units.built());

  for (const TargetFilter& filter : {TargetFilter::rectangle(0, 15, 0, 15), TargetFilter::cell(6, 6),
                                     TargetFilter::object(kTargetUnit, world.engine.monsters[0].id, 0),
                                     TargetFilter::object(kTargetUnit, 3, 0), TargetFilter::object(kTargetUnit, 60, 0)}) {
    out.clear();
    gather_targets(world, DamageSource{}, filter, out, units);
    EXPECT_EQ(out, gathered(world, filter)) << static_cast<int>(filter.kind) << " " << filter.object_id;
  }
  out.clear();
  gather_targets(world, DamageSource{}, TargetFilter::cell(6, 6), out, units);
  EXPECT_EQ(std::ranges::count(out, 5u, &TargetRef::id), 1);
  EXPECT_EQ(std::ranges::count(out, 60u, &TargetRef::id), 1);
  out.clear();
  gather_targets(world, DamageSource{}, TargetFilter::object(kTargetUnit, world.engine.monsters[0].id, 0), out, units);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].object_id, 8888);
}

}  // namespace
}  // namespace tamarack::sim
