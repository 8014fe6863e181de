#include "tamarack/tag/kel_tag_set.hpp"

#include <gtest/gtest.h>

#include "data_folder_fixtures.hpp"
#include "result_text.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"

namespace tamarack::tag {
namespace {

using fixtures::ByteVec;
using fixtures::file_names;
using fixtures::mark_of;
using fixtures::marked_gor;
using testing::GorBuilder;

using Names = std::vector<std::string>;

class KelFolder : public ::testing::Test {
 protected:
  void write(std::string_view relative, const ByteVec& bytes) const { dir.write("kel/" + std::string(relative), bytes); }
  void gor(std::string_view relative, std::string_view marker, std::uint32_t checksum = 0) const {
    write(relative, marked_gor(marker, checksum));
  }
  void base(std::string_view tags = "tags") const {
    gor(std::string(tags) + "/TAGS.GOR", "tags", 0x11110000);
    gor(std::string(tags) + "/ARTSOUND.GOR", "artsound", 0x00002222);
    gor(std::string(tags) + "/PRIVATE.GOR", "private", 0x33333333);
  }
  std::string path(std::string_view relative) const { return (dir / "kel" / relative).string(); }

  testing::TempDir dir;
  const std::string data = (dir / "kel").string();
};

// A .gor whose single row points inside the 128-byte prefix: it indexes loose tag files.
ByteVec loose_index_gor(std::string_view marker) {
  GorBuilder builder;
  builder.tag(fixtures::mark_tag(marker));
  ByteVec bytes = builder.bytes();
  testing::ByteBuilder patched;
  patched.raw(bytes).set_u32(builder.table_offset() + 48, 64);
  return patched.bytes();
}

TEST_F(KelFolder, ArchivesStackByFileNameAndLooseTagsComeLast) {
  base("TAGS");
  EXPECT_EQ(file_names(kel_gor_paths(data, std::nullopt)), (Names{"ARTSOUND.GOR", "PRIVATE.GOR", "TAGS.GOR"}));
  EXPECT_EQ(mark_of(kel_tag_set_open(data)), "tags");

  gor("TAGS/aa.gor", "aa");
  EXPECT_EQ(mark_of(kel_tag_set_open(data)), "tags");
  gor("TAGS/zz.GOR", "zz");
  write("TAGS/zzz index.gor", loose_index_gor("index"));
  dir.write_text("kel/TAGS/zzzz.gor", "not an archive");
  gor("TAGS/zzzzz.bak", "backup");
  EXPECT_EQ(file_names(kel_gor_paths(data, std::nullopt)),
            (Names{"aa.gor", "ARTSOUND.GOR", "PRIVATE.GOR", "TAGS.GOR", "zz.GOR"}));
  EXPECT_EQ(mark_of(kel_tag_set_open(data)), "zz");

  gor("plugin.gor", "plugin");
  EXPECT_EQ(mark_of(kel_tag_set_open_with(data, path("plugin.gor"))), "plugin");
  write("TAGS/local/maps/mark", testing::kel_loose_tag_file(fixtures::mark_tag("loose")));
  EXPECT_EQ(mark_of(kel_tag_set_open_with(data, path("plugin.gor"))), "loose");
}

TEST_F(KelFolder, WithoutAGorTheSetFailsEvenWithAnExtraArchive) {
  gor("plugin.gor", "plugin");
  write("tags/index.gor", loose_index_gor("index"));
  EXPECT_TRUE(kel_gor_paths(data, path("plugin.gor")).empty());
  EXPECT_EQ(result_text(kel_tag_set_open_with(data, path("plugin.gor"))), tag_parse_text("no .gor in " + data));
  EXPECT_EQ(result_text(kel_tag_set_open((dir / "nowhere").string())),
            tag_parse_text("no .gor in " + (dir / "nowhere").string()));
}

TEST_F(KelFolder, AnExtraArchiveThatDoesNotOpenFailsTheSet) {
  base();
  EXPECT_EQ(result_text(kel_tag_set_open_with(data, path("missing.gor"))),
            "I/O error: No such file or directory (os error 2)");
}

TEST_F(KelFolder, DamagedLooseTagsAreReportedAndAnEmptyFolderStillJoins) {
  base();
  dir.make_dir("kel/tags/Local/maps");
  const auto empty = kel_tag_set_open(data);
  ASSERT_TRUE(empty);
  // The two later base archives and the empty loose-tag archive.
  EXPECT_EQ(empty->extra_files().size(), 3u);
  EXPECT_EQ(empty->extra_files().back().origin(), ArchiveOrigin::KelLoose);

  write("tags/Local/maps/mark", testing::kel_loose_tag_file(fixtures::mark_tag("loose")));
  write("tags/Local/maps/second", testing::loose_tag_file(fixtures::mark_tag("other game")));
  dir.write_text("kel/tags/Local/maps/third", "short");
  ::testing::internal::CaptureStderr();
  const auto set = kel_tag_set_open(data);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(mark_of(set), "loose");
  EXPECT_EQ(warnings, "warning: skipping non-tag file in tags/Local '" + path("tags/Local/maps/second") +
                          "': Invalid magic identifier: expected gald, found gld2\n"
                          "warning: skipping non-tag file in tags/Local '" +
                          path("tags/Local/maps/third") +
                          "': Tag parsing error: KEL tag header needs 64 bytes, got 5\n");
}

TEST(ParseKelLooseTag, DataRangeIsCheckedWithoutOverflow) {
  const auto file = [](std::uint32_t offset, std::uint32_t size, std::size_t length) {
    testing::ByteBuilder b;
    b.raw(testing::kel_tag_header_bytes(fixtures::make_tag("mesh", "m001", "", "name"), offset, size));
    for (std::size_t at = 64; at < length; ++at) b.u8(static_cast<std::uint8_t>(at));
    return b.bytes();
  };
  const auto tag = parse_kel_loose_tag(file(66, 4, 70));
  ASSERT_TRUE(tag) << tag.error().to_string();
  EXPECT_EQ(tag->data, (ByteVec{66, 67, 68, 69}));
  EXPECT_EQ(tag->header.name, "name");
  // An offset inside the header is taken as it is.
  const auto early = parse_kel_loose_tag(file(0, 4, 70));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->data, (ByteVec{'n', 'a', 'm', 'e'}));
  EXPECT_EQ(result_text(parse_kel_loose_tag(file(66, 5, 70))),
            tag_parse_text("loose tag 'name': data 66..71 outside a 70-byte file"));
  EXPECT_EQ(result_text(parse_kel_loose_tag(file(0xFFFFFFFF, 0xFFFFFFFF, 70))),
            tag_parse_text("loose tag 'name': data 4294967295..8589934590 outside a 70-byte file"));
  EXPECT_EQ(result_text(parse_kel_loose_tag(ByteVec(10, 0))), tag_parse_text("KEL tag header needs 64 bytes, got 10"));
}

TEST(ParseKelLooseTag, DamagedFilesNeverCrash) {
  const ByteVec file = testing::kel_loose_tag_file(fixtures::make_tag("mesh", "m001", "some tag data", "name"));
  testing::for_each_corruption(file, [](std::span<const std::uint8_t> bytes) {
    const auto tag = parse_kel_loose_tag(bytes);
    if (tag) {
      EXPECT_LE(tag->data.size(), bytes.size());
    }
  });
}

TEST_F(KelFolder, ChecksumsIdentifyTheData) {
  base("Tags");
  auto sums = kel_foundation_checksums(data);
  ASSERT_TRUE(sums) << sums.error().to_string();
  EXPECT_EQ(*sums, (KelChecksums{0x11112222, 0x33333333}));
  EXPECT_EQ(kel_private_checksum(data).value_or(0), 0x33333333u);

  std::filesystem::remove(dir / "kel/Tags/PRIVATE.GOR");
  EXPECT_EQ(result_text(kel_foundation_checksums(data)),
            tag_parse_text("missing PRIVATE.GOR in " + path("Tags")));
  gor("Tags/private.gor", "private", 0x44444444);
  EXPECT_EQ(kel_foundation_checksums(data).value_or(KelChecksums{}), (KelChecksums{0x11112222, 0x44444444}));

  dir.write_text("kel/Tags/TAGS.GOR", "not an archive");
  EXPECT_EQ(result_text(kel_foundation_checksums(data)),
            tag_parse_text("invalid .gor header in " + path("Tags/TAGS.GOR")));
  EXPECT_EQ(result_text(kel_private_checksum((dir / "nowhere").string())),
            tag_parse_text("missing tags directory in " + (dir / "nowhere").string()));
}

TEST_F(KelFolder, PluginsAreWellFormedGorArchivesSortedByName) {
  const auto plugin = [&](std::string_view file, std::string name, std::uint32_t checksum, std::uint16_t type = 1) {
    write("TAGS/Plugins/" + std::string(file),
          GorBuilder().archive_type(type).name(std::move(name)).checksum(checksum).tag(fixtures::mark_tag("p")).bytes());
  };
  plugin("b.gor", "  Beta  ", 2);
  plugin("a.gor", "alpha", 1, 0);
  plugin("unnamed.GOR", "", 3);
  plugin("unnamed.dat", " ", 4);
  plugin("second alpha.gor", "Alpha", 1);
  plugin("x.gor.part", "partial", 5);
  plugin("type two.gor", "type two", 6, 2);
  plugin("._b.gor", "resource fork", 7);
  write("TAGS/Plugins/empty.gor", GorBuilder().name("empty").bytes());
  write("TAGS/Plugins/index.gor", loose_index_gor("index"));
  dir.write_text("kel/TAGS/Plugins/text.gor", "not an archive");

  Names names;
  for (const KelPlugin& p : list_kel_plugins(data)) names.push_back(p.name);
  EXPECT_EQ(names, (Names{"Alpha", "alpha", "Beta", "unnamed", "unnamed.dat"}));
  const KelPlugin first = list_kel_plugins(data).front();
  EXPECT_EQ(first, (KelPlugin{path("TAGS/Plugins/second alpha.gor"), "Alpha", 1, 1}));

  EXPECT_EQ(kel_plugin_find_by_checksum(data, 1).value_or(KelPlugin{}).path, path("TAGS/Plugins/second alpha.gor"));
  EXPECT_EQ(kel_plugin_find_by_checksum(data, 4).value_or(KelPlugin{}).name, "unnamed.dat");
  EXPECT_FALSE(kel_plugin_find_by_checksum(data, 5));
  EXPECT_TRUE(list_kel_plugins((dir / "nowhere").string()).empty());
}

TEST_F(KelFolder, ChildFoldersAreFoundIgnoringCaseExactNameFirst) {
  dir.make_dir("kel/TAGS");
  dir.make_dir("kel/Tags");
  dir.write_text("kel/tags", "a file, not a folder");
  EXPECT_EQ(find_child_folder_nocase(data, "tags"), path("TAGS"));
  dir.make_dir("kel/Local");
  EXPECT_EQ(find_child_folder_nocase(data, "Local"), path("Local"));
  EXPECT_FALSE(find_child_folder_nocase(data, "plugins"));
}

}  // namespace
}  // namespace tamarack::tag
