// Hits on engine monsters by projectiles and area effects: the engine state handed to the damage
// code and back on every path, the engine model's two slots, the events of a hit in their order,
// the kill handlers, and what a killed unit leaves in the world's extras.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hook_world.hpp"
#include "map_action_fixture.hpp"
#include "tamarack/sim/body.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/unit_hits.hpp"
#include "tamarack/sim/world_events.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kHitTick = 40;
constexpr std::uint64_t kHitVictim = 0;
constexpr std::uint64_t kHitAttacker = 1;
constexpr std::uint16_t kVictimId = 100;
constexpr std::uint16_t kAttackerId = 101;
constexpr std::uint16_t kOwnerWord = 7;
constexpr std::uint16_t kNoOwner = 0xFFFF;
const common::TagId kHitArrow("arro");
const common::TagId kHitBlast("boom");
const common::TagId kUnitClass("warr");

DamageDefinition hit_damage(std::uint16_t type, std::uint16_t flags, std::int16_t lower, std::int16_t delta = 0) {
  DamageDefinition d;
  d.values = {type, flags, static_cast<std::uint16_t>(lower), static_cast<std::uint16_t>(delta), 0, 0, 0, 0};
  return d;
}

// Units of one definition at 100 of 100 vitality, every one with its extras holding its movement
// model as the world keeps them between engine calls: the victim (index 0, id 100, owner 0) and
// an enemy attacker (index 1, id 101, team and owner 1), then bystanders. The engine part holds
// an empty map-action record as its engine model.
class UnitHitWorld {
 public:
  explicit UnitHitWorld(const testing::MonsTagBuilder& mons = testing::MonsTagBuilder(), std::size_t units = 3) {
    fixtures::HookWorld h(units, mons);
    world.engine_error.reset();
    world.engine = std::move(h.world);
    world.engine.definitions[0].object_values.fill(256);
    for (std::size_t i = 0; i < world.engine.monsters.size(); ++i) {
      Monster& m = world.engine.monsters[i];
      m.body.vitality = 100;
      m.body.maximum_vitality = 100;
      MonsterExtras extras = new_monster_extras_record(m.id, kUnitClass, 0, RenderPoint{});
      copy_monster_values(extras, m);
      extras.monster_index = i;
      extras.movement_model = std::move(world.engine.monster_motion_records[i]);
      world.monster_extras.insert_or_assign(m.id, std::move(extras));
    }
    world.engine.monster_motion_records.clear();
    unit(kHitAttacker).team = 1;
    unit(kHitAttacker).owner = 1;
    unit(kHitVictim).owner = 0;
    world.engine.pending_commands = MapActions{};
  }

  Monster& unit(std::uint64_t i) { return world.engine.monsters.at(i); }

  static ProjectileRecord arrow(std::uint16_t owner = static_cast<std::uint16_t>(kHitAttacker)) {
    ProjectileRecord record;
    record.tag_id = kHitArrow;
    record.x = 1000;
    record.y = 1000;
    record.z = 40;
    record.velocity = {300, 400, 0};
    record.flight.ownership = {owner, kOwnerWord, 1, 256};
    return record;
  }

  EngineResult<GroupReport> shoot(std::uint16_t unit_id, const DamageDefinition& d, float ratio = 0.0f,
                                  std::uint16_t owner = static_cast<std::uint16_t>(kHitAttacker)) {
    return hit_unit_with_projectile(world, kHitTick, arrow(owner), 0, d, unit_id, 0, ratio);
  }

  EngineResult<GroupReport> blast(std::uint32_t unit_id, const DamageDefinition& d, std::int16_t amount,
                                  std::uint16_t owner = static_cast<std::uint16_t>(kHitAttacker)) {
    DamageRequest request;
    request.source.kind = kDamageSourceLive;
    request.source.owner_index = owner;
    request.source.owner_id = owner == kNoOwner ? 0 : kAttackerId;
    request.source.owner_word = kOwnerWord;
    request.definition = d;
    request.definition_id = kHitBlast;
    request.attacker = kOwnerWord;
    request.x = 1000;
    request.y = 1000;
    return hit_unit_with_area_damage(world, kHitTick, request, d, unit_id, amount, 0);
  }

  const std::vector<WorldEvent>& events() const { return world.front.world_events; }

  SimWorld world = new_sim_world(4242);
};

// The event kinds in list order, by their names.
std::vector<std::string> event_names(const std::vector<WorldEvent>& events) {
  std::vector<std::string> names;
  for (const WorldEvent& e : events) {
    if (std::holds_alternative<UnitDamaged>(e.data)) {
      names.emplace_back("damaged");
    } else if (std::holds_alternative<HitReaction>(e.data)) {
      names.emplace_back("reaction");
    } else if (std::holds_alternative<UnitKilled>(e.data)) {
      names.emplace_back("killed");
    } else if (std::holds_alternative<MonsterLocalGroup>(e.data)) {
      names.emplace_back("local group");
    } else if (std::holds_alternative<MonsterAmbientLocalGroupOff>(e.data)) {
      names.emplace_back("ambient off");
    } else if (const auto* g = std::get_if<ProjectileGroupLaunched>(&e.data)) {
      names.emplace_back("group " + common::fourcc_display(g->group));
    } else {
      names.emplace_back("other");
    }
  }
  return names;
}

// The unit's extras; a missing record ends the test program (the caller checked it exists).
MonsterExtras& extras_in(SimWorld& world, std::uint32_t id) {
  MonsterExtras* extras = world.monster_extras.find(id);
  if (extras == nullptr) std::abort();
  return *extras;
}

void load_hit_group(SimWorld& world, common::TagId id) {
  auto group = tag::projectile_group_decode(id, testing::prgr_fixture({}).bytes());
  ASSERT_TRUE(group);
  world.engine.tag_tables.projectile_groups.insert_or_assign(id, std::make_shared<const tag::ProjectileGroup>(*group));
}

// What must hold after any unit hit, whatever it answered: the engine part, the projectile list
// and the generator are the world's again, the engine model is back in its slot, and the
// movement models live in the extras (none left in the engine's per-unit list).
void expect_handed_back(const SimWorld& world, std::size_t units, std::size_t projectiles, std::uint32_t rng_before,
                        std::uint64_t total_before, std::size_t draws) {
  EXPECT_EQ(world.engine.monsters.size(), units);
  EXPECT_EQ(world.front.projectile_list.records.size(), projectiles);
  EXPECT_TRUE(world.engine.projectile_list.records.empty());
  EXPECT_TRUE(world.engine.pending_commands.has_value());
  EXPECT_TRUE(world.engine.monster_motion_records.empty());
  std::uint32_t state = rng_before;
  for (std::size_t k = 0; k < draws; ++k) state = rng_step(state);
  EXPECT_EQ(world.rng_state, state);
  EXPECT_EQ(world.draw_total, total_before + draws);
}

TEST(UnitHits, AProjectileHitNeedsAnEngineModel) {
  UnitHitWorld w;
  w.world.engine.pending_commands.reset();
  const std::vector<Monster> before = w.world.engine.monsters;
  const std::uint32_t rng = w.world.rng_state;
  const auto hit = w.shoot(kVictimId, hit_damage(0, 0, 10, 50));
  EXPECT_EQ(hit.error(), (EngineError{"no engine model", 48}));
  EXPECT_EQ(w.world.engine.monsters, before);
  EXPECT_EQ(w.world.rng_state, rng);
  EXPECT_TRUE(w.events().empty());
  EXPECT_FALSE(w.world.engine.pending_commands);
  EXPECT_FALSE(w.world.detached_actions);
}

TEST(UnitHits, AProjectileHitOnNoUnitFailsAndPutsTheModelBack) {
  for (const std::uint16_t id : {std::uint16_t{0}, std::uint16_t{999}}) {
    UnitHitWorld w;
    const std::uint32_t rng = w.world.rng_state;
    const auto hit = w.shoot(id, hit_damage(0, 0, 10, 50));
    EXPECT_EQ(hit.error(), (EngineError{"unit " + std::to_string(id) + " is no engine monster", 48}));
    EXPECT_TRUE(w.world.engine.pending_commands.has_value()) << id;
    EXPECT_EQ(w.world.rng_state, rng) << id;
    EXPECT_TRUE(w.events().empty()) << id;
  }
}

TEST(UnitHits, AnAreaHitOnNoUnitDoesNothing) {
  for (const std::uint32_t id : {0u, 999u, 0x10000u}) {
    UnitHitWorld w;
    const std::vector<Monster> before = w.world.engine.monsters;
    const std::uint32_t rng = w.world.rng_state;
    const auto hit = w.blast(id, hit_damage(0, 0, 10), 10);
    ASSERT_TRUE(hit) << hit.error();
    EXPECT_EQ(*hit, GroupReport{}) << id;
    EXPECT_EQ(w.world.engine.monsters, before) << id;
    EXPECT_EQ(w.world.rng_state, rng) << id;
    EXPECT_TRUE(w.events().empty()) << id;
    EXPECT_TRUE(w.world.engine.pending_commands.has_value()) << id;
  }
}

TEST(UnitHits, EverythingComesBackOnEveryPath) {
  struct Case {
    const char* name;
    bool projectile;
    DamageDefinition damage;
    bool without_mover;
    std::optional<EngineError> error;
  };
  const std::vector<Case> cases = {
      {"projectile hit", true, hit_damage(0, 0, 10, 100), false, std::nullopt},
      {"projectile refused", true, hit_damage(0, 0x1000, 10, 100), false,
       EngineError{"cause_damage on an area or with a delayed explosion", 90}},
      {"area hit", false, hit_damage(0, 0, 10), false, std::nullopt},
      {"area stun without mover", false, hit_damage(2, 0, 10), true,
       EngineError{"monster 100: damage type 2 without its mover", 93}},
  };
  for (const Case& c : cases) {
    UnitHitWorld w;
    w.world.front.projectile_list.records.push_back(UnitHitWorld::arrow());
    if (c.without_mover) extras_in(w.world, kVictimId).movement_model.reset();
    const std::uint32_t rng = w.world.rng_state;
    const std::uint64_t total = w.world.draw_total;
    EngineResult<GroupReport> hit = GroupReport{};
    const auto trace = rng_trace_capture(
        [&] { hit = c.projectile ? w.shoot(kVictimId, c.damage) : w.blast(kVictimId, c.damage, 10); });
    if (c.error) {
      EXPECT_EQ(hit.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(hit) << c.name << ": " << hit.error();
      // The projectile's roll is the first draw: 10 plus (100 × r) >> 16.
      const std::int32_t rolled = c.projectile ? 10 + static_cast<std::int32_t>((100 * (rng_step(rng) >> 16)) >> 16) : 10;
      EXPECT_EQ(w.unit(kHitVictim).body.vitality, 100 - rolled) << c.name;
    }
    if (c.projectile && !c.error) {
      ASSERT_FALSE(trace.empty()) << c.name;
      EXPECT_EQ(trace.front().site, 89u) << c.name;
    }
    expect_handed_back(w.world, 3, 1, rng, total, trace.size());
    for (const std::uint16_t id : {kVictimId, kAttackerId, std::uint16_t{102}}) {
      const bool lent = !(c.without_mover && id == kVictimId);
      EXPECT_EQ(extras_in(w.world, id).movement_model.has_value(), lent) << c.name << " " << id;
    }
  }
}

TEST(UnitHits, EachModelGoesBackToItsOwnUnitWhateverTheExtrasOrder) {
  // The extras are re-inserted in another order than the units' (and one unit has none): every
  // lent model must come back to the entry of its own unit, marked here by its x.
  struct Case {
    const char* name;
    std::vector<std::uint16_t> order;
  };
  const std::vector<Case> cases = {
      {"unit order", {100, 101, 102, 103, 104}},
      {"reversed", {104, 103, 102, 101, 100}},
      {"shuffled, one missing", {102, 100, 104, 101}},
  };
  for (const Case& c : cases) {
    UnitHitWorld w(testing::MonsTagBuilder().u16(414, 0xFFFF), 5);
    MonsterExtrasMap reordered;
    for (const std::uint16_t id : c.order) {
      MonsterExtras entry = extras_in(w.world, id);
      ASSERT_TRUE(entry.movement_model) << c.name;
      entry.movement_model->x = 7000 + id;
      reordered.insert_or_assign(id, std::move(entry));
    }
    w.world.monster_extras = std::move(reordered);
    for (const bool projectile : {true, false}) {
      const auto hit =
          projectile ? w.shoot(kVictimId, hit_damage(0, 0, 1)) : w.blast(kVictimId, hit_damage(0, 0, 1), 1);
      ASSERT_TRUE(hit) << c.name << ": " << hit.error();
      EXPECT_TRUE(w.world.engine.monster_motion_records.empty()) << c.name;
      for (const std::uint16_t id : c.order) {
        const MonsterExtras& entry = extras_in(w.world, id);
        ASSERT_TRUE(entry.movement_model) << c.name << " " << id;
        EXPECT_EQ(entry.movement_model->x, 7000 + id) << c.name << " " << id;
      }
    }
    EXPECT_EQ(w.unit(kHitVictim).body.vitality, 98) << c.name;
  }
}

TEST(UnitHits, ASurvivorReportsItsDamageThenItsReaction) {
  struct Case {
    bool projectile;
    std::uint16_t reaction_threshold;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {true, 0x1000, {"damaged", "reaction"}},
      {true, 0xFFFF, {"damaged"}},
      {false, 0x1000, {"damaged", "reaction"}},
      {false, 0xFFFF, {"damaged"}},
  };
  for (const Case& c : cases) {
    UnitHitWorld w(testing::MonsTagBuilder().u16(414, c.reaction_threshold));
    const auto hit = c.projectile ? w.shoot(kVictimId, hit_damage(0, 0, 10)) : w.blast(kVictimId, hit_damage(0, 0, 10), 10);
    ASSERT_TRUE(hit) << hit.error();
    const GroupReport none = c.projectile ? GroupReport{kNoGroupReport, {}} : GroupReport{};
    EXPECT_EQ(*hit, none);
    ASSERT_EQ(event_names(w.events()), c.names) << c.projectile << " " << c.reaction_threshold;
    const WorldEvent& damaged = w.events()[0];
    EXPECT_EQ(damaged.tick, kHitTick);
    EXPECT_EQ(std::get<UnitDamaged>(damaged.data),
              (UnitDamaged{kVictimId, kOwnerWord, c.projectile ? kHitArrow : kHitBlast, 0, 10, 100, 90, false}));
    if (c.names.size() == 2) {
      EXPECT_EQ(w.events()[1], (WorldEvent{kHitTick, HitReaction{kVictimId}}));
    }
    EXPECT_EQ(extras_in(w.world, kVictimId).vitality, 90 << 16);
  }
}

TEST(UnitHits, TheEnginesOwnEventsReachTheWorldBeforeWhatFollowsThem) {
  // A stun (damage flag 0x8000 on a unit with a special word) writes its local group during the
  // damage call, before the report; a killed unit with an ambient group loses it during the kill
  // handlers, between the damage and the kill. Both carry the hit's tick and leave the engine.
  struct Case {
    bool projectile;
    bool kill;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {true, false, {"local group", "damaged"}},
      {false, false, {"local group", "damaged"}},
      {true, true, {"damaged", "ambient off", "killed"}},
      {false, true, {"damaged", "ambient off", "killed"}},
  };
  for (const Case& c : cases) {
    UnitHitWorld w(testing::MonsTagBuilder().u16(414, 0xFFFF));
    if (c.kill) {
      w.unit(kHitVictim).body.vitality = 30;
      w.world.engine.ambient_group_monsters.insert(kHitVictim);
    } else {
      w.world.engine.definitions[0].object_words[0] = 1;
    }
    const DamageDefinition d = hit_damage(0, c.kill ? 0 : 0x8000, c.kill ? 50 : 10);
    const auto hit = c.projectile ? w.shoot(kVictimId, d) : w.blast(kVictimId, d, c.kill ? 50 : 10);
    ASSERT_TRUE(hit) << hit.error();
    ASSERT_EQ(event_names(w.events()), c.names) << c.projectile << " " << c.kill;
    for (const WorldEvent& e : w.events()) EXPECT_EQ(e.tick, kHitTick) << c.projectile << " " << c.kill;
    if (!c.kill) {
      EXPECT_EQ(std::get<MonsterLocalGroup>(w.events()[0].data).monster, kHitVictim);
    }
    EXPECT_TRUE(w.world.engine.engine_events.empty()) << c.projectile << " " << c.kill;
  }
}

TEST(UnitHits, AKillRunsTheHandlersInOrderAndRemovesTheUnit) {
  struct Case {
    bool projectile;
    bool death_group;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {true, false, {"damaged", "killed"}},
      {true, true, {"damaged", "group dth1", "killed"}},
      {false, true, {"damaged", "group dth1", "killed"}},
  };
  for (const Case& c : cases) {
    testing::MonsTagBuilder mons;
    if (c.death_group) mons.tag(404, "dth1");
    UnitHitWorld w(mons);
    load_hit_group(w.world, common::TagId("dth1"));
    w.unit(kHitVictim).body.vitality = 30;
    const auto hit = c.projectile ? w.shoot(kVictimId, hit_damage(0, 0, 50)) : w.blast(kVictimId, hit_damage(0, 0, 50), 50);
    ASSERT_TRUE(hit) << hit.error();
    ASSERT_EQ(event_names(w.events()), c.names) << c.projectile << " " << c.death_group;
    EXPECT_EQ(std::get<UnitDamaged>(w.events().front().data),
              (UnitDamaged{kVictimId, kOwnerWord, c.projectile ? kHitArrow : kHitBlast, 0, 30, 30, 0, true}));
    EXPECT_EQ(w.events().back(), (WorldEvent{kHitTick, UnitKilled{kVictimId, kOwnerWord, kDeathKindViolent}}));
    EXPECT_EQ(w.unit(kHitVictim).id, 0);
    EXPECT_EQ(w.unit(kHitVictim).deleted, 1);
    EXPECT_EQ(w.world.monster_extras.find(kVictimId), nullptr);
    // The other units keep their models; the dead one's went with it.
    EXPECT_TRUE(extras_in(w.world, kAttackerId).movement_model.has_value());
    EXPECT_TRUE(w.world.engine.monster_motion_records.empty());
    EXPECT_TRUE(w.world.engine.pending_commands.has_value());
  }
}

TEST(UnitHits, AKillHandlerErrorEndsTheHandling) {
  // Without an engine object the death step by id refuses the unit: nothing after it runs.
  for (const bool projectile : {true, false}) {
    UnitHitWorld w;
    w.world.front.projectile_list.records.push_back(UnitHitWorld::arrow());
    w.unit(kHitVictim).body.vitality = 30;
    w.unit(kHitVictim).body.model_state = kModelStateNoBody;
    const auto hit = projectile ? w.shoot(kVictimId, hit_damage(0, 0, 50)) : w.blast(kVictimId, hit_damage(0, 0, 50), 50);
    EXPECT_EQ(hit.error(), (EngineError{"kill_monster: unit 100 has no engine object", 187})) << projectile;
    EXPECT_EQ(event_names(w.events()), std::vector<std::string>{"damaged"}) << projectile;
    EXPECT_EQ(w.unit(kHitVictim).id, kVictimId);
    EXPECT_EQ(w.unit(kHitVictim).deleted, 0);
    ASSERT_NE(w.world.monster_extras.find(kVictimId), nullptr);
    EXPECT_EQ(extras_in(w.world, kVictimId).vitality, 0);
    EXPECT_EQ(w.world.front.projectile_list.records.size(), 1u);
    EXPECT_TRUE(w.world.engine.pending_commands.has_value());
  }
}

TEST(UnitHits, TheExtrasEntryStaysWhileAnotherUnitHasTheId) {
  UnitHitWorld w(testing::MonsTagBuilder(), 4);
  w.unit(3).id = kVictimId;
  w.unit(kHitVictim).body.vitality = 30;
  ASSERT_TRUE(w.shoot(kVictimId, hit_damage(0, 0, 50)));
  EXPECT_EQ(w.unit(kHitVictim).id, 0);
  EXPECT_EQ(event_names(w.events()), (std::vector<std::string>{"damaged", "killed"}));
  ASSERT_NE(w.world.monster_extras.find(kVictimId), nullptr);
  EXPECT_EQ(extras_in(w.world, kVictimId).vitality, 0);
}

TEST(UnitHits, TheHitEffectGroupByCaller) {
  struct Case {
    bool projectile;
    std::uint16_t type;
    GroupReport report;
  };
  const common::TagId effect("hitf");
  const std::vector<Case> cases = {
      {true, 5, GroupReport{1, effect}},
      {true, 0, GroupReport{kNoGroupReport, {}}},
      {false, 5, GroupReport{1, effect}},
      {false, 0, GroupReport{0, {}}},
  };
  for (const Case& c : cases) {
    UnitHitWorld w(testing::MonsTagBuilder().tag(416, "hitf"));
    const auto hit = c.projectile ? w.shoot(kVictimId, hit_damage(c.type, 0, 10), 0.0f, kNoOwner)
                                  : w.blast(kVictimId, hit_damage(c.type, 0, 10), 10, kNoOwner);
    ASSERT_TRUE(hit) << hit.error();
    EXPECT_EQ(*hit, c.report) << c.projectile << " type " << c.type;
  }
}

TEST(UnitHits, TheProjectilesChargeAndSpeedScaleTheHit) {
  struct Case {
    float ratio;
    std::uint16_t flags;
    std::int32_t left;
  };
  // 40 × 0.5 = 20; scaled by the speed |(300, 400, 0)| = 500: (500 × 40) >> 8 = 78.
  const std::vector<Case> cases = {{0.0f, 0, 60}, {0.5f, 0, 80}, {0.0f, 0x0001, 22}};
  for (const Case& c : cases) {
    UnitHitWorld w(testing::MonsTagBuilder().u16(414, 0xFFFF));
    ASSERT_TRUE(w.shoot(kVictimId, hit_damage(0, c.flags, 40), c.ratio));
    EXPECT_EQ(w.unit(kHitVictim).body.vitality, c.left) << c.ratio << " " << c.flags;
  }
}

TEST(UnitHits, TheEngineModelSlots) {
  struct Case {
    const char* name;
    bool in_world_slot;
    bool in_engine_slot;
    std::uint8_t nested;
    bool ends_in_world_slot;
    std::uint32_t world_slot_tick;
  };
  const std::vector<Case> cases = {
      {"engine slot, no nested run", false, true, 0, false, 0},
      {"engine slot, nested run", false, true, 1, true, kHitTick},
      {"world slot, nested run", true, false, 1, true, 9},
      {"world slot first", true, true, 1, true, 9},
  };
  for (const Case& c : cases) {
    UnitHitWorld w(testing::MonsTagBuilder().u16(414, 0xFFFF));
    w.world.engine.pending_commands.reset();
    if (c.in_engine_slot) w.world.engine.pending_commands = fixtures::actions_with_ids({1});
    if (c.in_world_slot) {
      w.world.detached_actions = fixtures::actions_with_ids({1, 2});
      w.world.detached_context = 9;
    }
    w.world.nested_run = c.nested;
    ASSERT_TRUE(w.shoot(kVictimId, hit_damage(0, 0, 10))) << c.name;
    EXPECT_EQ(w.unit(kHitVictim).body.vitality, 90) << c.name;
    const std::size_t taken = c.in_world_slot ? 2 : 1;
    if (c.ends_in_world_slot) {
      ASSERT_TRUE(w.world.detached_actions) << c.name;
      EXPECT_EQ(w.world.detached_actions->actions.size(), taken) << c.name;
      EXPECT_EQ(w.world.detached_context, c.world_slot_tick) << c.name;
    } else {
      ASSERT_TRUE(w.world.engine.pending_commands) << c.name;
      EXPECT_EQ(w.world.engine.pending_commands->actions.size(), taken) << c.name;
    }
    // A model the hit did not take stays where it was.
    EXPECT_EQ(w.world.engine.pending_commands.has_value(), c.in_engine_slot && (c.in_world_slot || !c.ends_in_world_slot))
        << c.name;
  }
}

TEST(UnitHits, AnAreaHitUsesOnlyTheEnginePartsModel) {
  struct Case {
    bool in_engine_slot;
    std::uint8_t nested;
  };
  for (const Case c : {Case{false, 0}, Case{true, 0}, Case{true, 1}, Case{false, 1}}) {
    UnitHitWorld w(testing::MonsTagBuilder().u16(414, 0xFFFF));
    w.world.engine.pending_commands.reset();
    if (c.in_engine_slot) w.world.engine.pending_commands = fixtures::actions_with_ids({1});
    w.world.nested_run = c.nested;
    w.world.detached_actions = fixtures::actions_with_ids({1, 2});
    w.world.detached_context = 9;
    ASSERT_TRUE(w.blast(kVictimId, hit_damage(0, 0, 10), 10)) << c.in_engine_slot << " " << int{c.nested};
    EXPECT_EQ(w.unit(kHitVictim).body.vitality, 90);
    EXPECT_EQ(w.world.engine.pending_commands.has_value(), c.in_engine_slot);
    ASSERT_TRUE(w.world.detached_actions);
    EXPECT_EQ(w.world.detached_actions->actions.size(), 2u);
    EXPECT_EQ(w.world.detached_context, 9u);
  }
}

TEST(UnitHits, AHeldUnitLosesItsRecoveryModeWhenKilled) {
  struct Case {
    std::uint8_t mode;
    std::uint8_t recovery_after;
  };
  for (const Case c : {Case{14, 0}, Case{1, 3}}) {
    UnitHitWorld w;
    w.unit(kHitVictim).body.vitality = 30;
    w.unit(kHitVictim).motion_mode = c.mode;
    w.unit(kHitVictim).recovery_mode = 3;
    ASSERT_TRUE(w.shoot(kVictimId, hit_damage(0, 0, 50), 0.0f, kNoOwner)) << int{c.mode};
    EXPECT_EQ(w.unit(kHitVictim).id, 0) << int{c.mode};
    EXPECT_EQ(w.unit(kHitVictim).recovery_mode, c.recovery_after) << int{c.mode};
  }
}

}  // namespace
}  // namespace tamarack::sim
