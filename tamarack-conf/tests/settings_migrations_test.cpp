#include "tamarack/conf/settings_migrations.hpp"

#include <gtest/gtest.h>

namespace tamarack::conf {
namespace {

MigratedDisplayKeys migrated(std::string_view text) {
  auto result = migrate_display_keys(text);
  EXPECT_TRUE(result) << result.error();
  if (!result || !*result) {
    ADD_FAILURE() << "nothing converted";
    return {};
  }
  return **result;
}

TEST(MigrateDisplayKeys, KelFogOffUnderLinearSamplingBecomesEngineFog) {
  const auto out = migrated("[display]\nkel_fog = false  # old\nsampling = \"linear\"\n");
  EXPECT_EQ(out.text, "[display]\nfog = \"engine\"  # old\nsampling = \"linear\"\n");
  EXPECT_EQ(out.entries, (std::vector<KeyMigration>{{"kel_fog", "[display] fog = \"engine\""}}));
}

TEST(MigrateDisplayKeys, KelFogUnderOtherSamplingIsRenamedOnly) {
  const auto out = migrated("[display]\nkel_fog = false  # old\nsampling = 'software'\n");
  EXPECT_EQ(out.text, "[display]\nfog = false  # old\nsampling = 'software'\n");
  EXPECT_EQ(out.entries, (std::vector<KeyMigration>{{"kel_fog", "[display] fog"}}));
}

TEST(MigrateDisplayKeys, AnOldKeyWhoseNewKeyIsSetIsDropped) {
  const auto out = migrated("[display]\r\nlighting = \"on\"\r\nkel_lighting = \"off\"  # gone\r\nui_scale = 2\r\n");
  EXPECT_EQ(out.text, "[display]\r\nlighting = \"on\"\r\nui_scale = 2\r\n");
  EXPECT_EQ(out.entries, (std::vector<KeyMigration>{{"kel_lighting", std::nullopt}}));
}

TEST(MigrateDisplayKeys, KelKeysMoveBeforeTheNextOuterTable) {
  const auto out = migrated("[display]\nkel_smoothing = true # mine\nfog = \"on\"\n[net]\nport = 1\n");
  EXPECT_EQ(out.text, "[display]\nfog = \"on\"\n[display.kel]\nsmoothing = true # mine\n\n[net]\nport = 1\n");
  EXPECT_EQ(out.entries, (std::vector<KeyMigration>{{"kel_smoothing", "[display.kel] smoothing"}}));
}

TEST(MigrateDisplayKeys, KelKeysGoUnderAnExistingKelHeader) {
  const auto out = migrated(
      "[display]\nkel_hover_frames = false\nkel_smoothing = true\n[display.kel] # first game\nsound_rules = \"kel\"\n");
  EXPECT_EQ(out.text,
            "[display]\n[display.kel] # first game\nsmoothing = true\nhover_frames = false\nsound_rules = \"kel\"\n");
  EXPECT_EQ(out.entries, (std::vector<KeyMigration>{{"kel_smoothing", "[display.kel] smoothing"},
                                                    {"kel_hover_frames", "[display.kel] hover_frames"}}));
}

TEST(MigrateDisplayKeys, KelKeysAreAppendedWhenNothingFollowsDisplay) {
  // The old line goes with its missing line end; the block follows a blank line.
  EXPECT_EQ(migrated("[display]\nkel_smoothing = true").text, "[display]\n\n\n[display.kel]\nsmoothing = true\n");
  EXPECT_EQ(migrated("[display]\nkel_smoothing = true\n[display.kel]").text,
            "[display]\n[display.kel]\nsmoothing = true\n");
  // Already set in [display.kel]: the old line just goes.
  const auto out = migrated("[display]\nkel_smoothing = true\n[display.kel]\nsmoothing = false\n");
  EXPECT_EQ(out.text, "[display]\n[display.kel]\nsmoothing = false\n");
  EXPECT_EQ(out.entries, (std::vector<KeyMigration>{{"kel_smoothing", std::nullopt}}));
}

TEST(MigrateDisplayKeys, ShapesItDoesNotHandleAreLeftAlone) {
  for (std::string_view text : {
           "[net]\nkel_fog = false\n",                  // old key outside [display]
           "display = { kel_fog = false }\n",           // inline
           "display.kel_fog = false\n",                 // dotted
           "[display.kel]\nx = 1\n",                    // [display] without a header of its own
           "[display]\n\"kel\\u005Ffog\" = false\n",  // written with escapes
           "[display]\nfog = \"on\"\n",                 // nothing old
           "[display\n",                                // not TOML
       }) {
    auto result = migrate_display_keys(text);
    ASSERT_TRUE(result) << text;
    EXPECT_FALSE(*result) << text;
  }
}

TEST(MigrateDisplayKeys, AResultThatIsNotTomlGivesTheReadersMessage) {
  // [display.kel] already made by a dotted key: a new header for it would define it twice.
  auto result = migrate_display_keys("[display]\nkel.x = 1\nkel_smoothing = true\n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ConfError::Kind::Syntax);
  EXPECT_TRUE(result.error().text().starts_with("TOML parse error at line")) << result.error();
}

TEST(RerootTableText, OldControlsFileGoesUnderItsTable) {
  const std::string old = "preset = \"kel\"\r\n\r\n[bindings] # keys\r\nstop = \"S\"\r\n";
  EXPECT_EQ(reroot_table_text(old, {"controls"}),
            "[controls]\npreset = \"kel\"\n\n[controls.bindings] # keys\nstop = \"S\"\n");
  EXPECT_EQ(reroot_table_text(old, {"kel", "controls"}),
            "[kel.controls]\npreset = \"kel\"\n\n[kel.controls.bindings] # keys\nstop = \"S\"\n");
}

TEST(RerootTableText, OldGeneralFileKeepsItsNetTable) {
  EXPECT_EQ(reroot_table_text("ui_zoom = 150\n[net]\nname = \"a\"\n[x]\ny = 1\n[[z]]\n", {"display"}),
            "[display]\nui_zoom = 150\n[net]\nname = \"a\"\n[display.x]\ny = 1\n[[display.z]]\n");
  EXPECT_EQ(reroot_table_text("[net]\n", {"fog"}), "[fog]\n[fog.net]\n");
}

TEST(RerootTableText, NotTomlGivesNothing) {
  EXPECT_FALSE(reroot_table_text("opacity = \n", {"fog"}));
  EXPECT_EQ(reroot_table_text("", {"fog"}), "[fog]\n");
}

}  // namespace
}  // namespace tamarack::conf
