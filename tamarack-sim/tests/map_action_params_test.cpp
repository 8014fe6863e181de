#include <gtest/gtest.h>

#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/map_action_params.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;
using fixtures::param;

MapActions table(std::vector<std::pair<std::int16_t, std::vector<MapActionParam>>> entries) {
  MapActions out;
  for (auto& [id, params] : entries) {
    MapAction a;
    a.id = id;
    a.params = std::move(params);
    out.actions.push_back(std::move(a));
  }
  return out;
}

// Which action a found parameter belongs to (by its first slot).
std::optional<std::int32_t> found_slot(const MapActionParam* p) {
  if (p == nullptr || p->values.empty()) return std::nullopt;
  return p->values[0];
}

TEST(MapActionParams, CountOptions) {
  struct Case {
    std::int16_t count;
    std::uint32_t options;
    bool found;
  };
  for (const Case& c : {Case{0, 0, false}, Case{-2, 0, false}, Case{1, 0, true}, Case{0, kParamAnyCount, true},
                        Case{-2, kParamAnyCount, true}, Case{1, kParamCountAboveOne, false},
                        Case{2, kParamCountAboveOne, true}, Case{1, kParamAnyCount | kParamCountAboveOne, false},
                        Case{0, kParamAnyCount | kParamCountAboveOne, true},
                        Case{3, kParamAnyCount | kParamCountAboveOne, true}}) {
    const MapActions t = table({{1, {param("dist", kParamDistance, {7, 8, 9}, c.count)}}});
    EXPECT_EQ(find_map_action_param(t, 0, c.options, FourCC("dist"), true, kParamDistance) != nullptr, c.found)
        << c.count << " " << c.options;
  }
}

TEST(MapActionParams, KindFilterAndCode) {
  const MapActions t = table({{1, {param("subj", kParamInt, {1}), param("subj", kParamMonster, {2})}}});
  EXPECT_EQ(found_slot(find_map_action_param(t, 0, 0, FourCC("subj"), true, kParamMonster)), 2);
  EXPECT_EQ(found_slot(find_map_action_param(t, 0, 0, FourCC("subj"), false, 0)), 1);
  EXPECT_EQ(find_map_action_param(t, 0, 0, FourCC("subk"), false, 0), nullptr);
}

TEST(MapActionParams, LinksAreFollowedBreadthFirstAfterOwnParameters) {
  // 1 links to 2 and 3; 2 links to 4. Order searched: 1, 2, 3, 4.
  const MapActions t = table({
      {1, {param("link", kParamAction, {2, 0, 77, 3}), param("mine", kParamInt, {10})}},
      {2, {param("link", kParamAction, {4}), param("deep", kParamInt, {20}), param("both", kParamInt, {21})}},
      {3, {param("wide", kParamInt, {30}), param("both", kParamInt, {31})}},
      {4, {param("deep", kParamInt, {40}), param("four", kParamInt, {41})}},
  });
  EXPECT_EQ(found_slot(find_map_action_param(t, 0, 0, FourCC("mine"), true, kParamInt)), 10);
  EXPECT_EQ(found_slot(find_map_action_param(t, 0, 0, FourCC("both"), true, kParamInt)), 21);
  EXPECT_EQ(found_slot(find_map_action_param(t, 0, 0, FourCC("wide"), true, kParamInt)), 30);
  EXPECT_EQ(found_slot(find_map_action_param(t, 0, 0, FourCC("four"), true, kParamInt)), 41);
  EXPECT_EQ(find_map_action_param(t, 0, kParamNoLinks, FourCC("wide"), true, kParamInt), nullptr);
  // Without links followed a link is an ordinary parameter; with them it is never a result.
  EXPECT_EQ(found_slot(find_map_action_param(t, 0, kParamNoLinks, FourCC("link"), true, kParamAction)), 2);
  EXPECT_EQ(find_map_action_param(t, 0, 0, FourCC("link"), true, kParamAction), nullptr);

  EXPECT_EQ(map_action_param_refs(t, 0, 0, true, FourCC("both"), false, 0),
            (std::vector<MapActionParamRef>{{1, 2}, {2, 1}}));
  EXPECT_EQ(map_action_param_refs(t, 0, kParamNoLinks, false, FourCC(), false, 0),
            (std::vector<MapActionParamRef>{{0, 0}, {0, 1}}));
}

TEST(MapActionParams, SelfAndMutualLinksEnd) {
  const MapActions self = table({{1, {param("link", kParamAction, {1}), param("x   ", kParamInt, {5})}}});
  EXPECT_EQ(map_action_param_refs(self, 0, 0, true, FourCC("x   "), true, kParamInt),
            (std::vector<MapActionParamRef>{{0, 1}, {0, 1}}));
  const MapActions mutual = table({{1, {param("link", kParamAction, {2})}}, {2, {param("link", kParamAction, {1})}}});
  EXPECT_EQ(find_map_action_param(mutual, 0, 0, FourCC("none"), false, 0), nullptr);
  EXPECT_TRUE(map_action_param_refs(mutual, 1, 0, false, FourCC(), false, 0).empty());
}

TEST(MapActionParams, TheSearchListHoldsSixtyFourActions) {
  // Action 1 links to 2..100; "last" sits on action 64 (the 64th searched) and on 65.
  std::vector<std::int32_t> links;
  for (std::int32_t id = 2; id <= 100; ++id) links.push_back(id);
  std::vector<std::pair<std::int16_t, std::vector<MapActionParam>>> entries{{1, {param("link", kParamAction, links)}}};
  for (std::int16_t id = 2; id <= 100; ++id) {
    std::vector<MapActionParam> params;
    if (id == 64 || id == 65) params.push_back(param("last", kParamInt, {id}));
    entries.emplace_back(id, std::move(params));
  }
  const MapActions t = table(std::move(entries));
  EXPECT_EQ(map_action_param_refs(t, 0, 0, true, FourCC("last"), true, kParamInt),
            (std::vector<MapActionParamRef>{{63, 0}}));
}

TEST(MapActionParams, ValuesComeInWholeElementsUpToTheLimit) {
  const MapActions t = table({
      {1, {param("subj", kParamMonster, {1, 2}), param("link", kParamAction, {2}), param("wayp", kParamPoint2d, {1, 2, 3, 4}, 2)}},
      {2, {param("subj", kParamMonster, {3, 4, 5}), param("subj", kParamMonster, {9}, 0),
           param("wayp", kParamPoint2d, {5, 6}, 1), param("box ", kParamRect2d, {1, 2, 3, 4, 5, 6, 7, 8}, 2),
           param("p3  ", kParamPoint3d, {1, 2, 3, 4, 5, 6}, 2)}},
  });
  struct Case {
    FourCC code;
    std::uint16_t kind;
    std::size_t limit;
    std::vector<std::int32_t> values;
  };
  for (const Case& c : std::vector<Case>{
           {"subj", kParamMonster, 126, {1, 2, 3, 4, 5}},
           {"subj", kParamMonster, 3, {1, 2, 3}},
           {"subj", kParamMonster, 0, {}},
           {"wayp", kParamPoint2d, 2, {1, 2, 3, 4}},
           {"wayp", kParamPoint2d, 3, {1, 2, 3, 4, 5, 6}},
           {"box ", kParamRect2d, 1, {1, 2, 3, 4}},
           {"p3  ", kParamPoint3d, 5, {1, 2, 3, 4, 5, 6}},
           {"subj", kParamInt, 10, {}},
       }) {
    EXPECT_EQ(map_action_param_values(t, 0, c.code, c.kind, c.limit), c.values) << c.limit;
  }
}

TEST(MapActionParams, SmallReaders) {
  const MapActions t = table({
      {1, {param("dist", kParamDistance, {700, 800}), param("time", kParamInt, {30, 4}),
           param("team", kParamInt, {-1, 3, 0x12345}), param("tri ", kParamInt, {1, 2, 3}),
           param("pnt ", kParamPoint2d, {10, 20, 30, 40}, 2), param("wayp", kParamPoint2d, {1, 2, 3, 4}, 2)}},
      {2, {}},
  });
  EXPECT_EQ(map_action_param_int(t, 0, FourCC("dist"), kParamDistance), 700);
  EXPECT_EQ(map_action_param_int(t, 0, FourCC("dist"), kParamInt), std::nullopt);
  EXPECT_EQ(map_action_param_value_at(t, 0, FourCC("dist"), kParamDistance, 1), 800);
  EXPECT_EQ(map_action_param_value_at(t, 0, FourCC("dist"), kParamDistance, 2), std::nullopt);
  EXPECT_EQ(map_action_param_point_at(t, 0, FourCC("pnt "), 1), (MapActionPoint{30, 40}));
  EXPECT_EQ(map_action_param_point_at(t, 0, FourCC("pnt "), 2), std::nullopt);

  EXPECT_EQ(map_action_param_pair(t, 0, FourCC("time")), std::pair(30, 4));
  EXPECT_EQ(map_action_param_pair(t, 0, FourCC("tri ")), std::pair(120, 0));
  EXPECT_EQ(map_action_param_pair(t, 1, FourCC("time")), std::pair(120, 0));

  struct HasCase {
    std::size_t action;
    std::int32_t value;
    std::int32_t answer;
  };
  for (const HasCase& c : {HasCase{0, 3, 1}, HasCase{0, 0xFFFF, 1}, HasCase{0, -1, 1}, HasCase{0, 0x12345, 0},
                           HasCase{0, 4, 0}, HasCase{1, 3, 2}}) {
    EXPECT_EQ(map_action_param_has_value(t, c.action, FourCC("team"), c.value), c.answer) << c.value;
  }

  EXPECT_EQ(map_action_waypoints(t, 0), (std::vector<MapActionPoint>{{1, 2}, {3, 4}}));
  EXPECT_EQ(map_action_waypoints(t, 1), std::nullopt);
}

}  // namespace
}  // namespace tamarack::sim
