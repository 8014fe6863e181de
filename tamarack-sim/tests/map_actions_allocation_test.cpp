// Once warm, the map actions' step of a tick allocates nothing: the unit summaries are rebuilt in
// the world's own room, and the actions' lists, links and lookups use fixed room. Nor does a
// combat tick of two teams in melee: target choice, engagement, steering and contacts gather into
// kept room.
//
// This file replaces the global operator new of the test binary with a counting one (on for
// the counting thread only).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine_world_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/carried_use.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_tick.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/sim_tag_loader.hpp"
#include "tamarack/sim/world.hpp"

namespace {
thread_local bool t_counting_map_actions = false;
thread_local std::size_t t_map_action_allocations = 0;

void* counted_map_action_allocation(std::size_t size) noexcept {
  if (t_counting_map_actions) ++t_map_action_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Every plain form, so that no block is made by one allocator and released by another (the
// aligned forms keep the library's own pair).
void* operator new(std::size_t size) {
  if (void* p = counted_map_action_allocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_map_action_allocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_map_action_allocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_map_action_allocation(size); }
// The pairs are malloc and free underneath, which the compiler cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tamarack::sim {
namespace {

template <typename F>
std::size_t map_step_allocations(F&& body) {
  t_map_action_allocations = 0;
  t_counting_map_actions = true;
  body();
  t_counting_map_actions = false;
  return t_map_action_allocations;
}

MapActionParam action_list_param(common::FourCC code, std::vector<std::int32_t> ids) {
  const auto count = static_cast<std::int16_t>(ids.size());
  return MapActionParam{std::move(ids), code, kParamAction, count};
}

// Forty actions run on every update: each reads shared parameters through a link, passes an
// inhibitor naming nothing and a prerequisite that succeeded, activates two others and names
// subjects.
MapActions forty_linked_actions() {
  MapActions actions;
  for (std::int32_t i = 0; i < 40; ++i) {
    MapAction a;
    a.id = static_cast<std::int16_t>(i + 1);
    a.type_code = common::FourCC("miss").be();
    a.flags = kMapActionInitiallyActive | kMapActionOnlyInitialDelay;
    a.expiry = kExpiryNever;
    a.params.push_back(action_list_param("link", {101}));
    a.params.push_back(action_list_param("inhi", {900 + i}));
    a.params.push_back(action_list_param("prer", {100}));
    a.params.push_back(action_list_param("acot", {(i + 5) % 40 + 1, (i + 9) % 40 + 1}));
    a.params.push_back(MapActionParam{{i, i + 1, i + 2}, "subj", kParamMonster, 3});
    actions.actions.push_back(std::move(a));
  }
  MapAction done;
  done.id = 100;
  done.flags = kMapActionSucceeded;
  actions.actions.push_back(std::move(done));
  MapAction holder;
  holder.id = 101;
  holder.params.push_back(MapActionParam{{3000, 3000}, "cent", kParamPoint2d, 1});
  holder.params.push_back(MapActionParam{{2000}, "radi", kParamDistance, 1});
  actions.actions.push_back(std::move(holder));
  return actions;
}

TEST(MapActionAllocations, AWarmStepOverFourHundredUnitsAllocatesNothing) {
  EngineWorld world = fixtures::fixture_engine_world(fixtures::idle_units_map(400)).value();
  world.pending_commands = forty_linked_actions();
  std::uint32_t rng_state = 7;
  DrawCounts counts;
  std::uint64_t total = 0;
  std::uint32_t tick = 0;
  const auto step = [&] {
    const EngineResult<void> stepped = run_map_actions_tick(world, tick, EngineRng(rng_state, counts, total));
    ASSERT_TRUE(stepped) << stepped.error();
    ++tick;
  };
  while (tick < 4 * 32) step();
  ASSERT_FALSE(world.spatial_groups.empty());
  ASSERT_EQ(world.pending_commands->executions_by_type.at("miss"), 160u);

  // Four more updates, and the 31 idle ticks between each.
  EXPECT_EQ(map_step_allocations([&] {
              while (tick < 8 * 32) step();
            }),
            0u);
  EXPECT_EQ(world.pending_commands->executions_by_type.at("miss"), 320u);
}

// The carried-object upkeep every monster runs every tick: a timed object in hand counting down
// and showing its seconds allocates nothing.
TEST(CarriedObjectTickAllocations, AWarmTickOfATimedObjectInHandAllocatesNothing) {
  EngineWorld world = empty_engine_world();
  world.gameplay_version = 1852;
  for (std::uint16_t id = 1; id <= 50; ++id) {
    Monster m;
    m.id = id;
    world.monsters.push_back(m);
  }
  world.tag_tables.artifacts.push_back(ArtifactTag{common::TagId("atmd"), {0, 0, 0, 0x80, 0, 0, 0, 0}});
  for (std::uint64_t i = 0; i < world.monsters.size(); ++i) {
    EngineObject object;
    object.body.model_handle = static_cast<std::uint32_t>(100 + i);
    object.tag_id = common::TagId("ptmd");
    world.map_items.push_back(object);
    AttackAiState& r = attack_ai_state_mut(world, i);
    r.inventory[0] = static_cast<std::int16_t>(100 + i);
    r.inventory_count = 1;
    r.object_in_hand = static_cast<std::int16_t>(100 + i);
    r.artifact = 0;
    r.artifact_timer = 100000;
  }
  std::uint32_t rng_state = 3;
  DrawCounts counts;
  std::uint64_t total = 0;
  EngineWorldHost host(world, EngineRng(rng_state, counts, total));
  const auto tick_all = [&] {
    for (std::uint64_t i = 0; i < world.monsters.size(); ++i) {
      const EngineResult<void> ticked = carried_object_tick(world, i, true, host);
      ASSERT_TRUE(ticked) << ticked.error();
    }
  };
  tick_all();
  EXPECT_EQ(map_step_allocations([&] {
              for (int t = 0; t < 600; ++t) tick_all();
            }),
            0u);
  EXPECT_EQ(attack_ai_record(world, 0)->artifact_timer, 100000 - 601);
  EXPECT_EQ(world.map_items[0].seconds_left, (100000 - 601) / 30);
}

TEST(CombatTickAllocations, AWarmTickOfTwoTeamsInMeleeAllocatesNothing) {
  // The idle-units map's archers and dwarves, every one searching 21 cells: within a few ticks
  // each holds a target of the other team, and they close in and crowd each other's cells.
  EngineWorld world = fixtures::fixture_engine_world(fixtures::idle_units_map(400)).value();
  for (MonsterDefinition& d : world.definitions) {
    d.search_range = 10240;
    d.close_range = 1536;
  }
  std::uint32_t rng_state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  std::uint32_t tick = 0;
  const auto step = [&] {
    const auto ticked = engine_tick(world, EngineRng(rng_state, counts, total), nullptr, tick, nullptr);
    ASSERT_TRUE(ticked) << ticked.error();
    ++tick;
  };
  while (tick < 64) step();
  std::size_t targeting = 0;
  for (std::uint64_t i = 0; i < world.monsters.size(); ++i) {
    const AttackAiState* record = attack_ai_record(world, i);
    if ((world.monsters[i].flags & 0x8) != 0 && record != nullptr && record->target >= 0) ++targeting;
  }
  ASSERT_EQ(targeting, world.monsters.size()) << "every unit is in combat before counting";

  EXPECT_EQ(map_step_allocations([&] {
              while (tick < 64 + 256) step();
            }),
            0u);
}

}  // namespace
}  // namespace tamarack::sim
