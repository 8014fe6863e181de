#include "tamarack/tag/g3_tag_set.hpp"

#include <gtest/gtest.h>

#include "data_folder_fixtures.hpp"
#include "result_text.hpp"
#include "tamarack/common/mac_roman.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"

namespace tamarack::tag {
namespace {

using fixtures::ByteVec;
using fixtures::file_names;
using fixtures::mark_of;
using fixtures::marked_archive;
using testing::MonolithBuilder;
using testing::TestTag;

using Names = std::vector<std::string>;

class G3Folder : public ::testing::Test {
 protected:
  void write(std::string_view relative, const ByteVec& bytes) const { dir.write("g3/" + std::string(relative), bytes); }
  void archive(std::string_view relative, std::string_view marker, std::uint16_t type = 1) const {
    write(relative, marked_archive(marker, type));
  }
  // A loose tag file holding the marker.
  void loose(std::string_view relative, std::string_view marker) const {
    write(relative, testing::loose_tag_file(fixtures::mark_tag(marker)));
  }
  std::string path(std::string_view relative) const { return (dir / "g3" / relative).string(); }

  testing::TempDir dir;
  const std::string data = (dir / "g3").string();
};

TEST_F(G3Folder, BaseArchivesStackInTheirFixedOrder) {
  archive("tags/large.tag", "large", 3);
  archive("tags/small.tag", "small", 3);
  dir.write_text("g3/tags/large_localized.tag", "not an archive");
  write("tags/other.tag", marked_archive("other"));
  EXPECT_EQ(file_names(list_g3_archives(data)), (Names{"large.tag", "small.tag"}));
  EXPECT_EQ(mark_of(open_g3_base_tag_set(data)), "small");

  archive("tags/small_localized.tag", "small localized", 3);
  archive("plugins/ffPatch.tag", "patch", 2);
  EXPECT_EQ(file_names(list_g3_archives(data)), (Names{"small_localized.tag", "large.tag", "small.tag", "ffPatch.tag"}));
  EXPECT_EQ(mark_of(open_g3_base_tag_set(data)), "patch");
}

TEST_F(G3Folder, NoArchiveIsAnError) {
  dir.make_dir("g3/tags");
  EXPECT_EQ(result_text(open_g3_base_tag_set(data)), tag_parse_text("no Gald III .tag archives found in " + data));
}

TEST_F(G3Folder, ThePatchIsFoundIgnoringCaseAndIsNoPlugin) {
  archive("tags/small.tag", "small", 3);
  dir.write_text("g3/plugins/ffpatch.TAG", "not an archive");
  archive("plugins/FFPATCH.TAG", "patch upper", 2);
  archive("plugins/ffpatch.tag", "patch lower", 2);
  archive("plugins/ffPatch.tag.old", "backup", 2);
  EXPECT_EQ(file_names({find_g3_patch_archive(data).value_or("/none")}), Names{"FFPATCH.TAG"});
  EXPECT_TRUE(list_g3_plugins(data, true).empty());
  EXPECT_EQ(mark_of(open_g3_base_tag_set(data)), "patch upper");

  // The exact name wins over every other spelling.
  archive("plugins/ffPatch.tag", "patch exact", 2);
  EXPECT_EQ(file_names({find_g3_patch_archive(data).value_or("/none")}), Names{"ffPatch.tag"});
}

TEST_F(G3Folder, PluginListingKeepsTypeOneTagArchivesSortedByName) {
  archive("plugins/b plugin.tag", "b");
  archive("plugins/A Plugin.TAG", "a");
  archive("plugins/a plugin.tag", "a lower");
  archive("plugins/patch two.tag", "type 2", 2);
  archive("plugins/Sextant.tag", "editor");
  archive("plugins/notes.txt", "wrong extension");
  archive("plugins/tag", "no extension");
  dir.write_text("g3/plugins/broken.tag", "not an archive");
  write("plugins/wrong code.tag", MonolithBuilder().game_code("abcd").bytes());
  dir.make_dir("g3/plugins/folder.tag");

  const auto names = [&](bool include_editor) {
    Names out;
    for (const G3PluginInfo& info : list_g3_plugins(data, include_editor)) out.push_back(info.file_name);
    return out;
  };
  EXPECT_EQ(names(false), (Names{"A Plugin.TAG", "a plugin.tag", "b plugin.tag"}));
  EXPECT_EQ(names(true), (Names{"A Plugin.TAG", "a plugin.tag", "b plugin.tag", "Sextant.tag"}));
  EXPECT_EQ(list_g3_plugins(data, false).front().stem, "A Plugin");
}

TEST_F(G3Folder, PluginInfoReadsTheEntryTagsOrFails) {
  write("plugins/maps.tag", MonolithBuilder().entry_tag("m001", "01 first", "First").entry_tag("m002", "02", "Second").bytes());
  const auto info = read_g3_plugin_info(path("plugins/maps.tag"));
  ASSERT_TRUE(info) << info.error().to_string();
  ASSERT_EQ(info->entry_tags.size(), 2u);
  EXPECT_EQ(entry_tag_title(info->entry_tags[1]), "Second");
  EXPECT_EQ(info->entry_tags[1].entry_id, TagId("m002"));

  write("plugins/foreign.tag", MonolithBuilder().game_code("ab\x01z").bytes());
  EXPECT_EQ(result_text(read_g3_plugin_info(path("plugins/foreign.tag"))),
            "Invalid magic identifier: expected dng2 or gld2, found ab\\x01z");
  // Entry tags that the file is too short to hold.
  ByteVec cut = MonolithBuilder().entry_tag("m001", "01", "First").bytes();
  cut.resize(128 + 100);
  write("plugins/cut.tag", cut);
  EXPECT_EQ(result_text(read_g3_plugin_info(path("plugins/cut.tag"))), "I/O error: failed to fill whole buffer");
  EXPECT_EQ(result_text(read_g3_plugin_info(path("plugins/missing.tag"))),
            "I/O error: No such file or directory (os error 2)");
}

TEST_F(G3Folder, TheNewestArchiveGivesEachMapsEntryTag) {
  write("a.tag", MonolithBuilder().entry_tag("m001", "old one", "").entry_tag("m002", "two", "").bytes());
  write("b.tag", MonolithBuilder().entry_tag("m003", "three", "").entry_tag("m001", "new one", "").bytes());
  dir.write_text("g3/c.tag", "not an archive");
  Names names;
  for (const EntryTag& entry : g3_entry_tags({path("a.tag"), path("b.tag"), path("c.tag")})) {
    names.push_back(common::mac_roman_decode_cstr(entry.name));
  }
  EXPECT_EQ(names, (Names{"three", "new one", "two"}));
}

TEST(EntryTagTitle, KeepsSixtyThreeBytesAsMacRoman) {
  EntryTag entry;
  entry.title.fill('x');
  entry.title[0] = 0xDB;
  EXPECT_EQ(entry_tag_title(entry), "\u20AC" + std::string(62, 'x'));
  entry.title[5] = 0;
  EXPECT_EQ(entry_tag_title(entry), "\u20ACxxxx");
}

TEST_F(G3Folder, RequestedPluginsAreMatchedAgainstTheListingOnly) {
  archive("tags/small.tag", "small", 3);
  archive("plugins/ffPatch.tag", "patch", 2);
  archive("plugins/foo.tag", "foo");
  archive("plugins/bar.tag", "bar");
  archive("plugins/baz.tag", "baz", 2);
  archive("other/evil.tag", "outside");

  const G3ArchivePaths paths =
      g3_archive_paths(data, {"Foo", "bar.TAG", "FFPATCH", "ffpatch.tag", "baz", "../other/evil.tag", "foo"});
  EXPECT_EQ(file_names(paths.archives), (Names{"small.tag", "ffPatch.tag", "foo.tag", "bar.tag", "foo.tag"}));
  EXPECT_EQ(paths.missing, (Names{"baz", "../other/evil.tag"}));

  EXPECT_EQ(result_text(open_g3_tag_set_with_plugins(data, {"foo", "nope", "baz"}, false)),
            tag_parse_text("Gald III plugin(s) not found: nope, baz"));
  EXPECT_EQ(mark_of(open_g3_tag_set_with_plugins(data, {"bar", "foo"}, false)), "foo");
  EXPECT_EQ(mark_of(open_g3_tag_set_with_plugins(data, {"foo", "bar"}, false)), "bar");
}

TEST_F(G3Folder, WithoutAPatchItsNameIsLookedUpAsAPlugin) {
  archive("tags/small.tag", "small", 3);
  const G3ArchivePaths paths = g3_archive_paths(data, {"ffPatch"});
  EXPECT_EQ(paths.missing, Names{"ffPatch"});
}

TEST_F(G3Folder, AnArchiveThatDoesNotOpenFailsTheSet) {
  archive("tags/small.tag", "small", 3);
  write("plugins/broken.tag", ByteVec(200, '.'));
  EXPECT_EQ(result_text(open_g3_tag_set(data, {path("tags/small.tag"), path("plugins/broken.tag")}, false)),
            "Invalid magic identifier: expected dng2 or gld2, found ....");
  EXPECT_EQ(result_text(open_g3_tag_set(data, {path("tags/missing.tag"), path("tags/small.tag")}, false)),
            "I/O error: No such file or directory (os error 2)");
}

TEST_F(G3Folder, LooseTagsOverrideEverythingAndDamagedOnesAreReported) {
  archive("tags/small.tag", "small", 3);
  archive("plugins/foo.tag", "foo");
  loose("local/meshes/mark", "loose");
  loose("local/stray", "lying in the folder itself");
  loose("local/.svn/mark", "hidden");
  loose("local/__MACOSX/mark", "archive tool");
  write("local/.256/coll", testing::loose_tag_file(fixtures::mark_tag("collections", "coll")));
  loose("local/meshes/._mark", "resource fork");
  dir.write_text("g3/local/meshes/broken", "short");

  ::testing::internal::CaptureStderr();
  const auto set = open_g3_tag_set_with_plugins(data, {"foo"}, true);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(mark_of(set), "loose");
  EXPECT_EQ(mark_of(set, TagId("coll")), "collections");
  EXPECT_EQ(warnings, "warning: skipping non-tag file in local directory '" + path("local/meshes/broken") +
                          "': Tag parsing error: loose tag too short: 5 bytes\n");
  // Without the local folder asked for, the plugin wins.
  EXPECT_EQ(mark_of(open_g3_tag_set_with_plugins(data, {"foo"}, false)), "foo");
}

TEST_F(G3Folder, TheLocalFolderMayBeCapitalisedAndAnEmptyOneAddsNothing) {
  archive("tags/small.tag", "small", 3);
  loose("Local/meshes/mark", "capital");
  EXPECT_EQ(file_names({find_g3_local_folder(data).value_or("/none")}), Names{"Local"});
  EXPECT_EQ(mark_of(open_g3_tag_set_with_plugins(data, {}, true)), "capital");

  dir.make_dir("g3/local/meshes");
  EXPECT_EQ(file_names({find_g3_local_folder(data).value_or("/none")}), Names{"local"});
  const auto set = open_g3_tag_set_with_plugins(data, {}, true);
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->extra_files().empty());
  EXPECT_EQ(mark_of(set), "small");
}

struct LooseCase {
  const char* what;
  std::int32_t offset;
  std::int32_t size;
  std::size_t file_size;
  std::string expected;  // the data's first byte's offset, or the error
};

TEST(ParseG3LooseTag, OffsetsAndSizes) {
  const LooseCase cases[] = {
      {"data after the header", 64, 10, 74, "data at 64"},
      {"offset 0 means 64", 0, 10, 100, "data at 64"},
      {"a later offset", 80, 10, 100, "data at 80"},
      {"a stale offset falls back to 64", 200, 100, 180, "data at 64"},
      {"an empty tag", 64, 0, 64, "data at 64"},
      {"offset inside the header", 10, 10, 100, "loose tag 'name': invalid data offset 10"},
      {"negative offset", -1, 10, 100, "loose tag 'name': invalid data offset -1"},
      {"negative size", 64, -5, 100, "loose tag 'name': negative data size -5"},
      {"data past the end", 200, 200, 180, "loose tag 'name': data 200..+200 outside a 180-byte file"},
      // Only a stored offset falls back to 64; offset 0 already means 64, so it is judged by the
      // range check alone.
      {"offset 0 past the end", 0, 50, 100, "loose tag 'name': data 64..114 outside a 100-byte file"},
      {"offset 0 and the data fills the file", 0, 36, 100, "data at 64"},
  };
  for (const LooseCase& c : cases) {
    testing::ByteBuilder file;
    file.raw(testing::tag_header_bytes(fixtures::make_tag("mesh", "m001", "", "name"), static_cast<std::uint32_t>(c.offset),
                                       static_cast<std::uint32_t>(c.size)));
    for (std::size_t at = 64; at < c.file_size; ++at) file.u8(static_cast<std::uint8_t>(at));
    const auto tag = parse_g3_loose_tag(file.bytes());
    const std::string got = tag ? "data at " + std::to_string(tag->data.empty() ? 64 : tag->data.front())
                                : tag.error().to_string();
    EXPECT_EQ(got, tag ? c.expected : tag_parse_text(c.expected)) << c.what;
    if (tag) {
      EXPECT_EQ(tag->data.size(), static_cast<std::size_t>(c.size)) << c.what;
    }
  }
}

TEST(ParseG3LooseTag, HeaderErrors) {
  EXPECT_EQ(result_text(parse_g3_loose_tag(ByteVec(63, 0))), tag_parse_text("loose tag too short: 63 bytes"));
  const ByteVec kel = testing::kel_loose_tag_file(fixtures::make_tag("mesh", "m001", "data", "name"));
  const ByteVec dng2 = testing::tag_header_bytes(fixtures::make_tag("mesh", "m001", "", "name"), 64, 0, "dng2");
  EXPECT_EQ(result_text(parse_g3_loose_tag(dng2)),
            tag_parse_text("loose tag 'name': expected signature 'gld2', got 'dng2'"));
  EXPECT_EQ(result_text(parse_g3_loose_tag(kel)),
            tag_parse_text("loose tag '': expected signature 'gld2', got 'gald'"));
}

TEST(ParseG3LooseTag, DamagedFilesNeverCrash) {
  const ByteVec file = testing::loose_tag_file(fixtures::make_tag("mesh", "m001", "some tag data", "name"));
  testing::for_each_corruption(file, [](std::span<const std::uint8_t> bytes) {
    const auto tag = parse_g3_loose_tag(bytes);
    if (tag) {
      EXPECT_LE(tag->data.size() + 64, bytes.size());
    }
  });
}

}  // namespace
}  // namespace tamarack::tag
