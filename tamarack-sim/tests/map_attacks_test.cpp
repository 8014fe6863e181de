#include "tamarack/sim/map_attacks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

// Four teams, none allied unless a test says so. Definition 0: strength 1, pairing value 0;
// definition 1: strength 1, pairing value 3, flag 0x40; definition 2: flag 0x80 (a member
// attackers of flag 0x40 prefer); definition 3: class 1.
struct MapAttackWorld {
  EngineWorld engine = empty_engine_world();

  MapAttackWorld() {
    engine.players_record.teams.resize(4);
    engine.players_record.slots = {PlayerSlot{1, 1, 0, 0, 0}};
    engine.local_player = 0;
    engine.definitions.resize(4);
    for (MonsterDefinition& d : engine.definitions) d.word_498 = 1;
    engine.definitions[1].word_500 = 3;
    engine.definitions[1].flags = 0x40;
    engine.definitions[2].flags = 0x80;
    engine.definitions[3].monster_class = 1;
  }

  std::uint64_t add(std::int16_t team, std::int32_t x, std::int32_t y, std::uint64_t definition = 0) {
    Monster m;
    m.id = static_cast<std::uint16_t>(engine.monsters.size() + 1);
    m.index = engine.monsters.size();
    m.team = team;
    m.owner = 0;
    m.x = x;
    m.y = y;
    m.definition_index = definition;
    engine.monsters.push_back(m);
    return engine.monsters.size() - 1;
  }

  // A summary (its own cluster's lead) of the team at (x, y).
  std::size_t summary(std::int16_t team, std::int32_t x, std::int32_t y, std::int16_t strength,
                      std::vector<std::uint64_t> members, std::int16_t radius = 0) {
    SpatialGroup g;
    g.clustered = 1;
    g.cluster = engine.spatial_groups.size();
    g.is_lead = 1;
    g.lead.x = x;
    g.lead.y = y;
    g.lead.team = team;
    g.lead.reach = radius;
    g.lead.weight = strength;
    g.lead.monster_count = static_cast<std::int16_t>(members.size());
    g.members = std::move(members);
    g.team = team;
    g.x = x;
    g.y = y;
    engine.spatial_groups.push_back(std::move(g));
    return engine.spatial_groups.size() - 1;
  }

  static MapAttackRequest request(std::vector<std::uint64_t> units, const EngineWorld& engine) {
    MapAttackRequest r;
    for (const std::uint64_t u : units) r.units.emplace_back(u, engine.monsters[u].id);
    r.no_radius = 1;
    return r;
  }
};

TEST(MapAttackQueue, EachRequestCostsFourPerUnitAndThirtyTwoWithinTheLimit) {
  struct Case {
    std::int32_t budget;
    std::size_t units;
    bool queued;
  };
  const Case cases[] = {
      {0, 3, true},                  // 44
      {16384 - 36, 1, true},         // exactly at the limit
      {16384 - 35, 1, false},        // one past it
      {16384, 0, false},             // no units: nothing, not even at the limit
      {0, 4088, true},               // 16384 exactly
      {0, 4089, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    MapAttackWorld w;
    std::vector<std::uint64_t> units;
    for (std::size_t i = 0; i < c.units; ++i) units.push_back(w.add(0, 0, 0));
    w.engine.map_attack_budget = c.budget;
    queue_map_attack(w.engine, units, MapAttackArea{10, 20, 0, 300});
    if (c.queued) {
      ASSERT_EQ(w.engine.map_attacks.size(), 1u);
      const MapAttackRequest& r = w.engine.map_attacks[0];
      EXPECT_EQ(r.units.size(), c.units);
      EXPECT_EQ(r.units.back(), (std::pair<std::uint64_t, std::uint64_t>{c.units - 1, c.units}));
      EXPECT_EQ(std::tuple(r.x, r.y, r.no_radius, r.radius), std::tuple(10, 20, 0u, 300));
      EXPECT_EQ(w.engine.map_attack_budget, c.budget + 4 * static_cast<std::int32_t>(c.units) + 32);
    } else {
      EXPECT_TRUE(w.engine.map_attacks.empty());
      EXPECT_EQ(w.engine.map_attack_budget, c.budget);
    }
  }
}

TEST(MapAttackAssignment, UnitsSpreadOverEnemySummariesByDistanceAndRatio) {
  MapAttackWorld w;
  const std::uint64_t a = w.add(0, 0, 0);
  const std::uint64_t b = w.add(0, 0, 0);
  const std::uint64_t c = w.add(0, 0, 0);
  w.summary(0, 100, 0, 5, {a});       // own team
  w.summary(2, 1000, 0, 2, {});       // A: score 9240 + 6144
  w.summary(3, 3000, 0, 2, {});       // B: score 7240 + 6144
  std::vector<SummaryAssignment> assignments;
  const MapAttackRequest requests[] = {MapAttackWorld::request({a, b, c}, w.engine)};
  assign_map_attacks(w.engine, requests, assignments);
  ASSERT_EQ(assignments.size(), 3u);
  EXPECT_TRUE(assignments[0].attackers.empty());
  // After one attacker A's ratio is 0x8000 and its score drops by 2048 below B's; after B's
  // first attacker both are equal in ratio and A is nearer again.
  EXPECT_EQ(assignments[1].attackers, (std::vector<std::uint64_t>{a, c}));
  EXPECT_EQ(assignments[2].attackers, (std::vector<std::uint64_t>{b}));
  EXPECT_EQ(assignments[1].strength_sum, 2);
  EXPECT_EQ(assignments[1].ratio, 0x10000);
  EXPECT_EQ(assignments[2].ratio, 0x8000);
  EXPECT_EQ(w.engine.map_attack_budget, 48);
}

TEST(MapAttackAssignment, AlliesAndTheAreaLimitTheCandidates) {
  MapAttackWorld w;
  const std::uint64_t a = w.add(0, 0, 0);
  w.engine.alliances[0] = 0x2;                // team 0 counts team 1 as allied
  w.summary(1, 500, 0, 5, {});                // allied
  w.summary(2, 9000, 0, 5, {}, 1000);         // edge 8000 from the area's centre
  w.summary(3, 20000, 0, 5, {});              // far away, but the nearest is out of the area
  MapAttackRequest r = MapAttackWorld::request({a}, w.engine);
  r.no_radius = 0;
  r.radius = 8000;
  std::vector<SummaryAssignment> assignments;
  assign_map_attacks(w.engine, std::span(&r, 1), assignments);
  EXPECT_TRUE(assignments[0].attackers.empty());
  EXPECT_EQ(assignments[1].attackers, (std::vector<std::uint64_t>{a}));
  EXPECT_TRUE(assignments[2].attackers.empty());

  r.radius = 7999;  // now only the far one... which lies outside too
  assign_map_attacks(w.engine, std::span(&r, 1), assignments);
  EXPECT_TRUE(assignments[1].attackers.empty());
  EXPECT_TRUE(assignments[2].attackers.empty());
}

TEST(MapAttackAssignment, EdgeCasesOfStrengthBudgetAndStaleUnits) {
  {
    SCOPED_TRACE("the same unit in two requests: the later first, counted twice");
    MapAttackWorld w;
    const std::uint64_t a = w.add(0, 0, 0);
    const std::uint64_t b = w.add(0, 0, 0);
    w.summary(2, 1000, 0, 4, {});
    const MapAttackRequest requests[] = {MapAttackWorld::request({a}, w.engine),
                                         MapAttackWorld::request({b, a}, w.engine)};
    std::vector<SummaryAssignment> assignments;
    assign_map_attacks(w.engine, requests, assignments);
    EXPECT_EQ(assignments[0].attackers, (std::vector<std::uint64_t>{b, a, a}));
    EXPECT_EQ(assignments[0].strength_sum, 3);
    EXPECT_EQ(assignments[0].ratio, (3 << 16) / 4);
  }
  {
    SCOPED_TRACE("a summary of strength 0 scores low after its first attacker");
    MapAttackWorld w;
    const std::uint64_t a = w.add(0, 0, 0);
    const std::uint64_t b = w.add(0, 0, 0);
    w.summary(2, 1000, 0, 0, {});
    w.summary(3, 9000, 0, 100, {});
    std::vector<SummaryAssignment> assignments;
    const MapAttackRequest requests[] = {MapAttackWorld::request({a, b}, w.engine)};
    assign_map_attacks(w.engine, requests, assignments);
    EXPECT_EQ(assignments[0].attackers, (std::vector<std::uint64_t>{a}));
    EXPECT_EQ(assignments[0].ratio, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(assignments[1].attackers, (std::vector<std::uint64_t>{b}));
  }
  {
    SCOPED_TRACE("a full budget counts the strength but keeps no attacker");
    MapAttackWorld w;
    const std::uint64_t a = w.add(0, 0, 0);
    const std::uint64_t b = w.add(0, 0, 0);
    w.summary(2, 1000, 0, 0x100, {});
    w.engine.map_attack_budget = 16384 - 16;
    std::vector<SummaryAssignment> assignments;
    const MapAttackRequest requests[] = {MapAttackWorld::request({a, b}, w.engine)};
    assign_map_attacks(w.engine, requests, assignments);
    EXPECT_EQ(assignments[0].attackers, (std::vector<std::uint64_t>{a}));
    EXPECT_EQ(assignments[0].strength_sum, 2);
    EXPECT_EQ(assignments[0].ratio, 0x200);
    EXPECT_EQ(w.engine.map_attack_budget, 16384);
  }
  for (const std::int32_t version : {1700, 1701}) {
    SCOPED_TRACE(version);
    MapAttackWorld w;
    w.engine.gameplay_version = version;
    const std::uint64_t a = w.add(0, 0, 0);
    const std::uint64_t resting = w.add(0, 0, 0);
    w.engine.monsters[resting].flags = 0x101;  // class 0 with both bits: never assigned
    const std::uint64_t past = 99;
    w.summary(2, 1000, 0, 4, {});
    MapAttackRequest r = MapAttackWorld::request({a, resting}, w.engine);
    r.units[0].second = 77;  // the slot now holds another monster
    r.units.emplace_back(past, 5);
    std::vector<SummaryAssignment> assignments;
    assign_map_attacks(w.engine, std::span(&r, 1), assignments);
    EXPECT_EQ(assignments[0].attackers, version >= 1701 ? std::vector<std::uint64_t>{} : std::vector<std::uint64_t>{a});
  }
}

TEST(MapAttackRun, AttackersArePairedWithMembersAndOrderedPerMember) {
  MapAttackWorld w;
  w.engine.attack_order_log.emplace();
  const std::uint64_t near_member = w.add(2, 1000, 0);
  const std::uint64_t flagged_member = w.add(2, 1600, 0, 2);
  const std::uint64_t plain = w.add(0, 900, 0);
  const std::uint64_t picky = w.add(0, 900, 0, 1);  // flag 0x40 and pairing value 3
  const std::uint64_t second = w.add(0, 950, 0);
  w.summary(2, 1300, 0, 10, {near_member, flagged_member}, 300);
  queue_map_attack(w.engine, std::vector<std::uint64_t>{plain, picky, second}, MapAttackArea{0, 0, 1, 0});
  ASSERT_TRUE(run_map_attacks(w.engine));
  EXPECT_TRUE(w.engine.map_attacks.empty());
  // Reversed: second, picky, plain. The plain ones go to the nearest member; the picky one's
  // pairing value (3 * 128) and bonus (0x400) outweigh the 600 units to the flagged member.
  ASSERT_EQ(w.engine.map_action_records.size(), 2u);
  const MapActionRecord& first = w.engine.map_action_records[0];
  EXPECT_EQ(first.first, (std::vector<std::uint64_t>{second, plain}));
  EXPECT_EQ(first.second, (std::vector<std::uint64_t>{near_member}));
  EXPECT_EQ(std::tuple(first.requester, first.flags), std::tuple(-2, 4u));
  EXPECT_EQ(w.engine.map_action_records[1].first, (std::vector<std::uint64_t>{picky}));
  EXPECT_EQ(w.engine.map_action_records[1].second, (std::vector<std::uint64_t>{flagged_member}));
  ASSERT_EQ(w.engine.attack_order_log->size(), 3u);
  EXPECT_EQ((*w.engine.attack_order_log)[2], (AttackOrderEntry{picky, 4, static_cast<std::int16_t>(flagged_member)}));
  EXPECT_EQ(w.engine.map_attack_budget, 3 * 4 + 32 + 3 * 16);
}

TEST(MapAttackRun, PairedAttackersPerSummaryAndChunksFollowTheVersion) {
  struct Case {
    std::int32_t version;
    std::vector<std::size_t> chunks;
  };
  const Case cases[] = {
      {1600, {126, 126, 126, 23}},  // all 401 paired
      {1601, {126, 126, 126, 22}},  // at most 400
      {1300, std::vector<std::size_t>(13, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    MapAttackWorld w;
    w.engine.gameplay_version = c.version;
    const std::uint64_t target = w.add(2, 1000, 0);
    std::vector<std::uint64_t> units;
    const std::size_t n = c.version == 1300 ? 390 : 401;
    for (std::size_t i = 0; i < n; ++i) units.push_back(w.add(0, 0, 0));
    w.summary(2, 1000, 0, 10, {target});
    queue_map_attack(w.engine, units, MapAttackArea{0, 0, 1, 0});
    ASSERT_TRUE(run_map_attacks(w.engine));
    std::vector<std::size_t> sizes;
    for (const MapActionRecord& r : w.engine.map_action_records) sizes.push_back(r.first.size());
    EXPECT_EQ(sizes, c.chunks);
    EXPECT_EQ(w.engine.map_action_records.front().first.front(), units.back()) << "reversed";
  }
}

TEST(MapAttackRun, NothingQueuedStillStartsThePendingMoves) {
  MapAttackWorld w;
  const std::uint64_t a = w.add(0, 0, 0);
  w.engine.monster_motion_records.resize(1);
  w.engine.movement_orders.push_back(MovementOrder{{PathPoint{5, 5}}, a, 0, 0, 0});
  ASSERT_TRUE(run_map_attacks(w.engine));
  EXPECT_EQ(w.engine.movement_orders.size(), 1u) << "a monster without a movement record keeps its order";
  EXPECT_TRUE(w.engine.map_action_records.empty());
}

TEST(GroupAttackOrder, RecordsCappedListsThenOrdersOrRefuses) {
  for (const std::int32_t version : {1300, 1301}) {
    SCOPED_TRACE(version);
    MapAttackWorld w;
    w.engine.gameplay_version = version;
    w.engine.attack_order_log.emplace();
    std::vector<std::uint64_t> attackers;
    std::vector<std::uint64_t> targets;
    for (int i = 0; i < 130; ++i) attackers.push_back(w.add(0, 0, 0));
    for (int i = 0; i < 130; ++i) targets.push_back(w.add(2, 100, 0));
    ASSERT_TRUE(order_group_attack(w.engine, 7, 0x10, attackers, targets));
    const std::size_t cap = version > 1300 ? 126 : 30;
    ASSERT_EQ(w.engine.map_action_records.size(), 1u);
    EXPECT_EQ(w.engine.map_action_records[0].first.size(), cap);
    EXPECT_EQ(w.engine.map_action_records[0].second.size(), cap);
    EXPECT_EQ(w.engine.map_action_records[0].requester, 7);
    EXPECT_EQ(w.engine.attack_order_log->size(), cap);
  }
  MapAttackWorld w;
  w.engine.attack_order_log.emplace();
  const std::uint64_t a = w.add(0, 0, 0);
  const std::uint64_t t = w.add(2, 0, 0);
  const std::uint64_t one[] = {a};
  const std::uint64_t aim[] = {t};
  EXPECT_EQ(order_group_attack(w.engine, -1, 4, one, aim),
            std::unexpected(EngineError{"a local player's TARGET command from the map actions", 218}));
  ASSERT_EQ(w.engine.map_action_records.size(), 1u);
  EXPECT_EQ(w.engine.map_action_records[0].requester, -1);
  EXPECT_TRUE(w.engine.attack_order_log->empty());
}

TEST(MeleeTargetChoice, NearestOrStrongerEnemyAndTheSpread) {
  MapAttackWorld w;
  const std::uint64_t a = w.add(0, 0, 0);
  const std::uint64_t b = w.add(0, 2000, 0);
  const std::uint64_t units[] = {a, b};  // centre (1000, 0), spread 1000
  w.summary(0, 1000, 0, 5, {});          // own team
  w.summary(2, 5000, 0, 5, {});          // m 4000
  w.summary(3, 5500, 0, 50, {});         // m 4500: stronger, within prefer
  EXPECT_EQ(choose_melee_target_summary(w.engine, units, {}, MeleeTargetSettings{600, 0}),
            (MeleeTargetDecision{kMeleeMove, 5500, 0, 2}));
  EXPECT_EQ(choose_melee_target_summary(w.engine, units, {}, MeleeTargetSettings{600, 1}),
            (MeleeTargetDecision{kMeleeMove, 5000, 0, 2}));
  EXPECT_EQ(choose_melee_target_summary(w.engine, units, {}, MeleeTargetSettings{400, 0}),
            (MeleeTargetDecision{kMeleeMove, 5000, 0, 2}));
  w.summary(2, 1500, 300, 5, {});  // m = 500 + 150 < spread
  EXPECT_EQ(choose_melee_target_summary(w.engine, units, {}, MeleeTargetSettings{0, 1}).decision, kMeleeEnemyNear);

  MapAttackWorld alone;
  const std::uint64_t u = alone.add(0, 0, 0);
  alone.summary(0, 100, 0, 5, {});
  EXPECT_EQ(choose_melee_target_summary(alone.engine, std::span(&u, 1), {}, MeleeTargetSettings{}).decision,
            kMeleeNoEnemy);
}

TEST(MeleeTargetChoice, EngagedUnitsLimitTheChoiceToSummariesTheyAreAt) {
  for (const std::int32_t version : {1300, 1301}) {
    SCOPED_TRACE(version);
    MapAttackWorld w;
    w.engine.gameplay_version = version;
    const std::uint64_t a = w.add(0, 0, 0);
    const std::uint64_t engaged = w.add(0, 0, 0);
    const std::uint64_t enemy = w.add(2, 5000, 0);
    const std::uint64_t other = w.add(3, 3000, 0);
    w.summary(2, 5000, 0, 5, {enemy});
    w.summary(3, 3000, 0, 5, {other});
    // The engaged unit is a member of the first summary only.
    w.engine.spatial_groups[0].members.push_back(engaged);
    const std::uint64_t units[] = {a};
    const std::uint64_t busy[] = {engaged};
    const MeleeTargetDecision d = choose_melee_target_summary(w.engine, units, busy, MeleeTargetSettings{});
    // Up to 1300 any summary with members qualifies (the nearer one); later only the one the
    // engaged unit belongs to.
    EXPECT_EQ(d, (MeleeTargetDecision{kMeleeMove, version > 1300 ? 5000 : 3000, 0, 1}));
  }
}

}  // namespace
}  // namespace tamarack::sim

namespace tamarack::sim {
namespace {

TEST(MapAttackRun, TheMapActionUpdateClosesWithTheQueuedAttacks) {
  MapAttackWorld w;
  w.engine.attack_order_log.emplace();
  w.engine.terrain = common::CowPtr<Terrain>::make();
  w.engine.terrain.mut().width = 16;
  w.engine.terrain.mut().height = 16;
  const std::uint64_t attacker = w.add(0, 1000, 1000);
  const std::uint64_t enemy = w.add(2, 2000, 1000);
  MapActions actions;
  MapAction atta;
  atta.id = 3;
  atta.type_code = common::FourCC("atta").be();
  atta.flags = kMapActionInitiallyActive;
  atta.expiry = kExpiryNever;
  atta.params = {MapActionParam{{w.engine.monsters[attacker].id}, common::FourCC("subj"), kParamMonster, 1},
                 MapActionParam{{}, common::FourCC("_all"), kParamFlag, 1}};
  actions.actions.push_back(atta);
  w.engine.map_attacks.emplace_back();  // left from an earlier tick: dropped
  std::uint32_t state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActionContext context{w.engine, EngineRng(state, counts, total), 0};
  ASSERT_TRUE(update_map_actions(actions, context));
  EXPECT_TRUE(w.engine.map_attacks.empty());
  EXPECT_EQ(w.engine.map_attack_budget, 36 + 16);
  ASSERT_EQ(w.engine.map_action_records.size(), 1u);
  EXPECT_EQ(w.engine.map_action_records[0].first, (std::vector<std::uint64_t>{attacker}));
  EXPECT_EQ(w.engine.map_action_records[0].second, (std::vector<std::uint64_t>{enemy}));
  EXPECT_EQ(*w.engine.attack_order_log, (std::vector<AttackOrderEntry>{{attacker, 4, static_cast<std::int16_t>(enemy)}}));
}

}  // namespace
}  // namespace tamarack::sim

namespace tamarack::sim {
namespace {

TEST(GroupAttackOrder, RecycledOrdersLeaveNoTraceInLaterOnes) {
  MapAttackWorld w;
  std::vector<std::uint64_t> attackers;
  for (int i = 0; i < 5; ++i) attackers.push_back(w.add(0, i * 10, 0));
  const std::uint64_t t = w.add(2, 500, 0);
  const std::uint64_t aim[] = {t};
  ASSERT_TRUE(order_group_attack(w.engine, 4, 1, attackers, aim));
  recycle_group_attack_orders(w.engine);
  EXPECT_TRUE(w.engine.map_action_records.empty());
  const std::uint64_t two[] = {attackers[3], attackers[1]};
  ASSERT_TRUE(order_group_attack(w.engine, 6, 2, two, {}));
  ASSERT_EQ(w.engine.map_action_records.size(), 1u);
  EXPECT_EQ(w.engine.map_action_records[0].first, (std::vector<std::uint64_t>{attackers[3], attackers[1]}));
  EXPECT_TRUE(w.engine.map_action_records[0].second.empty());
  EXPECT_EQ(std::tuple(w.engine.map_action_records[0].requester, w.engine.map_action_records[0].flags),
            std::tuple(6, 2u));
}

}  // namespace
}  // namespace tamarack::sim

namespace tamarack::sim {
namespace {

TEST(MapAttackRun, ABestPairingScoreOfExactlyMinusOneGivesWayToAnyLaterMember) {
  MapAttackWorld w;
  w.engine.definitions.resize(6);
  w.engine.definitions[4].word_500 = 1;  // one pairing step above the attacker
  w.engine.definitions[5].word_500 = 5;
  const std::uint64_t attacker = w.add(0, 0, 0);
  // -128 + (10240 - 10113) = -1.
  const std::uint64_t minus_one = w.add(2, 10113, 0, 4);
  // -640 + 0: lower, yet it replaces the -1.
  const std::uint64_t lower = w.add(2, 20000, 0, 5);
  w.summary(2, 15000, 0, 10, {minus_one, lower});
  queue_map_attack(w.engine, std::span(&attacker, 1), MapAttackArea{0, 0, 1, 0});
  ASSERT_TRUE(run_map_attacks(w.engine));
  ASSERT_EQ(w.engine.map_action_records.size(), 1u);
  EXPECT_EQ(w.engine.map_action_records[0].second, (std::vector<std::uint64_t>{lower}));

  // Any other best holds against a lower score.
  MapAttackWorld v;
  v.engine.definitions = w.engine.definitions;
  const std::uint64_t a = v.add(0, 0, 0);
  const std::uint64_t near_minus_two = v.add(2, 10114, 0, 4);  // -2
  const std::uint64_t far = v.add(2, 20000, 0, 5);
  v.summary(2, 15000, 0, 10, {near_minus_two, far});
  queue_map_attack(v.engine, std::span(&a, 1), MapAttackArea{0, 0, 1, 0});
  ASSERT_TRUE(run_map_attacks(v.engine));
  ASSERT_EQ(v.engine.map_action_records.size(), 1u);
  EXPECT_EQ(v.engine.map_action_records[0].second, (std::vector<std::uint64_t>{near_minus_two}));
}

}  // namespace
}  // namespace tamarack::sim
