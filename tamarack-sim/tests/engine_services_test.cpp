#include "tamarack/sim/engine_services.hpp"

#include <gtest/gtest.h>

#include "sim_tag_fixtures.hpp"
#include "tamarack/sim/combat.hpp"

namespace tamarack::sim {
namespace {

using namespace fixtures;

TEST(MonsProjectileGroupRef, OnlyAKnownGroup) {
  Bytes mons = monster_tag();
  TagTables tables;
  EXPECT_EQ(mons_projectile_group_ref(mons, tables), std::nullopt);  // 516 holds 0
  set_id(mons, 516, "grp0");
  EXPECT_EQ(mons_projectile_group_ref(mons, tables), std::nullopt);  // the table is empty
  tables.projectile_groups.try_emplace(TagId("grp1"));
  EXPECT_EQ(mons_projectile_group_ref(mons, tables), std::nullopt);
  tables.projectile_groups.try_emplace(TagId("grp0"));
  EXPECT_EQ(mons_projectile_group_ref(mons, tables), TagId("grp0"));
  none_at(mons, 516);
  EXPECT_EQ(mons_projectile_group_ref(mons, tables), std::nullopt);
}

EngineWorld world_with_one_monster() {
  EngineWorld e = empty_engine_world();
  Monster m;
  m.id = 1;
  m.x = 1000;
  m.y = 2000;
  m.body.height = 300;
  m.body.scale = 256;
  m.body.collection_id = TagId("col0");
  e.monsters.push_back(m);
  e.definitions.emplace_back();  // killing reads the definition's death groups
  SequenceTable table(2);
  table[0].key_values = {0, 100, 50};
  table[1].key_values = {0, -40, -40};
  e.sequence_tables.insert_or_assign(TagId("col0"), table);
  return e;
}

TEST(MonsterAimPoint, PositionAtTheKeyHeight) {
  EngineWorld e = world_with_one_monster();
  EXPECT_EQ(monster_aim_point(e, 0), (WorldPoint{1000, 2000, 300}));  // sequence 255: no key
  e.monsters[0].body.sequence_index = 0;
  EXPECT_EQ(monster_aim_point(e, 0), (WorldPoint{1000, 2000, 375}));
  e.monsters[0].body.sequence_index = 1;
  EXPECT_EQ(monster_aim_point(e, 0), (WorldPoint{1000, 2000, 260}));
  e.monsters[0].body.sequence_index = 9;  // past the table: entry 0
  EXPECT_EQ(monster_aim_point(e, 0), (WorldPoint{1000, 2000, 375}));
  e.monsters[0].body.scale = 512;
  EXPECT_EQ(monster_aim_point(e, 0), (WorldPoint{1000, 2000, 450}));
  e.monsters[0].body.collection_id = TagId("colX");  // no table
  EXPECT_EQ(monster_aim_point(e, 0), (WorldPoint{1000, 2000, 300}));
  e.monsters[0].id = 0;  // a free slot still answers
  EXPECT_TRUE(monster_aim_point(e, 0));
  EXPECT_EQ(monster_aim_point(e, 1), std::nullopt);
  EXPECT_EQ(monster_aim_point(e, 0x8000), std::nullopt);
}

std::int32_t motion(std::int16_t vx, std::int16_t vy) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(vy)) << 16) |
                                   static_cast<std::uint16_t>(vx));
}

// A 40 × 40 map of terrain type 0; the target may stand on no type at all.
EngineWorld intercept_world(std::int32_t x, std::int32_t y, std::int16_t vx, std::int16_t vy) {
  EngineWorld e = empty_engine_world();
  e.grid_width = 40;
  e.grid_height = 40;
  Terrain& t = e.terrain.mut();
  t.width = 40;
  t.height = 40;
  t.cell_words.assign(1600, 0);
  t.model_owners.assign(1600, -1);
  Monster m;
  m.id = 1;
  m.x = x;
  m.y = y;
  m.body.motion_value_a = motion(vx, vy);
  e.monsters.push_back(m);
  return e;
}

TEST(InterceptPoint, MeetsAnApproachingTarget) {
  const EngineWorld e = intercept_world(10000, 10000, -21, 0);
  // Halved velocity -11 (-21 - trunc(-21 / 2)); the meeting is 15 ticks away, 120 of its steps.
  EXPECT_EQ(intercept_point(e, 0, Mover{5000, 10000, 30}), (PathPoint{10000 - 120 * 11, 10000}));
}

TEST(InterceptPoint, ClampedToTheMap) {
  const EngineWorld e = intercept_world(500, 10000, -20, 0);
  EXPECT_EQ(intercept_point(e, 0, Mover{3000, 10000, 40}), (PathPoint{0, 10000}));
}

TEST(InterceptPoint, NoneCases) {
  EXPECT_EQ(intercept_point(intercept_world(10000, 10000, 0, 0), 0, Mover{5000, 10000, 30}), std::nullopt);
  EXPECT_EQ(intercept_point(intercept_world(15240, 10000, -21, 0), 0, Mover{5000, 10000, 30}), std::nullopt);
  EXPECT_EQ(intercept_point(intercept_world(10000, 20240, -21, 0), 0, Mover{10000, 10000, 30}), std::nullopt);
  // A slower mover behind the target never meets it.
  EXPECT_EQ(intercept_point(intercept_world(500, 10000, -20, 0), 0, Mover{3000, 10000, 5}), std::nullopt);
  // Equal speeds: no quadratic term.
  EXPECT_EQ(intercept_point(intercept_world(10000, 10000, -20, 0), 0, Mover{5000, 10000, 10}), std::nullopt);

  // A model's cell within two cells of the target.
  EngineWorld near_model = intercept_world(10000, 10000, -21, 0);
  near_model.terrain.mut().model_owners[((10000 >> 9) + 2) + ((10000 >> 9) - 2) * 40] = 4;
  EXPECT_EQ(intercept_point(near_model, 0, Mover{5000, 10000, 30}), std::nullopt);

  // Three cells of the target's own ground are fine; four are not.
  EngineWorld ground = intercept_world(10000, 10000, -21, 0);
  ground.monsters[0].terrain_mask = 0x0002;
  const std::size_t first = static_cast<std::size_t>((10000 >> 9) + (10000 >> 9) * 40);
  for (std::size_t i = 0; i < 3; ++i) ground.terrain.mut().cell_words[first + i] = 0x0010;
  EXPECT_TRUE(intercept_point(ground, 0, Mover{5000, 10000, 30}));
  ground.terrain.mut().cell_words[first - 40] = 0x0001;
  EXPECT_EQ(intercept_point(ground, 0, Mover{5000, 10000, 30}), std::nullopt);
}

TEST(LinkModelToMarker, TakesTheMarkerIdOrAFreshKey) {
  EngineWorld e = empty_engine_world();
  e.model_records.resize(3);
  e.model_key_counter = 0x12;
  link_model_to_marker(e, 0, 0);
  EXPECT_EQ(e.model_records[0].model_key, 0);
  link_model_to_marker(e, 0, 7);
  EXPECT_EQ(e.model_records[0].model_key, 7);
  link_model_to_marker(e, 2, 7);  // model 0 holds 7 already
  EXPECT_EQ(e.model_records[2].model_key, 0x8012);
  EXPECT_EQ(e.model_key_counter, 0x12);
  link_model_to_marker(e, 0, 7);  // its own key does not count
  EXPECT_EQ(e.model_records[0].model_key, 7);
  link_model_to_marker(e, 9, 5);  // past the list: nothing stored
  EXPECT_EQ(e.model_records.size(), 3u);
}

TEST(CollectionCore, TheRecordedCore) {
  EngineWorld e = empty_engine_world();
  EXPECT_EQ(collection_core(e, TagId("col0")), std::nullopt);
  e.collection_cores.insert_or_assign(TagId("col0"), TagId("cor0"));
  EXPECT_EQ(collection_core(e, TagId("col0")), TagId("cor0"));
  EXPECT_EQ(collection_core(e, TagId("col1")), std::nullopt);
}

TEST(InitWindState, SmallRangesDrawNothing) {
  WindState w;
  w.words[1] = 100;
  w.words[2] = 0;
  w.words[4] = 0x1234;
  w.words[5] = 0x56FF;
  w.words[6] = -0x2FF;
  w.words[7] = 255;
  w.words[8] = 0;
  w.words[9] = -4096;
  std::uint32_t state = 7;
  DrawCounts counts;
  std::uint64_t total = 0;
  const auto draws = rng_trace_capture([&] { init_wind_state(w, EngineRng(state, counts, total), 288); });
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(w.words[0], 100);
  EXPECT_EQ(w.words[13], 0x1200);
  EXPECT_EQ(w.words[14], 0x5600);
  EXPECT_EQ(w.words[15], -0x300);
}

TEST(InitWindState, DrawsTheCountdownThenEachComponent) {
  WindState w;
  w.words[1] = 600;
  w.words[2] = 300;
  w.words[4] = 0x1000;
  w.words[7] = 0x4000;
  w.words[9] = 0x0100;
  std::uint32_t state = 99;
  DrawCounts counts;
  std::uint64_t total = 0;
  const auto draws = rng_trace_capture([&] { init_wind_state(w, EngineRng(state, counts, total), 478); });
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].site, 478u);
  EXPECT_EQ(draws[1].site, 479u);
  EXPECT_EQ(draws[2].site, 481u);
  const auto drawn = [&](std::size_t i) { return static_cast<std::int32_t>(rng_step(draws[i].state) >> 16); };
  EXPECT_EQ(w.words[0], 600 + ((drawn(0) * 300) >> 16));
  EXPECT_EQ(w.words[13], (0x1000 + (((drawn(1) * 0x40) >> 8) & ~0xFF)) & ~0xFF);
  EXPECT_EQ(w.words[14], 0);
  EXPECT_EQ(w.words[15], ((drawn(2) * 1) >> 8) & ~0xFF);
  EXPECT_EQ(counts.count(479), 1u);
}

TEST(ChangeOwnerWithMover, TheSlotIsPutBack) {
  EngineWorld e = world_with_one_monster();
  MonsterHeader header;
  header.tag_id = TagId("mon0");
  e.monster_motion_records.push_back(build_monster_record(header, 1, 2, 3));
  e.monsters[0].motion_mode = 12;  // a held monster keeps its action: its record comes back as it was
  const EngineWorld before = e;
  std::uint32_t state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActionContext context{e, EngineRng(state, counts, total), 0};
  EXPECT_TRUE(change_owner_with_mover(context, 0, -1, 1));
  EXPECT_EQ(e.monster_motion_records, before.monster_motion_records);
  EXPECT_EQ(e.id_reassignments.size(), 1u);
  EXPECT_EQ(total, 0u);
}

TEST(KillListedMonsters, ADeadMonsterStopsTheList) {
  EngineWorld e = world_with_one_monster();
  Monster dead;
  e.monsters.push_back(dead);
  e.monsters.push_back(e.monsters[0]);
  std::uint32_t state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActionContext context{e, EngineRng(state, counts, total), 0};
  const std::uint64_t list[] = {0, 1, 2};
  EXPECT_EQ(kill_listed_monsters(context, list, kDeathKindKilled, 1, 3, 12).error(),
            (EngineError{"map action 12 (#3, 'ctrl'): 'kill' of monster 1, which is dead", 461}));
  EXPECT_EQ(e.monsters[0].id, 0);  // killed before the list stopped
  const std::uint64_t alive[] = {2};
  EXPECT_TRUE(kill_listed_monsters(context, alive, kDeathKindRemoved, 0, 3, 12));
  EXPECT_EQ(e.monsters[2].id, 0);
  EXPECT_TRUE(kill_listed_monsters(context, {}, kDeathKindRemoved, 0, 3, 12));
  EXPECT_EQ(total, 0u);
}

TEST(AllyCommandPayload, FourZerosThenBothWords) {
  EXPECT_EQ(ally_command_payload(0x0102, -2), (std::array<std::uint8_t, 8>{0, 0, 0, 0, 0x01, 0x02, 0xFF, 0xFE}));
}

TEST(CellIndex, SortedByColumnRowAndIndex) {
  const auto record = [](std::int32_t x, std::int32_t y) {
    testing::ByteBuilder b;
    b.zeros(12).i32le(x).i32le(y);
    return std::move(b).bytes();
  };
  const std::vector<Bytes> records = {record(1024, 0), record(0, 600), record(1100, 0), record(-1, 0), Bytes(13)};
  std::vector<common::Bytes> views(records.begin(), records.end());
  EXPECT_EQ(cell_index(views), (std::vector<CellIndexEntry>{{-1, 0, 3}, {0, 0, 4}, {0, 1, 1}, {2, 0, 0}, {2, 0, 2}}));
}

}  // namespace
}  // namespace tamarack::sim
