#include "tamarack/sim/monster_initialisation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine_world_fixture.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/veteran_records.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

std::vector<std::uint32_t> sites(const std::vector<RngTraceEntry>& trace) {
  std::vector<std::uint32_t> out;
  for (const RngTraceEntry& e : trace) out.push_back(e.site);
  return out;
}

// One unit type (unt0 / mon0 / cor0 / col0 / obj0) of speed 100 on a flat map; the world holds
// its definition and nothing else.
struct Initialise : ::testing::Test {
  void SetUp() override {
    testing::SyntheticMap map(1, 1);
    testing::SyntheticUnitType unit;
    unit.mons_fields.speed(100);
    map.unit_type(unit, 1);
    const testing::SyntheticMapData data = map.build();
    source = fixtures::fixture_source(data);
    auto world = fixtures::fixture_engine_world(data);
    ASSERT_TRUE(world) << world.error();
    engine = std::move(*world);
    const auto mons = source.fetch(kClassMonster, TagId("mon0"));
    ASSERT_TRUE(mons);
    auto definition = read_monster_definition(TagId("mon0"), *mons);
    ASSERT_TRUE(definition);
    definition->object_tag_id = TagId("obj0");
    engine.definitions = {*definition};
    context.tag_source = &source;
    context.settings.gameplay_version = 1852;
    request.unit_code = TagId("unt0").be();
    request.x = 1000;
    request.y = 1200;
    request.mons_tag = TagId("mon0");
    request.core_tag = TagId("cor0");
    request.unit_tag = TagId("unt0");
    request.monster_id = 0x8003;
    request.owner = 1;
    request.team = 1;
    request.facing = 0x400;
    request.marker_flags = 0x4;
    rng_trace_disable();
  }
  void TearDown() override { rng_trace_disable(); }
  EngineRng rng() { return EngineRng(state, counts, total); }
  EngineResult<void> run() {
    rng_trace_enable();
    return initialize_placed_monster(context, engine, request, rng());
  }

  MemoryTagSource source;
  EngineWorld engine;
  MapLoadContext context;
  UnitPlacementRequest request;
  std::uint32_t state = 0;
  DrawCounts counts;
  std::uint64_t total = 0;
};

TEST_F(Initialise, TheMonsterAndItsDrawsInOrder) {
  ASSERT_TRUE(run());
  const std::vector<std::uint32_t> drawn = sites(rng_trace_take());
  // Speed 100 varies by (7 × 100) >> 8 = 2 (site 281); the sequence starts at a random frame and
  // phase (318, 321).
  EXPECT_EQ(drawn, (std::vector<std::uint32_t>{273, 281, 268, 62, 318, 321, 265}));
  ASSERT_EQ(engine.monsters.size(), 1u);
  const Monster& m = engine.monsters[0];
  EXPECT_EQ(m.id, 0x8003);
  EXPECT_EQ(m.owner, 1);
  EXPECT_EQ(m.team, 1);
  EXPECT_GE(m.speed, 98);
  EXPECT_LE(m.speed, 101);
  EXPECT_EQ(m.body.kind, kBodyMonster);
  EXPECT_EQ(m.body.scoring_number, 0);
  EXPECT_EQ(m.body.core_tag, TagId("cor0"));
  EXPECT_EQ(m.creation_stamp, 0x10000u);
  EXPECT_EQ(m.creation_counter, 0) << "the counter starts at 0x7FFF and wraps";
  EXPECT_EQ(m.mode_state, kStanceRestA);
  EXPECT_EQ(m.flags, 0x8000u);
  EXPECT_EQ(m.flags2, 0x20000u);
  EXPECT_EQ(engine.attack_ai_records[0].unit_code, TagId("unt0").be());
  EXPECT_EQ(engine.definitions[0].name_counter >= 0, true) << "the first monster drew its name";
  EXPECT_EQ(engine.statistics.monster_entries.size(), 1u);
}

TEST_F(Initialise, EveryDrawWhenItApplies) {
  auto object = *source.fetch(kClassObject, TagId("obj0"));
  object[10] = 0;
  object[11] = 5;  // vitality range
  object[14] = 0;
  object[15] = 16;  // scale spread
  source.add(kClassObject, TagId("obj0"), object);
  engine.definitions[0].attack_ai_range = 3;
  ASSERT_TRUE(run());
  EXPECT_EQ(sites(rng_trace_take()), (std::vector<std::uint32_t>{273, 275, 290, 262, 281, 268, 62, 318, 321, 265}));
}

TEST_F(Initialise, NoSequenceNoSequenceDraws) {
  engine.definitions[0].idle_sequences[0] = 0xFFFF;
  engine.definitions[0].speed = 36;
  ASSERT_TRUE(run());
  EXPECT_EQ(sites(rng_trace_take()), (std::vector<std::uint32_t>{273, 268, 62, 265}));
  EXPECT_EQ(engine.monsters[0].body.model_state, kModelStateNoSequence);
  EXPECT_EQ(engine.monsters[0].speed, 36);
}

TEST_F(Initialise, TheNextMonsterTakesTheNextNameWithoutADraw) {
  ASSERT_TRUE(run());
  const std::int16_t counter = engine.definitions[0].name_counter;
  rng_trace_take();
  request.slot = 1;
  ASSERT_TRUE(run());
  const std::vector<std::uint32_t> drawn = sites(rng_trace_take());
  EXPECT_EQ(std::ranges::count(drawn, 268u), 0);
  EXPECT_EQ(engine.definitions[0].name_counter, counter + 1);
  EXPECT_EQ(engine.monsters[1].creation_stamp, 0x20000u);
}

TEST_F(Initialise, ARemappedColourStillDrawsItsPermutation) {
  request.colour_remap = 1;
  ASSERT_TRUE(run());
  EXPECT_EQ(sites(rng_trace_take()).front(), 273u);
  EXPECT_EQ(engine.monsters[0].body.permutation, 0);
}

TEST_F(Initialise, AVeteranKeepsItsPermutationClampedAndItsName) {
  MonsterInitializer veteran;
  veteran.permutation = 0xFF;  // -1
  veteran.name = "Hrolf";
  veteran.experience = 4;
  veteran.name_index = 9;
  request.veteran = &veteran;
  ASSERT_TRUE(run());
  EXPECT_NE(sites(rng_trace_take()).front(), 273u) << "no permutation draw";
  EXPECT_EQ(engine.monsters[0].body.permutation, 0);
  EXPECT_EQ(engine.attack_ai_records[0].experience, 4);
  EXPECT_EQ(engine.attack_ai_records[0].name_index, 9);
  EXPECT_EQ(engine.attack_ai_records[0].unit_name, name_to_field("Hrolf"));
}

TEST_F(Initialise, ErrorsAndWhereTheyStop) {
  request.core_tag = TagId("gone");
  EXPECT_EQ(run().error(), (EngineError{"core gone missing", 260}));
  EXPECT_TRUE(rng_trace_take().empty());
  request.core_tag = TagId("cor0");
  request.mons_tag = TagId("none");
  EXPECT_EQ(run().error(), (EngineError{"mons none missing", 127}));
  EXPECT_TRUE(engine.monsters.empty()) << "the monster is stored after its terrain";
}

TEST_F(Initialise, BehavioursFromTheTable) {
  engine.definitions[0].behaviour = TagId("bear");
  EXPECT_EQ(run().error(), (EngineError{"map action 'bear' for mons mon0", 258}));
  engine.definitions[0].behaviour = TagId("soar");
  engine.definitions[0].initial_inventory = TagId("prg0");
  EXPECT_EQ(run().error(), (EngineError{"mons mon0: an initial inventory and the soaring map action", 264}));
  rng_trace_take();
  context.settings.gameplay_version = 1510;
  context.defer_behaviours = 1;
  ASSERT_TRUE(run());
  const std::vector<std::uint32_t> drawn = sites(rng_trace_take());
  EXPECT_EQ(drawn.back(), 263u);
  const Monster& m = engine.monsters[0];
  EXPECT_GE(m.altitude, 1280);
  EXPECT_LE(m.altitude, 1791);
  EXPECT_EQ(m.body.height, m.altitude) << "the map is flat at 0";
  EXPECT_EQ(m.behaviour.kind, 2);
  ASSERT_EQ(engine.pending_behaviours.size(), 1u);
  EXPECT_EQ(engine.pending_behaviours[0].monster_id, 0x8003);
}

TEST_F(Initialise, AnchorsOfTheGroundBehaviours) {
  engine.definitions[0].behaviour = TagId("deer");
  ASSERT_TRUE(run());
  const MonsterBehaviour deer = engine.monsters[0].behaviour;
  EXPECT_EQ(deer.kind, 1);
  EXPECT_EQ(deer.anchor_a, 0);
  EXPECT_EQ(deer.anchor_b, -1);
  EXPECT_EQ(deer.anchor_c_x, 1000);
  EXPECT_EQ(deer.anchor_c_y, 1200);
  engine.definitions[0].behaviour = TagId("peas");
  request.slot = 1;
  ASSERT_TRUE(run());
  const MonsterBehaviour peasant = engine.monsters[1].behaviour;
  EXPECT_EQ(peasant.kind, 3);
  EXPECT_EQ(peasant.anchor_b, 1000);
  EXPECT_EQ(peasant.anchor_c_x, 1200);
  engine.definitions[0].behaviour = TagId("wolf");
  request.slot = 2;
  ASSERT_TRUE(run());
  EXPECT_EQ(engine.monsters[2].behaviour.kind, kNoBehaviour);
}

TEST_F(Initialise, PaletteFlagsSetTheFlagWords) {
  request.palette_flags = 0x01 | 0x10 | 0x20;
  ASSERT_TRUE(run());
  EXPECT_EQ(engine.monsters[0].flags, 0x10008000u);
  EXPECT_EQ(engine.monsters[0].flags2, 0x20000u | 0x1000u | 0x2u | 0x2000u);
}

}  // namespace
}  // namespace tamarack::sim
