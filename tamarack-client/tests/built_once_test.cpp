#include "tamarack/client/built_once.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tamarack/tag/archive.hpp"
#include "tamarack/testing/tag_archive_builder.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client {
namespace {

TEST(BuiltOnce, ShadowsFallAlongTheEnginesAngleForNinetyFiveAndAHundred) {
  const ShadowDirection& direction = shadow_direction();
  // The engine's angle comes from its table of 1024 steps a turn: within one step of the exact
  // direction, and far from the one with the two numbers swapped.
  const double exact = std::atan2(100.0, 95.0);
  const double step = 2.0 * std::numbers::pi / 1024.0;
  EXPECT_NEAR(std::atan2(direction.sine, direction.cosine), exact, step);
  EXPECT_NEAR(direction.sine * direction.sine + direction.cosine * direction.cosine, 1.0, 1e-6);
  EXPECT_EQ(&shadow_direction(), &direction);
}

// The archive is opened once per process: later calls keep the first result even for another
// folder. Each test runs in a process of its own.
TEST(BuiltOnce, TheDetailMapArchiveBesideTheBaseArchiveIsOpenedOnce) {
  tamarack::testing::TempDir dir;
  tamarack::testing::TestTag tag;
  tag.type = "dmap";
  tag.id = "dm01";
  tag.data = {1, 2, 3, 4};
  dir.write("tags/international small install", tamarack::testing::MonolithBuilder().tag(tag).bytes());
  const SharedArchives& archives = detail_map_archives(dir / "tags/small install");
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(archives.front()->entries().size(), 1u);
  EXPECT_EQ(&detail_map_archives(dir / "elsewhere/small install"), &archives);
}

TEST(BuiltOnce, NoDetailMapArchiveWithoutTheFile) {
  tamarack::testing::TempDir dir;
  EXPECT_TRUE(detail_map_archives(dir / "tags/small install").empty());
}

}  // namespace
}  // namespace tamarack::client
