#include "tamarack/sim/tick_preparation.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tamarack/sim/flight_records.hpp"
#include "tick_services_fixture.hpp"

namespace tamarack::sim {
namespace {

using fixtures::recording_services;
using fixtures::tick_calls;

SimWorld ticking_world(std::uint16_t play_mode) {
  SimWorld world = new_sim_world(1234);
  world.engine_error.reset();
  world.play_mode = play_mode;
  world.announce_setup = 0;
  return world;
}

FlightSnapshot at(std::int32_t x) {
  FlightSnapshot s;
  s.x = x;
  return s;
}

TEST(FlightRecordTable, SlotsGrowToAPowerOfTwoAndLargeHandlesAreSearched) {
  FlightRecordTable table;
  table.insert(0, at(1), false);
  EXPECT_EQ(table.slot_count(), 1u);
  table.insert(5, at(2), false);
  EXPECT_EQ(table.slot_count(), 8u);
  table.insert(8, at(3), false);
  EXPECT_EQ(table.slot_count(), 16u);
  table.insert(0x12345, at(4), false);
  EXPECT_EQ(table.slot_count(), 16u);
  ASSERT_NE(table.find(0x12345), nullptr);
  EXPECT_EQ(table.find(0x12345)->x, 4);
  EXPECT_EQ(table.find(5)->x, 2);
  EXPECT_EQ(table.find(6), nullptr);
  EXPECT_EQ(table.find(70000), nullptr);
}

TEST(FlightRecordTable, OverwriteOnlyWhenAsked) {
  FlightRecordTable table;
  table.insert(3, at(1), true);
  table.insert(3, at(2), false);
  EXPECT_EQ(table.find(3)->x, 1);
  table.insert(3, at(5), true);
  EXPECT_EQ(table.find(3)->x, 5);
  EXPECT_EQ(table.records().size(), 1u);
}

TEST(FlightRecordTable, TakeMovesTheLastRecordIntoTheGap) {
  FlightRecordTable table;
  table.insert(1, at(10), false);
  table.insert(0x20000, at(20), false);
  table.insert(2, at(30), false);
  const auto taken = take_flight_record(table, 1);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->snapshot.x, 10);
  ASSERT_EQ(table.records().size(), 2u);
  EXPECT_EQ(table.records()[0].handle, 2u);
  EXPECT_EQ(table.find(2)->x, 30);
  EXPECT_EQ(table.find(1), nullptr);
  EXPECT_FALSE(take_flight_record(table, 1).has_value());
  EXPECT_EQ(take_flight_record(table, 0x20000)->snapshot.x, 20);
  EXPECT_EQ(table.find(2)->x, 30);
}

TEST(FlightRecordTable, ClearKeepsTheSlotListAndEmptiesEverySlot) {
  FlightRecordTable table;
  table.insert(9, at(1), false);
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.slot_count(), 16u);
  EXPECT_EQ(table.find(9), nullptr);
  table.insert(9, at(2), false);
  EXPECT_EQ(table.find(9)->x, 2);
}

ProjectileRecord listed(std::uint16_t id, std::uint32_t handle, std::int32_t x) {
  ProjectileRecord r;
  r.id = id;
  r.body.model_handle = handle;
  r.x = x;
  return r;
}

TEST(FlightRecordRebuild, ChangeRecordsSortedByIdThenPositionLaterOneWins) {
  SimWorld world = ticking_world(2);
  auto& records = world.front.projectile_list.records;
  records = {listed(9, 4, 100), listed(3, 4, 200), listed(9, 4, 300), listed(1, 5, 400)};
  records.push_back(listed(2, 6, 500));
  records.back().body.model_state = kModelStateNoBody;
  records.push_back(listed(2, 0x80000000u, 600));
  rebuild_flight_records(world);
  const FlightRecordTable& table = world.engine.flight_records;
  ASSERT_EQ(table.records().size(), 2u);
  EXPECT_EQ(table.records()[0].handle, 5u);  // id 1 first
  EXPECT_EQ(table.find(4)->x, 300);          // id 9 at position 2 last
  EXPECT_EQ(table.find(6), nullptr);
}

TEST(FlightRecordRebuild, MonstersNeverReplaceAnObjectsSnapshot) {
  SimWorld world = ticking_world(2);
  world.front.projectile_list.records = {listed(1, 7, 100)};
  ConvertedProjectile handed;
  handed.body.model_handle = 8;
  handed.x = 150;
  handed.solid_word = 0x4242;
  world.engine.converted_projectiles = {handed};
  GroupRecord free_record;
  free_record.id = 4;
  free_record.body.model_handle = 9;
  free_record.x = 170;
  GroupRecord linked = free_record;
  linked.link = 0;
  linked.body.model_handle = 10;
  world.engine.group_records.records = {free_record, linked};
  for (const std::uint32_t handle : {7u, 11u}) {
    Monster m;
    m.id = static_cast<std::uint16_t>(handle + 100);
    m.body.model_handle = handle;
    m.body.height = 33;
    world.engine.monsters.push_back(m);
    MonsterExtras extras;
    extras.movement_model = MovementModel{};
    extras.movement_model->x = 200 + static_cast<std::int32_t>(handle);
    world.monster_extras.insert_or_assign(m.id, extras);
  }
  rebuild_flight_records(world);
  const FlightRecordTable& table = world.engine.flight_records;
  EXPECT_EQ(table.find(7)->x, 100);
  EXPECT_EQ(table.find(8)->word_c, 0x4242);
  EXPECT_EQ(table.find(9)->x, 170);
  EXPECT_EQ(table.find(10), nullptr);
  EXPECT_EQ(table.find(11)->x, 211);
  EXPECT_EQ(table.find(11)->z, 33);
}

TEST(FlightRecordRebuild, EachTickStartsFromScratch) {
  SimWorld world = ticking_world(2);
  world.front.projectile_list.records = {listed(1, 7, 100)};
  rebuild_flight_records(world);
  world.front.projectile_list.records.clear();
  rebuild_flight_records(world);
  EXPECT_TRUE(world.engine.flight_records.empty());
}

TEST(TickPreparation, LocalOrdersAreStampedWithTheInputDelayAndRecorded) {
  for (const std::uint32_t delay : {0u, 1u}) {
    SCOPED_TRACE(delay);
    SimWorld world = ticking_world(2);
    world.tick = 10;
    world.input_delay = delay;
    world.engine.local_player = 3;
    world.film_commands.emplace();
    world.local_commands.emplace_back(local::GeneralOrder{{1}, 5});
    prepare_tick(world, recording_services());
    EXPECT_TRUE(world.local_commands.empty());
    ASSERT_EQ(world.scheduled_commands.count(10 + delay), 1u);
    const DecodedCommand& command = world.scheduled_commands[10 + delay].front();
    EXPECT_EQ(command.tick, 10 + delay);
    EXPECT_EQ(command.player, 3);
    ASSERT_EQ(world.film_commands->size(), 1u);
    EXPECT_EQ(world.film_commands->front(), command);
  }
}

TEST(TickPreparation, ReplayDropsOrdersAndNetworkedWorldLeavesThem) {
  SimWorld replay = ticking_world(0);
  replay.announce_setup = 1;
  replay.local_commands.emplace_back(local::GeneralOrder{{1}, 5});
  prepare_tick(replay, recording_services());
  EXPECT_TRUE(replay.local_commands.empty());
  EXPECT_TRUE(replay.scheduled_commands.empty());
  EXPECT_EQ(replay.announce_setup, 0);

  SimWorld networked = ticking_world(1);
  networked.local_commands.emplace_back(local::GeneralOrder{{1}, 5});
  prepare_tick(networked, recording_services());
  EXPECT_EQ(networked.local_commands.size(), 1u);
  EXPECT_TRUE(networked.scheduled_commands.empty());
}

TEST(TickPreparation, AConsumedOrderIsNeitherRecordedNorScheduled) {
  TickServices services = recording_services();
  services.offer_command_to_map_actions = [](MapActions&, const OrderSummary& seen, EngineWorld&, EngineRng,
                                             std::uint32_t) -> EngineResult<OfferAnswer> {
    return std::holds_alternative<summary::UnitOrder>(seen) ? OfferAnswer::Consumed : OfferAnswer::Keep;
  };
  SimWorld world = ticking_world(2);
  world.engine.pending_commands.emplace();
  world.film_commands.emplace();
  world.local_commands.emplace_back(local::GeneralOrder{{1}, 5});
  world.local_commands.emplace_back(local::AttackLocation{{1}, 0, 0, 0, 0});
  prepare_tick(world, services);
  ASSERT_EQ(world.film_commands->size(), 1u);
  EXPECT_EQ(world.film_commands->front().kind, 5);
  EXPECT_EQ(world.scheduled_commands[0].size(), 1u);
}

TEST(TickPreparation, AMapActionErrorIsHeldAndTheOrderStillScheduled) {
  TickServices services = recording_services();
  services.offer_command_to_map_actions = [](MapActions&, const OrderSummary&, EngineWorld&, EngineRng,
                                             std::uint32_t) -> EngineResult<OfferAnswer> {
    fixtures::note("offer");
    return std::unexpected(EngineError{"waiting action failed", 77});
  };
  SimWorld world = ticking_world(2);
  world.engine.pending_commands.emplace();
  world.local_commands.emplace_back(local::GeneralOrder{{1}, 5});
  world.local_commands.emplace_back(local::GeneralOrder{{2}, 5});
  prepare_tick(world, services);
  EXPECT_EQ(world.engine_error, (EngineError{"waiting action failed", 77}));
  EXPECT_EQ(world.scheduled_commands[0].size(), 2u);
  EXPECT_EQ(std::ranges::count(tick_calls(), std::string("offer")), 1);
  EXPECT_TRUE(world.engine.pending_commands.has_value());
}

TEST(TickPreparation, MissedDeliveryDeadlineIsReportedOnce) {
  SimWorld world = ticking_world(1);
  world.control_queue.emplace();
  world.granted_tick = 5;
  world.tick = 4;
  prepare_tick(world, recording_services());
  EXPECT_TRUE(world.out_of_sync_reports.empty());
  for (std::uint32_t t = 5; t < 9; ++t) {
    world.tick = t;
    prepare_tick(world, recording_services());
  }
  ASSERT_EQ(world.out_of_sync_reports.size(), 1u);
  const OutOfSyncReport& report = world.out_of_sync_reports.front();
  EXPECT_EQ(report.source_file, "Gald2Code/gald.c");
  EXPECT_EQ(report.line, 1075u);
  EXPECT_EQ(report.tick, 5u);
  EXPECT_EQ(report.random_state, world.rng_state);
  EXPECT_NE(world.engine.world_flags & kWorldOutOfSync, 0u);
}

TEST(TickPreparation, CheckpointAtNonZeroMultiplesOf512) {
  SimWorld world = ticking_world(2);
  for (const std::uint32_t t : {0u, 511u, 512u, 513u, 1024u}) {
    world.tick = t;
    world.rng_state = t + 7;
    prepare_tick(world, recording_services());
    if (t == 0 || t == 511) {
      EXPECT_EQ(world.rng_checkpoint, (RngCheckpoint{}));
    }
  }
  EXPECT_EQ(world.rng_checkpoint, (RngCheckpoint{1031, 1024}));
}

TEST(TickPreparation, SetUpAnnouncementOnTheFirstTickOnly) {
  SimWorld world = ticking_world(2);
  world.announce_setup = 1;
  prepare_tick(world, recording_services());
  ASSERT_EQ(world.local_commands.size(), 1u);
  const DecodedCommand& command = std::get<local::Decoded>(world.local_commands.front()).command;
  EXPECT_EQ(command.kind, kSetupWordsKind);
  EXPECT_EQ(command.tick, 0u);
  EXPECT_EQ(command.player, 0);
  EXPECT_EQ(command.raw_payload.size(), 40u);
  EXPECT_EQ(command.raw_payload[0], 0);
  EXPECT_EQ(command.raw_payload[1], 4);
  EXPECT_EQ(command.raw_payload[2], 640 >> 8);
  EXPECT_EQ(std::get<WordListPayload>(command.payload.form).words.size(), 20u);

  world.tick = 1;
  prepare_tick(world, recording_services());
  ASSERT_EQ(world.scheduled_commands[1].size(), 1u);
  EXPECT_TRUE(world.local_commands.empty());

  SimWorld alternative = ticking_world(2);
  alternative.announce_setup = 1;
  alternative.alt_setup_selected = 1;
  alternative.alt_setup_words[0] = 0xBEEF;
  prepare_tick(alternative, recording_services());
  const auto& words = std::get<local::Decoded>(alternative.local_commands.front()).command.raw_payload;
  EXPECT_EQ(words[0], 0xBE);
  EXPECT_EQ(words[1], 0xEF);
}

TEST(TickPreparation, VersionClampedUnlessTakenOverAndStepsInOrder) {
  SimWorld world = ticking_world(2);
  world.engine.gameplay_version = 1900;
  world.command_script.emplace();
  world.tick = 7;
  world.commands_executed_total = 4;
  TickServices services = recording_services();
  services.execute_commands = [](SimWorld&, std::uint32_t t) -> std::uint64_t {
    fixtures::note("execute", t);
    return 3;
  };
  EXPECT_EQ(prepare_tick(world, services), 3u);
  EXPECT_EQ(world.commands_executed_total, 7u);
  EXPECT_EQ(world.engine.gameplay_version, 1852);
  EXPECT_TRUE(world.command_script.has_value());
  EXPECT_EQ(tick_calls(), (std::vector<std::string>{"script", "execute 7"}));

  SimWorld taken_over = ticking_world(2);
  taken_over.take_over_marker = 2;
  taken_over.engine.gameplay_version = 1900;
  prepare_tick(taken_over, recording_services());
  EXPECT_EQ(taken_over.engine.gameplay_version, 1900);
}

}  // namespace
}  // namespace tamarack::sim
