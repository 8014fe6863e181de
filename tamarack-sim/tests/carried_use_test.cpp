// Using carried objects: charges spent by attacks, the thrown object leaving its carrier, and
// the timer of a timed artifact in hand.

#include "tamarack/sim/carried_use.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "hook_world.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_tick.hpp"
#include "tamarack/sim/inventory_commands.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

constexpr common::TagId kUseArrow("arow");
constexpr common::TagId kUseWand("wand");
constexpr common::TagId kUseWandArtifact("awnd");

// One monster (id 0x9001, shown as a negative number) with a definition; a plain projectile and a
// projectile whose artifact has the flags the test gives.
struct UseWorld {
  EngineWorld world = empty_engine_world();
  std::uint32_t state = 99;
  DrawCounts counts;
  std::uint64_t total = 0;

  explicit UseWorld(std::uint32_t artifact_flags = 0, std::int32_t version = 1852) {
    world.gameplay_version = version;
    MonsterDefinition definition;
    definition.mons_tag_id = common::TagId("wolf");
    definition.raw.assign(560, 0);
    world.definitions.push_back(definition);
    world.definitions.push_back(definition);
    Monster monster;
    monster.id = 0x9001;
    world.monsters.push_back(monster);
    add_projectile(kUseArrow, std::nullopt);
    add_projectile(kUseWand, kUseWandArtifact);
    std::vector<std::uint8_t> bytes(160, 0);
    for (int k = 0; k < 4; ++k) bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(artifact_flags >> (24 - 8 * k));
    world.tag_tables.artifacts.push_back(ArtifactTag{kUseWandArtifact, bytes});
  }

  void add_projectile(common::TagId id, std::optional<common::TagId> artifact) {
    tag::ProjectileTag projectile;
    projectile.tag_id = id;
    if (artifact) std::copy(artifact->bytes().begin(), artifact->bytes().end(), projectile.kept.begin() + 120);
    world.tag_tables.projectiles.insert_or_assign(id, std::make_shared<const tag::ProjectileTag>(projectile));
    world.tag_tables.projectile_change = next_record_change();
  }

  // An object at rest in the active list; its id is the sign extension of `id`.
  void add_object(std::int16_t id, common::TagId definition, std::int16_t charges = -1) {
    EngineObject object;
    object.body.model_handle = static_cast<std::uint32_t>(static_cast<std::int32_t>(id));
    object.body.serial_word = static_cast<std::int16_t>(id + 1000);
    object.tag_id = definition;
    object.charges = charges;
    world.map_items.push_back(object);
    world.object_extras[object.object_id()] = ObjectExtras{};
  }

  AttackAiState& record() { return attack_ai_state_mut(world, 0); }

  // The given objects in the inventory, `hand` in hand (with the artifact when it is a wand).
  void carry(std::vector<std::int16_t> ids, std::int16_t hand, std::int16_t artifact = -1) {
    AttackAiState& r = record();
    for (std::size_t k = 0; k < ids.size(); ++k) r.inventory[k] = ids[k];
    r.inventory_count = static_cast<std::int8_t>(ids.size());
    r.object_in_hand = hand;
    r.artifact = artifact;
  }

  bool active(std::int16_t id) const {
    const auto wide = static_cast<std::uint32_t>(static_cast<std::int32_t>(id));
    return std::any_of(world.map_items.begin(), world.map_items.end(),
                       [wide](const EngineObject& o) { return o.object_id() == wide; });
  }
  const EngineObject& object(std::int16_t id) const {
    const auto wide = static_cast<std::uint32_t>(static_cast<std::int32_t>(id));
    return *std::find_if(world.map_items.begin(), world.map_items.end(),
                         [wide](const EngineObject& o) { return o.object_id() == wide; });
  }
  std::vector<std::int16_t> inventory() const {
    const AttackAiState& r = *attack_ai_record(world, 0);
    return std::vector<std::int16_t>(r.inventory.begin(), r.inventory.begin() + std::max<int>(r.inventory_count, 0));
  }

  EngineRng rng() { return EngineRng(state, counts, total); }
};

// ---- charges ----

TEST(CarriedUseCharge, SpendsOnlyWhereTheRulesSay) {
  struct Row {
    const char* what;
    std::uint32_t flags;
    std::uint8_t mode_state;  // 0xBB: the monster is using the special ability
    bool overridden;          // switched by a definition override
    std::uint8_t attack;
    std::int32_t version;
    std::int16_t charges;
    bool spent;
    std::int16_t charges_after;
  };
  const Row rows[] = {
      {"unswitched ordinary attack", 0x2, 0, false, 0, 1852, 1, false, 1},
      {"special ability in use", 0x2, 0xBB, false, 0xBB, 1852, 1, true, 0},
      {"switched ordinary attack spends", 0x2, 0, true, 0, 1852, 3, false, 2},
      {"switched ordinary attack spared", 0x4002, 0, true, 0, 1852, 3, false, 3},
      {"spared only for ordinary attacks", 0x4002, 0xBB, true, 0xBB, 1852, 1, true, 0},
      {"unswitched special spends late", 0x200002, 0, false, 0xBB, 1852, 1, true, 0},
      {"unswitched special spends nothing early", 0x200002, 0, false, 0xBB, 1830, 1, false, 1},
      {"never reported without flag 2", 0x0, 0xBB, false, 0xBB, 1852, 1, false, 0},
      {"empty stays empty and reports", 0x2, 0xBB, false, 0xBB, 1852, 0, true, 0},
      {"unset charges stay unset", 0x2, 0xBB, false, 0xBB, 1852, -1, false, -1},
  };
  for (const Row& row : rows) {
    UseWorld w(row.flags, row.version);
    w.add_object(5, kUseWand, row.charges);
    w.carry({5}, 5, 0);
    w.world.monsters[0].mode_state = row.mode_state;
    if (row.overridden) w.record().definition_override = 1;
    w.record().carried_flags = 0;
    const auto spent = spend_carried_charge(w.world, 0, row.attack);
    ASSERT_TRUE(spent) << row.what << ": " << spent.error();
    EXPECT_EQ(*spent, row.spent) << row.what;
    EXPECT_EQ(w.object(5).charges, row.charges_after) << row.what;
    EXPECT_EQ(w.record().carried_flags, row.charges_after != row.charges ? 0x08 : 0x00) << row.what;
  }
}

TEST(CarriedUseCharge, NothingInHandOrNoArtifactIsNeverSpent) {
  UseWorld w(0x2);
  w.world.monsters[0].mode_state = 0xBB;
  EXPECT_EQ(spend_carried_charge(w.world, 0, 0xBB), false);  // no record at all
  EXPECT_TRUE(w.world.attack_ai_records.empty());
  w.add_object(5, kUseWand, 1);
  w.carry({5}, 5, -1);
  EXPECT_EQ(spend_carried_charge(w.world, 0, 0xBB), false);
  EXPECT_EQ(w.object(5).charges, 1);
}

TEST(CarriedUseCharge, TheObjectOfASwitchedMonsterMustBeActive) {
  UseWorld w(0x2);
  w.carry({5}, 5, 0);
  w.world.monsters[0].mode_state = 0xBB;
  const auto spent = spend_carried_charge(w.world, 0, 0xBB);
  ASSERT_FALSE(spent);
  EXPECT_EQ(spent.error().site, kSpecialObjectMissingSite);
  EXPECT_EQ(spent.error().reason, "monster -28671: the special ability's object isn't a projectile's");
}

// ---- the thrown object ----

TEST(CarriedUseRelease, ThrowingTheLastObjectEmptiesTheHand) {
  UseWorld w;
  w.add_object(5, kUseArrow);
  w.carry({5}, 5, 0);
  const auto kept = release_launched_object(w.world, 0, false, 0);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_FALSE(*kept);
  EXPECT_TRUE(w.inventory().empty());
  EXPECT_EQ(w.record().inventory[0], -1);
  EXPECT_EQ(w.record().object_in_hand, -1);
  EXPECT_EQ(w.record().artifact, -1);
  EXPECT_FALSE(w.active(5));
  EXPECT_FALSE(w.world.object_extras.contains(5));
}

TEST(CarriedUseRelease, TheNextObjectOfTheSameKindIsReadiedByVersion) {
  struct Row {
    std::int32_t version;
    std::vector<std::int16_t> inventory;
    std::int16_t hand;
    bool thrown_stays_active;
  };
  // Inventory: arrow 1 (in hand), wand 2, arrow 3, arrow 4.
  const Row rows[] = {
      {1852, {2, 3, 4}, 3, false},     // the next arrow; removed at once late
      {1830, {2, 3, 4}, 3, true},      // the next arrow; the flight code takes the object
      {1500, {2, 3, 4}, 2, true},      // the thrown object's own position
      {1300, {1, 2, 3, 4}, 1, true},   // nothing changes this early
  };
  for (const Row& row : rows) {
    UseWorld w(0, row.version);
    w.add_object(1, kUseArrow);
    w.add_object(2, kUseWand);
    w.add_object(3, kUseArrow);
    w.add_object(4, kUseArrow);
    w.carry({1, 2, 3, 4}, 1);
    const auto kept = release_launched_object(w.world, 0, false, 0);
    ASSERT_TRUE(kept) << row.version << ": " << kept.error();
    EXPECT_EQ(w.inventory(), row.inventory) << row.version;
    EXPECT_EQ(w.record().object_in_hand, row.hand) << row.version;
    EXPECT_EQ(w.active(1), row.thrown_stays_active) << row.version;
  }
}

TEST(CarriedUseRelease, TheFlightRecordTakesTheIdentifierAndPassedCharges) {
  for (const std::uint32_t flags : {0x0u, 0x8u}) {
    UseWorld w(flags);
    w.add_object(5, kUseWand, 7);
    w.carry({}, 5, 0);
    ProjectileRecord flying;
    flying.id = 12;
    flying.tag_id = kUseWand;
    w.world.projectile_list.records.push_back(flying);
    const auto kept = release_launched_object(w.world, 0, true, 12);
    ASSERT_TRUE(kept) << kept.error();
    const ProjectileRecord& after = w.world.projectile_list.records[0];
    EXPECT_EQ(after.body.serial_word, 1005) << flags;
    EXPECT_EQ(after.charges, flags == 0x8 ? 7 : -1) << flags;
    EXPECT_EQ(w.record().object_in_hand, -1);
    EXPECT_FALSE(w.active(5));
  }
}

TEST(CarriedUseRelease, AGoneFlightRecordIsLeftAlone) {
  UseWorld w(0x8);
  w.add_object(5, kUseWand, 7);
  w.carry({}, 5, 0);
  ProjectileRecord flying;
  flying.id = 12;
  flying.tag_id = kUseWand;
  flying.state = kObjectGone;
  w.world.projectile_list.records.push_back(flying);
  ASSERT_TRUE(release_launched_object(w.world, 0, true, 12));
  EXPECT_EQ(w.world.projectile_list.records[0].body.serial_word, 0);
  EXPECT_EQ(w.world.projectile_list.records[0].charges, -1);
}

TEST(CarriedUseRelease, Errors) {
  struct Row {
    const char* what;
    std::int32_t version;
    std::vector<std::int16_t> active;
    std::vector<std::int16_t> inventory;
    std::int16_t hand;
    bool launched;
    std::uint32_t site;
    const char* text;
  };
  const Row rows[] = {
      {"hand not active", 1852, {}, {5}, 5, false, kLaunchedObjectNotAtRestSite,
       "monster -28671: the carried object isn't a projectile's at rest"},
      {"no flight record", 1852, {5}, {5}, 5, true, kLaunchedRecordMissingSite,
       "monster -28671: new_projectile's record 44 isn't there"},
      {"another slot not active", 1852, {5}, {5, 6}, 5, false, kLaunchedInventoryNotAtRestSite,
       "monster -28671: inventory object 6 isn't a projectile's at rest"},
      {"empty slot as the hand", 1852, {}, {-1}, -1, false, kLaunchedEmptySlotSite,
       "monster -28671: an empty inventory slot taken as the carried object"},
  };
  for (const Row& row : rows) {
    UseWorld w(0, row.version);
    for (const std::int16_t id : row.active) w.add_object(id, kUseArrow);
    w.carry(row.inventory, row.hand);
    const auto kept = release_launched_object(w.world, 0, row.launched, 44);
    ASSERT_FALSE(kept) << row.what;
    EXPECT_EQ(kept.error().site, row.site) << row.what;
    EXPECT_EQ(kept.error().reason, row.text) << row.what;
  }
}

TEST(CarriedUseRelease, KeepsThrowingModeWhileSomethingIsLeftToThrow) {
  struct Row {
    const char* what;
    std::uint8_t mode;
    std::int32_t version;
    std::vector<std::int16_t> inventory;
    bool overridden;
    bool keeps;
  };
  const Row rows[] = {
      {"another arrow readied", 8, 1852, {1, 3}, false, true},
      {"not throwing", 7, 1852, {1, 3}, false, false},
      {"nothing left, switched late", 8, 1852, {1}, true, true},
      {"nothing left, switched early", 8, 1830, {1}, true, false},
      {"nothing left, unswitched", 8, 1852, {1}, false, false},
  };
  for (const Row& row : rows) {
    UseWorld w(0, row.version);
    w.add_object(1, kUseArrow);
    w.add_object(3, kUseArrow);
    w.carry(row.inventory, 1);
    w.world.monsters[0].motion_mode = row.mode;
    if (row.overridden) w.record().definition_override = 1;
    const auto kept = release_launched_object(w.world, 0, false, 0);
    ASSERT_TRUE(kept) << row.what << ": " << kept.error();
    EXPECT_EQ(*kept, row.keeps) << row.what;
  }
}

TEST(CarriedUseRelease, RemovingAMissingObjectIsAnError) {
  UseWorld w;
  w.add_object(5, kUseArrow);
  ASSERT_TRUE(remove_launched_object(w.world, 0, 5));
  EXPECT_FALSE(w.active(5));
  const auto again = remove_launched_object(w.world, 0, 5);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().site, kLaunchedObjectMissingSite);
  EXPECT_EQ(again.error().reason, "monster -28671: the launched object 5 isn't a projectile's at rest");
}

// ---- timed objects ----

TEST(CarriedUseTick, ShowsTheSecondsLeftByVersion) {
  struct Row {
    std::int32_t timer;
    bool count_down;
    std::int32_t version;
    std::int16_t before;
    std::int32_t timer_after;
    std::int16_t shown;
    std::uint8_t flags;
  };
  const Row rows[] = {
      {45, false, 1852, 1, 45, 1, 0x00},
      {46, true, 1852, 1, 45, 1, 0x00},
      {300, false, 1852, 9, 300, 10, 0x08},
      {29, false, 1852, 0, 29, 1, 0x00},   // shown as 1, compared as 0
      {29, false, 1852, 1, 29, 1, 0x08},
      {29, false, 1510, 0, 29, 0, 0x00},
      {-3, true, 1852, 4, -4, 4, 0x00},    // a negative timer shows nothing
      {45, true, 1300, 7, 45, 7, 0x00},    // nothing at all this early
  };
  for (const Row& row : rows) {
    UseWorld w(0x80, row.version);
    w.add_object(5, kUseWand, 3);
    w.carry({5}, 5, 0);
    w.record().artifact_timer = row.timer;
    w.record().carried_flags = 0;
    w.world.map_items[0].seconds_left = row.before;
    EngineWorldHost host(w.world, w.rng());
    ASSERT_TRUE(carried_object_tick(w.world, 0, row.count_down, host)) << row.timer;
    EXPECT_EQ(w.record().artifact_timer, row.timer_after) << row.timer << " " << row.version;
    EXPECT_EQ(w.object(5).seconds_left, row.shown) << row.timer << " " << row.version;
    EXPECT_EQ(w.record().carried_flags, row.flags) << row.timer << " " << row.version;
  }
}

TEST(CarriedUseTick, CountsDownWithoutAnythingInHand) {
  UseWorld w;
  EngineWorldHost host(w.world, w.rng());
  ASSERT_TRUE(carried_object_tick(w.world, 0, false, host));
  EXPECT_TRUE(w.world.attack_ai_records.empty());
  w.record().artifact_timer = 2;
  ASSERT_TRUE(carried_object_tick(w.world, 0, true, host));
  EXPECT_EQ(w.record().artifact_timer, 1);
}

TEST(CarriedUseTick, ATimerAtZeroUsesUpOnlyATimedArtifact) {
  for (const std::uint32_t flags : {0x0u, 0x80u}) {
    UseWorld w(flags);
    w.add_object(5, kUseWand, 3);
    w.add_object(6, kUseArrow);
    w.carry({5, 6}, 5, 0);
    w.record().artifact_timer = 1;
    EngineWorldHost host(w.world, w.rng());
    ASSERT_TRUE(carried_object_tick(w.world, 0, true, host));
    if (flags == 0x80) {
      EXPECT_EQ(w.inventory(), std::vector<std::int16_t>{6});
      EXPECT_EQ(w.record().object_in_hand, 6);
      EXPECT_FALSE(w.active(5));
    } else {
      EXPECT_EQ(w.inventory(), (std::vector<std::int16_t>{5, 6}));
      EXPECT_EQ(w.record().object_in_hand, 5);
    }
  }
}

TEST(CarriedUseExpiry, TheLastObjectIsDestroyedEarlyAndKeptLate) {
  struct Row {
    std::int32_t version;
    std::int16_t hand;
    bool active;
  };
  for (const Row& row : {Row{1599, -1, false}, Row{1600, 5, true}}) {
    UseWorld w(0x80, row.version);
    w.add_object(5, kUseWand, 3);
    w.carry({5}, 5, 0);
    w.world.monsters[0].mode_state = 0xBB;
    EngineWorldHost host(w.world, w.rng());
    ASSERT_TRUE(expire_object_in_hand(w.world, 0, host));
    EXPECT_TRUE(w.inventory().empty()) << row.version;
    EXPECT_EQ(w.record().object_in_hand, row.hand) << row.version;
    EXPECT_EQ(w.active(5), row.active) << row.version;
    EXPECT_EQ(w.record().carried_flags & 0x08, 0x08);
    EXPECT_EQ(w.world.monsters[0].mode_state, 0xFF);
  }
}

TEST(CarriedUseExpiry, TheHandPassesToTheObjectInTheExpiredSlot) {
  UseWorld w(0x80);
  for (const std::int16_t id : {4, 5, 6}) w.add_object(id, id == 5 ? kUseWand : kUseArrow);
  w.carry({4, 5, 6}, 5, 0);
  EngineWorldHost host(w.world, w.rng());
  ASSERT_TRUE(expire_object_in_hand(w.world, 0, host));
  EXPECT_EQ(w.inventory(), (std::vector<std::int16_t>{4, 6}));
  EXPECT_EQ(w.record().object_in_hand, 6);
  EXPECT_EQ(w.record().artifact, -1);
  EXPECT_FALSE(w.active(5));
  EXPECT_FALSE(w.world.object_extras.contains(5));
}

// ---- in the engine tick ----

// Monster 0 holds a timed wand (object 5) and carries an arrow (object 6).
void use_tick_carrying(fixtures::HookWorld& h, std::int32_t timer) {
  h.world.gameplay_version = 1852;
  std::vector<std::uint8_t> bytes(160, 0);
  bytes[3] = 0x80;
  h.world.tag_tables.artifacts.push_back(ArtifactTag{kUseWandArtifact, bytes});
  for (const common::TagId id : {kUseArrow, kUseWand}) {
    tag::ProjectileTag projectile;
    projectile.tag_id = id;
    if (id == kUseWand) std::copy(kUseWandArtifact.bytes().begin(), kUseWandArtifact.bytes().end(), projectile.kept.begin() + 120);
    h.world.tag_tables.projectiles.insert_or_assign(id, std::make_shared<const tag::ProjectileTag>(projectile));
  }
  h.world.tag_tables.projectile_change = next_record_change();
  for (const std::int16_t id : {5, 6}) {
    EngineObject object;
    object.body.model_handle = static_cast<std::uint32_t>(id);
    object.tag_id = id == 5 ? kUseWand : kUseArrow;
    h.world.map_items.push_back(object);
  }
  AttackAiState& r = attack_ai_state_mut(h.world, 0);
  r.inventory[0] = 5;
  r.inventory[1] = 6;
  r.inventory_count = 2;
  r.object_in_hand = 5;
  r.artifact = 0;
  r.artifact_timer = timer;
}

TEST(CarriedUseInTheTick, EveryTickCountsTheTimedObjectDown) {
  fixtures::HookWorld h(2);
  use_tick_carrying(h, 61);
  ASSERT_TRUE(engine_tick(h.world, h.rng(), nullptr, 1, nullptr));
  EXPECT_EQ(attack_ai_record(h.world, 0)->artifact_timer, 60);
  EXPECT_EQ(h.world.map_items[0].seconds_left, 2);
  EXPECT_TRUE(h.world.monster_motion_records[0]);
}

TEST(CarriedUseInTheTick, AnExpiredObjectPassesTheHandOnWithTheModelInPlace) {
  fixtures::HookWorld h(2);
  use_tick_carrying(h, 1);
  ASSERT_TRUE(engine_tick(h.world, h.rng(), nullptr, 1, nullptr));
  EXPECT_EQ(attack_ai_record(h.world, 0)->object_in_hand, 6);
  EXPECT_EQ(attack_ai_record(h.world, 0)->inventory_count, 1);
  ASSERT_EQ(h.world.map_items.size(), 1u);
  EXPECT_EQ(h.world.map_items[0].object_id(), 6u);
  ASSERT_TRUE(h.world.monster_motion_records[0]);
  EXPECT_EQ(h.world.monster_motion_records[0]->monster_index, 0u);
}

TEST(CarriedUseThrowMode, LeavingModeEightStartsModeSix) {
  fixtures::HookWorld h(1);
  h.monster(0).motion_mode = 8;
  ASSERT_TRUE(leave_motion_mode_8(h.world, 0, h.rng()));
  EXPECT_EQ(h.monster(0).motion_mode, 6);
  ASSERT_TRUE(h.world.monster_motion_records[0]);
  EXPECT_EQ(h.world.monster_motion_records[0]->mode_copy, 6);
}

}  // namespace
}  // namespace tamarack::sim
