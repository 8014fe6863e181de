#include "tamarack/sim/monster_attacks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/damage_reactions.hpp"
#include "tamarack/sim/monster_commands.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/projectile_support.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

const TagId kAtkArrow("arro");
const TagId kAtkBolt("bolt");

// Remembers every projectile the attack asks the world for; each gets serial 5.
class AtkRecordingHost final : public WorldTickHost {
 public:
  EngineResult<std::optional<std::uint32_t>> create_projectile(DetachedRun& run, const ProjectileRequest& request) override {
    requests.push_back(request);
    movers_present.push_back(run.state.has_value());
    return std::optional<std::uint32_t>{5};
  }
  EngineResult<std::optional<DetonationResult>> step_projectile(DetachedRun&, std::uint32_t) override {
    return std::optional<DetonationResult>{};
  }
  EngineResult<void> bump_ball(DetachedRun&, std::int16_t, std::int16_t) override { return {}; }

  std::vector<ProjectileRequest> requests;
  std::vector<bool> movers_present;
};

void atk_put_be16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

void atk_put_id(std::vector<std::uint8_t>& b, std::size_t at, TagId id) {
  for (std::size_t k = 0; k < 4; ++k) b[at + k] = id[k];
}

std::shared_ptr<const tag::ProjectileTag> atk_projectile(TagId id, std::uint32_t flags, std::int16_t speed) {
  auto p = std::make_shared<tag::ProjectileTag>();
  p->tag_id = id;
  p->header_word = flags;
  p->kept[32] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(speed) >> 8);
  p->kept[33] = static_cast<std::uint8_t>(speed);
  p->kept[113] = 40;  // damage radius words 40 and 24
  p->kept[115] = 24;
  return p;
}

// An arrow shot along +x: shooter 0 (id 7, team 1) at (1000, 1000), its target 1 (id 8, team 2)
// at (3000, 1000). The arrow's object flies straight; "bolt" is a direct-fire projectile.
AttackDefinition atk_arrow_attack() {
  AttackDefinition a;
  a.kind = kAttackKindProjectile;
  a.projectile_id = kAtkArrow;
  a.velocity_factor = 256;
  a.maximum_range = 4000;
  a.recovery = 30;
  return a;
}

struct AttackWorld {
  AttackWorld() {
    engine = empty_engine_world();
    engine.terrain.mut().width = 20;
    engine.terrain.mut().height = 20;
    MonsterDefinition d;
    d.raw.assign(548, 0);
    d.attacks.push_back(atk_arrow_attack());
    engine.definitions.push_back(d);
    Monster shooter;
    shooter.id = 7;
    shooter.team = 1;
    shooter.x = 1000;
    shooter.y = 1000;
    shooter.flags = 0x8;
    shooter.motion_mode = 6;
    Monster target;
    target.id = 8;
    target.team = 2;
    target.x = 3000;
    target.y = 1000;
    shooter.body.collection_id = TagId("col0");
    target.body.collection_id = TagId("col0");
    engine.monsters = {shooter, target};
    // Modes start their animations from this table: four plain sequences without key points.
    SequenceEntry plain;
    plain.views = 1;
    plain.frames = 4;
    plain.ticks_per_frame = 2;
    engine.sequence_tables.insert_or_assign(TagId("col0"), SequenceTable(4, plain));
    attack_ai_state_mut(engine, 1);
    attack_ai_state_mut(engine, 0).target = 1;
    engine.tag_tables.projectiles.insert_or_assign(kAtkArrow, atk_projectile(kAtkArrow, 0, 100));
    engine.tag_tables.projectiles.insert_or_assign(kAtkBolt, atk_projectile(kAtkBolt, kProjectileDirectFire, 100));
    ProjectileAppearance straight;
    straight.physics[0] = kObjectFliesStraight;
    for (const TagId id : {kAtkArrow, kAtkBolt}) {
      engine.tag_tables.appearances.insert_or_assign(id, std::make_shared<const ProjectileAppearance>(straight));
    }
    mover.x = 1000;
    mover.y = 1000;
  }

  AttackDefinition& attack() { return engine.definitions[0].attacks[0]; }
  Monster& shooter() { return engine.monsters[0]; }
  AttackAiState& record() { return engine.attack_ai_records[0]; }
  EngineHookContext context() { return EngineHookContext{engine, nullptr, EngineRng(state, counts, total), &host, 0, 0}; }

  EngineResult<bool> run(AttackStep step, std::uint16_t index = 0) {
    EngineHookContext c = context();
    return execute_monster_attack(c, mover, index, step);
  }
  // The sites drawn by one step.
  std::vector<std::uint32_t> sites(AttackStep step, std::uint16_t index = 0) {
    std::vector<std::uint32_t> out;
    for (const RngTraceEntry& e : rng_trace_capture([&] { result = run(step, index); })) out.push_back(e.site);
    return out;
  }

  EngineWorld engine;
  MovementModel mover;
  AtkRecordingHost host;
  std::uint32_t state = 12345;
  DrawCounts counts;
  std::uint64_t total = 0;
  EngineResult<bool> result = false;
};

// Attack blocks.

TEST(AttackBlock, ParsesEveryFieldBigEndian) {
  std::vector<std::uint8_t> tag(10 + 62, 0);
  const std::size_t o = 10;
  const std::vector<std::pair<std::size_t, std::uint16_t>> words = {
      {0, 0x0123}, {2, 0xFFFE}, {8, 0x0808}, {10, 0x0400}, {12, 1}, {14, 3}, {20, 0}, {22, 5},
      {28, 1}, {30, 0xFFFF}, {36, 7}, {38, 9}, {40, 2}, {44, 0xFFFD}, {46, 300}, {48, 40},
      {50, 12}, {52, 60}, {54, 4}, {56, 2}, {58, 0xFFFB}, {60, 0x21}};
  for (const auto& [at, v] : words) atk_put_be16(tag, o + at, v);
  atk_put_id(tag, o + 4, kAtkArrow);
  const auto a = parse_attack_definition(tag, o);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->flags, 0x0123);
  EXPECT_EQ(a->skip_chance, 0xFFFE);
  EXPECT_EQ(a->minimum_range, 0x0808);
  EXPECT_EQ(a->maximum_range, 0x400);
  EXPECT_EQ(a->pairs[0], (AttackSequencePair{1, 3}));
  EXPECT_EQ(a->pairs[1], (AttackSequencePair{0, 5}));
  EXPECT_EQ(a->pairs[2], (AttackSequencePair{1, -1}));
  EXPECT_EQ(a->pairs[3], (AttackSequencePair{7, 9}));
  EXPECT_EQ(a->word, 2);
  EXPECT_EQ(a->shot_step, -3);
  EXPECT_EQ(a->velocity_factor, 300);
  EXPECT_EQ(a->velocity_factor_spread, 40);
  EXPECT_EQ(a->inaccuracy, 12);
  EXPECT_EQ(a->recovery, 60);
  EXPECT_EQ(a->recovery_skill_step, 4);
  EXPECT_EQ(a->accuracy_skill_step, 2);
  EXPECT_EQ(a->ammunition_cost, -5);
  EXPECT_EQ(a->flags2, 0x21);
  EXPECT_EQ(a->projectile_id, kAtkArrow);
  EXPECT_EQ(a->kind, kAttackKindProjectile);
  // Words the block has no place for take their neutral values.
  EXPECT_EQ(a->switch_sense, -1);
  EXPECT_EQ(a->height_terms, (std::array<std::int16_t, 2>{0, 0}));
  EXPECT_EQ(a->target_flags, 0);
  EXPECT_EQ(a->charge_needed, 0);
}

TEST(AttackBlock, ProjectileReferencePresence) {
  struct Case {
    std::uint32_t reference;
    std::uint8_t has;
  };
  for (const Case c : {Case{0, 0}, Case{0xFFFFFFFFu, 0}, Case{kAtkArrow.be(), 1}, Case{1, 1}}) {
    std::vector<std::uint8_t> tag(62, 0);
    atk_put_be16(tag, 4, static_cast<std::uint16_t>(c.reference >> 16));
    atk_put_be16(tag, 6, static_cast<std::uint16_t>(c.reference));
    const auto a = parse_attack_definition(tag, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, c.has) << c.reference;
    EXPECT_EQ(a->projectile_id.be(), c.reference) << "kept as stored";
  }
}

TEST(AttackBlock, ABlockPastTheTagIsRefused) {
  const std::vector<std::uint8_t> tag(100, 0);
  EXPECT_TRUE(parse_attack_definition(tag, 38));
  EXPECT_EQ(parse_attack_definition(tag, 39).error(), (EngineError{"mons too short", 127}));
  EXPECT_EQ(parse_attack_definition(tag, 0xFFFFFFFFFFFFFFF0ull).error(), (EngineError{"mons too short", 127}));
  // The monster tag's list: four blocks from byte 140 need 140 + 3 × 64 + 62 bytes.
  std::vector<std::uint8_t> mons(394, 0);
  EXPECT_EQ(decode_monster_attacks(mons, 4)->size(), 4u);
  EXPECT_EQ(decode_monster_attacks(mons, 9)->size(), 4u) << "at most four";
  EXPECT_TRUE(decode_monster_attacks(mons, -1)->empty());
  mons.pop_back();
  EXPECT_EQ(decode_monster_attacks(mons, 4).error(), (EngineError{"mons too short", 127}));
  EXPECT_EQ(decode_monster_attacks(mons, 3)->size(), 3u);
}

TEST(AttackLookup, IndexesAndTheCatalog) {
  AttackWorld w;
  EXPECT_EQ(*get_monster_attack_definition(w.engine, 0, 0), atk_arrow_attack());
  // Past the list, negative, or the special ability without an artifact: the one attack.
  for (const std::int16_t other : {std::int16_t{1}, std::int16_t{-1}, kHeldObjectAttack}) {
    EXPECT_EQ(*get_monster_attack_definition(w.engine, 0, static_cast<std::uint16_t>(other)), atk_arrow_attack()) << other;
  }
  const auto entry = attack_projectile(w.engine, atk_arrow_attack());
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ(**entry, (AttackProjectileEntry{kAtkArrow, 0, 100, 40, 24, 0}));
  AttackDefinition bare;
  EXPECT_FALSE(*attack_projectile(w.engine, bare));
  bare.kind = kAttackKindProjectile;
  bare.projectile_id = TagId("miss");
  EXPECT_EQ(attack_projectile(w.engine, bare).error(), (EngineError{"projectile miss is not in the catalog", 35}));
}

// Draw orders.

TEST(MonsterAttack, DrawSitesOfEachStep) {
  struct Case {
    const char* name;
    AttackStep step;
    std::int16_t spread;
    std::int16_t inaccuracy;
    std::uint16_t stored_factor;
    std::vector<std::uint32_t> sites;
  };
  const std::vector<Case> cases = {
      // 318 and 321 are the attacking mode's animation start, between the commit and the recovery.
      {"begin", AttackStep::Begin, 0, 0, 256, {27, 318, 321, 377}},
      {"begin with spread", AttackStep::Begin, 8, 5, 256, {27, 37, 318, 321, 377}},
      {"release", AttackStep::Release, 8, 0, 256, {27, 380, 377}},
      {"release with inaccuracy", AttackStep::Release, 0, 5, 256, {27, 380, 381, 382, 383, 377}},
      {"forced", AttackStep::Forced, 0, 5, 256, {27, 380, 385, 386, 384, 381, 382, 383, 377}},
      {"forced of factor 1", AttackStep::Forced, 0, 0, 1, {27, 380, 386, 384, 377}},
  };
  for (const Case& c : cases) {
    AttackWorld w;
    w.attack().velocity_factor_spread = c.spread;
    w.attack().inaccuracy = c.inaccuracy;
    w.record().velocity_factor = c.stored_factor;
    EXPECT_EQ(w.sites(c.step), c.sites) << c.name;
    ASSERT_TRUE(w.result) << c.name << ": " << w.result.error();
    EXPECT_TRUE(*w.result) << c.name;
  }
}

TEST(MonsterAttack, InaccuracyThatTheSkillCancelsDrawsNothing) {
  AttackWorld w;
  w.attack().inaccuracy = -3;
  EXPECT_EQ(w.sites(AttackStep::Release), (std::vector<std::uint32_t>{27, 380, 377}));
}

// Begin.

TEST(MonsterAttack, BeginStoresTheAimAndStartsTheAttackingMode) {
  AttackWorld w;
  w.attack().velocity_factor_spread = 64;
  w.mover.countdown = 5;
  w.shooter().flags |= 0xA000;
  std::uint32_t spread_draw = 0;
  {
    std::uint32_t s = w.state;
    s = rng_step(s);  // site 27
    s = rng_step(s);
    spread_draw = s >> 16;
  }
  ASSERT_TRUE(w.run(AttackStep::Begin).value());
  EXPECT_EQ(w.record().velocity_factor, 256 + ((64 * spread_draw) >> 16));
  EXPECT_EQ(w.record().flight_time, 2000 / 256) << "a straight shot flies its distance over the attack's factor";
  EXPECT_EQ(w.record().elevation, 0);
  EXPECT_EQ(w.mover.facing, 0) << "toward +x";
  EXPECT_EQ(w.shooter().flags & 0xA000u, 0u);
  EXPECT_EQ(w.shooter().motion_mode, 7);
  EXPECT_EQ(w.shooter().mode_state, 0) << "the attack index";
  EXPECT_GT(w.mover.countdown, 5 + 30 - 1) << "recovery added";
  EXPECT_TRUE(w.host.requests.empty()) << "nothing is launched at the begin";
}

TEST(MonsterAttack, BeginWithoutAnyTargetDoesNothing) {
  AttackWorld w;
  w.shooter().flags = 0;
  EXPECT_TRUE(w.sites(AttackStep::Begin).empty());
  EXPECT_FALSE(w.result.value());
  EXPECT_EQ(w.shooter().motion_mode, 6);
}

TEST(MonsterAttack, DirectFireRange) {
  struct Case {
    std::int16_t range;
    bool begun;
  };
  for (const Case c : {Case{2000, true}, Case{1999, false}}) {
    AttackWorld w;
    w.attack().projectile_id = kAtkBolt;
    w.attack().maximum_range = c.range;
    w.record().ordered_target = 0;
    EXPECT_EQ(w.run(AttackStep::Begin).value(), c.begun) << c.range;
    EXPECT_EQ((w.shooter().flags & 0x10000u) != 0, !c.begun) << "a failed aim is marked";
    EXPECT_EQ(w.record().target, c.begun ? 1 : 0) << "a failed begin promotes the queued target";
  }
}

TEST(MonsterAttack, ADirectShotAtATargetThatBlocksItFails) {
  AttackWorld w;
  w.attack().projectile_id = kAtkBolt;
  w.shooter().flags3 = 0x80;
  w.engine.monsters[1].flags3 = 0x1000;
  EXPECT_FALSE(w.run(AttackStep::Begin).value());
}

// Release.

TEST(MonsterAttack, ReleaseLaunchesTheProjectileTowardTheTarget) {
  AttackWorld w;
  w.shooter().motion_mode = 8;
  w.shooter().mode_state = 0;
  w.shooter().body.model_handle = 77;
  w.record().velocity_factor = 512;
  ASSERT_TRUE(w.run(AttackStep::Release).value());
  ASSERT_EQ(w.host.requests.size(), 1u);
  EXPECT_TRUE(w.host.movers_present[0]) << "the mover goes to the world with the launch";
  const ProjectileRequest& r = w.host.requests[0];
  EXPECT_EQ(r.definition, kAtkArrow);
  EXPECT_EQ(r.point, (WorldPoint{1000, 1000, 0}));
  EXPECT_EQ(r.target_point, (WorldPoint{3000, 1000, 0}));
  EXPECT_EQ(r.parent_object, 77u);
  EXPECT_EQ(r.flags, kRequestTargetPoint);
  EXPECT_EQ(r.direction, (std::array<std::int16_t, 3>{512, 0, 0}));
  EXPECT_EQ(r.facing, 0);
  EXPECT_EQ(r.elevation, 0);
  EXPECT_EQ(r.ownership, 256);
  EXPECT_EQ(r.owner, 0);
  EXPECT_EQ(r.parent_record, kNoRequestIndex);
  EXPECT_EQ(r.target, 1);
  EXPECT_NE(w.shooter().flags & 0x2000u, 0u) << "released";
  EXPECT_EQ(w.shooter().flags & 0x8u, 0x8u) << "a monster target keeps 0x8";
  EXPECT_NE(w.record().engine_value & 0x80u, 0u);
  // A second release of the same attack does not fire.
  EXPECT_EQ(w.sites(AttackStep::Release), (std::vector<std::uint32_t>{27, 377}));
  EXPECT_EQ(w.host.requests.size(), 1u);
}

TEST(MonsterAttack, TheTargetPointOfAMonsterTarget) {
  struct Case {
    const char* name;
    std::uint16_t flags;
    std::uint32_t target_flags2;
    WorldPoint aimed;
  };
  // The target stands at height 50 in sequence 0 (extents 100 to 500, key point height 400) at
  // scale 512, moving (10, -5) a tick; the stored flight time is 3.
  const std::vector<Case> cases = {
      {"three quarters of its height", 0, 0, {3000, 1000, 50 + (300 * 512 >> 8) / 4 * 3}},
      {"its key point", kAttackAimsAtKeyPoint, 0, {3000, 1000, 50 - 800}},
      {"led while it moves", kAttackLeadsTarget, 1, {3030, 985, 500}},
      {"not led while it stands", kAttackLeadsTarget, 0, {3000, 1000, 500}},
  };
  for (const Case& c : cases) {
    AttackWorld w;
    SequenceTable& table = *w.engine.sequence_tables.find(TagId("col0"));
    table[0].key_values = {0, 100, 400};
    Monster& t = w.engine.monsters[1];
    t.body.height = 50;
    t.body.sequence_index = 0;
    t.body.scale = 512;
    t.body.motion_value_a = static_cast<std::int32_t>((0xFFFBu << 16) | 10u);
    t.flags2 = c.target_flags2;
    w.attack().flags = c.flags;
    w.record().flight_time = 3;
    ASSERT_TRUE(w.run(AttackStep::Release).value()) << c.name;
    ASSERT_EQ(w.host.requests.size(), 1u) << c.name;
    EXPECT_EQ(w.host.requests[0].target_point, c.aimed) << c.name;
  }
}

TEST(MonsterAttack, SkipChanceOfAllButOneDrawSkips) {
  AttackWorld w;
  w.attack().skip_chance = 0xFFFF;
  EXPECT_EQ(w.sites(AttackStep::Release), (std::vector<std::uint32_t>{27, 380, 377}));
  EXPECT_TRUE(w.result.value()) << "the release stage was reached";
  EXPECT_TRUE(w.host.requests.empty());
  EXPECT_EQ(w.shooter().flags & 0x2000u, 0u);
}

TEST(MonsterAttack, ReleaseWithoutATargetFails) {
  AttackWorld w;
  w.record().target = -1;
  EXPECT_EQ(w.run(AttackStep::Release).error(), (EngineError{"monster 7: no target +0x62", 32}));
}

TEST(MonsterAttack, AnAttackTheDefinitionLacksFails) {
  AttackWorld w;
  EXPECT_FALSE(w.run(AttackStep::Begin, 0xFFFF).value()) << "no attack index";
  w.engine.gameplay_version = 1600;
  EXPECT_EQ(w.run(AttackStep::Begin, 3).error().site, 29u) << "an index past the list";
  w.engine.gameplay_version = 1852;
  w.engine.definitions[0].attacks.clear();
  EXPECT_EQ(w.run(AttackStep::Begin, 0xFFBB).error(), (EngineError{"monster 7: sub_51c420 without attacks", 38}));
  w.engine.definitions[0].attacks.push_back(atk_arrow_attack());
  w.attack().projectile_id = TagId("miss");
  EXPECT_EQ(w.run(AttackStep::Begin).error(), (EngineError{"projectile miss is not in the catalog", 35}));
}

// Forced releases.

TEST(MonsterAttack, ForcedReleaseGoesOffAroundTheFacingWithoutATarget) {
  AttackWorld w;
  w.mover.facing = 0x4000;
  w.record().elevation = 0;
  w.record().velocity_factor = 256;
  std::vector<std::uint32_t> draws;
  {
    std::uint32_t s = w.state;
    for (int k = 0; k < 5; ++k) {
      s = rng_step(s);
      draws.push_back(s >> 16);
    }
  }
  ASSERT_TRUE(w.run(AttackStep::Forced).value());
  ASSERT_EQ(w.host.requests.size(), 1u);
  const ProjectileRequest& r = w.host.requests[0];
  EXPECT_EQ(r.target, kNoRequestIndex);
  EXPECT_EQ(r.elevation, static_cast<std::uint16_t>(4096 - (draws[3] & 0x1FFF)));
  EXPECT_EQ(r.facing, static_cast<std::uint16_t>(0x4000 + 4096 - (draws[4] & 0x1FFF)));
  EXPECT_NE(w.shooter().flags & 0x1000u, 0u) << "made at the point in front";
  // Already released: a forced release does nothing and draws nothing.
  EXPECT_TRUE(w.sites(AttackStep::Forced).empty());
  EXPECT_FALSE(w.result.value());
}

TEST(MonsterAttack, ForcedAmmunitionShots) {
  struct Case {
    const char* name;
    std::optional<TagId> reference;
    std::int32_t version;
    std::uint8_t counter_after;
    std::size_t launched;
  };
  const std::vector<Case> cases = {
      {"no ammunition projectile", std::nullopt, 1301, 0, 0},
      {"from 1301 the empty counter stays", kAtkBolt, 1301, 0, 1},
      {"1300 refills", kAtkBolt, 1300, 3, 1},
  };
  for (const Case& c : cases) {
    AttackWorld w;
    w.engine.gameplay_version = c.version;
    w.attack().flags = kAttackCountsShots;
    w.attack().shot_step = -3;
    if (c.reference) atk_put_id(w.engine.definitions[0].raw, 492, *c.reference);
    ASSERT_TRUE(w.run(AttackStep::Forced).value()) << c.name;
    EXPECT_EQ(w.record().shot_counter, c.counter_after) << c.name;
    ASSERT_EQ(w.host.requests.size(), c.launched) << c.name;
    if (c.launched != 0) {
      EXPECT_EQ(w.host.requests[0].definition, kAtkBolt) << c.name;
    }
  }
  AttackWorld w;
  w.attack().flags = kAttackCountsShots;
  atk_put_id(w.engine.definitions[0].raw, 492, TagId("miss"));
  EXPECT_EQ(w.run(AttackStep::Forced).error(), (EngineError{"monster 7: ammunition projectile miss is not in the catalog", 379}));
}

TEST(MonsterAttack, ReleaseOnHitForcesTheCurrentAttack) {
  AttackWorld w;
  w.shooter().motion_mode = 8;
  w.shooter().mode_state = 0;
  w.record().velocity_factor = 256;
  EngineHookContext c = w.context();
  ASSERT_TRUE(release_attack_on_hit(c, w.mover));
  ASSERT_EQ(w.host.requests.size(), 1u);
  EXPECT_EQ(w.host.requests[0].target, kNoRequestIndex);
  EXPECT_NE(w.shooter().flags & 0x2000u, 0u);
}

// Shots and ammunition.

TEST(MonsterAttack, ShotCounterAndAmmunition) {
  struct Case {
    const char* name;
    std::uint16_t flags;
    std::int16_t shot_step;
    std::uint8_t counter;
    std::int16_t cost;
    std::int16_t ammunition;
    std::size_t tag_size;
    std::uint8_t counter_after;
    std::int16_t ammunition_after;
  };
  const std::vector<Case> cases = {
      {"counted shot", kAttackCountsShots, 0, 4, 0, 0, 548, 3, 0},
      {"refill an empty counter", kAttackCountsShots, -6, 0, 0, 0, 548, 6, 0},
      {"no refill while shots remain", kAttackCountsShots, -6, 2, 0, 0, 548, 2, 0},
      {"uncounted", 0, 0, 4, 0, 0, 548, 4, 0},
      {"cost", 0, 0, 0, 3, 10, 548, 0, 7},
      {"never below zero", 0, 0, 0, 3, 2, 548, 0, 0},
      {"regained up to the maximum", 0, 0, 0, -5, 8, 548, 0, 10},
      {"a short tag has maximum 0", 0, 0, 0, -5, 0, 533, 0, 0},
  };
  for (const Case& c : cases) {
    AttackWorld w;
    w.engine.definitions[0].raw.resize(c.tag_size);
    if (c.tag_size > 533) atk_put_be16(w.engine.definitions[0].raw, 532, 10);
    w.attack().flags = c.flags;
    w.attack().shot_step = c.shot_step;
    w.attack().ammunition_cost = c.cost;
    w.record().shot_counter = c.counter;
    w.record().charge = c.ammunition;
    ASSERT_TRUE(w.run(AttackStep::Release).value()) << c.name;
    EXPECT_EQ(w.record().shot_counter, c.counter_after) << c.name;
    EXPECT_EQ(w.record().charge, c.ammunition_after) << c.name;
  }
}

// Recovery.

TEST(AttackRecovery, DelayDrawsAndAnswers) {
  struct Case {
    const char* name;
    std::uint16_t id;
    std::uint16_t flags2;
    AttackRecoveryWords words;
    bool answer;
    std::vector<std::uint32_t> sites;
  };
  const std::vector<Case> cases = {
      {"id 0", 0, 0, {}, false, {}},
      {"no recovery", 7, kAttack2NoRecovery, {}, true, {}},
      {"switch 0", 7, 0, {}, true, {377}},
      {"the pair", 7, 0, {10, 40, 1}, true, {378}},
      {"an empty pair", 7, 0, {40, 40, 1}, true, {}},
  };
  for (const Case& c : cases) {
    AttackWorld w;
    w.shooter().id = c.id;
    AttackDefinition a = atk_arrow_attack();
    a.flags2 = c.flags2;
    a.recovery = 100;
    w.mover.countdown = 10;
    std::uint32_t first_draw = rng_step(w.state) >> 16;
    EngineResult<bool> answer = false;
    std::vector<std::uint32_t> sites;
    for (const RngTraceEntry& e : rng_trace_capture([&] {
           EngineHookContext ctx = w.context();
           answer = add_attack_recovery(ctx, w.mover, a, c.words);
         })) {
      sites.push_back(e.site);
    }
    EXPECT_EQ(answer.value(), c.answer) << c.name;
    EXPECT_EQ(sites, c.sites) << c.name;
    std::int32_t expected = 10;
    if (c.sites == std::vector<std::uint32_t>{377}) expected += 100 + static_cast<std::int32_t>((first_draw * 3) >> 15);
    if (c.sites == std::vector<std::uint32_t>{378}) expected += 100 + static_cast<std::int32_t>((30 * first_draw) >> 16);
    if (c.answer && c.sites.empty() && c.flags2 == 0) expected += 100;
    EXPECT_EQ(w.mover.countdown, expected) << c.name;
  }
}

// Finishing: alliances and the queued target.

TEST(FinishMonsterAttack, HittingAFriendBreaksTheAllianceUnlessSpared) {
  struct Case {
    std::int32_t version;
    std::uint16_t flags;
    std::uint16_t flags2;
    bool allied_after;
  };
  for (const Case c : {Case{1300, 0x80, 1, true}, Case{1299, 0x80, 1, false}, Case{1300, 0x80, 0, false},
                       Case{1852, 0, 1, false}}) {
    AttackWorld w;
    w.engine.gameplay_version = c.version;
    w.engine.world_flags = 0x2000;
    w.engine.players_record.teams.resize(4);
    apply_alliance_command(w.engine, 1, 2, true);
    ASSERT_TRUE(monsters_are_friendly(w.engine, 0, 1));
    EXPECT_TRUE(finish_monster_attack(w.engine, 0, 0, c.flags, c.flags2, true, false, false).value());
    EXPECT_EQ(teams_are_allied(w.engine, 1, 2), c.allied_after) << c.version << " " << c.flags2;
  }
}

TEST(FinishMonsterAttack, RepeatingAttacksKeepTheirTarget) {
  {
    // Outside the attacking modes the mode value is not an attack index.
    Monster idle;
    idle.motion_mode = 6;
    idle.mode_state = 0;
    EXPECT_EQ(current_attack_index(idle), -1);
    idle.motion_mode = 8;
    EXPECT_EQ(current_attack_index(idle), 0);
  }
  struct Case {
    const char* name;
    std::uint8_t mode_state;
    std::uint32_t flags;
    std::int16_t repeat;
    bool recovery;
    bool promoted;
  };
  const std::vector<Case> cases = {
      {"no current attack", 0xFF, 0x9, 5, true, true},
      {"repeating", 0, 0x9, 2, true, false},
      {"last repeat", 0, 0x9, 1, true, true},
      {"fall-back", 0, 0x8009, 2, true, true},
      {"not repeating", 0, 0x8, 2, true, true},
      {"no recovery", 0, 0x8, 2, false, false},
  };
  for (const Case& c : cases) {
    AttackWorld w;
    w.shooter().motion_mode = 8;
    w.shooter().mode_state = c.mode_state;
    w.shooter().flags = c.flags;
    w.shooter().flags2 = 0x4000000;
    w.record().ordered_target = 0;
    ASSERT_TRUE(finish_monster_attack(w.engine, 0, c.repeat, 0, 0, true, c.recovery, true).value());
    EXPECT_EQ(w.record().target, c.promoted ? 0 : 1) << c.name;
    if (c.promoted) {
      EXPECT_EQ(w.record().ordered_target, -1) << c.name;
      EXPECT_NE(w.shooter().flags & 0x800000u, 0u) << c.name;
      EXPECT_EQ(w.shooter().flags2 & 0x4000000u, 0u) << c.name;
    }
  }
}

TEST(MonsterAttack, AMonsterWithIdZeroFinishesWithoutRecoveryOrPromotion) {
  AttackWorld w;
  w.shooter().id = 0;
  w.record().ordered_target = 0;
  EXPECT_EQ(w.sites(AttackStep::Release), (std::vector<std::uint32_t>{27, 380}));
  EXPECT_EQ(w.record().target, 1);
}

// Tick steps.

TEST(AttackTickSteps, ReleaseAtTheKeyFrameRepeatAtTheEnd) {
  AttackWorld w;
  w.shooter().motion_mode = 8;
  w.shooter().mode_state = 0;
  w.shooter().flags = 0x9;  // repeats at its monster target
  w.shooter().body.sequence_flags = kSequenceKeyFrame | kSequenceFinished;
  w.mover.attack_word = 2;
  EngineHookContext c = w.context();
  ASSERT_TRUE(tick_attack_release(c, w.mover));
  EXPECT_EQ(w.host.requests.size(), 1u) << "released at the key frame";
  EXPECT_EQ(w.mover.attack_word, 1);
  EXPECT_EQ(w.shooter().flags & 0x2000u, 0u) << "free to release again";
  EXPECT_EQ(w.shooter().motion_mode, 8);
  // The last repeat ends the attack through the engine-model step.
  ASSERT_TRUE(tick_attack_release(c, w.mover));
  EXPECT_EQ(w.mover.attack_word, 0);
  EXPECT_NE(w.shooter().motion_mode, 8);
}

TEST(AttackTickSteps, CountdownAndModeFifteen) {
  AttackWorld w;
  w.shooter().motion_mode = 9;
  w.shooter().mode_state = 1;
  EngineHookContext c = w.context();
  ASSERT_TRUE(tick_attack_countdown(c, w.mover));
  EXPECT_EQ(w.shooter().mode_state, 0);
  EXPECT_EQ(w.shooter().motion_mode, 9);
  ASSERT_TRUE(tick_attack_countdown(c, w.mover));
  EXPECT_NE(w.shooter().motion_mode, 9) << "run out: the engine-model step";

  w.shooter().motion_mode = 15;
  w.shooter().body.sequence_flags = 0;
  ASSERT_TRUE(tick_engine_model_step(c, w.mover));
  EXPECT_EQ(w.shooter().motion_mode, 15);
  w.shooter().body.sequence_flags = kSequenceFinished;
  ASSERT_TRUE(tick_engine_model_step(c, w.mover));
  EXPECT_NE(w.shooter().motion_mode, 15);

  EXPECT_EQ(run_engine_model_step(c, nullptr).error(), (EngineError{"sub_5178b0 without the engine model", 136}));
}

TEST(CloseRangeFlag, GateVersionsAndDistance) {
  struct Case {
    bool gate;
    std::int32_t version;
    std::uint32_t word;
    std::uint32_t flags;
    std::int32_t distance;
    bool answer;
    bool set;
  };
  // Byte 82 is 2: near means within 1024, very near within 256.
  const std::vector<Case> cases = {
      {false, 1852, 0, 0, 0, false, true},        // the gate closed leaves the flag as it was
      {true, 1600, 0, 0, 1023, true, true},       // old versions
      {true, 1600, 0, 0, 1024, true, false},      // too far
      {true, 1700, 0x20000000u, 0, 1000, true, true},
      {true, 1700, 0, 0, 1000, true, false},
      {true, 1710, 0, 0, 1000, true, true},
      {true, 1710, 0x80000000u, 0, 1000, true, false},
      {true, 1710, 0x80000000u, 0x8, 1000, true, true},  // a monster target
      {true, 1710, 0x80000000u, 0, 255, true, true},     // very near
  };
  for (const Case& c : cases) {
    AttackWorld w;
    w.engine.definitions[0].raw[82] = 2;
    w.engine.gameplay_version = c.version;
    w.shooter().flags = c.flags;
    w.shooter().flags2 = 0x400;
    EXPECT_EQ(apply_close_range_flag(w.engine, 0, c.distance, c.gate, c.word), c.answer);
    EXPECT_EQ((w.shooter().flags2 & 0x400u) != 0, c.set) << c.version << " " << c.distance;
  }
}

TEST(MonsterTagAttacks, ParsedFromByte140) {
  std::vector<std::uint8_t> tag(440, 0);
  atk_put_be16(tag, 136, 2);
  atk_put_id(tag, 140 + 64 + 4, kAtkArrow);
  atk_put_be16(tag, 140 + 64 + 46, 300);
  const auto d = decode_monster_tag(TagId("mon0"), tag, {});
  ASSERT_TRUE(d);
  ASSERT_EQ(d->attacks.size(), 2u);
  EXPECT_EQ(d->attacks[1].projectile_id, kAtkArrow);
  EXPECT_EQ(d->attacks[1].velocity_factor, 300);
  EXPECT_EQ(d->attacks[0].kind, kAttackKindPlain);
}

}  // namespace
}  // namespace tamarack::sim
