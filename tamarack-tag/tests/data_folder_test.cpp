#include "tamarack/tag/data_folder.hpp"

#include <gtest/gtest.h>

#include "data_folder_fixtures.hpp"

namespace tamarack::tag {
namespace {

using fixtures::ByteVec;

std::string verdict(GameKind game, const std::optional<std::string>& folder) {
  const auto v = check_game_data(game, folder);
  if (!v) return "(no answer)";
  return std::string(v->valid ? "valid: " : "not valid: ") + std::string(v->text);
}

std::string detected(std::string_view folder) {
  switch (detect_game_data(folder).value_or(static_cast<GameKind>(9))) {
    case GameKind::Gald2:
      return "Gald2";
    case GameKind::Kel:
      return "Kel";
    case GameKind::Gald3:
      return "Gald3";
  }
  return "none";
}

// A .gor whose table is cut short: its head no longer describes the file.
ByteVec damaged_gor() {
  ByteVec bytes = fixtures::marked_gor("tags");
  bytes.pop_back();
  return bytes;
}

class Folders : public ::testing::Test {
 protected:
  std::string path(std::string_view relative) const { return (dir / relative).string(); }

  testing::TempDir dir;
};

TEST_F(Folders, BaseGame) {
  dir.write_text("gald2/tags/small install", "the check only asks for the file");
  EXPECT_EQ(verdict(GameKind::Gald2, path("gald2")), "valid: Valid Gald II data");
  EXPECT_EQ(detected(path("gald2")), "none");
  dir.write("gald2/tags/large install", fixtures::marked_archive("large", 3));
  EXPECT_EQ(detected(path("gald2")), "Gald2");

  dir.write("other/tags/large install", fixtures::marked_archive("large", 3));
  EXPECT_EQ(verdict(GameKind::Gald2, path("other")), "not valid: Missing tags/small install");
  EXPECT_EQ(detected(path("other")), "Gald2");
}

TEST_F(Folders, FirstGame) {
  dir.write("kel/tags/TAGS.GOR", damaged_gor());
  EXPECT_EQ(verdict(GameKind::Kel, path("kel")), "not valid: Missing KEL tag archives (tags/*.gor)");
  EXPECT_EQ(detected(path("kel")), "none");
  dir.write("kel/tags/ARTSOUND.Gor", fixtures::marked_gor("artsound"));
  EXPECT_EQ(verdict(GameKind::Kel, path("kel")), "valid: Valid KEL data");
  EXPECT_EQ(detected(path("kel")), "Kel");
  // A base-game archive in the same folder wins.
  dir.write("kel/tags/zz", fixtures::marked_archive("base"));
  EXPECT_EQ(detected(path("kel")), "Gald2");
  EXPECT_EQ(verdict(GameKind::Kel, path("kel")), "not valid: Missing KEL tag archives (tags/*.gor)");
}

TEST_F(Folders, ThirdGame) {
  dir.make_dir("g3/tags");
  EXPECT_EQ(verdict(GameKind::Gald3, path("g3")), "not valid: Missing tags/small.tag");
  dir.write_text("g3/tags/small.tag", "text, not an archive");
  dir.write("g3/tags/large.tag", fixtures::marked_archive("large", 3));
  EXPECT_EQ(verdict(GameKind::Gald3, path("g3")), "not valid: tags/small.tag is not a valid Gald III tag archive");
  EXPECT_EQ(detected(path("g3")), "Gald2");
  dir.write("g3/tags/small.tag", fixtures::marked_archive("small", 3));
  EXPECT_EQ(verdict(GameKind::Gald3, path("g3")), "valid: Valid Gald III data");
  EXPECT_EQ(detected(path("g3")), "Gald3");
  EXPECT_TRUE(g3_small_tag_present(path("g3")));
  EXPECT_EQ(verdict(GameKind::Gald2, path("g3")), "not valid: Missing tags/small install");
}

TEST_F(Folders, FoldersThatAreNotThere) {
  dir.write_text("file", "x");
  dir.write_text("tags is a file/tags", "x");
  for (const GameKind game : {GameKind::Gald2, GameKind::Kel, GameKind::Gald3}) {
    EXPECT_EQ(verdict(game, std::nullopt), "(no answer)");
    EXPECT_EQ(verdict(game, ""), "(no answer)");
    EXPECT_EQ(verdict(game, path("nowhere")), "not valid: Folder does not exist");
    EXPECT_EQ(verdict(game, path("file")), "not valid: Folder does not exist");
    EXPECT_EQ(verdict(game, path("tags is a file")), "not valid: Missing tags/ folder");
  }
  EXPECT_EQ(detected(path("tags is a file")), "none");
  EXPECT_EQ(detected(path("nowhere")), "none");
}

TEST_F(Folders, AFolderPickedOneLevelTooDeepIsCorrected) {
  dir.write_text("gald2/tags/small install", "x");
  dir.make_dir("gald2/plugins");
  dir.write("gald2b/tags/large install", fixtures::marked_archive("large", 3));
  dir.make_dir("gald2b/plugins");
  dir.write("kel/tags/TAGS.GOR", fixtures::marked_gor("tags"));
  dir.write("g3/tags/small.tag", fixtures::marked_archive("small", 3));
  dir.make_dir("g3/plugins");
  dir.write_text("g3b/tags/small.tag", "not an archive");
  dir.make_dir("neither/tags");

  struct Case {
    GameKind game;
    const char* picked;
    const char* used;
  };
  const Case cases[] = {
      {GameKind::Gald2, "gald2", "gald2"},
      {GameKind::Gald2, "gald2/tags", "gald2"},
      {GameKind::Gald2, "gald2/tags/", "gald2"},
      {GameKind::Gald2, "gald2/plugins", "gald2/plugins"},  // the parent has no archive to detect
      {GameKind::Gald2, "gald2b/plugins", "gald2b"},
      {GameKind::Gald2, "gald2b", "gald2b"},
      {GameKind::Gald2, "neither", "neither"},
      {GameKind::Gald2, "neither/tags", "neither/tags"},
      {GameKind::Kel, "kel", "kel"},
      {GameKind::Kel, "kel/tags", "kel"},
      {GameKind::Kel, "neither", "neither"},
      {GameKind::Gald3, "g3", "g3"},
      {GameKind::Gald3, "g3/tags", "g3"},
      {GameKind::Gald3, "g3/plugins", "g3"},
      {GameKind::Gald3, "g3b", "g3b"},
      {GameKind::Gald3, "g3b/tags", "g3b"},
      {GameKind::Gald3, "neither/tags", "neither/tags"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_game_data_folder(c.game, path(c.picked)), path(c.used))
        << c.picked << " for game " << static_cast<int>(c.game);
  }
  EXPECT_EQ(normalize_game_data_folder(GameKind::Gald2, "/"), "/");
}

}  // namespace
}  // namespace tamarack::tag
