#include "tamarack/tag/foundation_checksum.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tamarack/testing/tag_archive_builder.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::tag {
namespace {

using testing::MonolithBuilder;

struct ChecksumArchive {
  std::uint16_t type = 1;
  std::uint16_t version = 0;
  std::uint32_t checksum = 0;
  std::string game_code = "gld2";
};

std::vector<std::uint8_t> checksum_archive_bytes(const ChecksumArchive& a) {
  return MonolithBuilder().archive_type(a.type).version(a.version).checksum(a.checksum).game_code(a.game_code).bytes();
}

constexpr std::uint32_t kInstallChecksums[] = {0x11111111, 0x22220000, 0x00330033, 0x44000004, 0x05050505};
constexpr std::uint32_t kInstallsXor = 0x11111111 ^ 0x22220000 ^ 0x00330033 ^ 0x44000004 ^ 0x05050505 ^ 0x101;
const char* const kInstallNames[] = {"small install", "medium install", "large install", "international small install",
                                     "international large install"};

class Foundation : public ::testing::Test {
 protected:
  Foundation() {
    dir.make_dir("data/plugins");
    for (std::size_t i = 0; i < 5; ++i) install(kInstallNames[i], kInstallChecksums[i]);
  }

  void install(std::string_view name, std::uint32_t checksum, std::uint16_t type = 3) {
    dir.write("data/tags/" + std::string(name), checksum_archive_bytes({type, 0, checksum}));
  }
  void plugin(std::string_view name, const ChecksumArchive& a) { dir.write("data/plugins/" + std::string(name), checksum_archive_bytes(a)); }

  std::optional<std::uint32_t> checksum(const std::optional<std::string>& metaserver = std::nullopt) {
    auto c = gald2_foundation_checksum(data, metaserver);
    EXPECT_TRUE(c) << c.error();
    return c ? *c : std::nullopt;
  }

  testing::TempDir dir;
  const std::string data = (dir / "data").string();
};

TEST_F(Foundation, InstallsAloneGiveTheirXorAndTheSalt) {
  EXPECT_EQ(checksum(), kInstallsXor);
  // Plugins that are not kept (a type-4 archive, a foreign archive, an unofficial patch) leave
  // the kept list empty.
  plugin("Other", {4, 0, 0x1000});
  plugin("Foreign", {1, 0, 0x2000, "xxxx"});
  plugin("Patch 1.2", {2, 2, 0x3000});
  EXPECT_EQ(checksum(), kInstallsXor);
}

TEST_F(Foundation, AnyMissingInstallGivesNone) {
  for (const char* name : kInstallNames) {
    std::filesystem::rename(dir / ("data/tags/" + std::string(name)), dir / "data/aside");
    plugin("Patch 1.2", {2, 2, 0x35BB8084});
    EXPECT_EQ(checksum(), std::nullopt) << name;
    std::filesystem::rename(dir / "data/aside", dir / ("data/tags/" + std::string(name)));
  }
  // An install archive of the wrong type does not count either.
  install("small install", 0x99, 1);
  EXPECT_EQ(checksum(), std::nullopt);
}

TEST_F(Foundation, InstallNamesIgnoreCaseAndTheFirstInOrderWins) {
  std::filesystem::remove(dir / "data/tags/small install");
  install("SMALL INSTALL", 0x0000AA00);
  install("Small install", 0x00BB0000);  // sorts after "SMALL INSTALL"
  install("small install.bak", 0x0C000000);
  EXPECT_EQ(checksum(), kInstallsXor ^ kInstallChecksums[0] ^ 0x0000AA00);
}

TEST_F(Foundation, OfficialPatchesCountUpToTheFirstGap) {
  plugin("Patch 1.2", {2, 2, 0x35BB8084});
  plugin("Patch 1.3", {2, 3, 0x7D325546});
  plugin("Patch 1.5", {2, 5, 0xA45C5DBA});  // 1.4 is missing: 1.5 does not count
  EXPECT_EQ(checksum(), kInstallsXor ^ 0x35BB8084 ^ 0x7D325546);

  plugin("Patch 1.4", {2, 4, 0xB1FF61D0});
  EXPECT_EQ(checksum(), kInstallsXor ^ 0x35BB8084 ^ 0x7D325546 ^ 0xB1FF61D0 ^ 0xA45C5DBA);
}

TEST_F(Foundation, AnUnofficialFirstPatchStopsTheRun) {
  plugin("Patch 1.2", {2, 2, 0x35BB8085});
  plugin("Patch 1.3", {2, 3, 0x7D325546});
  plugin("Addon", {6, 0, 0x00F00000});
  EXPECT_EQ(checksum(), kInstallsXor);
}

TEST_F(Foundation, InterfacePatchCountsByNameWhateverItsType) {
  plugin("Patch 1.8 Interface", {2, 8, 0xC0DFCC8D});
  EXPECT_EQ(checksum(), kInstallsXor ^ 0xC0DFCC8D);
  std::filesystem::remove(dir / "data/plugins/Patch 1.8 Interface");
  plugin("Patch 1.8 Interface", {1, 0, 0x00000077});
  EXPECT_EQ(checksum(), kInstallsXor ^ 0x77);
  // The name is compared exactly: an upper-case twin is a plain plugin that adds nothing.
  plugin("PATCH 1.8 INTERFACE", {1, 0, 0x00000800});
  EXPECT_EQ(checksum(), kInstallsXor ^ 0x77);
}

TEST_F(Foundation, MetaserverPluginExactNameFirstThenIgnoringCase) {
  plugin("Orlesk Metaserver", {7, 0, 0x00001000});
  plugin("orlesk metaserver", {7, 0, 0x00002000});
  plugin("orlesk metaserverX", {7, 0, 0x00004000});
  plugin("Other Metaserver", {7, 0, 0x00008000});
  EXPECT_EQ(checksum(), kInstallsXor ^ 0x2000);
  std::filesystem::remove(dir / "data/plugins/orlesk metaserver");
  EXPECT_EQ(checksum(), kInstallsXor ^ 0x1000);
  // The preferences name, then an override that wins over it once trimmed.
  dir.write_text("data/preferences/metaserver plugin", "Other Metaserver");
  EXPECT_EQ(checksum(), kInstallsXor ^ 0x8000);
  EXPECT_EQ(checksum(std::string("  orlesk METASERVERx \n")), kInstallsXor ^ 0x4000);
  EXPECT_EQ(checksum(std::string(" \t")), kInstallsXor ^ 0x8000);
  EXPECT_EQ(checksum(std::string("absent")), kInstallsXor);
}

TEST_F(Foundation, NamesAreTheFirst31BytesOfTheFileName) {
  plugin("a metaserver whose name runs past 31 bytes", {7, 0, 0x00005000});
  EXPECT_EQ(checksum(std::string("a metaserver whose name runs pa")), kInstallsXor ^ 0x5000);
  EXPECT_EQ(checksum(std::string("a metaserver whose name runs past 31 bytes")), kInstallsXor);
}

TEST_F(Foundation, LinksCountWhenTheyLeadToAFile) {
  const auto elsewhere = dir.write("elsewhere/meta", checksum_archive_bytes({7, 0, 0x00700000}));
  std::filesystem::create_symlink(elsewhere, dir / "data/plugins/orlesk metaserver");
  std::filesystem::create_directory_symlink(dir / "data/tags", dir / "data/plugins/Patch 1.2");
  // A file too short for a header and an unreadable file are passed over.
  dir.write_text("data/plugins/short", "gld2");
  EXPECT_EQ(checksum(), kInstallsXor ^ 0x00700000);
  auto listed = list_gald2_archives((dir / "data/plugins").string());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].file_name, "orlesk metaserver");
  EXPECT_EQ((*listed)[0].header.checksum, 0x00700000u);
}

TEST_F(Foundation, ListingsAreSortedIgnoringCase) {
  plugin("beta", {1});
  plugin("Alpha", {1});
  plugin("gamma", {1, 0, 0, "dng2"});
  plugin("Delta", {1, 0, 0, "gld3"});
  dir.make_dir("data/plugins/a folder");
  auto listed = list_gald2_archives((dir / "data/plugins").string());
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> names;
  for (const ArchiveListing& l : *listed) names.push_back(l.file_name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

TEST_F(Foundation, FoldersThatCannotBeListedAreErrors) {
  const std::string missing = "I/O error: No such file or directory (os error 2)";
  std::filesystem::remove(dir / "data/plugins");
  auto no_plugins = gald2_foundation_checksum(data);
  ASSERT_FALSE(no_plugins);
  EXPECT_EQ(no_plugins.error().to_string(), missing);
  dir.make_dir("data/plugins");
  std::filesystem::remove_all(dir / "data/tags");
  auto no_tags = gald2_foundation_checksum(data);
  ASSERT_FALSE(no_tags);
  EXPECT_EQ(no_tags.error().to_string(), missing);
  // A file where the folder should be.
  dir.write_text("data/tags", "not a folder");
  auto not_a_folder = gald2_foundation_checksum(data);
  ASSERT_FALSE(not_a_folder);
  EXPECT_EQ(not_a_folder.error().to_string(), "I/O error: Not a directory (os error 20)");
}

}  // namespace
}  // namespace tamarack::tag
