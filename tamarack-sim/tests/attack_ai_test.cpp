#include "tamarack/sim/attack_ai.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tamarack/sim/attack_definition.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

void ai_put_be16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<std::uint8_t>(v >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(v);
}

// An attack told apart from the others by its flags word.
AttackDefinition ai_attack(std::uint16_t flags) {
  AttackDefinition a;
  a.flags = flags;
  return a;
}

// `monsters` monsters of definition 0, whose attacks are given.
EngineWorld ai_world(std::size_t monsters, std::vector<AttackDefinition> attacks, std::int32_t version = 1852) {
  EngineWorld w = empty_engine_world();
  w.gameplay_version = version;
  MonsterDefinition d;
  d.raw.assign(548, 0);
  d.attacks = std::move(attacks);
  w.definitions.push_back(d);
  MonsterDefinition other;
  other.raw.assign(548, 0);
  w.definitions.push_back(other);
  w.monsters.resize(monsters);
  for (std::size_t i = 0; i < monsters; ++i) w.monsters[i].id = static_cast<std::uint16_t>(i + 1);
  return w;
}

TEST(AttackAiRecords, WritersGrowTheListToEveryMonsterReadersNever) {
  EngineWorld w = ai_world(10, {});
  w.attack_ai_records.resize(3);
  const AttackAiState& view = attack_ai_view(w, 5);
  EXPECT_EQ(view.target, -1);
  EXPECT_EQ(view.ordered_target, -1);
  EXPECT_EQ(view.artifact, -1);
  EXPECT_EQ(view.object_in_hand, -1);
  EXPECT_EQ(view.threat, -1);
  EXPECT_EQ(view.charge, 0);
  EXPECT_EQ(view.consumed_count, 0);
  EXPECT_EQ(view.group_key, (AttackGroupKey{0, -1}));
  EXPECT_EQ(view.target_point, (PathPoint{0, 0}));
  EXPECT_EQ(view.target_point_height, 0);
  EXPECT_EQ(attack_ai_record(w, 5), nullptr);
  EXPECT_EQ(w.attack_ai_records.size(), 3u) << "reading grows nothing";

  attack_ai_state_mut(w, 5).target = 2;
  ASSERT_EQ(w.attack_ai_records.size(), 10u) << "grown in one step to every monster";
  EXPECT_EQ(w.attack_ai_records[9], AttackAiState{});
  EXPECT_EQ(attack_ai_view(w, 5).target, 2);

  attack_ai_state_mut(w, 12).threat = 4;
  EXPECT_EQ(w.attack_ai_records.size(), 13u) << "past the monsters: to the index";
  attack_ai_state_mut(w, 1);
  EXPECT_EQ(w.attack_ai_records.size(), 13u);
}

TEST(AttackAiRecords, TheOverrideDecidesTheDefinition) {
  EngineWorld w = ai_world(2, {});
  w.monsters[1].definition_index = 1;
  EXPECT_EQ(attack_ai_definition_index(w, 1), 1u) << "no record";
  attack_ai_state_mut(w, 1);
  EXPECT_EQ(attack_ai_definition_index(w, 1), 1u) << "no override";
  attack_ai_state_mut(w, 1).definition_override = 0;
  EXPECT_EQ(attack_ai_definition_index(w, 1), 0u);
}

TEST(AttackAiRecords, ClearingAnEngagementSendsEventThirteenOnlyWhenActive) {
  EngineWorld w = ai_world(3, {});
  clear_engagement(w, 2);
  EXPECT_TRUE(w.engine_events.empty());
  EXPECT_EQ(w.attack_ai_records.size(), 3u) << "the clear writes";
  attack_ai_state_mut(w, 2).event_active = 1;
  clear_engagement(w, 2);
  ASSERT_EQ(w.engine_events.size(), 1u);
  EXPECT_EQ(w.engine_events[0], (WorldEvent{0, MonsterLocalGroupOff{2}}));
  EXPECT_EQ(w.attack_ai_records[2].event_active, 0);
  clear_engagement(w, 2);
  EXPECT_EQ(w.engine_events.size(), 1u);
}

std::string ai_outside_text(std::int16_t index, std::size_t n, const char* version) {
  return "get_monster_attack_definition: attack " + std::to_string(index) + " of " + std::to_string(n) +
         " (gameplay " + version + ") is outside the definition's attacks";
}

TEST(AttackLookup, IndicesByVersion) {
  const std::vector<AttackDefinition> three{ai_attack(1), ai_attack(2), ai_attack(3)};
  struct Case {
    std::int32_t version;
    std::int16_t index;
    std::size_t attacks;
    std::int32_t expected_flags;  // -1: an error
    std::uint32_t site;
    const char* hex;
  };
  const Case cases[] = {
      {1600, 7, 3, -1, 29, "0x640"}, {1601, 7, 3, 3, 0, ""},       {1600, 2, 3, 3, 0, ""},
      {1600, -2, 3, -1, 29, "0x640"}, {1601, -2, 3, 1, 0, ""},      {1601, -2, 0, -1, 28, "0x641"},
      {1852, 0, 0, -1, 28, "0x73c"},  {1200, 0, 0, -1, 29, "0x4b0"}, {1852, 2, 3, 3, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<AttackDefinition> attacks(three.begin(), three.begin() + static_cast<std::ptrdiff_t>(c.attacks));
    EngineWorld w = ai_world(1, attacks, c.version);
    const auto got = get_monster_attack_definition(w, 0, static_cast<std::uint16_t>(c.index));
    if (c.expected_flags < 0) {
      ASSERT_FALSE(got) << c.version << " " << c.index;
      EXPECT_EQ(got.error(), (EngineError{ai_outside_text(c.index, c.attacks, c.hex), c.site}));
    } else {
      ASSERT_TRUE(got) << c.version << " " << c.index;
      EXPECT_EQ(got->flags, c.expected_flags) << c.version << " " << c.index;
    }
  }
}

TEST(AttackLookup, TheSpecialAbility) {
  constexpr auto ability = static_cast<std::uint16_t>(kHeldObjectAttack);
  EngineWorld w = ai_world(1, {ai_attack(5), ai_attack(6)}, 1510);
  EXPECT_EQ(get_monster_attack_definition(w, 0, ability).error(),
            (EngineError{"the special ability's attack without an artifact (gameplay <= 1.5.1)", 430}));
  w.gameplay_version = 1511;
  EXPECT_EQ(get_monster_attack_definition(w, 0, ability)->flags, 5);
  w.definitions[0].attacks.clear();
  EXPECT_EQ(get_monster_attack_definition(w, 0, ability)->kind, kAttackKindEmpty);

  // With an artifact, its block at 84, whatever the version; bytes past a short tag read 0.
  std::vector<std::uint8_t> artifact(84 + 62, 0);
  ai_put_be16(artifact, 84, 0x0240);
  ai_put_be16(artifact, 84 + 4, 0x6172);
  ai_put_be16(artifact, 84 + 6, 0x726F);
  ai_put_be16(artifact, 84 + 10, 900);
  w.tag_tables.artifacts.push_back(ArtifactTag{TagId("art0"), artifact});
  std::vector<std::uint8_t> short_artifact(90, 0);
  ai_put_be16(short_artifact, 84, 0x0010);
  ai_put_be16(short_artifact, 88, 0x1234);
  w.tag_tables.artifacts.push_back(ArtifactTag{TagId("art1"), short_artifact});
  w.gameplay_version = 1200;
  attack_ai_state_mut(w, 0).artifact = 0;
  const auto from_artifact = get_monster_attack_definition(w, 0, ability);
  ASSERT_TRUE(from_artifact);
  EXPECT_EQ(from_artifact->flags, 0x0240);
  EXPECT_EQ(from_artifact->maximum_range, 900);
  EXPECT_EQ(from_artifact->kind, kAttackKindProjectile);
  EXPECT_EQ(from_artifact->projectile_id, TagId("arro"));
  attack_ai_state_mut(w, 0).artifact = 1;
  const auto from_short = get_monster_attack_definition(w, 0, ability);
  ASSERT_TRUE(from_short);
  EXPECT_EQ(from_short->flags, 0x0010);
  EXPECT_EQ(from_short->projectile_id.be(), 0x12340000u) << "the missing bytes read 0";
  EXPECT_EQ(from_short->maximum_range, 0);

  // The own definition, not the override.
  w.definitions[0].attacks = {ai_attack(7)};
  w.definitions[1].attacks = {ai_attack(8)};
  w.gameplay_version = 1852;
  attack_ai_state_mut(w, 0).artifact = -1;
  attack_ai_state_mut(w, 0).definition_override = 1;
  EXPECT_EQ(get_monster_attack_definition(w, 0, ability)->flags, 7);
  EXPECT_EQ(get_monster_attack_definition(w, 0, 0)->flags, 7);
}

TEST(AttackLookup, ThePaddedParseMatchesTheCheckedOne) {
  std::vector<std::uint8_t> tag(200);
  for (std::size_t k = 0; k < tag.size(); ++k) tag[k] = static_cast<std::uint8_t>(k * 37 + 11);
  EXPECT_EQ(parse_attack_definition_padded(tag, 100), *parse_attack_definition(tag, 100));
  EXPECT_EQ(parse_attack_definition_padded(tag, 500), parse_attack_definition_padded(std::vector<std::uint8_t>(62, 0), 0));
}

TEST(AttackAim, HeightLessTheScaledSequenceOffset) {
  EngineWorld w = ai_world(1, {});
  Monster& m = w.monsters[0];
  m.x = 1000;
  m.y = 2000;
  m.body.height = 300;
  m.body.scale = 512;
  m.body.collection_id = TagId("col0");
  SequenceEntry low;
  low.key_values = {0, 0, 40};
  SequenceEntry high;
  high.key_values = {0, 0, -25};
  struct Case {
    std::uint8_t sequence;
    bool table;
    std::int32_t z;
  };
  for (const Case c : {Case{255, true, 300}, Case{0, true, 220}, Case{1, true, 350}, Case{9, true, 220},
                       Case{0, false, 300}}) {
    w.sequence_tables = decltype(w.sequence_tables){};
    if (c.table) w.sequence_tables.insert_or_assign(TagId("col0"), SequenceTable{low, high});
    m.body.sequence_index = c.sequence;
    EXPECT_EQ(attack_aim_point(w, 0), (WorldPoint{1000, 2000, c.z})) << int{c.sequence};
  }
  // The offset keeps the low 16 bits of the product / 256.
  high.key_values = {0, 0, 0x7FFF};
  w.sequence_tables.insert_or_assign(TagId("col0"), SequenceTable{high});
  m.body.scale = 0x300;
  m.body.sequence_index = 0;
  EXPECT_EQ(attack_aim_point(w, 0).z, 300 - static_cast<std::int16_t>(0x7FFF * 3));
}

TEST(AttackUse, UsabilityTable) {
  struct Case {
    const char* name;
    std::uint16_t flags;
    std::int16_t switch_sense;
    std::int16_t charge_needed;
    bool record;
    std::int16_t in_hand;
    std::int8_t consumed;
    std::int16_t charge;
    std::uint16_t maximum;  // at 532; 0xFFFF: a tag of 533 bytes
    bool usable;
  };
  const Case cases[] = {
      {"plain, no record", 0, -1, 0, false, -1, 0, 0, 10, true},
      {"needs an object, no record", 0x20, -1, 0, false, -1, 0, 0, 10, false},
      {"needs an object, none in hand", 0x20, -1, 0, true, -1, 0, 0, 10, false},
      {"needs an object, one in hand", 0x20, -1, 0, true, 3, 0, 0, 10, true},
      {"consumed sense, nothing consumed", 0x10, 0, 0, true, -1, 0, 0, 10, false},
      {"consumed sense, something consumed", 0x10, 2, 0, true, -1, 1, 0, 10, true},
      {"negative sense, nothing consumed", 0x10, -1, 0, true, -1, 0, 0, 10, true},
      {"negative sense, something consumed", 0x10, -1, 0, true, -1, 2, 0, 10, false},
      {"negative sense, forced", 0x90, -1, 0, true, -1, 2, 0, 10, true},
      {"charge reached", 0, -1, 5, true, -1, 0, 5, 10, true},
      {"charge short", 0, -1, 5, true, -1, 0, 4, 10, false},
      {"charge needed, no record", 0, -1, 1, false, -1, 0, 0, 10, false},
      {"below the maximum: 7 of 10 - 3", 0, -1, -3, true, -1, 0, 7, 10, true},
      {"below the maximum: 8 of 10 - 3", 0, -1, -3, true, -1, 0, 8, 10, false},
      {"short tag: the limit is -3", 0, -1, -3, false, -1, 0, 0, 0xFFFF, false},
      {"short tag, negative charge", 0, -1, -3, true, -1, 0, -3, 0xFFFF, true},
  };
  for (const Case& c : cases) {
    EngineWorld w = ai_world(1, {});
    if (c.maximum == 0xFFFF) {
      w.definitions[0].raw.assign(533, 0);
      w.definitions[0].raw[532] = 9;
    } else {
      ai_put_be16(w.definitions[0].raw, 532, c.maximum);
    }
    if (c.record) {
      AttackAiState& r = attack_ai_state_mut(w, 0);
      r.object_in_hand = c.in_hand;
      r.consumed_count = c.consumed;
      r.charge = c.charge;
    }
    AttackDefinition a = ai_attack(c.flags);
    a.switch_sense = c.switch_sense;
    a.charge_needed = c.charge_needed;
    EXPECT_EQ(attack_is_usable(w, 0, a), c.usable) << c.name;
    EXPECT_EQ(w.attack_ai_records.size(), c.record ? 1u : 0u) << c.name << ": asking grows nothing";
  }
}

}  // namespace
}  // namespace tamarack::sim
