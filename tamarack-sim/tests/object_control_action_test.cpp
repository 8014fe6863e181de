#include "tamarack/sim/object_control_action.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;
using common::TagId;
using fixtures::param;

const TagId kObcoSkull("skul");
const TagId kObcoOther("bolt");

SceneryObject obco_stored(std::uint32_t id, TagId tag, std::uint8_t carried) {
  SceneryObject o;
  o.body.kind = 4;
  o.body.model_handle = id;
  o.body.serial_word = 1;
  o.projectile_tag = tag;
  o.carried = carried;
  return o;
}

MapItem obco_active(std::uint32_t id, TagId tag, std::uint8_t carried) {
  MapItem o;
  o.body.kind = 4;
  o.body.model_handle = id;
  o.body.serial_word = 1;
  o.tag_id = tag;
  o.carried = carried;
  return o;
}

ConvertedProjectile obco_held(std::uint32_t id, TagId tag, std::uint8_t gone) {
  ConvertedProjectile o;
  o.body.kind = 4;
  o.body.model_handle = id;
  o.body.serial_word = 1;
  o.tag_id = tag;
  o.gone = gone;
  return o;
}

// One `obco` action (index 0) over a world of skulls: stored 30 (hidden), active 10 (shown),
// held 20 (hidden), and a shown active object of another type (id 5).
struct ObcoWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 1234;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({1});

  ObcoWorld() {
    engine.objects = {obco_stored(30, kObcoSkull, 1)};
    engine.map_items = {obco_active(10, kObcoSkull, 0), obco_active(5, kObcoOther, 0)};
    engine.converted_projectiles = {obco_held(20, kObcoSkull, 1)};
  }

  void flags(const std::vector<FourCC>& codes, std::optional<TagId> type = kObcoSkull) {
    auto& params = actions.actions[0].params;
    params.clear();
    if (type) params.push_back(param("type", kParamField, {static_cast<std::int32_t>(type->be())}));
    for (const FourCC code : codes) params.push_back(param(code, kParamFlag, {1}));
  }

  EngineResult<MapActionResult> run(std::int32_t version = 1852) {
    engine.gameplay_version = version;
    MapActionContext context{engine, EngineRng(state, counts, total), 0};
    return update_object_control_action(actions, 0, context);
  }

  // Carried bytes of the skulls in object-id order (10, 20, 30), and of the other object.
  std::vector<std::uint8_t> carried() const {
    return {engine.map_items[0].carried, engine.converted_projectiles[0].gone, engine.objects[0].carried,
            engine.map_items[1].carried};
  }
};

TEST(ObjectControlAction, ShowsAndHidesByFlagsAppliedInOrder) {
  struct Case {
    const char* name;
    std::vector<FourCC> flags;
    std::int32_t version;
    std::vector<std::uint8_t> expected;
    MapActionResult result;
  };
  const Case cases[] = {
      {"real", {"real"}, 1852, {0, 0, 0, 0}, 2},
      {"hial", {"hial"}, 1852, {1, 1, 1, 0}, 2},
      {"real then hial", {"hial", "real"}, 1852, {1, 1, 1, 0}, 2},
      {"hial unknown at 1690", {"real", "hial"}, 1690, {0, 0, 0, 0}, 2},
      {"only hial at 1690", {"hial"}, 1690, {0, 1, 1, 0}, 0},
      {"no flag", {}, 1852, {0, 1, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObcoWorld w;
    w.flags(c.flags);
    const auto result = w.run(c.version);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, c.result);
    EXPECT_EQ(w.carried(), c.expected);
    EXPECT_EQ(w.total, 0u);
  }
}

TEST(ObjectControlAction, AFlagCountsByItsPresenceAlone) {
  ObcoWorld w;
  w.flags({});
  w.actions.actions[0].params.push_back(param("real", kParamFlag, {}, 0));
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 2u);
  EXPECT_EQ(w.carried(), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(ObjectControlAction, HidingAStoredObjectMarksItTaken) {
  ObcoWorld w;
  w.engine.objects[0].carried = 0;
  w.flags({"hial"});
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.engine.taken_object_ids, (std::vector<std::uint32_t>{30}));
  // Already hidden: nothing more is noted.
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.engine.taken_object_ids, (std::vector<std::uint32_t>{30}));
}

TEST(ObjectControlAction, RandomShowsOneChosenByTheDraw) {
  for (const std::uint32_t seed : {1u, 40000u, 0x9E3779B9u}) {
    SCOPED_TRACE(seed);
    ObcoWorld w;
    w.state = seed;
    w.flags({"rera"});
    std::vector<RngTraceEntry> draws;
    draws = rng_trace_capture([&] { ASSERT_TRUE(w.run()); });
    ASSERT_EQ(draws, (std::vector<RngTraceEntry>{{311, seed}}));
    const std::uint32_t k = (3 * (rng_step(seed) >> 16)) >> 16;
    std::vector<std::uint8_t> expected = {1, 1, 1, 0};
    expected[k] = 0;
    EXPECT_EQ(w.carried(), expected);
  }
  // A lone object is always the one shown.
  ObcoWorld w;
  w.engine.map_items.clear();
  w.engine.converted_projectiles.clear();
  w.flags({"rera"});
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 2u);
  EXPECT_EQ(w.engine.objects[0].carried, 0);
}

TEST(ObjectControlAction, ALockedChoiceStaysHiddenUpTo1710) {
  for (const std::int32_t version : {1710, 1711}) {
    SCOPED_TRACE(version);
    ObcoWorld w;
    w.engine.map_items.clear();
    w.engine.converted_projectiles.clear();
    w.engine.objects[0].body.removed_marker = 1;
    w.flags({"rera"});
    ASSERT_TRUE(w.run(version));
    EXPECT_EQ(w.engine.objects[0].carried, version == 1710 ? 1 : 0);
  }
}

TEST(ObjectControlAction, ControlsTheFirst512MatchingObjects) {
  ObcoWorld w;
  w.engine.objects.clear();
  w.engine.converted_projectiles.clear();
  w.engine.map_items.clear();
  for (std::uint32_t id = 600; id > 0; --id) {
    w.engine.map_items.push_back(obco_active(id, id % 100 == 0 ? kObcoOther : kObcoSkull, 0));
  }
  w.flags({"hial"});
  ASSERT_TRUE(w.run());
  // Listed by id: ids 1..517 hold the first 512 skulls (100, 200, 300, 400 and 500 are others).
  for (const MapItem& item : w.engine.map_items) {
    const std::uint32_t id = item.object_id();
    const bool controlled = id % 100 != 0 && id <= 517;
    ASSERT_EQ(item.carried, controlled ? 1 : 0) << id;
  }
}

TEST(ObjectControlAction, RefusesToShowCarriedOrSolidObjectsBeforeAnyChange) {
  struct Case {
    const char* name;
    std::function<void(EngineWorld&)> setup;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"in a hand",
       [](EngineWorld& e) {
         e.attack_ai_records.resize(3);
         e.attack_ai_records[2].object_in_hand = 30;
       },
       "obco: shows object 30, which a monster carries"},
      {"held object in a hand",
       [](EngineWorld& e) {
         e.attack_ai_records.resize(1);
         e.attack_ai_records[0].object_in_hand = 20;
       },
       "obco: shows object 20, which a monster carries"},
      {"solid scenery",
       [](EngineWorld& e) {
         e.objects[0].flags = 0x400;
         e.objects[0].body.spare_word = 0xFF03;
       },
       "obco: shows solid scenery object 30 (collision cylinders)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObcoWorld w;
    c.setup(w.engine);
    w.flags({"real"});
    const auto result = w.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (EngineError{c.text, 309}));
    EXPECT_EQ(w.carried(), (std::vector<std::uint8_t>{0, 1, 1, 0}));
    EXPECT_TRUE(w.engine.taken_object_ids.empty());
  }
}

TEST(ObjectControlAction, ShowsWhatNeedsNoCheck) {
  struct Case {
    const char* name;
    std::function<void(EngineWorld&)> setup;
  };
  const std::vector<Case> cases = {
      {"empty hands", [](EngineWorld& e) { e.attack_ai_records.resize(4); }},
      {"another object in hand", [](EngineWorld& e) {
         e.attack_ai_records.resize(1);
         e.attack_ai_records[0].object_in_hand = 10;
       }},
      {"solid without cylinders", [](EngineWorld& e) { e.objects[0].flags = 0x400; }},
      {"cylinders but not solid", [](EngineWorld& e) { e.objects[0].body.spare_word = 0x0003; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObcoWorld w;
    c.setup(w.engine);
    w.flags({"real"});
    ASSERT_TRUE(w.run());
    EXPECT_EQ(w.carried(), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  }
}

TEST(ObjectControlAction, ListsOnlyWithAType) {
  ObcoWorld w;
  SceneryObject broken = obco_stored(77, kObcoSkull, 0);
  broken.projectile_tag.reset();
  w.engine.objects.push_back(broken);
  w.flags({"real"}, std::nullopt);
  auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  w.flags({"real"});
  result = w.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (EngineError{"obco: scenery object 77 of kind 4 has no projectile", 310}));
  EXPECT_EQ(w.carried(), (std::vector<std::uint8_t>{0, 1, 1, 0}));
}

TEST(ObjectControlAction, NothingOfTheTypeAtRest) {
  ObcoWorld w;
  w.flags({"hial"}, TagId("none"));
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  EXPECT_EQ(w.carried(), (std::vector<std::uint8_t>{0, 1, 1, 0}));
}

TEST(ObjectsAtRest, TheThreeListsSortedByObjectId) {
  ObcoWorld w;
  SceneryObject taken = obco_stored(2, kObcoSkull, 0);
  taken.excluded = 1;
  w.engine.objects.push_back(taken);
  const auto listed = list_objects_at_rest(w.engine);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<ObjectAtRest>{{kItemFromList, 1, 5, kObcoOther},
                                                {kItemFromList, 0, 10, kObcoSkull},
                                                {kItemFromConverted, 0, 20, kObcoSkull},
                                                {kItemFromObject, 0, 30, kObcoSkull}}));
}

}  // namespace
}  // namespace tamarack::sim
