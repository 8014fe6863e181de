#include "tamarack/sim/world_update.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>

#include "tamarack/sim/model_tag.hpp"
#include "tick_services_fixture.hpp"

namespace tamarack::sim {
namespace {

using fixtures::recording_services;
using fixtures::tick_calls;

SimWorld update_world_fixture(std::uint16_t play_mode = 2) {
  SimWorld world = new_sim_world(1234);
  world.engine_error.reset();
  world.play_mode = play_mode;
  return world;
}

std::shared_ptr<const ModelAnimation> two_frame_animation() {
  auto animation = std::make_shared<ModelAnimation>();
  animation->animation.ticks_per_frame = 0;
  animation->frames.resize(2);
  return animation;
}

// A world in which every phase finds something to do.
SimWorld busy_world() {
  SimWorld world = update_world_fixture();
  world.engine.lightning_bolts = {LightningBolt{}};
  world.engine.mesh_effect_requests.emplace_back();
  world.engine.monsters.push_back(Monster{});
  world.engine.monsters.back().id = 11;
  world.engine.monsters.back().body.model_handle = 40;
  world.monster_extras.insert_or_assign(11, MonsterExtras{});
  ExpandingExplosion explosion;
  explosion.definition.values[6] = 1;  // grows by 1 a tick
  explosion.final_radius = 5;
  explosion.victims = {ExplosionVictim{kTargetUnit, 11, 0, 40, 0, 0, kTargetClassUnit}};
  world.expanding_explosions = {explosion};
  world.engine.particle_system.kind = 0;
  world.engine.attack_requests = {AttackRequest{0}, AttackRequest{1}};
  world.engine.fire_active = 1;
  world.engine.connectors.emplace_back();
  ModelInstance instance;
  instance.playing = 1;
  instance.animation = two_frame_animation();
  world.engine.model_animations.instances = {instance};
  return world;
}

TEST(WorldUpdate, PhasesRunInTheirFixedOrder) {
  SimWorld world = busy_world();
  const TickResult result = update_world(world, 0, recording_services());
  EXPECT_EQ(tick_calls(), (std::vector<std::string>{"bolt 0", "flight 0", "engine 0", "mesh effects", "map actions 0",
                                                    "explosion victim 0", "phase cycle", "attacks 0", "fire start",
                                                    "connectors", "animation 0", "flags full 0"}));
  EXPECT_EQ(result.tick, 1u);
  EXPECT_EQ(world.tick, 1u);
}

TEST(WorldUpdate, AHeldErrorLeavesOnlyThePhasesThatAlwaysRun) {
  SimWorld world = busy_world();
  world.engine_error = EngineError{"engine step failed", 99};
  world.world_countdown = 3;
  const std::uint64_t hash = world.state_hash;
  update_world(world, 0, recording_services());
  EXPECT_EQ(tick_calls(), (std::vector<std::string>{"flight 0", "explosion victim 0", "flags light 0"}));
  EXPECT_EQ(world.tick, 1u);
  EXPECT_EQ(world.world_countdown, 2);
  EXPECT_NE(world.state_hash, hash);
}

TEST(WorldUpdate, AnEnvironmentErrorStopsTheRestOfItsStep) {
  SimWorld world = busy_world();
  TickServices services = recording_services();
  services.update_phase_cycle = [](EngineWorld&, EngineRng) -> EngineResult<void> {
    fixtures::note("phase cycle");
    return std::unexpected(EngineError{"cycle", 5});
  };
  services.update_flag_state = [](EngineWorld& engine, std::uint32_t t, std::uint32_t, std::optional<EngineRng> rng) {
    fixtures::note(rng ? "flags full" : "flags light", t);
    engine.pending_warning = EngineError{"flags", 6};
  };
  update_world(world, 0, services);
  EXPECT_EQ(tick_calls(), (std::vector<std::string>{"bolt 0", "flight 0", "engine 0", "mesh effects", "map actions 0",
                                                    "explosion victim 0", "phase cycle", "flags light 0"}));
  EXPECT_EQ(world.engine_error, (EngineError{"cycle", 5}));
}

TEST(WorldUpdate, TheFlagPhasesErrorFillsAnEmptySlot) {
  SimWorld world = update_world_fixture();
  TickServices services = recording_services();
  services.update_flag_state = [](EngineWorld& engine, std::uint32_t, std::uint32_t, std::optional<EngineRng>) {
    engine.pending_warning = EngineError{"flags", 6};
  };
  update_world(world, 0, services);
  EXPECT_EQ(world.engine_error, (EngineError{"flags", 6}));
}

TEST(WorldUpdate, MapActionStepOnEveryTick) {
  // The step itself works on every 32nd tick only.
  SimWorld world = update_world_fixture();
  TickServices services = recording_services();
  for (int i = 0; i <= 64; ++i) update_world(world, 0, services);
  std::vector<std::string> steps;
  std::ranges::copy_if(tick_calls(), std::back_inserter(steps), [](const std::string& c) { return c.starts_with("map"); });
  ASSERT_EQ(steps.size(), 65u);
  EXPECT_EQ(steps[1], "map actions 1");
  EXPECT_EQ(steps[64], "map actions 64");
}

TEST(WorldUpdate, DriftingValuesMoveByTheStepWithoutOvershoot) {
  SimWorld world = update_world_fixture();
  WindState wind;
  wind.countdown() = 100;
  wind.words[1] = 100;
  wind.words[3] = 3;
  wind.words[10] = 0;
  wind.words[13] = 10;
  wind.words[11] = 20;
  wind.words[14] = 12;
  world.engine.wind_state = wind;
  std::vector<std::int32_t> seen;
  for (int i = 0; i < 5; ++i) {
    update_world(world, 0, recording_services());
    seen.push_back(world.engine.wind_state->words[10]);
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{3, 6, 9, 10, 10}));
  EXPECT_EQ(world.engine.wind_state->words[11], 12);
  EXPECT_EQ(world.engine.wind_state->countdown(), 95);
}

TEST(WorldUpdate, DriftTimerRunningOutRedrawsAtSite478) {
  SimWorld world = update_world_fixture();
  WindState wind;
  wind.countdown() = 1;
  wind.words[1] = 40;
  wind.words[2] = 0x100;
  world.engine.wind_state = wind;
  const std::uint32_t state = world.rng_state;
  update_world(world, 0, recording_services());
  EXPECT_EQ(world.draw_counts.count(kDriftSite), 1u);
  EXPECT_EQ(world.engine.wind_state->countdown(), 40 + static_cast<std::int32_t>(rng_step(state) >> 24));
}

TEST(WorldUpdate, WorldCountdownMovesTowardsZeroAndMinusOne) {
  for (const auto& [start, ticks, end] : std::vector<std::tuple<int, int, int>>{{-5, 4, -1}, {-5, 9, -1}, {5, 5, 0},
                                                                                 {5, 9, 0}, {-1, 2, -1}}) {
    SimWorld world = update_world_fixture();
    world.world_countdown = start;
    for (int i = 0; i < ticks; ++i) update_world(world, 0, recording_services());
    EXPECT_EQ(world.world_countdown, end) << start << " after " << ticks;
  }
}

TEST(WorldUpdate, FirstSyncCheckOnThe170thUpdateThenEvery171) {
  SimWorld world = update_world_fixture(2);
  world.rng_checkpoint = RngCheckpoint{0xAABBCCDD, 512};
  std::vector<int> queued_at;
  for (int update = 1; update <= 170 + 171; ++update) {
    update_world(world, 0, recording_services());
    if (!world.local_commands.empty()) {
      queued_at.push_back(update);
      world.local_commands.clear();
    }
  }
  EXPECT_EQ(queued_at, (std::vector<int>{170, 341}));

  SimWorld replay = update_world_fixture(0);
  for (int update = 1; update <= 200; ++update) update_world(replay, 0, recording_services());
  EXPECT_TRUE(replay.local_commands.empty());
}

TEST(WorldUpdate, SyncCheckCarriesTheCheckpoint) {
  SimWorld world = update_world_fixture(2);
  world.periodic_countdown = 0;
  world.rng_checkpoint = RngCheckpoint{0xAABBCCDD, 512};
  update_world(world, 0, recording_services());
  ASSERT_EQ(world.local_commands.size(), 1u);
  const DecodedCommand& command = std::get<local::Decoded>(world.local_commands[0]).command;
  EXPECT_EQ(command.kind, kSyncCheckKind);
  EXPECT_EQ(command.player, 0);
  EXPECT_EQ(command.raw_payload, (std::vector<std::uint8_t>{0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 2, 0}));
  EXPECT_EQ(world.periodic_countdown, kSyncCountdown);
}

SimWorld ending_network_world(std::int32_t version) {
  SimWorld world = update_world_fixture(1);
  world.control_queue.emplace();
  world.engine.gameplay_version = version;
  world.engine.game_options = 0x80;
  world.engine.game_state = 5;
  world.engine.end_countdown = 1;
  world.engine.players_record.slots = {PlayerSlot{0, 0, 0, 1, 1}};
  world.engine.local_player = 0;
  return world;
}

TEST(WorldUpdate, NetworkedEndQueuesAPauseRequestFromVersion1842) {
  SimWorld old = ending_network_world(1841);
  update_world(old, 0, recording_services());
  EXPECT_EQ(old.engine.game_over, 1);
  EXPECT_TRUE(old.local_commands.empty());

  SimWorld world = ending_network_world(1842);
  update_world(world, 0, recording_services());
  ASSERT_EQ(world.local_commands.size(), 1u);
  const DecodedCommand& command = std::get<local::Decoded>(world.local_commands[0]).command;
  EXPECT_EQ(command.kind, kUndecodedCommandKind);
  EXPECT_EQ(command.raw_kind, 23);
  EXPECT_EQ(command.player, 255);
  EXPECT_EQ(command.raw_payload, (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(world.final_results.size(), 1u);
  EXPECT_NE(std::ranges::find(tick_calls(), "final results"), tick_calls().end());
}

TEST(WorldUpdate, FinalResultsOnlyForAnIncludedLocalPlayerUnderNetworkedEnd) {
  SimWorld world = ending_network_world(1842);
  world.engine.players_record.slots[0].flags = kSlotNotPlaying;
  update_world(world, 0, recording_services());
  EXPECT_TRUE(world.final_results.empty());

  SimWorld local = ending_network_world(1842);
  local.engine.game_options = 0;
  local.engine.players_record.slots.clear();
  update_world(local, 0, recording_services());
  EXPECT_EQ(local.final_results.size(), 1u);
}

TEST(WorldUpdate, GameStartClearsThePlanningLockAndMotionBit23) {
  for (const std::int32_t version : {1709, 1710}) {
    SimWorld world = update_world_fixture();
    world.engine.gameplay_version = version;
    world.engine.game_state = 0;
    world.engine.end_countdown = 1;
    world.planning_lock = 1;
    world.engine.monsters.push_back(Monster{});
    world.engine.monsters.back().flags2 = 0x00800001;
    update_world(world, 0, recording_services());
    EXPECT_EQ(world.planning_lock, 0);
    EXPECT_EQ(world.engine.monsters[0].flags2, version >= 1710 ? 1u : 0x00800001u);
  }
}

TEST(WorldUpdate, AResultMarksFlagsFinishedAndPausesAReplay) {
  for (const std::uint16_t mode : {0, 2}) {
    SimWorld world = update_world_fixture(mode);
    world.engine.world_flags = kWorldResultRecorded;
    update_world(world, 0, recording_services());
    EXPECT_EQ(world.engine.flags_finished, 1);
    EXPECT_EQ(world.engine.replay_finished, mode == 0 ? 1 : 0);
    EXPECT_EQ((world.engine.world_flags & kWorldPaused) != 0, mode == 0);
  }
}

TEST(WorldUpdate, AttachmentsFollowTheirObject) {
  SimWorld world = update_world_fixture();
  ProjectileRecord gone;
  gone.body.model_handle = 5;
  gone.state = kProjectileInactive;
  gone.x = 1;
  ProjectileRecord listed = gone;
  listed.state = 0;
  listed.x = 70;
  listed.y = 80;
  ConvertedProjectile handed;
  handed.body.model_handle = 6;
  handed.x = 90;
  handed.y = 100;
  world.front.projectile_list.records = {gone, listed};
  world.engine.converted_projectiles = {handed};
  world.engine.attachments = {Attachment{5, 0, 0, 0}, Attachment{6, 0, 0, 0}, Attachment{7, 3, 4, 0},
                              Attachment{5, 0, 0, kAttachmentInactive}};
  update_world(world, 0, recording_services());
  EXPECT_EQ(world.engine.attachments,
            (std::vector<Attachment>{{5, 70, 80, 0}, {6, 90, 100, 0}, {7, 3, 4, 0}, {5, 0, 0, kAttachmentInactive}}));
}

TEST(WorldUpdate, ConditionValuesCopiedIntoTakingPartExtras) {
  SimWorld world = update_world_fixture();
  for (const std::uint16_t id : {1, 2, 3}) {
    Monster m;
    m.id = id;
    m.body.vitality = 40000;
    m.body.maximum_vitality = -5;
    world.engine.monsters.push_back(m);
    MonsterExtras extras;
    extras.vitality = id == 3 ? 0 : 1;
    extras.engagement_state = id == 2 ? kEngagementLeftAlone : kEngagementIdle;
    world.monster_extras.insert_or_assign(id, extras);
  }
  world.engine.monsters[0].body.maximum_vitality = 70;
  update_world(world, 0, recording_services());
  const auto vitality = [&](std::uint32_t id) {
    const MonsterExtras* extras = world.monster_extras.find(id);
    return extras == nullptr ? std::pair{-1, -1} : std::pair{extras->vitality, extras->maximum_vitality};
  };
  EXPECT_EQ(vitality(1), (std::pair{32767 << 16, 70 << 16}));
  EXPECT_EQ(vitality(2), (std::pair{1, 0}));
  EXPECT_EQ(vitality(3), (std::pair{0, 0}));
}

// The hash formula written out again.
std::uint64_t expected_hash(std::uint64_t old, std::uint64_t n, std::uint32_t tick, std::uint32_t rng,
                            std::uint64_t extras_and_records) {
  const std::uint64_t rotated = (old << 5) | (old >> 59);
  return rotated ^ (0xBF58476D1CE4E5B9ull * n) ^ (0x517CC1B727220A95ull * tick) ^ (0x9E3779B97F4A7C15ull * rng) ^
         extras_and_records;
}

TEST(StateHash, MatchesItsFormula) {
  SimWorld world = update_world_fixture();
  world.state_hash = 0x8000000000000001ull;
  MonsterExtras a;
  a.render_position = RenderPoint{-1, 5, 7};
  MonsterExtras b;
  b.render_position = RenderPoint{0x1234, 0, -2};
  world.monster_extras.insert_or_assign(3, a);
  world.monster_extras.insert_or_assign(0x9000, b);
  ProjectileRecord record;
  record.sequence_number = 0xFFFFFFFF;
  record.x = -3;
  record.y = 9;
  world.front.projectile_list.records = {record};
  const std::uint64_t old = world.state_hash;
  const TickResult result = update_world(world, 5, recording_services());

  std::uint64_t s = 0;
  s += (0x94D049BB133111EBull * 3) ^ ((0xFFFFFFFFull << 32) | 7);
  s += (0x94D049BB133111EBull * 0x9000) ^ ((0x1234ull << 32) | 0xFFFFFFFEull);
  s += (0xBF58476D1CE4E5B9ull * 0xFFFFFFFFull) ^ ((0xFFFFFFFDull << 32) | 9);
  EXPECT_EQ(result.state_hash, expected_hash(old, 5, 1, world.rng_state, s));
  EXPECT_EQ(result, (TickResult{5, world.state_hash, 1, world.rng_state}));
}

TEST(StateHash, EachMixedValueChangesIt) {
  const auto hash_of = [](auto&& change) {
    SimWorld world = update_world_fixture();
    MonsterExtras a;
    a.render_position = RenderPoint{10, 0, 20};
    world.monster_extras.insert_or_assign(3, a);
    ProjectileRecord record;
    record.sequence_number = 4;
    world.front.projectile_list.records = {record};
    change(world);
    return update_world(world, 0, default_tick_services()).state_hash;
  };
  const std::uint64_t base = hash_of([](SimWorld&) {});
  EXPECT_EQ(hash_of([](SimWorld&) {}), base);
  EXPECT_NE(hash_of([](SimWorld& w) {
              MonsterExtras moved;
              moved.render_position = RenderPoint{10, 0, 21};
              w.monster_extras.insert_or_assign(3, moved);
            }),
            base);
  EXPECT_NE(hash_of([](SimWorld& w) { w.front.projectile_list.records[0].x = 1; }), base);
  EXPECT_NE(hash_of([](SimWorld& w) { w.front.projectile_list.records[0].sequence_number = 5; }), base);
  EXPECT_NE(hash_of([](SimWorld& w) { w.tick = 1; }), base);
  EXPECT_NE(hash_of([](SimWorld& w) { w.rng_state += 1; }), base);
  EXPECT_NE(hash_of([](SimWorld& w) { w.state_hash = 1; }), base);
}

}  // namespace
}  // namespace tamarack::sim
