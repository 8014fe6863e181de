#include "tamarack/sim/client_calls.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tamarack/sim/command_execution.hpp"

namespace tamarack::sim {
namespace {

std::vector<std::uint32_t> ids_from_one(std::size_t n) {
  std::vector<std::uint32_t> ids(n);
  std::iota(ids.begin(), ids.end(), 1u);
  return ids;
}

TEST(LocalCommands, PickUpAndInventoryOrdersAreCutToTheUnitLimit) {
  struct Case {
    std::int32_t version;
    std::size_t kept;
  };
  for (const Case c : {Case{1300, 30}, Case{1301, 40}}) {
    SimWorld world = new_sim_world(1);
    world.engine.gameplay_version = c.version;
    const std::vector<std::uint32_t> ids = ids_from_one(40);
    queue_pick_up(world, ids, 9, 10);
    queue_inventory_select(world, ids, 3, -1);
    queue_inventory_drop(world, ids, 4, 2);
    ASSERT_EQ(world.local_commands.size(), 3u);
    const auto& pick_up = std::get<local::PickUp>(world.local_commands[0]);
    EXPECT_EQ(pick_up.units.size(), c.kept);
    EXPECT_EQ(pick_up.object_index, 9);
    EXPECT_EQ(pick_up.object_identifier, 10);
    const auto& select = std::get<local::InventorySelect>(world.local_commands[1]);
    EXPECT_EQ(select.units.size(), c.kept);
    EXPECT_EQ(select.second, 0xFFFF);
    EXPECT_EQ(std::get<local::InventoryDrop>(world.local_commands[2]).units.size(), c.kept);
  }
  SimWorld world = new_sim_world(1);
  const std::vector<std::uint32_t> many = ids_from_one(130);
  queue_pick_up(world, many, 1, 1);
  queue_general_order(world, many, 3);
  EXPECT_EQ(std::get<local::PickUp>(world.local_commands[0]).units.size(), 126u);
  EXPECT_EQ(std::get<local::GeneralOrder>(world.local_commands[1]).units.size(), 130u);  // cut when executed
}

TEST(LocalCommands, AnAllianceChangeIsAKind14Command) {
  SimWorld world = new_sim_world(1);
  queue_alliance_change(world, 2, 0x0103);
  ASSERT_EQ(world.local_commands.size(), 1u);
  const DecodedCommand& command = std::get<local::Decoded>(world.local_commands[0]).command;
  EXPECT_EQ(command.kind, 14);
  EXPECT_EQ(command.tick, 0u);
  EXPECT_EQ(command.player, 0);
  EXPECT_EQ(command.raw_payload, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 2, 1, 3}));
}

TEST(LocalCommands, AttackLocationsAndGeneralOrdersAreQueuedAsGiven) {
  SimWorld world = new_sim_world(1);
  const std::vector<std::uint32_t> ids = {7, 8};
  queue_attack_location(world, ids, -5, 6, 7, 0x8001);
  queue_general_order(world, ids, 3);
  const auto& at = std::get<local::AttackLocation>(world.local_commands[0]);
  EXPECT_EQ(at.units, ids);
  EXPECT_EQ(at.x, -5);
  EXPECT_EQ(at.height, 7);
  EXPECT_EQ(static_cast<std::uint16_t>(at.flags), 0x8001);
  EXPECT_EQ(std::get<local::GeneralOrder>(world.local_commands[1]).order, 3);
}

TEST(LocalCommands, TheScriptFeedsWhatIsDueAndCountsTheLateOnes) {
  SimWorld world = new_sim_world(1);
  world.tick = 10;
  world.input_delay = 2;
  CommandScript script;
  const auto kind_of = [](std::uint8_t kind) { return undecoded_command(0, 0, kind, {}); };
  DecodedCommand sync;
  sync.kind = kSyncCheckKind;
  DecodedCommand words;
  words.kind = kSetupWordsKind;
  script.entries.push_back({11, {kind_of(5), sync, kind_of(6)}});
  script.entries.push_back({12, {kind_of(7), words}});
  script.entries.push_back({13, {kind_of(8)}});
  EXPECT_EQ(queue_scripted_commands(world, script), 3u);
  EXPECT_EQ(script.cursor, 2u);
  EXPECT_EQ(script.late, 2u);
  ASSERT_EQ(world.local_commands.size(), 3u);
  EXPECT_EQ(std::get<local::Decoded>(world.local_commands[2]).command.raw_kind, 7);
  world.tick = 11;
  EXPECT_EQ(queue_scripted_commands(world, script), 1u);
  EXPECT_EQ(script.cursor, 3u);
  EXPECT_EQ(queue_scripted_commands(world, script), 0u);
}

TEST(LocalCommands, TerrainTypeTakesParityBeforeClamping) {
  SimWorld world = new_sim_world(1);
  Terrain terrain;
  terrain.width = 64;
  terrain.height = 64;
  terrain.cell_words.assign(64 * 64, 0);
  terrain.cell_words[63 * 64] = 0x5A;  // column 0, last row
  terrain.cell_words[1] = 0x3C;
  world.engine.terrain = common::CowPtr<Terrain>(terrain);

  // (-5 >> 9, 100000 >> 9) = (-1, 195) reads column 0 and the last row; the parities of -1 and
  // 195 are equal (those of the clamped 0 and 63 differ), so the low nibble is taken when
  // fx = 507 is at least fy.
  EXPECT_EQ(terrain_type_at_point(world, -5, 100000), 0x0A);
  EXPECT_EQ(terrain_type_at_point(world, -5, 195 * 512 + 3), 0x0A);
  // Cell (1, 0): parities differ: low when fy >= 512 - fx.
  EXPECT_EQ(terrain_type_at_point(world, 512 + 100, 412), 0x0C);
  EXPECT_EQ(terrain_type_at_point(world, 512 + 100, 411), 0x03);
  // Cell (0, 0): parities equal: low when fx >= fy.
  EXPECT_EQ(terrain_type_at_point(world, 10, 10), 0);
  world.engine.terrain = common::CowPtr<Terrain>::make();
  EXPECT_EQ(terrain_type_at_point(world, 10, 10), std::nullopt);
}

SimWorld planner_world() {
  SimWorld world = new_sim_world(1);
  world.engine.monsters.resize(2);
  world.engine.monsters[1].id = 7;
  return world;
}

const std::vector<std::uint32_t> kPlannedUnits = {7, 99};

std::optional<LocalMovement> click(SimWorld& world, std::int32_t x, std::int32_t y, bool strict = true) {
  auto planned = plan_monster_group_move(world, kPlannedUnits, MoveClick{false, x, y}, 0, 0, strict);
  EXPECT_TRUE(planned);
  return planned ? *planned : std::nullopt;
}

TEST(LocalCommands, StrictClicksOnOpenGroundKeepAtMostFourWaypoints) {
  SimWorld world = planner_world();
  for (std::int32_t k = 0; k < 5; ++k) EXPECT_EQ(click(world, 5000 * k, 0), std::nullopt);
  EXPECT_EQ(world.waypoints, (std::vector<OrderPoint>{{0, 0}, {5000, 0}, {10000, 0}, {15000, 0}}));
  EXPECT_TRUE(world.local_commands.empty());
}

TEST(LocalCommands, AClickNearAWaypointClosesThePath) {
  struct Case {
    const char* name;
    std::int32_t dx;
    std::int32_t dy;
    std::optional<std::uint16_t> flags;  // none: the click is kept as a waypoint
  };
  const Case cases[] = {
      {"511 from the first", 511, 0, 0x01},
      {"512 from the first", 512, 0, std::nullopt},
      {"rounds to 511", 350, 373, 0x01},
      {"rounds to 512", 315, 403, std::nullopt},
      {"near the second", 20000 + 10, -3, 0x03},
      {"x offset 32767 is far", -32767, 0, std::nullopt},
      {"y offset -32768 is far", 0, 32768, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = planner_world();
    world.waypoints = {{0, 0}, {20000, 0}};
    const auto planned = click(world, c.dx, c.dy);
    if (!c.flags) {
      EXPECT_EQ(planned, std::nullopt);
      EXPECT_EQ(world.waypoints.size(), 3u);
      continue;
    }
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->header.flags, *c.flags);
    EXPECT_EQ(planned->points, (std::vector<OrderPoint>{{0, 0}, {20000, 0}}));
    EXPECT_EQ(planned->unit_ids, kPlannedUnits);
    EXPECT_TRUE(world.waypoints.empty());
    ASSERT_EQ(world.local_commands.size(), 1u);
    EXPECT_EQ(std::get<local::Movement>(world.local_commands[0]).movement, *planned);
  }
}

TEST(LocalCommands, TheFirstWaypointIsTestedBeforeTheSecond) {
  SimWorld world = planner_world();
  world.waypoints = {{0, 0}, {300, 0}};
  const auto planned = click(world, 150, 0);
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->header.flags, 0x01);
}

TEST(LocalCommands, ALooseClickOrdersAlongTheWaypointsKept) {
  SimWorld world = planner_world();
  world.waypoints = {{0, 0}};
  const auto planned = click(world, 4000, 0, false);
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->points, (std::vector<OrderPoint>{{0, 0}, {4000, 0}}));
  EXPECT_EQ(planned->header, MovementHeader{});
  EXPECT_TRUE(world.waypoints.empty());
}

TEST(LocalCommands, ACommitTakesTheWaypointsOrOrdersAFacing) {
  SimWorld world = planner_world();
  world.waypoints = {{1, 2}, {3, 4}};
  auto planned = plan_monster_group_move(world, kPlannedUnits, MoveClick{true, 0, 0}, 0, 0x1234, true);
  ASSERT_TRUE(planned && *planned);
  EXPECT_EQ((*planned)->header, (MovementHeader{0x41, 0, 0}));
  EXPECT_EQ((*planned)->points.size(), 2u);
  EXPECT_TRUE(world.waypoints.empty());

  planned = plan_monster_group_move(world, kPlannedUnits, MoveClick{true, 0, 0}, 0, 0, true);
  ASSERT_TRUE(planned);
  EXPECT_EQ(*planned, std::nullopt);  // nothing left to commit

  world.waypoints = {{1, 2}};
  planned = plan_monster_group_move(world, kPlannedUnits, MoveClick{true, 0, 0}, 1, 0x1234, true);
  ASSERT_TRUE(planned && *planned);
  EXPECT_EQ((*planned)->header, (MovementHeader{0x10, 0, 0x1234}));
  EXPECT_TRUE((*planned)->points.empty());
  EXPECT_TRUE(world.waypoints.empty());
  EXPECT_EQ(world.local_commands.size(), 2u);
}

TEST(LocalCommands, UnitsThatNameNoMonsterPlanNothing) {
  SimWorld world = planner_world();
  world.waypoints = {{0, 0}};
  const std::vector<std::uint32_t> nobody = {99, 0x10007};
  const auto planned = plan_monster_group_move(world, nobody, MoveClick{false, 10, 0}, 0, 0, false);
  ASSERT_TRUE(planned);
  EXPECT_EQ(*planned, std::nullopt);
  EXPECT_EQ(world.waypoints.size(), 1u);
}

TEST(LocalCommands, AMovementIsNotPairedAt1830) {
  SimWorld world = planner_world();
  world.engine.gameplay_version = 1830;
  queue_movement(world, LocalMovement{{7}, {{100, 100}}, MovementHeader{0x08, 0, 0}});
  ASSERT_EQ(world.local_commands.size(), 1u);
  EXPECT_EQ(std::get<local::Movement>(world.local_commands[0]).movement.header.flags, 0x08);
}

TEST(LocalCommands, UnitPathPlansCoverTheUnitsFound) {
  SimWorld world = planner_world();
  const std::vector<PathPoint> points = {{1, 2}, {3, 4}};
  const UnitPathPlans plans = plan_unit_paths(world, kPlannedUnits, points, 5);
  ASSERT_EQ(plans.units.size(), 1u);
  EXPECT_EQ(plans.units[0], (UnitPathPlan{1, points}));
  EXPECT_EQ(plans.waypoints, points);
  EXPECT_EQ(plans.option, 5u);
}

}  // namespace
}  // namespace tamarack::sim
