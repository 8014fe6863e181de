// The hook table's plain slots, map-action triggers, and the spatial query's accessors.

#include <gtest/gtest.h>

#include "map_action_fixture.hpp"
#include "hook_world.hpp"
#include "tamarack/sim/engine_hooks.hpp"

namespace tamarack::sim {
namespace {

using fixtures::HookWorld;

struct FlagSlotCase {
  const char* name;
  std::int32_t version;
  std::uint32_t flags;
  std::uint32_t flags2;
  std::uint32_t object_flags;
  std::uint8_t walking_mode;
  bool slowed;
  bool triggers;
  bool blocked;
};

TEST(EngineHooks, FlagSlotsReadTheirBits) {
  const FlagSlotCase cases[] = {
      {"nothing set", 1852, 0, 0, 0, 0, false, false, false},
      {"bits 31 and 3 walk by standing ready", 1852, bit(31) | bit(3), 0, 0, 6, false, false, false},
      {"bit 31 alone stands", 1852, bit(31), 0, 0, 1, false, false, false},
      {"bit 3 alone walks", 1852, bit(3), 0, 0, 0, false, false, false},
      {"slowed from 1301", 1301, 0, bit(10), 0, 0, true, false, false},
      {"never slowed at 1300", 1300, 0, bit(10), 0, 0, false, false, false},
      {"map actions on bit 1", 1852, bit(1), 0, 0, 0, false, true, false},
      {"blocked by the body's bit 23", 1852, 0, 0, bit(23), 0, false, false, true},
  };
  for (const FlagSlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    HookWorld h(1);
    h.world.gameplay_version = c.version;
    h.monster(0).flags = c.flags;
    h.monster(0).flags2 = c.flags2;
    h.monster(0).body.object_flags = c.object_flags;
    EngineHookContext context = h.context(0);
    const EngineHooks& hooks = tick_engine_hooks();
    EXPECT_EQ(hooks.walking_mode(context), c.walking_mode);
    EXPECT_EQ(hooks.slowed_by_flag(context), c.slowed);
    EXPECT_EQ(hooks.triggers_map_actions(context), c.triggers);
    EXPECT_EQ(hooks.walk_blocked(context), c.blocked);
  }
}

TEST(EngineHooks, WritingSlotsChangeOnlyTheirFields) {
  HookWorld h(2);
  h.monster(1).flags = 0xFFFFFFFFu;
  EngineHookContext context = h.context(1);
  const EngineHooks& hooks = tick_engine_hooks();
  hooks.clear_waypoint_flags(context);
  EXPECT_EQ(h.monster(1).flags, 0xFFFFFFFFu & ~0x1002u);
  hooks.set_mode_value(context, 77);
  EXPECT_EQ(h.monster(1).mode_state, 77);
  MonsterFlagWords words = hooks.monster_flag_words(context);
  words.flags2 = 0x55;
  EXPECT_EQ(h.monster(1).flags2, 0x55u);
  EXPECT_EQ(h.monster(0).mode_state, kStanceRestA);
  EXPECT_EQ(h.monster(0).flags, 0u);
}

TEST(EngineHooks, MapActionsAreFoundByTheirFirstIdentifier) {
  MapActions actions = fixtures::actions_with_ids({5, 9, 9, -3});
  EXPECT_EQ(find_map_action(&actions, 9), std::optional<std::size_t>(1));
  EXPECT_EQ(find_map_action(&actions, -3), std::optional<std::size_t>(3));
  EXPECT_EQ(find_map_action(&actions, 4), std::nullopt);
  actions.actions.emplace_back();
  EXPECT_EQ(find_map_action(&actions, 0), std::nullopt);
  EXPECT_EQ(find_map_action(nullptr, 5), std::nullopt);
}

TEST(EngineHooks, TriggeringWithoutListOrIdentifierSucceeds) {
  HookWorld h(1);
  EngineHookContext without = h.context(0);
  EXPECT_TRUE(tick_engine_hooks().trigger_map_action(without, 5));
  h.pending = fixtures::actions_with_ids({5});
  EngineHookContext with = h.context(0);
  EXPECT_TRUE(tick_engine_hooks().trigger_map_action(with, 0));
  EXPECT_TRUE(tick_engine_hooks().trigger_map_action(with, 5));
  EXPECT_EQ(h.total, 0u);
}

TEST(EngineHooks, BoundContextKeepsEverythingButTheMonster) {
  HookWorld h(3);
  h.pending.emplace();
  const EngineHookContext context = h.context(0);
  const EngineHookContext other = context.bound_to(2);
  EXPECT_EQ(&other.world, &context.world);
  EXPECT_EQ(other.pending, context.pending);
  EXPECT_EQ(other.tick, context.tick);
  EXPECT_EQ(other.monster, 2u);
  EXPECT_EQ(other.monster_record().id, 102);
}

}  // namespace
}  // namespace tamarack::sim
