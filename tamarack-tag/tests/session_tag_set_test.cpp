#include "tamarack/tag/session_tag_set.hpp"

#include <gtest/gtest.h>

#include "data_folder_fixtures.hpp"
#include "result_text.hpp"
#include "tamarack/tag/downloads_dir.hpp"

namespace tamarack::tag {
namespace {

using fixtures::ByteVec;
using testing::MonolithBuilder;
using testing::TestTag;

using Names = std::vector<std::string>;

// One level: an entry tag and the map it names.
struct Level {
  std::string mesh_id;
  std::string name;
  std::string title;
  std::uint32_t flags = 0;
  std::uint32_t word_548 = 0;
};

TestTag mesh_tag(const std::string& id, std::uint32_t flags, std::uint32_t word_548, std::size_t size = 1024) {
  testing::ByteBuilder data;
  data.zeros(size);
  if (size >= 1024) data.set_u32(76, flags).set_u32(548, word_548);
  TestTag tag;
  tag.type = "mesh";
  tag.id = id;
  tag.data = data.bytes();
  return tag;
}

MonolithBuilder with_levels(MonolithBuilder builder, const std::vector<Level>& levels) {
  for (const Level& level : levels) {
    builder.entry_tag(level.mesh_id, level.name, level.title).tag(mesh_tag(level.mesh_id, level.flags, level.word_548));
  }
  return builder;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

Names level_names(const std::vector<PluginLevel>& levels) {
  Names out;
  for (const PluginLevel& level : levels) out.push_back(text(level.name));
  return out;
}

Names plugin_names(const SessionTagSet& set) {
  Names out;
  for (const SessionPlugin& plugin : set.plugins) out.push_back(plugin.name);
  return out;
}

class Gald2Folder : public ::testing::Test {
 protected:
  Gald2Folder() { set_downloads_dir(std::nullopt); }

  void install(std::string_view name, const std::vector<Level>& levels) const {
    dir.write("data/tags/" + std::string(name), with_levels(MonolithBuilder().archive_type(3), levels).bytes());
  }
  void plugin(std::string_view file, MonolithBuilder builder, const std::vector<Level>& levels = {}) const {
    dir.write("data/plugins/" + std::string(file), with_levels(std::move(builder), levels).bytes());
  }

  testing::TempDir dir;
  const std::string data = (dir / "data").string();
};

TEST_F(Gald2Folder, BaseLevelsComeFromTheInstallArchivesNewestFirst) {
  install("large install", {{"m002", "02 Second", "Second", 0x10, 7}, {"m003", "03 Shared", "Same title"}});
  install("small install", {{"m001", " 1 First", "First", 0x20, 9}, {"m004", "04 Shared", "Same title"}});
  dir.write("data/tags/medium install", MonolithBuilder().archive_type(3).entry_tag("gone", "05", "Missing").bytes());
  plugin("Patch 1.2", with_levels(MonolithBuilder().archive_type(2).version(2), {{"m009", "09 Patch", "Patch"}}));

  const SessionTagSet set = gald2_session_tag_set(data);
  EXPECT_EQ(set.base_archives.size(), 4u);
  EXPECT_EQ(level_names(set.base_levels), (Names{" 1 First", "02 Second"}));
  ASSERT_EQ(set.base_levels.size(), 2u);
  const PluginLevel& first = set.base_levels[0];
  EXPECT_EQ(text(first.title), "First");
  EXPECT_EQ(first.flags, 0x20u);
  EXPECT_EQ(first.word_548, 9u);
  EXPECT_EQ(first.mesh_id, TagId("m001"));
  EXPECT_EQ(first.number, 1);
  EXPECT_TRUE(set.plugins.empty());
}

TEST_F(Gald2Folder, TheFirstBaseLevelGainsItsMissingFlags) {
  install("small install", {{"00tm", "00 Opening", "Opening", 0x1}, {"01tm", "00 Other", "Other", 0x1}});
  const SessionTagSet set = gald2_session_tag_set(data);
  ASSERT_EQ(set.base_levels.size(), 2u);
  EXPECT_EQ(set.base_levels[0].flags, 0x00900001u);
  EXPECT_EQ(set.base_levels[1].flags, 0x1u);
}

TEST_F(Gald2Folder, PluginsAreFinishedTypeOneArchivesWithUsableMaps) {
  install("small install", {{"m001", "01", "Base"}});
  plugin("b plugin", MonolithBuilder().checksum(0xB), {{"m010", "10", "Ten"}, {"m011", "11", "Eleven"}});
  plugin("A plugin", MonolithBuilder().checksum(0xA), {{"m010", "10", "Other ten"}});
  plugin("unfinished", MonolithBuilder().checksum(0xFFFFFFFF), {{"m020", "20", "Twenty"}});
  plugin("add-on", MonolithBuilder().archive_type(6), {{"m021", "21", "Add-on"}});
  plugin("elsewhere", MonolithBuilder().entry_tag("m001", "01", "Mesh of another archive"));
  plugin("short mesh", MonolithBuilder().entry_tag("m030", "30", "Short").tag(mesh_tag("m030", 0, 0, 1023)));
  plugin("no levels", MonolithBuilder().checksum(0xC));
  dir.write_text("data/plugins/notes", "not an archive");

  const SessionTagSet set = gald2_session_tag_set(data);
  EXPECT_EQ(plugin_names(set), (Names{"A plugin", "b plugin", "no levels"}));
  EXPECT_EQ(set.plugins[1].checksum, 0xBu);
  EXPECT_EQ(level_names(set.plugins[1].levels), (Names{"10", "11"}));
  EXPECT_TRUE(set.plugins[2].levels.empty());
  EXPECT_EQ(set.plugins[1].archive->header().checksum, 0xBu);
  // Levels of different plugins never collide.
  EXPECT_EQ(level_names(set.plugins[0].levels), Names{"10"});
}

TEST_F(Gald2Folder, HiddenPluginsAreLeftOut) {
  plugin("First Plugin", MonolithBuilder().name("inside one"));
  plugin("second plugin", MonolithBuilder().name("Inside Two"));
  plugin("third plugin", MonolithBuilder().name("inside three"));
  const auto visible = [&](const std::vector<std::string>& hidden) {
    return plugin_names(gald2_session_tag_set(data, std::nullopt, hidden));
  };
  EXPECT_EQ(visible({}), (Names{"First Plugin", "second plugin", "third plugin"}));
  EXPECT_EQ(visible({"  first PLUGIN\t", "", " \u3000 "}), (Names{"second plugin", "third plugin"}));
  EXPECT_EQ(visible({"INSIDE TWO"}), (Names{"First Plugin", "third plugin"}));
  EXPECT_EQ(visible({"inside"}), (Names{"First Plugin", "second plugin", "third plugin"}));
}

TEST(IsHiddenPlugin, MatchesAnyOfTheThreeNames) {
  const std::vector<std::string> hidden = {" Pack ", "\xC2\xA0"};
  EXPECT_TRUE(is_hidden_plugin(hidden, "pack", std::nullopt, std::nullopt));
  EXPECT_TRUE(is_hidden_plugin(hidden, "x", "PACK", std::nullopt));
  EXPECT_TRUE(is_hidden_plugin(hidden, "x", "y", "pAcK"));
  EXPECT_FALSE(is_hidden_plugin(hidden, "x", "y", "z"));
  EXPECT_FALSE(is_hidden_plugin(hidden, "", "", ""));
  EXPECT_FALSE(is_hidden_plugin({}, "pack", "pack", "pack"));
}

TEST_F(Gald2Folder, DependenciesComeFromTheDescriptionOrTheLevelPackTable) {
  const auto needs = [](std::string description, std::uint16_t version = 0x0004) {
    return MonolithBuilder().version(version).description(std::move(description));
  };
  plugin("Tagset", MonolithBuilder());
  plugin("needs tagset", needs("Tagset"));
  plugin("needs itself", needs("needs itself"));
  plugin("needs nothing", needs("Tagset", 0x0003));
  plugin("needs a web page", needs("see www.example.org"));
  plugin("needs a missing one", needs("Missing"));
  plugin("needs all ones", needs("Tagset", 0xFFFF));
  plugin("needs exact case", needs("tagset"));
  plugin("level pack", MonolithBuilder());

  SessionCorrections corrections;
  corrections.level_packs.push_back({"level pack", "Tagset"});
  const SessionTagSet set = gald2_session_tag_set(data, std::nullopt, {}, corrections);
  std::vector<std::pair<std::string, Names>> got;
  for (std::size_t i = 0; i < set.plugins.size(); ++i) got.emplace_back(set.plugins[i].name, session_plugin_names(set, i));
  const std::vector<std::pair<std::string, Names>> expected = {
      {"Tagset", {"Tagset"}},
      {"level pack", {"Tagset", "level pack"}},
      {"needs a missing one", {"needs a missing one"}},
      {"needs a web page", {"needs a web page"}},
      {"needs all ones", {"needs all ones"}},
      {"needs exact case", {"needs exact case"}},
      {"needs itself", {"needs itself", "needs itself"}},
      {"needs nothing", {"needs nothing"}},
      {"needs tagset", {"Tagset", "needs tagset"}},
  };
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(session_plugin_names(set, set.plugins.size()).empty());
}

TEST_F(Gald2Folder, CorrectionsRunBeforeDuplicatesAreDropped) {
  install("small install", {{"84tf", "01", "Caf\xE9 title", 0}, {"m002", "02", "Plain"}, {"m003", "03", "Fixed"}});
  plugin("Fan Pack", MonolithBuilder(), {{"m010", "10", "Ten"}, {"30tm", "301", "Three hundred one"}});
  plugin("Other Pack", MonolithBuilder(), {{"30tm", "301", "Three hundred one"}});

  SessionCorrections corrections;
  corrections.base_levels.push_back({.mesh_id = TagId("84tf"), .title = "Caf\xE9 title", .new_title = "Fixed"});
  corrections.base_levels.push_back({.mesh_id = TagId("m002"), .title = "Not its title", .add_flags = 0x1});
  corrections.plugin_levels.push_back({"Fan Pack", {.add_flags = 0x40000000}});
  corrections.plugin_levels.push_back(
      {"Fan Pack", {.number = 301, .mesh_id = TagId("30tm"), .add_flags = 0x00800000, .new_number = 300}});
  const SessionTagSet set = gald2_session_tag_set(data, std::nullopt, {}, corrections);

  // The corrected title now equals another level's, so both go.
  EXPECT_EQ(level_names(set.base_levels), Names{"02"});
  EXPECT_EQ(set.base_levels[0].flags, 0u);
  ASSERT_EQ(plugin_names(set), (Names{"Fan Pack", "Other Pack"}));
  const auto& fan = set.plugins[0].levels;
  ASSERT_EQ(fan.size(), 2u);
  EXPECT_EQ(fan[0].flags, 0x40000000u);
  EXPECT_EQ(fan[0].number, 10);
  EXPECT_EQ(fan[1].flags, 0x40800000u);
  EXPECT_EQ(fan[1].number, 300);
  const auto& other = set.plugins[1].levels;
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].flags, 0u);
  EXPECT_EQ(other[0].number, 301);
}

TEST(ArchiveLevels, EveryMapMustBeUsable) {
  const auto levels_of = [](MonolithBuilder builder) { return archive_levels(fixtures::open_bytes(builder.bytes())); };
  EXPECT_TRUE(levels_of(MonolithBuilder())->empty());

  const auto levels = levels_of(
      MonolithBuilder().entry_tag("m001", std::string(32, 'n'), std::string(64, 't')).tag(mesh_tag("m001", 0, 0, 5000)));
  ASSERT_TRUE(levels) << levels.error().to_string();
  EXPECT_EQ(text(levels->front().name), std::string(32, 'n'));
  EXPECT_EQ(text(levels->front().title), std::string(63, 't'));

  EXPECT_EQ(result_text(levels_of(MonolithBuilder().entry_tag("m001", "01 x", "").tag(mesh_tag("m002", 0, 0)))),
            tag_parse_text("level '01 x': mesh 'm001' is not in its archive"));
  EXPECT_EQ(result_text(levels_of(MonolithBuilder().entry_tag("m001", "01 x", "").tag(mesh_tag("m001", 0, 0, 1000)))),
            tag_parse_text("level '01 x': mesh 'm001' has 1000 bytes, fewer than 1024"));
}

TEST(LevelNumber, ParsedFromTheName) {
  const std::pair<const char*, std::int16_t> cases[] = {
      {" -12word", -12},
      {"+7 seas", 7},
      {"a12", 0},
      {"", 0},
      {"-", 0},
      {" \t\n\f\r+", 0},
      {"\v5", 0},
      {"65537", 1},
      {"32768", -32768},
      {"99999999999999999999", -1},
      {"-99999999999999999999", 1},
      {"007", 7},
  };
  for (const auto& [name, number] : cases) {
    const std::string_view view(name);
    EXPECT_EQ(level_number_from_name(std::span(reinterpret_cast<const std::uint8_t*>(view.data()), view.size())), number)
        << '"' << name << '"';
  }
}

TEST(DropDuplicateLevels, RemovesEveryMemberOfAGroup) {
  const auto level = [](std::string name, std::string title) {
    PluginLevel out;
    out.name.assign(name.begin(), name.end());
    out.title.assign(title.begin(), title.end());
    return out;
  };
  std::vector<PluginLevel> levels = {level("a", "A"), level("b", "B"), level("a", "C"), level("d", "B"),
                                     level("e", "E"), level("a", "F"), level("", ""),  level("g", "G")};
  drop_duplicate_levels(levels);
  EXPECT_EQ(level_names(levels), (Names{"e", "", "g"}));
}

TEST(NulTerminatedBytes, StopsAtTheFirstZero) {
  const ByteVec field = {'a', 'b', 0, 'c'};
  EXPECT_EQ(nul_terminated_bytes(field), (ByteVec{'a', 'b'}));
  EXPECT_EQ(nul_terminated_bytes(std::span(field).first(2)), (ByteVec{'a', 'b'}));
  EXPECT_TRUE(nul_terminated_bytes({}).empty());
}

}  // namespace
}  // namespace tamarack::tag
