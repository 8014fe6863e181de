#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/map_action.hpp"
#include "tamarack/testing/map_action_table_builder.hpp"
#include "tamarack/testing/mesh_tag_builder.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;
using fixtures::param;

// A world with a traced generator and the map-action log on while it lives.
struct ActionWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 5;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions;

  ActionWorld() {
    map_action_log_enable();
    map_action_trace_enable();
  }
  ~ActionWorld() {
    map_action_log_disable();
    map_action_trace_disable();
  }
  ActionWorld(const ActionWorld&) = delete;
  ActionWorld& operator=(const ActionWorld&) = delete;

  MapActionContext context(std::int32_t tick) { return MapActionContext{engine, EngineRng(state, counts, total), tick}; }

  MapAction& add(std::int16_t id, std::uint32_t flags = 0, std::int16_t expiry = kExpiryOnTrigger,
                 std::vector<MapActionParam> params = {}) {
    MapAction a;
    a.id = id;
    a.flags = flags;
    a.expiry = expiry;
    a.params = std::move(params);
    actions.actions.push_back(std::move(a));
    return actions.actions.back();
  }

  EngineResult<void> update(std::int32_t tick) {
    MapActionContext c = context(tick);
    return update_map_actions(actions, c);
  }

  std::vector<std::string> log() { return map_action_log_take(); }
};

MapActionParam ids(FourCC code, std::vector<std::int32_t> values) { return param(code, kParamAction, std::move(values)); }

// The draw a fresh generator in `state` makes next.
std::uint32_t next_draw(std::uint32_t state) { return rng_step(state) >> 16; }

TEST(MapActionUpdate, AnInitiallyActiveActionRunsOnTheLoadTick) {
  ActionWorld w;
  w.add(7, kMapActionInitiallyActive);
  ASSERT_TRUE(w.update(0));
  EXPECT_EQ(w.log(), (std::vector<std::string>{"0 A #0/7/----",
                                               "0 P #0/7/---- kind=0 flags=0x1A1 time=0 result=0x1 rng=5",
                                               "0 D #0/7/----"}));
  EXPECT_EQ(w.actions.actions[0].flags, 0x181u);
  EXPECT_TRUE(w.actions.initialised);
  ASSERT_TRUE(w.update(32));
  EXPECT_TRUE(w.log().empty());  // activated once per record
  EXPECT_EQ(w.total, 0u);
}

TEST(MapActionUpdate, ADelayedActionWaitsForTheNextUpdateAfterItsDueTick) {
  ActionWorld w;
  w.add(1, kMapActionInitiallyActive).delay = 40;
  ASSERT_TRUE(w.update(0));
  EXPECT_EQ(w.actions.actions[0].due_tick, 40);
  ASSERT_TRUE(w.update(33));  // not an update tick
  ASSERT_TRUE(w.update(32));
  EXPECT_EQ(w.log(), std::vector<std::string>{"0 A #0/1/----"});
  ASSERT_TRUE(w.update(64));
  EXPECT_EQ(w.log(), (std::vector<std::string>{"64 P #0/1/---- kind=0 flags=0x1A1 time=40 result=0x1 rng=5",
                                               "64 D #0/1/----"}));
}

TEST(MapActionUpdate, RandomDelaysDrawOnceAtActivationAndOnceAtEachRescheduling) {
  ActionWorld w;
  MapAction& a = w.add(1, kMapActionInitiallyActive, kExpiryNever);
  a.delay = 10;
  a.delay_random = 100;
  const std::uint32_t first = next_draw(5);
  const auto drawn = rng_trace_capture([&] { ASSERT_TRUE(w.update(0)); });
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], (RngTraceEntry{222, 5}));
  const std::int32_t due = 10 + static_cast<std::int32_t>((100 * first) >> 16);
  EXPECT_EQ(w.actions.actions[0].due_tick, due);

  const std::uint32_t before = w.state;
  const auto again = rng_trace_capture([&] { ASSERT_TRUE(w.update(64)); });
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], (RngTraceEntry{224, before}));
  EXPECT_EQ(w.actions.actions[0].due_tick, 64 + 10 + static_cast<std::int32_t>((100 * next_draw(before)) >> 16));
  EXPECT_EQ(w.log().back(), "64 P #0/1/---- kind=3 flags=0x1A1 time=" + std::to_string(due) +
                                " result=0x1 rng=" + std::to_string(before));
}

TEST(MapActionUpdate, DelaysWithoutDraws) {
  struct Case {
    std::uint32_t flags;
    std::int32_t delay_random;
    std::int32_t due_after_activation;
    std::int32_t due_after_rescheduling;
  };
  for (const Case& c : {Case{kMapActionNoInitialDelay, 100, 0, -1}, Case{0, 0, 30, 94}, Case{0, -7, 30, 94},
                        Case{kMapActionOnlyInitialDelay, 0, 30, 64}}) {
    ActionWorld w;
    MapAction& a = w.add(1, kMapActionInitiallyActive | c.flags, kExpiryNever);
    a.delay = 30;
    a.delay_random = c.delay_random;
    const auto drawn = rng_trace_capture([&] { ASSERT_TRUE(w.update(0)); });
    if (c.due_after_rescheduling < 0) {
      // Due at once, so it executed on the activation tick; only its rescheduling drew.
      ASSERT_EQ(drawn.size(), 1u);
      EXPECT_EQ(drawn[0].site, 224u);
      continue;
    }
    EXPECT_TRUE(drawn.empty()) << c.flags;
    EXPECT_EQ(w.actions.actions[0].due_tick, c.due_after_activation);
    ASSERT_TRUE(w.update(64));
    EXPECT_EQ(w.actions.actions[0].due_tick, c.due_after_rescheduling) << c.flags;
    EXPECT_EQ(w.total, 0u);
  }
}

TEST(MapActionUpdate, ExpiryDecidesBetweenDeactivationAndRescheduling) {
  // Untyped actions execute as done and not succeeded; blocked ones give 0.
  struct Case {
    std::int16_t expiry;
    bool blocked;
    bool stays_active;
  };
  for (const Case& c : {Case{0, false, false}, Case{1, false, false}, Case{2, false, true}, Case{3, false, true},
                        Case{4, false, false}, Case{9, false, false}, Case{-1, false, false}, Case{0, true, false},
                        Case{1, true, true}, Case{4, true, true}}) {
    ActionWorld w;
    std::vector<MapActionParam> params;
    if (c.blocked) params.push_back(ids("prer", {99}));
    w.add(1, kMapActionInitiallyActive | kMapActionOnlyInitialDelay, c.expiry, std::move(params));
    ASSERT_TRUE(w.update(0));
    EXPECT_EQ((w.actions.actions[0].flags & kMapActionActive) != 0, c.stays_active) << c.expiry << c.blocked;
  }
}

TEST(MapActionUpdate, ListsFollowActivationFailureSuccessAndDeactivation) {
  ActionWorld w;
  w.add(1, kMapActionInitiallyActive, kExpiryOnExecution,
        {ids("acoa", {2}), ids("acof", {3}), ids("acod", {4}), ids("deoa", {5})});
  w.add(2);
  w.add(3);
  w.add(4);
  w.add(5, 0, kExpiryNever).flags = kMapActionActive;
  ASSERT_TRUE(w.update(0));
  // 1 activates 2 (acoa) and deactivates 5 (deoa), in parameter order, then runs; 2 follows in
  // the same pass and fails; 1's failure activates 3, its expiry deactivates it (4 activated).
  EXPECT_EQ(w.log(), (std::vector<std::string>{
                         "0 A #0/1/----",
                         "0 A #1/2/----",
                         "0 D #4/5/----",
                         "0 P #0/1/---- kind=1 flags=0x1A1 time=0 result=0x1 rng=5",
                         "0 A #2/3/----",
                         "0 D #0/1/----",
                         "0 A #3/4/----",
                         "0 P #1/2/---- kind=0 flags=0x1A0 time=0 result=0x1 rng=5",
                         "0 D #1/2/----",
                         "0 P #2/3/---- kind=0 flags=0x1A0 time=0 result=0x1 rng=5",
                         "0 D #2/3/----",
                         "0 P #3/4/---- kind=0 flags=0x1A0 time=0 result=0x1 rng=5",
                         "0 D #3/4/----",
                     }));
}

TEST(MapActionUpdate, SuccessRunsItsListsAndExpiresOnSuccess) {
  ActionWorld w;
  w.add(1, kMapActionActive, kExpiryOnSuccess, {ids("acos", {2}), ids("deos", {3})});
  w.add(2);
  w.add(3).flags = kMapActionActive;
  MapActionContext c = w.context(96);
  ASSERT_TRUE(succeed_map_action(w.actions, 0, c));
  EXPECT_EQ(w.log(), (std::vector<std::string>{"96 A #1/2/----", "96 D #2/3/----", "96 D #0/1/----"}));
  EXPECT_EQ(w.actions.actions[0].flags, kMapActionSucceeded);
}

TEST(MapActionExecution, InhibitBeatsPrerequisiteOnlyWhenItComesFirst) {
  struct Case {
    bool inhibit_first;
    bool prerequisite_met;
    const char* activated;  // type of the list that ran
  };
  for (const Case& c : {Case{true, true, "acin"}, Case{false, true, "acin"}, Case{true, false, "acin"},
                        Case{false, false, "acmp"}}) {
    ActionWorld w;
    std::vector<MapActionParam> params{ids("acin", {4}), ids("acmp", {5})};
    const MapActionParam inhi = ids("inhi", {2});
    const MapActionParam prer = ids("prer", {0, 99, 3});
    params.insert(params.begin(), c.inhibit_first ? inhi : prer);
    params.insert(params.begin() + 1, c.inhibit_first ? prer : inhi);
    params.push_back(ids("acot", {6}));
    w.add(1, 0, 0, params);
    w.add(2).flags = kMapActionSucceeded;
    w.add(3).flags = c.prerequisite_met ? kMapActionSucceeded : 0;
    w.add(4);
    w.add(5);
    w.add(6);
    MapActionContext context = w.context(0);
    EXPECT_EQ(execute_map_action(w.actions, 0, context), MapActionResult{0});
    const std::string expected = std::string(c.activated) == "acin" ? "0 A #3/4/----" : "0 A #4/5/----";
    EXPECT_EQ(w.log(), std::vector<std::string>{expected});
  }
}

TEST(MapActionExecution, UnblockedActionsActivateAndExecuteTheirTriggerLists) {
  ActionWorld w;
  w.add(1, 0, 0, {ids("inhi", {2}), ids("acot", {3}), ids("trsi", {4, 1}), ids("acoe", {5})});
  w.add(2);  // not succeeded
  w.add(3);
  w.add(4);
  w.add(5);
  MapActionContext context = w.context(0);
  EXPECT_EQ(execute_map_action(w.actions, 0, context), kMapActionDone);
  EXPECT_EQ(w.log(), (std::vector<std::string>{"0 A #2/3/----", "0 A #4/5/----"}));
  // 4 ran nested at depth 1; 1 itself was on the stack and gave 0.
  EXPECT_EQ(map_action_trace_take(), (std::vector<MapActionTraceRecord>{
                                         {3, 1, 0, kMapActionDone}, {0, 1, 0, 0}, {0, 0, 0, kMapActionDone}}));
  EXPECT_EQ(w.actions.execution_stack.size, 0u);
}

TEST(MapActionExecution, AtMostFourExecutionsNest) {
  ActionWorld w;
  for (std::int16_t id = 1; id <= 6; ++id) w.add(id, 0, 0, {ids("trsi", {id + 1})});
  MapActionContext context = w.context(0);
  ASSERT_TRUE(execute_map_action(w.actions, 0, context));
  std::vector<std::size_t> depths;
  for (const MapActionTraceRecord& r : map_action_trace_take()) depths.push_back(r.depth);
  EXPECT_EQ(depths, (std::vector<std::size_t>{4, 3, 2, 1, 0}));
  // The fifth (index 4) gave 0 without running its own list.
}

TEST(MapActionActivation, SelfActivationStopsAtDepthSixtyFour) {
  ActionWorld w;
  w.add(1, 0, 0, {ids("acoa", {1})});
  MapActionContext context = w.context(0);
  ASSERT_TRUE(activate_map_action(w.actions, true, 0, context, 0));
  EXPECT_EQ(w.log().size(), 64u);
  EXPECT_EQ(w.actions.actions[0].flags, 0x1A0u);
}

TEST(MapActionActivation, ActiveAndOnceOnlyActionsOnlyLog) {
  ActionWorld w;
  w.add(1, kMapActionActive, 0, {ids("acoa", {2})});
  w.add(2);
  w.add(3, kMapActionActivatesOnlyOnce | kMapActionHasBeenActivated);
  MapActionContext context = w.context(32);
  ASSERT_TRUE(activate_map_action(w.actions, true, 0, context, 0));
  ASSERT_TRUE(activate_map_action(w.actions, true, 2, context, 0));
  ASSERT_TRUE(activate_map_action(w.actions, false, 1, context, 0));
  ASSERT_TRUE(activate_map_action(w.actions, true, 1, context, 64));
  EXPECT_EQ(w.log(), (std::vector<std::string>{"32 A #0/1/----", "32 A #2/3/----"}));
  EXPECT_EQ(w.actions.actions[1].flags, 0u);
  EXPECT_EQ(w.actions.actions[2].flags, kMapActionActivatesOnlyOnce | kMapActionHasBeenActivated);
}

TEST(MapActionActivation, DeactivationClearsTheIdentifierWhenAsked) {
  ActionWorld w;
  w.add(1, kMapActionActive | kMapActionClearsIdOnDeactivation, 0, {ids("deod", {2})});
  w.add(2, kMapActionActive);
  MapActionContext context = w.context(0);
  ASSERT_TRUE(deactivate_map_action(w.actions, true, 0, context, 0));
  EXPECT_EQ(w.log(), (std::vector<std::string>{"0 D #0/1/----", "0 D #1/2/----"}));
  EXPECT_EQ(w.actions.actions[0].id, 0);
  EXPECT_EQ(w.actions.actions[1].flags, 0u);
  EXPECT_EQ(find_map_action_by_id(w.actions, 1), std::nullopt);
}

TEST(MapActionRuntime, RuntimeActionsReuseFreedSlotsAndWrapTheirIdentifiers) {
  MapActions actions = fixtures::actions_with_ids({4, 0, 6});
  actions.next_runtime_id = 0xFFFF;
  actions.milling_states[1] = MeanActionState{};
  actions.surround_states[1] = SurroundState{};
  actions.fallback_draws[1] = FallbackDraws{3};
  actions.actions[1].params.push_back(param("old ", kParamInt, {1}));
  EXPECT_EQ(add_runtime_map_action(actions, FourCC("girl").be(), -5), 1u);
  const MapAction& a = actions.actions[1];
  EXPECT_EQ(static_cast<std::uint16_t>(a.id), 0xFFFF);
  EXPECT_EQ(a.type_code, FourCC("girl").be());
  EXPECT_EQ(a.flags, kMapActionInitiallyActive);
  EXPECT_EQ(a.expiry, kExpiryOnSuccess);
  EXPECT_EQ(a.params, std::vector<MapActionParam>{param("subj", kParamMonster, {-5})});
  EXPECT_TRUE(actions.milling_states.empty());
  EXPECT_TRUE(actions.surround_states.empty());
  EXPECT_EQ(actions.fallback_draws.size(), 1u);
  EXPECT_EQ(actions.next_runtime_id, 0x8000);

  EXPECT_EQ(add_runtime_map_action(actions, FourCC("girl").be(), 9), 3u);
  EXPECT_EQ(static_cast<std::uint16_t>(actions.actions[3].id), 0x8000);
  actions.next_runtime_id = 0;
  EXPECT_EQ(add_runtime_map_action(actions, FourCC("girl").be(), 9), 4u);
  EXPECT_EQ(static_cast<std::uint16_t>(actions.actions[4].id), 0x8000);
  EXPECT_EQ(actions.next_runtime_id, 0x8001);
}

TEST(MapActionRuntime, QueuedRequestsBecomeActionsActivatedOnceInitialised) {
  for (const std::int32_t version : {1720, 1721}) {
    ActionWorld w;
    w.engine.gameplay_version = version;
    w.add(1);
    w.actions.next_runtime_id = 0x8001;
    w.engine.pending_behaviours = {PendingBehaviour{12, FourCC("ambi").be(), 0x8003},
                                   PendingBehaviour{14, FourCC("ambi").be(), 7}};
    w.engine.behaviour_actions[12] = 40;
    ASSERT_TRUE(w.update(0));  // not yet initialised: added, activated by the first run
    EXPECT_TRUE(w.engine.pending_behaviours.empty());
    EXPECT_EQ(w.engine.behaviour_actions, (std::map<std::uint64_t, std::uint64_t>{{12, 1}, {14, 2}}));
    EXPECT_EQ(w.log(), (std::vector<std::string>{"0 A #1/-32767/ambi", "0 A #2/-32766/ambi",
                                                 "0 P #1/-32767/ambi kind=2 flags=0xA1 time=0 result=0x1 rng=5",
                                                 "0 P #2/-32766/ambi kind=2 flags=0xA1 time=0 result=0x1 rng=5"}));

    w.engine.pending_behaviours = {PendingBehaviour{20, FourCC("ambi").be(), 9}};
    MapActionContext c = w.context(32);
    ASSERT_TRUE(take_pending_runtime_actions(w.actions, c));
    EXPECT_EQ(w.engine.behaviour_actions.at(20), 3u);
    EXPECT_EQ(w.log(), version > 1720 ? std::vector<std::string>{"32 A #3/-32765/ambi"} : std::vector<std::string>{});
  }
}

TEST(MapActionUpdate, GameModeThreeStopsTheUpdateBeforeAnyAction) {
  ActionWorld w;
  w.add(1, kMapActionInitiallyActive);
  w.engine.game_mode = 3;
  w.engine.map_attacks.emplace_back();
  w.engine.map_attack_budget = 36;
  EXPECT_EQ(w.update(0), std::unexpected(EngineError{
                             "update_map_actions in game mode 3 (attack_with_all_monster_indexes)", 221}));
  EXPECT_EQ(w.log(), std::vector<std::string>{"0 A #0/1/----"});
  EXPECT_TRUE(w.engine.map_attacks.empty());
  EXPECT_EQ(w.engine.map_attack_budget, 0);
}

TEST(MapActionUpdate, ActionsAddedDuringThePassRunInIt) {
  ActionWorld w;
  w.add(1, kMapActionInitiallyActive);
  w.engine.gameplay_version = 1852;
  MapActionContext c = w.context(0);
  w.actions.after_execution = [&](std::size_t index, MapActionContext&) -> EngineResult<void> {
    if (index == 0) w.engine.pending_behaviours = {PendingBehaviour{3, FourCC("ambi").be(), 11}};
    return {};
  };
  ASSERT_TRUE(update_map_actions(w.actions, c));
  ASSERT_EQ(w.actions.actions.size(), 2u);
  const std::vector<std::string> log = w.log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1], "0 A #1/-32768/ambi");
  EXPECT_EQ(log[4], "0 P #1/-32768/ambi kind=2 flags=0xA1 time=0 result=0x1 rng=5");
}

TEST(MapActionRecord, BuiltFromTheDecodedTable) {
  tag::MapActions decoded;
  tag::MapAction d;
  d.id = 0xFFFE;
  d.deactivates = 3;
  d.type = FourCC("wand").be();
  d.flags = 0x21;
  d.delay_1 = 0xFFFFFFF0;
  d.delay_2 = 7;
  d.time = 99;
  d.parameters.push_back(tag::MapActionParameter{{1, 2}, FourCC("subj"), 2, 0xFFFF});
  decoded.actions = {d, tag::MapAction{}, tag::MapAction{}};
  const MapActions built = build_map_actions(decoded);
  ASSERT_EQ(built.actions.size(), 3u);
  const MapAction& a = built.actions[0];
  EXPECT_EQ(a.id, -2);
  EXPECT_EQ(a.expiry, 3);
  EXPECT_EQ(map_action_type_text(a), "wand");
  EXPECT_EQ(a.flags, 0x21u);
  EXPECT_EQ(a.delay, -16);
  EXPECT_EQ(a.delay_random, 7);
  EXPECT_EQ(a.due_tick, 99);
  const MapActionParam subject{{1, 2}, FourCC("subj"), kParamMonster, -1};
  EXPECT_EQ(a.params, std::vector<MapActionParam>{subject});
  EXPECT_EQ(built.next_runtime_id, 0x8003);
  EXPECT_FALSE(built.initialised);
  EXPECT_EQ(build_map_actions(tag::MapActions{}).next_runtime_id, 0x8000);
  EXPECT_EQ(empty_map_actions().next_runtime_id, 0);
  EXPECT_EQ(map_action_type_text(MapAction{}), "----");
}

TEST(MapActionRecord, TheTableBuilderWritesWhatTheDecoderReads) {
  namespace tt = tamarack::testing;
  tt::MapActionTableBuilder table;
  table.action({.id = 3, .expiry = 2, .type = "wand", .flags = 0x5, .delay = 40, .delay_random = 5, .due_tick = 7,
                .params = {{"subj", kParamMonster, {5, -6}, {}},
                           {"wayp", kParamPoint2d, {1, 2, -3, 4}, {}},
                           {"flag", kParamFlag, {1, 0, 255}, {}},
                           {"none", kParamInt, {9}, 0},
                           {"time", kParamInt, {30, 4}, {}}}});
  table.action({.id = -4});
  const std::vector<std::uint8_t> mesh = tt::MeshTagBuilder(1, 1).actions(table.count(), table.section()).build();
  const auto decoded = tag::map_actions_decode(mesh);
  ASSERT_TRUE(decoded) << decoded.error().message();
  const MapActions built = build_map_actions(*decoded);
  ASSERT_EQ(built.actions.size(), 2u);
  const MapAction& a = built.actions[0];
  EXPECT_EQ(a.id, 3);
  EXPECT_EQ(a.expiry, 2);
  EXPECT_EQ(map_action_type_text(a), "wand");
  EXPECT_EQ(a.flags, 0x5u);
  EXPECT_EQ(a.delay, 40);
  EXPECT_EQ(a.delay_random, 5);
  EXPECT_EQ(a.due_tick, 7);
  EXPECT_EQ(a.params, (std::vector<MapActionParam>{param("subj", kParamMonster, {5, -6}),
                                                   param("wayp", kParamPoint2d, {1, 2, -3, 4}, 2),
                                                   param("flag", kParamFlag, {1, 0, 255}),
                                                   param("none", kParamInt, {}, 0),
                                                   param("time", kParamInt, {30, 4})}));
  EXPECT_EQ(built.actions[1].id, -4);
  EXPECT_EQ(built.actions[1].type_code, kNoMapActionType);
  EXPECT_TRUE(built.actions[1].params.empty());
}

TEST(MapActionRecord, ListedAndCasualtyActionsFollowLinks) {
  ActionWorld w;
  std::vector<std::int32_t> many;
  for (std::int32_t id = 1; id <= 40; ++id) many.push_back(id);
  w.add(100, 0, 0, {ids("link", {101})});
  w.add(101, 0, 0, {ids("lead", many), ids("casu", many)});
  for (std::int16_t id = 1; id <= 40; ++id) w.add(id);
  MapActionContext c = w.context(0);
  ASSERT_TRUE(activate_listed_actions(w.actions, 0, FourCC("lead"), c));
  EXPECT_EQ(w.log().size(), 5u);
  ASSERT_TRUE(activate_casualty_actions(w.actions, 0, c));
  EXPECT_EQ(w.log().size(), 30u);
}

TEST(MapActionTick, RunsTheUpdateOnEveryThirtySecondTick) {
  EngineWorld engine = empty_engine_world();
  MapActions actions = fixtures::actions_with_ids({1});
  actions.actions[0].flags = kMapActionInitiallyActive;
  engine.pending_commands = actions;
  std::uint32_t state = 5;
  DrawCounts counts;
  std::uint64_t total = 0;
  ASSERT_TRUE(run_map_actions_tick(engine, 31, EngineRng(state, counts, total)));
  EXPECT_FALSE(engine.pending_commands->initialised);
  ASSERT_TRUE(run_map_actions_tick(engine, 64, EngineRng(state, counts, total)));
  EXPECT_TRUE(engine.pending_commands->initialised);
  EXPECT_EQ(engine.pending_commands->actions[0].flags, 0x181u);
}

}  // namespace
}  // namespace tamarack::sim

namespace tamarack::sim {
namespace {

TEST(UnitSummaryView, ClusterFiguresFirstTheGroupsOwnSecond) {
  SpatialGroup lead;
  lead.clustered = 1;
  lead.cluster = 1;
  lead.is_lead = 1;
  lead.lead = ClusterLead{7, 100, 200, 3, -4, 2, 900, 0x4000, 12, 6, 1100};
  lead.members = {7, 8};
  lead.definition_index = 5;
  lead.x = 110;
  lead.y = 190;
  lead.team = 2;
  lead.spread = 60;
  lead.facing = 0x2000;
  lead.size = 250;
  SpatialGroup member;
  member.clustered = 1;
  member.cluster = 1;
  member.members = {9};
  SpatialGroup loose;
  const std::vector<SpatialGroup> groups{loose, member, lead};

  const UnitSummary s(groups, 2);
  EXPECT_TRUE(s.in_use());
  EXPECT_EQ(std::tuple(s.x(), s.y(), s.heading_x(), s.heading_y(), s.team(), s.radius(), s.facing()),
            std::tuple(100, 200, std::int16_t{3}, std::int16_t{-4}, std::int16_t{2}, std::int16_t{900},
                       std::uint16_t{0x4000}));
  EXPECT_EQ(std::tuple(s.strength(), s.member_count(), s.reach(), s.first_member()),
            std::tuple(std::int16_t{12}, std::int16_t{6}, std::int16_t{1100}, std::uint64_t{7}));
  EXPECT_EQ(std::vector<std::uint64_t>(s.members().begin(), s.members().end()), (std::vector<std::uint64_t>{7, 8}));
  EXPECT_EQ(std::tuple(s.definition_index(), s.second_x(), s.second_y(), s.second_team(), s.second_radius(),
                       s.second_heading(), s.extra_range()),
            std::tuple(std::uint64_t{5}, 110, 190, std::int16_t{2}, std::int16_t{60}, std::uint16_t{0x2000},
                       std::int16_t{250}));
  EXPECT_EQ(s.linked_summary(), std::optional<std::size_t>(2));
  EXPECT_FALSE(UnitSummary(groups, 1).in_use());
  EXPECT_EQ(UnitSummary(groups, 1).linked_summary(), std::optional<std::size_t>(2));
  EXPECT_EQ(UnitSummary(groups, 0).linked_summary(), std::nullopt);
}

}  // namespace
}  // namespace tamarack::sim
