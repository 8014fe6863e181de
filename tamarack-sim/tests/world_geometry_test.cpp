#include "tamarack/sim/world_geometry.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tamarack/sim/model_ground.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

EngineWorld world_with(const std::vector<std::pair<std::int32_t, std::int32_t>>& points) {
  EngineWorld engine = empty_engine_world();
  for (const auto& [x, y] : points) {
    Monster m;
    m.x = x;
    m.y = y;
    engine.monsters.push_back(m);
  }
  return engine;
}

TEST(MonstersCentreAndExtent, MeanAndLargestAxisDistance) {
  const EngineWorld engine = world_with({{0, 0}, {100, 10}, {-40, 30}, {1000, 1000}});
  EXPECT_EQ(monsters_centre_and_extent(engine, {}), (CentreAndExtent{-1, -1, -2147483647}));
  EXPECT_EQ(monsters_centre_and_extent(engine, std::vector<std::uint64_t>{0, 1, 2}), (CentreAndExtent{20, 13, 80}));
  EXPECT_EQ(monsters_centre_and_extent(engine, std::vector<std::uint64_t>{2}), (CentreAndExtent{-40, 30, 0}));
  // Means truncate toward zero.
  const EngineWorld negative = world_with({{-1, -1}, {-2, -2}});
  EXPECT_EQ(monsters_centre_and_extent(negative, std::vector<std::uint64_t>{0, 1}), (CentreAndExtent{-1, -1, 1}));
}

std::uint64_t arc(std::uint16_t half_angle, std::uint16_t t, std::uint16_t speed) {
  return 1u | std::uint64_t{half_angle} << 16 | std::uint64_t{t} << 32 | std::uint64_t{speed} << 48;
}

struct LaunchCase {
  const char* name;
  WorldPoint launcher;
  WorldPoint target;
  std::uint32_t flags;
  std::int16_t a;
  std::int16_t b;
  std::int16_t gravity;
  std::uint64_t expected;
};

TEST(LaunchSolution, EachKind) {
  // A level shot at 1000 units: elevation an eighth of a turn (half angle 0x2000), cosine and
  // sine 11585, so the drop is -1000; with gravity -10, t = round(sqrt(200)) = 14 and the speed
  // (1000 << 14) / (11585 × 14) = 101.
  const std::vector<LaunchCase> cases = {
      {"arc", {0, 0, 0}, {1000, 0, 0}, 0, 100, 512, -10, arc(0x2000, 14, 101)},
      {"faster than the limit", {0, 0, 0}, {1000, 0, 0}, 0, 100, 128, -10, 0x2000ull << 16 | 2},
      {"slower than a quarter of the limit", {0, 0, 0}, {1000, 0, 0}, 0, 100, 4096, -10, 0x2000ull << 16 | 2},
      {"no gravity", {0, 0, 0}, {1000, 0, 0}, 0, 100, 512, 0, 0x2000ull << 16 | 2},
      {"a negative squared time takes no root", {0, 0, 0}, {1000, 0, 0}, 0, 100, 512, 10, 0x2000ull << 16 | 2},
      {"a squared time of zero", {0, 0, 0}, {1000, 0, 0}, 0, 100, 512, -3000, 0x2000ull << 16 | 3},
      {"straight up has no cosine", {0, 0, 0}, {0, 0, 500}, 0, 100, 512, -10, 0x4000ull << 16 | 2},
      {"drop onto a target below", {0, 0, 1000}, {300, 0, 200}, 0x8000, 100, 512, -10, 300ull << 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launch_solution(c.launcher, c.launcher, c.target, c.flags, c.a, c.b, c.gravity), c.expected) << c.name;
  }
  // 768 below is not enough for a drop.
  EXPECT_NE(launch_solution({0, 0, 968}, {0, 0, 968}, {300, 0, 200}, 0x8000, 100, 512, -10) & 0xFFFF, 0u);
  // Twice a drop of -2^30 wraps to INT_MIN; over gravity -1 that wraps again (negative: no arc)
  // rather than trapping.
  EXPECT_EQ(launch_solution({1000, 0, 0}, {0, 0, 1 << 30}, {0, 0, 0}, 0, 100, 512, -1), 0x2000ull << 16 | 2);
}

TEST(FixedPointInverse, AdjugateOverDeterminantIn512ths) {
  const Orientation identity = {512, 0, 0, 0, 512, 0, 0, 0, 512};
  EXPECT_EQ(fixed_point_inverse(identity), identity);
  const Orientation turned = {0, -512, 0, 512, 0, 0, 0, 0, 512};
  EXPECT_EQ(fixed_point_inverse(turned), (Orientation{0, 512, 0, -512, 0, 0, 0, 0, 512}));
  EXPECT_EQ(fixed_point_inverse({1024, 0, 0, 0, 1024, 0, 0, 0, 1024}), (Orientation{256, 0, 0, 0, 256, 0, 0, 0, 256}));
  EXPECT_EQ(fixed_point_inverse({512, 512, 0, 512, 512, 0, 0, 0, 512}), Orientation{}) << "singular";
  // 8 × scale: each cofactor (32768) wraps to 16 bits and so does the determinant, to 0.
  EXPECT_EQ(fixed_point_inverse({4096, 0, 0, 0, 4096, 0, 0, 0, 4096}), Orientation{});
  // Products are divided before they are added: 3 × 3 / 512 is 0 in every cofactor term.
  EXPECT_EQ(fixed_point_inverse({3, 0, 0, 0, 3, 0, 0, 0, 3}), Orientation{});
}

TEST(ApplyModelOrientation, TransposeAtUnitScaleAndTheInverseOtherwise) {
  EngineWorld engine = empty_engine_world();
  engine.model_records.resize(2);
  engine.model_records[1].turn_words = {0x1000, 0x2345};
  ASSERT_TRUE(apply_model_orientation(engine, 1));
  const Orientation basis = model_orientation(0x1000, 0x2345);
  const ModelRecord& model = engine.model_records[1];
  EXPECT_EQ(model.orientation, basis);
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(model.inverse_orientation[r * 3 + c], basis[c * 3 + r]);
  }
  EXPECT_EQ(engine.terrain_changed, 1);

  engine.model_records[0].scale_word = 1024;
  ASSERT_TRUE(apply_model_orientation(engine, 0));
  // At twice the size the forward orientation doubles and the inverse is half the transpose.
  const Orientation unturned = model_orientation(0, 0);
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_EQ(engine.model_records[0].orientation[r * 3 + c], 2 * unturned[r * 3 + c]);
      EXPECT_EQ(engine.model_records[0].inverse_orientation[r * 3 + c], unturned[c * 3 + r] / 2);
    }
  }

  EXPECT_EQ(apply_model_orientation(engine, 2).error(), (EngineError{"no record of model 2", 248}));
  EXPECT_EQ(apply_model_orientation(engine, -1).error(), (EngineError{"no record of model -1", 248}));
}

}  // namespace
}  // namespace tamarack::sim
