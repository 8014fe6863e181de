// The per-monster arithmetic of blows and attacks: the vitality step against a computation of
// its own over many random blows, the modifiers in force with an artifact in hand (and its form
// rule), the definition in force, key points of mirrored monsters, attack levels with wounds,
// auras and caps, the artifact flags of a projectile and the next free object identifier.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hook_world.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/monster_damage.hpp"
#include "tamarack/sim/sim_tag_loader.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

using fixtures::HookWorld;

DamageDefinition arith_damage(std::uint16_t kind, std::uint16_t flags) {
  DamageDefinition d;
  d.values = {kind, flags, 0, 0, 0, 0, 0, 0};
  return d;
}

// What a blow should do, worked out from the rules in 64-bit arithmetic.
struct ArithExpected {
  std::uint32_t flags = 0;
  std::int32_t dealt = 0;
  bool killed = false;
  std::int32_t vitality = 0;
  std::int32_t maximum = 0;
  bool draws = false;
};

struct ArithBlow {
  std::uint16_t kind = 0;
  std::uint16_t damage_flags = 0;
  std::int32_t amount = 0;
  std::uint16_t avoid = 0;
  DamageModifiers words{};
  std::int16_t threshold = 0;
  std::uint32_t definition_flags = 0;
  std::int32_t vitality = 0;
  std::int32_t maximum = 0;
};

// amount × factor in 32 bits, then an arithmetic shift by 8.
std::int32_t arith_scaled(std::int32_t amount, std::int16_t factor) {
  const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::int64_t{amount} * factor));
  return product >> 8;
}

ArithExpected arith_expect(const ArithBlow& b, std::uint32_t state_before) {
  ArithExpected e;
  const DamageModifiers& w = b.words;
  if ((b.damage_flags & 0x10) != 0 && w[5] != 0) e.flags |= 0x01;
  if ((b.damage_flags & 0x8000) != 0 && w[8] != 0) e.flags |= 0x04;
  if ((b.damage_flags & 0x20) != 0) e.flags |= 0x08;
  if (b.kind == 11 && w[8] != 0) e.flags |= 0x10;

  std::optional<std::int64_t> applied;
  bool zero_path = false;
  bool avoided = false;
  std::int32_t s = 0;
  switch (b.kind) {
    case 0: s = arith_scaled(b.amount, w[2]); break;
    case 1:
    case 9: s = arith_scaled(b.amount, w[4]); break;
    case 8: s = arith_scaled(b.amount, w[3]); break;
    case 10: s = arith_scaled(b.amount, w[7]); break;
    case 11: zero_path = true; break;
    default: {
      e.draws = true;
      const std::uint32_t draw = (state_before * 1664525u + 1013904223u) >> 16;
      avoided = draw < b.avoid;
      if (b.amount == 0) {
        zero_path = true;
      } else {
        s = arith_scaled(b.amount, (b.damage_flags & 0x8) != 0 ? w[1] : w[0]);
        if (s == 0) {
          avoided = true;
          zero_path = true;
        }
      }
    }
  }
  if (zero_path) {
    if (b.threshold < 0 && !avoided) applied = 0;
  } else {
    const bool within = s >= 0 && s <= b.threshold;
    const bool refused_healing = s < 0 && (b.definition_flags & 0x20000) != 0;
    if (!within && !refused_healing && !avoided) applied = s;
  }

  e.vitality = b.vitality;
  e.maximum = b.maximum;
  if (!applied) {
    e.flags |= 0x02;
    return e;
  }
  const std::int64_t a = *applied;
  const bool ordinary = a > -65536;
  const std::int64_t dealt = std::min<std::int64_t>(a, b.vitality);
  std::int64_t maximum = b.maximum;
  if ((b.damage_flags & 0x80) != 0) maximum = ordinary ? std::clamp<std::int64_t>(maximum - dealt, 0, 32767) : 32767;
  std::int64_t vitality = ordinary ? std::min<std::int64_t>(b.vitality - dealt, 32767) : 32767;
  vitality = std::min(vitality, maximum);
  e.dealt = static_cast<std::int32_t>(dealt);
  e.killed = ordinary && b.vitality <= a;
  e.vitality = static_cast<std::int32_t>(vitality);
  e.maximum = static_cast<std::int32_t>(maximum);
  return e;
}

void arith_apply_words(EngineWorld& world, const ArithBlow& b) {
  MonsterDefinition& d = world.definitions[0];
  for (std::size_t i = 0; i < 8; ++i) d.object_values[i] = static_cast<std::uint16_t>(b.words[i]);
  d.object_words[0] = static_cast<std::uint16_t>(b.words[8]);
  d.object_words[1] = static_cast<std::uint16_t>(b.threshold);
  d.flags = b.definition_flags;
  world.monsters[0].body.vitality = b.vitality;
  world.monsters[0].body.maximum_vitality = b.maximum;
}

// One blow on monster 0 of `h`, whose generator state moves on from blow to blow.
void arith_check(HookWorld& h, const ArithBlow& b, const std::string& label) {
  arith_apply_words(h.world, b);
  const std::uint32_t state_before = h.rng_state;
  const std::uint64_t site_before = h.counts.count(92);
  const std::uint64_t total_before = h.total;
  const ArithExpected e = arith_expect(b, state_before);
  const auto outcome = apply_damage_to_monster(h.world, 0, arith_damage(b.kind, b.damage_flags), b.amount, b.avoid, h.rng());
  ASSERT_TRUE(outcome) << label;
  EXPECT_EQ(outcome->flags, e.flags) << label;
  EXPECT_EQ(outcome->dealt, e.dealt) << label;
  EXPECT_EQ(outcome->killed, e.killed) << label;
  EXPECT_EQ(h.world.monsters[0].body.vitality, e.vitality) << label;
  EXPECT_EQ(h.world.monsters[0].body.maximum_vitality, e.maximum) << label;
  const std::uint64_t draws = e.draws ? 1 : 0;
  EXPECT_EQ(h.counts.count(92) - site_before, draws) << label;
  EXPECT_EQ(h.total - total_before, draws) << label;
  EXPECT_EQ(h.rng_state, e.draws ? state_before * 1664525u + 1013904223u : state_before) << label;
}

TEST(DamageArithmetic, RandomBlowsAgreeWithTheRules) {
  std::mt19937 gen(20261217);
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(gen);
  };
  const std::vector<std::int16_t> factor_choices = {0, 1, 128, 256, 512, -256, -1, 32767, -32768};
  const std::vector<std::int32_t> amount_choices = {0, 1, -1, 255, 256, -65536, -65535, -70000, 0x7FFFFFFF,
                                                    static_cast<std::int32_t>(0x80000000u)};
  HookWorld h(1);
  std::uint64_t drawn = 0;
  for (int n = 0; n < 4000; ++n) {
    ArithBlow b;
    b.kind = static_cast<std::uint16_t>(pick(0, 14));
    b.damage_flags = static_cast<std::uint16_t>(pick(0, 0xFFFF) & (0x8000 | 0x80 | 0x20 | 0x10 | 0x8));
    b.amount = pick(0, 3) == 0 ? amount_choices[static_cast<std::size_t>(pick(0, 9))]
                               : static_cast<std::int32_t>(pick(-40000, 40000));
    b.avoid = static_cast<std::uint16_t>(pick(0, 2) == 0 ? 0 : pick(0, 0xFFFF));
    for (std::int16_t& word : b.words) {
      word = pick(0, 1) == 0 ? factor_choices[static_cast<std::size_t>(pick(0, 8))]
                             : static_cast<std::int16_t>(pick(-600, 600));
    }
    b.threshold = static_cast<std::int16_t>(pick(0, 3) == 0 ? pick(-5, 5) : pick(-300, 300));
    b.definition_flags = pick(0, 1) == 0 ? 0x20000u : 0u;
    b.maximum = static_cast<std::int32_t>(pick(0, 32767));
    b.vitality = static_cast<std::int32_t>(pick(0, b.maximum));
    const bool own_word = b.kind <= 1 || (b.kind >= 8 && b.kind <= 11);
    drawn += own_word ? 0 : 1;
    arith_check(h, b, "blow " + std::to_string(n));
    if (::testing::Test::HasFailure()) break;
  }
  // Every blow of a kind without its own modifier word drew once at 92, and nothing else drew.
  EXPECT_EQ(h.counts.count(92), drawn);
  EXPECT_EQ(h.total, drawn);
}

TEST(DamageArithmetic, EdgeRows) {
  struct Row {
    const char* what;
    ArithBlow blow;
  };
  DamageModifiers unit{};
  unit.fill(256);
  DamageModifiers special = unit;
  special[8] = 5;
  DamageModifiers no_explosions = unit;
  no_explosions[2] = 0;
  const std::vector<Row> rows = {
      {"kind 0, word 2 zero, threshold 0: nothing", {0, 0, 50, 0, no_explosions, 0, 0, 80, 100}},
      {"kind 0, word 2 zero, threshold -1: applies 0", {0, 0, 50, 0, no_explosions, -1, 0, 80, 100}},
      {"kind 4 amount 0 still draws", {4, 0, 0, 0, unit, -1, 0, 80, 100}},
      {"kind 4 amount 0 avoided: nothing", {4, 0, 0, 0xFFFF, unit, -1, 0, 80, 100}},
      {"kind 4 scaled to 0 counts as avoided", {4, 0, 1, 0, no_explosions, -1, 0, 80, 100}},
      {"kind 12 uses word 0", {12, 0, 40, 0, unit, 0, 0, 80, 100}},
      {"kind 6 flag 8 uses word 1", {6, 0x8, 40, 0, unit, 0, 0, 80, 100}},
      {"equal to the vitality kills", {0, 0, 80, 0, unit, 0, 0, 80, 100}},
      {"one less does not", {0, 0, 79, 0, unit, 0, 0, 80, 100}},
      {"exactly -65536 restores to the maximum", {10, 0x80, -65536, 0, unit, 0, 0, 80, 100}},
      {"-65535 heals within the maximum", {10, 0x80, -65535, 0, unit, 0, 0, 80, 100}},
      {"healing refused with 0x20000", {10, 0, -30, 0, unit, 0, 0x20000, 50, 100}},
      {"flag 0x80 lowers the maximum", {0, 0x80, 30, 0, unit, 0, 0, 100, 100}},
      {"kind 11 with the special word, threshold -1", {11, 0x8000, 30, 0, special, -1, 0, 0, 100}},
      {"kind 11 threshold 0: nothing", {11, 0, 30, 0, special, 0, 0, 60, 100}},
      {"kind 9 scaled at threshold: nothing", {9, 0, 30, 0, unit, 30, 0, 60, 100}},
  };
  for (const Row& r : rows) {
    HookWorld h(1);
    arith_check(h, r.blow, r.what);
  }
}

// Artifacts in hand

std::vector<std::uint8_t> arith_artifact(std::uint32_t flags, std::uint32_t form, const DamageModifiers& words,
                                         std::size_t size = 70) {
  std::vector<std::uint8_t> bytes(70, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  };
  put32(0, flags);
  put32(4, form);
  for (std::size_t i = 0; i < words.size(); ++i) {
    bytes[52 + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(words[i]) >> 8);
    bytes[53 + 2 * i] = static_cast<std::uint8_t>(words[i]);
  }
  bytes.resize(size);
  return bytes;
}

constexpr DamageModifiers kArithOwnWords{1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr DamageModifiers kArithArtifactWords{11, 12, 13, 14, 15, 16, 17, 18, 19};

// Monster 0 (definition "mon0") holding artifact 0; definition 1 ("mon1") is a second form.
struct ArithArtifactWorld {
  explicit ArithArtifactWorld(std::vector<std::uint8_t> artifact, std::int32_t version = 1852) : h(1) {
    h.world.gameplay_version = version;
    MonsterDefinition& own = h.world.definitions[0];
    for (std::size_t i = 0; i < 8; ++i) own.object_values[i] = static_cast<std::uint16_t>(kArithOwnWords[i]);
    own.object_words[0] = static_cast<std::uint16_t>(kArithOwnWords[8]);
    MonsterDefinition other = own;
    other.mons_tag_id = common::TagId("mon1");
    other.object_values.fill(0);
    h.world.definitions.push_back(other);
    h.world.tag_tables.artifacts.push_back(ArtifactTag{common::TagId("art0"), std::move(artifact)});
    AttackAiState& record = attack_ai_state_mut(h.world, 0);
    record.artifact = 0;
    record.object_in_hand = 7;
  }
  HookWorld h;
};

TEST(DamageModifiersInForce, PlainRule) {
  struct Case {
    const char* what;
    std::uint32_t flags;
    std::int32_t version;
    std::size_t size;
    DamageModifiers expected;
  };
  const DamageModifiers short_words{11, 12, 13, 14, 0, 0, 0, 0, 0};
  const std::vector<Case> cases = {
      {"the artifact's block", 0, 1852, 70, kArithArtifactWords},
      {"0x10000 keeps the definition's", 0x10000, 1601, 70, kArithOwnWords},
      {"0x10000 before 1601 does not", 0x10000, 1600, 70, kArithArtifactWords},
      {"the top byte is no flag", 0x01000000, 1852, 70, kArithArtifactWords},
      {"words past a short tag read 0", 0, 1852, 61, short_words},
      {"a tag without flags", 0x10000, 1852, 2, DamageModifiers{}},
      {"the form rule is not the plain one's", 0x4 | 0x10, 1852, 70, kArithArtifactWords},
  };
  for (const Case& c : cases) {
    ArithArtifactWorld w(arith_artifact(c.flags, common::TagId("mon0").be(), kArithArtifactWords, c.size), c.version);
    const auto modifiers = monster_damage_modifiers(w.h.world, 0);
    ASSERT_TRUE(modifiers) << c.what;
    EXPECT_EQ(*modifiers, c.expected) << c.what;
  }
  // No record, or no artifact in it: the definition's own block.
  HookWorld bare(1);
  bare.world.definitions[0].object_values = {1, 2, 3, 4, 5, 6, 7, 8};
  bare.world.definitions[0].object_words[0] = 9;
  EXPECT_EQ(monster_damage_modifiers(bare.world, 0).value(), kArithOwnWords);
  EXPECT_TRUE(bare.world.attack_ai_records.empty());
  attack_ai_state_mut(bare.world, 0);
  EXPECT_EQ(monster_damage_modifiers(bare.world, 0).value(), kArithOwnWords);
}

TEST(DamageModifiersInForce, FormRule) {
  struct Case {
    const char* what;
    std::uint32_t flags;
    std::uint32_t form;
    std::int32_t version;
    std::optional<std::uint64_t> override_definition;
    DamageModifiers expected;
  };
  const std::uint32_t own = common::TagId("mon0").be();
  const std::uint32_t second = common::TagId("mon1").be();
  const std::vector<Case> cases = {
      {"no form in force", 0x4, second, 1801, std::nullopt, kArithOwnWords},
      {"no form named", 0x4 | 0x10, 0xFFFFFFFF, 1801, std::nullopt, kArithOwnWords},
      {"its own form", 0x4 | 0x10, own, 1801, std::nullopt, kArithOwnWords},
      {"another form", 0x4 | 0x10, second, 1801, std::nullopt, kArithArtifactWords},
      {"another form keeping modifiers", 0x4 | 0x10 | 0x10000, second, 1801, std::nullopt, kArithOwnWords},
      {"the switched base is the form", 0x4 | 0x10, second, 1801, std::uint64_t{1}, kArithOwnWords},
      {"before 1801 no form rule", 0x4 | 0x10, own, 1800, std::nullopt, kArithArtifactWords},
      {"without flag 0x4 no form rule", 0x10, own, 1852, std::nullopt, kArithArtifactWords},
  };
  for (const Case& c : cases) {
    ArithArtifactWorld w(arith_artifact(c.flags, c.form, kArithArtifactWords), c.version);
    attack_ai_state_mut(w.h.world, 0).definition_override = c.override_definition;
    const auto modifiers = monster_form_damage_modifiers(w.h.world, 0);
    ASSERT_TRUE(modifiers) << c.what;
    EXPECT_EQ(*modifiers, c.expected) << c.what;
  }
}

TEST(DamageModifiersInForce, FormByCollection) {
  const std::uint32_t flags = 0x4 | 0x10 | 0x100;
  const std::uint32_t second = common::TagId("mon1").be();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> own_raw;
    std::vector<std::uint8_t> second_raw;
    DamageModifiers expected;
  };
  const std::vector<std::uint8_t> col_a = {0, 0, 0, 0, 'c', 'o', 'l', 'a'};
  const std::vector<std::uint8_t> col_b = {0, 0, 0, 0, 'c', 'o', 'l', 'b'};
  const std::vector<Case> cases = {
      {"same collection", col_a, col_a, kArithOwnWords},
      {"other collection", col_a, col_b, kArithArtifactWords},
      {"both too short to name one", {1, 2, 3}, {0, 0, 0, 0, 0, 0, 0}, kArithOwnWords},
      {"only one names one", col_a, {0, 0, 0, 0, 'c', 'o', 'l'}, kArithArtifactWords},
  };
  for (const Case& c : cases) {
    ArithArtifactWorld w(arith_artifact(flags, second, kArithArtifactWords), 1852);
    w.h.world.definitions[0].raw = c.own_raw;
    w.h.world.definitions[1].raw = c.second_raw;
    const auto modifiers = monster_form_damage_modifiers(w.h.world, 0);
    ASSERT_TRUE(modifiers) << c.what;
    EXPECT_EQ(*modifiers, c.expected) << c.what;
  }

  ArithArtifactWorld missing(arith_artifact(flags, common::TagId("zz\x01z").be(), kArithArtifactWords), 1852);
  EXPECT_EQ(monster_form_damage_modifiers(missing.h.world, 0).error(),
            (EngineError{"monster 100: the artifact's monster zz\\x01z isn't loaded", 163}));
}

TEST(DamageModifiersInForce, ArtifactModifiersReachTheBlow) {
  DamageModifiers words{};
  words.fill(256);
  words[2] = 512;  // explosions count double while the artifact is held
  ArithArtifactWorld w(arith_artifact(0, 0xFFFFFFFF, words));
  w.h.world.monsters[0].body.vitality = 100;
  w.h.world.monsters[0].body.maximum_vitality = 100;
  const auto outcome = apply_damage_to_monster(w.h.world, 0, arith_damage(0, 0), 20, 0, w.h.rng());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->dealt, 40);
}

TEST(EffectiveDefinitionIndex, SwitchedOnlyWithAReplacingArtifactInHand) {
  struct Case {
    const char* what;
    std::uint32_t flags;
    std::int16_t in_hand;
    std::int16_t artifact;
    std::optional<std::uint64_t> override_definition;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"replacing artifact in hand", 0x200, 7, 0, std::uint64_t{1}, 1},
      {"no override recorded", 0x200, 7, 0, std::nullopt, 0},
      {"nothing in hand", 0x200, -1, 0, std::uint64_t{1}, 0},
      {"no artifact", 0x200, 7, -1, std::uint64_t{1}, 0},
      {"artifact without 0x200", 0x4, 7, 0, std::uint64_t{1}, 0},
  };
  for (const Case& c : cases) {
    ArithArtifactWorld w(arith_artifact(c.flags, 0, kArithArtifactWords));
    AttackAiState& record = attack_ai_state_mut(w.h.world, 0);
    record.object_in_hand = c.in_hand;
    record.artifact = c.artifact;
    record.definition_override = c.override_definition;
    EXPECT_EQ(effective_definition_index(w.h.world, 0), c.expected) << c.what;
  }
  HookWorld bare(2);
  EXPECT_EQ(effective_definition_index(bare.world, 1), 0u);
  EXPECT_TRUE(bare.world.attack_ai_records.empty());
}

// Key points

TEST(MonsterKeyPointMirror, MirroringFlipsTheSideOfTheKeyPoint) {
  HookWorld h(1);
  SequenceTable& table = *h.world.sequence_tables.find(fixtures::kHookCollection);
  table[1].fourth_count = 0;
  table[3].fourth_count = static_cast<std::int16_t>(0x8001);  // bit 15: no key point
  std::vector<std::vector<SequenceFrame>> lists(4);
  lists[0] = {SequenceFrame{50, 50, 50}};
  lists[1] = {SequenceFrame{100, 200, 10}};
  lists[3] = {SequenceFrame{7, 7, 7}, SequenceFrame{100, 200, 10}};
  h.world.frame_lists.insert_or_assign(fixtures::kHookCollection, lists);
  Monster& m = h.monster(0);
  m.body.scale = 256;
  m.body.height = 5;
  struct Case {
    std::uint8_t mirrored;
    std::uint32_t sequence;
    std::uint16_t facing;
    WorldPoint expected;
  };
  const std::vector<Case> cases = {
      {0, 1, 0, {1100, 1200, 15}},
      {1, 1, 0, {1100, 800, 15}},
      // A quarter turn: c = 0 and s = -16384 at row 768, so (kx, ky) turns to (-ky, kx).
      {0, 1, 0x4000, {800, 1100, 15}},
      {1, 1, 0x4000, {1200, 1100, 15}},
      {0, 3, 0, {1000, 1000, 5}},          // key frame with bit 15
      {0, 0xFFFFFFFF, 0, {1050, 1050, 55}},  // negative as i32: sequence 0
  };
  for (const Case& c : cases) {
    m.mirrored = c.mirrored;
    EXPECT_EQ(monster_key_point_position(h.world, 0, 1000, 1000, c.sequence, c.facing), c.expected)
        << int{c.mirrored} << " " << c.sequence << " " << c.facing;
  }
}

// Attack levels

struct ArithLevelWorld {
  // The monster at (4096 + 256, 4096 + 256), a 32 × 32 cell map; definition 1 gives auras.
  ArithLevelWorld() : h(1) {
    h.world.grid_width = 32;
    h.world.grid_height = 32;
    h.world.players_record.teams.resize(4);
    Monster& m = h.monster(0);
    m.x = 4352;
    m.y = 4352;
    MonsterDefinition aura = h.world.definitions[0];
    aura.flags = 0x8000000;
    aura.raw.assign(548, 0);
    h.world.definitions.push_back(aura);
    h.world.game_options = 0x40000000;
    h.world.definitions[0].flags = 0x4000000;
  }
  // A neighbour giving friend aura F within `cells` cells and enemy aura G, at (x, y).
  std::uint64_t add_neighbour(std::int32_t x, std::int32_t y, std::int16_t team, std::uint8_t friend_aura,
                              std::uint8_t radius_cells, std::int16_t enemy_aura) {
    MonsterDefinition d = h.world.definitions[1];
    d.raw[66] = friend_aura;
    d.raw[67] = radius_cells;
    d.raw[514] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(enemy_aura) >> 8);
    d.raw[515] = static_cast<std::uint8_t>(enemy_aura);
    h.world.definitions.push_back(d);
    // Every definition needs a movement header; the new ones move like the first.
    const MonsterHeader first = h.headers.front();
    h.headers.resize(h.world.definitions.size(), first);
    const std::uint64_t i = h.add_monster(h.world.definitions.size() - 1);
    h.monster(i).x = x;
    h.monster(i).y = y;
    h.monster(i).team = team;
    return i;
  }
  std::int32_t level() { return monster_attack_level(h.world, 0).value(); }
  HookWorld h;
};

TEST(MonsterAttackLevel, ExperienceWoundsAndCaps) {
  struct Case {
    const char* what;
    std::uint8_t experience;
    std::uint32_t flags;
    std::uint32_t options;
    std::int32_t vitality;
    std::int32_t maximum;
    std::uint8_t cap_byte;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"experience", 3, 0, 0, 100, 100, 0, 3},
      {"capped at 5", 9, 0, 0, 100, 100, 0, 5},
      {"wounds in 256ths", 1, 0x20, 0, 100, 612, 0, 3},
      {"half the wounds, rounded toward zero", 1, 0x20, 0x200000, 100, 868, 0, 2},
      {"wounds without the flag count nothing", 1, 0, 0, 100, 612, 0, 1},
      {"the definition's cap", 9, 0x100000, 0, 100, 100, 7, 7},
      {"the definition's cap 0 is no cap", 9, 0x100000, 0, 100, 100, 0, 5},
      {"a cap byte without the flag", 9, 0, 0, 100, 100, 7, 5},
      {"below the cap stays", 2, 0x100000, 0, 100, 100, 7, 2},
  };
  for (const Case& c : cases) {
    HookWorld h(1);
    MonsterDefinition& d = h.world.definitions[0];
    d.flags = c.flags;
    d.raw[81] = c.cap_byte;
    h.world.game_options = c.options;
    h.monster(0).body.vitality = c.vitality;
    h.monster(0).body.maximum_vitality = c.maximum;
    if (c.experience != 0) attack_ai_state_mut(h.world, 0).experience = c.experience;
    EXPECT_EQ(monster_attack_level(h.world, 0).value(), c.expected) << c.what;
  }
  // A short tag has no cap byte.
  HookWorld shortened(1);
  shortened.world.definitions[0].flags = 0x100000;
  shortened.world.definitions[0].raw.assign(81, 9);
  attack_ai_state_mut(shortened.world, 0).experience = 8;
  EXPECT_EQ(monster_attack_level(shortened.world, 0).value(), 5);
}

TEST(MonsterAttackLevel, AurasOfFriendsAndEnemies) {
  {
    ArithLevelWorld w;
    w.add_neighbour(4352 + 512, 4352, 0, 3, 2, 0);  // a friend within 2 cells
    EXPECT_EQ(w.level(), 3);
  }
  {
    ArithLevelWorld w;
    w.add_neighbour(4352 + 1024, 4352, 0, 3, 2, 0);  // exactly at the radius: outside
    EXPECT_EQ(w.level(), 0);
  }
  {
    ArithLevelWorld w;
    w.add_neighbour(4352 + 512, 4352, 1, 3, 2, -4);  // an enemy: its negative aura
    EXPECT_EQ(w.level(), -4);
  }
  {
    ArithLevelWorld w;
    w.h.world.alliances[0] = 0x2;  // team 0 counts team 1 as allied
    w.add_neighbour(4352 + 512, 4352, 1, 3, 2, -4);
    EXPECT_EQ(w.level(), 3);
  }
  {
    ArithLevelWorld w;
    w.add_neighbour(4352 + 512, 4352, 0, 2, 2, 0);
    w.add_neighbour(4352, 4352 + 512, 0, 4, 2, 0);  // the larger friend aura wins
    w.add_neighbour(4352 - 512, 4352, 1, 0, 2, -2);
    w.add_neighbour(4352, 4352 - 512, 1, 0, 2, -3);  // the lower enemy aura wins
    EXPECT_EQ(w.level(), 4 - 3);
  }
  {
    ArithLevelWorld w;
    const std::uint64_t plain = w.add_neighbour(4352 + 512, 4352, 0, 3, 2, 0);
    w.h.world.definitions[w.h.monster(plain).definition_index].flags = 0;  // gives no aura
    EXPECT_EQ(w.level(), 0);
  }
  {
    ArithLevelWorld w;
    w.h.world.game_options = 0;  // auras are off
    w.add_neighbour(4352 + 512, 4352, 0, 3, 2, 0);
    EXPECT_EQ(w.level(), 0);
  }
  {
    ArithLevelWorld w;
    w.h.world.definitions[0].raw[66] = 3;  // the monster's own aura never counts
    w.h.world.definitions[0].raw[67] = 2;
    w.h.world.definitions[0].flags |= 0x8000000;
    EXPECT_EQ(w.level(), 0);
  }
}

TEST(MonsterAttackLevel, AuraSearchWindow) {
  // Columns from (x - 4096) >> 9 to (x + 4607) >> 9, the end exclusive; a large radius reaches
  // only monsters inside that window.
  struct Case {
    std::int32_t dx;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {-4352, 3},        // x = 0: column 0, the first of the window
      {4095, 3},         // column 16: the last one inside
      {4608, 0},         // column 17: the exclusive end
  };
  for (const Case& c : cases) {
    ArithLevelWorld w;
    w.add_neighbour(4352 + c.dx, 4352, 0, 3, 60, 0);
    EXPECT_EQ(w.level(), c.expected) << c.dx;
  }
  // The window is clipped to the map: a 9-column map ends it before column 9.
  ArithLevelWorld clipped;
  clipped.h.world.grid_width = 9;
  clipped.add_neighbour(4352 + 512 * 1, 4352, 0, 3, 60, 0);  // column 9
  EXPECT_EQ(clipped.level(), 0);
  // A monster off the map's left edge has an empty window.
  ArithLevelWorld off_map;
  off_map.h.monster(0).x = -9000;
  off_map.add_neighbour(-9000 + 100, 4352, 0, 3, 60, 0);
  EXPECT_EQ(off_map.level(), 0);
}

// Artifact flags of a projectile and free identifiers

TEST(ObjectArtifactFlags, ThroughTheProjectilesReference) {
  HookWorld h(1);
  const auto add_projectile = [&](common::TagId id, std::optional<common::TagId> artifact) {
    auto p = std::make_shared<tag::ProjectileTag>();
    p->tag_id = id;
    if (artifact) std::copy(artifact->bytes().begin(), artifact->bytes().end(), p->kept.begin() + 120);
    h.world.tag_tables.projectiles.insert_or_assign(id, std::shared_ptr<const tag::ProjectileTag>(p));
  };
  add_projectile(common::TagId("pro0"), common::TagId("art0"));
  add_projectile(common::TagId("pro1"), std::nullopt);
  add_projectile(common::TagId("pro2"), common::TagId("art9"));
  h.world.tag_tables.artifacts.push_back(ArtifactTag{common::TagId("art0"), {0xFF, 0x00, 0x02, 0x04, 1, 2, 3, 4}});
  h.world.tag_tables.artifacts.push_back(ArtifactTag{common::TagId("art0"), {0, 0, 0, 1}});  // later copy: unused

  EXPECT_EQ(object_artifact_flags(h.world, common::TagId("pro0")).value(), std::optional<std::uint32_t>(0xFF000204u));
  EXPECT_FALSE(object_artifact_flags(h.world, common::TagId("pro1")).value().has_value());
  EXPECT_EQ(object_artifact_flags(h.world, common::TagId("pro2")).error(),
            (EngineError{"projectile pro2: artifact art9 isn't in the data", 23}));
  EXPECT_EQ(object_artifact_flags(h.world, common::TagId("none")).error(),
            (EngineError{"projectile none isn't in the catalog", 371}));
}

TEST(NextFreeObjectIdentifier, FirstValueNoObjectCarries) {
  HookWorld h(1);
  EXPECT_EQ(next_free_object_identifier(h.world), 0u);
  const auto scenery = [&](std::uint32_t id) {
    SceneryObject o;
    o.body.model_handle = id;
    h.world.objects.push_back(o);
  };
  const auto item = [&](std::uint32_t id) {
    MapItem i;
    i.body.model_handle = id;
    h.world.map_items.push_back(i);
  };
  const auto held = [&](std::uint32_t id) {
    ConvertedProjectile c;
    c.body.model_handle = id;
    h.world.converted_projectiles.push_back(c);
  };
  scenery(2);
  EXPECT_EQ(next_free_object_identifier(h.world), 0u);
  item(0);
  held(1);
  EXPECT_EQ(next_free_object_identifier(h.world), 3u);
  scenery(3);
  item(3);  // a value held twice
  held(5);
  EXPECT_EQ(next_free_object_identifier(h.world), 4u);
}

}  // namespace
}  // namespace tamarack::sim
