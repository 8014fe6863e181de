#include "tamarack/conf/progress_text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::conf {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  const auto bytes = testing::read_file(path);
  return {bytes.begin(), bytes.end()};
}

class ProgressText : public ::testing::Test {
 protected:
  testing::TempDir dir;
};

TEST_F(ProgressText, ReadsTheTextThenThePreferencesThenNothing) {
  const fs::path data = dir.make_dir("game");
  const fs::path progress = dir / "user/progress.txt";

  EXPECT_EQ(read_progress_text(progress, data), ProgressRead(NoProgress{}));

  dir.write("game/preferences/game 2", std::vector<std::uint8_t>{0, 1, 0xFF});
  EXPECT_EQ(read_progress_text(progress, data), ProgressRead(GamePreferences{{0, 1, 0xFF}}));

  dir.write_text("user/progress.txt", "level = 3\n");
  EXPECT_EQ(read_progress_text(progress, data), ProgressRead(std::string("level = 3\n")));
}

TEST_F(ProgressText, AnUnreadableProgressFileIsAnError) {
  const fs::path data = dir.make_dir("game");
  dir.write("game/preferences/game 2", std::vector<std::uint8_t>{1});
  dir.write("bad.txt", std::vector<std::uint8_t>{'a', 0xC3});
  EXPECT_EQ(read_progress_text(dir / "bad.txt", data),
            std::unexpected(ConfError::io("stream did not contain valid UTF-8")));
  const fs::path folder = dir.make_dir("folder.txt");
  EXPECT_EQ(read_progress_text(folder, data), std::unexpected(ConfError::io("Is a directory (os error 21)")));
}

TEST_F(ProgressText, WritesBesideTheGameFolderCreatingFolders) {
  const fs::path game = dir.make_dir("game");
  const fs::path progress = dir / "saves/new/progress.txt";
  ASSERT_TRUE(write_progress_text(progress, game, "level = 4\n"));
  EXPECT_EQ(read_text(progress), "level = 4\n");
  ASSERT_TRUE(write_progress_text(progress, game, "level = 5\n"));
  EXPECT_EQ(read_text(progress), "level = 5\n");
  // Only the file itself is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(progress.parent_path()), fs::directory_iterator()), 1);
  // A sibling whose name starts with the game folder's is not inside it.
  EXPECT_TRUE(write_progress_text(dir / "game2/progress.txt", game, "x"));
}

TEST_F(ProgressText, RefusesPathsInsideTheGameFolder) {
  const fs::path game = dir.make_dir("game");
  dir.make_dir("game/sub");
  dir.make_dir("outside");
  fs::create_directory_symlink(game, dir / "game-link");
  const fs::path refused[] = {
      game / "progress.txt",
      game / "sub/new/progress.txt",
      dir / "outside/../game/sub/progress.txt",
      dir / "game-link/progress.txt",
      game,
  };
  for (const fs::path& path : refused) {
    const auto written = write_progress_text(path, game, "x");
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error(),
              ConfError(ConfError::Kind::Refused, "won't write " + path.string() + " into the game directory"));
  }
  // Given through a different spelling of the game folder itself.
  EXPECT_FALSE(write_progress_text(game / "p.txt", dir / "outside/../game/", "x"));
  EXPECT_FALSE(write_progress_text(game / "p.txt", dir / "game-link", "x"));
  EXPECT_FALSE(fs::exists(game / "progress.txt"));
  EXPECT_FALSE(fs::exists(game / "p.txt"));
}

TEST_F(ProgressText, AFailedWriteGivesTheErrorAndLeavesNoTemporary) {
  const fs::path game = dir.make_dir("game");
  const fs::path taken = dir.make_dir("saves/progress.txt");
  dir.write_text("saves/progress.txt/kept", "old");
  const auto written = write_progress_text(taken, game, "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), ConfError::io("Is a directory (os error 21)"));
  EXPECT_EQ(read_text(taken / "kept"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "saves"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tamarack::conf
