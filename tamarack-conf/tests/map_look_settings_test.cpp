#include "tamarack/conf/map_look_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamarack::conf {
namespace {

using Warnings = std::vector<std::string>;

TEST(ColorTriple, ThreeNumbersFromZeroToOne) {
  const struct {
    const char* value;
    bool accepted;
  } cases[] = {{"[1, 0, 0]", true},           {"[0.5, 0.25, 1.0]", true}, {"[0.5, 0.5]", false},
               {"[0.5, 0.5, 0.5, 0.5]", false}, {"[0.5, \"x\", 0.5]", false}, {"[0.5, 0.5, 1.5]", false},
               {"[-0.1, 0.5, 0.5]", false},    {"\"red\"", false},         {"nan", false}};
  for (const auto& c : cases) {
    const auto doc = parse_toml(std::string("c = ") + c.value);
    ASSERT_TRUE(doc) << c.value;
    const auto color = parse_color_triple(*doc->root().find("c"), "color", "[0.28, 0.38, 0.32]");
    EXPECT_EQ(color.has_value(), c.accepted) << c.value;
    if (!color) {
      EXPECT_EQ(color.error().text(), "`color` must be three numbers from 0 to 1, as [0.28, 0.38, 0.32]");
    }
  }
  const auto doc = parse_toml("c = [1, 0, 0.5]");
  EXPECT_EQ(parse_color_triple(*doc->root().find("c"), "c", "e"), (ColorTriple{1.0f, 0.0f, 0.5f}));
}

TEST(MapFog, ShippedLayersForABaseGameMap) {
  const auto fog = read_map_fog("", MapGame::Gald2, "cr01");
  EXPECT_EQ(fog.warnings, Warnings{});
  EXPECT_TRUE(fog.value.map_table);
  const FogSettings& s = fog.value.settings;
  EXPECT_EQ(s.opacity, 0.3);
  EXPECT_EQ(s.falloff, 0.3);
  EXPECT_EQ(s.base, 0.0);
  EXPECT_EQ(s.patchiness, 0.75);
  EXPECT_EQ(s.patch_size, 6.0);
  EXPECT_EQ(s.speed, 0.35);
  EXPECT_EQ(s.coverage, 0.5);
  EXPECT_EQ(s.softness, 0.5);
  EXPECT_EQ(s.color, (ColorTriple{0.08f, 0.12f, 0.18f}));

  const auto plain = read_map_fog("", MapGame::Gald2, "xxxx");
  EXPECT_FALSE(plain.value.map_table);
  EXPECT_EQ(plain.value.settings.opacity, 0.5);
  EXPECT_EQ(plain.value.settings.falloff, 0.25);
  EXPECT_EQ(plain.value.settings.color, std::nullopt);
}

TEST(MapFog, TheUsersLayersWinKeyByKeyInTheirOrder) {
  const auto only_opacity = read_map_fog("[map.cr01]\nopacity = 0.9\n", MapGame::Gald2, "cr01");
  EXPECT_EQ(only_opacity.value.settings.opacity, 0.9);
  EXPECT_EQ(only_opacity.value.settings.patchiness, 0.75);  // the shipped cr01 table
  EXPECT_EQ(only_opacity.value.settings.softness, 0.5);     // the shipped defaults

  // The user's defaults come after the shipped per-map table, the user's per-map table last.
  const auto layered = read_map_fog("[default]\nopacity = 0.1\nfalloff = 0.6\n[map.84fd]\nfalloff = 0.7\n",
                                    MapGame::Gald2, "84fd");
  EXPECT_EQ(layered.value.settings.opacity, 0.1);
  EXPECT_EQ(layered.value.settings.falloff, 0.7);
  EXPECT_EQ(layered.warnings, Warnings{});
}

TEST(MapFog, TheFirstGameReadsOnlyItsOwnMapTables) {
  const std::string user = "[map.00tm]\nopacity = 0.2\n[kel.map.00tm]\nopacity = 0.4\n";
  const auto base = read_map_fog(user, MapGame::Gald2, "00tm");
  const auto kel = read_map_fog(user, MapGame::Kel, "00tm");
  EXPECT_EQ(base.value.settings.opacity, 0.2);
  EXPECT_EQ(kel.value.settings.opacity, 0.4);
  EXPECT_TRUE(kel.value.map_table);

  const auto balo = read_map_fog("", MapGame::Kel, "balo");
  EXPECT_TRUE(balo.value.map_table);
  EXPECT_EQ(balo.value.settings.opacity, 0.16);
  EXPECT_EQ(balo.value.settings.coverage, 0.35);
  EXPECT_FALSE(read_map_fog("", MapGame::Gald2, "balo").value.map_table);
  EXPECT_FALSE(read_map_fog("", MapGame::Kel, "cr01").value.map_table);
}

TEST(MapFog, BadValuesAreSkippedWithAWarning) {
  const auto fog = read_map_fog("[map.cr01]\nopacity = \"thick\"\ncolor = [2, 0, 0]\nfalloff = 0.4\nfoo = 1\n",
                                MapGame::Gald2, "cr01");
  EXPECT_EQ(fog.value.settings.opacity, 0.3);
  EXPECT_EQ(fog.value.settings.color, (ColorTriple{0.08f, 0.12f, 0.18f}));
  EXPECT_EQ(fog.value.settings.falloff, 0.4);
  EXPECT_EQ(fog.warnings, (Warnings{"[fog.map.cr01] `opacity` must be a number",
                                    "[fog.map.cr01] `color` must be three numbers from 0 to 1, as [0.28, 0.38, 0.32]",
                                    "[fog.map.cr01] unknown key `foo`"}));

  const auto broken = read_map_fog("[default\n", MapGame::Gald2, "cr01");
  EXPECT_EQ(broken.warnings, Warnings{"[fog] not TOML: expected `]` after a table name"});
  EXPECT_EQ(broken.value.settings.opacity, 0.3);

  const auto not_a_table = read_map_fog("map = 3\n", MapGame::Gald2, "cr01");
  EXPECT_EQ(not_a_table.warnings, Warnings{"[fog] `map` must be a table"});
}

TEST(MapLighting, MapsWithoutATableStayUnlit) {
  EXPECT_EQ(read_map_lighting("", MapGame::Gald2, "xxxx").value, std::nullopt);
  EXPECT_EQ(read_map_lighting("", MapGame::Gald2, "03di").value, std::nullopt);

  const auto cr01 = read_map_lighting("", MapGame::Gald2, "cr01").value;
  ASSERT_TRUE(cr01);
  EXPECT_EQ(cr01->darkness, 0.65);
  EXPECT_EQ(cr01->ambient_color, (ColorTriple{0.50f, 0.58f, 0.74f}));
  EXPECT_EQ(cr01->light_intensity, 0.65);

  const auto di = read_map_lighting("", MapGame::Kel, "03di").value;
  ASSERT_TRUE(di);
  EXPECT_EQ(di->darkness, 0.85);
  EXPECT_EQ(di->light_intensity, std::nullopt);
}

TEST(MapLighting, TheUsersTableLightsAMapOrOverridesKeys) {
  const auto lit = read_map_lighting("[map.xxxx]\ndarkness = 0.7\n", MapGame::Gald2, "xxxx").value;
  ASSERT_TRUE(lit);
  EXPECT_EQ(lit->darkness, 0.7);
  EXPECT_EQ(lit->ambient_color, std::nullopt);

  const auto tuned = read_map_lighting("[map.cr01]\nlight_intensity = 1\nambient_color = [0.1, 0.2]\n", MapGame::Gald2,
                                       "cr01");
  ASSERT_TRUE(tuned.value);
  EXPECT_EQ(tuned.value->light_intensity, 1.0);
  EXPECT_EQ(tuned.value->darkness, 0.65);
  EXPECT_EQ(tuned.value->ambient_color, (ColorTriple{0.50f, 0.58f, 0.74f}));
  EXPECT_EQ(tuned.warnings,
            Warnings{"[lighting.map.cr01] `ambient_color` must be three numbers from 0 to 1, as [0.25, 0.32, 0.45]"});
}

TEST(MapWater, ShippedValuesThenTheMapsTable) {
  const auto water = read_map_water("", "xxxx");
  EXPECT_EQ(water.warnings, Warnings{});
  const WaterSettings& w = water.value;
  EXPECT_EQ(w.color_mode, WaterColorMode::Map);
  EXPECT_EQ(w.water_color, (WaterTriple{0.06, 0.12, 0.14}));
  EXPECT_TRUE(w.physical);
  EXPECT_EQ(w.meters_per_cell, 1.589);
  EXPECT_EQ(w.backscatter_ratio, 0.019);
  EXPECT_EQ(w.wet_distance, 1.5);
  EXPECT_EQ(w.shininess, 64.0);
  EXPECT_EQ(w.light_fit_min_r2, 0.5);
  EXPECT_EQ(w.light_fallback, (std::array<double, 2>{26.1, -134.3}));
  EXPECT_EQ(w.light_direction, std::nullopt);

  const WaterSettings brown = read_map_water("", "85tl").value;
  EXPECT_EQ(brown.color_mode, WaterColorMode::Color);
  EXPECT_EQ(brown.water_color, (WaterTriple{0.40, 0.30, 0.12}));
  EXPECT_EQ(brown.dissolved_absorption, (WaterTriple{0.05, 0.65, 2.2}));
  EXPECT_EQ(brown.backscatter_ratio, 0.025);
  EXPECT_EQ(brown.turbidity, 1.0);
}

TEST(MapWater, UnknownKeysAndBadValuesAreSkippedTheRestApplies) {
  const auto water = read_map_water(
      "foam = true\nturbidity = 0.1\nwet_distance = 3\ncolor_mode = \"blue\"\nlight_fallback = \"off\"\n"
      "backscatter_ratio = 0.5\nlight_direction = [0.0, 1.0, 0.0]\n[map.85tl]\nripples = \"yes\"\nswell = 0.2\n",
      "85tl");
  const WaterSettings& w = water.value;
  EXPECT_EQ(w.turbidity, 0.1);
  EXPECT_EQ(w.wet_distance, 1.5);
  EXPECT_EQ(w.color_mode, WaterColorMode::Color);
  EXPECT_EQ(w.light_fallback, std::nullopt);
  EXPECT_EQ(w.backscatter_ratio, 0.5);  // the user's [water] comes after the shipped [water.map.85tl]
  EXPECT_EQ(w.light_direction, (WaterTriple{0.0, 1.0, 0.0}));
  EXPECT_TRUE(w.ripples);
  EXPECT_EQ(w.swell, 0.2);
  EXPECT_EQ(water.warnings, (Warnings{"[water] unknown key `foam`", "[water] `wet_distance` must be a number of at most 2",
                                      "[water] `color_mode` must be \"map\" or \"color\"",
                                      "[water.map.85tl] `ripples` must be true or false"}));
}

}  // namespace
}  // namespace tamarack::conf
