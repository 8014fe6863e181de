// Render-space conversions both ways, and the client's calls into a world: move orders, the
// input offer, the marker copy and the take-over of a replay.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/client_calls.hpp"
#include "tamarack/sim/render_space.hpp"

namespace tamarack::sim {
namespace {

HeightGrid grid(std::uint64_t width, std::uint64_t height, Fixed16 scale) {
  HeightGrid g;
  g.width = width;
  g.height = height;
  g.scale = scale;
  g.entries.resize(width * height);
  return g;
}

TEST(RenderSpace, WithoutATransformOneWorldUnitIs128RenderUnits) {
  SimWorld world = new_sim_world(1);
  EXPECT_EQ(view_point_to_world(world, RenderPoint{-256, 0, 384}), (PathPoint{2, 3}));
  EXPECT_EQ(world_point_to_view(world, 2, 3), (RenderPoint{-256, 0, 384}));
  EXPECT_EQ(render_transform(world), (RenderTransform{0, 0, kFixed16One}));
  // The height is ignored; a render x of 256 is world x -2.
  EXPECT_EQ(view_point_to_world(world, RenderPoint{256, 999, 0}), (PathPoint{-2, 0}));
}

TEST(RenderSpace, TheOriginSitsAtTheGridsCentre) {
  SimWorld world = new_sim_world(1);
  world.view_grid = grid(1, 2, kFixed16One);
  EXPECT_EQ(world_point_to_view(world, 0, 0), (RenderPoint{32768, 0, -65536}));
  EXPECT_EQ(view_point_to_world(world, RenderPoint{32768, 0, -65536}), (PathPoint{0, 0}));
}

TEST(RenderSpace, ConversionsRoundTripWithAScale) {
  const RenderTransform t{64, 32, 0x18000};  // 1.5
  const std::pair<std::int32_t, std::int32_t> points[] = {{0, 0}, {512, 1024}, {-700, 33000}, {32767, -32768}};
  for (const auto& [x, y] : points) {
    const RenderPoint r = world_to_view(t, x, y);
    EXPECT_EQ(view_to_world(t, r), (PathPoint{x, y})) << x << "," << y;
  }
  // The inverse truncates: one render unit back is not a whole world unit.
  EXPECT_EQ(view_to_world(RenderTransform{}, RenderPoint{-1, 0, 1}), (PathPoint{0, 0}));
  EXPECT_EQ(view_to_world(RenderTransform{}, RenderPoint{129, 0, -129}), (PathPoint{-2, -2}));
}

TEST(RenderSpace, TheProductKeepsItsLow32Bits) {
  // y × 128 wraps as 32 bits (0xC0000000 is -2^30) before the half scale multiplies it.
  EXPECT_EQ(world_to_view(RenderTransform{0, 0, 0x8000}, 0, 0x01800000).z, -(1 << 29));
  // The shifted product keeps its low 32 bits.
  EXPECT_EQ(world_to_view(RenderTransform{0, 0, 0x20000}, 0, 0x00800000).z, std::numeric_limits<std::int32_t>::min());
}

TEST(RenderSpaceDeathTest, AZeroScaleStopsTheWorldFromRenderConversion) {
  EXPECT_DEATH(view_to_world(RenderTransform{0, 0, 0}, RenderPoint{}), "attempt to divide Fixed16 by zero");
}

class ClientCalls : public ::testing::Test {
 protected:
  ClientCalls() {
    world = fixtures::fixture_sim_world(fixtures::idle_units_map(3));
    world.play_mode = 2;
  }
  SimWorld world;
};

TEST_F(ClientCalls, MoveOrdersWalkTheUnitsToThePoint) {
  const RenderPoint point = world_point_to_view(world, 5000, 4000);
  const std::uint32_t ids[] = {1, 2};
  order_units_to_view_point(world, ids, point);
  EXPECT_FALSE(world.engine_error);
  for (std::uint32_t id : ids) {
    const MonsterExtras& e = fixtures::extras_of(world, id);
    ASSERT_TRUE(e.movement_model);
    EXPECT_EQ(e.movement_model->path, (std::vector<PathPoint>{{5000, 4000}}));
    EXPECT_EQ(e.movement_model->final_facing,
              math::math_arctan2(5000 - e.movement_model->x, 4000 - e.movement_model->y));
    EXPECT_EQ(e.movement_model->arrival_action, 0xFFFF);
    EXPECT_EQ(e.engagement_state, kEngagementMoving) << "the walk sets bit 5 of its monster";
  }
  EXPECT_EQ(world.engine.monsters[0].flags & 0x1020u, 0x1020u);
  EXPECT_TRUE(fixtures::model_of(world, 3).path.empty());
}

TEST_F(ClientCalls, AReplayTakesNoOrders) {
  world.play_mode = 0;
  const std::uint32_t ids[] = {1};
  order_units_to_view_point(world, ids, world_point_to_view(world, 5000, 4000));
  EXPECT_TRUE(fixtures::model_of(world, 1).path.empty());
}

TEST_F(ClientCalls, MoveOrderErrors) {
  fixtures::extras_of(world, 2).movement_model.reset();
  world.engine.monsters[0].id = 40;  // unit 1 keeps its extras but loses its monster
  const std::uint32_t no_model[] = {2};
  order_units_to_view_point(world, no_model, RenderPoint{});
  ASSERT_TRUE(world.engine_error);
  EXPECT_EQ(*world.engine_error, (EngineError{"a move order for unit 2, which has no movement model", 316}));

  world.engine_error.reset();
  const std::uint32_t no_monster[] = {1};
  order_units_to_view_point(world, no_monster, RenderPoint{});
  EXPECT_EQ(*world.engine_error, (EngineError{"a move order for unit 1, which has no monster", 316}));

  // A world that holds an error keeps it.
  order_units_to_view_point(world, no_model, RenderPoint{});
  EXPECT_EQ(world.engine_error->reason, "a move order for unit 1, which has no monster");
}

TEST_F(ClientCalls, UnitsThatTakeNoPartAreSkipped) {
  fixtures::extras_of(world, 1).vitality = 0;
  fixtures::extras_of(world, 2).engagement_state = kEngagementLeftAlone;
  fixtures::extras_of(world, 3).movement_model.reset();
  fixtures::extras_of(world, 3).vitality = -5;
  const std::uint32_t ids[] = {1, 2, 3, 99};
  order_units_to_view_point(world, ids, world_point_to_view(world, 5000, 4000));
  EXPECT_FALSE(world.engine_error);
  EXPECT_TRUE(fixtures::model_of(world, 1).path.empty());
  EXPECT_TRUE(fixtures::model_of(world, 2).path.empty());
}

TEST_F(ClientCalls, TheInputOfferAnswersTrueWithoutARunner) {
  EXPECT_TRUE(offer_input_to_map_actions(world, InputOffer{}));
  world.engine.pending_commands = MapActions{};
  EXPECT_TRUE(offer_input_to_map_actions(world, InputOffer{}));
  EXPECT_TRUE(world.engine.pending_commands) << "the runner is put back";
  world.engine_error = EngineError{"held", 1};
  EXPECT_TRUE(offer_input_to_map_actions(world, InputOffer{}));
}

TEST_F(ClientCalls, MarkerEntriesAreCopied) {
  world.engine.marker_entries.push_back(MarkerEntry{{3, 4}, 0x1122334455667788ull, {9, 10}});
  world.engine.marker_entries.push_back(MarkerEntry{});
  EXPECT_EQ(copy_marker_entries(world), world.engine.marker_entries);
}

TEST_F(ClientCalls, CopiesTheScoringObjectsInOrder) {
  EXPECT_TRUE(copy_scoring_entries(world).empty());
  ScoringObject first;
  first.object = 7;
  first.x = -3;
  ScoringObject second;
  second.home_team = 2;
  world.engine.scoring_objects.objects = {first, second};
  EXPECT_EQ(copy_scoring_entries(world), world.engine.scoring_objects.objects);
}

TEST_F(ClientCalls, TakeOverSchedulesTheResumeCommandForTheNextTick) {
  world.play_mode = 0;
  world.tick = 41;
  world.scheduled_commands[41].push_back(undecoded_command(41, 0, 3, {}));
  take_over_for_local_play(world, TakeOverRecord{0x01020304, 0x05060708, 0x0D0E0F10, 0x0A0B});
  EXPECT_EQ(world.play_mode, 2);
  EXPECT_EQ(world.take_over_marker, 2);
  EXPECT_EQ(world.engine.game_mode, 2);
  ASSERT_EQ(world.scheduled_commands[41].size(), 2u);
  const DecodedCommand& command = world.scheduled_commands[41][1];
  EXPECT_EQ(command.kind, 19);
  EXPECT_EQ(command.raw_kind, 25);
  EXPECT_EQ(command.player, 255);
  EXPECT_EQ(command.tick, 41u);
  EXPECT_EQ(command.raw_payload, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0x0A, 0x0B, 0, 0, 0x0D, 0x0E, 0x0F, 0x10}));
}

}  // namespace
}  // namespace tamarack::sim
