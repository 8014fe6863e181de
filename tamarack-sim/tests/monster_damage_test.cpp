// One hit on one monster: the roll and scaling of cause_damage, each step of
// resolve_monster_damage in its order with the draws it makes, the vitality step, the damage
// modifiers and the key point of an attack.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "hook_world.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/monster_damage.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

using fixtures::HookWorld;

constexpr std::uint64_t kVictim = 0;
constexpr std::uint64_t kAttacker = 1;

DamageDefinition damage_of(std::uint16_t type, std::uint16_t flags, std::int16_t lower, std::int16_t delta = 0,
                           std::int16_t impulse = 0) {
  DamageDefinition d;
  d.values = {type, flags, static_cast<std::uint16_t>(lower), static_cast<std::uint16_t>(delta), 0, 0, 0,
              static_cast<std::uint16_t>(impulse)};
  return d;
}

// Two monsters of one definition: the victim (0, team 0, owner 0) and an enemy attacker (1,
// team 1, owner 1), both at 100 of 100 vitality; every damage modifier 1.0, threshold 0.
class DamageWorld {
 public:
  explicit DamageWorld(const testing::MonsTagBuilder& mons = testing::MonsTagBuilder()) : h(2, mons) {
    h.world.definitions[0].object_values.fill(256);
    for (Monster& m : h.world.monsters) {
      m.body.vitality = 100;
      m.body.maximum_vitality = 100;
    }
    h.monster(kAttacker).team = 1;
    h.monster(kAttacker).owner = 1;
    h.monster(kVictim).owner = 0;
  }

  DamageImpact enemy_hit(std::int16_t amount) const {
    DamageImpact impact;
    impact.amount = amount;
    impact.attacker_index = static_cast<std::int16_t>(kAttacker);
    impact.attacker_id = static_cast<std::int16_t>(h.world.monsters[kAttacker].id);
    return impact;
  }

  struct Run {
    EngineResult<void> result;
    std::vector<std::uint32_t> sites;
  };

  // Runs the hit with the victim's model taken out as the caller holds it (or none).
  template <typename Operation>
  Run run(Operation&& operation, bool with_model = true) {
    Run out{{}, {}};
    std::optional<MovementModel> model = h.take(kVictim);
    if (!with_model) model.reset();
    const auto trace = rng_trace_capture([&] {
      EngineHookContext context = h.context(kVictim);
      out.result = operation(context, model ? &*model : nullptr);
    });
    if (model) h.world.monster_motion_records[kVictim] = std::move(*model);
    for (const RngTraceEntry& e : trace) out.sites.push_back(e.site);
    return out;
  }

  Run resolve(const DamageDefinition& d, DamageImpact& impact, bool with_model = true) {
    return run([&](EngineHookContext& c, MovementModel* m) { return resolve_monster_damage(c, m, d, impact); },
               with_model);
  }
  Run cause(const DamageDefinition& d, DamageImpact& impact, bool with_model = true) {
    return run([&](EngineHookContext& c, MovementModel* m) { return cause_damage(c, m, d, impact); }, with_model);
  }

  Monster& victim() { return h.monster(kVictim); }

  HookWorld h;
};

bool contains_site(const std::vector<std::uint32_t>& sites, std::uint32_t site) {
  return std::ranges::find(sites, site) != sites.end();
}

// cause_damage

TEST(CauseDamage, RefusesAreaAndExpandingDefinitions) {
  for (const std::uint16_t flags : {std::uint16_t{0x0002}, std::uint16_t{0x1000}}) {
    DamageWorld w;
    DamageImpact impact = w.enemy_hit(0);
    const auto run = w.cause(damage_of(0, flags, 10, 5), impact);
    EXPECT_EQ(run.result.error(), (EngineError{"cause_damage on an area or with a delayed explosion", 90})) << flags;
    EXPECT_TRUE(run.sites.empty());
  }
}

TEST(CauseDamage, DeletedMonsterTakesNothingAndDrawsNothing) {
  DamageWorld w;
  w.victim().deleted = 1;
  DamageImpact impact = w.enemy_hit(0);
  const auto run = w.cause(damage_of(0, 0, 10, 50), impact);
  ASSERT_TRUE(run.result);
  EXPECT_TRUE(run.sites.empty());
  EXPECT_EQ(w.victim().body.vitality, 100);
  EXPECT_EQ(impact, w.enemy_hit(0));
}

TEST(CauseDamage, DrawsAtSite89FirstOnlyWithADelta) {
  DamageWorld w;
  DamageImpact impact = w.enemy_hit(0);
  const auto none = w.cause(damage_of(0, 0x0100, 10), impact);
  ASSERT_TRUE(none.result);
  EXPECT_TRUE(none.sites.empty());
  EXPECT_EQ(impact.amount, 10);

  const std::uint32_t before = w.h.rng_state;
  const auto drawn = w.cause(damage_of(3, 0, 10, 100), impact);
  ASSERT_TRUE(drawn.result);
  ASSERT_FALSE(drawn.sites.empty());
  EXPECT_EQ(drawn.sites.front(), 89u);
  const std::uint32_t r = rng_step(before) >> 16;
  EXPECT_EQ(impact.amount, static_cast<std::int16_t>(10 + ((100 * r) >> 16)));
}

TEST(CauseDamage, ScalesByTheForceFactorAndMagnitude) {
  struct Case {
    float factor;
    std::uint16_t flags;
    std::array<std::int16_t, 3> force;
    std::int16_t impulse;
    std::int16_t amount;
    std::int16_t magnitude;
    std::int16_t stun;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {0.0f, 0, {0, 0, 0}, 0, 40, 256, 0},
      {0.5f, 0, {0, 0, 0}, 0, 20, 256, 0},
      {-1.5f, 0, {0, 0, 0}, 0, -60, 256, 0},
      {1.0e10f, 0, {0, 0, 0}, 0, 0, 256, 0},
      {nan, 0, {0, 0, 0}, 0, 0, 256, 0},
      {0.0f, 0x0001, {300, 400, 0}, 0, 78, 500, 0},     // (500 × 40) >> 8
      {0.0f, 0x0001, {1, 1, 1}, 0, 0, 2, 0},            // √3 rounds to 2
      {0.0f, 0, {0, 0, 0}, 4096, 40, 256, 40},           // (4096 × 40) >> 12
      {0.0f, 0, {0, 0, 0}, 30000, 40, 256, 256},         // capped
  };
  for (const Case& c : cases) {
    DamageWorld w;
    DamageImpact impact = w.enemy_hit(0);
    impact.force_factor = c.factor;
    impact.force_x = c.force[0];
    impact.force_y = c.force[1];
    impact.force_z = c.force[2];
    impact.force_magnitude = 17;
    const auto run = w.cause(damage_of(0, static_cast<std::uint16_t>(c.flags | 0x0100), 40, 0, c.impulse), impact);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(impact.amount, c.amount) << c.factor << " " << c.flags;
    EXPECT_EQ(impact.force_magnitude, c.magnitude) << c.factor;
    EXPECT_EQ(impact.stun_strength, c.stun) << c.impulse;
    EXPECT_EQ(w.victim().body.vitality, 100) << "roll-only hits leave the unit alone";
  }
}

TEST(CauseDamage, TheMagnitudeShiftIsLogical) {
  DamageWorld w;
  DamageImpact impact = w.enemy_hit(0);
  const auto run = w.cause(damage_of(0, 0x0100, -256), impact);
  ASSERT_TRUE(run.result);
  // (256 × -256) as 32 bits, shifted logically, low 16 bits.
  EXPECT_EQ(impact.amount, static_cast<std::int16_t>(static_cast<std::uint32_t>(-65536) >> 8));
}

TEST(CauseDamage, AppliesTheHitThroughResolve) {
  DamageWorld w;
  DamageImpact impact = w.enemy_hit(0);
  const auto run = w.cause(damage_of(0, 0, 30), impact);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(w.victim().body.vitality, 70);
  EXPECT_EQ(impact.killed, 0);
}

// resolve_monster_damage: the special types

TEST(ResolveMonsterDamage, StunTypeStartsActionTwelveWithItsTimer) {
  DamageWorld w;
  DamageImpact impact = w.enemy_hit(64);
  const auto run = w.resolve(damage_of(2, 0, 0), impact);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(w.victim().motion_mode, 12);
  EXPECT_EQ(w.h.world.monster_motion_records[kVictim]->countdown, (64 * 30) >> 8);
  EXPECT_EQ(impact.effect_flags & 1, 1);
  EXPECT_EQ(impact.effect_present, 0);
  EXPECT_EQ(w.victim().body.vitality, 100);
  EXPECT_EQ(attack_ai_record(w.h.world, kVictim)->threat, static_cast<std::int16_t>(kAttacker));
}

TEST(ResolveMonsterDamage, StunTypeLeavesAStunnedMonsterAlone) {
  DamageWorld w;
  w.victim().motion_mode = 12;
  DamageImpact impact = w.enemy_hit(64);
  const auto run = w.resolve(damage_of(2, 0, 0), impact);
  ASSERT_TRUE(run.result);
  EXPECT_TRUE(run.sites.empty());
  EXPECT_EQ(impact.effect_flags, 0);
}

TEST(ResolveMonsterDamage, SpecialTypesWithoutAMoverFail) {
  struct Case {
    std::uint16_t type;
    std::int16_t amount;
    std::string message;
    std::uint32_t site;
  };
  const std::vector<Case> cases = {
      {2, 10, "monster 100: damage type 2 without its mover", 93},
      {3, 10, "monster 100: damage type 3 without its mover", 94},
  };
  for (const Case& c : cases) {
    DamageWorld w;
    DamageImpact impact = w.enemy_hit(c.amount);
    const auto run = w.resolve(damage_of(c.type, 0, 0), impact, false);
    EXPECT_EQ(run.result.error(), (EngineError{c.message, c.site})) << c.type;
  }
}

TEST(ResolveMonsterDamage, GrabTakesTheHoldersUnitRow) {
  DamageWorld w;
  w.h.world.statistics.monster_entries = {4, 7};
  DamageImpact impact = w.enemy_hit(5);
  const auto run = w.resolve(damage_of(3, 0, 0), impact);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(w.victim().motion_mode, 11);
  EXPECT_EQ(attack_ai_record(w.h.world, kVictim)->held_by, 7);
  EXPECT_EQ(impact.effect_flags & 1, 1);
}

TEST(ResolveMonsterDamage, NegativeGrabActsOnlyForATeamMate) {
  for (const std::int16_t team : {std::int16_t{1}, std::int16_t{0}}) {
    DamageWorld w;
    w.h.monster(kAttacker).team = team;
    DamageImpact impact = w.enemy_hit(-5);
    const auto run = w.resolve(damage_of(3, 0, 0), impact);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(w.victim().motion_mode, team == 0 ? 11 : 1) << team;
    EXPECT_EQ(attack_ai_record(w.h.world, kVictim)->held_by, 0xFFFF) << team;
  }
}

TEST(ResolveMonsterDamage, TeleportWithNothingToDoChangesNothing) {
  DamageWorld w;
  w.h.world.definitions[0].object_values[6] = 0;  // word 6 is what turns a monster to stone
  DamageImpact impact = w.enemy_hit(5);
  const auto run = w.resolve(damage_of(6, 0, 0), impact, false);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(w.victim().motion_mode, 1);
  EXPECT_EQ(impact.effect_flags, 0);
}

TEST(ResolveMonsterDamage, TeleportTurnsAMonsterWithWordSixToStone) {
  DamageWorld w;
  w.h.world.definitions[0].object_values[6] = 64;
  DamageImpact impact = w.enemy_hit(5);
  const auto run = w.resolve(damage_of(6, 0, 0), impact);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(w.victim().motion_mode, 13);
  EXPECT_EQ(impact.effect_flags & 1, 1);
  EXPECT_EQ(impact.effect_present, 0);
  EXPECT_EQ(w.victim().body.vitality, 100);

  DamageWorld without_mover;
  without_mover.h.world.definitions[0].object_values[6] = 64;
  DamageImpact second = without_mover.enemy_hit(5);
  EXPECT_EQ(without_mover.resolve(damage_of(6, 0, 0), second, false).result.error(),
            (EngineError{"monster 100: damage type 6 without its mover", 95}));
}

// resolve_monster_damage: the general road

TEST(ResolveMonsterDamage, BlockFacingTheAttackerStopsTheHit) {
  DamageWorld w(testing::MonsTagBuilder().tag(484, "blok"));
  w.victim().motion_mode = 9;
  w.victim().flags |= 0x8;
  attack_ai_state_mut(w.h.world, kVictim).target = static_cast<std::int16_t>(kAttacker);
  DamageImpact impact = w.enemy_hit(40);
  const auto run = w.resolve(damage_of(0, 0, 0), impact);
  ASSERT_TRUE(run.result);
  EXPECT_TRUE(run.sites.empty());
  EXPECT_EQ(w.victim().body.vitality, 100);
  EXPECT_EQ(impact.effect_flags & 1, 1);
  EXPECT_EQ(impact.effect_present, 1);
  EXPECT_EQ(impact.effect_tag, common::TagId("blok"));
}

TEST(ResolveMonsterDamage, BlockWithFlag40HalvesTheHit) {
  DamageWorld w(testing::MonsTagBuilder().tag(484, "blok"));
  w.h.world.gameplay_version = 1852;
  w.victim().motion_mode = 9;
  w.victim().flags |= 0x8;
  attack_ai_state_mut(w.h.world, kVictim).target = static_cast<std::int16_t>(kAttacker);
  DamageImpact impact = w.enemy_hit(40);
  const auto run = w.resolve(damage_of(0, 0x0040 | 0x4000, 0), impact);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(w.victim().body.vitality, 80);
  EXPECT_EQ(impact.effect_tag, common::TagId("blok"));
  EXPECT_EQ(impact.effect_present, 1);
}

TEST(ResolveMonsterDamage, DifficultyLowersThePlayersDamage) {
  struct Case {
    std::int16_t difficulty;
    std::int16_t amount;
    std::int32_t vitality;  // from 50
  };
  const std::vector<Case> cases = {
      {1, -3, 52}, {0, -3, 52}, {1, 8, 44}, {0, 9, 46}, {2, 8, 42},
  };
  for (const Case& c : cases) {
    DamageWorld w;
    w.h.world.game_options = 0x80;
    w.h.world.difficulty = c.difficulty;
    w.victim().body.vitality = 50;
    DamageImpact impact = w.enemy_hit(c.amount);
    impact.attacker_index = -1;
    const auto run = w.resolve(damage_of(0, 0x4000, 0), impact);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(w.victim().body.vitality, c.vitality) << c.difficulty << " " << c.amount;
  }
}

TEST(ResolveMonsterDamage, DifficultySparesComputerPlayersAndUnownedMonsters) {
  for (const bool computer : {true, false}) {
    DamageWorld w;
    w.h.world.game_options = 0x80;
    w.h.world.difficulty = 0;
    w.h.world.players_record.slots.resize(1);
    w.h.world.players_record.slots[0].colour_mode = computer ? 1 : 0;
    if (!computer) w.victim().owner = -1;
    DamageImpact impact = w.enemy_hit(10);
    impact.attacker_index = -1;
    ASSERT_TRUE(w.resolve(damage_of(0, 0x4000, 0), impact).result);
    EXPECT_EQ(w.victim().body.vitality, 90) << computer;
  }
}

TEST(ResolveMonsterDamage, InvulnerableMonstersTakeNoPositiveDamage) {
  DamageWorld w;
  w.victim().flags2 |= 0x800000;
  DamageImpact impact = w.enemy_hit(30);
  impact.attacker_index = -1;
  ASSERT_TRUE(w.resolve(damage_of(0, 0, 0), impact).result);
  EXPECT_EQ(w.victim().body.vitality, 100);
  EXPECT_EQ(impact.amount, 0);
}

TEST(ResolveMonsterDamage, ModeThirteenDoublesTheHit) {
  DamageWorld w;
  w.victim().motion_mode = 13;
  DamageImpact impact = w.enemy_hit(10);
  impact.attacker_index = -1;
  ASSERT_TRUE(w.resolve(damage_of(0, 0, 0), impact).result);
  EXPECT_EQ(w.victim().body.vitality, 80);
  EXPECT_EQ(impact.effect_flags & 1, 1);
  EXPECT_EQ(impact.effect_present, 0) << "insi is not loaded";
}

TEST(ResolveMonsterDamage, BadlyHurtMonstersEnterModeThirteen) {
  DamageWorld w(testing::MonsTagBuilder().flags(0x100));
  w.victim().body.vitality = 20;
  DamageImpact impact = w.enemy_hit(10);
  impact.attacker_index = -1;
  ASSERT_TRUE(w.resolve(damage_of(0, 0x4000, 0), impact).result);
  EXPECT_EQ(w.victim().motion_mode, 13);
  EXPECT_EQ(w.victim().body.vitality, 10);

  DamageWorld none(testing::MonsTagBuilder().flags(0x100));
  none.victim().body.vitality = 20;
  DamageImpact again = none.enemy_hit(10);
  EXPECT_EQ(none.resolve(damage_of(0, 0, 0), again, false).result.error(),
            (EngineError{"monster 100: mode 13 without its mover", 254}));
}

TEST(ResolveMonsterDamage, DeathKindsByDamageType) {
  struct Case {
    std::uint16_t type;
    std::uint32_t status;
    std::uint8_t mode;
    bool special;
    std::int16_t amount;
    std::uint8_t kind;
  };
  // Overkill threshold 0x8000: a hit of 60 of 100 is over it (0x9999), 40 is not (0x6666).
  const std::vector<Case> cases = {
      {0, 0, 1, false, 40, 39},          {0, 0x02000000, 1, false, 40, 38},
      {0, 0x02000000, 1, false, 60, 39}, {9, 0, 1, true, 40, 41},
      {9, 0, 1, false, 60, 39},          {10, 0, 1, false, 60, 38},
      {4, 0, 1, false, 40, 38},          {4, 0, 13, false, 10, 39},
      {4, 0x02000000, 13, false, 20, 38},
  };
  for (const Case& c : cases) {
    testing::MonsTagBuilder mons;
    mons.u16(412, 0x8000);
    if (c.special) mons.tag(60, "sdth");
    DamageWorld w(mons);
    w.h.world.gameplay_version = 1300;
    w.victim().body.vitality = c.mode == 13 && (c.status & 0x02000000) == 0 ? 20 : 40;
    w.victim().motion_mode = c.mode;
    w.victim().flags2 = c.status;
    DamageImpact impact = w.enemy_hit(c.amount);
    impact.attacker_index = -1;
    const auto run = w.resolve(damage_of(c.type, 0, 0), impact);
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_EQ(impact.killed, 1) << c.type;
    EXPECT_EQ(impact.death_kind, c.kind) << c.type << " status " << c.status << " mode " << int{c.mode};
  }
}

TEST(ResolveMonsterDamage, KnockbackStopsTheWorld) {
  DamageWorld w(testing::MonsTagBuilder().flags(0x800000));
  DamageImpact impact = w.enemy_hit(10);
  const auto run = w.resolve(damage_of(0, 0, 0), impact);
  EXPECT_EQ(run.result.error(), (EngineError{"monster 100: the knockback", 191}));
  EXPECT_EQ(w.victim().body.vitality, 90) << "the hit is applied before the stop";
}

TEST(ResolveMonsterDamage, EnemyHitBelow1601StopsTheWorld) {
  DamageWorld w;
  w.h.world.gameplay_version = 1600;
  DamageImpact impact = w.enemy_hit(10);
  const auto run = w.resolve(damage_of(0, 0x4000, 0), impact);
  EXPECT_EQ(run.result.error(), (EngineError{"monster 100: the hit reaction of gameplay 0x640", 164}));
}

TEST(ResolveMonsterDamage, ATeamMatesHitDrawsAt166) {
  DamageWorld w(testing::MonsTagBuilder().tag(416, "hitf"));
  w.h.monster(kAttacker).team = 0;
  DamageImpact impact = w.enemy_hit(10);
  const auto run = w.resolve(damage_of(0, 0x4000, 0), impact);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.sites, std::vector<std::uint32_t>{166});
  EXPECT_EQ(w.victim().body.vitality, 90);
}

TEST(ResolveMonsterDamage, TheFriendlyFireExceptionOfGameType12) {
  DamageWorld w;
  w.h.monster(kAttacker).team = 0;
  w.h.world.game_type = 12;
  w.victim().flags2 |= 0x2000;
  DamageImpact impact = w.enemy_hit(10);
  const auto run = w.resolve(damage_of(0, 0x4000, 0), impact);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_FALSE(contains_site(run.sites, 166));
}

TEST(ResolveMonsterDamage, APanickedKillerTauntsAfterDrawing167) {
  DamageWorld w;
  w.h.monster(kAttacker).flags2 |= 0x4000;
  w.victim().body.vitality = 5;
  // Kill excitement 300 at 442 (absolute value of -300), capped at 255.
  w.h.world.definitions[0].raw[442] = 0xFE;
  w.h.world.definitions[0].raw[443] = 0xD4;
  DamageImpact impact = w.enemy_hit(10);
  const auto run = w.resolve(damage_of(0, 0, 0), impact);
  ASSERT_TRUE(run.result) << run.result.error();
  ASSERT_FALSE(run.sites.empty());
  EXPECT_EQ(run.sites.front(), 167u);
  EXPECT_EQ(impact.killed, 1);
  const AttackAiState* killer = attack_ai_record(w.h.world, kAttacker);
  ASSERT_NE(killer, nullptr);
  EXPECT_EQ(killer->excitement, 255);
  EXPECT_EQ(killer->engine_value & 0x02, 0x02);
}

TEST(ResolveMonsterDamage, PanicGivesANewIdFromMinus32768) {
  DamageWorld w(testing::MonsTagBuilder().u16(536, 0x2000));
  w.h.monster(kAttacker).id = 0x8000;
  DamageImpact impact = w.enemy_hit(20);  // 0x3333 of the maximum
  const auto run = w.resolve(damage_of(0, 0x4000, 0), impact);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(w.victim().id, 0x8001);
  ASSERT_EQ(w.h.world.id_reassignments.size(), 1u);
  EXPECT_EQ(w.h.world.id_reassignments[0].old_id, 100);
  EXPECT_EQ(w.h.world.id_reassignments[0].new_id, 0x8001);
  EXPECT_EQ(w.victim().flags2 & 0x4000, 0x4000u);
  EXPECT_EQ(w.victim().motion_mode, 3);
  ASSERT_FALSE(run.sites.empty());
  EXPECT_EQ(run.sites.front(), 324u);
  EXPECT_EQ(attack_ai_record(w.h.world, kVictim)->target, -1);
}

TEST(ResolveMonsterDamage, PanicTauntNeedsTheMover) {
  DamageWorld w(testing::MonsTagBuilder().u16(538, 0x8000));
  DamageImpact impact = w.enemy_hit(60);
  const auto run = w.resolve(damage_of(0, 0x4000, 0), impact, false);
  EXPECT_EQ(run.result.error(), (EngineError{"monster -32768: the panic's taunt without its mover", 325}));
}

TEST(ResolveMonsterDamage, AReactionTakesActionFifteen) {
  DamageWorld w(testing::MonsTagBuilder().u16(414, 0x1000));
  DamageImpact impact = w.enemy_hit(10);
  const auto run = w.resolve(damage_of(0, 0, 0), impact);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(w.victim().motion_mode, 15);

  DamageWorld none(testing::MonsTagBuilder().u16(414, 0x1000));
  DamageImpact again = none.enemy_hit(10);
  EXPECT_EQ(none.resolve(damage_of(0, 0, 0), again, false).result.error(),
            (EngineError{"monster 100: mode 15 without its mover", 256}));
}

TEST(ResolveMonsterDamage, FlagFourThousandMeansNoReaction) {
  DamageWorld w(testing::MonsTagBuilder().u16(414, 0x1000));
  DamageImpact impact = w.enemy_hit(10);
  ASSERT_TRUE(w.resolve(damage_of(0, 0x4000, 0), impact).result);
  EXPECT_EQ(w.victim().motion_mode, 1);
}

TEST(ResolveMonsterDamage, AReactionReleasesTheAttackOrIsDropped) {
  for (const bool keeps : {false, true}) {
    DamageWorld w(testing::MonsTagBuilder().u16(414, 0x1000).attack_count(1));
    w.victim().motion_mode = 8;
    w.victim().mode_state = 0;
    w.victim().flags2 |= 0x40000;
    w.victim().flags |= 0x19;
    DamageImpact impact = w.enemy_hit(10);
    const auto run = w.resolve(damage_of(0, keeps ? 0x0004 : 0, 0), impact);
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_EQ(w.victim().motion_mode, keeps ? 8 : 15) << keeps;
    EXPECT_EQ(w.victim().flags2 & 0x40000, keeps ? 0x40000u : 0u) << keeps;
    EXPECT_EQ(w.victim().flags & 0x19, keeps ? 0x19u : 0u) << keeps;
  }
  DamageWorld none(testing::MonsTagBuilder().u16(414, 0x1000).attack_count(1));
  none.victim().motion_mode = 8;
  none.victim().mode_state = 0;
  DamageImpact impact = none.enemy_hit(10);
  EXPECT_EQ(none.resolve(damage_of(0, 0, 0), impact, false).result.error(),
            (EngineError{"monster 100: the release on a hit without its mover", 165}));
}

TEST(ResolveMonsterDamage, TheHurtEffectAndTheHitEffect) {
  testing::MonsTagBuilder mons;
  mons.tag(416, "hitf").tag(488, "hurt");
  {
    // Type 5 marks the hit effect; a hit that applies shows it.
    DamageWorld w(mons);
    DamageImpact impact = w.enemy_hit(10);
    impact.attacker_index = -1;
    ASSERT_TRUE(w.resolve(damage_of(5, 0, 0), impact).result);
    EXPECT_EQ(impact.effect_flags & 1, 1);
    EXPECT_EQ(impact.effect_present, 1);
    EXPECT_EQ(impact.effect_tag, common::TagId("hitf"));
  }
  {
    // A hit under the threshold applies nothing: the hurt effect.
    DamageWorld w(mons);
    w.h.world.definitions[0].object_words[1] = 50;
    DamageImpact impact = w.enemy_hit(10);
    impact.attacker_index = -1;
    ASSERT_TRUE(w.resolve(damage_of(0, 0, 0), impact).result);
    EXPECT_EQ(impact.effect_present, 1);
    EXPECT_EQ(impact.effect_tag, common::TagId("hurt"));
    EXPECT_EQ(w.victim().body.vitality, 100);
  }
}

TEST(ResolveMonsterDamage, StunResultStunsTheVictim) {
  DamageWorld w;
  w.h.world.definitions[0].object_words[0] = 1;  // the special word
  DamageImpact impact = w.enemy_hit(10);
  impact.attacker_index = -1;
  impact.stun_source = 200;
  ASSERT_TRUE(w.resolve(damage_of(0, 0x8000 | 0x4000, 0), impact).result);
  const AttackAiState* record = attack_ai_record(w.h.world, kVictim);
  EXPECT_EQ(record->pause_ticks, 4);  // ((200 × 30) >> 8) / 5
  EXPECT_EQ(record->effect, common::TagId("coef"));
  EXPECT_EQ(w.victim().flags2 & 0x108, 0x108u);
}

// Conversion: a type-11 hit with a special word, the attacking row's player, by version.
struct ConversionCase {
  std::int32_t version;
  bool same_unit_row;  // the new player has a row of the victim's unit
  bool kind_row;       // the new player has a row of the victim's definition
  bool converted;
};

TEST(ResolveMonsterDamage, ConversionByVersion) {
  const std::vector<ConversionCase> cases = {
      {1500, false, false, true}, {1501, false, false, false}, {1501, true, false, false}, {1501, false, true, true},
      {1601, true, false, true},  {1601, false, true, true},   {1601, false, false, false},
  };
  for (const ConversionCase& c : cases) {
    DamageWorld w;
    w.h.world.gameplay_version = c.version;
    w.h.world.definitions[0].object_words[0] = 1;
    w.h.world.definitions[0].object_words[1] = 0xFFFF;  // threshold -1: the 0 amount applies
    w.h.world.players_record.slots.resize(3);
    auto& rows = w.h.world.statistics.entries;
    rows.resize(4);
    rows[0].owner = 0;
    rows[0].unit_id = 0x11;
    rows[1].owner = 2;  // the attacking row
    rows[2].owner = 2;
    rows[2].unit_id = c.same_unit_row ? 0x11 : 0x22;
    rows[3].owner = 2;
    rows[3].kind_id = c.kind_row ? w.h.world.definitions[0].mons_tag_id.be() : 0;
    w.h.world.statistics.monster_entries = {0, -1};
    DamageImpact impact = w.enemy_hit(0);
    impact.attacker_index = -1;
    impact.unit_row = 1;
    const auto run = w.resolve(damage_of(11, 0x20 | 0x4000, 0), impact);
    ASSERT_TRUE(run.result) << c.version << " " << run.result.error();
    EXPECT_EQ(w.victim().id != 100, c.converted) << c.version << " " << c.same_unit_row << c.kind_row;
    EXPECT_EQ(w.h.world.id_reassignments.size(), c.converted ? 1u : 0u) << c.version;
  }
}

TEST(ResolveMonsterDamage, ConversionErrors) {
  DamageWorld w;
  w.h.world.definitions[0].object_words[0] = 1;
  w.h.world.definitions[0].object_words[1] = 0xFFFF;
  w.h.world.statistics.entries.resize(2);
  w.h.world.statistics.entries[1].owner = 2;
  DamageImpact impact = w.enemy_hit(0);
  impact.attacker_index = -1;
  impact.unit_row = 5;
  EXPECT_EQ(w.resolve(damage_of(11, 0x4000, 0), impact).result.error(),
            (EngineError{"monster 100: a conversion by unit row 5", 85}));
  impact.unit_row = 1;
  EXPECT_EQ(w.resolve(damage_of(11, 0x4000, 0), impact).result.error(),
            (EngineError{"monster 100: a conversion of a monster without a unit row", 84}));
}

// The vitality step

struct VitalityCase {
  std::uint16_t kind;
  std::uint16_t flags;
  std::int32_t amount;
  std::int16_t threshold;
  std::uint32_t monster_flags;
  std::int32_t vitality;  // before, of 100
  std::uint32_t result;
  std::int32_t dealt;
  bool killed;
  std::int32_t after;
  std::int32_t maximum_after;
  bool draws;
};

TEST(ApplyDamageToMonster, ScalesAppliesAndReports) {
  const std::vector<VitalityCase> cases = {
      {0, 0, 30, 0, 0, 100, 0, 30, false, 70, 100, false},
      {0, 0, 30, 30, 0, 100, 0x02, 0, false, 100, 100, false},       // within the threshold
      {0, 0, 0, -1, 0, 100, 0, 0, false, 100, 100, false},           // 0 applies under a negative one
      {0, 0, 40, 0, 0, 40, 0, 40, true, 0, 100, false},              // equal kills
      {0, 0, 39, 0, 0, 40, 0, 39, false, 1, 100, false},
      {10, 0, -30, 0, 0, 50, 0, -30, false, 80, 100, false},          // healing
      {10, 0, -80, 0, 0, 50, 0, -80, false, 100, 100, false},         // capped by the maximum
      {10, 0, -30, 0, 0x20000, 50, 0x02, 0, false, 50, 100, false},   // no healing
      {0, 0x80, 30, 0, 0, 100, 0, 30, false, 70, 70, false},          // the maximum drops too
      {0, 0, -70000, 0, 0, 50, 0, -70000, false, 100, 100, false},    // far below: 32767 capped
      {11, 0, 30, 0, 0, 100, 0x02, 0, false, 100, 100, false},
      {11, 0, 30, -1, 0, 0, 0, 0, true, 0, 100, false},
      {4, 0, 30, 0, 0, 100, 0, 30, false, 70, 100, true},
      {4, 0x20 | 0x10, 0, 0, 0, 100, 0x08 | 0x02 | 0x01, 0, false, 100, 100, true},
  };
  for (const VitalityCase& c : cases) {
    DamageWorld w;
    w.h.world.definitions[0].object_words[1] = static_cast<std::uint16_t>(c.threshold);
    w.h.world.definitions[0].flags = c.monster_flags;
    w.victim().body.vitality = c.vitality;
    EngineResult<DamageOutcome> outcome = DamageOutcome{};
    const auto trace = rng_trace_capture(
        [&] { outcome = apply_damage_to_monster(w.h.world, kVictim, damage_of(c.kind, c.flags, 0), c.amount, 0, w.h.rng()); });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->flags, c.result) << c.kind << " " << c.amount;
    EXPECT_EQ(outcome->dealt, c.dealt) << c.kind << " " << c.amount;
    EXPECT_EQ(outcome->killed, c.killed) << c.kind << " " << c.amount;
    EXPECT_EQ(w.victim().body.vitality, c.after) << c.kind << " " << c.amount;
    EXPECT_EQ(w.victim().body.maximum_vitality, c.maximum_after) << c.kind << " " << c.amount;
    EXPECT_EQ(trace.size(), c.draws ? 1u : 0u) << c.kind;
    if (c.draws) {
      EXPECT_EQ(trace[0].site, 92u);
    }
  }
}

TEST(ApplyDamageToMonster, ModifierWordsByKindAndAvoidance) {
  DamageWorld w;
  w.h.world.definitions[0].object_values = {256, 128, 512, 64, 0, 256, 256, 256};
  const auto dealt = [&](std::uint16_t kind, std::uint16_t flags, std::uint16_t avoid) {
    w.victim().body.vitality = 1000;
    w.victim().body.maximum_vitality = 1000;
    const auto outcome = apply_damage_to_monster(w.h.world, kVictim, damage_of(kind, flags, 0), 100, avoid, w.h.rng());
    return outcome->dealt;
  };
  EXPECT_EQ(dealt(0, 0, 0), 200);
  EXPECT_EQ(dealt(8, 0, 0), 25);
  EXPECT_EQ(dealt(1, 0, 0), 0);   // immune: word 4 is 0
  EXPECT_EQ(dealt(9, 0, 0), 0);
  EXPECT_EQ(dealt(4, 0, 0), 100);
  EXPECT_EQ(dealt(4, 0x8, 0), 50);
  EXPECT_EQ(dealt(4, 0, 0xFFFF), 0) << "every draw is below 0xFFFF but one";
}

TEST(MonsterDamageModifiers, TheDefinitionsWords) {
  DamageWorld w;
  w.h.world.definitions[0].object_values = {1, 2, 3, 4, 5, 6, 7, 0xFFFF};
  w.h.world.definitions[0].object_words = {9, 77};
  const auto modifiers = monster_damage_modifiers(w.h.world, kVictim);
  ASSERT_TRUE(modifiers);
  EXPECT_EQ(*modifiers, (DamageModifiers{1, 2, 3, 4, 5, 6, 7, -1, 9}));
}

TEST(MonsterKeyPointPosition, TurnsAndScalesTheKeyFramesPoint) {
  DamageWorld w;
  SequenceTable& table = *w.h.world.sequence_tables.find(fixtures::kHookCollection);
  table[2].fourth_count = 1;
  std::vector<std::vector<SequenceFrame>> lists(4);
  lists[0] = {SequenceFrame{0, 0, 0}};
  lists[2] = {SequenceFrame{0, 0, 0}, SequenceFrame{100, 0, 30}};
  w.h.world.frame_lists.insert_or_assign(fixtures::kHookCollection, lists);
  w.victim().body.scale = 512;
  w.victim().body.height = 10;
  // Facing 0: x grows by kx'.
  EXPECT_EQ(monster_key_point_position(w.h.world, kVictim, 1000, 2000, 2, 0), (WorldPoint{1200, 2000, 70}));
  // A quarter turn reads the table at ((32 - 0x4000) >> 6) & 1023 = 768: y grows.
  EXPECT_EQ(monster_key_point_position(w.h.world, kVictim, 1000, 2000, 2, 0x4000), (WorldPoint{1000, 2200, 70}));
  // No such sequence: sequence 0, whose key frame 0 is (0, 0, 0).
  EXPECT_EQ(monster_key_point_position(w.h.world, kVictim, 5, 6, 99, 0), (WorldPoint{5, 6, 10}));
}

}  // namespace
}  // namespace tamarack::sim
