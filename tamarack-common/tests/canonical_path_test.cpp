#include "tamarack/common/canonical_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::common {
namespace {

namespace fs = std::filesystem;

TEST(LenientCanonicalPath, MissingComponentsFollowTheCanonicalAncestor) {
  testing::TempDir dir;
  dir.make_dir("game/maps");
  const fs::path root = fs::canonical(dir.path());
  fs::create_directory_symlink(root / "game", root / "link");

  const struct {
    fs::path path;
    fs::path expected;
  } cases[] = {
      {root / "game", root / "game"},
      {root / "game/maps/", root / "game/maps"},
      {root / "new/deeper", root / "new/deeper"},  // the last two components do not exist
      {root / "./game/./maps/../x.txt", root / "game/x.txt"},
      {root / "elsewhere/../game/maps/progress.txt", root / "game/maps/progress.txt"},
      {root / "link/maps/new.txt", root / "game/maps/new.txt"},
      {fs::path("/../..") / root.relative_path() / "game", root / "game"},
  };
  for (const auto& c : cases) EXPECT_EQ(lenient_canonical_path(c.path), c.expected) << c.path;
}

TEST(LenientCanonicalPath, RelativePathsStartInTheWorkingFolder) {
  testing::TempDir dir;
  dir.make_dir("work");
  const fs::path root = fs::canonical(dir.path());
  const fs::path previous = fs::current_path();
  fs::current_path(root / "work");
  const fs::path missing = lenient_canonical_path("not/yet/here.txt");
  const fs::path up = lenient_canonical_path("../other/x");
  const fs::path empty = lenient_canonical_path("");
  fs::current_path(previous);
  EXPECT_EQ(missing, root / "work/not/yet/here.txt");
  EXPECT_EQ(up, root / "other/x");
  EXPECT_EQ(empty, root / "work");
}

}  // namespace
}  // namespace tamarack::common
