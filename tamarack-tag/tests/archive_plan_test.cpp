#include "tamarack/tag/archive_plan.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive_fixtures.hpp"
#include "tamarack/common/path_components.hpp"
#include "tamarack/tag/downloads_dir.hpp"
#include "tamarack/tag/tag_set.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::tag {
namespace {

using fixtures::ByteVec;
using testing::MonolithBuilder;

struct Archive {
  std::uint16_t type;
  std::uint16_t version = 0;
  std::uint32_t checksum = 0;
  std::string game_code = "gld2";
};

ByteVec archive_bytes(const Archive& a, std::string_view marker = {}) {
  MonolithBuilder builder;
  builder.archive_type(a.type).version(a.version).checksum(a.checksum).game_code(a.game_code);
  if (!marker.empty()) builder.tag(fixtures::make_tag("stli", "mark", marker));
  return builder.bytes();
}

// A data folder in a temporary folder, with the downloads folder unset before and after.
class DataFolder : public ::testing::Test {
 protected:
  DataFolder() { set_downloads_dir(std::nullopt); }
  ~DataFolder() override { set_downloads_dir(std::nullopt); }

  std::string plugin(std::string_view name, const Archive& a, std::string_view marker = {}) {
    return dir.write("data/plugins/" + std::string(name), archive_bytes(a, marker)).string();
  }
  std::string install(std::string_view name, std::string_view marker = {}) {
    return dir.write("data/tags/" + std::string(name), archive_bytes({3}, marker)).string();
  }
  std::string download(std::string_view name, const Archive& a) {
    return dir.write("downloads/" + std::string(name), archive_bytes(a)).string();
  }
  // The file names of the planned paths.
  static std::vector<std::string> names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.emplace_back(*common::path_file_name(p));
    return out;
  }

  testing::TempDir dir;
  const std::string data = (dir / "data").string();
};

const std::vector<std::string> kAllPatches = {"Patch 1.2", "Patch 1.3", "Patch 1.4", "Patch 1.5", "Patch 1.8 Interface"};

TEST_F(DataFolder, EmptyFoldersMissEverything) {
  dir.make_dir("data/plugins");
  dir.make_dir("data/tags");
  const ArchivePlan plan = gald2_tag_set_open(data, {"Plugin A", "Plugin B"}, std::string("Menus"), std::nullopt);
  EXPECT_TRUE(plan.archive_paths.empty());
  EXPECT_EQ(plan.missing_patches, kAllPatches);
  EXPECT_EQ(plan.missing_plugins, (std::vector<std::string>{"Menus", "Plugin A", "Plugin B"}));
  // A data folder that does not exist at all gives the same.
  EXPECT_EQ(gald2_archive_plan((dir / "nowhere").string(), {"Plugin A"}).missing_plugins,
            std::vector<std::string>{"Plugin A"});
}

TEST_F(DataFolder, TheLoadOrderKeepsDuplicates) {
  for (const char* name : {"small install", "medium install", "large install", "international large install",
                           "international small install", "tiny install"}) {
    install(name);
  }
  plugin("Patch 1.5", {2, 5});
  plugin("Patch 1.3", {2, 3});
  plugin("Patch 1.2", {2, 2});
  plugin("Patch 1.8 Interface", {2, 4});  // loads as patch 4 and as the interface patch
  plugin("orlesk metaserver", {7});
  plugin("Menu Art", {5});
  plugin("Plugin B", {1});
  plugin("plugin a", {1});
  plugin("Pack", {6, 1});
  dir.write_text("data/plugins/not an archive", "hello");
  dir.make_dir("data/plugins/folder");
  plugin("Plugin C", {1, 0, 0, "abcd"});

  const ArchivePlan plan =
      gald2_tag_set_open(data, {"Plugin B", "PLUGIN A", "Plugin B", "Plugin C"}, std::string("menu art"), std::nullopt);
  const std::vector<std::string> expected = {"international small install", "international large install",
                                             "large install", "medium install", "small install", "Patch 1.2",
                                             "Patch 1.3", "Patch 1.8 Interface", "Patch 1.5", "orlesk metaserver",
                                             "Patch 1.8 Interface", "Menu Art", "Plugin B", "plugin a", "Plugin B"};
  EXPECT_EQ(names(plan.archive_paths), expected);
  EXPECT_EQ(plan.missing_patches, std::vector<std::string>{"Patch 1.4"});
  EXPECT_EQ(plan.missing_plugins, std::vector<std::string>{"Plugin C"});
  EXPECT_EQ(plan.archive_paths.front(), data + "/tags/international small install");

  // The narrower forms: no interface plugin, or no requested plugins.
  std::vector<std::string> without_interface(expected.begin(), expected.begin() + 11);
  without_interface.push_back("Plugin B");
  EXPECT_EQ(names(gald2_archive_plan(data, {"plugin b"}).archive_paths), without_interface);
  EXPECT_EQ(names(gald2_interface_archive_plan(data, std::string("MENU ART"), std::nullopt).archive_paths),
            std::vector<std::string>(expected.begin(), expected.begin() + 12));
}

TEST_F(DataFolder, PatchesLoadByNumberButAreMissedByName) {
  plugin("Patch 1.2", {2, 7});
  plugin("b second", {2, 3});
  plugin("a first", {2, 3});
  plugin("Patch 1.5", {1, 5});  // a plugin, not a patch
  const ArchivePlan plan = gald2_archive_plan(data, {});
  EXPECT_EQ(names(plan.archive_paths), (std::vector<std::string>{"a first", "b second"}));
  EXPECT_EQ(plan.missing_patches, (std::vector<std::string>{"Patch 1.3", "Patch 1.4", "Patch 1.5", "Patch 1.8 Interface"}));
}

TEST_F(DataFolder, PluginNamesAreCutTo31Bytes) {
  const std::string long_name(40, 'x');
  plugin(long_name, {1});
  const ArchivePlan plan = gald2_archive_plan(data, {long_name, std::string(31, 'X')});
  EXPECT_EQ(names(plan.archive_paths), std::vector<std::string>{long_name});
  EXPECT_EQ(plan.missing_plugins, std::vector<std::string>{long_name});
  const auto candidates = gald2_plugin_candidates(data);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].name, std::string(31, 'x'));
}

TEST_F(DataFolder, TheMetaserverPluginMatchesExactlyFirst) {
  plugin("Orlesk Metaserver", {7});
  plugin("orlesk metaserver", {7});
  plugin("Other Server", {7});
  struct Case {
    std::optional<std::string> override_name;
    std::string chosen;
  };
  const Case cases[] = {
      {std::nullopt, "orlesk metaserver"},
      {std::string("Orlesk Metaserver"), "Orlesk Metaserver"},
      {std::string("ORLESK METASERVER"), "Orlesk Metaserver"},  // capitals sort first
      {std::string(" \u00A0other server\t"), "Other Server"},
      {std::string("   "), "orlesk metaserver"},
  };
  for (const Case& c : cases) {
    const ArchivePlan plan = gald2_archive_plan(data, {}, c.override_name);
    EXPECT_EQ(names(plan.archive_paths), std::vector<std::string>{c.chosen}) << c.override_name.value_or("(none)");
  }
  // A metaserver plugin that is not there is left out without a word.
  EXPECT_TRUE(gald2_archive_plan(data, {}, std::string("Gone")).missing_plugins.empty());
}

TEST_F(DataFolder, MetaserverNameFromPreferences) {
  struct Case {
    std::string contents;
    std::string name;
  };
  const Case cases[] = {
      {std::string("My Server\0junk", 14), "My Server"},
      {std::string("\0", 1), "orlesk metaserver"},
      {"", "orlesk metaserver"},
      {"Server\n", "Server\n"},
      {" padded ", " padded "},
      {"bad\xFFname", "bad\uFFFDname"},
  };
  EXPECT_EQ(metaserver_plugin_name(data), "orlesk metaserver");
  for (const Case& c : cases) {
    dir.write_text("data/preferences/metaserver plugin", c.contents);
    EXPECT_EQ(metaserver_plugin_name(data), c.name);
  }
  // An override of blanks falls back to the file.
  dir.write_text("data/preferences/metaserver plugin", "From File");
  plugin("From File", {7});
  EXPECT_EQ(names(gald2_archive_plan(data, {}, std::string(" ")).archive_paths), std::vector<std::string>{"From File"});
}

TEST_F(DataFolder, DownloadedPluginsJoinTheCandidates) {
  plugin("Local", {1});
  download("Fresh", {1});
  download("Half.part", {1});
  download("Whole.PART", {1});
  download("A Patch", {2, 2});
  download("Wrong Code", {1, 0, 0, "abcd"});
  dir.make_dir("downloads/sub.tag");

  EXPECT_TRUE(download_plugin_paths().empty());
  EXPECT_EQ(gald2_plugin_candidates(data).size(), 1u);

  set_downloads_dir((dir / "downloads").string());
  EXPECT_EQ(names(download_plugin_paths()), (std::vector<std::string>{"Fresh", "Whole.PART"}));
  const auto candidates = gald2_plugin_candidates(data);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].name, "Local");
  EXPECT_EQ(candidates[1].path, (dir / "downloads").string() + "/Fresh");
  const ArchivePlan plan = gald2_archive_plan(data, {"fresh", "half.part", "a patch"});
  EXPECT_EQ(names(plan.archive_paths), std::vector<std::string>{"Fresh"});
  EXPECT_EQ(plan.missing_plugins, (std::vector<std::string>{"half.part", "a patch"}));

  set_downloads_dir((dir / "missing").string());
  EXPECT_TRUE(download_plugin_paths().empty());
}

// A downloaded file named in Mac OS Roman bytes (0x8E is e-acute) keeps its path, so the plan
// names a file that opens, and its name is decoded from those bytes.
TEST_F(DataFolder, DownloadedFileNamesKeepTheirBytes) {
  dir.write("downloads/Caf\x8E", archive_bytes({1}, "from the download"));
  set_downloads_dir((dir / "downloads").string());
  const auto candidates = gald2_plugin_candidates(data);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].name, "Caf\u00E9");
  EXPECT_EQ(candidates[0].path, (dir / "downloads").string() + "/Caf\x8E");
  EXPECT_EQ(download_plugin_paths(), std::vector<std::string>{candidates[0].path});
  const ArchivePlan plan = gald2_archive_plan(data, {"Caf\u00E9"});
  EXPECT_TRUE(plan.missing_plugins.empty());
  const TagSet set = archives_open_paths(plan.archive_paths);
  ASSERT_EQ(set.archives.size(), 1u);
  const auto mark = tag_set_find(set, FourCC("stli"), FourCC("mark"));
  EXPECT_EQ(mark ? std::string(mark->begin(), mark->end()) : "(none)", "from the download");
}

TEST_F(DataFolder, MetaserverPluginsListOncePerNameIgnoringCase) {
  plugin("orlesk", {7});
  plugin("Orlesk", {7});
  plugin("beta", {7});
  plugin("Excluded", {7, 0, 0xFFFFFFFF});
  plugin("Alpha", {7, 0, 0xFFFFFFFE});
  plugin("A Plugin", {1});
  EXPECT_EQ(gald2_plugins_list(data), (std::vector<std::string>{"Alpha", "beta", "Orlesk"}));
}

TEST_F(DataFolder, AddOnsSortBySignedVersionThenName) {
  plugin("zeta", {6, 1});
  plugin("old", {6, 0xFFFF});
  plugin("Beta", {6, 1});
  plugin("alpha", {6, 1});
  plugin("excluded", {6, 9, 0xFFFFFFFF});
  plugin("newest", {6, 0x7FFF});
  plugin("not a pack", {7, 3});
  EXPECT_EQ(names(gald2_addon_paths(data)), (std::vector<std::string>{"old", "alpha", "Beta", "zeta", "newest"}));
}

TEST_F(DataFolder, APlansArchivesOpenInLoadOrder) {
  install("small install", "from the install");
  plugin("Patch 1.2", {2, 2}, "from the patch");
  plugin("Map Pack", {1}, "from the plugin");
  dir.write_text("data/tags/large install", std::string(200, 'x'));  // taken by name, yet no archive
  const ArchivePlan with_plugin = gald2_archive_plan(data, {"map pack"});
  EXPECT_EQ(names(with_plugin.archive_paths),
            (std::vector<std::string>{"large install", "small install", "Patch 1.2", "Map Pack"}));
  const TagSet set = archives_open_paths(with_plugin.archive_paths);
  ASSERT_EQ(set.archives.size(), 3u);
  auto text = [](const std::optional<ByteVec>& b) { return b ? std::string(b->begin(), b->end()) : "(none)"; };
  EXPECT_EQ(text(tag_set_find(set, FourCC("stli"), FourCC("mark"))), "from the plugin");
  const TagSet without = archives_open_paths(gald2_archive_plan(data, {}).archive_paths);
  EXPECT_EQ(text(tag_set_find(without, FourCC("stli"), FourCC("mark"))), "from the patch");
}

}  // namespace
}  // namespace tamarack::tag
