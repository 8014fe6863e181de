#include "tamarack/sim/world_phases.hpp"

#include <gtest/gtest.h>

#include "tick_services_fixture.hpp"

namespace tamarack::sim {
namespace {

using fixtures::note;
using fixtures::recording_services;
using fixtures::tick_calls;

SimWorld phase_world() {
  SimWorld world = new_sim_world(1234);
  world.engine_error.reset();
  return world;
}

LightningBolt bolt_with_id(std::uint16_t id) {
  LightningBolt bolt;
  bolt.bolt_id = id;
  return bolt;
}

TEST(LightningPhase, BoltsAdvanceInAscendingIdOrderEachIdOnce) {
  SimWorld world = phase_world();
  world.engine.lightning_bolts = {bolt_with_id(5), bolt_with_id(3), bolt_with_id(0)};
  TickServices services = recording_services();
  // Advancing bolt 0 removes it, as a finished bolt is, and bolt 3 makes a new bolt 1 that this
  // tick no longer reaches.
  services.advance_lightning_bolt = [](EngineWorld& engine, std::size_t i) -> std::optional<BoltResult> {
    const std::uint16_t id = engine.lightning_bolts[i].bolt_id;
    note("bolt id", id);
    if (id == 0) engine.lightning_bolts.erase(engine.lightning_bolts.begin() + static_cast<std::ptrdiff_t>(i));
    if (id == 3) engine.lightning_bolts.push_back(bolt_with_id(1));
    return std::nullopt;
  };
  run_lightning_phase(world, 9, services);
  EXPECT_EQ(tick_calls(), (std::vector<std::string>{"bolt id 0", "bolt id 3", "bolt id 5"}));
  EXPECT_EQ(world.engine.lightning_bolts.size(), 3u);
}

TEST(LightningPhase, AStrikeDamagesAndStainsWithOneDrawAtSite241) {
  SimWorld world = phase_world();
  world.engine.lightning_bolts = {bolt_with_id(1)};
  TickServices services = recording_services();
  services.advance_lightning_bolt = [](EngineWorld& engine, std::size_t) -> std::optional<BoltResult> {
    engine.lightning_bolts.clear();
    BoltResult bolt;
    bolt.strikes = {WorldPoint{10, 20, 30}, WorldPoint{-1, -2, -3}};
    bolt.explosion_id = common::TagId::from_be(77);
    bolt.flags = kBoltDamages | kBoltStains;
    bolt.stain_type = 4;
    bolt.stain_word = 9;
    return bolt;
  };
  services.apply_explosion_damage = [](SimWorld& w, std::uint32_t t, common::TagId id, const DamageDefinition&,
                                       std::uint32_t, std::uint32_t victim_kind, std::uint32_t,
                                       const std::optional<WorldPoint>& p) {
    EXPECT_EQ(w.damage_source.kind, kDamageSourceEnvironment);
    EXPECT_EQ(w.damage_source.owner_word, 0xFFFF);
    EXPECT_EQ(w.damage_source.owner_index, 0xFFFF);
    EXPECT_EQ(victim_kind, 0u);
    note("explosion " + std::to_string(id.be()) + " at " + std::to_string(p->x) + " tick " + std::to_string(t));
    return GroupReport{kNoGroupReport, {}};
  };
  const std::uint32_t state = world.rng_state;
  run_lightning_phase(world, 12, services);
  EXPECT_EQ(tick_calls(), (std::vector<std::string>{"explosion 77 at 10 tick 12", "explosion 77 at -1 tick 12"}));
  EXPECT_EQ(world.damage_source, DamageSource{});
  ASSERT_EQ(world.stains.size(), 2u);
  const std::uint32_t first = rng_step(state);
  const std::uint32_t second = rng_step(first);
  EXPECT_EQ(world.stains[0], (MeshStain{9, 10, 20, 30, 4, static_cast<std::uint16_t>(first >> 16)}));
  EXPECT_EQ(world.stains[1].random_word, static_cast<std::uint16_t>(second >> 16));
  EXPECT_EQ(world.draw_counts.count(kStainSite), 2u);
  ASSERT_EQ(world.front.world_events.size(), 2u);
  EXPECT_EQ(world.front.world_events[0], (WorldEvent{12, StainMesh{world.stains[0]}}));
}

TEST(LightningPhase, DamageWithoutStainBitDrawsNothing) {
  SimWorld world = phase_world();
  world.engine.lightning_bolts = {bolt_with_id(1)};
  TickServices services = recording_services();
  services.advance_lightning_bolt = [](EngineWorld& engine, std::size_t) -> std::optional<BoltResult> {
    engine.lightning_bolts.clear();
    BoltResult bolt;
    bolt.strikes = {WorldPoint{}};
    bolt.flags = kBoltDamages;
    bolt.stain_type = 4;
    return bolt;
  };
  services.apply_explosion_damage = [](SimWorld&, std::uint32_t, common::TagId, const DamageDefinition&,
                                       std::uint32_t, std::uint32_t, std::uint32_t,
                                       const std::optional<WorldPoint>&) {
    note("explosion");
    return GroupReport{kNoGroupReport, {}};
  };
  const std::uint32_t state = world.rng_state;
  run_lightning_phase(world, 1, services);
  EXPECT_EQ(tick_calls(), std::vector<std::string>{"explosion"});
  EXPECT_EQ(world.rng_state, state);
  EXPECT_TRUE(world.stains.empty());
  EXPECT_TRUE(world.front.world_events.empty());
}

Monster target_monster(std::uint16_t id, std::uint32_t handle, std::int16_t key) {
  Monster m;
  m.id = id;
  m.body.model_handle = handle;
  m.body.serial_word = key;
  return m;
}

// A world with unit 11 (object 40, key 2) under extra state.
SimWorld one_target_world() {
  SimWorld world = phase_world();
  world.engine.monsters = {target_monster(11, 40, 2)};
  world.monster_extras.insert_or_assign(11, MonsterExtras{});
  return world;
}

ExpandingExplosion growing(std::uint16_t slot, std::int16_t rate, std::int16_t final_radius) {
  ExpandingExplosion explosion;
  explosion.slot = slot;
  explosion.definition.values[6] = static_cast<std::uint16_t>(rate);
  explosion.final_radius = final_radius;
  return explosion;
}

ExplosionVictim unit_victim(std::uint32_t id, std::int32_t object, std::uint16_t key, std::uint16_t distance) {
  return ExplosionVictim{kTargetUnit, id, 0, object, key, distance, kTargetClassUnit};
}

TEST(ExpandingExplosions, ReachedVictimsAreHitOnceWithTheirFalloffAndTheExplosionEndsAtItsRadius) {
  SimWorld world = one_target_world();
  ExpandingExplosion explosion = growing(1, 50, 100);
  explosion.victims = {unit_victim(11, 40, 2, 40), unit_victim(99, 41, 0, 10), unit_victim(11, 40, 3, 20),
                       unit_victim(11, 40, 2, 60)};
  world.expanding_explosions = {explosion};
  TickServices services = recording_services();
  services.damage_target = [](SimWorld&, std::uint32_t, const TargetRef& target,
                              const DamageRequest& request) -> EngineResult<GroupReport> {
    note("hit unit " + std::to_string(target.id) + " falloff " + std::to_string(request.falloff) + " site " +
         std::to_string(request.site));
    return GroupReport{};
  };
  run_expanding_explosions_phase(world, 3, services);
  // Radius 50: the first victim is hit; the vanished one and the one whose key changed are passed.
  EXPECT_EQ(tick_calls(), std::vector<std::string>{"hit unit 11 falloff 180 site 129"});
  ASSERT_EQ(world.expanding_explosions.size(), 1u);
  const auto& victims = world.expanding_explosions[0].victims;
  EXPECT_EQ(victims[0].distance, kVictimHit);
  EXPECT_EQ(victims[1].distance, kVictimHit);
  EXPECT_EQ(victims[2].distance, kVictimHit);
  EXPECT_EQ(victims[3].distance, 60);
  EXPECT_EQ(world.expanding_explosions[0].current_radius, 50);
  EXPECT_EQ(world.expanding_explosions[0].done_this_tick, 1);

  run_expanding_explosions_phase(world, 4, services);  // radius 100: the last victim, then the end
  EXPECT_EQ(tick_calls().back(), "hit unit 11 falloff 141 site 129");
  EXPECT_EQ(tick_calls().size(), 2u);
  EXPECT_TRUE(world.expanding_explosions.empty());
}

TEST(ExpandingExplosions, SlotsGrowInOrderAndHitErrorsFillOnlyAnEmptySlot) {
  SimWorld world = one_target_world();
  ExpandingExplosion later = growing(8, 1, 5);
  later.victims = {unit_victim(11, 40, 2, 0)};
  later.attacker = 8;
  ExpandingExplosion sooner = later;
  sooner.slot = 2;
  sooner.attacker = 2;
  world.expanding_explosions = {later, sooner};
  world.engine_error = EngineError{"held", 9};
  TickServices services = recording_services();
  services.damage_target = [](SimWorld&, std::uint32_t, const TargetRef&,
                              const DamageRequest& request) -> EngineResult<GroupReport> {
    note("hit from " + std::to_string(request.attacker));
    return std::unexpected(EngineError{"hit failed", 3});
  };
  run_expanding_explosions_phase(world, 3, services);
  EXPECT_EQ(tick_calls(), (std::vector<std::string>{"hit from 2", "hit from 8"}));
  EXPECT_EQ(world.engine_error, (EngineError{"held", 9}));
  ASSERT_EQ(world.expanding_explosions.size(), 2u);
  EXPECT_EQ(world.expanding_explosions[0].current_radius, 1);

  world.engine_error.reset();
  world.expanding_explosions[0].victims[0].distance = 0;
  run_expanding_explosions_phase(world, 4, services);
  EXPECT_EQ(world.engine_error, (EngineError{"hit failed", 3}));
}

TEST(ExpandingExplosions, VictimsResolveWhileTheyKeepTheirObjectAndKey) {
  SimWorld world = one_target_world();
  world.engine.monsters.push_back(target_monster(12, 50, 3));
  world.monster_extras.insert_or_assign(12, MonsterExtras{});
  ProjectileRecord listed;
  listed.body.model_handle = 70;
  listed.world_serial = 321;
  world.front.projectile_list.records = {listed};
  MapItem item;
  item.body.model_handle = 80;
  item.body.kind = kBodyHittableItem;
  world.engine.map_items = {item};
  std::vector<TargetRef> scratch;
  const auto resolve = [&](ExplosionVictim victim) {
    const auto found = resolve_victim(world, DamageSource{}, victim, scratch);
    return found ? std::optional<std::uint32_t>(found->kind) : std::nullopt;
  };
  EXPECT_EQ(resolve(unit_victim(11, 40, 2, 0)), kTargetUnit);
  EXPECT_EQ(resolve(unit_victim(12, 40, 3, 0)), std::nullopt);  // another object now
  EXPECT_EQ(resolve(unit_victim(12, 50, 4, 0)), std::nullopt);  // another key
  EXPECT_EQ(resolve(ExplosionVictim{kTargetProjectile, 321, 0, 70, 0, 0, 3}), kTargetProjectile);
  EXPECT_EQ(resolve(ExplosionVictim{kTargetItem, 80, 0, 80, 0, 0, 4}), kTargetItem);
  EXPECT_EQ(resolve(ExplosionVictim{kTargetItem, 81, 0, 81, 0, 0, 4}), std::nullopt);
}

SimWorld burning_world(std::size_t cells) {
  SimWorld world = phase_world();
  world.engine.fire_active = 1;
  for (std::size_t j = 0; j < cells; ++j) {
    world.engine.fire_cells.push_back(FireCell{1, static_cast<std::int16_t>(j), 2, 0, 5, 6, 7});
  }
  Terrain& terrain = world.engine.terrain.mut();
  terrain.width = 4;
  terrain.height = 4;
  terrain.cell_words.assign(16, 0);
  return world;
}

TEST(FirePhase, CellsAreDamagedWhenTheirPositionMatchesTheTickModuloEight) {
  SimWorld world = burning_world(24);
  world.engine.fire_cells[21].in_use = 0x100;  // only the low byte counts: not in use
  TickServices services = recording_services();
  services.apply_fire_damage = [](SimWorld& w, std::uint32_t t, std::uint32_t attacker,
                                  const WorldPoint& p) -> EngineResult<void> {
    EXPECT_EQ(w.damage_source.kind, kDamageSourceEnvironment);
    EXPECT_EQ(w.damage_source.owner_word, 5);
    EXPECT_EQ(w.damage_source.owner_index, 6);
    note("burn x " + std::to_string(p.x) + " y " + std::to_string(p.y) + " attacker " + std::to_string(attacker) +
         " tick " + std::to_string(t));
    return {};
  };
  run_fire_phase(world, 13, services);
  EXPECT_EQ(tick_calls(), (std::vector<std::string>{"fire start", "burn x 2816 y 1280 attacker 7 tick 13",
                                                    "burn x 6912 y 1280 attacker 7 tick 13"}));
  EXPECT_EQ(world.damage_source, DamageSource{});
}

TEST(FirePhase, ADamageErrorEndsThePhaseAtOnce) {
  SimWorld world = burning_world(16);
  TickServices services = recording_services();
  services.apply_fire_damage = [](SimWorld&, std::uint32_t, std::uint32_t, const WorldPoint&) -> EngineResult<void> {
    note("burn");
    return std::unexpected(EngineError{"burn failed", 12});
  };
  services.finish_fire_step = [](EngineWorld&) -> EngineResult<void> {
    note("finish");
    return {};
  };
  run_fire_phase(world, 0, services);
  EXPECT_EQ(tick_calls(), (std::vector<std::string>{"fire start", "burn"}));
  EXPECT_EQ(world.engine_error, (EngineError{"burn failed", 12}));
}

TEST(FirePhase, SpreadQueuesNeighboursInOrderThenIgnitesEachQueuedCell) {
  SimWorld world = burning_world(1);
  world.engine.fire_cells[0] = FireCell{1, 1, 1, 40000, 0, 0, 0};
  TickServices services = recording_services();
  services.start_fire_step = [](EngineWorld&, EngineRng) -> EngineResult<bool> { return true; };
  services.apply_fire_damage = [](SimWorld&, std::uint32_t, std::uint32_t, const WorldPoint&) -> EngineResult<void> {
    return {};
  };
  services.propose_fire_spread = [](EngineWorld&, EngineRng, std::vector<FireRecord>& out, const FireCell& fire,
                                    std::int32_t x, std::int32_t y) {
    note("propose " + std::to_string(x) + "," + std::to_string(y));
    out.push_back(FireRecord{x, y, fire.spread_chance, 0, 0, 0});
  };
  services.ignite_fire_cell = [](EngineWorld&, EngineRng, const FireRecord& r) -> EngineResult<void> {
    note("ignite " + std::to_string(r.x) + "," + std::to_string(r.y));
    if (r.x == 1 && r.y == 0) return std::unexpected(EngineError{"lit badly", 3});
    return {};
  };
  services.finish_fire_step = [](EngineWorld&) -> EngineResult<void> {
    note("finish");
    return {};
  };
  run_fire_phase(world, 3, services);
  EXPECT_EQ(tick_calls(), (std::vector<std::string>{"propose 0,1", "propose 2,1", "propose 1,0", "propose 1,2",
                                                    "ignite 0,1", "ignite 2,1", "ignite 1,0"}));
  EXPECT_EQ(world.engine_error, (EngineError{"lit badly", 3}));
}

}  // namespace
}  // namespace tamarack::sim
