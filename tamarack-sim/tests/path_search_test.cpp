#include "tamarack/sim/path_search.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint16_t kWallType = 14;
constexpr std::uint16_t kWallMask = 1u << kWallType;
constexpr std::uint16_t kWallWord = 0xEE;

Terrain open_map(std::int32_t width, std::int32_t height) {
  Terrain map;
  map.width = width;
  map.height = height;
  map.cell_words.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  map.model_owners.assign(map.cell_words.size(), -1);
  return map;
}

void set_word(Terrain& map, std::int32_t c, std::int32_t r, std::uint16_t word) {
  map.cell_words[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * static_cast<std::size_t>(map.width)] = word;
}

void wall(Terrain& map, std::int32_t c, std::int32_t r) { set_word(map, c, r, kWallWord); }

constexpr std::int32_t centre(std::int32_t cell) { return cell * 512 + 256; }

GridPathRequest request_between(std::int32_t sx, std::int32_t sy, std::int32_t gx, std::int32_t gy) {
  GridPathRequest request;
  request.start_x = sx;
  request.start_y = sy;
  request.goal_x = gx;
  request.goal_y = gy;
  request.blocked_types = kWallMask;
  return request;
}

// Fire answers for tests: burn-marked cells burn; the modifier is given or fails; calls counted.
class TestFire final : public PathCallbacks {
 public:
  bool present = false;
  bool burning = false;
  EngineResult<std::int16_t> modifier = std::int16_t{0};
  mutable int modifier_calls = 0;

  bool fire_cells_present() const override { return present; }
  bool cell_has_fire(std::int32_t, std::int32_t, std::uint16_t) const override { return burning; }
  EngineResult<std::int16_t> monster_fire_modifier() const override {
    ++modifier_calls;
    return modifier;
  }
};

const TestFire kNoFire;

TEST(FindPath, SameCellGivesTheGoalWithoutSearching) {
  const Terrain map = open_map(8, 8);
  GridPathRequest request = request_between(centre(3), centre(3), 3 * 512 + 10, 3 * 512 + 500);
  TestFire fire;
  fire.present = true;
  const auto result = find_path(map, fire, request, true, 64);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (PathResult{false, 3 * 512 + 10, 3 * 512 + 500, false}));
  EXPECT_EQ(fire.modifier_calls, 0);
}

// Clamping into a map without cells would give -1: the goal stands as given instead.
TEST(FindPath, MapWithoutCellsGivesTheGoal) {
  const Terrain map;
  GridPathRequest request = request_between(100, 200, 7000, 9000);
  const auto result = find_path(map, kNoFire, request, true, 64);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (PathResult{false, 7000, 9000, false}));
}

TEST(FindPath, ClampsPointsIntoTheMapAndStoresThem) {
  const Terrain map = open_map(8, 4);
  GridPathRequest request = request_between(-50, 100000, 9000, -1);
  const auto result = find_path(map, kNoFire, request, true, 64);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(request.start_x, 0);
  EXPECT_EQ(request.start_y, 4 * 512 - 1);
  EXPECT_EQ(request.goal_x, 8 * 512 - 1);
  EXPECT_EQ(request.goal_y, 0);
  // Open ground: the goal is in sight.
  EXPECT_EQ(*result, (PathResult{false, 8 * 512 - 1, 0, false}));
}

TEST(FindPath, HeadsForTheLastCornerSeenBeforeAWall) {
  // A wall across column 6 from row 0 to row 8; the way round passes below it.
  Terrain map = open_map(16, 16);
  for (int r = 0; r <= 8; ++r) wall(map, 6, r);
  GridPathRequest request = request_between(centre(2), centre(4), centre(10), centre(4));
  const auto result = find_path(map, kNoFire, request, true, 64);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->retry);
  EXPECT_FALSE(result->partial);
  // The path passes the wall's end through (6, 9); the line from the start to that corner
  // touches the wall, so the unit heads first for the corner before it, (5, 8).
  EXPECT_EQ(result->x, centre(5));
  EXPECT_EQ(result->y, centre(8));
  EXPECT_EQ(request.flags & kPathPartial, 0);
}

TEST(FindPath, EqualCostsExpandTheNewestNodeFirst) {
  // The cell straight ahead is blocked: stepping round above (direction 1, made after direction
  // 0) wins the tie with stepping round below.
  Terrain map = open_map(12, 12);
  wall(map, 5, 5);
  GridPathRequest request = request_between(centre(4), centre(5), centre(7), centre(5));
  const auto result = find_path(map, kNoFire, request, true, 64);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (PathResult{false, centre(5), centre(4), false}));
}

TEST(FindPath, AGoalBeyondTheWindowEndsAtItsEdgeAsPartial) {
  const Terrain map = open_map(300, 20);
  GridPathRequest request = request_between(centre(10), centre(10), centre(250), centre(10));
  const auto result = find_path(map, kNoFire, request, true, 64);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (PathResult{false, centre(127), centre(10), true}));
  EXPECT_EQ(request.flags & kPathPartial, kPathPartial);
}

TEST(FindPath, WindowFollowsTheStartAndStopsAtTheFarEdge) {
  // Start at column 250 of 300: the window starts at column 172 (300 − 128), so a goal at
  // column 10 is reached only as far as the window's first column.
  const Terrain map = open_map(300, 4);
  GridPathRequest request = request_between(centre(250), centre(1), centre(10), centre(1));
  const auto result = find_path(map, kNoFire, request, true, 64);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (PathResult{false, centre(172), centre(1), true}));

  // A map narrower than the window: the origin is start − 64 even though it lies past the edge.
  const Terrain narrow = open_map(100, 4);
  PathWorkspace workspace;
  GridPathRequest narrow_request = request_between(centre(90), centre(1), centre(2), centre(1));
  const auto search = search_path_nodes(narrow, kNoFire, narrow_request, 90, 1, 2, 1, workspace);
  ASSERT_TRUE(search.has_value());
  EXPECT_EQ(workspace.nodes[0].x, 64);
  ASSERT_TRUE(search->found);
  // Column 2 lies before the window (columns 26 to 153): the search stops at its first column.
  EXPECT_EQ(workspace.nodes[search->node].x, 0);
  EXPECT_EQ(narrow_request.flags & kPathPartial, kPathPartial);
}

TEST(FindPath, UnreachableGoalGivesTheNearestCellByEstimate) {
  // The goal cell is walled in; the nearest reachable cells by the estimate are beside the wall.
  Terrain map = open_map(20, 20);
  for (int c = 9; c <= 11; ++c) {
    for (int r = 9; r <= 11; ++r) {
      if (c != 10 || r != 10) wall(map, c, r);
    }
  }
  GridPathRequest request = request_between(centre(2), centre(10), centre(10), centre(10));
  PathWorkspace workspace;
  const auto search = search_path_nodes(map, kNoFire, request, 2, 10, 10, 10, workspace);
  ASSERT_TRUE(search.has_value());
  ASSERT_TRUE(search->found);
  const PathNode& best = workspace.nodes[search->node];
  EXPECT_EQ(best.x, 8);  // the window starts at 0 here
  EXPECT_EQ(best.y, 10);
  EXPECT_EQ(request.flags & kPathPartial, kPathPartial);

  const auto result = find_path(map, kNoFire, request, true, 64);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (PathResult{false, centre(8), centre(10), true}));
}

TEST(FindPath, NoNearerCellAsksAgainFromTheStart) {
  // The start is walled in on every side.
  Terrain map = open_map(10, 10);
  for (int c = 3; c <= 5; ++c) {
    for (int r = 3; r <= 5; ++r) {
      if (c != 4 || r != 4) wall(map, c, r);
    }
  }
  GridPathRequest request = request_between(centre(4) + 7, centre(4) - 9, centre(8), centre(8));
  const auto first = find_path(map, kNoFire, request, true, 64);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->retry);
  EXPECT_EQ(request.goal_x, centre(4) + 7);
  EXPECT_EQ(request.goal_y, centre(4) - 9);
  const auto second = find_path(map, kNoFire, request, true, 64);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, (PathResult{false, centre(4) + 7, centre(4) - 9, false}));
}

TEST(SearchPathNodes, StopsMakingNodesAtTheCapAndRunsOn) {
  // An open 128 × 128 map whose goal is walled off: the search makes 1024 nodes, then expands
  // what it holds until its open set is empty, and settles on the nearest cell it made.
  Terrain map = open_map(128, 128);
  for (int c = 0; c < 128; ++c) wall(map, c, 100);
  GridPathRequest request = request_between(centre(20), centre(20), centre(20), centre(120));
  PathWorkspace workspace;
  const auto search = search_path_nodes(map, kNoFire, request, 20, 20, 20, 120, workspace);
  ASSERT_TRUE(search.has_value());
  EXPECT_TRUE(search->found);
  EXPECT_EQ(workspace.nodes.size(), kPathNodeCapacity);
  EXPECT_EQ(request.flags & kPathPartial, kPathPartial);
  // The nearest cell made lies straight towards the goal.
  EXPECT_EQ(workspace.nodes[search->node].x, 20);
  // The same search again from the same workspace gives the same answer.
  GridPathRequest again = request_between(centre(20), centre(20), centre(20), centre(120));
  const auto repeated = search_path_nodes(map, kNoFire, again, 20, 20, 20, 120, workspace);
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(*repeated, *search);
}

TEST(SearchPathNodes, FarGoalsSwitchToTheListOnce) {
  // One row of cells. With the goal 1490 cells away f fits 16 bits: the open set always prefers the
  // right-hand side and expands only the first left-hand node. At 2890 cells f does not fit; the
  // list then keeps every new node last, and the left-hand side is walked to the map's edge too.
  // The start's own cell is not marked visited, so its neighbour generates it once more.
  const Terrain map = open_map(3000, 1);
  struct Case {
    std::int32_t goal;
    std::size_t nodes;
  };
  for (const Case& c : {Case{1500, 1 + 117 + 1 + 1}, Case{2900, 1 + 117 + 10 + 1}}) {
    GridPathRequest request = request_between(centre(10), centre(0), centre(c.goal), centre(0));
    PathWorkspace workspace;
    const auto search = search_path_nodes(map, kNoFire, request, 10, 0, c.goal, 0, workspace);
    ASSERT_TRUE(search.has_value());
    EXPECT_TRUE(search->found);
    EXPECT_EQ(workspace.nodes[search->node].x, 127) << c.goal;
    EXPECT_EQ(workspace.nodes.size(), c.nodes) << c.goal;
  }
}

TEST(SearchPathNodes, StepCostsAfterDiagonalsAndFromTheStart) {
  const Terrain map = open_map(20, 20);
  GridPathRequest request = request_between(centre(5), centre(5), centre(15), centre(5));
  PathWorkspace workspace;
  ASSERT_TRUE(search_path_nodes(map, kNoFire, request, 5, 5, 15, 5, workspace).has_value());
  // Every step out of the start costs 22; the straight run along the row then costs 16 a step.
  EXPECT_EQ(workspace.nodes[1].g, 22);  // direction 0
  EXPECT_EQ(workspace.nodes[6].g, 22);  // direction 5
  EXPECT_EQ(workspace.nodes[6].direction, 5);
  const PathNode& goal = workspace.nodes.back();
  EXPECT_EQ(goal.x, 15);
  EXPECT_EQ(goal.g, 22 + 16 * 9);
  EXPECT_EQ(goal.f, goal.g);
}

TEST(SearchPathNodes, BurningCellsCostMoreAndTheModifierIsAskedOnce) {
  // Two rows of burning cells; the unit suffers: the way goes round them.
  Terrain map = open_map(20, 20);
  for (int c = 3; c <= 8; ++c) {
    set_word(map, c, 5, 0x0200);
    set_word(map, c, 6, 0x0200);
  }
  TestFire fire;
  fire.burning = true;
  fire.modifier = std::int16_t{100};
  GridPathRequest request = request_between(centre(2), centre(5), centre(9), centre(5));
  PathWorkspace workspace;
  const auto search = search_path_nodes(map, fire, request, 2, 5, 9, 5, workspace);
  ASSERT_TRUE(search.has_value());
  EXPECT_EQ(fire.modifier_calls, 1);
  // Step 22 × (5 × 100) >> 8 = 42 more: a burning cell costs 64.
  EXPECT_EQ(workspace.nodes[6].g, 22 + 42);
  for (std::uint16_t n = search->node; n != kNoPathNode; n = workspace.nodes[n].parent) {
    const PathNode& node = workspace.nodes[n];
    if (node.x >= 3 && node.x <= 8) {
      EXPECT_TRUE(node.y != 5 && node.y != 6) << "node " << n;
    }
  }

  // 5Z wraps as a 16-bit value: Z = 13108 gives 5Z = 65540 → 4, so a step costs 22 + 0.
  TestFire wrapping = fire;
  wrapping.modifier = std::int16_t{13108};
  PathWorkspace second;
  ASSERT_TRUE(search_path_nodes(map, wrapping, request, 2, 5, 9, 5, second).has_value());
  EXPECT_EQ(second.nodes[6].g, 22);

  TestFire failing = fire;
  failing.modifier = std::unexpected(EngineError{"monster 4: no fire record", 77});
  GridPathRequest again = request_between(centre(2), centre(5), centre(9), centre(5));
  const auto failed = find_path(map, failing, again, true, 64);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (EngineError{"monster 4: no fire record", 77}));
}

TEST(TracePathCorners, KeepsTwentyThreeCornersAndMovesTheLastOnRepeats) {
  // A staircase of alternating steps right (5) and down (4): every step adds a corner until 23
  // exist. Then a new direction adds nothing, and a repeated direction moves the 23rd corner.
  const Terrain map = open_map(128, 128);
  PathWorkspace workspace;
  workspace.nodes.push_back(PathNode{});
  std::vector<std::uint8_t> steps;
  for (int i = 0; i < 30; ++i) steps.push_back(i % 2 == 0 ? 5 : 4);
  steps.push_back(0);
  steps.push_back(0);
  steps.push_back(5);
  std::int32_t cx = 10;
  std::int32_t cy = 10;
  const std::array<std::int32_t, 8> dx = {1, 1, -1, -1, 0, 1, 0, -1};
  const std::array<std::int32_t, 8> dy = {1, -1, -1, 1, 1, 0, -1, 0};
  for (std::uint8_t d : steps) {
    PathNode node;
    node.parent = static_cast<std::uint16_t>(workspace.nodes.size() - 1);
    node.direction = d;
    workspace.nodes.push_back(node);
    cx += dx[d];
    cy += dy[d];
  }
  GridPathRequest request = request_between(centre(10), centre(10), centre(cx), centre(cy));
  const auto pull = trace_path_corners(map, kNoFire, request, 10, 10,
                                       static_cast<std::uint16_t>(workspace.nodes.size() - 1), true, 64, workspace);
  ASSERT_TRUE(pull.has_value());
  ASSERT_EQ(workspace.corners.size(), kPathCornerCapacity);
  EXPECT_EQ(workspace.corners[0], (PathPoint{centre(11), centre(10)}));
  EXPECT_EQ(workspace.corners[21], (PathPoint{centre(21), centre(21)}));
  // Steps 23 to 30 and the final right step add nothing; the second diagonal step, repeating the
  // one before it, took the 23rd corner to its cell.
  EXPECT_EQ(workspace.corners[22], (PathPoint{centre(27), centre(27)}));
  // Open ground: the goal itself is in sight.
  EXPECT_EQ(*pull, (PathPull{centre(cx), centre(cy), false}));
}

TEST(PullPathString, PartialWithoutCornersIsAnError) {
  const Terrain map = open_map(8, 8);
  const GridPathRequest request = request_between(centre(1), centre(1), centre(6), centre(6));
  std::vector<PathPoint> output;
  const auto failed = pull_path_string(map, kNoFire, request, {}, true, true, 64, output);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (EngineError{"a partial path without corners (the record point is not set)", 327}));
  const auto whole = pull_path_string(map, kNoFire, request, {}, false, true, 64, output);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, (PathPull{centre(6), centre(6), false}));
}

TEST(PullPathString, PartialResultsEndAtTheLastCornerUnchecked) {
  Terrain map = open_map(16, 16);
  const GridPathRequest request = request_between(centre(1), centre(1), centre(14), centre(14));
  const std::vector<PathPoint> corners = {{centre(4), centre(1)}, {centre(8), centre(5)}};
  std::vector<PathPoint> output;
  const auto clear = pull_path_string(map, kNoFire, request, corners, true, true, 64, output);
  ASSERT_TRUE(clear.has_value());
  EXPECT_EQ(*clear, (PathPull{centre(8), centre(5), true}));
  // A wall between the start and the second corner: the first corner is the point.
  wall(map, 4, 3);
  const auto blocked = pull_path_string(map, kNoFire, request, corners, true, true, 64, output);
  ASSERT_TRUE(blocked.has_value());
  EXPECT_EQ(*blocked, (PathPull{centre(4), centre(1), true}));
}

TEST(PullPathString, BurningCellsBlockTheSightOnlyWhenTheUnitSuffers) {
  Terrain map = open_map(16, 16);
  set_word(map, 5, 1, 0x0200);
  const GridPathRequest request = request_between(centre(1), centre(1), centre(9), centre(1));
  const std::vector<PathPoint> corners = {{centre(3), centre(1)}};
  struct Case {
    bool present;
    std::int16_t z;
    PathPull expected;
    int modifier_calls;
  };
  const Case cases[] = {
      {false, 40, PathPull{centre(9), centre(1), false}, 0},
      {true, 0, PathPull{centre(9), centre(1), false}, 1},
      {true, 40, PathPull{centre(3), centre(1), false}, 1},
  };
  for (const Case& c : cases) {
    TestFire fire;
    fire.present = c.present;
    fire.burning = true;
    fire.modifier = c.z;
    std::vector<PathPoint> output;
    const auto pull = pull_path_string(map, fire, request, corners, false, true, 64, output);
    ASSERT_TRUE(pull.has_value());
    EXPECT_EQ(*pull, c.expected);
    EXPECT_EQ(fire.modifier_calls, c.modifier_calls);
  }
}

TEST(PathLineClear, LongLinesAreTestedInPieces) {
  // 30000 across and 60000 down: two pieces, each within 16 bits, find the cell on the line.
  Terrain map = open_map(128, 128);
  const PathPoint p{1000, 1000};
  const PathPoint q{31000, 61000};
  EXPECT_TRUE(path_line_clear(map, kNoFire, kWallMask, p, q, false));
  wall(map, 16000 >> 9, 31000 >> 9);
  EXPECT_FALSE(path_line_clear(map, kNoFire, kWallMask, p, q, false));
  // Further than 32766 pieces: taken as clear without a look.
  Terrain walled = open_map(4, 4);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) wall(walled, c, r);
  }
  EXPECT_FALSE(path_line_clear(walled, kNoFire, kWallMask, {0, 0}, {1000, 0}, false));
  EXPECT_TRUE(path_line_clear(walled, kNoFire, kWallMask, {0, 0}, {1100000000, 0}, false));
}

TEST(PullPathString, GoalsBesideModelCellsStopAtTheirBoxes) {
  // The goal lies near the right edge of cell (10, 5); an obstructing model stands in (11, 5).
  Terrain map = open_map(16, 16);
  set_word(map, 11, 5, 0x00E0);
  map.model_owners[11 + 5 * 16] = 3;
  GridPathRequest request = request_between(centre(2), centre(5), 10 * 512 + 500, centre(5));
  request.blocked_types = 0;
  std::vector<PathPoint> output;
  const auto unknown = pull_path_string(map, kNoFire, request, {}, false, false, 64, output);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), (EngineError{"object radius (+0x20) unknown next to an obstructing model cell", 339}));
  // Known radius 64: the box starts at 11 × 512 − 64 = 5568; the way from the start enters it
  // there (the 16.16 step puts the entry one unit short).
  const auto known = pull_path_string(map, kNoFire, request, {}, false, true, 64, output);
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ(*known, (PathPull{5567, centre(5), false}));
  // Without the model the goal stands.
  map.model_owners[11 + 5 * 16] = -1;
  const auto free = pull_path_string(map, kNoFire, request, {}, false, false, 64, output);
  ASSERT_TRUE(free.has_value());
  EXPECT_EQ(*free, (PathPull{10 * 512 + 500, centre(5), false}));
}

}  // namespace
}  // namespace tamarack::sim
