#include "tamarack/sim/carried_objects.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

common::TagId carry_id(std::uint32_t be) { return common::TagId::from_be(be); }

void put_carry_ref(std::uint8_t* at, common::TagId id) { std::copy(id.bytes().begin(), id.bytes().end(), at); }

// Adds a projectile to the world's catalog the way loading does (a fresh catalog change number),
// optionally naming an artifact at 120.
void add_carry_projectile(EngineWorld& world, common::TagId id, std::optional<common::TagId> artifact = {}) {
  tag::ProjectileTag projectile;
  projectile.tag_id = id;
  if (artifact) put_carry_ref(projectile.kept.data() + 120, *artifact);
  world.tag_tables.projectiles.insert_or_assign(id, std::make_shared<const tag::ProjectileTag>(projectile));
  world.tag_tables.projectile_change = next_record_change();
}

EngineObject carry_active(std::uint32_t id, std::int16_t identifier, common::TagId definition) {
  EngineObject object;
  object.body.model_handle = id;
  object.body.serial_word = identifier;
  object.tag_id = definition;
  return object;
}

HeldObject carry_held(std::uint32_t id, std::int16_t identifier, common::TagId definition) {
  HeldObject held;
  held.body.model_handle = id;
  held.body.serial_word = identifier;
  held.tag_id = definition;
  return held;
}

SceneryObject carry_stored(std::uint32_t id, std::int16_t identifier, std::optional<common::TagId> definition) {
  SceneryObject stored;
  stored.body.model_handle = id;
  stored.body.serial_word = identifier;
  stored.projectile_tag = definition;
  return stored;
}

// One monster (id 0x9001, so that texts show it as a negative number) with a definition.
EngineWorld carry_world() {
  EngineWorld world = empty_engine_world();
  MonsterDefinition definition;
  definition.mons_tag_id = common::TagId("wolf");
  world.definitions.push_back(definition);
  Monster monster;
  monster.id = 0x9001;
  world.monsters.push_back(monster);
  return world;
}

// ---- projectile index ----

TEST(CarriedObjectsIndex, ListsThenCatalogByBigEndianValue) {
  EngineWorld world = carry_world();
  world.map_projectile_ids = std::vector<common::TagId>{carry_id(50), carry_id(10), carry_id(50)};
  world.added_projectile_ids = std::vector<common::TagId>{carry_id(10), carry_id(70), carry_id(60)};
  // Catalog in an order unlike the sorted one; 10 and 50 are the map's, 60 is also added.
  for (const std::uint32_t id : {0x90000000u, 60u, 50u, 0x00000005u, 10u, 0x01000000u}) {
    add_carry_projectile(world, carry_id(id));
  }
  struct Row {
    std::uint32_t id;
    std::uint16_t index;
  };
  const Row rows[] = {
      {50, 0},  {10, 1},         {70, 4},          {60, 5},  // first positions win
      {5, 6},   {0x01000000, 8}, {0x90000000, 9},  {99, kNoProjectileIndex},
  };
  for (const Row& row : rows) EXPECT_EQ(projectile_index(world, carry_id(row.id)), row.index) << row.id;
  // The third part: 5, 60, 0x01000000, 0x90000000 (the map's own ids left out).
  const std::vector<std::uint32_t> expected = {50, 10, 50, 10, 70, 60, 5, 60, 0x01000000, 0x90000000};
  for (std::uint16_t i = 0; i < expected.size(); ++i) {
    const auto id = projectile_at_index(world, i);
    ASSERT_TRUE(id.has_value()) << i;
    EXPECT_EQ(id->be(), expected[i]) << i;
  }
  EXPECT_EQ(projectile_at_index(world, static_cast<std::uint16_t>(expected.size())), std::nullopt);
  EXPECT_EQ(projectile_at_index(world, 0x8000), std::nullopt);
  EXPECT_EQ(projectile_at_index(world, 0xFFFF), std::nullopt);
}

TEST(CarriedObjectsIndex, EmptyCatalogKnowsOnlyTheLists) {
  EngineWorld world = carry_world();
  EXPECT_EQ(projectile_index(world, carry_id(1)), kNoProjectileIndex);
  EXPECT_EQ(projectile_at_index(world, 0), std::nullopt);
  world.added_projectile_ids.push_back(carry_id(1));
  EXPECT_EQ(projectile_index(world, carry_id(1)), 0);
  EXPECT_EQ(projectile_index(world, carry_id(2)), kNoProjectileIndex);
}

TEST(CarriedObjectsIndex, PositionsPastTheSixteenBitRangeNameNothing) {
  EngineWorld world = carry_world();
  std::vector<common::TagId> ids;
  for (std::uint32_t k = 0; k < 40000; ++k) ids.push_back(carry_id(1000000 - k));
  world.map_projectile_ids = ids;
  EXPECT_EQ(projectile_index(world, carry_id(1000000)), 0);
  EXPECT_EQ(projectile_index(world, carry_id(1000000 - 32767)), 32767);
  EXPECT_EQ(projectile_index(world, carry_id(1000000 - 32768)), kNoProjectileIndex);
  EXPECT_EQ(projectile_index(world, carry_id(1000000 - 39999)), kNoProjectileIndex);
  EXPECT_EQ(projectile_at_index(world, 32767), carry_id(1000000 - 32767));
  EXPECT_EQ(projectile_at_index(world, 0x8000), std::nullopt);
  // Ensuring one beyond the range appends it but still gives none.
  EXPECT_EQ(ensure_projectile_index(world, carry_id(7)), kNoProjectileIndex);
  EXPECT_EQ(world.added_projectile_ids.size(), 1u);
}

TEST(CarriedObjectsIndex, FollowsChangesOfTheCatalogAndTheLists) {
  EngineWorld world = carry_world();
  add_carry_projectile(world, carry_id(30));
  add_carry_projectile(world, carry_id(20));
  EXPECT_EQ(projectile_index(world, carry_id(30)), 1);
  add_carry_projectile(world, carry_id(25));
  EXPECT_EQ(projectile_index(world, carry_id(30)), 2);
  EXPECT_EQ(projectile_index(world, carry_id(25)), 1);

  // An id the index knows is not added again; a new one goes to the added ids.
  EXPECT_EQ(ensure_projectile_index(world, carry_id(20)), 0);
  EXPECT_TRUE(world.added_projectile_ids.empty());
  EXPECT_EQ(ensure_projectile_index(world, carry_id(99)), 0);
  EXPECT_EQ(projectile_index(world, carry_id(20)), 1);
  EXPECT_EQ(projectile_index(world, carry_id(99)), 0);

  world.map_projectile_ids = std::vector<common::TagId>{carry_id(30)};
  EXPECT_EQ(projectile_index(world, carry_id(30)), 0);
  EXPECT_EQ(projectile_index(world, carry_id(99)), 1);
  EXPECT_EQ(projectile_index(world, carry_id(20)), 2);
  EXPECT_EQ(projectile_index(world, carry_id(25)), 3);

  // A copied world answers the same, and a change to the copy leaves the original's answers.
  EngineWorld copy = world;
  EXPECT_EQ(projectile_index(copy, carry_id(25)), 3);
  copy.added_projectile_ids.clear();
  EXPECT_EQ(projectile_index(copy, carry_id(25)), 2);
  EXPECT_EQ(projectile_index(world, carry_id(25)), 3);
}

// ---- artifacts ----

TEST(CarriedObjectsArtifacts, ResolvesTheProjectilesArtifact) {
  EngineWorld world = carry_world();
  world.tag_tables.artifacts.push_back(ArtifactTag{common::TagId("arta"), {1, 2, 3}});
  world.tag_tables.artifacts.push_back(ArtifactTag{common::TagId("artb"), {4, 5}});
  add_carry_projectile(world, common::TagId("wand"), common::TagId("artb"));
  add_carry_projectile(world, common::TagId("rock"));
  add_carry_projectile(world, common::TagId("lost"), common::TagId("artz"));

  const auto wand = resolve_projectile_artifact(world, common::TagId("wand"));
  ASSERT_TRUE(wand.has_value());
  ASSERT_TRUE(wand->has_value());
  EXPECT_EQ((*wand)->index, 1);
  EXPECT_EQ(std::vector<std::uint8_t>((*wand)->bytes.begin(), (*wand)->bytes.end()), (std::vector<std::uint8_t>{4, 5}));

  const auto rock = resolve_projectile_artifact(world, common::TagId("rock"));
  ASSERT_TRUE(rock.has_value());
  EXPECT_FALSE(rock->has_value());

  const auto lost = resolve_projectile_artifact(world, common::TagId("lost"));
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error(), (EngineError{"projectile lost: artifact artz isn't in the data", 23}));

  const auto missing = resolve_projectile_artifact(world, common::TagId("none"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (EngineError{"projectile none isn't in the catalog", 371}));
}

std::vector<std::uint8_t> carry_artifact_bytes(std::uint32_t flags, std::size_t size, common::TagId monster) {
  std::vector<std::uint8_t> bytes(size, 0);
  for (int k = 0; k < 4 && static_cast<std::size_t>(k) < size; ++k) bytes[k] = static_cast<std::uint8_t>(flags >> (24 - 8 * k));
  if (size >= 156) put_carry_ref(bytes.data() + 152, monster);
  return bytes;
}

TEST(CarriedObjectsArtifacts, SwitchMonsterWithAndWithoutTheRemap) {
  EngineWorld world = carry_world();
  const common::TagId giant("gian");
  const common::TagId troll("trol");
  struct Row {
    std::int32_t version;
    std::uint32_t flags;
    std::size_t size;
    bool remapped;
    std::optional<common::TagId> expected;
  };
  const Row rows[] = {
      {1852, 0, 156, true, giant},                    // the flag is clear
      {1720, kArtifactRemapsMonster, 156, true, giant},  // too old for the remap
      {1721, kArtifactRemapsMonster, 156, true, troll},
      {1721, kArtifactRemapsMonster, 156, false, std::nullopt},  // no entry
      {1852, 0, 155, true, std::nullopt},             // a short tag names none
  };
  for (const Row& row : rows) {
    world.gameplay_version = row.version;
    world.artifact_monster_remap.clear();
    if (row.remapped) world.artifact_monster_remap[giant] = troll;
    const auto bytes = carry_artifact_bytes(row.flags, row.size, giant);
    EXPECT_EQ(remap_artifact_monster(world, bytes), row.expected) << row.version << " " << row.size;
  }
}

// ---- restores, destroys, definition slots ----

TEST(CarriedObjectsLists, RestoreTakesTheHeldRecordFirstThenAStoredOne) {
  EngineWorld world = carry_world();
  HeldObject held = carry_held(40, 3, common::TagId("bott"));
  held.charges = 5;
  held.flags = 0x110;
  held.state = 6;
  held.no_consume = 1;
  held.carrier_word = -4;
  held.gone = 1;
  world.converted_projectiles = {carry_held(41, 1, common::TagId("othr")), held};
  world.objects = {carry_stored(40, 3, common::TagId("stor")), carry_stored(41, 1, std::nullopt)};

  restore_object(world, 40);
  ASSERT_EQ(world.map_items.size(), 2u);
  const EngineObject& from_held = world.map_items[0];
  EXPECT_EQ(from_held.object_id(), 40u);
  EXPECT_EQ(from_held.identifier(), 3);
  EXPECT_EQ(from_held.tag_id, common::TagId("bott"));
  EXPECT_EQ(from_held.charges, 5);
  EXPECT_EQ(from_held.flags, 0x110u);
  EXPECT_EQ(from_held.state, 6);
  EXPECT_EQ(from_held.no_consume, 1);
  EXPECT_EQ(from_held.carrier_word, -4);
  EXPECT_EQ(from_held.carried, 1);
  EXPECT_EQ(from_held.seconds_left, 0);
  ASSERT_EQ(world.converted_projectiles.size(), 1u);
  EXPECT_EQ(world.converted_projectiles[0].object_id(), 41u);
  // The stored record of the same id is taken too.
  EXPECT_EQ(world.map_items[1].tag_id, common::TagId("stor"));
  EXPECT_EQ(world.objects[0].excluded, 1);
  EXPECT_EQ(world.taken_object_ids, (std::vector<std::uint32_t>{40}));
  EXPECT_EQ(world.object_lists_changed, (std::array<std::uint8_t, 3>{1, 1, 1}));

  // A stored record without a definition stays where it is.
  world.converted_projectiles.clear();
  restore_object(world, 41);
  EXPECT_EQ(world.map_items.size(), 2u);
  EXPECT_EQ(world.objects[1].excluded, 0);
}

TEST(CarriedObjectsLists, RestoreOfAnUnknownIdChangesNothing) {
  EngineWorld world = carry_world();
  world.objects = {carry_stored(8, 0, common::TagId("stor"))};
  world.objects[0].excluded = 1;  // already taken
  restore_object(world, 8);
  restore_object(world, 9);
  EXPECT_TRUE(world.map_items.empty());
  EXPECT_TRUE(world.taken_object_ids.empty());
  EXPECT_EQ(world.object_lists_changed, (std::array<std::uint8_t, 3>{0, 0, 0}));
}

TEST(CarriedObjectsLists, DestroyRemovesEveryCopy) {
  EngineWorld world = carry_world();
  world.map_items = {carry_active(5, 0, {}), carry_active(6, 0, {}), carry_active(5, 1, {})};
  world.converted_projectiles = {carry_held(5, 0, {}), carry_held(7, 0, {}), carry_held(5, 2, {})};
  world.objects = {carry_stored(5, 0, common::TagId("aaaa")), carry_stored(5, 0, std::nullopt), carry_stored(6, 0, {})};
  world.object_extras[5] = {};
  world.object_extras[6] = {};

  destroy_object(world, 5);
  ASSERT_EQ(world.map_items.size(), 1u);
  EXPECT_EQ(world.map_items[0].object_id(), 6u);
  ASSERT_EQ(world.converted_projectiles.size(), 1u);
  EXPECT_EQ(world.converted_projectiles[0].object_id(), 7u);
  EXPECT_EQ(world.objects[0].excluded, 1);
  EXPECT_EQ(world.objects[1].excluded, 1);
  EXPECT_EQ(world.objects[2].excluded, 0);
  EXPECT_EQ(world.taken_object_ids, (std::vector<std::uint32_t>{5, 5}));
  EXPECT_FALSE(world.object_extras.contains(5));
  EXPECT_TRUE(world.object_extras.contains(6));
}

TEST(CarriedObjectsLists, DefinitionSlotSearchesActiveHeldThenStored) {
  EngineWorld world = carry_world();
  world.map_items = {carry_active(1, 0, common::TagId("actv"))};
  world.converted_projectiles = {carry_held(1, 0, common::TagId("held")), carry_held(2, 0, common::TagId("hld2"))};
  world.objects = {carry_stored(3, 0, common::TagId("tken")), carry_stored(3, 0, common::TagId("stor")),
                   carry_stored(4, 0, std::nullopt)};
  world.objects[0].excluded = 1;
  EXPECT_EQ(*object_definition_slot(world, 1), common::TagId("actv"));
  EXPECT_EQ(*object_definition_slot(world, 2), common::TagId("hld2"));
  EXPECT_EQ(*object_definition_slot(world, 3), common::TagId("stor"));
  EXPECT_EQ(object_definition_slot(world, 4), nullptr);
  EXPECT_EQ(object_definition_slot(world, 5), nullptr);
  // The slot is the record's own field.
  *object_definition_slot(world, 2) = common::TagId("new!");
  EXPECT_EQ(world.converted_projectiles[1].tag_id, common::TagId("new!"));
}

// ---- finding the object a pick-up names ----

struct CarryFindRow {
  std::string name;
  std::int16_t object_id;
  std::int16_t identifier;
  PickUpCandidate expected;
};

TEST(CarriedObjectsFind, ListOrderAndAvailability) {
  EngineWorld world = carry_world();
  EngineObject at_rest = carry_active(10, 1, common::TagId("rest"));
  at_rest.no_consume = 1;
  EngineObject carried = carry_active(11, 1, common::TagId("carr"));
  carried.carried = 1;
  EngineObject special_carried = carry_active(12, 1, common::TagId("spcc"));
  special_carried.flags = kObjectSpecial;
  special_carried.carried = 1;
  EngineObject special_moving = carry_active(13, 1, common::TagId("spcm"));
  special_moving.flags = kObjectSpecial;
  special_moving.state = 5;
  EngineObject moving = carry_active(14, 1, common::TagId("movi"));
  moving.state = 5;
  EngineObject settling = carry_active(15, 1, common::TagId("sett"));
  settling.state = kObjectSettling;
  // A high id: commands carry its low 16 bits, sign-extended.
  EngineObject high = carry_active(0xFFFF8001u, 1, common::TagId("high"));
  EngineObject low_only = carry_active(0x8002u, 1, common::TagId("lowo"));
  world.map_items = {at_rest, carried, special_carried, special_moving, moving, settling, high, low_only};

  std::vector<HeldObject> held = {carry_held(20, 2, common::TagId("held")), carry_held(10, 9, common::TagId("hel9"))};
  ProjectileRecord flying;
  flying.body.model_handle = 30;
  flying.body.serial_word = 3;
  flying.tag_id = common::TagId("flyi");
  flying.state = kObjectAtRest;
  ProjectileRecord gone = flying;
  gone.body.model_handle = 31;
  gone.state = kObjectGone;
  std::vector<ProjectileRecord> flight = {flying, gone};

  world.objects = {carry_stored(40, 4, common::TagId("stor")), carry_stored(41, 4, std::nullopt),
                   carry_stored(20, 2, common::TagId("late"))};
  world.objects[1].state = 5;
  SceneryObject no_object = carry_stored(42, 4, common::TagId("noob"));
  no_object.body.model_state = kModelStateNoBody;
  world.objects.push_back(no_object);
  world.objects.push_back(carry_stored(42, 4, common::TagId("aftr")));  // never reached
  world.objects.push_back(carry_stored(31, 3, common::TagId("grnd")));  // the gone flight record's id

  const CarryFindRow rows[] = {
      {"active at rest", 10, 1, {kPickUpWithDefinition, common::TagId("rest"), false, 1}},
      {"identifier must match too", 10, 2, {}},
      {"held after active", 10, 9, {kPickUpWithDefinition, common::TagId("hel9"), false, 0}},
      {"carried", 11, 1, {}},
      {"special but carried", 12, 1, {}},
      {"special in any state", 13, 1, {kPickUpWithDefinition, common::TagId("spcm"), true, 0}},
      {"moving", 14, 1, {}},
      {"settling", 15, 1, {kPickUpWithDefinition, common::TagId("sett"), false, 0}},
      {"sign-extended id", -32767, 1, {kPickUpWithDefinition, common::TagId("high"), false, 0}},
      {"low bits alone do not match", -32766, 1, {}},
      {"held before stored", 20, 2, {kPickUpWithDefinition, common::TagId("held"), false, 0}},
      {"flight", 30, 3, {kPickUpWithDefinition, common::TagId("flyi"), false, 0}},
      {"gone flight record skipped", 31, 3, {kPickUpWithDefinition, common::TagId("grnd"), false, 0}},
      {"stored", 40, 4, {kPickUpWithDefinition, common::TagId("stor"), false, 0}},
      {"stored without definition, moving", 41, 4, {}},
      {"no object ends the search", 42, 4, {}},
      {"nowhere", 99, 0, {}},
  };
  for (const CarryFindRow& row : rows) {
    const auto found = find_carried_object(world, 0, row.object_id, row.identifier, flight, held);
    ASSERT_TRUE(found.has_value()) << row.name << ": " << found.error();
    EXPECT_EQ(*found, row.expected) << row.name;
  }
}

TEST(CarriedObjectsFind, StoredObjectWithoutDefinitionAtRestIsAnError) {
  EngineWorld world = carry_world();
  world.objects = {carry_stored(0xFFFFFFFBu, 4, std::nullopt)};
  const auto found = find_carried_object(world, 0, -5, 4, {}, {});
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), (EngineError{"monster -28671: picking up object -5 of no list", 349}));
}

// ---- the attack that throws the object in hand ----

TEST(CarriedObjectsAttack, WritesTheSharedAttackAtTheClampedSlot) {
  struct Row {
    std::uint32_t slot;
    std::size_t changed;
  };
  const Row rows[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {0x7F, 2}, {0x80, 0}, {0xFF, 0}, {0x101, 1}};
  for (const Row& row : rows) {
    EngineWorld world = carry_world();
    world.definitions[0].attacks.resize(3);
    EngineObject moving = carry_active(77, 0, common::TagId("movi"));
    moving.state = 5;
    world.map_items = {moving, carry_active(77, 0, common::TagId("axe!"))};
    attack_ai_state_mut(world, 0).object_in_hand = 77;
    const auto fired = set_carried_attack(world, 0, row.slot);
    ASSERT_TRUE(fired.has_value()) << row.slot;
    EXPECT_EQ(*fired, common::TagId("axe!"));
    for (std::size_t k = 0; k < 3; ++k) {
      const AttackDefinition& attack = world.definitions[0].attacks[k];
      EXPECT_EQ(attack.kind, k == row.changed ? kAttackKindProjectile : kAttackKindPlain) << row.slot << " " << k;
      EXPECT_EQ(attack.projectile_id, k == row.changed ? common::TagId("axe!") : common::TagId{}) << row.slot;
    }
  }
}

TEST(CarriedObjectsAttack, NeedsAnObjectAtRestInHand) {
  EngineWorld world = carry_world();
  const EngineError expected{"monster -28671: the carried object isn't a projectile's at rest", 26};
  // No record: nothing in hand.
  auto fired = set_carried_attack(world, 0, 0);
  ASSERT_FALSE(fired.has_value());
  EXPECT_EQ(fired.error(), expected);
  EXPECT_TRUE(world.attack_ai_records.empty());
  // In hand but moving.
  EngineObject moving = carry_active(3, 0, common::TagId("movi"));
  moving.state = 3;
  world.map_items = {moving};
  attack_ai_state_mut(world, 0).object_in_hand = 3;
  fired = set_carried_attack(world, 0, 0);
  ASSERT_FALSE(fired.has_value());
  EXPECT_EQ(fired.error(), expected);
  // A definition without attacks still gives the projectile.
  world.map_items[0].state = kObjectAtRest;
  fired = set_carried_attack(world, 0, 0);
  ASSERT_TRUE(fired.has_value());
  EXPECT_EQ(*fired, common::TagId("movi"));
}

// ---- definition refresh ----

TEST(CarriedObjectsRefresh, RebuildsOnlyWhenTheDefinitionChanged) {
  EngineWorld world = carry_world();
  world.definitions[0].raw.assign(600, 0);
  world.monsters[0].body.collection_id = common::TagId("coll");
  world.sequence_tables.insert_or_assign(common::TagId("coll"), SequenceTable(4));
  MovementModel model;
  model.header.tag_id = common::TagId("wolf");
  model.header.speed = 1234;
  ASSERT_TRUE(refresh_carried_object_definition(world, 0, model).has_value());
  EXPECT_EQ(model.header.speed, 1234);

  const auto expected = movement_values_for_definition(world, 0, world.monsters[0].body.collection_id);
  ASSERT_TRUE(expected.has_value()) << expected.error();
  model.header.tag_id = common::TagId("bear");
  model.tag_flag_3 = 1;
  model.walk_turn_flag = 1;
  ASSERT_TRUE(refresh_carried_object_definition(world, 0, model).has_value());
  EXPECT_EQ(model.header, *expected);
  EXPECT_EQ(model.tag_flag_3, (expected->tag_flags >> 3) & 1);
  EXPECT_EQ(model.walk_turn_flag, expected->walk_turn_flag ? 1 : 0);
}

TEST(CarriedObjectsRefresh, BuilderFailureNamesTheMonsterAndDefinition) {
  EngineWorld world = carry_world();
  world.definitions[0].raw.assign(10, 0);
  MovementModel model;
  model.header.tag_id = common::TagId("bear");
  const auto refreshed = refresh_carried_object_definition(world, 0, model);
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_EQ(refreshed.error().site, 56u);
  EXPECT_TRUE(refreshed.error().reason.starts_with("monster -28671: a definition change to wolf: "))
      << refreshed.error().reason;
  EXPECT_EQ(model.header.tag_id, common::TagId("bear"));
}

}  // namespace
}  // namespace tamarack::sim
