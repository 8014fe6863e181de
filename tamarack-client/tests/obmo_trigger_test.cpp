#include "tamarack/client/obmo_trigger.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/map_action.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/mesh_tag_builder.hpp"

namespace tamarack::client {
namespace {

using common::FourCC;
using testing::ByteBuilder;
using testing::MeshTagBuilder;

// A mesh tag whose map actions have these types and no parameters; `count` overrides the number
// of actions its header gives.
std::vector<std::uint8_t> mesh_with(const std::vector<std::uint32_t>& types, std::int32_t count = -1) {
  ByteBuilder section;
  std::uint16_t id = 1;
  for (const std::uint32_t type : types) {
    section.u16(id++).i16(-1).u32(type).u32(0).u32(0).u32(0);
    section.i16(0).u16(0).u32(0).u16(0);
    section.fill(0, 30).u32(0);
  }
  if (count < 0) count = static_cast<std::int32_t>(types.size());
  return MeshTagBuilder(0, 0).actions(count, std::move(section).bytes()).build();
}

CameraAction camera(std::int32_t time, std::uint64_t action) {
  CameraAction made;
  made.time = time;
  made.action = action;
  made.identifier = static_cast<std::int16_t>(action + 1);
  made.result = 2;
  return made;
}

// Records the given camera actions on each run and notes what it was given.
class RecordingProcedure final : public MapActionProcedure {
 public:
  explicit RecordingProcedure(std::vector<CameraAction> moves, std::optional<std::string> failure = std::nullopt)
      : moves_(std::move(moves)), failure_(std::move(failure)) {}

  ClientResult<void> update_map_actions(MapActionTable& table, sim::SimWorld& world, std::uint64_t index) override {
    ++runs;
    ran_index = index;
    world_mode = world.engine.game_mode;
    world_monsters = world.engine.monsters.size();
    queued_before = table.camera_actions.size();
    if (failure_) return std::unexpected(ClientError(*failure_));
    for (const CameraAction& move : moves_) table.camera_actions.push_back(move);
    return {};
  }

  int runs = 0;
  std::uint64_t ran_index = 0;
  std::uint16_t world_mode = 0;
  std::size_t world_monsters = 99;
  std::size_t queued_before = 99;

 private:
  std::vector<CameraAction> moves_;
  std::optional<std::string> failure_;
};

std::string error_text(const ClientResult<CameraAction>& result) {
  return result ? std::string("ok") : result.error().message();
}

const std::uint32_t kObmo = FourCC("obmo").be();
const std::uint32_t kMove = FourCC("move").be();

TEST(ObmoTrigger, TypeCodeIsBigEndianObmo) { EXPECT_EQ(kObmoActionType, kObmo); }

TEST(ObmoTrigger, ErrorsInTheirOrder) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> mesh;
    std::uint64_t index;
    std::vector<CameraAction> moves;
    std::optional<std::string> failure;
    std::string expected;
    int runs;
  };
  const Case cases[] = {
      {"decode failure", mesh_with({kObmo}, 2), 0, {camera(1, 0)}, std::nullopt,
       "Tag parsing error: mesh map actions truncated", 0},
      {"index equal to the count", mesh_with({kObmo, kObmo}), 2, {camera(1, 0)}, std::nullopt, "no map action 2", 0},
      {"index far past", mesh_with({kObmo}), ~std::uint64_t{0}, {}, std::nullopt, "no map action 18446744073709551615",
       0},
      {"no actions", mesh_with({}), 0, {}, std::nullopt, "no map action 0", 0},
      {"another type", mesh_with({kObmo, kMove}), 1, {camera(1, 1)}, std::nullopt, "map action 1 is not 'obmo'", 0},
      {"no type", mesh_with({tag::kMapActionNoType}), 0, {}, std::nullopt, "map action 0 is not 'obmo'", 0},
      {"byte-swapped code", mesh_with({FourCC("ombo").be()}), 0, {}, std::nullopt, "map action 0 is not 'obmo'", 0},
      {"the run fails", mesh_with({kObmo}), 0, {camera(1, 0)}, std::string("map action 0 stopped"),
       "map action 0 stopped", 1},
      {"no camera move", mesh_with({kMove, kObmo}), 1, {}, std::nullopt, "map action 1 recorded no camera run", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProcedure procedure(c.moves, c.failure);
    EXPECT_EQ(error_text(run_obmo_trigger(c.mesh, c.index, procedure)), c.expected);
    EXPECT_EQ(procedure.runs, c.runs);
  }
}

TEST(ObmoTrigger, LastCameraActionWinsInAFreshMeshStartWorld) {
  CameraAction taken = camera(7, 2);
  taken.control_flags = std::uint16_t{4};
  taken.keep_control = 1;
  taken.movement = CameraMove{.line = 3, .unit_target = true, .y_or_monster = 12};
  taken.shake = CameraShake{5, 30};
  RecordingProcedure procedure({camera(5, 2), camera(6, 2), taken});
  const auto result = run_obmo_trigger(mesh_with({kMove, kObmo, kObmo}), 2, procedure);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, taken);
  EXPECT_EQ(procedure.runs, 1);
  EXPECT_EQ(procedure.ran_index, 2u);
  EXPECT_EQ(procedure.world_mode, 2);
  EXPECT_EQ(procedure.world_monsters, 0u);
  EXPECT_EQ(procedure.queued_before, 0u);
}

TEST(ObmoTrigger, BuiltInProcedureRecordsNoCameraRunYet) {
  EXPECT_EQ(error_text(run_obmo_trigger(mesh_with({kObmo}), 0)), "map action 0 recorded no camera run");
  EXPECT_EQ(error_text(run_obmo_trigger(mesh_with({kObmo}), 1)), "no map action 1");
}

}  // namespace
}  // namespace tamarack::client
