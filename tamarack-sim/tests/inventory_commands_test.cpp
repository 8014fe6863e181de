// The ready and drop commands and the unit-control swap and removal of the object in hand.

#include "tamarack/sim/inventory_commands.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "carried_fixture.hpp"
#include "tamarack/sim/carried_use.hpp"
#include "tamarack/sim/command_execution.hpp"
#include "tamarack/sim/decoded_command.hpp"

namespace tamarack::sim {
namespace {

using carried_fixture::CarriedWorld;

constexpr common::TagId kInvArrow("ia00");
constexpr common::TagId kInvWand("iw00");
constexpr common::TagId kInvRock("ir00");

// A world with three projectiles (index 0 arrow, 1 wand, 2 rock) and one monster of player 1.
struct InventoryWorld : CarriedWorld {
  explicit InventoryWorld(std::int32_t version = 1852, std::uint32_t wand_flags = 0) : CarriedWorld(version) {
    define_projectile(kInvArrow);
    define_projectile(kInvWand, wand_flags);
    define_projectile(kInvRock);
    world.map_projectile_ids = std::vector<common::TagId>{kInvArrow, kInvWand, kInvRock};
    add_monster(11, 1);
  }

  EngineResult<void> ready(std::uint16_t index, std::int16_t slot, std::int16_t player = 1) {
    const std::vector<std::uint16_t> ids{11};
    EngineWorldHost host(world, rng());
    return ready_inventory_object(world, ids, index, slot, player, host);
  }
  EngineResult<void> drop(std::uint16_t index, std::int16_t slot, std::int16_t player = 1) {
    const std::vector<std::uint16_t> ids{11};
    EngineWorldHost host(world, rng());
    return drop_inventory_object(world, ids, index, slot, player, host);
  }
};

// ---- ready ----

TEST(InventoryReady, ChoosesTheSlotOfTheProjectile) {
  struct Row {
    const char* what;
    std::uint16_t index;
    std::int16_t slot;
    std::int16_t hand;
  };
  // Inventory: arrow 1, rock 2, arrow 3.
  const Row rows[] = {
      {"the given slot", 0, 2, 3},
      {"the first slot when the given one holds another", 0, 1, 1},
      {"the first slot when the given one is past the used ones", 0, 5, 1},
      {"the first slot for a negative slot", 0, -7, 1},
      {"a projectile no slot holds empties the hand", 1, 0, -1},
      {"slot -1 empties the hand", 2, -1, -1},
  };
  for (const Row& row : rows) {
    InventoryWorld w;
    w.add_object(1, kInvArrow);
    w.add_object(2, kInvRock);
    w.add_object(3, kInvArrow);
    w.carry(0, {1, 2, 3}, 2);
    ASSERT_TRUE(w.ready(row.index, row.slot)) << row.what;
    EXPECT_EQ(w.hand(0), row.hand) << row.what;
    EXPECT_EQ(w.inventory(0), (std::vector<std::int16_t>{1, 2, 3})) << row.what;
    EXPECT_EQ(attack_ai_record(w.world, 0)->carried_flags & 0x08, 0x08) << row.what;
  }
}

TEST(InventoryReady, EmptyingTheHandNeedsNoInventory) {
  InventoryWorld w;
  ASSERT_TRUE(w.ready(0xFFFF, -1));
  ASSERT_NE(attack_ai_record(w.world, 0), nullptr);
  EXPECT_EQ(w.hand(0), -1);
  EXPECT_EQ(attack_ai_record(w.world, 0)->carried_flags, 0x08);
}

TEST(InventoryReady, AnIndexNamingNothingChangesNothing) {
  for (const std::uint16_t index : {std::uint16_t{3}, std::uint16_t{0x8000}, std::uint16_t{0x8001}}) {
    InventoryWorld w;
    w.add_object(1, kInvArrow);
    w.carry(0, {1}, 1);
    attack_ai_state_mut(w.world, 0).carried_flags = 0;
    ASSERT_TRUE(w.ready(index, 0));
    EXPECT_EQ(w.hand(0), 1) << index;
    EXPECT_EQ(attack_ai_record(w.world, 0)->carried_flags, 0) << index;
  }
}

TEST(InventoryReady, APeersCommandForAnotherPlayersUnitsChangesNothing) {
  InventoryWorld w;
  w.add_object(1, kInvArrow);
  w.carry(0, {1}, 1);
  ASSERT_TRUE(w.ready(0, -1, 2));
  EXPECT_EQ(w.hand(0), 1);
  EXPECT_EQ(w.world.monsters[0].flags, 0u);
  ASSERT_TRUE(w.drop(0, -1, 2));
  EXPECT_EQ(w.inventory(0), std::vector<std::int16_t>{1});
  EXPECT_TRUE(w.world.projectile_list.records.empty());
  // Its own player may.
  ASSERT_TRUE(w.ready(0, -1, 1));
  EXPECT_EQ(w.hand(0), -1);
}

TEST(InventoryReady, OldVersionsOrderThirtyMonstersAtMost) {
  for (const std::int32_t version : {1300, 1301}) {
    InventoryWorld w(version);
    std::vector<std::uint16_t> ids{11};
    for (std::uint16_t id = 12; id < 12 + 30; ++id) {
      w.add_monster(id, 1);
      ids.push_back(id);
    }
    for (std::uint64_t m = 0; m < w.world.monsters.size(); ++m) w.carry(m, {}, 5);
    EngineWorldHost host(w.world, w.rng());
    ASSERT_TRUE(ready_inventory_object(w.world, ids, 0, -1, 1, host));
    EXPECT_EQ(w.hand(29), -1) << version;
    EXPECT_EQ(w.hand(30), version == 1300 ? 5 : -1) << version;
  }
}

TEST(InventoryReady, OldVersionsLeaveTheThrowingModeDirectly) {
  struct Row {
    std::uint8_t mode_state;
    std::uint8_t mode_after;
  };
  for (const Row row : {Row{3, 6}, Row{0xFF, 8}}) {
    InventoryWorld w(1709);
    w.world.monsters[0].motion_mode = 8;
    w.world.monsters[0].mode_state = row.mode_state;
    w.world.monster_motion_records.resize(1);
    w.world.monster_motion_records[0] = MovementModel{};
    w.world.monster_motion_records[0]->mode_copy = 8;
    ASSERT_TRUE(w.ready(0, -1));
    EXPECT_EQ(w.world.monsters[0].motion_mode, row.mode_after);
    EXPECT_EQ(w.world.monster_motion_records[0]->mode_copy, row.mode_after);
  }
}

// ---- drop ----

TEST(InventoryDrop, DroppingTheObjectInHandEmptiesIt) {
  InventoryWorld w;
  w.add_object(1, kInvArrow);
  w.add_object(2, kInvRock);
  w.carry(0, {1, 2}, 1);
  ASSERT_TRUE(w.drop(0xFFFF, -1));
  EXPECT_EQ(w.inventory(0), std::vector<std::int16_t>{2});
  EXPECT_EQ(attack_ai_record(w.world, 0)->inventory[1], -1);
  EXPECT_EQ(w.hand(0), -1);
  EXPECT_EQ(w.world.monsters[0].flags3 & kOrderDroppedHand, kOrderDroppedHand);
  EXPECT_FALSE(w.active(1));
  EXPECT_FALSE(w.world.object_extras.contains(1));
  ASSERT_EQ(w.world.projectile_list.records.size(), 1u);
  const ProjectileRecord& thrown = w.world.projectile_list.records[0];
  EXPECT_EQ(thrown.tag_id, kInvArrow);
  EXPECT_EQ(thrown.body.serial_word, 1001);
  EXPECT_EQ(thrown.charges, -1);
  EXPECT_EQ(thrown.owner_index, 0);
}

TEST(InventoryDrop, DroppingAnotherSlotKeepsTheHand) {
  InventoryWorld w;
  w.add_object(1, kInvArrow);
  w.add_object(2, kInvRock);
  w.carry(0, {1, 2}, 1);
  ASSERT_TRUE(w.drop(2, 0));  // slot 0 holds an arrow: the first rock goes
  EXPECT_EQ(w.inventory(0), std::vector<std::int16_t>{1});
  EXPECT_EQ(w.hand(0), 1);
  EXPECT_EQ(w.world.monsters[0].flags3, 0u);
  EXPECT_TRUE(w.active(1));
  EXPECT_FALSE(w.active(2));
}

TEST(InventoryDrop, AFullInventoryKeepsTheOthersInOrder) {
  InventoryWorld w;
  std::vector<std::int16_t> ids;
  for (std::int16_t id = 1; id <= 9; ++id) {
    w.add_object(id, id == 4 ? kInvRock : kInvArrow);
    ids.push_back(id);
  }
  w.carry(0, ids, 1);
  ASSERT_TRUE(w.drop(2, 3));
  EXPECT_EQ(w.inventory(0), (std::vector<std::int16_t>{1, 2, 3, 5, 6, 7, 8, 9}));
  EXPECT_EQ(attack_ai_record(w.world, 0)->inventory[8], -1);
}

TEST(InventoryDrop, ChargesFlyOnlyWithAnArtifactThatPassesThem) {
  for (const std::uint32_t flags : {0x0u, 0x8u}) {
    InventoryWorld w(1852, flags);
    w.add_object(1, kInvWand, 6);
    w.carry(0, {1}, -1);
    ASSERT_TRUE(w.drop(1, 0));
    ASSERT_EQ(w.world.projectile_list.records.size(), 1u);
    EXPECT_EQ(w.world.projectile_list.records[0].charges, flags == 0x8 ? 6 : -1) << flags;
    EXPECT_EQ(w.world.projectile_list.records[0].body.serial_word, 1001) << flags;
  }
}

TEST(InventoryDrop, SkipsWhatCannotBeDropped) {
  struct Row {
    const char* what;
    std::uint32_t wand_flags;
    bool wand_active;
    std::int16_t hand;
    std::uint16_t index;
    std::int16_t slot;
  };
  const Row rows[] = {
      {"an undroppable artifact", 0x40, true, -1, 1, 0},
      {"an object missing from the active list", 0, false, -1, 1, 0},
      {"nothing in hand", 0, true, -1, 0xFFFF, -1},
      {"the hand outside the inventory", 0, true, 7, 0xFFFF, -1},
      {"no slot of the projectile", 0, true, -1, 0, 0},
  };
  for (const Row& row : rows) {
    InventoryWorld w(1852, row.wand_flags);
    if (row.wand_active) w.add_object(1, kInvWand);
    w.add_object(7, kInvArrow);
    w.carry(0, {1}, row.hand);
    ASSERT_TRUE(w.drop(row.index, row.slot)) << row.what;
    EXPECT_EQ(w.inventory(0), std::vector<std::int16_t>{1}) << row.what;
    EXPECT_TRUE(w.world.projectile_list.records.empty()) << row.what;
  }
}

TEST(InventoryDrop, AMonsterWithoutARecordIsSkipped) {
  InventoryWorld w;
  ASSERT_TRUE(w.drop(0, 0));
  EXPECT_TRUE(w.world.attack_ai_records.empty());
}

TEST(InventoryDrop, AnUnloadedProjectileStopsTheCommand) {
  InventoryWorld w;
  const common::TagId unloaded("iu00");
  w.world.map_projectile_ids.push_back(unloaded);
  w.add_object(1, unloaded);
  w.carry(0, {1}, 1);
  const auto dropped = w.drop(3, 0);
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().site, kProjectileNotInCatalogForArtifactSite);
  EXPECT_EQ(w.inventory(0), std::vector<std::int16_t>{1});
}

// ---- unit control ----

TEST(InventorySwap, NullEmptiesTheHandWithoutLookingAtTheObjects) {
  InventoryWorld w;
  w.add_object(1, kInvWand);
  w.add_object(2, kInvArrow);
  for (EngineObject& object : w.world.map_items) object.state = 3;  // none at rest
  w.carry(0, {1, 2}, 1, 0);
  EngineWorldHost host(w.world, w.rng());
  ASSERT_TRUE(unit_control_swap_object(w.world, 0, common::TagId("null"), host));
  EXPECT_EQ(w.hand(0), -1);
}

TEST(InventorySwap, ReadiesTheFirstObjectAtRestOfTheProjectile) {
  InventoryWorld w;
  w.add_object(1, kInvArrow);
  w.add_object(2, kInvRock);
  w.add_object(3, kInvRock);
  w.world.map_items[1].state = 3;  // settling: not taken
  w.carry(0, {1, 2, 3}, 1);
  EngineWorldHost host(w.world, w.rng());
  ASSERT_TRUE(unit_control_swap_object(w.world, 0, kInvRock, host));
  EXPECT_EQ(w.hand(0), 3);
  ASSERT_TRUE(unit_control_swap_object(w.world, 0, kInvWand, host));
  EXPECT_EQ(w.hand(0), 3);  // no match changes nothing
}

TEST(InventorySwap, AnInventoryObjectMissingBeforeTheMatchIsAnError) {
  InventoryWorld w;
  w.add_object(2, kInvRock);
  w.carry(0, {1, 2}, -1);
  w.world.monsters[0].id = 0x9001;
  EngineWorldHost host(w.world, w.rng());
  const auto swapped = unit_control_swap_object(w.world, 0, kInvRock, host);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().site, kSwapObjectNotAtRestSite);
  EXPECT_EQ(swapped.error().reason, "unit_control 'swit': monster -28671: inventory object 1 isn't a projectile's at rest");
}

TEST(InventorySwap, AMonsterWithoutInventoryIsLeftAlone) {
  InventoryWorld w;
  w.carry(0, {}, 4);
  EngineWorldHost host(w.world, w.rng());
  ASSERT_TRUE(unit_control_swap_object(w.world, 0, common::TagId("null"), host));
  EXPECT_EQ(w.hand(0), 4);
}

TEST(InventoryRemove, DestroysTheObjectInHand) {
  InventoryWorld w;
  w.add_object(1, kInvArrow);
  w.add_object(2, kInvWand);
  w.carry(0, {1, 2}, 2, 0);
  w.world.monsters[0].mode_state = kSpecialAbilityAttack;
  ASSERT_TRUE(unit_control_remove_object(w.world, 0, common::TagId("remo")));
  EXPECT_EQ(w.inventory(0), std::vector<std::int16_t>{1});
  EXPECT_EQ(w.hand(0), -1);
  EXPECT_EQ(attack_ai_record(w.world, 0)->artifact, -1);
  EXPECT_EQ(attack_ai_record(w.world, 0)->carried_flags & 0x08, 0x08);
  EXPECT_FALSE(w.active(2));
  EXPECT_FALSE(w.world.object_extras.contains(2));
  EXPECT_EQ(w.world.monsters[0].mode_state, kNoCurrentAttack);
}

TEST(InventoryRemove, Errors) {
  struct Row {
    std::int32_t version;
    std::int16_t artifact;
    bool active;
    std::uint32_t site;
    const char* text;
  };
  const Row rows[] = {
      {1709, 0, true, kRemovalOldSwitchSite, "monster -28671: remo's switch_monster_artifact(remo) at gameplay <= 0x6ad"},
      {1709, -1, false, kRemovedObjectNotAtRestSite, "monster -28671: the carried object isn't a projectile's at rest"},
      {1852, 0, false, kRemovedObjectNotAtRestSite, "monster -28671: the carried object isn't a projectile's at rest"},
  };
  for (const Row& row : rows) {
    InventoryWorld w(row.version);
    w.world.monsters[0].id = 0x9001;
    if (row.active) w.add_object(1, kInvWand);
    w.carry(0, {1}, 1, row.artifact);
    const auto removed = unit_control_remove_object(w.world, 0, common::TagId("remo"));
    ASSERT_FALSE(removed) << row.version;
    EXPECT_EQ(removed.error().site, row.site) << row.version;
    EXPECT_EQ(removed.error().reason, row.text) << row.version;
    EXPECT_TRUE(w.inventory(0).empty()) << row.version;  // the slot went before the error
  }
}

TEST(InventoryRemove, NothingInHandOnlyClearsTheArtifact) {
  InventoryWorld w;
  w.carry(0, {}, -1, 0);
  ASSERT_TRUE(unit_control_remove_object(w.world, 0, common::TagId("remo")));
  EXPECT_EQ(attack_ai_record(w.world, 0)->artifact, -1);
  EXPECT_EQ(attack_ai_record(w.world, 0)->carried_flags, 0x08);
}

// ---- through the players' commands ----

DecodedCommand inventory_command(std::uint8_t kind, std::uint8_t player, std::vector<std::uint16_t> units,
                                 std::uint16_t index, std::int16_t slot) {
  DecodedCommand command;
  command.tick = 1;
  command.kind = kind;
  command.player = player;
  command.payload.tag = kind;
  command.payload.form = InventoryPayload{std::move(units), index, static_cast<std::uint16_t>(slot)};
  return command;
}

// Slot 0 plays unit 1 (team 0), slot 1 a peer with unit 2 (team 1); each has an object in hand.
SimWorld inventory_command_world() {
  SimWorld world = new_sim_world(5);
  world.engine_error.reset();
  world.engine.game_state = 1;
  world.engine.gameplay_version = 1852;
  world.engine.definitions.emplace_back();
  world.engine.players_record.slots = {PlayerSlot{0, 0x01, 0, 0, 0}, PlayerSlot{1, 0x01, 0, 1, 1}};
  world.engine.players_record.teams = {TeamEntry{0, 0, 1, 0}, TeamEntry{0, 1, 1, 0}};
  for (std::uint16_t k = 0; k < 2; ++k) {
    Monster m;
    m.id = static_cast<std::uint16_t>(k + 1);
    m.index = k;
    m.team = static_cast<std::int16_t>(k);
    m.owner = static_cast<std::int16_t>(k);
    world.engine.monsters.push_back(m);
    AttackAiState& r = attack_ai_state_mut(world.engine, k);
    r.inventory[0] = static_cast<std::int16_t>(40 + k);
    r.inventory_count = 1;
    r.object_in_hand = static_cast<std::int16_t>(40 + k);
  }
  return world;
}

TEST(InventoryCommands, ReadyAndDropObeyOnlyTheUnitsOwnPlayer) {
  for (const std::uint8_t kind : {kInventorySelectKind, kInventoryDropKind}) {
    SCOPED_TRACE(static_cast<int>(kind));
    SimWorld world = inventory_command_world();
    world.scheduled_commands[1].push_back(inventory_command(kind, 1, {1}, 0xFFFF, -1));
    execute_commands(world, 1);
    EXPECT_FALSE(world.engine_error);
    EXPECT_EQ(attack_ai_record(world.engine, 0)->object_in_hand, 40) << "the peer's command";
    EXPECT_EQ(world.engine.monsters[0].flags, 0u);
  }
  SimWorld world = inventory_command_world();
  world.scheduled_commands[1].push_back(inventory_command(kInventorySelectKind, 1, {1, 2}, 0xFFFF, -1));
  execute_commands(world, 1);
  ASSERT_FALSE(world.engine_error);
  EXPECT_EQ(attack_ai_record(world.engine, 0)->object_in_hand, 40);
  EXPECT_EQ(attack_ai_record(world.engine, 1)->object_in_hand, -1) << "the peer's own unit";
}

}  // namespace
}  // namespace tamarack::sim
