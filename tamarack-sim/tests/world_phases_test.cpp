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

TEST(LightningPhase, BoltsAdvanceInAscendingKeyOrderSearchedAgainEachPass) {
  SimWorld world = phase_world();
  world.engine.lightning_bolts = {LightningBolt{5}, LightningBolt{3}, LightningBolt{-2}};
  TickServices services = recording_services();
  // Advancing a bolt removes it, as a finished bolt is.
  services.advance_lightning_bolt = [](EngineWorld& engine, std::size_t i) -> std::optional<BoltResult> {
    note("bolt key", static_cast<std::uint32_t>(engine.lightning_bolts[i].order_key));
    engine.lightning_bolts.erase(engine.lightning_bolts.begin() + static_cast<std::ptrdiff_t>(i));
    return std::nullopt;
  };
  run_lightning_phase(world, 9, services);
  // A key below 0 is never above the starting key -1.
  EXPECT_EQ(tick_calls(), (std::vector<std::string>{"bolt key 3", "bolt key 5"}));
  EXPECT_EQ(world.engine.lightning_bolts, std::vector<LightningBolt>{LightningBolt{-2}});
}

TEST(LightningPhase, AStrikeDamagesAndStainsWithOneDrawAtSite241) {
  SimWorld world = phase_world();
  world.engine.lightning_bolts = {LightningBolt{1}};
  TickServices services = recording_services();
  services.advance_lightning_bolt = [](EngineWorld& engine, std::size_t) -> std::optional<BoltResult> {
    engine.lightning_bolts.clear();
    BoltResult bolt;
    bolt.strikes = {WorldPoint{10, 20, 30}, WorldPoint{-1, -2, -3}};
    bolt.explosion_id = 77;
    bolt.flags = kBoltDamages | kBoltStains;
    bolt.stain_type = 4;
    bolt.stain_word = 9;
    return bolt;
  };
  services.apply_explosion_damage = [](SimWorld& w, std::uint32_t t, std::uint32_t id, const HitParameters&,
                                       const WorldPoint& p) {
    EXPECT_EQ(w.damage_source, (DamageSource{kDamageSourceEnvironment, -1, -1}));
    note("explosion " + std::to_string(id) + " at " + std::to_string(p.x) + " tick " + std::to_string(t));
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
  world.engine.lightning_bolts = {LightningBolt{1}};
  TickServices services = recording_services();
  services.advance_lightning_bolt = [](EngineWorld& engine, std::size_t) -> std::optional<BoltResult> {
    engine.lightning_bolts.clear();
    BoltResult bolt;
    bolt.strikes = {WorldPoint{}};
    bolt.flags = kBoltDamages;
    bolt.stain_type = 4;
    return bolt;
  };
  services.apply_explosion_damage = [](SimWorld&, std::uint32_t, std::uint32_t, const HitParameters&,
                                       const WorldPoint&) { note("explosion"); };
  const std::uint32_t state = world.rng_state;
  run_lightning_phase(world, 1, services);
  EXPECT_EQ(tick_calls(), std::vector<std::string>{"explosion"});
  EXPECT_EQ(world.rng_state, state);
  EXPECT_TRUE(world.stains.empty());
  EXPECT_TRUE(world.front.world_events.empty());
}

TEST(TimedHits, FadeTruncatesAndFloorsAtZero) {
  EXPECT_EQ(timed_hit_fade(40, 100), 180);
  EXPECT_EQ(timed_hit_fade(200, 100), 0);
  EXPECT_EQ(timed_hit_fade(7, 0), 256);
  EXPECT_EQ(timed_hit_fade(3, 100), 256 - (3 * 256) / 100);
}

Monster target_monster(std::uint16_t id, std::uint32_t handle, std::int16_t sub_id) {
  Monster m;
  m.id = id;
  m.body.model_handle = handle;
  m.body.serial_word = sub_id;
  return m;
}

// A world with unit 11 (handle 40, sub-id 2) under extra state.
SimWorld one_target_world() {
  SimWorld world = phase_world();
  world.engine.monsters = {target_monster(11, 40, 2)};
  world.monster_extras.insert_or_assign(11, MonsterExtras{});
  return world;
}

TimedHitSequence sequence_of(std::int16_t key, std::uint16_t step, std::uint16_t duration) {
  TimedHitSequence sequence;
  sequence.order_key = key;
  sequence.step = step;
  sequence.duration = duration;
  return sequence;
}

TEST(TimedHits, DueEntriesLandOnceWithTheirFadeAndVanishedTargetsAreMarkedDone) {
  SimWorld world = one_target_world();
  TimedHitSequence sequence = sequence_of(1, 50, 100);
  sequence.entries = {TimedHitEntry{kTimedHitUnit, 11, 0, 40, 2, 40}, TimedHitEntry{kTimedHitUnit, 99, 0, 41, 0, 10},
                      TimedHitEntry{kTimedHitUnit, 11, 0, 40, 2, 60}};
  world.timed_hits = {sequence};
  TickServices services = recording_services();
  services.apply_timed_hit = [](SimWorld&, std::uint32_t, const TimedHitTarget& target,
                                const HitRequest& request) -> EngineResult<void> {
    note("hit monster " + std::to_string(target.index) + " fade " + std::to_string(request.fade) + " word " +
         std::to_string(request.word));
    return {};
  };
  run_timed_hit_phase(world, 3, services);
  EXPECT_EQ(tick_calls(), std::vector<std::string>{"hit monster 0 fade 180 word 129"});
  ASSERT_EQ(world.timed_hits.size(), 1u);
  const auto& entries = world.timed_hits[0].entries;
  EXPECT_EQ(entries[0].time, kTimedHitDone);
  EXPECT_EQ(entries[1].time, kTimedHitDone);  // its target vanished
  EXPECT_EQ(entries[2].time, 60);
  EXPECT_EQ(world.timed_hits[0].active, 0);

  run_timed_hit_phase(world, 4, services);  // counter 100: the last entry lands, the sequence ends
  EXPECT_EQ(tick_calls().back(), "hit monster 0 fade 141 word 129");
  EXPECT_TRUE(world.timed_hits.empty());
}

TEST(TimedHits, SequencesRunInKeyOrderAndHitErrorsFillOnlyAnEmptySlot) {
  SimWorld world = one_target_world();
  TimedHitSequence later = sequence_of(8, 1, 5);
  later.entries = {TimedHitEntry{kTimedHitUnit, 11, 0, 40, 2, 0}};
  TimedHitSequence sooner = later;
  sooner.order_key = 2;
  world.timed_hits = {later, sooner};
  world.engine_error = EngineError{"held", 9};
  TickServices services = recording_services();
  services.apply_timed_hit = [](SimWorld&, std::uint32_t, const TimedHitTarget&,
                                const HitRequest&) -> EngineResult<void> {
    note("hit");
    return std::unexpected(EngineError{"hit failed", 3});
  };
  run_timed_hit_phase(world, 3, services);
  EXPECT_EQ(tick_calls().size(), 2u);
  EXPECT_EQ(world.engine_error, (EngineError{"held", 9}));
  ASSERT_EQ(world.timed_hits.size(), 2u);
  EXPECT_EQ(world.timed_hits[0].counter, 1);
  EXPECT_EQ(world.timed_hits[1].counter, 1);
}

TEST(TimedHits, TargetResolution) {
  SimWorld world = phase_world();
  world.engine.monsters = {target_monster(11, 40, 2), target_monster(12, 50, 3)};
  world.engine.monsters[1].body.model_state = kModelStateNoBody;
  world.monster_extras.insert_or_assign(11, MonsterExtras{});
  world.monster_extras.insert_or_assign(12, MonsterExtras{});
  SceneryObject object;
  object.body.model_handle = 60;
  object.body.serial_word = 4;
  world.engine.objects = {object, object};
  world.engine.objects[0].excluded = 1;
  ProjectileRecord listed;
  listed.body.model_handle = 70;
  listed.sequence_number = 321;
  world.front.projectile_list.records = {listed};
  MapItem item;
  item.body.model_handle = 80;
  world.engine.map_items = {item};

  const auto resolve = [&](TimedHitEntry entry) { return resolve_timed_hit_target(world, entry); };
  EXPECT_EQ(resolve({kTimedHitUnit, 11, 0, 40, 2, 0}), (TimedHitTarget{kTimedHitUnit, 0, 11}));
  EXPECT_EQ(resolve({kTimedHitUnit, 12, 0, 50, 3, 0}), std::nullopt);  // its monster is skipped
  EXPECT_EQ(resolve({kTimedHitObject, 0, 1, 60, 4, 0}), (TimedHitTarget{kTimedHitObject, 1, 0}));
  EXPECT_EQ(resolve({kTimedHitObject, 0, 0, 60, 4, 0}), (TimedHitTarget{kTimedHitObject, 1, 0}));
  EXPECT_EQ(resolve({kTimedHitUnit, 5, 0, 70, 0, 0}), (TimedHitTarget{kTimedHitChangeRecord, 0, 321}));
  EXPECT_EQ(resolve({kTimedHitUnit, 5, 0, 80, 0, 0}), (TimedHitTarget{kTimedHitItem, 0, 5}));
  EXPECT_EQ(resolve({kTimedHitUnit, 5, 0, 90, 0, 0}), std::nullopt);
}

SimWorld burning_world(std::size_t cells) {
  SimWorld world = phase_world();
  world.engine.fire_active = 1;
  for (std::size_t j = 0; j < cells; ++j) {
    world.engine.fire_cells.push_back(FireCell{1, static_cast<std::int16_t>(j), 2, 5, 6});
  }
  Terrain& terrain = world.engine.terrain.mut();
  terrain.width = 4;
  terrain.height = 4;
  terrain.cell_words.assign(16, 0);
  return world;
}

TEST(FirePhase, CellsAreDamagedWhenTheirPositionMatchesTheTickModuloEight) {
  SimWorld world = burning_world(24);
  world.engine.fire_cells[21].active = 0;
  TickServices services = recording_services();
  services.apply_fire_damage = [](SimWorld& w, std::uint32_t t, std::uint16_t word,
                                  const WorldPoint& p) -> EngineResult<void> {
    EXPECT_EQ(w.damage_source, (DamageSource{kDamageSourceEnvironment, 5, 6}));
    note("burn x " + std::to_string(p.x) + " y " + std::to_string(p.y) + " word " + std::to_string(word) + " tick " +
         std::to_string(t));
    return {};
  };
  run_fire_phase(world, 13, services);
  EXPECT_EQ(tick_calls(), (std::vector<std::string>{"fire start", "burn x 2816 y 1280 word 6 tick 13",
                                                    "burn x 6912 y 1280 word 6 tick 13"}));
  EXPECT_EQ(world.damage_source, DamageSource{});
}

TEST(FirePhase, ADamageErrorEndsThePhaseAtOnce) {
  SimWorld world = burning_world(16);
  TickServices services = recording_services();
  services.apply_fire_damage = [](SimWorld&, std::uint32_t, std::uint16_t, const WorldPoint&) -> EngineResult<void> {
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

TEST(FirePhase, SpreadProposesNeighboursInOrderAndIgnitesWhenTheChanceReachesTheDraw) {
  SimWorld world = burning_world(1);
  world.engine.fire_cells[0] = FireCell{1, 1, 1, 0, 0};
  // Cell (0, 1): both nibbles select -32768, the chance 32768. Cell (2, 1): one does, 16384.
  world.engine.terrain.mut().cell_words[1 * 4 + 0] = 0x44;
  world.engine.terrain.mut().cell_words[1 * 4 + 2] = 0x04;
  TickServices services = recording_services();
  services.start_fire_step = [](EngineWorld&, EngineRng) -> EngineResult<bool> { return true; };
  services.apply_fire_damage = [](SimWorld&, std::uint32_t, std::uint16_t, const WorldPoint&) -> EngineResult<void> {
    return {};
  };
  services.propose_fire_spread = [](EngineWorld&, EngineRng, std::vector<FireProposal>& out, std::size_t cell,
                                    std::int32_t x, std::int32_t y) {
    note("propose " + std::to_string(x) + "," + std::to_string(y));
    out.push_back(FireProposal{x, y, cell});
  };
  services.ignite_fire_cell = [](EngineWorld&, EngineRng, const FireProposal& p) -> EngineResult<void> {
    note("ignite " + std::to_string(p.x) + "," + std::to_string(p.y));
    return {};
  };
  services.finish_fire_step = [](EngineWorld&) -> EngineResult<void> {
    note("finish");
    return {};
  };
  // The draws at site 137 from this state.
  world.rng_state = 0x10000000;
  std::uint32_t state = world.rng_state;
  std::vector<std::uint16_t> draws;
  for (int i = 0; i < 4; ++i) {
    state = rng_step(state);
    draws.push_back(static_cast<std::uint16_t>(state >> 16));
  }
  run_fire_phase(world, 3, services);
  std::vector<std::string> expected = {"propose 0,1", "propose 2,1", "propose 1,0", "propose 1,2"};
  if (draws[0] <= 32768) expected.push_back("ignite 0,1");
  if (draws[1] <= 16384) expected.push_back("ignite 2,1");
  expected.push_back("finish");
  EXPECT_EQ(tick_calls(), expected);
  EXPECT_EQ(world.draw_counts.count(kFireSpreadSite), 4u);
  EXPECT_NE(draws[0], 0);
}

TEST(FirePhase, ChanceFromTheCellWordsTwoNibbles) {
  EXPECT_EQ(fire_chance(0x00), 0);
  EXPECT_EQ(fire_chance(0x44), 32768);
  EXPECT_EQ(fire_chance(0x4E), 32768);
  EXPECT_EQ(fire_chance(0x09), 16384);
  EXPECT_EQ(fire_chance(0xF1), 16384);
  EXPECT_EQ(fire_chance(0x1F00), 0);
}

}  // namespace
}  // namespace tamarack::sim
