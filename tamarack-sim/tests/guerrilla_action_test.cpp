#include "tamarack/sim/guerrilla_action.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;
using fixtures::param;

// Keeps the thread's guerrilla trace on for one test.
struct GirlTraceScope {
  GirlTraceScope() { guerrilla_trace_enable(); }
  ~GirlTraceScope() { guerrilla_trace_disable(); }
};

// A world with monsters of team 0 (definition 0, class word 0; definition 1 has class word -1),
// four teams without alliances, and one `girl` action (id 10) at index 0 beside an untyped
// action (id 11) that casualty lists name.
struct GirlWorld {
  EngineWorld engine = empty_engine_world();
  MapActions actions = fixtures::actions_with_ids({10, 11});
  std::uint32_t state = 7;
  DrawCounts counts;
  std::uint64_t total = 0;

  GirlWorld() {
    MonsterDefinition plain;
    plain.raw.assign(548, 0);
    MonsterDefinition never = plain;
    never.raw[138] = 0xFF;
    never.raw[139] = 0xFF;
    engine.definitions = {plain, never};
    engine.players_record.slots.push_back(PlayerSlot{1, 0, 0, 0, 0});
    engine.players_record.teams.resize(4);
    engine.local_player = 0;
    engine.grid_width = 64;
    engine.grid_height = 64;
    actions.actions[0].type_code = FourCC("girl").be();
  }

  std::uint64_t monster(std::int32_t x, std::int32_t y, std::uint64_t definition = 0, std::int32_t vitality = 100) {
    Monster m;
    m.index = engine.monsters.size();
    m.id = static_cast<std::uint16_t>(engine.monsters.size() + 1);
    m.team = 0;
    m.x = x;
    m.y = y;
    m.definition_index = definition;
    m.body.vitality = vitality;
    m.body.maximum_vitality = 400;
    engine.monsters.push_back(m);
    return m.index;
  }
  void enemy(std::int16_t team, std::int32_t x, std::int32_t y, std::int16_t spread, std::int16_t size,
             std::uint16_t facing = 0) {
    SpatialGroup g;
    g.team = team;
    g.x = x;
    g.y = y;
    g.spread = spread;
    g.size = size;
    g.facing = facing;
    engine.spatial_groups.push_back(g);
  }
  void projectile(FourCC id, std::int16_t class_word, std::uint16_t preference) {
    tag::ProjectileTag p;
    p.tag_id = id;
    p.kept[38] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(class_word) >> 8);
    p.kept[39] = static_cast<std::uint8_t>(class_word & 0xFF);
    p.kept[50] = static_cast<std::uint8_t>(preference >> 8);
    p.kept[51] = static_cast<std::uint8_t>(preference & 0xFF);
    engine.tag_tables.projectiles.insert_or_assign(id, std::make_shared<const tag::ProjectileTag>(p));
  }
  void item(std::uint32_t id, std::int16_t identifier, FourCC definition, std::int32_t x, std::int32_t y) {
    EngineObject o;
    o.body.model_handle = id;
    o.body.serial_word = identifier;
    o.tag_id = definition;
    o.x = x;
    o.y = y;
    o.state = 4;
    engine.map_items.push_back(o);
  }
  void hold(std::uint64_t monster, std::int16_t object) { attack_ai_state_mut(engine, monster).object_in_hand = object; }

  MapActionContext context() { return MapActionContext{engine, EngineRng(state, counts, total), 64}; }
  EngineResult<MapActionResult> run() {
    MapActionContext c = context();
    return update_guerrilla_action(actions, 0, c);
  }
  void set(std::vector<MapActionParam> params) { actions.actions[0].params = std::move(params); }
  std::vector<std::int32_t> subjects() const {
    std::vector<std::int32_t> ids;
    for (const Monster& m : engine.monsters) ids.push_back(m.id);
    return ids;
  }
};

GuerrillaUnit girl_unit(std::uint64_t monster, std::uint16_t id, std::uint16_t state, std::uint16_t flags = 0,
                        std::int16_t timer = 0) {
  GuerrillaUnit u;
  u.monster = monster;
  u.id = id;
  u.state = state;
  u.flags = flags;
  u.timer = timer;
  return u;
}

std::vector<std::string> girl_texts() {
  std::vector<std::string> out;
  for (const GuerrillaTraceLine& line : guerrilla_trace_take()) out.push_back(line.text);
  return out;
}

TEST(GuerrillaPointAtAngle, StepsAlongTheTableDirection) {
  EXPECT_EQ(point_at_angle(100, 200, 0x0000, 1000), (GuerrillaPoint{1100, 200}));
  EXPECT_EQ(point_at_angle(100, 200, 0x4000, 1000), (GuerrillaPoint{100, 1200}));
  EXPECT_EQ(point_at_angle(100, 200, 0x8000, 1000), (GuerrillaPoint{-900, 200}));
  EXPECT_EQ(point_at_angle(100, 200, 0xC000, 1000), (GuerrillaPoint{100, -800}));
  // Angles round to the nearest of the 1024 steps: 31 units past a quarter turn is still one.
  EXPECT_EQ(point_at_angle(0, 0, 0x4000 + 31, 512), (GuerrillaPoint{0, 512}));
  // Sums wrap instead of trapping.
  EXPECT_EQ(point_at_angle(0x7FFFFFFF, 0, 0, 1).x, std::int32_t{-0x7FFFFFFF - 1});
}

TEST(GuerrillaNearestEnemy, SmallestDistanceLessReachWithoutAllianceTest) {
  GirlWorld w;
  w.engine.alliances[0] = 0x2;  // team 1 allied: the timid scan compares team numbers only
  w.enemy(0, 100, 0, 0, 0);       // own team
  w.enemy(1, 3000, 0, 0, 0);      // 3000 - 0
  w.enemy(2, 0, 3100, 1000, 1000);  // 3100 - 2000: chosen
  w.enemy(3, 0, 20000, 30000, 0);   // out of the radius
  const auto found = nearest_enemy_summary(w.engine, 0, 0, 0, 20000);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (GuerrillaEnemy{0, 3100, 2000, 3100, 0, 2}));
  EXPECT_FALSE(nearest_enemy_summary(w.engine, 0, 0, 0, 3000)) << "distance must be below the radius";
  // Equal scores keep the first.
  w.engine.spatial_groups.clear();
  w.enemy(1, 1000, 0, 500, 0);
  w.enemy(2, 2000, 0, 1500, 0);
  EXPECT_EQ(nearest_enemy_summary(w.engine, 0, 0, 0, 20000)->summary, 0u);
}

TEST(GuerrillaDecision, NormalModeTakesTheNearestHostileGroup) {
  GirlWorld w;
  w.engine.alliances[0] = 0x2;
  w.engine.alliances[1] = 0x1;
  const auto m = w.monster(0, 0);
  w.enemy(1, 500, 0, 100, 0);        // allied: skipped
  w.enemy(2, 3000, 0, 0, 0);         // nearest hostile: chosen
  w.enemy(3, 0, 3100, 1000, 1000);   // smaller distance less reach, but farther
  GuerrillaState s;
  s.units = {girl_unit(m, 1, 0)};
  const auto d = decide_guerrilla_unit(w.engine, s, 0);
  ASSERT_TRUE(d);
  // In the band (reach 0 <= 3000 < radius): an area attack of the second radius on the group.
  EXPECT_EQ(d->store, 0);
  EXPECT_EQ(d->new_state, kGuerrillaFlanking);
  EXPECT_EQ(d->order, (GuerrillaOrder{kGuerrillaOrderAreaAttack, 0, 0, 3000, 0, 0, 0}));
}

TEST(GuerrillaDecision, ByStateWithAnEnemyGroup) {
  struct Case {
    const char* name;
    std::uint16_t state;
    std::int32_t x;  // the unit's x; the group (spread 500, extra 500, facing 0) stands at 5000, 0
    std::int32_t vitality;
    std::int16_t recorded;
    bool holds;
    std::uint16_t new_state;
    std::uint16_t kind;
  };
  const Case cases[] = {
      {"idle in the band attacks", 0, 1000, 100, 0, false, kGuerrillaFlanking, kGuerrillaOrderAreaAttack},
      {"idle near and behind goes to the edge", 0, 4000, 100, 0, false, kGuerrillaAtEdge, kGuerrillaOrderMoveFacing},
      {"idle near in front flanks", 1, 6000, 100, 0, false, kGuerrillaFlanking, kGuerrillaOrderMoveFacing},
      {"area attack kept while holding", 4, 1000, 100, 0, true, kGuerrillaAreaAttack, kGuerrillaOrderAreaAttack},
      {"area attack without object goes to the edge", 4, 1000, 100, 0, false, kGuerrillaAtEdge,
       kGuerrillaOrderMoveFacing},
      {"weakened keeps attacking", 5, 1000, 100, 0, false, kGuerrillaWeakAttack, kGuerrillaOrderAreaAttack},
      {"weak at the edge, recovering: attacks", 6, 4500, 150, 100, false, kGuerrillaWeakAttack,
       kGuerrillaOrderAreaAttack},
      {"weak at the edge, still losing: waits", 6, 4500, 150, 150, false, kGuerrillaAtEdge, kGuerrillaNoOrder},
      {"strong at the edge waits", 6, 4500, 200, 100, false, kGuerrillaAtEdge, kGuerrillaNoOrder},
      {"at the edge in the band attacks", 6, 1000, 100, 0, false, kGuerrillaFlanking, kGuerrillaOrderAreaAttack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GirlWorld w;
    const auto m = w.monster(c.x, 0, 0, c.vitality);
    if (c.holds) w.hold(m, 3);
    w.enemy(1, 5000, 0, 500, 500);
    GuerrillaState s;
    s.units = {girl_unit(m, 1, c.state)};
    s.units[0].recorded_vitality = c.recorded;
    const auto d = decide_guerrilla_unit(w.engine, s, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->store, 0);
    EXPECT_EQ(d->new_state, c.new_state);
    EXPECT_EQ(d->order.kind, c.kind);
    if (c.kind == kGuerrillaOrderAreaAttack) {
      EXPECT_EQ(d->order.radius, 500);
      EXPECT_EQ(d->order.x, 5000);
    }
  }
}

TEST(GuerrillaDecision, FlankingInFrontGoesAroundTheGroup) {
  GirlWorld w;
  // The group faces -y; a unit below it is in front and goes a quarter turn round at 3072.
  const auto m = w.monster(5000, -500);
  w.enemy(1, 5000, 1000, 500, 500, 0xC000);
  GuerrillaState s;
  s.units = {girl_unit(m, 1, 0)};
  const auto d = decide_guerrilla_unit(w.engine, s, 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->new_state, kGuerrillaFlanking);
  EXPECT_EQ(d->order, (GuerrillaOrder{kGuerrillaOrderMoveFacing, 0, 0, 8072, 1000, 0, 0}));
}

TEST(GuerrillaDecision, UnitsAboveStateSixAreLeftAlone) {
  GirlWorld w;
  const auto m = w.monster(0, 0);
  w.enemy(1, 1000, 0, 100, 0);
  for (const std::uint16_t state : {7, 8, 9, 10}) {
    GuerrillaState s;
    s.units = {girl_unit(m, 1, state)};
    const auto d = decide_guerrilla_unit(w.engine, s, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->store, kGuerrillaLeaveUnit) << state;
  }
}

TEST(GuerrillaDecision, RallyThresholdsDifferByState) {
  struct Case {
    std::uint16_t state;
    std::int32_t x;
    bool holds;
    std::uint16_t new_state;
    std::uint16_t kind;
  };
  const Case cases[] = {
      {0, 2560, false, kGuerrillaIdle, kGuerrillaNoOrder},     {0, 2561, false, kGuerrillaRallying, kGuerrillaOrderMoveFacing},
      {1, 2560, true, kGuerrillaRallying, kGuerrillaOrderMoveFacing}, {1, 2559, true, kGuerrillaIdle, kGuerrillaNoOrder},
      {2, 2560, false, kGuerrillaRallying, kGuerrillaOrderMoveFacing}, {2, 2559, false, kGuerrillaIdle, kGuerrillaNoOrder},
      {3, 9000, false, kGuerrillaIdle, kGuerrillaNoOrder},     {6, 9000, false, kGuerrillaIdle, kGuerrillaNoOrder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " at " << c.x);
    GirlWorld w;
    const auto m = w.monster(c.x + 100, 50);
    if (c.holds) w.hold(m, 3);
    GuerrillaState s;
    s.flags = kGuerrillaHasRallyPoint;
    s.rally_x = 100;
    s.rally_y = 50;
    s.units = {girl_unit(m, 1, c.state)};
    const auto d = decide_guerrilla_unit(w.engine, s, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->new_state, c.new_state);
    EXPECT_EQ(d->order.kind, c.kind);
    if (c.kind == kGuerrillaOrderMoveFacing) {
      EXPECT_EQ(d->order.facing, 0x8000);
      EXPECT_EQ(d->order.x, 100);
      EXPECT_EQ(d->order.y, 50);
    }
  }
}

TEST(GuerrillaDecision, HoldingWithoutRallyPointClearsTheTarget) {
  GirlWorld w;
  const auto m = w.monster(0, 0);
  w.hold(m, 3);
  GuerrillaState s;
  s.units = {girl_unit(m, 1, kGuerrillaPickingUp)};
  s.units[0].target = 12;
  const auto d = decide_guerrilla_unit(w.engine, s, 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->store, kGuerrillaStoreTarget);
  EXPECT_EQ(d->value, -1);
  EXPECT_EQ(d->new_state, kGuerrillaIdle);
  EXPECT_EQ(d->order.kind, kGuerrillaNoOrder);
}

TEST(GuerrillaDecision, SentUnitKeepsGoingOnlyWhileItsObjectIsFree) {
  GirlWorld w;
  const auto m = w.monster(0, 0);
  w.projectile(FourCC("ball"), 0, 0);
  w.item(12, 77, FourCC("ball"), 9000, 0);
  GuerrillaState s;
  s.units = {girl_unit(m, 1, kGuerrillaPickingUp)};
  s.units[0].target = 12;
  auto d = decide_guerrilla_unit(w.engine, s, 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->store, kGuerrillaStoreTarget);
  EXPECT_EQ(d->value, 12);
  EXPECT_EQ(d->new_state, kGuerrillaPickingUp);
  EXPECT_EQ(d->order, (GuerrillaOrder{kGuerrillaOrderPickUp, 0, 0, 0, 0, 12, 77}));

  w.engine.map_items[0].carried = 1;
  d = decide_guerrilla_unit(w.engine, s, 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->store, 0);
  EXPECT_EQ(d->new_state, kGuerrillaIdle);
  EXPECT_EQ(d->order.kind, kGuerrillaNoOrder);
}

TEST(GuerrillaDecision, IdleUnitPicksAnObjectNoOtherUnitWasSentFor) {
  GirlWorld w;
  const auto a = w.monster(0, 0);
  const auto b = w.monster(0, 100);
  w.projectile(FourCC("ball"), 0, 0);
  w.item(5, 50, FourCC("ball"), 300, 0);
  w.item(6, 60, FourCC("ball"), 400, 0);
  w.item(7, 70, FourCC("ball"), 100, 0);  // beyond the pick-up radius below
  GuerrillaState s;
  s.pickup_radius = 450;
  s.radius = 20480;
  s.units = {girl_unit(a, 1, 0), girl_unit(b, 2, kGuerrillaPickingUp)};
  s.units[1].target = 5;
  w.engine.map_items[2].x = 460;
  const auto d = decide_guerrilla_unit(w.engine, s, 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->store, kGuerrillaStoreTarget);
  EXPECT_EQ(d->value, 6);
  EXPECT_EQ(d->order, (GuerrillaOrder{kGuerrillaOrderPickUp, 0, 0, 0, 0, 6, 60}));
  EXPECT_EQ(d->new_state, kGuerrillaPickingUp);

  // The timid search does not skip the object another unit was sent for.
  const auto found = find_guerrilla_pickup(w.engine, s, a);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->found);
  EXPECT_EQ(found->object_id, 5);
}

TEST(GuerrillaPickup, CandidatesSortedBySignedIdThenPreferred) {
  struct Item {
    std::uint32_t id;
    FourCC definition;
    std::int32_t x;
  };
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::uint16_t object_id;
    std::int32_t distance;
  };
  const Case cases[] = {
      // Ids -3, 5, 7: the two preferred ones follow the first, the later wins though farther.
      {"later preferred wins", {{7, FourCC("ball"), 300}, {5, FourCC("ball"), 200}, {0xFFFD, FourCC("rock"), 100}}, 7, 300},
      {"a preference-8 best gives way only to a nearer one",
       {{2, FourCC("star"), 500}, {4, FourCC("ball"), 600}, {6, FourCC("rock"), 400}}, 6, 400},
      {"other classes and far objects are not candidates",
       {{1, FourCC("ugly"), 10}, {2, FourCC("rock"), 700}, {3, FourCC("rock"), 1000}}, 2, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GirlWorld w;
    const auto m = w.monster(0, 0);
    w.projectile(FourCC("ball"), 0, 6);
    w.projectile(FourCC("rock"), 0, 0);
    w.projectile(FourCC("star"), 0, 8);
    w.projectile(FourCC("ugly"), 3, 6);
    for (const Item& i : c.items) w.item(i.id, 9, i.definition, i.x, 0);
    GuerrillaState s;
    s.pickup_radius = 1000;
    const auto found = find_guerrilla_pickup(w.engine, s, m);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (GuerrillaPickup{true, c.object_id, 9, c.distance}));
  }
}

TEST(GuerrillaPickup, IdentifierOfTheFirstRecordWithTheChosenId) {
  GirlWorld w;
  const auto m = w.monster(0, 0);
  w.projectile(FourCC("ball"), 0, 6);
  SceneryObject stored;
  stored.body.model_handle = 9;
  stored.body.serial_word = 11;
  stored.projectile_tag = FourCC("ball");
  stored.x = 200;
  w.engine.objects.push_back(stored);
  w.item(9, 22, FourCC("ball"), 100, 0);
  GuerrillaState s;
  const auto found = find_guerrilla_pickup(w.engine, s, m);
  ASSERT_TRUE(found);
  // The active record is the best (preferred and later), the stored one was met first.
  EXPECT_EQ(*found, (GuerrillaPickup{true, 9, 11, 100}));
}

TEST(GuerrillaPickup, ObjectsOfEveryListAtRestOnly) {
  GirlWorld w;
  const auto m = w.monster(0, 0);
  w.projectile(FourCC("rock"), 0, 0);
  GuerrillaState s;
  auto found = find_guerrilla_pickup(w.engine, s, m);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->found);

  w.item(3, 0, FourCC("rock"), 10, 0);  // no identifier
  w.item(4, 5, FourCC("rock"), 10, 0);
  w.engine.map_items.back().state = 3;
  ProjectileRecord flying;
  flying.body.model_handle = 6;
  flying.body.serial_word = 7;
  flying.tag_id = FourCC("rock");
  flying.state = 2;
  w.engine.projectile_list.records.push_back(flying);
  flying.body.model_handle = 8;
  flying.state = 4;
  flying.x = 900;
  w.engine.projectile_list.records.push_back(flying);
  HeldObject held;
  held.body.model_handle = 12;
  held.body.serial_word = 13;
  held.tag_id = FourCC("rock");
  held.gone = 2;
  w.engine.converted_projectiles.push_back(held);
  found = find_guerrilla_pickup(w.engine, s, m);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (GuerrillaPickup{true, 8, 7, 900}));
}

TEST(GuerrillaPickup, UnknownDefinitionInRangeFails) {
  GirlWorld w;
  const auto m = w.monster(0, 0);
  w.item(3, 4, FourCC("miss"), 10, 0);
  GuerrillaState s;
  const auto found = find_guerrilla_pickup(w.engine, s, m);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().site, kGuerrillaPickupCatalogSite);
  EXPECT_NE(found.error().reason.find("isn't in the catalog"), std::string::npos);

  s.units = {girl_unit(m, 1, 0)};
  const auto decided = decide_guerrilla_unit(w.engine, s, 0);
  ASSERT_FALSE(decided);
  EXPECT_EQ(decided.error().site, kGuerrillaDecisionCatalogSite);

  // Out of range it is never looked up.
  w.engine.map_items[0].x = 30000;
  EXPECT_TRUE(find_guerrilla_pickup(w.engine, s, m));
}

TEST(GuerrillaOrders, AreaAttackCostsThirtySixBudgetBytes) {
  GirlWorld w;
  const auto m = w.monster(0, 0);
  w.engine.map_attack_budget = 16384 - 36;
  const GuerrillaOrder attack{kGuerrillaOrderAreaAttack, 700, 0, 10, 20, 0, 0};
  ASSERT_TRUE(issue_guerrilla_order(w.engine, 0, m, attack));
  ASSERT_EQ(w.engine.map_attacks.size(), 1u);
  EXPECT_EQ(w.engine.map_attack_budget, 16384);
  const MapAttackRequest& r = w.engine.map_attacks[0];
  EXPECT_EQ(r.units, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{m, 1}}));
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 20);
  EXPECT_EQ(r.no_radius, 0u);
  EXPECT_EQ(r.radius, 700);
  // Over the budget: dropped without an error.
  ASSERT_TRUE(issue_guerrilla_order(w.engine, 0, m, attack));
  EXPECT_EQ(w.engine.map_attacks.size(), 1u);
}

TEST(GuerrillaOrders, TraceLinesByKind) {
  GirlTraceScope trace;
  GirlWorld w;
  const auto m = w.monster(0, 0);
  ASSERT_TRUE(issue_guerrilla_order(w.engine, 96, m, GuerrillaOrder{kGuerrillaOrderMoveFacing, 0, 0x8000, 300, 40, 0, 0}));
  ASSERT_TRUE(issue_guerrilla_order(w.engine, 96, m, GuerrillaOrder{kGuerrillaOrderMove, 0, 0, 5, 6, 0, 0}));
  ASSERT_TRUE(issue_guerrilla_order(w.engine, 96, m, GuerrillaOrder{kGuerrillaOrderAreaAttack, 9, 0, 7, 8, 0, 0}));
  const auto lines = guerrilla_trace_take();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (GuerrillaTraceLine{96, "M 0 flags=0x10 form=0 facing=32768 x=300 y=40 source=-2"}));
  EXPECT_EQ(lines[1].text, "M 0 flags=0x0 form=0 facing=0 x=5 y=6 source=-2");
  EXPECT_EQ(lines[2].text, "A 0 flags=0x0 x=7 y=8 radius=9");
  ASSERT_EQ(w.engine.movement_orders.size(), 2u);
  EXPECT_EQ(w.engine.movement_orders[0].points, (std::vector<PathPoint>{{300, 40}}));
}

TEST(GuerrillaTrace, NothingWrittenWhileOff) {
  guerrilla_trace_disable();
  GirlWorld w;
  w.monster(0, 0);
  w.set({param("subj", kParamMonster, w.subjects())});
  ASSERT_TRUE(w.run());
  EXPECT_FALSE(guerrilla_trace_enabled());
  EXPECT_TRUE(guerrilla_trace_take().empty());
}

TEST(GuerrillaAction, BuildsTheStateFromItsParameters) {
  GirlWorld w;
  w.monster(0, 0);
  w.monster(0, 0, 1);
  w.monster(0, 0);
  w.hold(2, 4);
  std::vector<std::int32_t> subjects = {0, 3, 77, 1, 2};
  w.set({param("subj", kParamMonster, subjects), param("radi", kParamDistance, {9000}),
         param("prra", kParamDistance, {700}), param("reev", kParamInt, {3}),
         param("wayp", kParamPoint2d, {400, 500, 600, 700}, 2)});
  ASSERT_EQ(w.run(), MapActionResult{0});
  ASSERT_EQ(w.actions.guerrilla_states.count(0), 1u);
  const GuerrillaState& s = w.actions.guerrilla_states.at(0);
  ASSERT_EQ(s.units.size(), 3u);
  EXPECT_EQ(s.units[0].monster, 2u);
  EXPECT_EQ(s.units[0].flags, kGuerrillaHoldsObject);
  EXPECT_EQ(s.units[1].monster, 0u);
  EXPECT_EQ(s.units[1].flags, 0);
  EXPECT_EQ(s.units[2].monster, 1u);
  EXPECT_EQ(s.units[2].flags, kGuerrillaNeverPicksUp);
  EXPECT_EQ(s.radius, 9000);
  EXPECT_EQ(s.pickup_radius, 700);
  EXPECT_EQ(s.reevaluation, 3);
  EXPECT_EQ(s.rally_x, 400);
  EXPECT_EQ(s.rally_y, 500);
  EXPECT_EQ(s.flags, kGuerrillaExecuted | kGuerrillaHasRallyPoint);
  EXPECT_EQ(s.near_ratio, 64);
  EXPECT_EQ(s.far_ratio, 256);
  EXPECT_EQ(w.counts.count(kGuerrillaDelaySite), 0u) << "no draw without a delay";
}

TEST(GuerrillaAction, DefaultsAndSixtyFourSubjectsAtMost) {
  GirlWorld w;
  for (int i = 0; i < 70; ++i) w.monster(0, 0);
  w.set({param("subj", kParamMonster, w.subjects())});
  ASSERT_TRUE(w.run());
  const GuerrillaState& s = w.actions.guerrilla_states.at(0);
  EXPECT_EQ(s.units.size(), 64u);
  EXPECT_EQ(s.radius, 20480);
  EXPECT_EQ(s.pickup_radius, 20480);
  EXPECT_EQ(s.reevaluation, 1);
  EXPECT_EQ(s.flags, kGuerrillaExecuted);
}

TEST(GuerrillaAction, DelayDrawsOneCountdownPerUnit) {
  GirlWorld w;
  for (int i = 0; i < 3; ++i) w.monster(0, 0);
  w.set({param("subj", kParamMonster, w.subjects()), param("dela", kParamInt, {5}), param("timd", kParamFlag, {}, 0)});
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.counts.count(kGuerrillaDelaySite), 3u);
  for (const GuerrillaUnit& u : w.actions.guerrilla_states.at(0).units) {
    // One countdown step was taken; units whose countdown ran out reloaded it with 1.
    EXPECT_GE(u.timer, -1);
    EXPECT_LE(u.timer, 3);
  }
}

TEST(GuerrillaAction, NoSubjectFoundDeactivatesWithoutStoring) {
  GirlWorld w;
  w.set({param("subj", kParamMonster, {40, 41})});
  EXPECT_EQ(w.run(), kMapActionDeactivate);
  EXPECT_TRUE(w.actions.guerrilla_states.empty());
}

TEST(GuerrillaAction, LostUnitsRunTheCasualtyListAndLastLossKeepsTheOldState) {
  GirlWorld w;
  w.monster(0, 0);
  w.monster(0, 0);
  w.monster(0, 0);
  w.set({param("subj", kParamMonster, w.subjects()), param("casu", kParamAction, {11})});
  ASSERT_TRUE(w.run());
  w.engine.monsters[0].id = 90;  // its slot reused
  w.engine.monsters[2].id = 0;
  ASSERT_EQ(w.run(), MapActionResult{0});
  EXPECT_NE(w.actions.actions[1].flags & kMapActionActive, 0u);
  const GuerrillaState kept = w.actions.guerrilla_states.at(0);
  ASSERT_EQ(kept.units.size(), 1u);
  EXPECT_EQ(kept.units[0].monster, 1u);

  w.actions.actions[1].flags = 0;
  w.engine.monsters[1].id = 0;
  EXPECT_EQ(w.run(), kMapActionDeactivate);
  EXPECT_NE(w.actions.actions[1].flags & kMapActionActive, 0u);
  EXPECT_EQ(w.actions.guerrilla_states.at(0), kept);
}

TEST(GuerrillaAction, GoldenTraceOfANormalBand) {
  GirlTraceScope trace;
  GirlWorld w;
  w.monster(1000, 1000, 0, 300);
  w.monster(5000, -500, 0, 200);
  w.monster(0, 0);
  w.monster(9000, 9000, 1, 0x10064);
  w.enemy(1, 5000, 1000, 500, 500, 0xC000);
  GuerrillaState s;
  s.units = {girl_unit(0, 1, 0), girl_unit(1, 2, 0), girl_unit(2, 99, 0), girl_unit(3, 4, 7, 0x2)};
  s.units[3].target = 5;
  s.flags = kGuerrillaExecuted;
  s.team = 0;
  w.actions.guerrilla_states[0] = s;
  ASSERT_EQ(w.run(), MapActionResult{0});
  EXPECT_EQ(girl_texts(), (std::vector<std::string>{
                              "E 0 id=10",
                              "A 0 flags=0x0 x=5000 y=1000 radius=500",
                              "M 1 flags=0x10 form=0 facing=0 x=8072 y=1000 source=-2",
                              "G 0 count=3 flags=0x1 wayp=0,0 radi=20480 prra=20480 team=0 | 0:0:1:300:3:0:0x0 "
                              "1:1:2:200:3:0:0x0 2:3:4:100:7:5:0x2",
                              "R 0 result=0",
                          }));
  EXPECT_EQ(w.engine.map_attacks.size(), 1u);
}

TEST(GuerrillaAction, ErrorKeepsTheLastCompleteState) {
  GirlTraceScope trace;
  GirlWorld w;
  w.monster(0, 0);
  w.monster(0, 50);
  w.set({param("subj", kParamMonster, w.subjects())});
  ASSERT_TRUE(w.run());
  const GuerrillaState kept = w.actions.guerrilla_states.at(0);
  guerrilla_trace_take();
  w.engine.monsters[1].id = 0;  // lost before the failing decision
  w.item(3, 4, FourCC("miss"), 10, 0);
  const auto result = w.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().site, kGuerrillaDecisionCatalogSite);
  EXPECT_EQ(w.actions.guerrilla_states.at(0), kept);
  EXPECT_EQ(girl_texts(), (std::vector<std::string>{"E 0 id=10"}));
}

TEST(GuerrillaTimid, RatioBands) {
  struct Case {
    const char* name;
    std::int32_t distance;  // in front of a group of reach 1000 at the origin facing +x
    std::uint16_t state;
    std::uint16_t flags;
    std::uint16_t new_state;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"close: area attack", 249, 0, 0, kGuerrillaAreaAttack, {"A 0 flags=0x0 x=0 y=0 radius=1000"}},
      {"near ratio: moves round", 250, 0, 0, 0, {"M 0 flags=0x10 form=0 facing=30720 x=980 y=-196 source=-2"}},
      {"at 256 not pulled back, unarmed: searches", 1000, 0, 0, kGuerrillaSearching, {}},
      {"at 256 armed: stops", 1000, 4, 1, kGuerrillaIdle, {"S 0 type=4 source=-2"}},
      {"far: area attack", 2000, 0, 0, kGuerrillaFarAttack, {"A 0 flags=0x0 x=0 y=0 radius=1000"}},
      {"far again, unarmed: searches", 2000, kGuerrillaFarAttack, 0, kGuerrillaSearching, {}},
      {"far again, armed: attacks", 2000, kGuerrillaFarAttack, 2, kGuerrillaFarAttack,
       {"A 0 flags=0x0 x=0 y=0 radius=1000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GirlTraceScope trace;
    GirlWorld w;
    w.monster(c.distance, 0);
    if ((c.flags & 1) != 0) w.hold(0, 3);
    w.enemy(1, 0, 0, 600, 400);
    w.set({param("timd", kParamFlag, {1})});
    GuerrillaState s;
    s.units = {girl_unit(0, 1, c.state, c.flags)};
    s.reevaluation = 3;
    w.actions.guerrilla_states[0] = s;
    ASSERT_EQ(w.run(), MapActionResult{0});
    const GuerrillaUnit& u = w.actions.guerrilla_states.at(0).units[0];
    EXPECT_EQ(u.state, c.new_state);
    EXPECT_EQ(u.timer, c.new_state == kGuerrillaSearching ? 0 : 3);
    std::vector<std::string> texts = girl_texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end() - 2), c.lines);
  }
}

TEST(GuerrillaTimid, BehindTheGroupArmedUnitsAttack) {
  GirlWorld w;
  w.monster(-3000, 0);
  w.hold(0, 3);
  w.enemy(1, 0, 0, 600, 400);
  w.set({param("subj", kParamMonster, w.subjects()), param("timd", kParamFlag, {}, 0)});
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.actions.guerrilla_states.at(0).units[0].state, kGuerrillaAreaAttack);
  ASSERT_EQ(w.engine.map_attacks.size(), 1u);
  EXPECT_EQ(w.engine.map_attacks[0].radius, 1000);
}

TEST(GuerrillaTimid, ReachZeroFailsAndKeepsTheOldState) {
  GirlTraceScope trace;
  GirlWorld w;
  w.monster(500, 0);
  w.enemy(1, 0, 0, 300, -300);
  w.set({param("timd", kParamFlag, {1})});
  GuerrillaState s;
  s.units = {girl_unit(0, 1, 0)};
  w.actions.guerrilla_states[0] = s;
  const auto result = w.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().site, 454u);
  EXPECT_EQ(result.error().reason, "girl timid: an enemy group of reach 0");
  EXPECT_EQ(w.actions.guerrilla_states.at(0), s);
  EXPECT_EQ(girl_texts(), (std::vector<std::string>{"E 0 id=10"}));
}

TEST(GuerrillaTimid, NoEnemyRalliesOrSearches) {
  struct Case {
    const char* name;
    bool rally;
    std::uint16_t state;
    std::uint16_t flags;
    std::uint16_t new_state;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"rally", true, 0, 0, 0, {"M 0 flags=0x0 form=0 facing=0 x=-50 y=60 source=-2"}},
      {"state 10 unarmed never rallies", true, 10, 0, kGuerrillaSearching, {}},
      {"state 10 armed rallies", true, 10, 2, 10, {"M 0 flags=0x0 form=0 facing=0 x=-50 y=60 source=-2"}},
      {"no rally point, armed: stops", false, 0, 2, 0, {"S 0 type=4 source=-2"}},
      {"no rally point, unarmed: searches", false, 4, 0, kGuerrillaSearching, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GirlTraceScope trace;
    GirlWorld w;
    w.monster(0, 0, (c.flags & 2) != 0 ? 1 : 0);
    w.set({param("timd", kParamFlag, {1})});
    GuerrillaState s;
    s.units = {girl_unit(0, 1, c.state, c.flags)};
    if (c.rally) {
      s.flags = kGuerrillaHasRallyPoint;
      s.rally_x = -50;
      s.rally_y = 60;
    }
    w.actions.guerrilla_states[0] = s;
    ASSERT_TRUE(w.run());
    EXPECT_EQ(w.actions.guerrilla_states.at(0).units[0].state, c.new_state);
    std::vector<std::string> texts = girl_texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end() - 2), c.lines);
  }
}

TEST(GuerrillaTimid, CountdownsWithoutDelayAndReloadOfOne) {
  GirlTraceScope trace;
  GirlWorld w;
  w.monster(0, 0);
  w.set({param("subj", kParamMonster, w.subjects()), param("timd", kParamFlag, {}, 0),
         param("wayp", kParamPoint2d, {3000, 0}, 1)});
  std::vector<std::size_t> moves;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(w.run());
    std::size_t n = 0;
    for (const std::string& t : girl_texts()) n += t.starts_with("M ") ? 1 : 0;
    moves.push_back(n);
  }
  EXPECT_EQ(moves, (std::vector<std::size_t>{1, 0, 1, 0}));
  const auto lines = w.actions.guerrilla_states.at(0);
  EXPECT_EQ(lines.units[0].timer, 0);
}

TEST(GuerrillaTimid, HeldObjectEndsAPickUpAndTheUnitActsAtOnce) {
  GirlTraceScope trace;
  GirlWorld w;
  w.monster(0, 0);
  w.hold(0, 3);
  w.set({param("timd", kParamFlag, {1})});
  GuerrillaState s;
  s.units = {girl_unit(0, 1, kGuerrillaPickingUp, 0, 5)};
  s.reevaluation = 4;
  s.team = 0;
  w.actions.guerrilla_states[0] = s;
  ASSERT_TRUE(w.run());
  const GuerrillaUnit& u = w.actions.guerrilla_states.at(0).units[0];
  EXPECT_EQ(u.flags, kGuerrillaHoldsObject);
  EXPECT_EQ(u.state, kGuerrillaIdle);
  EXPECT_EQ(u.timer, 4);
  EXPECT_NE(w.engine.monsters[0].flags & 0x80000000u, 0u) << "the stop command reached the monster";
  EXPECT_EQ(girl_texts(), (std::vector<std::string>{"E 0 id=10", "S 0 type=4 source=-2",
                                                    "T 0 count=1 team=0 | 0:0:1:0:0:0:0x1", "R 0 result=0"}));
}

TEST(GuerrillaTimid, SearchingUnitIsSentForTheObject) {
  GirlTraceScope trace;
  GirlWorld w;
  w.monster(0, 0);
  w.engine.monsters[0].speed = 10;
  w.engine.gameplay_version = 1600;
  w.projectile(FourCC("rock"), 0, 0);
  w.item(8, 3, FourCC("rock"), 1000, 0);
  w.set({param("timd", kParamFlag, {1})});
  GuerrillaState s;
  s.units = {girl_unit(0, 1, kGuerrillaSearching)};
  w.actions.guerrilla_states[0] = s;
  ASSERT_TRUE(w.run());
  const GuerrillaUnit& u = w.actions.guerrilla_states.at(0).units[0];
  EXPECT_EQ(u.state, kGuerrillaPickingUp);
  EXPECT_EQ(u.timer, 1000 / 320 + 2);
  const auto texts = girl_texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1], "P 0 object=8 identifier=3 source=-2");
}

TEST(GuerrillaDispatch, GirlIsRouted) {
  GirlWorld w;
  w.monster(0, 0);
  w.set({param("subj", kParamMonster, w.subjects())});
  MapActionContext c = w.context();
  EXPECT_EQ(dispatch_map_action(w.actions, 0, c), MapActionResult{0});
  EXPECT_EQ(w.actions.guerrilla_states.size(), 1u);
}

}  // namespace
}  // namespace tamarack::sim
