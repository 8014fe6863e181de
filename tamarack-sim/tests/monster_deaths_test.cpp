#include "tamarack/sim/monster_deaths.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "hook_world.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

using fixtures::HookWorld;

const common::TagId kSpecial("spcl");
const common::TagId kFirst("dth1");
const common::TagId kSecond("dth2");

void load_group(HookWorld& h, common::TagId id) {
  tag::ProjectileGroup group;
  group.tag_id = id;
  group.sound.reset();
  h.world.tag_tables.projectile_groups.insert_or_assign(id, std::make_shared<const tag::ProjectileGroup>(group));
}

std::vector<common::TagId> launched_groups(const HookWorld& h) {
  std::vector<common::TagId> out;
  for (const ProjectileGroupLaunch& launch : h.world.group_launches) out.push_back(launch.group);
  return out;
}

// A world of one monster whose definition names the death groups given (empty: none).
HookWorld dying_world(std::string_view special, std::string_view first, std::string_view second) {
  testing::MonsTagBuilder mons;
  if (!special.empty()) mons.tag(60, special);
  if (!first.empty()) mons.tag(404, first);
  if (!second.empty()) mons.tag(420, second);
  HookWorld h(1, mons);
  for (const common::TagId id : {kSpecial, kFirst, kSecond, kMode13DeathGroup}) load_group(h, id);
  return h;
}

TEST(MonsterDeath, TheDeathKindChoosesTheGroup) {
  struct Case {
    std::string_view special, first, second;
    std::int32_t kind;
    std::vector<common::TagId> groups;
  };
  const Case cases[] = {
      {"spcl", "dth1", "dth2", 41, {kSpecial}},
      {"", "dth1", "dth2", 41, {}},
      {"spcl", "dth1", "dth2", 39, {kFirst}},
      {"", "", "dth2", 39, {kSecond}},
      {"spcl", "dth1", "dth2", 38, {kSecond}},
      {"", "dth1", "", 38, {kFirst}},
      {"spcl", "dth1", "dth2", 40, {}},
  };
  for (const Case& c : cases) {
    HookWorld h = dying_world(c.special, c.first, c.second);
    auto context = h.context(0);
    ASSERT_TRUE(monster_death(context, c.kind, WorldPoint{5, 6, 7}, 25)) << c.kind;
    EXPECT_EQ(launched_groups(h), c.groups) << c.kind << " " << c.first << c.second;
    EXPECT_EQ(h.monster(0).id, 0);
    EXPECT_EQ(h.monster(0).deleted, 1);
  }
}

TEST(MonsterDeath, TheSpawnRecordFollowsTheMode) {
  struct Case {
    std::uint8_t mode;
    std::uint32_t status;
    std::uint32_t flags;
    std::vector<common::TagId> groups;
  };
  const Case cases[] = {
      {13, 0, 20, {kFirst, kMode13DeathGroup}},
      {13, 0x02000000, 0, {kFirst}},
      {11, 0, 16, {kFirst}},
      {4, 0, 0, {kFirst}},
  };
  for (const Case& c : cases) {
    HookWorld h = dying_world("", "dth1", "");
    h.monster(0).motion_mode = c.mode;
    h.monster(0).flags2 = c.status;
    auto context = h.context(0);
    ASSERT_TRUE(monster_death(context, 39, WorldPoint{5, 6, 7}, 25));
    EXPECT_EQ(launched_groups(h), c.groups) << int{c.mode};
    ASSERT_FALSE(h.world.group_launches.empty());
    EXPECT_EQ(h.world.group_launches[0].flags, c.flags);
    EXPECT_EQ(h.world.group_launches[0].point, (WorldPoint{5, 6, 7}));
  }
}

TEST(MonsterDeath, InsdOnlyWhenLoaded) {
  HookWorld h(1);
  h.monster(0).motion_mode = 13;
  auto context = h.context(0);
  ASSERT_TRUE(monster_death(context, 38, WorldPoint{}, 25));
  EXPECT_TRUE(h.world.group_launches.empty());
}

TEST(MonsterDeath, AHeldMonsterLosesItsRecoveryMode) {
  HookWorld h(1);
  h.monster(0).motion_mode = 14;
  h.monster(0).recovery_mode = 2;
  auto context = h.context(0);
  ASSERT_TRUE(monster_death(context, 38, WorldPoint{}, 25));
  EXPECT_EQ(h.monster(0).recovery_mode, 0);
}

TEST(MonsterDeath, HeldSlotsGoInOrderThenTheMainObject) {
  struct Case {
    std::array<std::int16_t, 3> slots;
    std::int16_t main;
    std::string text;
  };
  const Case cases[] = {
      {{5, 6, -1}, 5, "sub_50e950: 100 holds object 6, not a projectile at rest"},
      {{5, -1, -1}, 5, "sub_50e950: 100 holds object 5, not a projectile at rest"},
      {{-1, 8, 9}, -1, "sub_50e950: 100 holds object 8, not a projectile at rest"},
  };
  for (const Case& c : cases) {
    HookWorld h(1);
    AttackAiState& record = attack_ai_state_mut(h.world, 0);
    std::copy(c.slots.begin(), c.slots.end(), record.inventory.begin());
    record.inventory_count = 3;
    record.object_in_hand = c.main;
    auto context = h.context(0);
    const auto died = monster_death(context, 38, WorldPoint{}, 25);
    ASSERT_FALSE(died);
    EXPECT_EQ(died.error(), (EngineError{c.text, 161}));
    EXPECT_EQ(h.monster(0).id, 100);  // stopped before the kill
  }
}

TEST(MonsterDeath, HeldObjectsThatStayAreKept) {
  HookWorld h(1);
  MapItem item;
  item.body.model_handle = 5;
  item.body.kind = kBodyHittableItem;
  h.world.map_items = {item};
  AttackAiState& record = attack_ai_state_mut(h.world, 0);
  record.inventory[0] = 5;
  record.inventory_count = 1;
  auto context = h.context(0);
  ASSERT_TRUE(monster_death(context, 38, WorldPoint{}, 25));
  EXPECT_EQ(attack_ai_state_mut(h.world, 0).inventory[0], 5);
  EXPECT_EQ(h.world.map_items.size(), 1u);
}

HookWorld holding_world(std::uint32_t handle) {
  HookWorld h(1);
  MapItem other;
  other.body.model_handle = 99;
  other.body.kind = kBodyHittableItem;
  MapItem item;
  item.body.model_handle = handle;
  item.body.kind = kBodyHittableItem;
  item.marker_word = 0x77;
  h.world.map_items = {other, item, other};
  return h;
}

TEST(ReleaseHeldItem, ClassOneLeavesByItsFlagsAndVersion) {
  struct Case {
    std::uint32_t item_class;
    std::uint32_t flags;
    std::int32_t version;
    bool released;
  };
  const Case cases[] = {
      {1, 0x400, 1852, true},     {1, 0x60000, 1721, true}, {1, 0x60000, 1720, false},
      {1, 0x20000, 1852, false},  {0, 0x400, 1852, false},  {1, 0, 1852, false},
  };
  for (const Case& c : cases) {
    HookWorld h = holding_world(5);
    h.world.gameplay_version = c.version;
    auto context = h.context(0);
    const auto released =
        release_held_item(context, GroupRequest{}, 5, HeldItemDefinition{c.item_class, c.flags}, HeldRelease::RemoveItem);
    ASSERT_TRUE(released);
    EXPECT_EQ(*released, c.released) << c.flags << " " << c.version;
    EXPECT_EQ(h.world.map_items.size(), c.released ? 2u : 3u);
    EXPECT_EQ(h.world.free_model_handles.contains(5), c.released);
    if (c.released) {
      EXPECT_EQ(h.world.map_items[1].body.model_handle, 99u);  // order kept
    }
  }
}

TEST(ReleaseHeldItem, TheStepsByIdLeaveTheItemToTheCarriedObjects) {
  HookWorld h = holding_world(5);
  auto context = h.context(0);
  const auto released =
      release_held_item(context, GroupRequest{}, 5, HeldItemDefinition{1, 0x400}, HeldRelease::CarriedObjectStep);
  ASSERT_TRUE(released);
  EXPECT_TRUE(*released);
  EXPECT_EQ(h.world.map_items.size(), 3u);
}

TEST(ReleaseHeldItem, AnItemNotAtRestFails) {
  HookWorld h = holding_world(5);
  h.world.map_items[1].body.kind = kBodyMonster;
  auto context = h.context(0);
  const auto released = release_held_object(context, GroupRequest{}, 5);
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error(), (EngineError{"sub_50e950: 100 holds object 5, not a projectile at rest", 161}));
}

TEST(ReplaceObject, TheHolderTakesTheItemOver) {
  HookWorld h = holding_world(5);
  h.world.object_holders = {ObjectHolder{3, -1, 0, 0, -1, std::nullopt}, ObjectHolder{3, 12, 1, 0, -1, std::nullopt}};
  ASSERT_TRUE(replace_object(h.world, 5, 3));
  EXPECT_EQ(h.world.object_holders[1].item, 5);
  EXPECT_EQ(h.world.object_holders[1].item_word, 0x77);
  EXPECT_EQ(h.world.object_holders[0].item, -1);
  EXPECT_TRUE(h.world.free_model_handles.contains(12));
  EXPECT_EQ(h.world.map_items.size(), 2u);

  const auto gone = replace_object(h.world, 5, 3);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), (EngineError{"replace_object: object 5 isn't at rest", 389}));
  const auto empty = replace_object(h.world, 99, 4);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), (EngineError{"replace_object: record 4 has no object", 389}));
}

TEST(DeathSteps, SpawnFlagsAndImpulse) {
  struct Case {
    std::uint8_t mode;
    std::uint32_t definition_flags;
    std::uint16_t damage_type;
    std::uint16_t hit_kind;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {13, 0, 0, 0, 20},      {11, 0x0200, 0, 0, 16 + 0x20}, {4, 0, 10, 0, 0x100},
      {4, 0, 8, 0, 8},        {4, 0, 9, 0, 8},               {4, 0, 9, 41, 0},
  };
  for (const Case& c : cases) {
    Monster m;
    m.motion_mode = c.mode;
    DeathStepHit hit;
    hit.definition_flags = c.definition_flags;
    hit.damage_type = c.damage_type;
    hit.hit_kind = c.hit_kind;
    EXPECT_EQ(death_step_spawn_flags(m, hit), c.flags) << int{c.mode} << " " << c.damage_type;
  }
  struct Impulse {
    std::int32_t impulse;
    std::int32_t factor;
    std::uint32_t flags;
    std::int32_t expected;
  };
  for (const Impulse& c : {Impulse{25, 4096, 0, 25}, Impulse{256, 4095, 0, 255}, Impulse{256, 4096, 0, 256},
                           Impulse{1000, 4096, 0, 256}, Impulse{25, 4096, 0x1000, 0}}) {
    DeathStepHit hit;
    hit.impulse = c.impulse;
    hit.impulse_factor = c.factor;
    hit.definition_flags = c.flags;
    EXPECT_EQ(death_step_impulse(hit), c.expected) << c.impulse << " " << c.factor;
  }
}

TEST(DeathSteps, ByIdFindTheMonsterOrDoNothing) {
  using Step = EngineResult<void> (*)(EngineHookContext&, std::uint16_t, const DeathStepHit&);
  const std::pair<Step, std::uint32_t> steps[] = {
      {spawn_death_group_by_id, 187}, {release_held_objects_by_id, 188}, {launch_inventory_by_id, 186}};
  for (const auto& [step, code] : steps) {
    HookWorld h(1);
    auto context = h.context(0);
    EXPECT_TRUE(step(context, 555, DeathStepHit{}));
    h.monster(0).body.model_state = kModelStateNoBody;
    const auto failed = step(context, 100, DeathStepHit{});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (EngineError{"kill_monster: unit 100 has no engine object", code}));
  }
}

TEST(DeathSteps, TheGroupStepSpawnsOnlyInsd) {
  HookWorld h = dying_world("spcl", "dth1", "dth2");
  auto context = h.context(0);
  ASSERT_TRUE(spawn_death_group_by_id(context, 100, DeathStepHit{}));
  EXPECT_TRUE(h.world.group_launches.empty());
  h.monster(0).motion_mode = 13;
  ASSERT_TRUE(spawn_death_group_by_id(context, 100, DeathStepHit{}));
  EXPECT_EQ(launched_groups(h), (std::vector<common::TagId>{kMode13DeathGroup}));
  EXPECT_EQ(h.monster(0).id, 100);
}

TEST(FadeMonsterOut, LeavesAFadingCopyAndKills) {
  HookWorld h(2);
  Monster& m = h.monster(1);
  m.body.model_handle = 30;
  m.body.object_flags = 0xC0010400u;
  m.chance_flag = 1;
  m.creation_stamp = 0x30000;
  h.world.fade_counter = 4;
  h.world.model_handle_counter = 50;
  h.world.watch_list = {WatchEntry{101, 1}};
  const std::uint32_t state = h.rng_state;
  auto context = h.context(1);
  ASSERT_TRUE(fade_monster_out(context));
  EXPECT_EQ(h.counts.count(kFadeDurationSite), 1u);
  EXPECT_EQ(h.total, 1u);
  const std::uint32_t r = (state * 1664525u + 1013904223u) >> 16;
  ASSERT_EQ(h.world.group_records.records.size(), 1u);
  const GroupRecord& record = h.world.group_records.records[0];
  EXPECT_EQ(record.countdown, static_cast<std::int16_t>(((r * 30) >> 16) + 30));
  EXPECT_EQ(record.body.kind, kFadeRecordKind);
  EXPECT_EQ(record.body.model_handle, 50u);
  EXPECT_EQ(record.body.object_flags, 0x400u + (1u << 17));
  EXPECT_EQ(record.link, -1);
  EXPECT_EQ(record.serial, 0x20000u + 5);
  EXPECT_EQ(record.id, 0);
  EXPECT_EQ(static_cast<std::uint16_t>(record.body.serial_word), 0x8000);
  EXPECT_EQ(h.world.fade_counter, 5u);
  EXPECT_EQ(h.monster(1).id, 0);
  EXPECT_EQ(h.monster(1).motion_mode, 15);
  EXPECT_EQ(h.world.watch_list[0].active, 0);
}

TEST(FadeMonsterOut, NothingInModeThirteenOrWhenRemoved) {
  for (const bool removed : {false, true}) {
    HookWorld h(1);
    if (removed) {
      h.monster(0).flags = kMonsterRemoved;
    } else {
      h.monster(0).motion_mode = 13;
    }
    auto context = h.context(0);
    ASSERT_TRUE(fade_monster_out(context));
    EXPECT_EQ(h.total, 0u);
    EXPECT_EQ(h.monster(0).id, 100);
  }
}

TEST(FadeMonsterOut, ADeletedMonsterGivesItsRecordIdBack) {
  HookWorld h(1);
  h.monster(0).deleted = 1;
  h.world.model_handle_counter = 50;
  auto context = h.context(0);
  ASSERT_TRUE(fade_monster_out(context));
  EXPECT_EQ(h.total, 1u);
  EXPECT_TRUE(h.world.group_records.records.empty());
  EXPECT_TRUE(h.world.free_model_handles.contains(50));
}

TEST(FadeObject, FailsBeforeVersion1718EvenForADeletedMonster) {
  HookWorld h(1);
  h.world.gameplay_version = 1717;
  h.monster(0).deleted = 1;
  const auto faded = fade_object(h.world, 0, 1, 45);
  ASSERT_FALSE(faded);
  EXPECT_EQ(faded.error(), (EngineError{"fade_object of gameplay 0x6b5", 133}));
}

TEST(FadeObject, ReplacesTheMonstersFadingCopy) {
  HookWorld h(1);
  h.monster(0).body.object_flags = 0xC0210010u;
  h.world.model_handle_counter = 60;
  ASSERT_TRUE(fade_object(h.world, 0, 1, 45));
  ASSERT_TRUE(fade_object(h.world, 0, 2, 30));
  ASSERT_EQ(h.world.group_records.records.size(), 1u);
  const GroupRecord& record = h.world.group_records.records[0];
  EXPECT_EQ(record.body.model_handle, 60u);  // the first record's id came back and was taken again
  EXPECT_EQ(record.countdown, 30);
  EXPECT_EQ(record.link, 0);
  EXPECT_EQ(record.serial, 0u);
  EXPECT_EQ(record.body.object_flags, 0x200010u);
  EXPECT_EQ(h.monster(0).recovery_mode, 2);
  EXPECT_EQ(attack_ai_state_mut(h.world, 0).engine_value & 0x20, 0x20);
  EXPECT_EQ(h.world.fade_group_counter, 2);
  EXPECT_EQ(h.total, 0u);
}

}  // namespace
}  // namespace tamarack::sim
