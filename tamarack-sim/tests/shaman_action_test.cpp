#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using fixtures::param;

// A shaman action (index 0, id 5) and a spare action (index 1, id 9); monsters 1 and 2 heal,
// monsters 3, 4 and 5 are the allies, all at full vitality 100 unless a test says otherwise.
struct ShamanWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 3;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({5, 9});

  ShamanWorld() {
    engine.players_record.teams.resize(2);
    engine.players_record.slots = {PlayerSlot{1, 1, 0, 0, 0}};
    engine.local_player = 0;
    engine.definitions.emplace_back();
    for (std::uint16_t id = 1; id <= 5; ++id) {
      Monster m;
      m.id = id;
      m.index = engine.monsters.size();
      m.team = 0;
      m.owner = 0;
      m.body.vitality = 100;
      m.body.maximum_vitality = 100;
      engine.monsters.push_back(m);
    }
    actions.actions[0].params = {param("subj", kParamMonster, {1, 2}), param("ally", kParamMonster, {3, 4, 5}),
                                 param("<vit", kParamFixed, {0x8000})};
  }

  EngineResult<MapActionResult> run() {
    MapActionContext context{engine, EngineRng(state, counts, total), 0};
    return update_shaman_action(actions, 0, context);
  }
};

TEST(ShamanAction, TreatsTheLowestAllyStrictlyBelowTheThreshold) {
  struct Case {
    const char* name;
    std::int32_t threshold;
    std::vector<std::int32_t> vitality;  // of monsters 3, 4, 5 (maximum 100)
    std::int64_t patient;                // monster index, -1 none
  };
  const Case cases[] = {
      {"lowest wins", 0x8000, {40, 20, 30}, 3},
      {"exactly at the threshold is not treated", 0x8000, {50, 50, 50}, -1},
      {"first of equal values", 0x8000, {90, 10, 10}, 3},
      {"a threshold above one whole never takes a full ally", 0x20000, {100, 100, 100}, -1},
      {"a threshold above one whole takes one below full", 0x20000, {100, 99, 100}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShamanWorld w;
    w.actions.actions[0].params[2] = param("<vit", kParamFixed, {c.threshold});
    for (std::size_t i = 0; i < 3; ++i) w.engine.monsters[2 + i].body.vitality = c.vitality[i];
    const auto result = w.run();
    ASSERT_TRUE(result);
    if (c.patient < 0) {
      EXPECT_EQ(*result, 0u);
      EXPECT_TRUE(w.engine.map_action_records.empty());
      continue;
    }
    EXPECT_EQ(*result, kMapActionResultSucceeded);
    ASSERT_EQ(w.engine.map_action_records.size(), 1u);
    const MapActionRecord& order = w.engine.map_action_records[0];
    EXPECT_EQ(order.first, (std::vector<std::uint64_t>{0})) << "the first healer only";
    EXPECT_EQ(order.second, (std::vector<std::uint64_t>{static_cast<std::uint64_t>(c.patient)}));
    EXPECT_EQ(order.requester, 0);
    EXPECT_EQ(order.flags, 2u);
  }
}

TEST(ShamanAction, AZeroMaximumGivesZeroAndIsTreated) {
  ShamanWorld w;
  w.engine.monsters[4].body.maximum_vitality = 0;
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded);
  ASSERT_EQ(w.engine.map_action_records.size(), 1u);
  EXPECT_EQ(w.engine.map_action_records[0].second, (std::vector<std::uint64_t>{4}));
}

TEST(ShamanAction, MissingListsOrThresholdDoNothing) {
  struct Case {
    const char* name;
    std::vector<MapActionParam> params;
  };
  const Case cases[] = {
      {"no healer", {param("ally", kParamMonster, {3}), param("<vit", kParamFixed, {0x10000})}},
      {"healers removed or unknown",
       {param("subj", kParamMonster, {0, 77, 2}), param("ally", kParamMonster, {3}), param("<vit", kParamFixed, {0x10000})}},
      {"no ally", {param("subj", kParamMonster, {1}), param("<vit", kParamFixed, {0x10000})}},
      {"no threshold", {param("subj", kParamMonster, {1}), param("ally", kParamMonster, {3})}},
      {"threshold without values",
       {param("subj", kParamMonster, {1}), param("ally", kParamMonster, {3}), param("<vit", kParamFixed, {})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShamanWorld w;
    w.engine.monsters[1].flags |= kMonsterRemoved;
    w.engine.monsters[2].body.vitality = 1;
    w.actions.actions[0].params = c.params;
    const auto result = w.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 0u);
    EXPECT_TRUE(w.engine.map_action_records.empty());
  }
}

TEST(ShamanAction, ARemovedFirstHealerGivesWayToTheNext) {
  ShamanWorld w;
  w.engine.monsters[0].flags |= kMonsterRemoved;
  w.engine.monsters[3].body.vitality = 10;
  ASSERT_TRUE(w.run());
  ASSERT_EQ(w.engine.map_action_records.size(), 1u);
  EXPECT_EQ(w.engine.map_action_records[0].first, (std::vector<std::uint64_t>{1}));
}

TEST(ShamanAction, WithoutAPatientTheFallbackRuns) {
  ShamanWorld w;
  // The fallback is itself a shaman action over a patient, so its run leaves an order.
  w.actions.actions[1].type_code = common::FourCC("sham").be();
  w.actions.actions[1].params = {param("subj", kParamMonster, {2}), param("ally", kParamMonster, {1}),
                                 param("<vit", kParamFixed, {0x20000})};
  w.engine.monsters[0].body.vitality = 50;
  w.actions.actions[0].params.push_back(param("fall", kParamAction, {9}));
  w.actions.actions[0].params[1] = param("ally", kParamMonster, {3});
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u) << "the fallback's result is not used";
  ASSERT_EQ(w.engine.map_action_records.size(), 1u);
  EXPECT_EQ(w.engine.map_action_records[0].first, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(w.engine.map_action_records[0].requester, 1);

  ShamanWorld none;
  none.actions.actions[0].params.push_back(param("fall", kParamAction, {33}));
  const auto nothing = none.run();
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, 0u);
  EXPECT_TRUE(none.engine.map_action_records.empty());
}

}  // namespace
}  // namespace tamarack::sim
