#include "tamarack/sim/attack_aim.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tamarack/math/engine.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/steering.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

const common::TagId kAimArrow("arro");
const common::TagId kAimStone("ston");

// A 20 × 20-cell world with one shooter (index 0, id 7, team 1) and two projectiles: an arrow
// whose object flies straight and a stone that falls with the given gravity.
struct AimWorld {
  explicit AimWorld(std::int16_t gravity) {
    engine = empty_engine_world();
    engine.terrain.mut().width = 20;
    engine.terrain.mut().height = 20;
    engine.definitions.emplace_back();
    Monster shooter;
    shooter.id = 7;
    shooter.team = 1;
    engine.monsters.push_back(shooter);
    ProjectileAppearance arrow;
    arrow.physics[0] = kObjectFliesStraight;
    engine.tag_tables.appearances.insert_or_assign(kAimArrow, std::make_shared<const ProjectileAppearance>(arrow));
    ProjectileAppearance stone;
    stone.physics[1] = static_cast<std::uint16_t>(gravity);
    engine.tag_tables.appearances.insert_or_assign(kAimStone, std::make_shared<const ProjectileAppearance>(stone));
  }

  EngineHookContext context() { return EngineHookContext{engine, nullptr, EngineRng(state, counts, total), nullptr, 0, 0}; }

  EngineResult<AttackAim> aim(const AttackAimValues& attack, const AttackProjectileValues& projectile,
                              const WorldPoint& position, WorldPoint& aimed) {
    EngineHookContext c = context();
    return aim_attack(c, 0, AttackStep::Begin, attack, projectile, position, position, aimed);
  }

  EngineResult<bool> line(std::uint16_t attack_flags, const AttackProjectileValues& projectile, const WorldPoint& aimed) {
    EngineHookContext c = context();
    return check_line_of_fire(c, mover, attack_flags, projectile, WorldPoint{}, aimed, 0);
  }

  EngineWorld engine;
  MonsterActionState mover;
  std::uint32_t state = 5;
  DrawCounts counts;
  std::uint64_t total = 0;
};

AttackProjectileValues projectile_of(common::TagId id, std::int16_t speed = 100) {
  AttackProjectileValues p;
  p.projectile = id;
  p.speed = speed;
  return p;
}

TEST(AttackAim, AProjectileNotLoadedFailsWithTheCodeOfItsCaller) {
  AimWorld w(0);
  WorldPoint aimed{1000, 0, 0};
  EXPECT_EQ(w.aim(AttackAimValues{0, 256, 0}, projectile_of(common::TagId("none")), WorldPoint{}, aimed).error(),
            (EngineError{"monster 7: projectile none not loaded", 10}));
  EXPECT_EQ(w.line(0, projectile_of(common::TagId("none")), aimed).error(),
            (EngineError{"monster 7: projectile none not loaded", 216}));
}

TEST(AttackAim, AStraightShotFliesItsDistanceOverTheFactor) {
  struct Case {
    WorldPoint aimed;
    std::int16_t factor;
    std::int16_t time;
  };
  for (const Case& c : {Case{{3000, 4000, 900}, 256, 19},  // 5000 / 256, the height ignored
                        Case{{3000, 4000, 0}, 0, 0},       // no factor, no time
                        Case{{3000, -4000, 0}, -100, -50},
                        Case{{0x7FFF, 0, 0}, 256, 127}}) {  // too far in x: 0x7FFF
    SCOPED_TRACE(c.factor);
    AimWorld w(0);
    WorldPoint aimed = c.aimed;
    EXPECT_EQ(w.aim(AttackAimValues{0, c.factor, 40}, projectile_of(kAimArrow), WorldPoint{}, aimed).value(),
              (AttackAim{0, true, c.time}));
    EXPECT_EQ(aimed, c.aimed);
  }
}

TEST(AttackAim, AShotWithoutFallAimsAlongTheLine) {
  AimWorld w(0);
  WorldPoint level{3000, 4000, 0};
  // Launch speed (spread / 2 + factor) × speed >> 8 = (20 + 236) × 100 >> 8 = 100.
  EXPECT_EQ(w.aim(AttackAimValues{0, 236, 40}, projectile_of(kAimStone), WorldPoint{}, level).value(),
            (AttackAim{0, true, 50}));
  WorldPoint above{3000, 4000, 5000};
  EXPECT_EQ(w.aim(AttackAimValues{0, 256, 0}, projectile_of(kAimStone), WorldPoint{}, above).value(),
            (AttackAim{0x2000, true, 70}));  // 7071 / 100
  EXPECT_EQ(w.aim(AttackAimValues{0, 256, 0}, projectile_of(kAimStone, 0), WorldPoint{}, above).value(),
            (AttackAim{0x2000, true, 0}))
      << "launch speed 0: no time, still good";
  EXPECT_EQ(above, (WorldPoint{3000, 4000, 5000}));
}

TEST(AttackAim, AFallingShotTakesTheLowArcUnlessAskedOrItTakesNoTime) {
  AimWorld w(-2);
  const AttackProjectileValues stone = projectile_of(kAimStone);
  WorldPoint aimed{1000, 0, 0};
  // P = 100, g = -2: R = 10000, D = 10^8 - 4 × 10^6, V = 9798; low T = 101, t = 10.
  EXPECT_EQ(w.aim(AttackAimValues{0, 256, 0}, stone, WorldPoint{}, aimed).value(),
            (AttackAim{static_cast<std::uint16_t>(arcsin_angle(1638)), true, 10}));
  // High T = 9899, t = 99.
  EXPECT_EQ(w.aim(AttackAimValues{kAttackHighArc, 256, 0}, stone, WorldPoint{}, aimed).value(),
            (AttackAim{static_cast<std::uint16_t>(arcsin_angle(16220)), true, 99}));
  // At the origin the low arc takes no time: the high one goes straight up for 100 ticks.
  WorldPoint here{};
  EXPECT_EQ(w.aim(AttackAimValues{0, 256, 0}, stone, WorldPoint{}, here).value(), (AttackAim{0x4000, true, 100}));
  EXPECT_EQ(aimed, (WorldPoint{1000, 0, 0}));
}

TEST(AttackAim, AFallingShotOutOfReachPullsTheAimedPointIn) {
  AimWorld w(-2);
  WorldPoint aimed{10000, 0, 300};
  // Aimed a little above 45° (the target is 300 higher): P cos = 69, P sin = 72, so the longest
  // throw is w = 69 × 72 = 4968 along +x; the height stays.
  EXPECT_EQ(w.aim(AttackAimValues{0, 256, 0}, projectile_of(kAimStone), WorldPoint{}, aimed).value(),
            (AttackAim{static_cast<std::uint16_t>(math::sim_arctan2(-300, 10000) / 2), false, 0}));
  EXPECT_EQ(aimed, (WorldPoint{4968, 0, 300}));

  // Level at 45° exactly: P cos = P sin = 70, w = -((70 × 2 × 70) / -2) = 4900 along +y.
  WorldPoint level{0, 10000, 0};
  EXPECT_EQ(w.aim(AttackAimValues{0, 256, 0}, projectile_of(kAimStone), WorldPoint{}, level).value(),
            (AttackAim{0x2000, false, 0}));
  EXPECT_EQ(level, (WorldPoint{0, 4900, 0}));
}

TEST(AttackAim, TheThrownAimGoesOnAsAnyFallingShotWhileTheSolverHandsItBack) {
  AimWorld w(-2);
  WorldPoint thrown{1000, 0, 0};
  WorldPoint plain{1000, 0, 0};
  EXPECT_EQ(w.aim(AttackAimValues{kAttackThrownAim, 256, 0}, projectile_of(kAimStone), WorldPoint{}, thrown).value(),
            w.aim(AttackAimValues{0, 256, 0}, projectile_of(kAimStone), WorldPoint{}, plain).value());
  EXPECT_EQ(attack_ai_state_mut(w.engine, 0).velocity_factor, 0);
}

TEST(TeamWeightsNear, OwnAndAlliedAgainstEnemiesInTheSquare) {
  AimWorld w(0);
  EngineWorld& e = w.engine;
  e.players_record.teams.resize(4);
  e.alliances[1] |= 1u << 2;  // team 1 counts team 2 as allied
  struct Placed {
    std::int32_t x, y;
    std::int16_t team;
    std::int16_t weight;
    std::uint16_t id = 1;
    std::uint8_t model_state = 0;
  };
  e.monsters[0].area_weight = 1;
  e.monsters[0].x = 5000;
  e.monsters[0].y = 5000;
  for (const Placed& p : {Placed{5200, 5000, 1, 2},               // own team
                          Placed{4700, 5300, 2, 4},               // allied
                          Placed{5000, 4200, 3, 8},               // enemy
                          Placed{5500, 5500, 16, 16},             // a team past 15: enemy
                          Placed{5000, 5000, -1, 32},             // no team: enemy
                          Placed{5000, 5000, 3, 64, 0},           // no id: not counted
                          Placed{5000, 5000, 3, 128, 1, 1},       // model state 1 (0x200): not counted
                          Placed{7000, 5000, 3, 256}}) {          // beyond the square
    Monster m;
    m.x = p.x;
    m.y = p.y;
    m.team = p.team;
    m.area_weight = p.weight;
    m.id = p.id;
    m.body.model_state = p.model_state;
    e.monsters.push_back(m);
  }
  // a + b = 500: e = (500 + 512) >> 9 = 1 cell around cell (9, 9).
  EXPECT_EQ(team_weights_near(e, 0, 300, 200, WorldPoint{5000, 5000, 0}), (std::pair<std::uint32_t, std::uint32_t>{7, 56}));
  // A radius sum below 0 looks at the point's cell alone.
  EXPECT_EQ(team_weights_near(e, 0, -100, 0, WorldPoint{5000, 5000, 0}), (std::pair<std::uint32_t, std::uint32_t>{1, 32}));
  // Off the map the square is clamped to it.
  EXPECT_EQ(team_weights_near(e, 0, 4000, 4000, WorldPoint{-3000, 5000, 0}),
            (std::pair<std::uint32_t, std::uint32_t>{7, 56}));
}

TEST(LineOfFire, AClearLineAndTheWeightOfFriendsNearTheTarget) {
  AimWorld w(0);
  EngineWorld& e = w.engine;
  AttackProjectileValues stone = projectile_of(kAimStone);
  stone.damage_radius_low = 100;
  const WorldPoint target{8000, 8000, 0};
  EXPECT_EQ(w.line(0, stone, target).value(), true);
  EXPECT_EQ(w.line(kAttackAvoidsFriends, stone, target).value(), true) << "no one near: 0 is not below 0";

  Monster friendly;
  friendly.id = 2;
  friendly.team = 1;
  friendly.x = 8000;
  friendly.y = 8000;
  friendly.area_weight = 10;
  e.monsters.push_back(friendly);
  Monster foe = friendly;
  foe.id = 3;
  foe.team = 3;
  foe.area_weight = 29;
  e.monsters.push_back(foe);
  // Enemies weigh 29, below three times 10: the answer is the shooter's avoid bit.
  EXPECT_EQ(w.line(kAttackAvoidsFriends, stone, target).value(), false);
  e.monsters[0].flags |= 0x4;
  EXPECT_EQ(w.line(kAttackAvoidsFriends, stone, target).value(), true);
  e.monsters[2].area_weight = 30;
  e.monsters[0].flags &= ~0x4u;
  EXPECT_EQ(w.line(kAttackAvoidsFriends, stone, target).value(), true) << "30 is not below 30";
  EXPECT_EQ(w.mover, MonsterActionState{}) << "nothing blocked: the shooter stays";
}

TEST(LineOfFire, ASolidShooterDoesNotBlockItsOwnShotButAFriendInTheWayDoes) {
  AimWorld w(0);
  EngineWorld& e = w.engine;
  SequenceEntry shape;
  shape.key_values = {60, 0, 200};
  e.sequence_tables.insert_or_assign(common::TagId("body"), SequenceTable{shape});
  Monster& shooter = e.monsters[0];
  shooter.x = 1000;
  shooter.y = 1000;
  shooter.flags = 0x400;  // solid
  shooter.body.model_handle = 70;
  shooter.body.collection_id = common::TagId("body");
  shooter.body.sequence_index = 0;
  shooter.body.scale = 256;
  const AttackProjectileValues arrow = projectile_of(kAimArrow);
  const WorldPoint target{4000, 1000, 0};
  EngineHookContext c = w.context();
  EXPECT_EQ(check_line_of_fire(c, w.mover, 0, arrow, WorldPoint{1000, 1000, 0}, target, 0).value(), true);
  EXPECT_EQ(w.mover, MonsterActionState{}) << "no step aside from itself";

  Monster friend_in_way = e.monsters[0];
  friend_in_way.id = 8;
  friend_in_way.x = 2000;
  friend_in_way.body.model_handle = 71;
  e.monsters.push_back(friend_in_way);
  EngineHookContext again = w.context();
  EXPECT_EQ(check_line_of_fire(again, w.mover, 0, arrow, WorldPoint{1000, 1000, 0}, target, 0).value(), false);
}

}  // namespace
}  // namespace tamarack::sim
