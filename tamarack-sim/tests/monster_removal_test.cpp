#include "tamarack/sim/monster_removal.hpp"

#include <gtest/gtest.h>

#include "hook_world.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/map_data.hpp"

namespace tamarack::sim {
namespace {

using fixtures::HookWorld;

constexpr std::uint32_t kTargets = 0x8;

// Monster `attacker` attacks `victim` with the given flags.
void attack(HookWorld& h, std::uint64_t attacker, std::uint64_t victim, std::uint32_t flags) {
  h.monster(attacker).flags = flags;
  attack_ai_state_mut(h.world, attacker).target = static_cast<std::int16_t>(victim);
}

MapActions one_action_list() {
  MapActions actions = empty_map_actions();
  actions.actions.emplace_back();
  actions.actions[0].flags = kMapActionActive | kMapActionInitiallyActive;
  return actions;
}

TEST(DeleteMonster, FreesTheSlotAndTouchesNothingElse) {
  HookWorld h(2);
  h.monster(0).body.model_handle = 17;
  const Monster other = h.monster(1);
  auto context = h.context(0);
  ASSERT_TRUE(delete_monster(context));
  EXPECT_EQ(h.monster(0).id, 0);
  EXPECT_EQ(h.monster(0).deleted, 1);
  EXPECT_FALSE(h.world.monster_motion_records[0].has_value());
  EXPECT_TRUE(h.world.free_model_handles.contains(17));
  EXPECT_EQ(h.monster(1), other);
  EXPECT_TRUE(h.world.monster_motion_records[1].has_value());
  EXPECT_TRUE(h.world.engine_events.empty());
  EXPECT_EQ(h.total, 0u);
}

TEST(DeleteMonster, TakesItsFadeRecordAndTellsOfACommandedMonster) {
  HookWorld h(2);
  GroupRecord mine;
  mine.link = 1;
  mine.id = 3;
  mine.body.model_handle = 40;
  GroupRecord other;
  other.link = -1;
  other.id = 4;
  record_list_add(h.world.group_records.ids, 3);
  record_list_add(h.world.group_records.ids, 4);
  h.world.group_records.records = {mine, other};
  h.world.ambient_group_monsters = {0, 1};
  auto context = h.context(1);
  ASSERT_TRUE(delete_monster(context));
  ASSERT_EQ(h.world.group_records.records.size(), 1u);
  EXPECT_EQ(h.world.group_records.records[0].id, 4);
  EXPECT_FALSE(h.world.group_records.ids.contains(3));
  EXPECT_TRUE(h.world.free_model_handles.contains(40));
  EXPECT_EQ(h.world.ambient_group_monsters, (std::set<std::uint64_t>{0}));
  ASSERT_EQ(h.world.engine_events.size(), 1u);
  EXPECT_EQ(h.world.engine_events[0].kind(), kCommandedMonsterDeletedEvent);
  EXPECT_EQ(h.world.engine_events[0].data, WorldEventData(MonsterAmbientLocalGroupOff{1}));
}

TEST(DeleteMonster, BindingsAndValuesGoFromVersion1721) {
  for (const std::int32_t version : {1720, 1721}) {
    HookWorld h(2);
    h.world.gameplay_version = version;
    h.pending = one_action_list();
    h.world.behaviour_actions = {{0, 0}, {1, 0}};
    h.world.monster_values = {{1, 5}, {0, 6}, {1, 7}};
    auto context = h.context(0);
    ASSERT_TRUE(delete_monster(context)) << version;
    const bool gone = version >= 1721;
    EXPECT_EQ(h.world.behaviour_actions.contains(0), !gone) << version;
    EXPECT_TRUE(h.world.behaviour_actions.contains(1));
    EXPECT_EQ((h.pending->actions[0].flags & kMapActionActive) == 0, gone) << version;
    const std::vector<MonsterValue> kept{{1, 5}, {1, 7}};
    EXPECT_EQ(h.world.monster_values.size(), gone ? 2u : 3u);
    if (gone) {
      EXPECT_EQ(h.world.monster_values, kept);
    }
  }
}

TEST(DeleteMonster, ABindingWithoutActionsFails) {
  HookWorld h(1);
  h.world.behaviour_actions = {{0, 0}};
  auto context = h.context(0);
  const auto deleted = delete_monster(context);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), (EngineError{"delete_monster: 100 has a map action, but the stage has none", 107}));
  // The world's own list serves when the context holds none.
  HookWorld w(1);
  w.world.behaviour_actions = {{0, 0}};
  w.world.pending_commands = one_action_list();
  auto own = w.context(0);
  ASSERT_TRUE(delete_monster(own));
  EXPECT_EQ(w.world.pending_commands->actions[0].flags & kMapActionActive, 0u);
}

TEST(ReleaseMonsterReferences, HoldersAndGuardsLetGo) {
  for (const std::int32_t version : {1700, 1701}) {
    HookWorld h(2);
    h.world.gameplay_version = version;
    h.world.object_holders = {ObjectHolder{1, 9, 0, 0, 0, std::nullopt}, ObjectHolder{2, 8, 0, 0, 1, 100u},
                              ObjectHolder{3, 7, 0, 0, 1, 101u}};
    h.world.guard_entries = {GuardEntry{1, 0, 4}, GuardEntry{0, 0, 4}, GuardEntry{1, 1, 4}};
    auto context = h.context(0);
    ASSERT_TRUE(release_monster_references(context));
    EXPECT_EQ(h.world.object_holders[0].carrier_index, -1);
    EXPECT_EQ(h.world.object_holders[0].item, 9);
    EXPECT_EQ(h.world.object_holders[1].item, -1);
    EXPECT_FALSE(h.world.object_holders[1].carrier_id.has_value());
    EXPECT_EQ(h.world.object_holders[2].item, 7);
    const GuardEntry guard = h.world.guard_entries[0];
    if (version >= 1701) {
      EXPECT_EQ(guard, (GuardEntry{1, -1, -1}));
    } else {
      EXPECT_EQ(guard, (GuardEntry{1, 0, 4}));
    }
    EXPECT_EQ(h.world.guard_entries[1], (GuardEntry{0, 0, 4}));
    EXPECT_EQ(h.world.guard_entries[2], (GuardEntry{1, 1, 4}));
  }
}

TEST(ReleaseMonsterReferences, OtherMonstersForgetIt) {
  HookWorld h(3);
  AttackAiState& record = attack_ai_state_mut(h.world, 1);
  record.threat = 0;
  record.ordered_target = 0;
  record.target = 2;
  attack_ai_state_mut(h.world, 2).threat = 1;
  auto context = h.context(0);
  ASSERT_TRUE(release_monster_references(context));
  EXPECT_EQ(attack_ai_state_mut(h.world, 1).threat, -1);
  EXPECT_EQ(attack_ai_state_mut(h.world, 1).ordered_target, -1);
  EXPECT_EQ(attack_ai_state_mut(h.world, 1).target, 2);
  EXPECT_EQ(attack_ai_state_mut(h.world, 2).threat, 1);
}

TEST(ReleaseMonsterReferences, ARemovedAttackerOnlyLosesItsTarget) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t after;
  };
  for (const Case& c : {Case{kMonsterRemoved | kTargets | 0x1, kMonsterRemoved},
                        Case{kMonsterRemoved | kTargets | 0x10 | 0x1, kMonsterRemoved | 0x10 | 0x1}}) {
    HookWorld h(2);
    attack(h, 1, 0, c.flags);
    h.monster(1).motion_mode = 4;
    auto context = h.context(0);
    ASSERT_TRUE(release_monster_references(context));
    EXPECT_EQ(h.monster(1).flags, c.after);
    EXPECT_EQ(attack_ai_state_mut(h.world, 1).target, -1);
    EXPECT_EQ(h.monster(1).motion_mode, 4);
    EXPECT_EQ(h.total, 0u);
  }
}

TEST(ReleaseMonsterReferences, AnAttackerWithoutANewTargetGoesIdle) {
  HookWorld h(3);
  attack(h, 1, 0, kTargets | 0x10 | 0x1000 | 0xA0 | 0x4);
  h.monster(1).flags2 = 0x208020 | 0x4000 | 0x100000 | 0x1;
  h.monster(1).motion_mode = 4;
  h.world.monster_motion_records[1]->path = {PathPoint{5, 5}};
  attack(h, 2, 0, kTargets);  // not targeting: keeps its target untouched below
  h.monster(2).flags = 0;
  h.monster(2).flags2 |= 0x10;  // never a target, so the search finds nobody
  auto context = h.context(0);
  ASSERT_TRUE(release_monster_references(context));
  // (flags & 0xDF5E7FF1) | 0x8000, then 0xA0 and 0x1000 go with the idle action (whose mode start
  // resets flags of its own).
  EXPECT_EQ(h.monster(1).flags & (0x8000u | 0x1000 | 0xA0 | 0x8 | 0x4), 0x8000u);
  EXPECT_EQ(h.monster(1).flags2, 0x1u);
  EXPECT_EQ(attack_ai_state_mut(h.world, 1).target, -1);
  EXPECT_EQ(h.monster(1).motion_mode, 1);
  ASSERT_TRUE(h.world.monster_motion_records[1].has_value());
  EXPECT_TRUE(h.world.monster_motion_records[1]->path.empty());
  EXPECT_EQ(attack_ai_state_mut(h.world, 2).target, 0);
}

TEST(ReleaseMonsterReferences, BusyModesStayAndEngagedBitsFollowBit4) {
  for (const std::uint8_t mode : {8, 10, 14}) {
    HookWorld h(2);
    attack(h, 1, 0, kTargets | 0x1 | 0x2);
    h.monster(1).motion_mode = mode;
    auto context = h.context(0);
    ASSERT_TRUE(release_monster_references(context));
    EXPECT_EQ(h.monster(1).motion_mode, mode);
    EXPECT_EQ(h.monster(1).flags, 0x8000u);  // without 0x10 the low bits go, 0x8 with them
  }
}

TEST(ReleaseMonsterReferences, AMonsterWithoutAModelIdlesOnATemporaryOne) {
  HookWorld h(2);
  attack(h, 1, 0, kTargets);
  h.monster(1).motion_mode = 4;
  h.world.monster_motion_records[1].reset();
  auto context = h.context(0);
  ASSERT_TRUE(release_monster_references(context));
  EXPECT_EQ(h.monster(1).motion_mode, 1);
  EXPECT_FALSE(h.world.monster_motion_records[1].has_value());
  EXPECT_EQ(h.monster(1).x, 2000);
}

TEST(ReleaseMonsterReferences, TheSecondTargetTakesOver) {
  struct Case {
    std::int16_t second_team;
    std::uint32_t status;
    bool promoted;
  };
  for (const Case& c : {Case{1, 0, true}, Case{0, 0, false}, Case{0, 0x04000000, true}}) {
    HookWorld h(3);
    h.monster(2).team = c.second_team;
    attack(h, 1, 0, kTargets | 0x10 | 0x1);
    h.monster(1).flags2 = c.status | 0x08240600;
    h.monster(1).body.object_flags = 0x800001;
    h.monster(1).motion_mode = 4;
    attack_ai_state_mut(h.world, 1).ordered_target = 2;
    auto context = h.context(0);
    ASSERT_TRUE(release_monster_references(context));
    const AttackAiState& record = attack_ai_state_mut(h.world, 1);
    if (c.promoted) {
      EXPECT_EQ(record.target, 2);
      EXPECT_EQ(record.ordered_target, -1);
      EXPECT_EQ(h.monster(1).body.object_flags, 0x1u);
      EXPECT_EQ(h.monster(1).flags2, 0u);
      const std::uint32_t after_retarget = (kTargets | 0x10 | 0x1 | 0x8000) & 0xDF5E7FF1u;
      EXPECT_EQ(h.monster(1).flags, (after_retarget & 0x5F063E40u) + (c.status != 0 ? 0x800000u : 0u) + 0x802Fu);
      EXPECT_EQ(h.monster(1).motion_mode, 4);
    } else {
      EXPECT_EQ(record.target, -1);
      EXPECT_EQ(record.ordered_target, 2);
      EXPECT_EQ(h.monster(1).motion_mode, 1);
    }
  }
}

TEST(ReleaseMonsterReferences, AGoneSecondTargetIsNotTaken) {
  HookWorld h(3);
  h.monster(2).team = 1;
  h.monster(2).id = 0;
  attack(h, 1, 0, kTargets);
  attack_ai_state_mut(h.world, 1).ordered_target = 2;
  auto context = h.context(0);
  ASSERT_TRUE(release_monster_references(context));
  EXPECT_EQ(attack_ai_state_mut(h.world, 1).target, -1);
  EXPECT_EQ(attack_ai_state_mut(h.world, 1).ordered_target, 2);
}

// A world whose team 0 has one player.
HookWorld killing_world(std::size_t monsters) {
  HookWorld h(monsters);
  h.world.players_record.teams = {TeamEntry{0, 0, 1, 0}};
  return h;
}

MonsterMapRecord placed_record(std::uint32_t flags) {
  MonsterMapRecord record;
  record.kind = 1;
  record.marker.identifier = 100;
  record.marker.flags = flags;
  return record;
}

TEST(KillMonster, WhenAMonsterIsMadeAgain) {
  // Without the load's markers a monster to be made again stops with 219: that tells the cases.
  struct Case {
    std::uint32_t marker_flags;
    std::uint32_t status;
    std::int32_t version;
    std::uint32_t options;
    bool made_again;
  };
  const Case cases[] = {
      {0x20, 0, 1852, 0, true},
      {0x20, 0x1000, 1695, 0, false},
      {0x20, 0x1000, 1696, 0, true},
      {0, 0, 1852, 0, false},
      {0, 0, 1852, kOptionMonstersMadeAgain, true},
      {0, 0x1000, 1852, kOptionMonstersMadeAgain, false},
      {0x20, 0, 1299, 0, false},
  };
  for (const Case& c : cases) {
    HookWorld h = killing_world(1);
    h.world.gameplay_version = c.version;
    h.world.game_options = c.options;
    h.monster(0).flags2 = c.status;
    auto context = h.context(0);
    const auto killed = kill_monster(context, placed_record(c.marker_flags));
    EXPECT_EQ(h.monster(0).id, 0);
    if (c.made_again) {
      ASSERT_FALSE(killed) << c.marker_flags << " " << c.version;
      EXPECT_EQ(killed.error(), (EngineError{"kill_monster: 100 made again without the load's markers", 219}));
    } else {
      EXPECT_TRUE(killed) << c.marker_flags << " " << c.status << " " << c.version;
    }
  }
}

TEST(KillMonster, TheTeamDecidesFirst) {
  HookWorld h = killing_world(1);
  h.monster(0).team = 3;
  auto context = h.context(0);
  const auto killed = kill_monster(context, placed_record(0x20));
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error(), (EngineError{"kill_monster: 100 made again, of team 3, which isn't a team", 220}));
  for (const TeamEntry team : {TeamEntry{0, 0, 0, 0}, TeamEntry{1, 0, 1, 0}}) {
    HookWorld w = killing_world(1);
    w.world.players_record.teams = {team};
    auto own = w.context(0);
    EXPECT_TRUE(kill_monster(own, placed_record(0x20)));
  }
  HookWorld w = killing_world(1);
  auto own = w.context(0);
  EXPECT_TRUE(kill_monster(own, MonsterMapRecord{}));
}

TEST(KillMonster, AMarkerRestoredLaterIsWatchedNoMore) {
  for (const std::int32_t version : {1720, 1721}) {
    HookWorld h = killing_world(1);
    h.world.gameplay_version = version;
    h.monster(0).owner = 2;
    h.world.watch_list = {WatchEntry{99, 1}, WatchEntry{100, 1}};
    auto context = h.context(0);
    ASSERT_TRUE(kill_monster(context, placed_record(0x60)));
    EXPECT_EQ(h.world.watch_list, (std::vector<WatchEntry>{{99, 1}, {100, 0}}));
    if (version >= 1721) {
      EXPECT_EQ(h.world.deferred_restores, (std::vector<DeferredRestore>{{100, 2}}));
    } else {
      EXPECT_TRUE(h.world.deferred_restores.empty());
    }
  }
}

TEST(KillMonster, AMarkerKeepsItsMonstersLastPlace) {
  for (const std::uint32_t flags : {0xA0u, 0x80u}) {
    HookWorld h = killing_world(1);
    h.monster(0).flags2 = 0x1000;  // not made again before 1696
    h.world.gameplay_version = 1695;
    h.monster(0).facing = 0x4000;
    h.monster(0).body.height = 12;
    MonsterMapRecord record = placed_record(flags);
    record.marker.extra[26] = 0x12;
    record.marker.extra[27] = 0x34;
    auto context = h.context(0);
    ASSERT_TRUE(kill_monster(context, record));
    if (flags == 0xA0u) {
      ASSERT_TRUE(h.world.marker_positions.contains(100));
      const MarkerPosition& kept = h.world.marker_positions.at(100);
      EXPECT_EQ(kept.x, 1000);
      EXPECT_EQ(kept.y, 1000);
      EXPECT_EQ(kept.z, 12);
      EXPECT_EQ(kept.facing, 0x4000);
      EXPECT_EQ(kept.word, 0x1234);
    } else {
      EXPECT_TRUE(h.world.marker_positions.empty());
    }
  }
}

TEST(FindMonsterMapRecord, KindZeroWithoutAMarker) {
  HookWorld h(1);
  EXPECT_EQ(find_monster_map_record(h.world, 0).kind, 0);
}

}  // namespace
}  // namespace tamarack::sim
