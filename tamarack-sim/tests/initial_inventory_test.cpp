// Initial inventories: the counts and choices drawn per part, the objects made and picked up
// (or removed again), and the settling of the hand by gameplay version.

#include "tamarack/sim/initial_inventory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "carried_fixture.hpp"
#include "tamarack/sim/projectiles.hpp"

namespace tamarack::sim {
namespace {

using carried_fixture::CarriedWorld;
using testing::GroupPartFixture;

constexpr common::TagId kInitialGroup("ig00");
constexpr common::TagId kInitialArrow("ja00");
constexpr common::TagId kInitialWand("jw00");
constexpr common::TagId kInitialPlain("jp00");

struct InitialWorld : CarriedWorld {
  explicit InitialWorld(std::int32_t version = 1852, std::uint32_t wand_flags = 0) : CarriedWorld(version) {
    define_projectile(kInitialArrow);
    define_projectile(kInitialWand, wand_flags);
    define_projectile(kInitialPlain);
    add_monster(21, 1);
  }

  void group(const std::vector<GroupPartFixture>& parts) {
    auto decoded = tag::projectile_group_decode(kInitialGroup, testing::prgr_fixture(parts).bytes());
    ASSERT_TRUE(decoded);
    world.tag_tables.projectile_groups.insert_or_assign(kInitialGroup,
                                                        std::make_shared<const tag::ProjectileGroup>(*decoded));
  }

  EngineResult<void> give() {
    EngineWorldHost host(world, rng());
    return give_initial_inventory(world, 0, kInitialGroup, host);
  }
  EngineResult<void> settle() {
    EngineWorldHost host(world, rng());
    return settle_initial_inventory(world, 0, host);
  }

  // The next plain draw the world's generator gives, without drawing it.
  std::uint32_t peek_draw() const {
    std::uint32_t copy = state;
    DrawCounts scratch;
    std::uint64_t scratch_total = 0;
    return engine_random(EngineRng(copy, scratch, scratch_total), 0);
  }
};

TEST(InitialInventory, AMissingGroupIsAnError) {
  InitialWorld w;
  const auto given = w.give();
  ASSERT_FALSE(given);
  EXPECT_EQ(given.error().site, kInitialInventoryGroupSite);
  EXPECT_EQ(given.error().reason, "prgr ig00 (an initial inventory) not loaded");
}

TEST(InitialInventory, DrawsACountOnlyForADeltaAndAChoicePerObject) {
  struct Row {
    const char* what;
    GroupPartFixture part;
    bool count_drawn;
  };
  const Row rows[] = {
      {"fixed count", {"ja00", "", 2, 0}, false},
      {"ranged count", {"ja00", "", 1, 3}, true},
      {"no first reference", {"", "ja00", 3, 2}, true},
      {"nothing at all", {"ja00", "", 0, 0}, false},
      {"a negative delta adds nothing", {"ja00", "", 1, -4}, false},
  };
  for (const Row& row : rows) {
    InitialWorld w;
    w.group({row.part});
    const std::uint32_t first = w.peek_draw();
    std::uint64_t objects = static_cast<std::uint64_t>(std::max<std::int16_t>(row.part.count, 0));
    if (row.count_drawn) objects += (std::uint64_t{first} * static_cast<std::uint64_t>(row.part.count_delta)) >> 16;
    if (row.part.first.empty()) objects = 0;
    ASSERT_TRUE(w.give()) << row.what;
    EXPECT_EQ(w.counts.count(kInitialInventoryCountSite), row.count_drawn ? 1u : 0u) << row.what;
    EXPECT_EQ(w.counts.count(kInitialInventoryChoiceSite), objects) << row.what;
    // An object the monster did not take leaves nothing behind.
    if (w.inventory(0).empty() && w.hand(0) == -1) {
      EXPECT_TRUE(w.world.projectile_list.records.empty()) << row.what;
      EXPECT_TRUE(w.world.map_items.empty()) << row.what;
    }
  }
}

TEST(InitialInventory, TheChanceWordPicksTheReference) {
  struct Row {
    const char* what;
    std::uint16_t chance;
    const char* second;
    bool made;
  };
  // The second reference names a projectile that is not loaded: making it fails.
  const Row rows[] = {
      {"always the first", 0xFFFF, "jx00", true},
      {"the second", 0, "jx00", false},
      {"an absent second gives nothing", 0, "", true},
  };
  for (const Row& row : rows) {
    InitialWorld w;
    GroupPartFixture part{"ja00", row.second, 1, 0};
    part.chance = row.chance;
    w.group({part});
    ASSERT_NE(w.peek_draw(), 0u);
    const auto given = w.give();
    EXPECT_EQ(given.has_value(), row.made) << row.what;
    if (!given) {
      EXPECT_EQ(given.error().site, kProjectileNotLoadedSite) << row.what;
    }
  }
}

TEST(InitialInventory, ANewProjectileErrorStopsTheSetUp) {
  InitialWorld w;
  w.group({GroupPartFixture{"jx00", "", 2, 0}});
  const auto given = w.give();
  ASSERT_FALSE(given);
  EXPECT_EQ(given.error().site, kProjectileNotLoadedSite);
  EXPECT_EQ(w.counts.count(kInitialInventoryChoiceSite), 1u);
}

// A monster that keeps an inventory, carrying a wand (in hand) and an arrow.
void initial_carrying(InitialWorld& w, bool keeps_inventory, std::uint8_t byte_548) {
  w.world.definitions[0].raw[1] = keeps_inventory ? 0x20 : 0x00;
  w.world.definitions[0].raw[548] = byte_548;
  w.add_object(1, kInitialWand, 3);
  w.add_object(2, kInitialArrow);
  w.carry(0, {1, 2}, 1, 0);
}

TEST(InitialInventorySettle, EmptiesTheHandUnlessAnExclusiveArtifactKeepsIt) {
  struct Row {
    const char* what;
    bool keeps_inventory;
    std::uint32_t wand_flags;
    std::uint8_t byte_548;
    std::int32_t version;
    std::int16_t hand;
  };
  const Row rows[] = {
      {"an ordinary artifact", true, 0x0, 0, 1852, -1},
      {"an exclusive artifact", true, 0x20, 0, 1852, 1},
      {"an exclusive artifact in a base-form definition", true, 0x20, 0x02, 1852, -1},
      {"the base form only late", true, 0x20, 0x02, 1720, 1},
      {"a definition without inventory", false, 0x0, 0, 1852, 1},
  };
  for (const Row& row : rows) {
    InitialWorld w(row.version, row.wand_flags);
    initial_carrying(w, row.keeps_inventory, row.byte_548);
    ASSERT_TRUE(w.settle()) << row.what;
    EXPECT_EQ(w.hand(0), row.hand) << row.what;
    EXPECT_EQ(w.inventory(0), (std::vector<std::int16_t>{1, 2})) << row.what;
  }
}

TEST(InitialInventorySettle, AnObjectWithoutArtifactStaysInHand) {
  InitialWorld w;
  initial_carrying(w, true, 0);
  attack_ai_state_mut(w.world, 0).object_in_hand = 2;
  ASSERT_TRUE(w.settle());
  EXPECT_EQ(w.hand(0), 2);
}

TEST(InitialInventorySettle, TheObjectInHandMustBeActive) {
  InitialWorld w;
  initial_carrying(w, true, 0);
  attack_ai_state_mut(w.world, 0).object_in_hand = 9;
  w.world.monsters[0].id = 0x9001;
  const auto settled = w.settle();
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.error().site, kInitialInventoryHandSite);
  EXPECT_EQ(settled.error().reason, "monster -28671: the carried object 9 isn't a projectile's at rest");
}

TEST(InitialInventorySettle, TheHandIsSettledPerPartUpToVersion1720) {
  // Parts that give nothing still settle the hand after each part at 1720 and below; above,
  // only a picked object does.
  for (const std::int32_t version : {1720, 1721}) {
    InitialWorld w(version);
    initial_carrying(w, true, 0);
    w.group({GroupPartFixture{"", "", 1, 0}, GroupPartFixture{"", "", 1, 0}});
    ASSERT_TRUE(w.give()) << version;
    EXPECT_EQ(w.hand(0), version <= 1720 ? -1 : 1) << version;
  }
}

}  // namespace
}  // namespace tamarack::sim
