#include "tamarack/sim/visibility.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

constexpr TagId kVisGroup("mgrp");
constexpr std::uint32_t kVisRemoved = 0x40000000;

tag::MeshMarker vis_marker(std::uint16_t id, std::uint32_t flags, std::int16_t palette = 0) {
  tag::MeshMarker marker;
  marker.marker_type = tag::kUnitMarkerType;
  marker.identifier = id;
  marker.flags = flags;
  marker.palette_index = palette;
  marker.x = 1000 + id;
  marker.y = 2000 + id;
  marker.height = 300 + id;
  return marker;
}

// What a draw at `state` gives.
std::uint32_t vis_draw_after(std::uint32_t state) { return (state * 1664525u + 1013904223u) >> 16; }

// Markers 7 (plain), 8 (without effects) and 9 (disabled, with no palette entry, so that its
// placement makes nothing); monsters: two with id 7, the first hidden and removed, then 8.
struct Visibility : ::testing::Test {
  void SetUp() override {
    engine = EngineWorld{};
    state = 0x1234;
    counts = DrawCounts{};
    total = 0;
    MapData data;
    tag::MarkerPaletteEntry unit;
    unit.marker_type = 3;
    data.mesh.marker_palette = {unit};
    data.mesh.markers = {vis_marker(7, 0), vis_marker(8, 0x8), vis_marker(9, 0x1, -1)};
    for (std::uint64_t i = 0; i < data.mesh.markers.size(); ++i) {
      data.unit_markers.insert_or_assign(data.mesh.markers[i].identifier, i);
    }
    engine.map_data = common::CowPtr<MapData>(std::move(data));
    MonsterDefinition definition;
    definition.raw.assign(548, 0);
    definition.placement_byte = 0x10;
    engine.definitions.push_back(definition);
    for (const std::uint16_t id : {7, 7, 8}) {
      Monster m;
      m.id = id;
      m.x = 100 * id;
      m.y = 50 * id;
      m.facing = 0x1234;
      m.creation_stamp = 0x30000;
      m.body.collection_id = TagId("coll");
      m.body.scale = 256;
      engine.monsters.push_back(m);
    }
    engine.monsters[0].flags = kVisRemoved | 0x19;
    engine.monsters[0].removal = 1;
    engine.attack_ai_records.resize(3);
    for (AttackAiState& record : engine.attack_ai_records) {
      record.target = 4;
      record.ordered_target = 5;
    }
    rng_trace_disable();
    rng_trace_enable();
    visibility_trace_disable();
    visibility_trace_enable();
  }
  void TearDown() override {
    rng_trace_disable();
    visibility_trace_disable();
  }
  EngineRng rng() { return EngineRng(state, counts, total); }
  void name_group(std::uint64_t offset = 516) {
    std::vector<std::uint8_t>& raw = engine.definitions[0].raw;
    const std::uint32_t be = kVisGroup.be();
    for (int i = 0; i < 4; ++i) raw[offset + i] = static_cast<std::uint8_t>(be >> (24 - 8 * i));
  }
  void register_group(TagId id) {
    engine.tag_tables.projectile_groups.insert_or_assign(id, std::make_shared<const tag::ProjectileGroup>());
  }
  std::vector<std::uint32_t> sites() {
    std::vector<std::uint32_t> out;
    for (const RngTraceEntry& entry : rng_trace_take()) out.push_back(entry.site);
    return out;
  }

  EngineWorld engine;
  std::uint32_t state = 0x1234;
  DrawCounts counts;
  std::uint64_t total = 0;
};

TEST_F(Visibility, WithoutTheLoadsMarkersTheLookupsFail) {
  engine.map_data = common::CowPtr<MapData>();
  const auto shown = make_monster_visible(engine, 0xFFF9, 0, rng(), 3);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), (EngineError{"make_monster_visible(-7) without the load's markers", 417}));
  const auto lookup = get_marker_by_identifier(engine, 7);
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error(), (EngineError{"get_marker_by_identifier(3, 7) without the load's markers", 227}));
  // Style 0 without markers only removes, even with a group.
  name_group();
  ASSERT_TRUE(make_monster_invisible(engine, 8, 0, rng(), 0));
  EXPECT_NE(engine.monsters[2].flags & kVisRemoved, 0u);
  EXPECT_TRUE(visibility_trace_take().empty());
}

TEST_F(Visibility, AHiddenMonsterComesBackWithoutEffect) {
  const Monster second = engine.monsters[1];
  const auto shown = make_monster_visible(engine, 7, kVisibilityNoEffect, rng(), 77);
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, (MadeVisible{true, 0}));
  EXPECT_EQ(engine.monsters[0].flags, 0x19u) << "only the removed flag goes";
  EXPECT_EQ(engine.monsters[0].removal, 0);
  EXPECT_EQ(engine.monsters[1], second) << "only the first monster with the id";
  EXPECT_EQ(engine.monsters_made_visible, (std::vector<std::uint64_t>{0}));
  EXPECT_TRUE(sites().empty());
  EXPECT_EQ(visibility_trace_take(), (std::vector<VisibilityTraceRecord>{{true, 0, 7, 0x1234, 77}}));
  EXPECT_TRUE(engine.group_records.records.empty());
}

TEST_F(Visibility, AMonsterComingBackGetsItsDefinitionsEffectOnlyWhenItHasNone) {
  engine.definitions[0].third_reference = TagId("efct");
  ASSERT_TRUE(make_monster_visible(engine, 7, kVisibilityNoEffect, rng(), 1));
  EXPECT_EQ(engine.monster_effects, (std::map<std::uint64_t, TagId>{{0, TagId("efct")}}));

  engine.monsters[0].flags = kVisRemoved;
  engine.monster_effects[0] = TagId("kept");
  ASSERT_TRUE(make_monster_visible(engine, 7, kVisibilityNoEffect, rng(), 2));
  EXPECT_EQ(engine.monster_effects.at(0), TagId("kept"));
}

TEST_F(Visibility, UnknownMarkersAndMissingUnitsShowNothing) {
  // No marker: nothing traced.
  auto shown = make_monster_visible(engine, 12, 1, rng(), 1);
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->made_visible);
  EXPECT_TRUE(visibility_trace_take().empty());
  // Marker 9 is disabled and its placement makes no monster; marker 7 without a monster.
  shown = make_monster_visible(engine, 9, 1, rng(), 2);
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->made_visible);
  engine.monsters[0].id = 0;
  engine.monsters[1].id = 0;
  shown = make_monster_visible(engine, 7, 1, rng(), 3);
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->made_visible);
  EXPECT_EQ(visibility_trace_take(),
            (std::vector<VisibilityTraceRecord>{{false, -1, 9, 0x1234, 2}, {false, -1, 7, 0x1234, 3}}));
  EXPECT_TRUE(engine.monsters_made_visible.empty());
  EXPECT_TRUE(sites().empty());
}

TEST_F(Visibility, FadeInByStyle) {
  struct Case {
    std::uint16_t style;
    std::uint32_t site;
    std::int16_t duration;
    std::optional<TagId> code;
  };
  const Case cases[] = {{1, 467, 30, kFadeInEffect}, {2, 468, 60, kFadeBothEffect}, {3, 466, 30, std::nullopt}};
  for (const Case& c : cases) {
    SetUp();
    register_group(kFadeInEffect);
    register_group(kFadeBothEffect);
    engine.free_model_handles = {41};
    engine.fade_group_counter = 0x7FFF;
    const std::uint32_t before = state;
    const auto shown = make_monster_visible(engine, 7, c.style, rng(), 0);
    ASSERT_TRUE(shown) << c.style;
    EXPECT_TRUE(shown->made_visible);
    EXPECT_EQ(sites(), (std::vector<std::uint32_t>{c.site})) << c.style;
    ASSERT_EQ(engine.group_records.records.size(), 1u);
    const GroupRecord& record = engine.group_records.records[0];
    EXPECT_EQ(record.direction, 2);
    EXPECT_EQ(record.countdown, c.duration);
    EXPECT_EQ(record.delay, static_cast<std::int16_t>((vis_draw_after(before) * 60) >> 16));
    EXPECT_EQ(record.end_group, c.code);
    EXPECT_EQ(record.body.model_handle, 41u) << "the free identifier first";
    EXPECT_EQ(static_cast<std::uint16_t>(record.body.serial_word), 0xFFFF) << "stamp | 0x8000";
    EXPECT_EQ(engine.fade_group_counter, 0) << "the stamp counter wraps at 0x8000";
    EXPECT_EQ(record.x, 700);
    EXPECT_EQ(record.value, 0x1234);
    // The unit waits, suspended, while its image fades in.
    const Monster& m = engine.monsters[0];
    EXPECT_EQ(m.removal, 1);
    EXPECT_EQ(m.flags & 0x42000019u, 0x42000000u);
    EXPECT_NE(m.body.object_flags & 0x10u, 0u);
    EXPECT_EQ(engine.attack_ai_records[0].target, -1);
    EXPECT_EQ(engine.attack_ai_records[0].ordered_target, -1);
    EXPECT_EQ(engine.fade_counter, 1u);
  }
}

TEST_F(Visibility, SuspensionBeforeVersion1701KeepsFlagsAndTargets) {
  engine.gameplay_version = 1700;
  suspend_monster(engine, 0);
  EXPECT_EQ(engine.monsters[0].flags, 0x42000019u);
  EXPECT_EQ(engine.attack_ai_records[0].target, 4);
}

TEST_F(Visibility, FadesNeedVersion1718) {
  engine.gameplay_version = 1717;
  for (const std::uint16_t style : {1, 2, 3}) {
    const auto shown = make_monster_visible(engine, 7, style, rng(), 0);
    ASSERT_FALSE(shown) << style;
    EXPECT_EQ(shown.error(), (EngineError{"fade_object of gameplay 1717", 133}));
  }
  for (const std::uint16_t style : {std::uint16_t{0}, kVisibilityNoEffect}) {
    EXPECT_TRUE(make_monster_visible(engine, 7, style, rng(), 0)) << style;
  }
  const auto out = make_monster_invisible(engine, 8, 3, rng(), 0);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), (EngineError{"fade_object of gameplay 1717", 133}));
  EXPECT_EQ(fade_object(engine, 2).error(), (EngineError{"fade_object of gameplay 1717", 133}));
  EXPECT_EQ(fade_out_monster(engine, 2, kFadeOutEffect, 30, rng()).error(),
            (EngineError{"fade_object of gameplay 1717", 133}));
  EXPECT_TRUE(sites().empty());
}

TEST_F(Visibility, TheGroupBitNeedsItsGroupAnEffectfulMarkerAndVersion1511) {
  name_group();
  register_group(kVisGroup);
  struct Case {
    std::int32_t version;
    std::uint16_t id;
    std::uint64_t monster;
    bool set;
  };
  for (const Case& c : {Case{1852, 7, 0, true}, Case{1510, 7, 0, false}, Case{1852, 8, 2, false}}) {
    engine.gameplay_version = c.version;
    engine.monsters[c.monster].flags2 = 0;
    ASSERT_TRUE(make_monster_visible(engine, c.id, kVisibilityNoEffect, rng(), 0));
    EXPECT_EQ((engine.monsters[c.monster].flags2 & 0x400000u) != 0, c.set) << c.version << " " << c.id;
  }
}

TEST_F(Visibility, AQuietMarkerShowsNoEffect) {
  register_group(kFadeInEffect);
  const auto shown = make_monster_visible(engine, 8, 1, rng(), 0);
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, (MadeVisible{true, 2}));
  EXPECT_TRUE(sites().empty());
  EXPECT_TRUE(engine.group_records.records.empty());
  EXPECT_EQ(engine.monsters[2].removal, 0);
}

TEST_F(Visibility, MaterialisingSpawnsTheRegisteredGroupOnly) {
  // Without a group the monster is suspended all the same.
  ASSERT_TRUE(make_monster_visible(engine, 7, 0, rng(), 0));
  EXPECT_EQ(engine.monsters[0].removal, 1);
  name_group();
  ASSERT_TRUE(make_monster_visible(engine, 7, 0, rng(), 0)) << "an unregistered group is skipped";
  register_group(kVisGroup);
  ASSERT_TRUE(make_monster_visible(engine, 7, 0, rng(), 0));
  EXPECT_EQ(engine.monsters[0].removal, 1);
  EXPECT_TRUE(sites().empty()) << "the empty group draws nothing";
}

TEST_F(Visibility, FadingOutWithAnEffect) {
  struct Case {
    std::uint16_t style;
    TagId code;
    std::int16_t ticks;
  };
  for (const Case& c : {Case{1, kFadeOutEffect, 30}, Case{2, kFadeBothEffect, 60}}) {
    SetUp();
    register_group(kFadeOutEffect);
    const std::uint32_t before = state;
    ASSERT_TRUE(make_monster_invisible(engine, 8, c.style, rng(), 0));
    EXPECT_EQ(sites(), (std::vector<std::uint32_t>{131}));
    ASSERT_EQ(engine.group_records.records.size(), 1u);
    const GroupRecord& record = engine.group_records.records[0];
    EXPECT_EQ(record.direction, 1);
    EXPECT_EQ(record.countdown, c.ticks);
    EXPECT_EQ(record.delay, static_cast<std::int16_t>((vis_draw_after(before) * 30) >> 16));
    EXPECT_EQ(record.end_group, c.style == 1 ? std::optional<TagId>{kFadeOutEffect} : std::nullopt)
        << "only a registered code";
    EXPECT_NE(engine.monsters[2].flags & kVisRemoved, 0u);
    EXPECT_EQ(engine.monsters[2].removal, 1);
  }
}

TEST_F(Visibility, AHiddenMonsterFadesOutWithoutDrawOrImage) {
  engine.free_model_handles = {12};
  ASSERT_TRUE(make_monster_invisible(engine, 7, 1, rng(), 0));
  EXPECT_TRUE(sites().empty());
  EXPECT_TRUE(engine.group_records.records.empty());
  EXPECT_EQ(engine.free_model_handles, (std::set<std::uint32_t>{12})) << "the identifier went back";
  EXPECT_EQ(engine.fade_group_counter, 1) << "the stamp was taken";
}

TEST_F(Visibility, PlainFadeOutAlwaysDraws) {
  // Hidden: the draw is made, no image.
  ASSERT_TRUE(make_monster_invisible(engine, 7, 3, rng(), 0));
  EXPECT_EQ(sites(), (std::vector<std::uint32_t>{185}));
  EXPECT_TRUE(engine.group_records.records.empty());
  // Visible: an image of 30 to 59 ticks.
  const std::uint32_t before = state;
  ASSERT_TRUE(make_monster_invisible(engine, 8, 3, rng(), 0));
  EXPECT_EQ(sites(), (std::vector<std::uint32_t>{185}));
  ASSERT_EQ(engine.group_records.records.size(), 1u);
  const GroupRecord& record = engine.group_records.records[0];
  EXPECT_EQ(record.countdown, static_cast<std::int16_t>(30 + ((vis_draw_after(before) * 30) >> 16)));
  EXPECT_EQ(record.delay, 0);
  EXPECT_EQ(record.end_group, std::nullopt);
  EXPECT_NE(engine.monsters[2].flags & kVisRemoved, 0u);
}

TEST_F(Visibility, OtherStylesOnlyRemoveAndUnknownIdsDoNothing) {
  ASSERT_TRUE(make_monster_invisible(engine, 8, 9, rng(), 0));
  EXPECT_NE(engine.monsters[2].flags & kVisRemoved, 0u);
  const std::vector<Monster> before = engine.monsters;
  ASSERT_TRUE(make_monster_invisible(engine, 0, 1, rng(), 0));
  ASSERT_TRUE(make_monster_invisible(engine, 55, 1, rng(), 0));
  EXPECT_EQ(engine.monsters, before);
  EXPECT_TRUE(sites().empty());
}

TEST_F(Visibility, VanishingThroughTheGroupNeedsAUnitMarker) {
  name_group();
  register_group(kVisGroup);
  engine.monsters[2].id = 31;  // no marker has 31
  const auto out = make_monster_invisible(engine, 31, 0, rng(), 0);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), (EngineError{"make_monster_invisible(31, 0) without the load's markers", 162}));
  EXPECT_EQ(engine.monsters[2].flags & kVisRemoved, 0u);
  ASSERT_TRUE(make_monster_invisible(engine, 7, 0, rng(), 0));
  EXPECT_NE(engine.monsters[0].flags & kVisRemoved, 0u);
}

TEST_F(Visibility, PlainFadeObjectLastsSixtyTicks) {
  engine.monsters[2].recovery_mode = 3;
  ASSERT_TRUE(fade_object(engine, 2));
  ASSERT_EQ(engine.group_records.records.size(), 1u);
  EXPECT_EQ(engine.group_records.records[0].countdown, 60);
  EXPECT_EQ(engine.group_records.records[0].link, 2);
  EXPECT_EQ(engine.monsters[2].recovery_mode, 3);
  EXPECT_TRUE(sites().empty());
  ASSERT_TRUE(fade_object(engine, 2)) << "the earlier record is replaced";
  EXPECT_EQ(engine.group_records.records.size(), 1u);
}

TEST_F(Visibility, RaisingAMarkerCounts) {
  ASSERT_TRUE(*get_marker_by_identifier(engine, 7));
  EXPECT_FALSE(*get_marker_by_identifier(engine, 70));
  EXPECT_EQ(raise_unit_marker(engine, 7, 3), (RaisedMarker{1007, 2007, 307, 3}));
  EXPECT_EQ(raise_unit_marker(engine, 7, -1), (RaisedMarker{1007, 2007, 307, 2}));
  EXPECT_EQ(raise_unit_marker(engine, 8, 1).raised, 1);
}

}  // namespace
}  // namespace tamarack::sim
