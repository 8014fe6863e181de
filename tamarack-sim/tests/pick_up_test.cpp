#include "tamarack/sim/pick_up.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/command_execution.hpp"
#include "tamarack/sim/decoded_command.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/world_lookups.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

// The first draw from state 0 (the generator the fixture starts with).
constexpr std::uint32_t kPickFirstDraw = 15470;

void pick_put_ref(std::vector<std::uint8_t>& bytes, std::size_t at, common::TagId id) {
  std::copy(id.bytes().begin(), id.bytes().end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}
void pick_put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::int16_t value) {
  bytes[at] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}
void pick_put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
}

struct PickProjectile {
  std::int16_t class_word = 0;
  std::optional<common::TagId> replacement;
  std::optional<common::TagId> artifact;
};

struct PickArtifact {
  std::uint32_t flags = 0;
  std::optional<common::TagId> owner;
  std::int16_t maximum = 10;
  std::int16_t base = 3;
  std::int16_t extra = 0;
  std::vector<common::TagId> rechargers;
};

struct PickMons {
  bool keeps_inventory = false;
  std::int16_t class_word = -1;
  std::optional<common::TagId> consumed;
  std::int16_t consume_limit = 0;
  std::array<std::uint8_t, 4> kind{'k', 'i', 'n', 'd'};  // the bytes at 4
};

// One world with a catalog, artifacts, definitions and monsters, and a generator from state 0.
struct PickUpWorld {
  EngineWorld world = empty_engine_world();
  std::uint32_t state = 0;
  DrawCounts counts;
  std::uint64_t total = 0;

  EngineRng rng() { return EngineRng(state, counts, total); }

  void projectile(common::TagId id, const PickProjectile& p) {
    tag::ProjectileTag tag;
    tag.tag_id = id;
    tag.kept[38] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(p.class_word) >> 8);
    tag.kept[39] = static_cast<std::uint8_t>(p.class_word & 0xFF);
    if (p.replacement) std::copy(p.replacement->bytes().begin(), p.replacement->bytes().end(), tag.kept.data() + 92);
    if (p.artifact) std::copy(p.artifact->bytes().begin(), p.artifact->bytes().end(), tag.kept.data() + 120);
    world.tag_tables.projectiles.insert_or_assign(tag.tag_id, std::make_shared<const tag::ProjectileTag>(tag));
    world.tag_tables.projectile_change = next_record_change();
  }

  void artifact(common::TagId id, const PickArtifact& a) {
    std::vector<std::uint8_t> bytes(160, 0);
    pick_put32(bytes, 0, a.flags);
    if (a.owner) pick_put_ref(bytes, 4, *a.owner);
    pick_put16(bytes, 8, a.maximum);
    pick_put16(bytes, 10, a.base);
    pick_put16(bytes, 12, a.extra);
    for (std::size_t k = 0; k < a.rechargers.size(); ++k) pick_put_ref(bytes, 28 + 4 * k, a.rechargers[k]);
    world.tag_tables.artifacts.push_back(ArtifactTag{id, bytes});
  }

  std::uint64_t definition(common::TagId id, const PickMons& d) {
    MonsterDefinition definition;
    definition.mons_tag_id = id;
    definition.raw.assign(600, 0);
    definition.raw[1] = d.keeps_inventory ? 0x20 : 0;
    std::copy(d.kind.begin(), d.kind.end(), definition.raw.begin() + 4);
    pick_put16(definition.raw, 138, d.class_word);
    pick_put16(definition.raw, 410, d.consume_limit);
    if (d.consumed) pick_put_ref(definition.raw, 492, *d.consumed);
    world.definitions.push_back(definition);
    return world.definitions.size() - 1;
  }

  std::uint64_t monster(std::uint64_t definition, std::uint16_t id = 0x9001, std::int16_t owner = 0) {
    Monster m;
    m.id = id;
    m.index = world.monsters.size();
    m.definition_index = definition;
    m.owner = owner;
    world.monsters.push_back(m);
    return world.monsters.size() - 1;
  }

  EngineObject& object(std::uint32_t id, std::int16_t identifier, common::TagId definition, std::int16_t charges = -1) {
    EngineObject object;
    object.body.model_handle = id;
    object.body.serial_word = identifier;
    object.tag_id = definition;
    object.charges = charges;
    object.flags = 0x10000;
    world.map_items.push_back(object);
    return world.map_items.back();
  }

  const EngineObject* active(std::uint32_t id) const {
    for (const EngineObject& o : world.map_items) {
      if (o.object_id() == id) return &o;
    }
    return nullptr;
  }

  AttackAiState& record(std::uint64_t monster) { return attack_ai_state_mut(world, monster); }

  EngineResult<std::uint32_t> pick(std::uint64_t monster, std::int32_t id, std::int16_t identifier) {
    EngineWorldHost host(world, rng());
    return could_pick_up(world, monster, id, identifier, host);
  }
};

PickUpCandidate pick_candidate(common::TagId definition, std::uint8_t no_consume = 0) {
  return PickUpCandidate{kPickUpWithDefinition, definition, false, no_consume};
}

// ---- the choice ----

TEST(PickUpChoice, FlagsByRule) {
  struct Row {
    std::string name;
    std::function<void(PickUpWorld&)> setup;  // the monster is index 0
    PickUpCandidate candidate;
    std::uint32_t expected;
  };
  const auto plain = [](PickUpWorld& w, PickMons mons) {
    w.projectile("ston", {7, {}, {}});
    w.projectile("negc", {-1, {}, {}});
    w.projectile("chrg", {1, {}, {}});
    w.projectile("wand", {1, {}, common::TagId("arwa")});
    w.projectile("othr", {1, {}, common::TagId("arot")});
    w.projectile("excl", {1, {}, common::TagId("arex")});
    w.projectile("rock", {1, common::TagId("ston"), {}});
    w.projectile("rocw", {1, common::TagId("chrg"), common::TagId("arot")});
    w.projectile("loop", {1, common::TagId("rock"), {}});
    w.artifact("arwa", {0x20000, {}, 10, 3, 0, {common::TagId("chrg")}});
    w.artifact("arot", {0, common::TagId("bear"), 10, 3, 0, {}});
    w.artifact("arex", {0x20, {}, 10, 3, 0, {}});
    w.monster(w.definition("wolf", mons));
  };
  const auto holding = [](PickUpWorld& w, common::TagId projectile, std::int16_t charges) {
    w.object(90, 1, projectile, charges);
    AttackAiState& r = w.record(0);
    r.object_in_hand = 90;
    r.artifact = 0;  // arwa
  };
  const PickMons inventory{true};
  const std::vector<Row> rows = {
      {"special", [&](PickUpWorld& w) { plain(w, {}); }, PickUpCandidate{kPickUpWithoutDefinition, {}, true, 0}, 0x3},
      {"class word matches into a free hand", [&](PickUpWorld& w) { plain(w, {false, 7}); }, pick_candidate("ston"), 0x1},
      {"class word -1 never matches", [&](PickUpWorld& w) { plain(w, {false, -1}); }, pick_candidate("negc"), 0x0},
      {"hand full without inventory",
       [&](PickUpWorld& w) {
         plain(w, {false, 7});
         w.record(0).object_in_hand = 5;
       },
       pick_candidate("ston"), 0x0},
      {"artifact without owner", [&](PickUpWorld& w) { plain(w, {}); }, pick_candidate("wand"), 0x1},
      {"artifact of another monster", [&](PickUpWorld& w) { plain(w, {}); }, pick_candidate("othr"), 0x0},
      {"no artifact, no replacement", [&](PickUpWorld& w) { plain(w, {}); }, pick_candidate("chrg"), 0x0},
      {"consumed", [&](PickUpWorld& w) { plain(w, {false, -1, common::TagId("ston"), 2}); }, pick_candidate("ston"), 0x5},
      {"consumed with a full hand",
       [&](PickUpWorld& w) {
         plain(w, {false, -1, common::TagId("ston"), 2});
         w.record(0).object_in_hand = 5;
       },
       pick_candidate("ston"), 0x5},
      {"consume byte spares it", [&](PickUpWorld& w) { plain(w, {false, 7, common::TagId("ston"), 2}); },
       pick_candidate("ston", 1), 0x1},
      {"consume limit reached",
       [&](PickUpWorld& w) {
         plain(w, {false, -1, common::TagId("ston"), 2});
         w.record(0).consumed_count = 2;
       },
       pick_candidate("ston"), 0x0},
      {"recharges the object in hand",
       [&](PickUpWorld& w) {
         plain(w, inventory);
         w.record(0).inventory_capacity = 4;
         holding(w, "wand", 4);
       },
       pick_candidate("chrg"), 0x21},
      {"no recharge at gameplay 1720",
       [&](PickUpWorld& w) {
         plain(w, inventory);
         w.world.gameplay_version = 1720;
         w.record(0).inventory_capacity = 4;
         holding(w, "wand", 4);
       },
       pick_candidate("chrg"), 0x0},
      {"no recharge at the maximum",
       [&](PickUpWorld& w) {
         plain(w, inventory);
         w.record(0).inventory_capacity = 4;
         holding(w, "wand", 10);
       },
       pick_candidate("chrg"), 0x0},
      {"into hand and inventory", [&](PickUpWorld& w) { plain(w, inventory); w.record(0).inventory_capacity = 2; },
       pick_candidate("wand"), 0x11},
      {"inventory room beside an object in hand",
       [&](PickUpWorld& w) {
         plain(w, inventory);
         w.record(0).inventory_capacity = 2;
         holding(w, "wand", 10);
       },
       pick_candidate("wand"), 0x11},
      {"exclusive object in hand",
       [&](PickUpWorld& w) {
         plain(w, inventory);
         w.record(0).inventory_capacity = 2;
         w.object(90, 1, "excl");
         w.record(0).object_in_hand = 90;
       },
       pick_candidate("wand"), 0x0},
      {"full inventory, free hand at 1510",
       [&](PickUpWorld& w) {
         plain(w, inventory);
         w.world.gameplay_version = 1510;
       },
       pick_candidate("wand"), 0x1},
      {"full inventory, free hand at 1511",
       [&](PickUpWorld& w) {
         plain(w, inventory);
         w.world.gameplay_version = 1511;
       },
       pick_candidate("wand"), 0x0},
      {"no record keeps nothing", [&](PickUpWorld& w) { plain(w, inventory); }, pick_candidate("wand"), 0x0},
      {"taken as its replacement", [&](PickUpWorld& w) { plain(w, {false, 7}); }, pick_candidate("rock"), 0x9},
      {"replacement consumed after the artifact step with room",
       [&](PickUpWorld& w) {
         plain(w, {true, -1, common::TagId("chrg"), 1});
         w.record(0).inventory_capacity = 1;
       },
       pick_candidate("rocw"), 0x1D},
      {"replacement consumed",
       [&](PickUpWorld& w) { plain(w, {false, -1, common::TagId("ston"), 1}); }, pick_candidate("rock"), 0xD},
      {"a replacement is looked at once", [&](PickUpWorld& w) { plain(w, {false, 7}); }, pick_candidate("loop"), 0x0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PickUpWorld w;
    row.setup(w);
    const auto flags = choose_object_to_pick_up(w.world, 0, row.candidate);
    ASSERT_TRUE(flags.has_value()) << flags.error().reason;
    EXPECT_EQ(*flags, row.expected);
  }
}

TEST(PickUpChoice, ReplacementRechargeCarriesTheReplacedBit) {
  PickUpWorld w;
  w.projectile("chrg", {1, {}, {}});
  w.projectile("wand", {1, {}, common::TagId("arwa")});
  w.projectile("rock", {1, common::TagId("chrg"), {}});
  w.artifact("arwa", {0x20000, {}, 10, 3, 0, {common::TagId("chrg")}});
  w.monster(w.definition("wolf", {}));
  w.object(90, 1, "wand", 2);
  w.record(0).object_in_hand = 90;
  w.record(0).artifact = 0;
  const auto flags = choose_object_to_pick_up(w.world, 0, pick_candidate("rock"));
  ASSERT_TRUE(flags.has_value());
  EXPECT_EQ(*flags, 0x29u);
}

TEST(PickUpChoice, OwnerByKindFromGameplay1511) {
  struct Row {
    std::int32_t version;
    std::array<std::uint8_t, 4> owner_kind;
    std::uint32_t expected;
  };
  const Row rows[] = {
      {1852, {'k', 'i', 'n', 'd'}, 0x1},
      {1852, {'o', 't', 'h', 'r'}, 0x0},
      {1510, {'k', 'i', 'n', 'd'}, 0x0},
  };
  for (const Row& row : rows) {
    PickUpWorld w;
    w.projectile("wand", {1, {}, common::TagId("arwa")});
    w.artifact("arwa", {0x100, common::TagId("bear"), 10, 3, 0, {}});
    w.monster(w.definition("wolf", {}));
    PickMons bear;
    bear.kind = row.owner_kind;
    w.definition("bear", bear);
    w.world.gameplay_version = row.version;
    const auto flags = choose_object_to_pick_up(w.world, 0, pick_candidate("wand"));
    ASSERT_TRUE(flags.has_value()) << row.version;
    EXPECT_EQ(*flags, row.expected) << row.version;
  }
}

TEST(PickUpChoice, OwnerAgainstTheBaseDefinitionWhileSwitched) {
  PickUpWorld w;
  w.projectile("wand", {1, {}, common::TagId("arwa")});
  w.artifact("arwa", {0, common::TagId("wolf"), 10, 3, 0, {}});
  const std::uint64_t wolf = w.definition("wolf", {});
  const std::uint64_t bear = w.definition("bear", {});
  w.monster(bear);
  EXPECT_EQ(choose_object_to_pick_up(w.world, 0, pick_candidate("wand")).value(), 0x0u);
  w.record(0).definition_override = wolf;
  EXPECT_EQ(choose_object_to_pick_up(w.world, 0, pick_candidate("wand")).value(), 0x1u);
}

TEST(PickUpChoice, Errors) {
  struct Row {
    std::string name;
    std::function<void(PickUpWorld&)> setup;
    PickUpCandidate candidate;
    std::uint32_t code;
    std::string text;
  };
  const auto base = [](PickUpWorld& w, PickMons mons) {
    w.projectile("wand", {1, {}, common::TagId("arwa")});
    w.projectile("lost", {1, {}, common::TagId("gone")});
    w.artifact("arwa", {0x100 | 0x20000, common::TagId("bear"), 10, 3, 0, {common::TagId("wand")}});
    w.monster(w.definition("wolf", mons));
  };
  const std::vector<Row> rows = {
      {"object in hand missing",
       [&](PickUpWorld& w) {
         base(w, {true});
         w.record(0).inventory_capacity = 2;
         w.record(0).object_in_hand = 77;
       },
       pick_candidate("wand"), 346, "monster -28671: the carried object 77 isn't a projectile's at rest"},
      {"projectile not in the catalog", [&](PickUpWorld& w) { base(w, {}); }, pick_candidate("miss"), 371,
       "projectile miss isn't in the catalog"},
      {"artifact not in the data", [&](PickUpWorld& w) { base(w, {}); }, pick_candidate("lost"), 23,
       "projectile lost: artifact gone isn't in the data"},
      {"owner not loaded", [&](PickUpWorld& w) { base(w, {}); }, pick_candidate("wand"), 47,
       "monster -28671: the artifact's monster bear isn't loaded"},
      {"inventory object missing",
       [&](PickUpWorld& w) {
         base(w, {});
         w.record(0).inventory = {-1, 55, -1, -1, -1, -1, -1, -1, -1};
         w.record(0).inventory_count = 2;
       },
       pick_candidate("wand"), 376, "monster -28671: inventory object 55 isn't a projectile's at rest"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PickUpWorld w;
    row.setup(w);
    const auto flags = choose_object_to_pick_up(w.world, 0, row.candidate);
    ASSERT_FALSE(flags.has_value());
    EXPECT_EQ(flags.error().site, row.code);
    EXPECT_EQ(flags.error().reason, row.text);
  }
}

// ---- recharge target ----

TEST(PickUpRechargeTarget, HandThenInventory) {
  PickUpWorld w;
  w.projectile("chrg", {1, {}, {}});
  w.projectile("wand", {1, {}, common::TagId("arwa")});
  w.projectile("endl", {1, {}, common::TagId("aren")});
  w.projectile("excl", {1, {}, common::TagId("arex")});
  w.artifact("arwa", {0x20000, {}, 10, 3, 0, {common::TagId("xxxx"), common::TagId("chrg")}});
  w.artifact("aren", {0x20000, {}, -1, 3, 0, {common::TagId("chrg")}});
  w.artifact("arex", {0x20, {}, 10, 3, 0, {}});
  w.monster(w.definition("wolf", {}));
  const common::TagId chrg("chrg");
  EXPECT_EQ(find_recharge_target(w.world, 0, chrg).value(), std::nullopt) << "no record";

  w.object(90, 1, "wand", 10);  // in hand, full
  w.object(91, 2, "wand", -1);  // never picked up
  w.object(92, 3, "endl", 30000);
  w.object(93, 4, "wand", 9);
  AttackAiState& r = w.record(0);
  r.object_in_hand = 90;
  r.artifact = 0;
  r.inventory = {90, 91, -1, 92, 93, -1, -1, -1, -1};
  r.inventory_count = 5;
  EXPECT_EQ(find_recharge_target(w.world, 0, chrg).value(), std::optional<std::int16_t>(92))
      << "the hand is full, -1 charges are skipped, maximum -1 counts as 32767";
  EXPECT_EQ(find_recharge_target(w.world, 0, common::TagId("wand")).value(), std::nullopt);

  w.world.map_items[0].charges = 4;
  EXPECT_EQ(find_recharge_target(w.world, 0, chrg).value(), std::optional<std::int16_t>(90));

  w.object(94, 5, "excl");
  w.record(0).object_in_hand = 94;
  w.record(0).artifact = 2;
  EXPECT_EQ(find_recharge_target(w.world, 0, chrg).value(), std::nullopt) << "an exclusive artifact in hand";
}

// ---- picking up ----

// A monster that keeps an inventory (no room until a test gives it some), takes objects of class
// 7 and consumes one 'ston'.
PickUpWorld pick_fixture_world() {
  PickUpWorld w;
  w.projectile("ston", {7, {}, {}});
  w.projectile("gems", {7, {}, {}});
  w.projectile("wand", {1, {}, common::TagId("arwa")});
  w.projectile("chrg", {1, {}, {}});
  w.projectile("rock", {1, common::TagId("wand"), {}});
  w.artifact("arwa", {0x20000 | 0x2000, {}, 10, 3, 20, {common::TagId("chrg"), common::TagId("wand")}});
  w.monster(w.definition("wolf", {true, 7, common::TagId("ston"), 1}));
  return w;
}

struct PickUpFixture : ::testing::Test {
  PickUpWorld w = pick_fixture_world();
  void SetUp() override { rng_trace_disable(); }
  void TearDown() override { rng_trace_disable(); }
};

TEST_F(PickUpFixture, TakesAnArtifactIntoHandAndInventoryWithDrawnCharges) {
  w.record(0).inventory_capacity = 3;
  w.world.monster_motion_records.resize(1);
  w.world.monster_motion_records[0].emplace();
  EngineObject& wand = w.object(40, 6, "wand");
  wand.carrier_word = 0x77;
  const auto trace = rng_trace_capture([&] {
    const auto flags = w.pick(0, 40, 6);
    ASSERT_TRUE(flags.has_value()) << flags.error().reason;
    EXPECT_EQ(*flags, 0x11u);
  });
  EXPECT_EQ(trace, (std::vector<RngTraceEntry>{{kPickUpFirstChargesSite, 0}}));
  const EngineObject* taken = w.active(40);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->charges, static_cast<std::int16_t>(3 + ((20 * kPickFirstDraw) >> 16)));
  EXPECT_EQ(taken->carried, 1);
  EXPECT_EQ(taken->flags, 0x200u);
  const AttackAiState& r = w.record(0);
  EXPECT_EQ(r.object_in_hand, 40);
  EXPECT_EQ(r.artifact, 0);
  EXPECT_EQ(r.inventory_count, 1);
  EXPECT_EQ(r.inventory[0], 40);
  EXPECT_NE(r.carried_flags & 0x08, 0);
  EXPECT_EQ(w.world.monsters[0].carrier_word, 0x77);
  EXPECT_EQ(w.world.monster_motion_records[0]->carrier_word, 0x77);

  // Carried now: a second pick-up finds nothing to take and draws nothing.
  const auto again = rng_trace_capture([&] { EXPECT_EQ(w.pick(0, 40, 6).value(), 0u); });
  EXPECT_TRUE(again.empty());
}

TEST_F(PickUpFixture, ChargesAlreadySetAreKeptWithoutADraw) {
  w.record(0).inventory_capacity = 3;
  w.world.monsters[0].mode_state = 0xBB;
  w.object(40, 6, "wand", 8);
  const auto trace = rng_trace_capture([&] { EXPECT_EQ(w.pick(0, 40, 6).value(), 0x11u); });
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(w.active(40)->charges, 8);
  EXPECT_EQ(w.world.monsters[0].carrier_word, 0) << "only a first pick-up hands the carrier word on";
  EXPECT_EQ(w.world.monsters[0].mode_state, 0xFF) << "the special ability's attack is given up";
}

TEST_F(PickUpFixture, SpecialAbilityKeptAtGameplay1700) {
  w.world.gameplay_version = 1700;
  w.record(0).inventory_capacity = 3;
  w.world.monsters[0].mode_state = 0xBB;
  w.object(40, 6, "wand", 8);
  EXPECT_EQ(w.pick(0, 40, 6).value(), 0x11u);
  EXPECT_EQ(w.world.monsters[0].mode_state, 0xBB);
}

TEST_F(PickUpFixture, LiftsAnObjectOutOfFlight) {
  ProjectileRecord flying;
  flying.body.model_handle = 41;
  flying.body.serial_word = 7;
  flying.tag_id = common::TagId("gems");
  flying.state = kObjectAtRest;
  flying.flags = 0x4;
  flying.charges = 5;
  record_list_insert(w.world.projectile_list, 0, flying);
  ProjectileRecord other = flying;
  other.body.model_handle = 42;
  record_list_insert(w.world.projectile_list, 1, other);
  w.world.object_lists_changed = {};
  w.record(0).inventory_capacity = 2;

  EXPECT_EQ(w.pick(0, 41, 7).value(), 0x11u);
  ASSERT_EQ(w.world.projectile_list.records.size(), 1u);
  EXPECT_EQ(w.world.projectile_list.records.view()[0].body.model_handle, 42u);
  EXPECT_TRUE(w.world.converted_projectiles.empty()) << "the held record went on to the active list";
  const EngineObject* taken = w.active(41);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->tag_id, common::TagId("gems"));
  EXPECT_EQ(taken->flags, 0x4u | 0x110 | 0x200) << "lifted (0x110) and carried";
  EXPECT_EQ(taken->carried, 1);
  EXPECT_EQ(taken->charges, 5) << "the charges it kept in flight";
  EXPECT_EQ(w.world.object_lists_changed, (std::array<std::uint8_t, 3>{1, 1, 1}));
  EXPECT_EQ(w.record(0).object_in_hand, 41);
  EXPECT_EQ(w.record(0).inventory_count, 1);
  EXPECT_EQ(w.pick(0, 41, 7).value(), 0u);
}

TEST_F(PickUpFixture, ConsumesAnObject) {
  w.object(43, 8, "ston");
  w.world.object_extras[43] = ObjectExtras{};
  EXPECT_EQ(w.pick(0, 43, 8).value(), 0x5u);
  EXPECT_EQ(w.active(43), nullptr);
  EXPECT_FALSE(w.world.object_extras.contains(43));
  EXPECT_EQ(w.record(0).consumed_count, 1);
  EXPECT_EQ(w.record(0).carried_flags, 0x80);
  EXPECT_EQ(w.record(0).object_in_hand, -1);
  // The limit of one is reached: the next one is taken by its class word.
  w.record(0).inventory_capacity = 2;
  w.object(44, 9, "ston");
  EXPECT_EQ(w.pick(0, 44, 9).value(), 0x11u);
  EXPECT_EQ(w.record(0).object_in_hand, 44);
}

TEST_F(PickUpFixture, TakesTheReplacement) {
  w.record(0).inventory_capacity = 2;
  w.object(45, 2, "rock");
  const auto trace = rng_trace_capture([&] { EXPECT_EQ(w.pick(0, 45, 2).value(), 0x19u); });
  EXPECT_EQ(trace, (std::vector<RngTraceEntry>{{kPickUpFirstChargesSite, 0}}));
  const EngineObject* taken = w.active(45);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->tag_id, common::TagId("wand"));
  EXPECT_EQ(w.record(0).artifact, 0) << "the replacement's artifact";
}

TEST_F(PickUpFixture, InventorySlotNeverPassesTheNinth) {
  AttackAiState& r = w.record(0);
  r.inventory = {91, 92, 93, 94, 95, 96, 97, 98, 99};
  r.inventory_count = 9;
  r.inventory_capacity = 12;
  for (std::uint32_t id = 91; id <= 99; ++id) w.object(id, 1, "chrg");
  w.object(46, 3, "wand", 5);
  EXPECT_EQ(w.pick(0, 46, 3).value(), 0x11u);
  EXPECT_EQ(w.record(0).inventory, (std::array<std::int16_t, 9>{91, 92, 93, 94, 95, 96, 97, 98, 46}));
  EXPECT_EQ(w.record(0).inventory_count, 10);
}

TEST_F(PickUpFixture, NothingHappensForAnObjectNotAvailable) {
  EngineObject& lying = w.object(47, 4, "ston");
  lying.state = 5;
  const EngineWorld before = w.world;
  EXPECT_EQ(w.pick(0, 47, 4).value(), 0u);
  EXPECT_EQ(w.pick(0, 48, 4).value(), 0u);
  EXPECT_EQ(w.world.map_items, before.map_items);
  EXPECT_EQ(w.world.attack_ai_records, before.attack_ai_records);
}

// ---- recharging ----

struct PickUpRechargeRow {
  std::string name;
  std::int32_t version;
  common::TagId picked;
  std::int16_t picked_charges;
  std::int16_t in_hand_charges;
  std::int8_t capacity;
  std::int16_t expected_in_hand;
  bool picked_kept;  // in the inventory with the surplus
  std::int16_t picked_left;
  bool draws;
};

TEST_F(PickUpFixture, RechargesTheArtifactInHand) {
  const std::int16_t drawn = static_cast<std::int16_t>(3 + ((20 * kPickFirstDraw) >> 16));
  const std::vector<PickUpRechargeRow> rows = {
      {"same projectile adds its charges", 1852, "wand", 4, 2, 0, 6, false, 0, false},
      {"unset charges are drawn", 1852, "wand", -1, 2, 0, static_cast<std::int16_t>(2 + drawn), false, 0, true},
      {"another projectile adds one", 1852, "chrg", 9, 2, 0, 3, false, 0, false},
      {"surplus kept from 1806", 1806, "wand", 7, 6, 3, 10, true, 3, false},
      {"surplus without room stays behind", 1806, "wand", 7, 6, 0, 10, false, 3, false},
      {"surplus lost below 1806", 1805, "wand", 7, 6, 3, 10, false, 0, false},
  };
  for (const PickUpRechargeRow& row : rows) {
    SCOPED_TRACE(row.name);
    w = pick_fixture_world();
    w.world.gameplay_version = row.version;
    w.object(90, 1, "wand", row.in_hand_charges);
    AttackAiState& r = w.record(0);
    r.object_in_hand = 90;
    r.artifact = 0;
    r.inventory = {90, -1, -1, -1, -1, -1, -1, -1, -1};
    r.inventory_count = 1;
    r.inventory_capacity = row.capacity;
    w.object(50, 5, row.picked, row.picked_charges);
    std::vector<RngTraceEntry> trace;
    trace = rng_trace_capture([&] {
      const auto flags = w.pick(0, 50, 5);
      ASSERT_TRUE(flags.has_value()) << flags.error().reason;
      EXPECT_EQ(*flags, 0x21u);
    });
    EXPECT_EQ(trace.size(), row.draws ? 1u : 0u);
    if (row.draws) {
      EXPECT_EQ(trace[0].site, kPickUpRechargeChargesSite);
    }
    EXPECT_EQ(w.active(90)->charges, row.expected_in_hand);
    EXPECT_EQ(w.record(0).object_in_hand, 90);
    EXPECT_NE(w.record(0).carried_flags & 0x80, 0);
    const EngineObject* picked = w.active(50);
    if (row.picked_left == 0) {
      EXPECT_EQ(picked, nullptr);
    } else {
      ASSERT_NE(picked, nullptr);
      EXPECT_EQ(picked->charges, row.picked_left);
      EXPECT_EQ(picked->carried, row.picked_kept ? 1 : 0);
    }
    EXPECT_EQ(w.record(0).inventory_count, row.picked_kept ? 2 : 1);
    if (row.picked_kept) {
      EXPECT_EQ(w.record(0).inventory[1], 50);
    }
  }
}

TEST_F(PickUpFixture, RechargingAnInventoryObjectPutsItInHand) {
  w.object(90, 1, "wand", 2);
  w.object(91, 2, "ston");
  AttackAiState& r = w.record(0);
  r.object_in_hand = 91;
  r.inventory = {90, -1, -1, -1, -1, -1, -1, -1, -1};
  r.inventory_count = 1;
  r.inventory_capacity = 5;
  w.object(50, 5, "chrg", 1);
  EXPECT_EQ(w.pick(0, 50, 5).value(), 0x21u);
  EXPECT_EQ(w.active(90)->charges, 3);
  EXPECT_EQ(w.record(0).object_in_hand, 90);
  EXPECT_EQ(w.active(50), nullptr);
}

// ---- orders ----

// Monsters 0 to 2 of player 0 (1 cannot take the object), 3 of player 1; object 60 (identifier
// 12) at rest.
PickUpWorld pick_orders_world() {
  PickUpWorld w;
  {
    w.projectile("ston", {7, {}, {}});
    w.projectile("wand", {1, {}, common::TagId("arwa")});
    w.artifact("arwa", {0, common::TagId("bear"), 10, 3, 0, {}});
    const std::uint64_t wolf = w.definition("wolf", {false, 7});
    const std::uint64_t ox = w.definition("oxen", {false, -1});
    w.monster(wolf, 0x9001, 0);
    w.monster(ox, 0x9002, 0);  // cannot take it
    w.monster(wolf, 0x9003, 0);
    w.monster(wolf, 0x9004, 1);  // another player's
    w.world.monster_motion_records.resize(4);
    for (auto& model : w.world.monster_motion_records) {
      model.emplace();
      model->route_pending = 5;
    }
    for (Monster& m : w.world.monsters) {
      m.flags = ~(0x40000000u | 0x10000000u);  // in play and not foreign
      m.flags2 = ~(0x100u | 0x4000u);          // may obey
      m.body.object_flags = 0x800001;
    }
    w.object(60, 12, "ston");
  }
  return w;
}

struct PickUpOrders : ::testing::Test {
  PickUpWorld w = pick_orders_world();
};

TEST_F(PickUpOrders, SendsEverySelectedMonsterThatCanTakeIt) {
  const std::vector<std::uint64_t> monsters = {0, 1, 2, 3};
  ASSERT_TRUE(pick_up_objects_command(w.world, monsters, 60, 12, -1, 0));
  for (const std::uint64_t i : {0u, 2u}) {
    SCOPED_TRACE(i);
    const Monster& m = w.world.monsters[i];
    EXPECT_EQ(w.record(i).pick_up_target, (PickUpTarget{60, 12}));
    EXPECT_EQ(m.body.object_flags, 0x1u);
    EXPECT_EQ(m.flags, (~(0x40000000u | 0x10000000u) & 0x7F07BF40u) | 0x4022u);
    EXPECT_EQ(m.flags2, ~(0x100u | 0x4000u) & 0xF7DBF9FFu);
    EXPECT_EQ(w.world.monster_motion_records[i]->route_pending, 0u);
  }
  for (const std::uint64_t i : {1u, 3u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w.world.monsters[i].body.object_flags, 0x800001u);
    EXPECT_EQ(w.world.monster_motion_records[i]->route_pending, 5u);
    const AttackAiState* r = attack_ai_record(w.world, i);
    if (r != nullptr) {
      EXPECT_EQ(r->pick_up_target, PickUpTarget{});
    }
  }
  EXPECT_EQ(w.world.map_items.size(), 1u) << "the order takes nothing yet";
}

TEST_F(PickUpOrders, APeersCommandForAnotherPlayersUnitsChangesNothing) {
  const EngineWorld before = w.world;
  const std::vector<std::uint64_t> monsters = {0, 2};
  ASSERT_TRUE(pick_up_objects_command(w.world, monsters, 60, 12, -1, 1));
  EXPECT_EQ(w.world.attack_ai_records, before.attack_ai_records);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(w.world.monsters[monsters[i]].flags, before.monsters[monsters[i]].flags);
    EXPECT_EQ(w.world.monsters[monsters[i]].flags2, before.monsters[monsters[i]].flags2);
  }
}

TEST_F(PickUpOrders, MapActionCommandNeedsAPlayerAndCapsTheMonsters) {
  const std::vector<std::uint64_t> one = {0};
  const auto refused = handle_pick_up_command(w.world, -1, one, 60, 12);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().site, kPickUpCommandWithoutPlayerSite);
  EXPECT_EQ(refused.error().reason, "handle_pick_up_command: queue_outgoing_command");
  EXPECT_EQ(attack_ai_record(w.world, 0), nullptr);

  // 130 entries naming monster 1 (cannot take it) then monster 0 at position `at`.
  struct Row {
    std::int32_t version;
    std::size_t at;
    bool ordered;
  };
  const Row rows[] = {{1300, 29, true}, {1300, 30, false}, {1301, 125, true}, {1301, 126, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.at);
    PickUpWorld fresh = pick_orders_world();
    fresh.world.gameplay_version = row.version;
    std::vector<std::uint64_t> monsters(130, 1);
    monsters[row.at] = 0;
    // A map action's player: its own units or not, every listed monster obeys.
    ASSERT_TRUE(handle_pick_up_command(fresh.world, 1, monsters, 60, 12));
    const AttackAiState* r = attack_ai_record(fresh.world, 0);
    EXPECT_EQ(r != nullptr && r->pick_up_target == (PickUpTarget{60, 12}), row.ordered);
  }
}

TEST_F(PickUpOrders, PicksUpByIdentifier) {
  EngineWorldHost host(w.world, w.rng());
  EXPECT_EQ(pick_up_by_identifier(w.world, 0, 13, host).value(), 0u);
  EXPECT_EQ(pick_up_by_identifier(w.world, 0, 0, host).value(), 0u);
  EXPECT_EQ(w.record(0).object_in_hand, -1);
  EXPECT_EQ(pick_up_by_identifier(w.world, 0, 12, host).value(), 0x1u);
  EXPECT_EQ(w.record(0).object_in_hand, 60);
  const EngineObject* taken = w.active(60);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->carried, 1);
}

TEST_F(PickUpOrders, TheCursorTestOnlyAsks) {
  SimWorld world;
  world.engine = w.world;
  const std::vector<std::uint32_t> units = {0x9001, 0x9003};
  EXPECT_EQ(could_pick_up(world, units, 60), (PickUpAnswer{true, 12}));
  EXPECT_EQ(world.engine.map_items, w.world.map_items);
  EXPECT_EQ(world.engine.attack_ai_records, w.world.attack_ai_records);
  const std::vector<std::uint32_t> with_ox = {0x9001, 0x9002};
  EXPECT_EQ(could_pick_up(world, with_ox, 60), PickUpAnswer{});
}

// ---- the players' pick-up command ----

DecodedCommand pick_up_players_command(std::uint8_t player, std::vector<std::uint16_t> units) {
  DecodedCommand command;
  command.tick = 1;
  command.kind = kPickUpKind;
  command.player = player;
  command.payload.tag = kPickUpKind;
  command.payload.form = PickUpPayload{std::move(units), 0, 60, 12};
  return command;
}

// Slot 0 plays units 1 and 2 (team 0), slot 1 a peer with unit 3 (team 1); object 60 lies there.
SimWorld pick_up_command_world() {
  PickUpWorld w;
  w.projectile("ston", {7, {}, {}});
  const std::uint64_t wolf = w.definition("wolf", {false, 7});
  w.object(60, 12, "ston");
  SimWorld world = new_sim_world(5);
  world.engine_error.reset();
  world.engine.game_state = 1;
  world.engine.gameplay_version = 1852;
  world.engine.tag_tables = w.world.tag_tables;
  world.engine.definitions = w.world.definitions;
  world.engine.map_items = w.world.map_items;
  world.engine.players_record.slots = {PlayerSlot{0, 0x01, 0, 0, 0}, PlayerSlot{1, 0x01, 0, 1, 1}};
  world.engine.players_record.teams = {TeamEntry{0, 0, 1, 0}, TeamEntry{0, 1, 1, 0}};
  const std::int16_t teams[] = {0, 0, 1};
  for (std::uint16_t k = 0; k < 3; ++k) {
    Monster m;
    m.id = static_cast<std::uint16_t>(k + 1);
    m.index = k;
    m.definition_index = wolf;
    m.team = teams[k];
    m.owner = teams[k];
    world.engine.monsters.push_back(m);
  }
  return world;
}

TEST(PickUpCommands, APlayerSendsItsOwnUnitsAndAPeerNoneOfAnothers) {
  {
    SimWorld world = pick_up_command_world();
    const std::vector<Monster> before = world.engine.monsters;
    world.scheduled_commands[1].push_back(pick_up_players_command(1, {1, 2}));
    execute_commands(world, 1);
    EXPECT_FALSE(world.engine_error);
    EXPECT_EQ(world.engine.monsters, before);
    for (const AttackAiState& record : world.engine.attack_ai_records) EXPECT_EQ(record.pick_up_target, PickUpTarget{});
  }
  SimWorld world = pick_up_command_world();
  world.scheduled_commands[1].push_back(pick_up_players_command(0, {1, 3}));
  execute_commands(world, 1);
  ASSERT_FALSE(world.engine_error);
  const AttackAiState* own = attack_ai_record(world.engine, 0);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->pick_up_target, (PickUpTarget{60, 12}));
  EXPECT_EQ(world.engine.monsters[0].flags & 0x4022u, 0x4022u);
  const AttackAiState* foreign = attack_ai_record(world.engine, 2);
  EXPECT_TRUE(foreign == nullptr || foreign->pick_up_target == PickUpTarget{});
  EXPECT_EQ(world.engine.monsters[2].flags & 0x4022u, 0u);
}

}  // namespace
}  // namespace tamarack::sim
