#include "tamarack/sim/input_watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/client_calls.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/tick_preparation.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;
using fixtures::param;

constexpr std::int16_t kWatchSniffId = 5;
constexpr std::int16_t kWatchActivatedId = 6;
constexpr std::int16_t kWatchDeactivatedId = 7;

MapActionParam watch_int(FourCC code, std::vector<std::int32_t> values) {
  return param(code, kParamInt, std::move(values));
}

// A `snif` action (identifier 5, index 0) with the given parameters plus acer 6 and deer 7; an
// inactive action 6 and an active action 7, both untyped.
struct WatchWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 1234;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions;

  explicit WatchWorld(std::vector<MapActionParam> params) {
    params.push_back(param("acer", kParamAction, {kWatchActivatedId}));
    params.push_back(param("deer", kParamAction, {kWatchDeactivatedId}));
    MapAction sniff;
    sniff.id = kWatchSniffId;
    sniff.type_code = FourCC("snif").be();
    sniff.params = std::move(params);
    actions.actions.push_back(std::move(sniff));
    MapAction activated;
    activated.id = kWatchActivatedId;
    activated.flags = kMapActionNoInitialDelay;
    actions.actions.push_back(std::move(activated));
    MapAction deactivated;
    deactivated.id = kWatchDeactivatedId;
    deactivated.flags = kMapActionActive;
    actions.actions.push_back(std::move(deactivated));
  }

  MapActionContext context(std::int32_t tick) { return MapActionContext{engine, EngineRng(state, counts, total), tick}; }

  MapActionResult arm(std::int32_t tick = 64) {
    MapActionContext c = context(tick);
    return run_sniff_action(actions, 0, c).value();
  }

  EngineResult<bool> input(std::vector<unsigned> codes, std::int32_t tick, std::uint16_t word = 0) {
    InputOffer offer;
    for (const unsigned code : codes) offer.flags[code / 64] |= std::uint64_t{1} << (code % 64);
    offer.word = word;
    MapActionContext c = context(tick);
    return watch_local_input(actions, offer, c);
  }

  EngineResult<bool> command(const OrderSummary& summary, std::int32_t tick) {
    MapActionContext c = context(tick);
    return watch_command(actions, summary, c);
  }

  std::uint64_t sniff_runs() const {
    const auto found = actions.executions_by_type.find("snif");
    return found == actions.executions_by_type.end() ? 0 : found->second;
  }
  bool timer_ran() const { return (actions.actions[1].flags & kMapActionActive) != 0; }
  const InputWatch& watch() const { return actions.input_watch; }
};

// ---- arming ----

TEST(SniffAction, ArmsTheWatch) {
  struct Case {
    const char* name;
    std::vector<MapActionParam> params;
    InputWatch expected;
  };
  const Case cases[] = {
      {"defaults", {}, InputWatch{1, 0x9, 150, 0, 214, 52, kWatchSniffId}},
      {"keep", {param("keep", kParamFlag, {}, 0)}, InputWatch{1, 0xB, 150, 0, 214, 52, kWatchSniffId}},
      {"nclr of any kind", {param("nclr", kParamInt, {3})}, InputWatch{1, 0x8, 150, 0, 214, 52, kWatchSniffId}},
      {"keep and nclr", {param("keep", kParamFlag, {}, 0), param("nclr", kParamFlag, {}, -1)},
       InputWatch{1, 0xA, 150, 0, 214, 52, kWatchSniffId}},
      {"time pair", {watch_int("time", {40, 20})}, InputWatch{1, 0x9, 40, 20, 214, 52, kWatchSniffId}},
      {"time single", {watch_int("time", {40})}, InputWatch{1, 0x9, 150, 0, 214, 52, kWatchSniffId}},
      {"first check", {watch_int("inde", {10})}, InputWatch{1, 0x9, 150, 0, 74, 52, kWatchSniffId}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MapActionParam> params = c.params;
    params.push_back(watch_int("case", {52}));
    WatchWorld w(params);
    EXPECT_EQ(w.arm(64), 0u);
    EXPECT_EQ(w.watch(), c.expected);
    EXPECT_EQ(w.total, 0u);
  }
}

TEST(SniffAction, CaseOneOnlyAsksTheWatchMode) {
  for (const int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    WatchWorld w({watch_int("case", {0x10001})});  // read as 16 bits
    w.actions.input_watch_mode = static_cast<std::int16_t>(mode);
    EXPECT_EQ(w.arm(), mode == 2 ? kMapActionResultSucceeded : 0u);
    EXPECT_EQ(w.watch(), InputWatch{});
  }
  WatchWorld none({});
  EXPECT_EQ(none.arm(), 0u);
  EXPECT_EQ(none.watch(), InputWatch{});
}

// ---- local input ----

TEST(InputWatch, EachLocalKindWatchesItsCameraCodes) {
  const std::vector<std::vector<unsigned>> watched = {{30}, {0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}};
  const unsigned codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 30, 31};
  for (std::int16_t kind = 50; kind <= 55; ++kind) {
    for (const unsigned code : codes) {
      InputOffer offer;
      offer.flags[0] = std::uint64_t{1} << code;
      const auto& expected = watched[static_cast<std::size_t>(kind - 50)];
      const bool match = std::find(expected.begin(), expected.end(), code) != expected.end();
      EXPECT_EQ(watched_input_matches(kind, offer), match) << kind << " " << code;
    }
  }
  InputOffer high;
  high.flags[1] = ~std::uint64_t{0};
  EXPECT_FALSE(watched_input_matches(50, high));
}

TEST(InputWatch, AnotherCameraInputIsDroppedAndTheExpectedOneFires) {
  WatchWorld w({watch_int("case", {52})});
  w.arm(64);
  const auto zoom = w.input({8}, 300);  // zoom_in: past the first check at 214
  ASSERT_TRUE(zoom);
  EXPECT_FALSE(*zoom);
  EXPECT_TRUE(w.timer_ran());
  EXPECT_EQ(w.actions.actions[2].flags & kMapActionActive, 0u);
  EXPECT_EQ(w.watch().next_check, 450);
  EXPECT_EQ(w.total, 0u) << "no random delay, no draw";

  const auto forward = w.input({2}, 310);  // move_forward
  ASSERT_TRUE(forward);
  EXPECT_TRUE(*forward);
  EXPECT_EQ(w.sniff_runs(), 1u);
  // Executed again the action re-armed its watch, which the fire then clears (no "nclr").
  EXPECT_EQ(w.watch().watched_kind, 0);
  EXPECT_EQ(w.watch().watch_flags, kWatchClearsKind | kWatchFired);
  EXPECT_EQ(w.watch().next_check, 460);
  EXPECT_TRUE(*w.input({8}, 320));
  EXPECT_EQ(w.sniff_runs(), 1u);
}

TEST(InputWatch, PlainInputPassesAndOtherInputIsDropped) {
  struct Case {
    std::vector<unsigned> codes;
    std::uint16_t word;
    bool passes;
  };
  const Case cases[] = {{{}, 0, true},      {{}, 15, true},  {{}, 65535, true}, {{}, 16, false},
                        {{10, 40}, 3, true}, {{31}, 0, false}, {{9}, 0, false},   {{2, 9}, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.word << " " << c.codes.size());
    WatchWorld w({watch_int("case", {52}), param("nclr", kParamFlag, {}, 0)});
    w.arm(64);
    EXPECT_EQ(w.input(c.codes, 100, c.word).value(), c.passes);
  }
}

TEST(InputWatch, NothingIsWatchedWhileDisarmedOrWatchingCommands) {
  WatchWorld w({watch_int("case", {105})});
  EXPECT_TRUE(*w.input({8}, 300));
  w.arm(64);
  EXPECT_TRUE(*w.input({8}, 300));
  EXPECT_FALSE(w.timer_ran());
  WatchWorld local({watch_int("case", {52})});
  local.arm(64);
  EXPECT_TRUE(*local.command(summary::UnitOrder{3}, 300));
  EXPECT_FALSE(local.timer_ran());
}

// ---- the timer ----

TEST(InputWatch, TheTimerWaitsForItsTickAndDrawsOnlyForARandomDelay) {
  WatchWorld w({watch_int("case", {53}), watch_int("time", {100, 600}), watch_int("inde", {50})});
  w.arm(64);  // first check at 114
  EXPECT_FALSE(*w.input({0}, 114));
  EXPECT_FALSE(w.timer_ran());
  EXPECT_EQ(w.total, 0u);
  const std::uint32_t before = w.state;
  EXPECT_FALSE(*w.input({0}, 115));
  EXPECT_TRUE(w.timer_ran());
  EXPECT_EQ(w.actions.actions[2].flags & kMapActionActive, 0u);
  EXPECT_EQ(w.counts.count(kInputWatchTimerSite), 1u);
  const auto d = static_cast<std::int32_t>(rng_step(before) >> 16);
  EXPECT_EQ(w.watch().next_check, 115 + 100 + ((600 * d) >> 16));
  // At once (-1) for a command, drawn at its own site.
  w.actions.input_watch.watched_kind = 100;
  w.actions.input_watch.next_check = -1;
  EXPECT_FALSE(*w.command(summary::UnitOrder{4}, 0));
  EXPECT_EQ(w.counts.count(kCommandWatchTimerSite), 1u);
  EXPECT_EQ(w.total, 2u);
}

TEST(InputWatch, AnUntimedWatchRunsNoTimer) {
  WatchWorld w({watch_int("case", {100})});
  w.arm(0);
  w.actions.input_watch.watch_flags = kWatchFired;
  EXPECT_FALSE(*w.command(summary::UnitOrder{4}, 1000));
  EXPECT_FALSE(w.timer_ran());
  EXPECT_EQ(w.watch().next_check, 150);
}

// ---- firing ----

TEST(InputWatch, KeepLeavesTheTimerRunningAndFiresWithoutExecutingAgain) {
  WatchWorld w({watch_int("case", {51}), param("keep", kParamFlag, {}, 0), param("nclr", kParamFlag, {}, 0)});
  w.arm(64);
  EXPECT_TRUE(*w.input({1}, 96));
  EXPECT_EQ(w.sniff_runs(), 1u);
  EXPECT_EQ(w.watch().watched_kind, 51);
  EXPECT_EQ(w.watch().watch_flags, kWatchTimed | kWatchKeeps | kWatchFired);
  EXPECT_TRUE(*w.input({0}, 128));
  EXPECT_EQ(w.sniff_runs(), 1u);
  // Still timed: a wrong input past the check runs the timer.
  EXPECT_FALSE(*w.input({8}, 400));
  EXPECT_TRUE(w.timer_ran());
}

TEST(InputWatch, WithoutKeepTheTimerStopsAfterTheFire) {
  WatchWorld w({watch_int("case", {51}), param("nclr", kParamFlag, {}, 0)});
  w.arm(64);
  EXPECT_TRUE(*w.input({0}, 96));
  EXPECT_EQ(w.watch().watch_flags, kWatchFired);
  EXPECT_FALSE(*w.input({8}, 400));
  EXPECT_FALSE(w.timer_ran());
}

TEST(InputWatch, AFireWithoutItsActionOnlyUpdatesTheFlags) {
  // The watch names no action: nothing is executed, the kind is cleared and the fire noted.
  WatchWorld w({watch_int("case", {51})});
  w.arm(64);
  w.actions.input_watch.watch_action = 99;
  EXPECT_TRUE(*w.input({0}, 96));
  EXPECT_EQ(w.sniff_runs(), 0u);
  EXPECT_EQ(w.watch().watched_kind, 0);
  EXPECT_EQ(w.watch().watch_flags, kWatchClearsKind | kWatchFired);
}

// ---- commands ----

summary::Movement watch_movement(std::uint16_t flags, std::int16_t formation) {
  return summary::Movement{MovementHeader{flags, formation, 0}};
}
summary::Attack watch_attack(std::vector<std::uint16_t> attackers, std::vector<std::uint16_t> targets,
                             std::uint16_t word) {
  return summary::Attack{std::move(attackers), std::move(targets), word};
}

TEST(InputWatch, CommandKindsMatchTheirOrders) {
  struct Case {
    std::int16_t kind;
    OrderSummary command;
    bool match;
  };
  const Case cases[] = {
      {100, summary::UnitOrder{0}, true},
      {103, summary::UnitOrder{3}, true},
      {104, summary::UnitOrder{3}, false},
      {104, watch_movement(0x08, 4), false},
      {105, summary::UnitOrder{5}, false},
      {105, watch_movement(0, 0), true},
      {105, watch_attack({1}, {2}, 0), false},
      {106, watch_attack({1}, {2}, 0), true},
      {106, watch_movement(0, 0), false},
      {107, summary::Other{5}, true},
      {108, summary::Other{6}, true},
      {107, summary::Other{6}, false},
      {105, summary::Other{3}, true},
      {109, watch_movement(0, 0), true},
      {109, watch_attack({}, {}, 0), true},
      {109, summary::UnitOrder{0}, true},
      {109, summary::UnitOrder{1}, false},
      {109, summary::Other{7}, false},
      {150, watch_attack({1, 2}, {1, 2, 3}, 0x2), true},
      {150, watch_attack({1, 2}, {1, 2, 3}, 0x0), false},
      {150, watch_attack({1, 2}, {1, 3}, 0x2), false},
      {151, watch_attack({1, 2}, {1, 3}, 0x2), true},
      {151, watch_attack({1, 2}, {1, 2}, 0x2), false},
      {152, watch_attack({1}, {9}, 0x6), true},
      {152, watch_attack({1}, {9}, 0x200), false},
      {160, watch_movement(0x08, 2), true},
      {160, watch_movement(0x00, 2), false},
      {161, watch_movement(0x18, 8), true},
      {161, watch_movement(0x08, 2), false},
      {162, watch_movement(0x08, 5), true},
      {162, watch_movement(0x10, 5), false},
      {162, watch_attack({1}, {1}, 0x2), false},
      {130, summary::UnitOrder{30}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " variant " << c.command.index());
    EXPECT_EQ(watched_command_matches(c.kind, c.command), c.match);
  }
}

TEST(InputWatch, DroppedAndMatchedCommands) {
  WatchWorld w({watch_int("case", {106})});
  w.arm(0);
  EXPECT_FALSE(*w.command(watch_movement(0, 0), 10));
  // Kinds 0 and 1 of the other orders are never held back, whatever is watched.
  EXPECT_TRUE(*w.command(summary::Other{0}, 400));
  EXPECT_TRUE(*w.command(summary::Other{1}, 400));
  EXPECT_FALSE(w.timer_ran());
  EXPECT_EQ(w.sniff_runs(), 0u);
  EXPECT_TRUE(*w.command(watch_attack({1}, {2}, 0), 20));
  EXPECT_EQ(w.sniff_runs(), 1u);
  EXPECT_TRUE(*w.command(watch_movement(0, 0), 30)) << "the kind was cleared";
}

// ---- through the tick ----

SimWorld watched_sim_world(std::int16_t kind) {
  SimWorld world = new_sim_world(99);
  world.engine_error.reset();
  world.play_mode = 2;
  world.announce_setup = 0;
  WatchWorld w({watch_int("case", {kind})});
  world.engine.pending_commands = std::move(w.actions);
  MapActionContext c{world.engine, world.rng(), 0};
  EXPECT_TRUE(run_sniff_action(*world.engine.pending_commands, 0, c));
  return world;
}

TEST(InputWatch, ADroppedOrderNeverReachesTheCommands) {
  SimWorld world = watched_sim_world(100);
  world.local_commands.emplace_back(local::GeneralOrder{{1}, 5});
  world.local_commands.emplace_back(local::GeneralOrder{{2}, 0});
  world.local_commands.emplace_back(local::GeneralOrder{{3}, 5});
  world.film_commands.emplace();
  const std::uint64_t executed = prepare_tick(world);
  // The second order fired the watch and cleared its kind, so the third passes.
  ASSERT_EQ(world.film_commands->size(), 2u);
  EXPECT_EQ(executed, 2u);
  EXPECT_FALSE(world.engine_error.has_value());
  ASSERT_TRUE(world.engine.pending_commands.has_value());
  EXPECT_EQ(world.engine.pending_commands->input_watch.watched_kind, 0);
  EXPECT_EQ(world.engine.pending_commands->executions_by_type.at("snif"), 1u);
}

TEST(InputWatch, TheClientsInputOfferAsksTheWatch) {
  SimWorld world = watched_sim_world(55);
  InputOffer zoom;
  zoom.flags[0] = 1u << 4;  // turn_left
  EXPECT_FALSE(offer_input_to_map_actions(world, zoom));
  zoom.flags[0] = 1u << 9;  // zoom_out
  EXPECT_TRUE(offer_input_to_map_actions(world, zoom));
  EXPECT_EQ(world.engine.pending_commands->input_watch.watched_kind, 0);
}

}  // namespace
}  // namespace tamarack::sim
