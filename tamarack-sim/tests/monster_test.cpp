#include "tamarack/sim/monster.hpp"

#include <gtest/gtest.h>

#include "sim_tag_fixtures.hpp"
#include "tamarack/sim/object_sequence.hpp"

namespace tamarack::sim {
namespace {

using namespace fixtures;

Bytes fixture_mons() {
  testing::MonsTagBuilder b;
  b.flags(0x12345678).attack_count(2).attack(0, "prj0", {1, 2, 3, 4}).attack(1, "prj1", {-1, -1, -1, -1});
  b.u16(400, 0x0190).u16(402, 0x0192).u16(8, 0x0008).u16(10, 0x000A).u16(16, 0x0010).u16(18, 0x0012);
  b.u16(20, 0x0014).u16(38, 0x0026).u16(44, 0x002C).u16(110, 0x006E).u16(112, 0x0070).u16(120, 0x0078);
  b.u16(28, 0x001C).u16(30, 0x001E).u16(32, 0x0020).u16(14, 0x000E).u16(34, 0x0022).u16(42, 0x002A);
  b.monster_class(5).u16(498, 0x01F2).u16(500, 0x01F4).u16(114, 0x0072).u16(116, 0x0074).u16(118, 0x0076);
  b.u16(124, 7).u16(126, 0x007E).u16(128, 0x0080).u16(90, 0x005A).u16(130, 0x0082);
  b.u8(408, 0xA1).u8(409, 0x30).u8(436, 0xB4).u8(437, 0xB5);
  b.tag(396, "bhv0").u32(544, 0xFFFFFFFFu).tag(520, "thr0");
  return b.build("col0", "obj0");
}

TEST(ReadMonsterDefinition, FixtureTagToItsLayout) {
  const Bytes tag = fixture_mons();
  const auto parsed = read_monster_definition(TagId("mon0"), tag);
  ASSERT_TRUE(parsed) << parsed.error();
  const MonsterDefinition& d = *parsed;
  ASSERT_EQ(d.attacks.size(), 2u);
  EXPECT_EQ(d.attacks[0].projectile_id, TagId("prj0"));
  EXPECT_EQ(d.attacks[1].projectile_id, TagId("prj1"));
  EXPECT_EQ(d.attacks[0].kind, kAttackKindProjectile);
  EXPECT_EQ(d.attacks[0].pairs[3].sequence, 4);
  EXPECT_EQ(d.attacks[1].pairs[0].sequence, -1);
  EXPECT_TRUE(d.second_list.empty());
  EXPECT_EQ(d.raw, tag);
  EXPECT_EQ(d.mons_tag_id, TagId("mon0"));
  EXPECT_EQ(d.mons_tag_id_copy, TagId("mon0"));
  EXPECT_EQ(d.flags, 0x12345678u);
  EXPECT_EQ(d.flags_copy, 0x12345678u);
  EXPECT_EQ(d.word_400, 0x0190);
  EXPECT_EQ(d.word_402, 0x0192);
  EXPECT_EQ(d.word_8, 0x0008);
  EXPECT_EQ(d.word_10, 0x000A);
  EXPECT_EQ(d.word_16, 0x0010);
  EXPECT_EQ(d.word_18, 0x0012);
  EXPECT_EQ(d.word_20, 0x0014);
  EXPECT_EQ(d.word_38, 0x0026);
  EXPECT_EQ(d.word_44, 0x002C);
  EXPECT_EQ(d.word_110, 0x006E);
  EXPECT_EQ(d.word_112, 0x0070);
  EXPECT_EQ(d.word_120, 0x0078);
  EXPECT_EQ(d.word_438, 5);
  EXPECT_EQ(d.bytes_408, (std::array<std::uint8_t, 2>{0xA1, 0x30}));
  EXPECT_EQ(d.bytes_436, (std::array<std::uint8_t, 2>{0xB4, 0xB5}));
  EXPECT_EQ(d.object_tag_id, TagId("obj0"));
  EXPECT_EQ(d.object_flags, 0u);
  EXPECT_EQ(d.idle_sequences, (std::array<std::uint16_t, 4>{0x0008, 0x001C, 0x001E, 0x0020}));
  EXPECT_EQ(d.further_sequences, (std::array<std::uint16_t, 4>{0x000A, 0x000E, 0x0010, 0x0022}));
  EXPECT_EQ(d.word_42, 0x002A);
  EXPECT_EQ(d.monster_class, 5);
  EXPECT_EQ(d.word_498, 0x01F2);
  EXPECT_EQ(d.word_500, 0x01F4);
  EXPECT_EQ(d.object_vitality_base, 0);
  EXPECT_EQ(d.word_114, 0x0072);
  EXPECT_EQ(d.attack_ai_value_base, 0x0074);
  EXPECT_EQ(d.attack_ai_range, 0x0076);
  EXPECT_EQ(d.speed, 0x007E);  // byte 126, not the movement header's 124
  EXPECT_EQ(d.chance_threshold, 0x0080);
  EXPECT_EQ(d.word_90, 0x005A);
  EXPECT_EQ(d.word_130, 0x0082);
  EXPECT_EQ(d.object_values, (std::array<std::uint16_t, 8>{}));
  EXPECT_EQ(d.object_words, (std::array<std::uint16_t, 2>{}));
  EXPECT_EQ(d.name_counter, -1);
  EXPECT_EQ(d.name_count, 0);
  EXPECT_EQ(d.behaviour, TagId("bhv0"));
  EXPECT_EQ(d.initial_inventory, std::nullopt);
  EXPECT_EQ(d.third_reference, TagId("thr0"));
  EXPECT_EQ(d.placement_byte, 0x30);
  EXPECT_EQ(d.byte_437, 0xB5);
  EXPECT_EQ(idle_sequence_word(d), 0x0020001E001C0008ull);
}

TEST(ReadMonsterDefinition, LengthAndAttackCount) {
  Bytes tag = fixture_mons();
  tag.resize(547);
  EXPECT_EQ(read_monster_definition(TagId("mon0"), tag).error(), (EngineError{"mons mon0 too short (547 bytes)", 127}));
  EXPECT_EQ(read_monster_definition(TagId("m\x01n0"), {}).error().reason, "mons m\\x01n0 too short (0 bytes)");
  Bytes many = fixture_mons();
  set_i16(many, 136, 9);
  EXPECT_EQ(read_monster_definition(TagId("mon0"), many)->attacks.size(), 4u);
  set_i16(many, 136, -2);
  EXPECT_TRUE(read_monster_definition(TagId("mon0"), many)->attacks.empty());
}

// Big-endian reads of the tag itself, to compare every scalar field with.
std::uint64_t definition_tag_read(const Bytes& tag, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | tag[at + i];
  return v;
}

// Every scalar field of the definition with the offset and width it is read from.
struct DefinitionField {
  const char* name;
  std::size_t offset;
  std::size_t width;
  std::uint64_t (*get)(const MonsterDefinition&);
};

std::uint64_t definition_pair_be(std::array<std::uint8_t, 2> b) { return (std::uint64_t{b[0]} << 8) | b[1]; }
std::uint64_t definition_id_be(common::TagId id) { return id.be(); }

const DefinitionField kDefinitionFields[] = {
    {"flags", 0, 4, [](const MonsterDefinition& d) -> std::uint64_t { return d.flags; }},
    {"flags_copy", 0, 4, [](const MonsterDefinition& d) -> std::uint64_t { return d.flags_copy; }},
    {"word_400", 400, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_400; }},
    {"word_402", 402, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_402; }},
    {"word_8", 8, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_8; }},
    {"word_10", 10, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_10; }},
    {"word_16", 16, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_16; }},
    {"word_18", 18, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_18; }},
    {"word_20", 20, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_20; }},
    {"word_38", 38, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_38; }},
    {"word_44", 44, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_44; }},
    {"word_110", 110, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_110; }},
    {"word_112", 112, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_112; }},
    {"word_120", 120, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_120; }},
    {"word_438", 438, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_438; }},
    {"bytes_408", 408, 2, [](const MonsterDefinition& d) { return definition_pair_be(d.bytes_408); }},
    {"bytes_436", 436, 2, [](const MonsterDefinition& d) { return definition_pair_be(d.bytes_436); }},
    {"object_tag_id", 132, 4, [](const MonsterDefinition& d) { return definition_id_be(d.object_tag_id); }},
    {"idle 0", 8, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.idle_sequences[0]; }},
    {"idle 1", 28, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.idle_sequences[1]; }},
    {"idle 2", 30, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.idle_sequences[2]; }},
    {"idle 3", 32, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.idle_sequences[3]; }},
    {"further 0", 10, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.further_sequences[0]; }},
    {"further 1", 14, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.further_sequences[1]; }},
    {"further 2", 16, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.further_sequences[2]; }},
    {"further 3", 34, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.further_sequences[3]; }},
    {"word_42", 42, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_42; }},
    {"class", 438, 2, [](const MonsterDefinition& d) -> std::uint64_t { return static_cast<std::uint16_t>(d.monster_class); }},
    {"word_498", 498, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_498; }},
    {"word_500", 500, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_500; }},
    {"word_114", 114, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_114; }},
    {"value base", 116, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.attack_ai_value_base; }},
    {"range", 118, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.attack_ai_range; }},
    {"speed", 126, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.speed; }},
    {"chance", 128, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.chance_threshold; }},
    {"word_90", 90, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_90; }},
    {"word_130", 130, 2, [](const MonsterDefinition& d) -> std::uint64_t { return d.word_130; }},
    {"behaviour", 396, 4, [](const MonsterDefinition& d) { return definition_id_be(d.behaviour.value_or(common::TagId{})); }},
    {"inventory", 544, 4, [](const MonsterDefinition& d) { return definition_id_be(d.initial_inventory.value_or(common::TagId{})); }},
    {"third", 520, 4, [](const MonsterDefinition& d) { return definition_id_be(d.third_reference.value_or(common::TagId{})); }},
    {"placement", 409, 1, [](const MonsterDefinition& d) -> std::uint64_t { return d.placement_byte; }},
    {"byte_437", 437, 1, [](const MonsterDefinition& d) -> std::uint64_t { return d.byte_437; }},
};

TEST(ReadMonsterDefinition, EveryFieldFromItsBytes) {
  // Tags of scattered bytes (none of the references 0 or all ones), exactly 548 bytes long and longer.
  std::uint32_t state = 12345;
  for (const std::size_t size : {std::size_t{548}, std::size_t{548}, std::size_t{549}, std::size_t{700}}) {
    Bytes tag(size);
    for (std::uint8_t& b : tag) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(state >> 24);
    }
    tag[136] = 0;  // three attacks
    tag[137] = 3;
    for (const std::size_t at : {396u, 520u, 544u}) tag[at] = static_cast<std::uint8_t>(0x10 | (tag[at] & 0x7F));
    const auto parsed = read_monster_definition(TagId("mz\xF0" "1"), tag);
    ASSERT_TRUE(parsed) << parsed.error();
    const MonsterDefinition& d = *parsed;
    for (const DefinitionField& f : kDefinitionFields) {
      EXPECT_EQ(f.get(d), definition_tag_read(tag, f.offset, f.width)) << f.name << " in a tag of " << size;
    }
    EXPECT_TRUE(d.behaviour && d.initial_inventory && d.third_reference);
    EXPECT_EQ(d.raw, tag);
    EXPECT_EQ(d.mons_tag_id, TagId("mz\xF0" "1"));
    EXPECT_EQ(d.mons_tag_id_copy, TagId("mz\xF0" "1"));
    // The attacks are the blocks at 140 + 64k, as the attack parser reads them.
    ASSERT_EQ(d.attacks.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(d.attacks[k], *parse_attack_definition(tag, 140 + 64 * k)) << k;
    // Filled later by map load, or fixed here.
    EXPECT_TRUE(d.second_list.empty());
    EXPECT_EQ(d.object_flags, 0u);
    EXPECT_EQ(d.object_vitality_base, 0);
    EXPECT_EQ(d.object_values, (std::array<std::uint16_t, 8>{}));
    EXPECT_EQ(d.object_words, (std::array<std::uint16_t, 2>{}));
    EXPECT_EQ(d.name_counter, -1);
    EXPECT_EQ(d.name_count, 0);
  }
}

TEST(ReadMonsterDefinition, ShortTagsFailWithTheirLength) {
  Bytes tag = fixture_mons();
  ASSERT_EQ(tag.size(), 548u);
  for (const std::size_t size : {std::size_t{547}, std::size_t{440}, std::size_t{439}, std::size_t{1}}) {
    const Bytes cut(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(read_monster_definition(TagId("mon0"), cut).error(),
              (EngineError{"mons mon0 too short (" + std::to_string(size) + " bytes)", 127}));
  }
  EXPECT_TRUE(read_monster_definition(TagId("mon0"), tag));
}

TEST(ReadMonsterDefinition, ReferencesOfZeroOrAllOnesAreAbsent) {
  struct Case {
    std::uint32_t value;
    bool present;
  };
  const Case cases[] = {{0, false}, {0xFFFFFFFFu, false}, {1, true}, {0xFFFFFFFEu, true}, {0x80000000u, true}};
  for (const Case& c : cases) {
    for (const std::size_t at : {396u, 520u, 544u}) {
      Bytes tag = fixture_mons();
      set_u32(tag, at, c.value);
      const auto d = read_monster_definition(TagId("mon0"), tag);
      ASSERT_TRUE(d);
      const std::optional<TagId> got = at == 396 ? d->behaviour : at == 520 ? d->third_reference : d->initial_inventory;
      EXPECT_EQ(got.has_value(), c.present) << at << " " << std::hex << c.value;
      if (got) {
        EXPECT_EQ(got->be(), c.value);
      }
    }
  }
  // The object tag reference is kept as it stands, even when it is 0.
  Bytes tag = fixture_mons();
  set_u32(tag, 132, 0);
  EXPECT_EQ(read_monster_definition(TagId("mon0"), tag)->object_tag_id, TagId{});
}

TEST(DefinitionTagBe16, ZeroPastTheTag) {
  const auto d = read_monster_definition(TagId("mon0"), fixture_mons());
  ASSERT_TRUE(d);
  EXPECT_EQ(definition_tag_be16(*d, 498), 0x01F2);
  EXPECT_EQ(definition_tag_be16(*d, 546), 0xFFFF);  // the tag's last two bytes
  EXPECT_EQ(definition_tag_be16(*d, 547), 0);
  EXPECT_EQ(definition_tag_be16(*d, ~std::uint64_t{0}), 0);
}

TEST(NameFields, BothWays) {
  EXPECT_EQ(name_from_field(name_to_field("Gald")), "Gald");
  const NameField cut = name_to_field("Twenty characters!!!");
  EXPECT_EQ(cut[16], 's');
  EXPECT_EQ(cut[17], 0);
  EXPECT_EQ(name_from_field(cut), "Twenty characters");
  EXPECT_EQ(name_from_field(name_to_field("Caf\u00e9")), "Caf\u00e9");
  EXPECT_EQ(name_to_field("Caf\u00e9")[3], 0x8E);  // Mac Roman
  NameField full;
  full.fill('a');
  EXPECT_EQ(name_from_field(full), std::string(18, 'a'));
  EXPECT_EQ(name_from_field(NameField{}), "");
}

// A table of four sequences, each with 4 frames.
SequenceTable four_sequences() {
  SequenceEntry e;
  e.views = 1;
  e.frames = 4;
  e.ticks_per_frame = 2;
  return SequenceTable(4, e);
}

constexpr std::uint64_t stances(std::uint16_t rest_a, std::uint16_t turn_ab, std::uint16_t rest_b, std::uint16_t turn_ba) {
  return std::uint64_t{rest_a} | std::uint64_t{turn_ab} << 16 | std::uint64_t{rest_b} << 32 | std::uint64_t{turn_ba} << 48;
}

struct StanceRun {
  std::vector<RngTraceEntry> draws;
  Monster monster;
};

StanceRun step(Monster monster, std::uint64_t idle, const SequenceTable& table, std::uint32_t seed = 1) {
  std::uint32_t state = seed;
  DrawCounts counts;
  std::uint64_t total = 0;
  StanceRun run;
  run.draws = rng_trace_capture([&] { ASSERT_TRUE(idle_stance_step(monster, idle, table, EngineRng(state, counts, total))); });
  run.monster = monster;
  return run;
}

std::vector<std::uint32_t> monster_draw_sites(const std::vector<RngTraceEntry>& draws) {
  std::vector<std::uint32_t> out;
  for (const auto& d : draws) out.push_back(d.site);
  return out;
}

TEST(IdleStance, TheFullCycleWithItsDraws) {
  const SequenceTable table = four_sequences();
  const std::uint64_t idle = stances(0, 1, 2, 3);
  Monster m;
  m.mode_state = kStanceRestA;
  m.body.sequence_index = 0;
  m.body.sequence_flags = kSequenceEndReached;
  // A seed whose first draw falls below 0x4000 turns; one above replays.
  std::uint32_t turning_seed = 1;
  while (rng_step(turning_seed) >> 16 >= 0x4000) ++turning_seed;
  std::uint32_t replay_seed = 1;
  while (rng_step(replay_seed) >> 16 < 0x4000) ++replay_seed;

  StanceRun replay = step(m, idle, table, replay_seed);
  EXPECT_EQ(monster_draw_sites(replay.draws), (std::vector<std::uint32_t>{169, 170, 318}));
  EXPECT_EQ(replay.monster.mode_state, kStanceRestA);
  const std::uint32_t r2 = rng_step(rng_step(replay_seed)) >> 16;
  EXPECT_EQ(replay.monster.body.ticks_per_frame, static_cast<std::uint8_t>(((0x300 | (r2 >> 9)) * 2) >> 8));

  StanceRun turn = step(m, idle, table, turning_seed);
  EXPECT_EQ(monster_draw_sites(turn.draws), (std::vector<std::uint32_t>{169, 318}));
  EXPECT_EQ(turn.monster.mode_state, kStanceTurnAToB);
  EXPECT_EQ(turn.monster.body.sequence_index, 1);
  EXPECT_EQ(turn.monster.body.ticks_per_frame, 2);

  // The turn waits for its sequence to finish, drawing nothing.
  Monster turning = turn.monster;
  turning.body.sequence_flags = kSequenceEndReached;
  StanceRun waiting = step(turning, idle, table);
  EXPECT_TRUE(waiting.draws.empty());
  EXPECT_EQ(waiting.monster, turning);
  turning.body.sequence_flags = kSequenceFinished;
  StanceRun rest_b = step(turning, idle, table);
  EXPECT_EQ(rest_b.monster.mode_state, kStanceRestB);
  EXPECT_EQ(rest_b.monster.body.sequence_index, 2);

  Monster resting_b = rest_b.monster;
  resting_b.body.sequence_flags = kSequenceEndReached;
  StanceRun back = step(resting_b, idle, table, turning_seed);
  EXPECT_EQ(back.monster.mode_state, kStanceTurnBToA);
  EXPECT_EQ(back.monster.body.sequence_index, 3);

  Monster turning_back = back.monster;
  turning_back.body.sequence_flags = kSequenceFinished;
  StanceRun home = step(turning_back, idle, table);
  EXPECT_EQ(home.monster.mode_state, kStanceRestA);
  EXPECT_EQ(home.monster.body.sequence_index, 0);
}

TEST(IdleStance, WithoutRestBEveryStepReplays) {
  const SequenceTable table = four_sequences();
  Monster m;
  m.body.sequence_index = 0;
  m.body.sequence_flags = kSequenceEndReached;
  std::uint32_t seed = 1;
  while (rng_step(seed) >> 16 >= 0x4000) ++seed;  // would turn if rest B existed
  for (int i = 0; i < 3; ++i) {
    const StanceRun run = step(m, stances(0, 1, 0xFFFF, 3), table, seed + static_cast<std::uint32_t>(i));
    EXPECT_EQ(monster_draw_sites(run.draws), (std::vector<std::uint32_t>{169, 170, 318}));
    EXPECT_EQ(run.monster.mode_state, kStanceRestA);
  }
}

TEST(IdleStance, NothingOutsideItsStatesOrBeforeItsFlags) {
  const SequenceTable table = four_sequences();
  for (const std::uint8_t state : {std::uint8_t{25}, std::uint8_t{30}, kStanceRestA, kStanceTurnAToB}) {
    Monster m;
    m.mode_state = state;
    m.body.sequence_flags = state == kStanceRestA ? kSequenceFinished : kSequenceEndReached;
    const StanceRun run = step(m, stances(0, 1, 2, 3), table);
    EXPECT_TRUE(run.draws.empty()) << int{state};
    EXPECT_EQ(run.monster, m) << int{state};
  }
}

TEST(IdleStance, AMissingStanceSequenceEndsTheTurnWithoutASequence) {
  const SequenceTable table = four_sequences();
  Monster m;
  m.mode_state = kStanceTurnAToB;
  m.body.sequence_index = 1;
  m.body.sequence_flags = kSequenceFinished;
  const StanceRun run = step(m, stances(0, 1, 0xFFFF, 3), table);
  // Rest B is none here, yet the turn (already running) ends in state 28 without a sequence.
  EXPECT_TRUE(run.draws.empty());
  EXPECT_EQ(run.monster.mode_state, kStanceRestB);
  EXPECT_EQ(run.monster.body.model_state, kModelStateNoSequence);
  EXPECT_EQ(run.monster.body.sequence_index, 1);
}

TEST(IdleStance, AnIndexPastTheTableUsesEntryZeroButKeepsTheIndex) {
  SequenceTable table = four_sequences();
  table[0].ticks_per_frame = 6;
  Monster m;
  m.mode_state = kStanceTurnBToA;
  m.body.sequence_flags = kSequenceFinished;
  const StanceRun run = step(m, stances(40, 1, 2, 3), table);
  EXPECT_EQ(run.monster.body.sequence_index, 40);
  EXPECT_EQ(run.monster.body.ticks_per_frame, 6);
  // An empty table gives the sequence error.
  std::uint32_t state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  EXPECT_EQ(idle_stance_step(m, stances(0, 1, 2, 3), {}, EngineRng(state, counts, total)).error(),
            (EngineError{"collection without sequences", 320}));
}

}  // namespace
}  // namespace tamarack::sim
