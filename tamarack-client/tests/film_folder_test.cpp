#include "tamarack/client/app/film_folder.hpp"

#include <gtest/gtest.h>

#include "captured_log.hpp"
#include "tamarack/testing/tag_archive_builder.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::app {
namespace {

namespace fs = std::filesystem;
using common::TagId;

std::vector<std::uint8_t> film_bytes(std::string_view id, std::string_view payload) {
  tamarack::testing::TestTag tag;
  tag.type = "film";
  tag.id = std::string(id);
  tag.data.assign(payload.begin(), payload.end());
  return tamarack::testing::loose_tag_file(tag);
}

TEST(FilmFolder, StoresUnderTheIdAndListsWhatIsThere) {
  tamarack::testing::TempDir root;
  auto written = store_film_file(root.path(), "Last Recording", TagId("ab01"), film_bytes("xxxx", "commands"));
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, root.path() / "recordings" / "Last Recording");
  ASSERT_TRUE(store_film_file(root.path(), "Another", TagId("zz99"), film_bytes("xxxx", "")).has_value());
  root.write_text("recordings/notes.txt", "short");
  root.make_dir("recordings/folder");

  const auto films = list_films(root.path() / "recordings");
  ASSERT_EQ(films.size(), 2u);
  EXPECT_EQ(films[0].name, "Another");
  EXPECT_EQ(films[0].tag_id, TagId("zz99"));
  EXPECT_EQ(films[1].name, "Last Recording");
  EXPECT_EQ(films[1].tag_id, TagId("ab01"));
  // Everything but the id is kept.
  std::vector<std::uint8_t> expected = film_bytes("ab01", "commands");
  const std::string text = tamarack::testing::read_text_file(*written);
  EXPECT_EQ(std::vector<std::uint8_t>(text.begin(), text.end()), expected);
  EXPECT_TRUE(list_films(root.path() / "nothing here").empty());
}

TEST(FilmFolder, NamesThatLeaveTheFolderAndFilmsWithoutAHeaderAreRefused) {
  tamarack::testing::TempDir root;
  const struct {
    std::string name;
    std::size_t size;
    std::string error;
  } cases[] = {
      {"../escape", 64, "the film name \"../escape\" is not a file name in the recordings folder"},
      {"/etc/passwd", 64, "the film name \"/etc/passwd\" is not a file name in the recordings folder"},
      {"..", 64, "the film name \"..\" is not a file name in the recordings folder"},
      {"", 64, "the film name \"\" is not a file name in the recordings folder"},
      {"a\\b", 64, "the film name \"a\\\\b\" is not a file name in the recordings folder"},
      {"Last Recording", 0, "a film of 0 bytes has no tag header"},
      {"Last Recording", 63, "a film of 63 bytes has no tag header"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes(c.size, 7);
    const auto written = store_film_file(root.path(), c.name, TagId("ab01"), bytes);
    ASSERT_FALSE(written.has_value()) << c.name;
    EXPECT_EQ(written.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(root.path() / "recordings"));
  EXPECT_FALSE(fs::exists(root.path().parent_path() / "escape"));
}

TEST(FilmFolder, TheStoreSkipsListedIdsAndReplacesItsOwnFilm) {
  client::test_log::capture_log();
  tamarack::testing::TempDir root;
  FilmStoreAccess access = film_folder_access();
  access.now = [] { return std::chrono::system_clock::time_point{} - std::chrono::seconds(1); };
  // The first id of the fixed sequence is taken by another film; the film being replaced doesn't count.
  ASSERT_TRUE(store_film_file(root.path(), "Old", TagId("))X3"), film_bytes("xxxx", "")).has_value());
  ASSERT_TRUE(store_film_file(root.path(), "Last Recording", TagId("t 1>"), film_bytes("xxxx", "")).has_value());
  RecordingStore store{root.path(), "Last Recording", std::nullopt};
  const auto path = store_finished_recording(store, film_bytes("xxxx", "new"), access);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(store.tag_id, TagId("t 1>"));
  const auto films = list_films(root.path() / "recordings");
  ASSERT_EQ(films.size(), 2u);
  EXPECT_EQ(films[0].tag_id, TagId("t 1>"));
  EXPECT_EQ(films[1].tag_id, TagId("))X3"));
}

}  // namespace
}  // namespace tamarack::client::app
