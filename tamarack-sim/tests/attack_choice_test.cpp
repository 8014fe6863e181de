#include "tamarack/sim/attack_choice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "attack_ai_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

AttackDefinition pick_attack(std::int16_t min, std::int16_t max, std::uint16_t flags = 0) {
  AttackDefinition a;
  a.minimum_range = min;
  a.maximum_range = max;
  a.flags = flags;
  return a;
}

struct PickWorld {
  EngineWorld engine = empty_engine_world();

  explicit PickWorld(std::int32_t version = 1852) { engine.gameplay_version = version; }

  std::uint64_t definition(std::vector<AttackDefinition> attacks, std::int16_t cls = 2) {
    MonsterDefinition d;
    d.attacks = std::move(attacks);
    d.monster_class = cls;
    d.mons_tag_id = common::TagId::from_be(0x6D300000u + static_cast<std::uint32_t>(engine.definitions.size()));
    engine.definitions.push_back(d);
    return engine.definitions.size() - 1;
  }

  std::uint64_t monster(std::int32_t x, std::int32_t y, std::uint64_t definition, std::uint32_t flags = 0,
                        std::uint32_t flags2 = 0) {
    return fixtures::place_monster(engine, x, y, Monster{}.team, definition, flags, flags2);
  }

  void target(std::uint64_t monster, std::uint64_t target) {
    fixtures::give_target(engine, monster, static_cast<std::int16_t>(target));
  }

  void add_projectile(common::TagId id, std::uint32_t flags = 0) {
    tag::ProjectileTag p;
    p.tag_id = id;
    p.header_word = flags;
    engine.tag_tables.projectiles.insert_or_assign(id, std::make_shared<const tag::ProjectileTag>(p));
  }

  // An artifact with the flags at 0, the base charges at 10 and an attack block at 84.
  std::int16_t artifact(std::uint32_t flags, std::uint16_t charges, const AttackDefinition& attack,
                        std::size_t size = 84 + 64) {
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(size, 148), 0);
    const auto put16 = [&](std::size_t at, std::uint16_t v) {
      bytes[at] = static_cast<std::uint8_t>(v >> 8);
      bytes[at + 1] = static_cast<std::uint8_t>(v);
    };
    put16(0, static_cast<std::uint16_t>(flags >> 16));
    put16(2, static_cast<std::uint16_t>(flags));
    put16(10, charges);
    put16(84, attack.flags);
    put16(92, static_cast<std::uint16_t>(attack.minimum_range));
    put16(94, static_cast<std::uint16_t>(attack.maximum_range));
    bytes.resize(size);
    engine.tag_tables.artifacts.push_back(ArtifactTag{common::TagId::from_be(0x61727431u), bytes});
    return static_cast<std::int16_t>(engine.tag_tables.artifacts.size() - 1);
  }

  MotionPoint at(std::uint64_t monster, std::int16_t speed = 0) const {
    const Monster& m = engine.monsters[monster];
    return MotionPoint{m.x, m.y, 0, speed, 0, 0};
  }

  std::int16_t choose(std::uint64_t monster, std::uint16_t mode) {
    const auto result = choose_attack(engine, monster, mode, at(monster));
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().reason);
    return result.value_or(std::int16_t{-99});
  }
};

TEST(AttackChoice, NoAttacksAndNoTarget) {
  PickWorld w;
  const auto self = w.monster(0, 0, w.definition({}));
  EXPECT_EQ(w.choose(self, kAttackChoiceDisplay), kNoAttackChoice);
  EXPECT_EQ(w.choose(self, kAttackChoiceForced), kNoAttackChoice);

  // Modes 0 and 1 need a target, unless the monster attacks a ground point.
  for (const std::uint16_t mode : {kAttackChoiceCheck, kAttackChoiceLead}) {
    const auto result = choose_attack(w.engine, self, mode, w.at(self));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (EngineError{"monster 1: no target +0x62", kAttackChoiceNoTargetCode}));
  }
  w.engine.monsters[self].flags |= 0x10;
  EXPECT_EQ(w.choose(self, kAttackChoiceCheck), kNoAttackChoice);
}

TEST(AttackChoice, DisplayAndForcedModesIgnoreRange) {
  PickWorld w;
  const auto def = w.definition({pick_attack(0, 100), pick_attack(0, 100, 0x80 | 0x20), pick_attack(0, 100, 0x80),
                                 pick_attack(0, 100, 0xC0)});
  const auto self = w.monster(0, 0, def);
  const auto enemy = w.monster(30000, 0, def);
  w.target(self, enemy);
  // Attack 1 needs an object in hand, so the display skips it.
  EXPECT_EQ(w.choose(self, kAttackChoiceDisplay), 2);
  EXPECT_EQ(w.choose(self, kAttackChoiceForced), 3);
}

TEST(AttackChoice, CheckModeTakesTheFirstInRangeElseTheLastAcceptable) {
  struct Case {
    std::int32_t distance;
    std::vector<AttackDefinition> attacks;
    std::int16_t mode0;
    std::int16_t mode1;
  };
  const std::vector<Case> cases = {
      {1000, {pick_attack(0, 500), pick_attack(0, 3000), pick_attack(0, 2000)}, 1, 1},
      {5000, {pick_attack(0, 500), pick_attack(0, 3000)}, 1, -1},
      // Too far, then too close: the too-close one is refused after a too-far best.
      {1000, {pick_attack(0, 500), pick_attack(2000, 3000)}, 0, -1},
      // Too close first, then too far: the too-far one is kept.
      {1000, {pick_attack(2000, 3000), pick_attack(0, 500)}, 1, -1},
  };
  for (const Case& c : cases) {
    PickWorld w;
    const auto def = w.definition(c.attacks);
    const auto self = w.monster(0, 0, def);
    const auto enemy = w.monster(c.distance, 0, def);
    w.target(self, enemy);
    EXPECT_EQ(w.choose(self, kAttackChoiceCheck), c.mode0) << c.distance;
    EXPECT_EQ(w.choose(self, kAttackChoiceLead), c.mode1) << c.distance;
  }
}

TEST(AttackChoice, StateAndTargetKindRules) {
  PickWorld w;
  const auto def = w.definition({pick_attack(0, 3000, 0x80), pick_attack(0, 3000, 0x800), pick_attack(0, 3000)});
  const auto self = w.monster(0, 0, def);
  const auto enemy = w.monster(1000, 0, def);
  w.target(self, enemy);
  // Without the forced-attack state the 0x80 attack is refused; the 0x800 one needs kind 12.
  EXPECT_EQ(w.choose(self, kAttackChoiceCheck), 2);
  w.engine.definitions[def].flags |= 0x1000;
  EXPECT_EQ(w.choose(self, kAttackChoiceCheck), 1);
  // The forced-attack state allows only 0x80 attacks.
  w.engine.monsters[self].flags |= 0x800000;
  EXPECT_EQ(w.choose(self, kAttackChoiceCheck), 0);

  // A target rule of the attack: 0x10 refuses kind 3.
  PickWorld v;
  AttackDefinition refuses = pick_attack(0, 3000);
  refuses.target_flags = 0x10;
  const auto d2 = v.definition({refuses, pick_attack(0, 3000)});
  const auto a = v.monster(0, 0, d2);
  const auto b = v.monster(1000, 0, d2);
  v.target(a, b);
  EXPECT_EQ(v.choose(a, kAttackChoiceCheck), 0);
  v.engine.definitions[d2].flags |= 0x8;
  EXPECT_EQ(v.choose(a, kAttackChoiceCheck), 1);
}

TEST(AttackChoice, PreferredSlots) {
  // Three attacks at version 1400: the fourth slot lies outside the list.
  {
    PickWorld w(1400);
    const auto def = w.definition({pick_attack(0, 3000), pick_attack(0, 1500), pick_attack(0, 2000)});
    const auto self = w.monster(0, 0, def, 0, 0x200000);
    const auto enemy = w.monster(1000, 0, def);
    w.target(self, enemy);
    const auto result = choose_attack(w.engine, self, kAttackChoiceCheck, w.at(self));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              (EngineError{"monster 1: the preferred attack's slot 3 of 3 attacks", kPreferredSlotOutsideCode}));
    // The display mode does not look for a preferred attack.
    EXPECT_EQ(w.choose(self, kAttackChoiceDisplay), kNoAttackChoice);
  }
  struct Case {
    std::int32_t distance;
    std::vector<AttackDefinition> attacks;
    std::int16_t expected;
  };
  const std::vector<Case> cases = {
      // The shortest maximum range is preferred, although the first attack is in range too.
      {1000, {pick_attack(0, 3000), pick_attack(0, 1500), pick_attack(0, 2000)}, 1},
      // A long-range attack whose minimum range the distance reaches takes over.
      {1000, {pick_attack(0, 3000), pick_attack(800, 5000, 0x200)}, 1},
      {700, {pick_attack(0, 3000), pick_attack(800, 5000, 0x200)}, 0},
  };
  for (const Case& c : cases) {
    PickWorld w(1601);
    const auto def = w.definition(c.attacks);
    const auto self = w.monster(0, 0, def, 0, 0x200000);
    const auto enemy = w.monster(c.distance, 0, def);
    w.target(self, enemy);
    EXPECT_EQ(w.choose(self, kAttackChoiceCheck), c.expected) << c.distance;
  }
}

TEST(AttackChoice, SpecialAbility) {
  PickWorld w(1601);
  const auto def = w.definition({pick_attack(0, 3000)});
  const auto self = w.monster(0, 0, def);
  const auto enemy = w.monster(1000, 0, def);
  w.target(self, enemy);

  // An ability in range comes first.
  attack_ai_state_mut(w.engine, self).artifact = w.artifact(0x1, 0, pick_attack(0, 2000));
  EXPECT_EQ(w.choose(self, kAttackChoiceCheck), kSpecialAbilityChoice);
  // Flag 0x1 clear: no ability.
  attack_ai_state_mut(w.engine, self).artifact = w.artifact(0x0, 0, pick_attack(0, 2000));
  EXPECT_EQ(w.choose(self, kAttackChoiceCheck), 0);

  // An exclusive ability that is not usable still ends the walk; a plain one does not.
  const AttackDefinition needs_object = pick_attack(0, 2000, 0x20);
  attack_ai_state_mut(w.engine, self).artifact = w.artifact(0x8001, 0, needs_object);
  EXPECT_EQ(w.choose(self, kAttackChoiceCheck), kNoAttackChoice);
  attack_ai_state_mut(w.engine, self).artifact = w.artifact(0x0001, 0, needs_object);
  EXPECT_EQ(w.choose(self, kAttackChoiceCheck), 0);
  // Before version 1511 no ability is exclusive.
  attack_ai_state_mut(w.engine, self).artifact = w.artifact(0x8001, 0, needs_object);
  w.engine.gameplay_version = 1510;
  EXPECT_EQ(w.choose(self, kAttackChoiceCheck), 0);
  w.engine.gameplay_version = 1601;
}

TEST(AttackChoice, SpecialAbilityCharges) {
  PickWorld w(1601);
  const auto def = w.definition({pick_attack(0, 3000)});
  const auto self = w.monster(0, 0, def);
  const auto enemy = w.monster(1000, 0, def);
  w.target(self, enemy);
  AttackAiState& r = attack_ai_state_mut(w.engine, self);
  r.artifact = w.artifact(0x1, 3, pick_attack(0, 2000));

  auto result = choose_attack(w.engine, self, kAttackChoiceCheck, w.at(self));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (EngineError{"monster 1: a special ability with charges and no carried object",
                                         kAbilityWithoutObjectCode}));

  attack_ai_state_mut(w.engine, self).object_in_hand = -5;  // sign-extended when compared
  result = choose_attack(w.engine, self, kAttackChoiceCheck, w.at(self));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            (EngineError{"monster 1: the special ability's object isn't a projectile's", kAbilityObjectUnknownCode}));

  EngineObject object;
  object.body.model_handle = 0xFFFFFFFBu;
  object.charges = 0;
  w.engine.map_items.push_back(object);
  EXPECT_EQ(w.choose(self, kAttackChoiceCheck), 0);
  w.engine.map_items.back().charges = 1;
  EXPECT_EQ(w.choose(self, kAttackChoiceCheck), kSpecialAbilityChoice);
}

TEST(AttackChoice, SpecialAbilityOwnerAndShortTags) {
  PickWorld w(1601);
  const auto def = w.definition({pick_attack(0, 3000)});
  const auto self = w.monster(0, 0, def);
  const auto enemy = w.monster(1000, 0, def);
  w.target(self, enemy);

  // An owner reference naming no loaded definition.
  const std::int16_t owned = w.artifact(0x0111, 0, pick_attack(0, 2000));
  auto& bytes = w.engine.tag_tables.artifacts[static_cast<std::size_t>(owned)].bytes;
  bytes[4] = 'z';
  bytes[5] = 'o';
  bytes[6] = 'r';
  bytes[7] = 'k';
  attack_ai_state_mut(w.engine, self).artifact = owned;
  const auto result = choose_attack(w.engine, self, kAttackChoiceCheck, w.at(self));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            (EngineError{"monster 1: the special ability's monster zork isn't loaded", kAbilityMonsterNotLoadedCode}));
  // Without flag 0x100 another owner means no ability.
  bytes[2] = 0;
  EXPECT_EQ(w.choose(self, kAttackChoiceCheck), 0);

  // A short tag reads 0 past its end: 11 bytes leave the charges' low byte 0 but the high one set.
  std::vector<std::uint8_t> shortest{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  w.engine.tag_tables.artifacts.push_back(ArtifactTag{common::TagId::from_be(0x61727432u), shortest});
  attack_ai_state_mut(w.engine, self).artifact = static_cast<std::int16_t>(w.engine.tag_tables.artifacts.size() - 1);
  const auto charged = choose_attack(w.engine, self, kAttackChoiceCheck, w.at(self));
  ASSERT_FALSE(charged.has_value());
  EXPECT_EQ(charged.error().site, kAbilityWithoutObjectCode);
  // Four bytes: no charges, an attack of zeros that is too far; the list attack wins.
  w.engine.tag_tables.artifacts.back().bytes.resize(4);
  EXPECT_EQ(w.choose(self, kAttackChoiceCheck), 0);
}

TEST(AttackChoice, HeightBonusAndMinimumBelow) {
  const common::TagId proj = common::TagId::from_be(0x70726F31u);
  const auto projectile_attack = [&](std::int16_t min, std::int16_t max, std::uint16_t flags) {
    AttackDefinition a = pick_attack(min, max, flags);
    a.kind = kAttackKindProjectile;
    a.projectile_id = proj;
    a.height_terms = {100, 104};  // 0xCC0000 / 204 = 0x10000: the bonus is dz itself
    return a;
  };
  struct Case {
    std::int32_t own_height;
    std::int32_t distance;
    AttackDefinition attack;
    std::uint8_t second_flag_byte;
    std::int16_t expected;
  };
  const std::vector<Case> cases = {
      {1000, 2500, projectile_attack(0, 2000, 0), 0, 0},     // max 2000 + 1000
      {1000, 2500, projectile_attack(0, 2000, 0), 0x2, -1},  // no bonus: too far
      {0, 1500, projectile_attack(1800, 3000, 0x8000), 0, 0},  // dz -1000: minimum range 0
      {0, 1500, projectile_attack(1800, 3000, 0), 0, -1},      // too close
  };
  for (const Case& c : cases) {
    PickWorld w;
    w.add_projectile(proj);
    const auto def = w.definition({c.attack});
    w.engine.definitions[def].second_flag_byte = c.second_flag_byte;
    const auto self = w.monster(0, 0, def);
    const auto enemy = w.monster(c.distance, 0, def);
    w.engine.monsters[self].body.height = c.own_height;
    w.engine.monsters[enemy].body.height = c.own_height == 0 ? 1000 : 0;
    w.target(self, enemy);
    EXPECT_EQ(w.choose(self, kAttackChoiceLead), c.expected) << c.distance;
  }
  // An unknown projectile is the catalog's error.
  PickWorld w;
  const auto def = w.definition({projectile_attack(0, 2000, 0)});
  const auto self = w.monster(0, 0, def);
  w.target(self, w.monster(100, 0, def));
  const auto result = choose_attack(w.engine, self, kAttackChoiceDisplay, w.at(self));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().site, kProjectileNotInCatalogSite);
}

TEST(AttackChoice, LeadShortensTheDistanceForEachCandidate) {
  struct Case {
    std::uint32_t flags;
    std::uint16_t divisor;  // the word at 124 of the definition's tag (0 none)
    std::int16_t expected;
  };
  // d = 1500, target speed 10: k = 45 removes 450 per candidate (1050 then 600); a divisor of
  // 2048 makes k 61 (890 then 280).
  const std::vector<Case> cases = {{0, 0, -1}, {0x100000, 0, 1}, {0x100000, 2048, 0}};
  for (const Case& c : cases) {
    PickWorld w;
    const auto def = w.definition({pick_attack(0, 1000), pick_attack(0, 600)});
    if (c.divisor != 0) {
      w.engine.definitions[def].raw.assign(126, 0);
      w.engine.definitions[def].raw[124] = static_cast<std::uint8_t>(c.divisor >> 8);
    }
    const auto self = w.monster(0, 0, def, c.flags);
    const auto enemy = w.monster(1500, 0, def);
    w.engine.monsters[enemy].speed = 10;
    w.target(self, enemy);
    EXPECT_EQ(w.choose(self, kAttackChoiceLead), c.expected) << c.flags << " " << c.divisor;
  }
}

TEST(AttackChoice, ClassStateAndPassingOverRules) {
  struct Case {
    std::int16_t cls;
    std::uint32_t flags;
    std::uint16_t attack_flags;
    std::uint16_t mode;
    std::int16_t expected;
  };
  const std::vector<Case> cases = {
      {1, 0, 0, kAttackChoiceCheck, -1},               // class 1 needs the new-target mark
      {1, 0x200000, 0, kAttackChoiceCheck, 0},
      {1, 0, 0x200, kAttackChoiceCheck, 0},            // long-range attacks skip the class rule
      {0, 0x200000, 0, kAttackChoiceCheck, -1},        // class 0 refuses it in mode 0 only
      {0, 0x200000, 0, kAttackChoiceLead, 0},
      {2, 0x1 | 0x10, 0x40, kAttackChoiceCheck, -1},   // attacking a point: 0x40 attacks pass over
      {2, 0x10, 0x40, kAttackChoiceCheck, 0},
  };
  for (const Case& c : cases) {
    PickWorld w;
    const auto def = w.definition({pick_attack(0, 3000, c.attack_flags)}, c.cls);
    const auto self = w.monster(0, 0, def, c.flags);
    const auto enemy = w.monster(1000, 0, def);
    w.target(self, enemy);
    attack_ai_state_mut(w.engine, self).target_point = PathPoint{1000, 0};
    EXPECT_EQ(w.choose(self, c.mode), c.expected) << c.cls << " " << c.flags << " " << c.attack_flags;
  }

  // The display passes over a 0x40 attack only while the monster attacks (motion mode 8).
  PickWorld w;
  const auto def = w.definition({pick_attack(0, 3000, 0xC0)});
  const auto self = w.monster(0, 0, def, 0x1 | 0x10);
  EXPECT_EQ(w.choose(self, kAttackChoiceDisplay), 0);
  w.engine.monsters[self].motion_mode = 8;
  EXPECT_EQ(w.choose(self, kAttackChoiceDisplay), kNoAttackChoice);
}

TEST(AttackChoice, TargetsThatPickNobodyRefuseMarkedProjectiles) {
  const common::TagId proj = common::TagId::from_be(0x70726F32u);
  for (const bool marked : {false, true}) {
    for (const bool passive : {false, true}) {
      PickWorld w;
      tag::ProjectileTag p;
      p.tag_id = proj;
      if (marked) p.kept[106] = 0x80;
      w.engine.tag_tables.projectiles.insert_or_assign(proj, std::make_shared<const tag::ProjectileTag>(p));
      AttackDefinition a = pick_attack(0, 3000);
      a.kind = kAttackKindProjectile;
      a.projectile_id = proj;
      const auto def = w.definition({a, pick_attack(0, 3000)});
      const auto self = w.monster(0, 0, def);
      const auto enemy = w.monster(1000, 0, def, 0, passive ? 0x100u : 0u);
      w.target(self, enemy);
      EXPECT_EQ(w.choose(self, kAttackChoiceCheck), marked && passive ? 1 : 0) << marked << passive;
    }
  }
}

struct PickCheckWorld : PickWorld {
  std::uint64_t self = 0;
  std::uint64_t enemy = 0;
  MonsterActionState movement;

  PickCheckWorld(std::int32_t distance, AttackDefinition attack) {
    const auto def = definition({attack});
    self = monster(0, 0, def);
    enemy = monster(distance, 0, def);
    target(self, enemy);
    movement.engagement_point = PathPoint{-7, -7};
  }

  std::int32_t check() {
    const auto result = attack_ai_check(engine, self, movement);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().reason);
    return result.value_or(-12345);
  }
};

TEST(AttackCheck, RangeBranches) {
  struct Case {
    std::int32_t distance;
    std::int16_t min;
    std::int16_t max;
    std::int16_t lead;
    std::int16_t speed;
    std::int32_t expected;
    bool engaged;
  };
  const std::vector<Case> cases = {
      {2500, 0, 2500, 0, 0, 0, false},      // equal to max: the last branch, nothing written
      {2400, 0, 2500, 0, 0, 0, true},       // inside
      {300, 500, 2500, 0, 0, -200, false},  // too close
      {3000, 500, 2500, 10, 60, 500, false},
      {3000, 2500, 2500, 10, 60, 0, true},  // the lead brings it below the minimum
  };
  for (const Case& c : cases) {
    PickCheckWorld w(c.distance, pick_attack(c.min, c.max));
    w.movement.lead = c.lead;
    w.movement.speed = c.speed;
    EXPECT_EQ(w.check(), c.expected) << c.distance << " " << c.min;
    EXPECT_EQ(w.movement.engagement_point == (PathPoint{0, 0}), c.engaged) << c.distance << " " << c.min;
  }
}

TEST(AttackCheck, CloseFlagAndLeadMovesTheTarget) {
  for (const auto& [distance, close] : std::vector<std::pair<std::int32_t, bool>>{{2047, true}, {2048, false}}) {
    PickCheckWorld w(distance, pick_attack(0, 5000));
    if (!close) w.engine.monsters[w.self].flags |= 0x100;
    EXPECT_EQ(w.check(), 0);
    EXPECT_EQ((w.engine.monsters[w.self].flags & 0x100) != 0, close) << distance;
  }
  // The target moving 10 a tick, 10 ticks ahead: 3100 instead of 3000.
  PickCheckWorld w(3000, pick_attack(0, 2500));
  w.engine.monsters[w.enemy].body.motion_value_a = 10;
  w.movement.lead = 10;
  EXPECT_EQ(w.check(), 600);
  // No usable attack: 0.
  w.engine.definitions[0].attacks.clear();
  EXPECT_EQ(w.check(), 0);
}

TEST(AttackCheck, FireAtOnce) {
  PickCheckWorld w(1000, pick_attack(0, 500));
  w.engine.monsters[w.self].flags |= 0x80000 | 0x100000;
  // A target tag shorter than 502 bytes: 0, and the lead flag goes.
  EXPECT_EQ(w.check(), 0);
  EXPECT_EQ(w.engine.monsters[w.self].flags & 0x100000, 0u);
  std::vector<std::uint8_t>& raw = w.engine.definitions[0].raw;
  raw.assign(502, 0);
  raw[500] = 0x0B;  // 0x0BB8 = 3000
  raw[501] = 0xB8;
  EXPECT_EQ(w.check(), kFireAtOnce);
  // Without the target flag it fires at once whatever the distance.
  raw.assign(502, 0);
  EXPECT_EQ(w.check(), 0);
  w.engine.monsters[w.self].flags &= ~0x8u;
  EXPECT_EQ(w.check(), kFireAtOnce);
}

TEST(AttackCheck, NoTarget) {
  PickCheckWorld w(1000, pick_attack(0, 500));
  attack_ai_state_mut(w.engine, w.self).target = -1;
  const auto result = attack_ai_check(w.engine, w.self, w.movement);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (EngineError{"monster 1: no target +0x62", kAttackCheckNoTargetCode}));
  // A ground point needs no target.
  w.engine.monsters[w.self].flags |= 0x10;
  attack_ai_state_mut(w.engine, w.self).target_point = PathPoint{400, 0};
  EXPECT_EQ(w.check(), 0);
  EXPECT_EQ(w.movement.engagement_point, (PathPoint{0, 0}));
}

}  // namespace
}  // namespace tamarack::sim
