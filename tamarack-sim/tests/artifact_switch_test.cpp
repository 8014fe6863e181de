#include "tamarack/sim/artifact_switch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/world_events.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

constexpr std::uint32_t kSwitchTestSavedFlag = 0x10000000;  // behaviour flags while an appearance is saved
constexpr std::uint32_t kSwitchTestObjectId = 0x4711;
constexpr std::int16_t kSwitchTestHandId = 0x4711;

void switch_put_be16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}
void switch_put_be32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  switch_put_be16(bytes, at, static_cast<std::uint16_t>(value >> 16));
  switch_put_be16(bytes, at + 2, static_cast<std::uint16_t>(value));
}
void switch_put_ref(std::vector<std::uint8_t>& bytes, std::size_t at, TagId id) { switch_put_be32(bytes, at, id.be()); }

struct SwitchArtifactShape {
  std::uint32_t flags = 0x4;
  std::optional<TagId> owner;
  std::int16_t base_charges = 3;
  std::int16_t extra_charges = 0;
  std::int16_t duration = 0;
  std::optional<TagId> monster = TagId("bst_");
};

std::vector<std::uint8_t> switch_artifact_bytes(const SwitchArtifactShape& shape) {
  std::vector<std::uint8_t> bytes(160, 0);
  switch_put_be32(bytes, 0, shape.flags);
  if (shape.owner) switch_put_ref(bytes, 4, *shape.owner);
  switch_put_be16(bytes, 10, static_cast<std::uint16_t>(shape.base_charges));
  switch_put_be16(bytes, 12, static_cast<std::uint16_t>(shape.extra_charges));
  switch_put_be16(bytes, 50, static_cast<std::uint16_t>(shape.duration));
  if (shape.monster) switch_put_ref(bytes, 152, *shape.monster);
  return bytes;
}

// Sequences a mode can start on (a random start frame needs frames).
SequenceTable switch_test_sequences() {
  SequenceEntry entry;
  entry.views = 1;
  entry.frames = 2;
  entry.ticks_per_frame = 1;
  return SequenceTable(4, entry);
}

MonsterDefinition switch_test_definition(TagId id, std::uint16_t speed) {
  MonsterDefinition definition;
  definition.mons_tag_id = id;
  definition.raw.assign(600, 0);
  definition.speed = speed;
  return definition;
}

// One monster (id 0x9001, shown as -28671) of definition "base" (index 0, speed 100) in motion
// mode 12 with a movement model; definitions "bst_" (1, speed 60) and "othr" (2, speed 80); the
// projectile "wand" whose artifact is the world's first; the generator beside the world.
struct SwitchWorld {
  EngineWorld world = empty_engine_world();
  std::uint32_t state = 0x1234567;
  DrawCounts counts;
  std::uint64_t total = 0;

  SwitchWorld() {
    world.gameplay_version = 1852;
    world.definitions.push_back(switch_test_definition(TagId("base"), 100));
    world.definitions.push_back(switch_test_definition(TagId("bst_"), 60));
    world.definitions.push_back(switch_test_definition(TagId("othr"), 80));
    world.sequence_tables.insert_or_assign(TagId("coll"), switch_test_sequences());
    Monster monster;
    monster.id = 0x9001;
    monster.definition_index = 0;
    monster.motion_mode = 12;
    monster.speed = 100;
    monster.owner = 2;
    monster.body.collection_id = TagId("coll");
    world.monsters.push_back(monster);
    MovementModel model;
    model.header.tag_id = TagId("base");
    model.binding = kBoundToMonster;
    model.speed = 100;
    world.monster_motion_records.emplace_back(model);
    set_artifact(SwitchArtifactShape{});
  }

  EngineRng rng() { return EngineRng(state, counts, total); }

  void set_artifact(const SwitchArtifactShape& shape, std::size_t at = 0) {
    if (world.tag_tables.artifacts.size() <= at) world.tag_tables.artifacts.resize(at + 1);
    world.tag_tables.artifacts[at] = ArtifactTag{at == 0 ? TagId("arta") : TagId("artb"), switch_artifact_bytes(shape)};
  }

  // A projectile naming artifact `artifact` (by position), and an object of it at rest.
  std::size_t add_object(TagId projectile_id, std::size_t artifact, std::uint32_t object_id, std::int16_t charges = -1) {
    tag::ProjectileTag projectile;
    projectile.tag_id = projectile_id;
    const TagId artifact_id = world.tag_tables.artifacts[artifact].id;
    std::copy(artifact_id.bytes().begin(), artifact_id.bytes().end(), projectile.kept.data() + 120);
    world.tag_tables.projectiles.insert_or_assign(projectile_id, std::make_shared<const tag::ProjectileTag>(projectile));
    world.tag_tables.projectile_change = next_record_change();
    EngineObject object;
    object.body.model_handle = object_id;
    object.tag_id = projectile_id;
    object.state = kObjectAtRest;
    object.charges = charges;
    world.map_items.push_back(object);
    return world.map_items.size() - 1;
  }

  // Puts the object into the monster's hand and switches from it.
  EngineResult<void> take(std::size_t position) {
    attack_ai_state_mut(world, 0).object_in_hand = static_cast<std::int16_t>(world.map_items[position].object_id());
    EngineWorldHost host(world, rng());
    return switch_monster_artifact(world, 0, kSwitchFromObject, position, host);
  }
  EngineResult<void> drop() {
    attack_ai_state_mut(world, 0).object_in_hand = -1;
    EngineWorldHost host(world, rng());
    return switch_monster_artifact(world, 0, kSwitchToBase, 0, host);
  }

  const AttackAiState& record() const { return *attack_ai_record(world, 0); }
  const Monster& monster() const { return world.monsters[0]; }
};

// ---- switching and switching back ----

TEST(ArtifactSwitch, TurnsTheCarrierIntoTheArtifactMonsterAndBack) {
  SwitchWorld s;
  switch_put_be16(s.world.definitions[1].raw, 532, 40);  // the switch monster's charge cap
  s.world.definitions[1].flags = 0x4;
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId);
  attack_ai_state_mut(s.world, 0).charge = 90;

  const auto taken = s.take(at);
  ASSERT_TRUE(taken.has_value()) << taken.error();
  EXPECT_EQ(s.monster().definition_index, 1u);
  EXPECT_EQ(s.record().definition_override, std::optional<std::uint64_t>(0));
  EXPECT_EQ(s.record().artifact, 0);
  EXPECT_EQ(s.record().charge, 40);
  EXPECT_EQ(s.record().carried_flags & 0x08, 0x08);
  EXPECT_EQ(s.monster().speed, 60);
  EXPECT_EQ(s.monster().flags3 & 0x1800u, 0x1800u);
  EXPECT_EQ(s.world.map_items[at].charges, 3);
  ASSERT_TRUE(s.world.monster_motion_records[0].has_value());
  EXPECT_EQ(s.world.monster_motion_records[0]->header.tag_id, TagId("bst_"));
  EXPECT_EQ(s.monster().motion_mode, 12);  // mode 12 is kept as it is

  const auto dropped = s.drop();
  ASSERT_TRUE(dropped.has_value()) << dropped.error();
  EXPECT_EQ(s.monster().definition_index, 0u);
  EXPECT_EQ(s.record().definition_override, std::nullopt);
  EXPECT_EQ(s.record().artifact, -1);
  EXPECT_EQ(s.monster().speed, 100);
  EXPECT_EQ(s.record().charge, 0);  // the base definition's cap is 0
  EXPECT_EQ(s.monster().flags3 & 0x1800u, 0u);
  EXPECT_EQ(s.world.monster_motion_records[0]->header.tag_id, TagId("base"));
}

TEST(ArtifactSwitch, SameDefinitionTwiceChangesOnlyTheArtifactFieldsAndSpeed) {
  SwitchWorld s;
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId);
  ASSERT_TRUE(s.take(at).has_value());
  // Mark what a definition change would rewrite.
  s.world.monsters[0].flags3 = 0x80;
  s.world.monsters[0].speed = 55;
  attack_ai_state_mut(s.world, 0).charge = 99;
  s.world.monster_motion_records[0]->header.speed = 1234;
  const std::vector<WorldEvent> events_before = s.world.engine_events;

  const auto again = s.take(at);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(s.monster().definition_index, 1u);
  EXPECT_EQ(s.record().definition_override, std::optional<std::uint64_t>(0));
  EXPECT_EQ(s.record().artifact, 0);
  EXPECT_EQ(s.monster().flags3, 0x80u);
  EXPECT_EQ(s.monster().speed, 55);  // no inventory: the speed word stays
  EXPECT_EQ(s.record().charge, 99);
  EXPECT_EQ(s.world.monster_motion_records[0]->header.speed, 1234);
  EXPECT_EQ(s.world.engine_events, events_before);
}

TEST(ArtifactSwitch, ArtifactToArtifactKeepsTheFirstBase) {
  SwitchWorld s;
  SwitchArtifactShape second;
  second.monster = TagId("othr");
  s.set_artifact(second, 1);
  const std::size_t first = s.add_object(TagId("wand"), 0, kSwitchTestObjectId);
  const std::size_t other = s.add_object(TagId("staf"), 1, 0x4712);
  ASSERT_TRUE(s.take(first).has_value());
  const auto switched = s.take(other);
  ASSERT_TRUE(switched.has_value()) << switched.error();
  EXPECT_EQ(s.monster().definition_index, 2u);
  EXPECT_EQ(s.record().definition_override, std::optional<std::uint64_t>(0));
  EXPECT_EQ(s.record().artifact, 1);
  ASSERT_TRUE(s.drop().has_value());
  EXPECT_EQ(s.monster().definition_index, 0u);
  EXPECT_EQ(s.record().definition_override, std::nullopt);
}

TEST(ArtifactSwitch, ArtifactWithoutSwitchFlagTakesChargesAndKeepsTheForm) {
  SwitchWorld s;
  SwitchArtifactShape shape;
  shape.flags = 0x80;  // timed, but no monster to switch to
  shape.duration = 7;
  s.set_artifact(shape);
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId);
  ASSERT_TRUE(s.take(at).has_value());
  EXPECT_EQ(s.monster().definition_index, 0u);
  EXPECT_EQ(s.record().artifact, 0);
  EXPECT_EQ(s.world.map_items[at].charges, 3);
  EXPECT_EQ(s.world.map_items[at].seconds_left, 7);
  EXPECT_EQ(s.record().artifact_timer, 0);  // the timer belongs to a switch
}

TEST(ArtifactSwitch, TimedArtifactStartsItsTimerFromTheSecondsLeft) {
  struct Row {
    std::int16_t seconds_left;
    std::int16_t expected_seconds;
    std::int32_t expected_timer;
  };
  for (const Row row : {Row{0, 10, 300}, Row{-3, 10, 300}, Row{4, 4, 120}}) {
    SwitchWorld s;
    SwitchArtifactShape shape;
    shape.flags = 0x4 | 0x80;
    shape.duration = 10;
    s.set_artifact(shape);
    const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId);
    s.world.map_items[at].seconds_left = row.seconds_left;
    ASSERT_TRUE(s.take(at).has_value());
    EXPECT_EQ(s.world.map_items[at].seconds_left, row.expected_seconds) << row.seconds_left;
    EXPECT_EQ(s.record().artifact_timer, row.expected_timer) << row.seconds_left;
  }
}

TEST(ArtifactSwitch, InitialChargesDrawAtSite443OnlyForUnsetCharges) {
  struct Row {
    std::int16_t charges;
    std::int16_t extra;
    std::size_t draws;
  };
  for (const Row row : {Row{-1, 8, 1}, Row{-1, 0, 0}, Row{-1, -4, 0}, Row{5, 8, 0}}) {
    SwitchWorld s;
    SwitchArtifactShape shape;
    shape.base_charges = 2;
    shape.extra_charges = row.extra;
    s.set_artifact(shape);
    const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId, row.charges);
    const std::uint32_t state_before = s.state;
    std::optional<EngineResult<void>> result;
    const auto trace = rng_trace_capture([&] { result = s.take(at); });
    ASSERT_TRUE(result->has_value()) << result->error();
    ASSERT_EQ(trace.size(), row.draws) << row.charges << " " << row.extra;
    EXPECT_EQ(s.counts.count(kSwitchInitialChargesSite), row.draws);
    if (row.draws == 1) {
      EXPECT_EQ(trace[0], (RngTraceEntry{kSwitchInitialChargesSite, state_before}));
      const std::uint32_t draw = rng_step(state_before) >> 16;
      EXPECT_EQ(s.world.map_items[at].charges, static_cast<std::int16_t>(2 + ((draw * 8) >> 16)));
    } else {
      EXPECT_EQ(s.world.map_items[at].charges, row.charges == -1 ? 2 : row.charges);
    }
  }
}

TEST(ArtifactSwitch, SourceZeroKeepsTheStoredArtifactOnlyUpTo1720) {
  struct Row {
    std::int32_t version;
    std::int16_t in_hand;
    std::int16_t expected;
  };
  for (const Row row : {Row{1720, kSwitchTestHandId, 5}, Row{1721, kSwitchTestHandId, -1}, Row{1720, -1, -1}}) {
    SwitchWorld s;
    s.world.gameplay_version = row.version;
    AttackAiState& record = attack_ai_state_mut(s.world, 0);
    record.artifact = 5;
    record.object_in_hand = row.in_hand;
    EngineWorldHost host(s.world, s.rng());
    const auto switched = switch_monster_artifact(s.world, 0, kSwitchToBase, 0, host);
    ASSERT_TRUE(switched.has_value()) << switched.error();
    EXPECT_EQ(s.record().artifact, row.expected) << row.version << " " << row.in_hand;
    EXPECT_EQ(s.record().carried_flags & 0x08, 0x08);
  }
}

TEST(ArtifactSwitch, ObjectNotAtRestGivesNothing) {
  SwitchWorld s;
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId);
  s.world.map_items[at].state = kObjectSettling;
  ASSERT_TRUE(s.take(at).has_value());
  EXPECT_EQ(s.monster().definition_index, 0u);
  EXPECT_EQ(s.record().artifact, -1);
  EXPECT_EQ(s.world.map_items[at].charges, -1);
  // A position past the list gives nothing either.
  EngineWorldHost host(s.world, s.rng());
  ASSERT_TRUE(switch_monster_artifact(s.world, 0, kSwitchFromObject, 99, host).has_value());
  EXPECT_EQ(s.monster().definition_index, 0u);
}

// ---- the owner check and the switch monster ----

TEST(ArtifactSwitch, OwnerCheckDecidesWhetherTheCarrierSwitches) {
  struct Row {
    const char* name;
    std::uint32_t flags;
    std::optional<TagId> owner;
    bool owner_loaded;
    bool same_kind;
    std::uint64_t expected_definition;
  };
  const Row rows[] = {
      {"no owner flag", 0x4, TagId("ownr"), true, false, 1},
      {"owner flag without owner", 0x4 | 0x10, std::nullopt, false, false, 1},
      {"the base is the owner", 0x4 | 0x10, TagId("base"), false, false, 1},
      {"another owner", 0x4 | 0x10, TagId("ownr"), true, true, 0},
      {"kin of the same kind", 0x4 | 0x10 | 0x100, TagId("ownr"), true, true, 1},
      {"kin of another kind", 0x4 | 0x10 | 0x100, TagId("ownr"), true, false, 0},
  };
  for (const Row& row : rows) {
    SwitchWorld s;
    switch_put_ref(s.world.definitions[0].raw, 4, TagId("kind"));
    if (row.owner_loaded) {
      MonsterDefinition owner = switch_test_definition(TagId("ownr"), 70);
      switch_put_ref(owner.raw, 4, row.same_kind ? TagId("kind") : TagId("diff"));
      s.world.definitions.push_back(owner);
    }
    SwitchArtifactShape shape;
    shape.flags = row.flags;
    shape.owner = row.owner;
    s.set_artifact(shape);
    const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId);
    const auto taken = s.take(at);
    ASSERT_TRUE(taken.has_value()) << row.name << ": " << taken.error();
    EXPECT_EQ(s.monster().definition_index, row.expected_definition) << row.name;
    EXPECT_EQ(s.record().artifact, 0) << row.name;
    EXPECT_EQ(s.world.map_items[at].charges, 3) << row.name;
  }
}

TEST(ArtifactSwitch, KinTagsTooShortForTheKindAgree) {
  SwitchWorld s;
  s.world.definitions[0].raw.assign(6, 0);
  MonsterDefinition owner = switch_test_definition(TagId("ownr"), 70);
  owner.raw.assign(7, 0);
  s.world.definitions.push_back(owner);
  SwitchArtifactShape shape;
  shape.flags = 0x4 | 0x10 | 0x100;
  shape.owner = TagId("ownr");
  s.set_artifact(shape);
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId);
  ASSERT_TRUE(s.take(at).has_value());
  EXPECT_EQ(s.monster().definition_index, 1u);
}

TEST(ArtifactSwitch, SwitchMonsterThatIsNotLoadedMeansNoSwitch) {
  SwitchWorld s;
  SwitchArtifactShape shape;
  shape.monster = TagId("gone");
  shape.flags = 0x4 | 0x10 | 0x100;
  shape.owner = TagId("nowh");  // not loaded either: the owner check does not run
  s.set_artifact(shape);
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId);
  ASSERT_TRUE(s.take(at).has_value());
  EXPECT_EQ(s.monster().definition_index, 0u);
  EXPECT_EQ(s.record().artifact, 0);
}

TEST(ArtifactSwitch, RemappedSwitchMonsterFromGameplay1721) {
  struct Row {
    std::int32_t version;
    std::uint64_t expected;
  };
  for (const Row row : {Row{1852, 2}, Row{1721, 2}, Row{1720, 1}}) {
    SwitchWorld s;
    s.world.gameplay_version = row.version;
    s.world.artifact_monster_remap.insert_or_assign(TagId("bst_"), TagId("othr"));
    SwitchArtifactShape shape;
    shape.flags = 0x4 | 0x80000;
    s.set_artifact(shape);
    const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId);
    const auto taken = s.take(at);
    ASSERT_TRUE(taken.has_value()) << taken.error();
    EXPECT_EQ(s.monster().definition_index, row.expected) << row.version;
  }
}

// ---- errors ----

TEST(ArtifactSwitch, ErrorsNameTheMonsterAndTheCase) {
  struct Row {
    const char* name;
    std::uint32_t code;
    std::string text;
  };
  const Row rows[] = {
      {"owner not loaded", 46, "monster -28671: the artifact's monster ownr isn't loaded"},
      {"no switch monster", 446, "monster -28671: an artifact of flag 4 without +0x98's mons"},
      {"too old for a change", 59, "monster -28671: a definition change at gameplay <= 0x6ad"},
      {"too old for the branch", 444, "monster -28671: switch_monster_artifact's artifact branch at gameplay <= 0x6ad"},
      {"builder fails", 56, "monster -28671: a definition change to bst_: "},
      {"empty model slot", 58, "monster -28671: a definition change of a monster without its movement model"},
      {"no model in mode 4", 58,
       "monster -28671: a definition change of a monster without its movement model in mode 4"},
      {"mode 0", 57, "monster -28671: a definition change in mode 0"},
      {"mode 16", 57, "monster -28671: a definition change in mode 16"},
  };
  for (const Row& row : rows) {
    SwitchWorld s;
    const std::string name = row.name;
    SwitchArtifactShape shape;
    if (name == "owner not loaded") {
      shape.flags = 0x4 | 0x10 | 0x100;
      shape.owner = TagId("ownr");
    } else if (name == "no switch monster") {
      shape.monster.reset();
    } else if (name == "too old for a change") {
      s.world.gameplay_version = 1709;
    } else if (name == "too old for the branch") {
      s.world.gameplay_version = 1709;
      s.world.monsters[0].definition_index = 1;  // already the switch monster: no change
    } else if (name == "builder fails") {
      s.world.definitions[1].raw.assign(100, 0);
    } else if (name == "empty model slot") {
      s.world.monster_motion_records[0].reset();
    } else if (name == "no model in mode 4") {
      s.world.monster_motion_records.clear();
      s.world.monsters[0].motion_mode = 4;
    } else if (name == "mode 0") {
      s.world.monsters[0].motion_mode = 0;
    } else if (name == "mode 16") {
      s.world.monsters[0].motion_mode = 16;
    }
    s.set_artifact(shape);
    const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId);
    const auto taken = s.take(at);
    ASSERT_FALSE(taken.has_value()) << name;
    EXPECT_EQ(taken.error().site, row.code) << name;
    EXPECT_TRUE(taken.error().reason.starts_with(row.text)) << name << ": " << taken.error().reason;
  }
}

TEST(ArtifactSwitch, ArtifactLookupErrorsAreReturned) {
  SwitchWorld s;
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId);
  s.world.map_items[at].tag_id = TagId("none");
  const auto taken = s.take(at);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().site, kProjectileNotInCatalogForArtifactSite);
}

// ---- the definition change by motion mode ----

TEST(ArtifactSwitch, DefinitionChangeReentersOrKeepsTheMotionMode) {
  struct Row {
    std::uint8_t mode;
    bool reentered;
  };
  for (const Row row : {Row{1, true}, Row{5, true}, Row{6, true}, Row{11, false}, Row{12, false}, Row{13, false},
                        Row{14, false}, Row{15, true}}) {
    SwitchWorld s;
    s.world.monsters[0].motion_mode = row.mode;
    s.world.monsters[0].mode_state = 3;
    s.world.monster_motion_records[0]->mode_copy = 99;
    const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
    const auto taken = s.take(at);
    ASSERT_TRUE(taken.has_value()) << int{row.mode} << ": " << taken.error();
    EXPECT_EQ(s.monster().definition_index, 1u);
    EXPECT_EQ(s.monster().motion_mode, row.mode);
    ASSERT_TRUE(s.world.monster_motion_records[0].has_value());
    EXPECT_EQ(s.world.monster_motion_records[0]->mode_copy, row.reentered ? row.mode : 99) << int{row.mode};
    // Mode 1 draws its animation speed; a kept mode draws nothing.
    EXPECT_EQ(s.counts.count(62), row.mode == 1 ? 1u : 0u) << int{row.mode};
    if (!row.reentered) {
      EXPECT_EQ(s.total, 0u) << int{row.mode};
    }
  }
}

TEST(ArtifactSwitch, PendingCommandRecordIsLentAndPutBack) {
  SwitchWorld s;
  s.world.monsters[0].motion_mode = 1;
  MapActions actions = empty_map_actions();
  actions.mission_count = 77;
  s.world.pending_commands = actions;
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
  ASSERT_TRUE(s.take(at).has_value());
  ASSERT_TRUE(s.world.pending_commands.has_value());
  EXPECT_EQ(s.world.pending_commands->mission_count, 77);
}

TEST(ArtifactSwitch, MonsterPastTheModelListGetsAFreshModelInMode1) {
  SwitchWorld s;
  s.world.monster_motion_records.clear();
  s.world.monsters[0].motion_mode = 1;
  s.world.monsters[0].x = 1000;
  s.world.monsters[0].y = -500;
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
  const auto taken = s.take(at);
  ASSERT_TRUE(taken.has_value()) << taken.error();
  ASSERT_EQ(s.world.monster_motion_records.size(), 1u);
  ASSERT_TRUE(s.world.monster_motion_records[0].has_value());
  const MovementModel& model = *s.world.monster_motion_records[0];
  EXPECT_EQ(model.header.tag_id, TagId("bst_"));
  EXPECT_EQ(model.x, 1000);
  EXPECT_EQ(model.y, -500);
  EXPECT_EQ(model.binding, kBoundToMonster);
}

TEST(ArtifactSwitch, OrderFlagsFollowTheNewDefinition) {
  struct Row {
    std::uint32_t definition_flags;
    std::uint8_t flag_byte;
    std::int32_t version;
    std::uint32_t before;
    std::uint32_t after;
  };
  const Row rows[] = {
      {0x4, 0, 1852, 0x80, 0x1880},    {0, 0, 1852, 0x1880, 0x80},     {0, 0x10, 1852, 0x1800, 0x1000},
      {0x4, 0x10, 1852, 0, 0x1800},    {0, 0x10, 1710, 0x1800, 0},     {0, 0x10, 1711, 0, 0x1000},
  };
  for (const Row& row : rows) {
    SwitchWorld s;
    s.world.gameplay_version = row.version;
    s.world.definitions[1].flags = row.definition_flags;
    s.world.definitions[1].placement_byte = row.flag_byte;
    s.world.monsters[0].flags3 = row.before;
    const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
    ASSERT_TRUE(s.take(at).has_value());
    EXPECT_EQ(s.monster().flags3, row.after) << row.definition_flags << " " << int{row.flag_byte} << " " << row.version;
  }
}

TEST(ArtifactSwitch, DefinitionChangeEndsTheEngagement) {
  SwitchWorld s;
  attack_ai_state_mut(s.world, 0).event_active = 1;
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
  ASSERT_TRUE(s.take(at).has_value());
  EXPECT_EQ(s.record().event_active, 0);
}

TEST(ArtifactSwitch, DefinitionEffectIsReplacedAndItsRemovalAnnounced) {
  SwitchWorld s;
  s.world.definitions[1].third_reference = TagId("glow");
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
  ASSERT_TRUE(s.take(at).has_value());
  EXPECT_EQ(s.world.monster_effects.at(0), TagId("glow"));
  EXPECT_TRUE(s.world.engine_events.empty());  // nothing was removed

  ASSERT_TRUE(s.drop().has_value());
  EXPECT_FALSE(s.world.monster_effects.contains(0));
  ASSERT_EQ(s.world.engine_events.size(), 1u);
  EXPECT_EQ(s.world.engine_events[0].kind(), 15);
  EXPECT_EQ(s.world.engine_events[0].data, WorldEventData{MonsterAmbientLocalGroupOff{0}});

  // A monster out of play loses its effect and gets none back.
  s.world.monsters[0].flags |= kMonsterRemoved;
  s.world.monster_effects.insert_or_assign(0, TagId("old_"));
  ASSERT_TRUE(s.take(at).has_value());
  EXPECT_FALSE(s.world.monster_effects.contains(0));
  EXPECT_EQ(s.world.engine_events.size(), 2u);
}

TEST(ArtifactSwitch, FirstMonsterTableIsRebuiltWhileTheGridIsActive) {
  for (const bool active : {true, false}) {
    SwitchWorld s;
    s.world.spatial_grid.active = active ? 1 : 0;
    s.world.first_monster_by_definition = {7, 7, 7};
    Monster free_slot;  // id 0: no monster
    free_slot.definition_index = 2;
    Monster second = s.world.monsters[0];
    second.id = 5;
    Monster third = s.world.monsters[0];
    third.id = 6;
    third.definition_index = 1;
    s.world.monsters.insert(s.world.monsters.begin(), free_slot);
    s.world.monsters.push_back(second);
    s.world.monsters.push_back(third);
    // The switching monster is now index 1.
    auto& models = s.world.monster_motion_records;
    models.resize(models.size() + 1);
    std::rotate(models.rbegin(), models.rbegin() + 1, models.rend());
    const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
    attack_ai_state_mut(s.world, 1).object_in_hand = kSwitchTestHandId;
    EngineWorldHost host(s.world, s.rng());
    const auto taken = switch_monster_artifact(s.world, 1, kSwitchFromObject, at, host);
    ASSERT_TRUE(taken.has_value()) << taken.error();
    ASSERT_EQ(s.world.monsters[1].definition_index, 1u);
    const std::vector<std::int16_t> expected =
        active ? std::vector<std::int16_t>{2, 1, -1} : std::vector<std::int16_t>{7, 7, 7};
    EXPECT_EQ(s.world.first_monster_by_definition, expected) << active;
  }
}

// ---- appearances ----

// The switch monster "bst_" of a remapping artifact shows the map's appearance for owner 2.
void switch_remap_appearance(SwitchWorld& s) {
  s.world.artifact_monster_remap.insert_or_assign(TagId("bst_"), TagId("bst_"));
  s.world.appearance_remaps.insert_or_assign(TagId("bst_"),
                                              AppearanceRemap{{1, 2, 3, 4}, TagId("rcol").be(), {5, 6, 7, 8}});
  s.world.appearance_remap_players.insert({TagId("bst_").be(), 2});
  s.world.sequence_tables.insert_or_assign(TagId("rcol"), switch_test_sequences());
  SwitchArtifactShape shape;
  shape.flags = 0x4 | 0x80000;
  s.set_artifact(shape);
  Monster& m = s.world.monsters[0];
  m.presentation.bytes = {9, 9, 9, 9};
  m.presentation.word = 77;
  m.presentation.appearance_flag = 0;
}

TEST(ArtifactSwitch, RemappedAppearanceIsSavedAndRestored) {
  SwitchWorld s;
  switch_remap_appearance(s);
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
  ASSERT_TRUE(s.take(at).has_value());
  const SavedAppearance original{TagId("coll").be(), 0, {9, 9, 9, 9}, 77};
  EXPECT_EQ(s.world.saved_appearances.at(0), original);
  EXPECT_EQ(s.monster().presentation.appearance_flag, 1);
  EXPECT_EQ(s.monster().presentation.bytes, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(s.monster().presentation.word, 0);
  EXPECT_EQ(s.monster().body.collection_id, TagId("rcol"));
  EXPECT_EQ(s.monster().flags2 & kSwitchTestSavedFlag, kSwitchTestSavedFlag);
  EXPECT_EQ(s.record().carried_flags & 0x20, 0x20);

  attack_ai_state_mut(s.world, 0).carried_flags = 0;
  ASSERT_TRUE(s.drop().has_value());
  EXPECT_TRUE(s.world.saved_appearances.empty());
  EXPECT_EQ(s.monster().presentation.appearance_flag, 0);
  EXPECT_EQ(s.monster().presentation.bytes, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
  EXPECT_EQ(s.monster().presentation.word, 77);
  EXPECT_EQ(s.monster().body.collection_id, TagId("coll"));
  EXPECT_EQ(s.monster().flags2 & kSwitchTestSavedFlag, 0u);
  EXPECT_EQ(s.record().carried_flags & 0x20, 0x20);
}

TEST(ArtifactSwitch, RestoredCollectionIsTheDefinitionsOwnWhenItNamesOne) {
  SwitchWorld s;
  switch_remap_appearance(s);
  switch_put_ref(s.world.definitions[0].raw, 4, TagId("bcol"));
  s.world.sequence_tables.insert_or_assign(TagId("bcol"), switch_test_sequences());
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
  ASSERT_TRUE(s.take(at).has_value());
  ASSERT_TRUE(s.drop().has_value());
  EXPECT_EQ(s.monster().body.collection_id, TagId("bcol"));
  EXPECT_EQ(s.monster().presentation.word, 77);

  // Flagged as saved with no entry: only the collection changes.
  SwitchArtifactShape plain;
  s.set_artifact(plain);
  ASSERT_TRUE(s.take(at).has_value());
  s.world.monsters[0].flags2 |= kSwitchTestSavedFlag;
  s.world.monsters[0].body.collection_id = TagId("coll");
  s.world.monsters[0].presentation.word = 5;
  ASSERT_TRUE(s.drop().has_value());
  EXPECT_EQ(s.monster().body.collection_id, TagId("bcol"));
  EXPECT_EQ(s.monster().presentation.word, 5);
  EXPECT_EQ(s.monster().flags2 & kSwitchTestSavedFlag, 0u);
}

TEST(ArtifactSwitch, RemapToAnotherRemappedMonsterKeepsTheFirstSavedAppearance) {
  SwitchWorld s;
  switch_remap_appearance(s);
  s.world.artifact_monster_remap.insert_or_assign(TagId("othr"), TagId("othr"));
  s.world.appearance_remaps.insert_or_assign(TagId("othr"),
                                              AppearanceRemap{{4, 4, 4, 4}, TagId("rcol").be(), {}});
  s.world.appearance_remap_players.insert({TagId("othr").be(), 2});
  SwitchArtifactShape second;
  second.flags = 0x4 | 0x80000;
  second.monster = TagId("othr");
  s.set_artifact(second, 1);
  const std::size_t first = s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
  const std::size_t other = s.add_object(TagId("staf"), 1, 0x4712, 4);
  ASSERT_TRUE(s.take(first).has_value());
  ASSERT_TRUE(s.take(other).has_value());
  EXPECT_EQ(s.monster().definition_index, 2u);
  EXPECT_EQ(s.monster().presentation.bytes, (std::array<std::uint8_t, 4>{4, 4, 4, 4}));
  EXPECT_EQ(s.world.saved_appearances.at(0), (SavedAppearance{TagId("coll").be(), 0, {9, 9, 9, 9}, 77}));
  EXPECT_EQ(s.monster().flags2 & kSwitchTestSavedFlag, kSwitchTestSavedFlag);
}

TEST(ArtifactSwitch, NoRemappedAppearanceForOtherOwnersOrOldGameplay) {
  struct Row {
    std::int16_t owner;
    std::int32_t version;
  };
  for (const Row row : {Row{3, 1852}, Row{2, 1720}}) {
    SwitchWorld s;
    switch_remap_appearance(s);
    s.world.gameplay_version = row.version;
    s.world.monsters[0].owner = row.owner;
    const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
    ASSERT_TRUE(s.take(at).has_value());
    EXPECT_EQ(s.monster().definition_index, 1u);
    EXPECT_TRUE(s.world.saved_appearances.empty());
    EXPECT_EQ(s.monster().presentation.word, 77);
    EXPECT_EQ(s.monster().body.collection_id, TagId("coll"));
    EXPECT_EQ(s.monster().flags2 & kSwitchTestSavedFlag, 0u);
  }
}

TEST(ArtifactSwitch, ArtifactAppearanceNeedsTheRemapAndTheOwnersEnable) {
  SwitchWorld s;
  EXPECT_EQ(artifact_appearance(s.world, 0, TagId("bst_")), std::nullopt);
  const AppearanceRemap remap{{1, 2, 3, 4}, 0x11223344, {5, 6, 7, 8}};
  s.world.appearance_remaps.insert_or_assign(TagId("bst_"), remap);
  EXPECT_EQ(artifact_appearance(s.world, 0, TagId("bst_")), std::nullopt);
  s.world.appearance_remap_players.insert({TagId("bst_").be(), 3});
  EXPECT_EQ(artifact_appearance(s.world, 0, TagId("bst_")), std::nullopt);
  s.world.appearance_remap_players.insert({TagId("bst_").be(), 2});
  const auto found = artifact_appearance(s.world, 0, TagId("bst_"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->monster_tag, TagId("bst_"));
  EXPECT_EQ(found->remap, remap);
}

// ---- speed from the inventory ----

// Inventory objects: 0x4711 of artifact 0 ("arta", switch monster "bst_", speed 60) and 0x4712 of
// artifact 1 with the given flags and switch monster.
void switch_inventory_of_two(SwitchWorld& s, std::uint32_t second_flags, std::optional<TagId> second_monster) {
  SwitchArtifactShape first;
  first.flags = 0x1004;
  s.set_artifact(first);
  SwitchArtifactShape second;
  second.flags = second_flags;
  second.monster = second_monster;
  s.set_artifact(second, 1);
  s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
  s.add_object(TagId("staf"), 1, 0x4712, 4);
  AttackAiState& record = attack_ai_state_mut(s.world, 0);
  record.inventory[0] = 0x4711;
  record.inventory[1] = 0x4712;
  record.inventory_count = 2;
}

TEST(ArtifactSwitch, InventoryArtifactsOfFlags1004LowerTheSpeedWord) {
  struct Row {
    const char* name;
    std::uint32_t second_flags;
    std::optional<TagId> second_monster;
    std::int16_t in_hand;
    std::int16_t hand_artifact;
    std::int16_t expected;
  };
  const Row rows[] = {
      {"slowest of the two", 0x1004, TagId("othr"), -1, -1, 60},
      {"an unloaded monster counts for nothing", 0x1004, TagId("gone"), -1, -1, 60},
      {"only flag 0x1000", 0x1000, TagId("base"), -1, -1, 60},
      {"an exclusive artifact in hand", 0x20, std::nullopt, kSwitchTestHandId, 1, 100},
      {"a plain artifact in hand", 0x0, std::nullopt, kSwitchTestHandId, 1, 60},
      {"an exclusive artifact not in hand", 0x20, std::nullopt, -1, 1, 60},
  };
  for (const Row& row : rows) {
    SwitchWorld s;
    switch_inventory_of_two(s, row.second_flags, row.second_monster);
    AttackAiState& record = attack_ai_state_mut(s.world, 0);
    record.object_in_hand = row.in_hand;
    record.artifact = row.hand_artifact;
    const auto refreshed = refresh_speed_from_inventory(s.world, 0);
    ASSERT_TRUE(refreshed.has_value()) << row.name << ": " << refreshed.error();
    EXPECT_EQ(s.monster().speed, row.expected) << row.name;
    EXPECT_EQ(s.world.monster_motion_records[0]->speed, row.expected) << row.name;
  }
}

TEST(ArtifactSwitch, InventorySpeedNeedsARecordWithInventory) {
  SwitchWorld s;
  ASSERT_TRUE(refresh_speed_from_inventory(s.world, 0).has_value());
  EXPECT_TRUE(s.world.attack_ai_records.empty());
  switch_inventory_of_two(s, 0x1004, TagId("othr"));
  attack_ai_state_mut(s.world, 0).inventory_count = 0;
  ASSERT_TRUE(refresh_speed_from_inventory(s.world, 0).has_value());
  EXPECT_EQ(s.monster().speed, 100);
  // A count past 9 reads as 9: slots past the two objects are empty and name no active object.
  attack_ai_state_mut(s.world, 0).inventory_count = 20;
  const auto clamped = refresh_speed_from_inventory(s.world, 0);
  ASSERT_FALSE(clamped.has_value());
  EXPECT_EQ(clamped.error(), (EngineError{"monster -28671: inventory object -1 isn't a projectile's at rest",
                                          kSwitchInventoryNotActiveSite}));
}

TEST(ArtifactSwitch, InventorySpeedErrors) {
  {
    SwitchWorld s;
    switch_inventory_of_two(s, 0x1004, std::nullopt);
    const auto refreshed = refresh_speed_from_inventory(s.world, 0);
    ASSERT_FALSE(refreshed.has_value());
    EXPECT_EQ(refreshed.error(), (EngineError{"monster -28671: an inventory artifact of flags 0x1004 without +0x98",
                                              kSwitchInventorySpeedWithoutMonsterSite}));
  }
  {
    SwitchWorld s;
    switch_inventory_of_two(s, 0x1004, TagId("othr"));
    attack_ai_state_mut(s.world, 0).inventory[1] = 0x1234;
    const auto refreshed = refresh_speed_from_inventory(s.world, 0);
    ASSERT_FALSE(refreshed.has_value());
    EXPECT_EQ(refreshed.error(), (EngineError{"monster -28671: inventory object 4660 isn't a projectile's at rest",
                                              kSwitchInventoryNotActiveSite}));
  }
}

TEST(ArtifactSwitch, SwitchBackLowersTheNewSpeedByTheInventory) {
  SwitchWorld s;
  switch_inventory_of_two(s, 0x0, std::nullopt);
  // The object in hand (artifact 1, no switch) sends the carrier back from "othr" to its base.
  s.world.monsters[0].definition_index = 2;
  attack_ai_state_mut(s.world, 0).definition_override = 0;
  const auto taken = s.take(1);
  ASSERT_TRUE(taken.has_value()) << taken.error();
  EXPECT_EQ(s.monster().definition_index, 0u);
  EXPECT_EQ(s.monster().speed, 60);  // base speed 100, lowered by "bst_" in the inventory
  EXPECT_EQ(s.world.monster_motion_records[0]->speed, 60);
}

// ---- the re-switch after a hand change ----

TEST(ArtifactSwitch, ReswitchRunsTheSwitchForTheObjectInHandAfter1300) {
  struct Row {
    std::int32_t version;
    std::uint32_t code;  // 0: success
    std::uint64_t expected;
  };
  // At 1301 the switch runs, and a definition change before 1710 is refused.
  for (const Row row : {Row{1852, 0, 1}, Row{1301, kSwitchChangeTooOldSite, 0}, Row{1300, 0, 0}}) {
    SwitchWorld s;
    s.world.gameplay_version = row.version;
    s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
    attack_ai_state_mut(s.world, 0).object_in_hand = kSwitchTestHandId;
    s.world.monsters[0].mode_state = 0xBB;
    EngineWorldHost host(s.world, s.rng());
    const auto reswitched = reswitch_after_hand_change(s.world, 0, host);
    if (row.code != 0) {
      ASSERT_FALSE(reswitched.has_value()) << row.version;
      EXPECT_EQ(reswitched.error().site, row.code);
      continue;
    }
    ASSERT_TRUE(reswitched.has_value()) << row.version << ": " << reswitched.error();
    EXPECT_EQ(s.monster().definition_index, row.expected) << row.version;
    EXPECT_EQ(s.monster().mode_state, 0xFF) << row.version;
    EXPECT_EQ(s.record().carried_flags & 0x08, 0x08) << row.version;
  }
}

TEST(ArtifactSwitch, ReswitchWithNothingInHandGoesBackToTheBase) {
  SwitchWorld s;
  const std::size_t at = s.add_object(TagId("wand"), 0, kSwitchTestObjectId, 4);
  ASSERT_TRUE(s.take(at).has_value());
  attack_ai_state_mut(s.world, 0).object_in_hand = -1;
  s.world.monsters[0].mode_state = 7;
  EngineWorldHost host(s.world, s.rng());
  ASSERT_TRUE(reswitch_after_hand_change(s.world, 0, host).has_value());
  EXPECT_EQ(s.monster().definition_index, 0u);
  EXPECT_EQ(s.record().artifact, -1);
  EXPECT_EQ(s.monster().mode_state, 7);
}

TEST(ArtifactSwitch, ReswitchNeedsTheObjectInHandInTheActiveList) {
  SwitchWorld s;
  attack_ai_state_mut(s.world, 0).object_in_hand = 0x0123;
  EngineWorldHost host(s.world, s.rng());
  const auto reswitched = reswitch_after_hand_change(s.world, 0, host);
  ASSERT_FALSE(reswitched.has_value());
  EXPECT_EQ(reswitched.error(), (EngineError{"monster -28671: the carried object isn't a projectile's at rest",
                                             kSwitchInHandNotActiveSite}));
}

}  // namespace
}  // namespace tamarack::sim
