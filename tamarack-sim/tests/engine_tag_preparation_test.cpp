#include "tamarack/sim/engine_tag_preparation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_tag_fixtures.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/map_action.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using namespace fixtures;

Bytes mons_with(std::vector<std::pair<std::size_t, std::string_view>> refs, std::int16_t attacks = 0) {
  Bytes b(548, 0);
  set_i16(b, 136, attacks);
  for (const auto& [at, id] : refs) set_id(b, at, id);
  return b;
}

// A projectile naming an artifact at 120 and a unit at 144 (empty: none).
Bytes proj_with(std::string_view artifact, std::string_view unit = {}) {
  Bytes b = projectile_tag("obj0");
  if (!artifact.empty()) set_id(b, 120, artifact);
  if (!unit.empty()) set_id(b, 144, unit);
  return b;
}

Bytes arti_with(std::uint32_t flags, std::vector<std::pair<std::size_t, std::string_view>> refs) {
  Bytes b = artifact_tag();
  set_u32(b, 0, flags);
  for (const auto& [at, id] : refs) set_id(b, at, id);
  return b;
}

tag::MarkerPaletteEntry palette(std::uint16_t kind, std::string_view id, std::int16_t team = -1,
                                std::uint16_t flags = 0) {
  tag::MarkerPaletteEntry e;
  e.marker_type = kind;
  e.tag_id = id_of(id);
  e.flags = flags;
  e.extra[0] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(team) >> 8);
  e.extra[1] = static_cast<std::uint8_t>(team);
  return e;
}

std::vector<std::string> ids(const std::vector<TagId>& list) {
  std::vector<std::string> out;
  for (const TagId id : list) out.emplace_back(common::fourcc_str(id));
  return out;
}

struct Preparation : ::testing::Test {
  void run() { read_init_records(engine, InitRecordsInput{&mesh, map_tag, actions, media}, source); }
  bool has_projectile(std::string_view id) const { return engine.tag_tables.projectiles.contains(id_of(id)); }
  bool has_group(std::string_view id) const { return engine.tag_tables.projectile_groups.contains(id_of(id)); }

  CountingSource source;
  EngineWorld engine;
  tag::Mesh mesh;
  Bytes map_tag;
  std::optional<std::span<const tag::MapAction>> actions;
  TagId media = TagId::from_be(0xFFFFFFFFu);
};

TEST_F(Preparation, AnEmptyMapStillLoadsTheFixedTags) {
  source.add("prgr", "inte", group_tag()).add("proj", "inst", proj_with({}));
  run();
  EXPECT_TRUE(has_group("inte"));
  EXPECT_TRUE(has_projectile("inst"));
  EXPECT_EQ(engine.tag_tables.projectiles.size(), 1u);
  EXPECT_EQ(engine.tag_tables.projectile_groups.size(), 1u);
  EXPECT_EQ(source.fetches("prgr", "inhs"), source.fetches("prgr", "in01")) << "every fixed group is asked for";
  EXPECT_GT(source.fetches("prgr", "inhs"), 0);
}

TEST_F(Preparation, ArtifactChainsKeepThePassesGoing) {
  engine.gameplay_version = 1852;
  mesh.marker_palette = {palette(9, "p001")};
  source.add("proj", "p001", proj_with("a001")).add("arti", "a001", arti_with(0x20000, {{28, "p002"}}));
  source.add("proj", "p002", proj_with("a002")).add("arti", "a002", arti_with(0x100, {{4, "m001"}}));
  source.add("mons", "m001", mons_with({{404, "g001"}, {144, "p003"}, {208, "p004"}}, 1));
  source.add("prgr", "g001", group_tag()).add("proj", "p003", proj_with("a001")).add("proj", "p004", proj_with({}));
  run();
  EXPECT_TRUE(has_projectile("p001") && has_projectile("p002") && has_projectile("p003"));
  EXPECT_FALSE(has_projectile("p004")) << "only the monster's first attack counts";
  EXPECT_TRUE(has_group("g001"));
}

TEST_F(Preparation, ArtifactFlagsDependOnTheVersion) {
  engine.gameplay_version = 1720;
  mesh.marker_palette = {palette(9, "p001")};
  source.add("proj", "p001", proj_with("a001"));
  source.add("arti", "a001", arti_with(0x20000 | 0x100, {{28, "p002"}, {4, "m001"}, {88, "p005"}}));
  source.add("proj", "p002", proj_with({})).add("proj", "p005", proj_with({}));
  source.add("mons", "m001", mons_with({{492, "p003"}}));
  source.add("proj", "p003", proj_with({}));
  run();
  EXPECT_FALSE(has_projectile("p002")) << "further projectiles from 1721 on";
  EXPECT_TRUE(has_projectile("p003")) << "the summoned monster from 1511 on";
  EXPECT_TRUE(has_projectile("p005"));
}

TEST_F(Preparation, AnArtifactWhoseUnitIsMissingScansTheIdAsAMonster) {
  mesh.marker_palette = {palette(9, "p001"), palette(9, "p002")};
  source.add("proj", "p001", proj_with("a001")).add("proj", "p002", proj_with("a001"));
  source.add("arti", "a001", arti_with(0x4 | 0x80000, {{152, "m001"}}));
  source.add("mons", "m001", mons_with({{520, "lg01"}}));
  run();
  EXPECT_EQ(ids(engine.tag_tables.local_projectile_groups), (std::vector<std::string>{"lg01"}));
  // The unit lookup of the artifact's id happened once: two projectiles share the artifact.
  EXPECT_EQ(source.fetches("unit", "m001"), 1);
}

TEST_F(Preparation, AProjectileUnitIsScanned) {
  mesh.marker_palette = {palette(9, "p001")};
  source.add("proj", "p001", proj_with({}, "u001")).add("unit", "u001", unit_tag("m001", "cor0"));
  source.add("mons", "m001", mons_with({{520, "lg07"}}));
  run();
  EXPECT_EQ(ids(engine.tag_tables.local_projectile_groups), (std::vector<std::string>{"lg07"}));
}

TEST_F(Preparation, LocalGroupsAreSortedWithoutRepeats) {
  mesh.marker_palette = {palette(3, "u001"), palette(3, "u002"), palette(3, "u003")};
  source.add("unit", "u001", unit_tag("m001", "cor0")).add("unit", "u002", unit_tag("m002", "cor0"));
  source.add("unit", "u003", unit_tag("m001", "cor0"));
  source.add("mons", "m001", mons_with({{520, "zz01"}})).add("mons", "m002", mons_with({{520, "ab01"}}));
  run();
  EXPECT_EQ(ids(engine.tag_tables.local_projectile_groups), (std::vector<std::string>{"ab01", "zz01"}));
  EXPECT_EQ(source.fetches("mons", "m001"), source.fetches("mons", "m002")) << "a monster is scanned once";
}

TEST_F(Preparation, MapActionsAndMediaSeedTheLists) {
  std::vector<tag::MapAction> list(2);
  list[0].type = TagId("feom").be();
  tag::MapActionParameter drop;
  drop.name = "proj";
  drop.type = 7;
  drop.values = {static_cast<std::int32_t>(id_of("p001").be()), -1};
  list[0].parameters = {drop};
  tag::MapActionParameter group;
  group.type = 9;
  group.values = {static_cast<std::int32_t>(id_of("g001").be())};
  tag::MapActionParameter shot;
  shot.type = 12;
  shot.values = {static_cast<std::int32_t>(id_of("p002").be())};
  list[1].parameters = {group, shot};
  actions = list;
  media = id_of("med0");
  Bytes medi(256, 0);
  for (std::size_t at = 24; at <= 84; at += 4) none_at(medi, at);
  set_id(medi, 40, "g002");
  source.add("medi", "med0", medi);
  for (const char* id : {"p001", "p002"}) source.add("proj", id, proj_with({}));
  for (const char* id : {"g001", "g002"}) source.add("prgr", id, group_tag());
  run();
  EXPECT_TRUE(has_projectile("p001") && has_projectile("p002"));
  EXPECT_TRUE(has_group("g001") && has_group("g002"));
}

TEST_F(Preparation, TheUnitFilterOfTheWalks) {
  struct Case {
    std::int32_t version;
    std::int16_t team;
    std::uint16_t flags;
    std::int8_t player_team;
    bool walked;
  };
  const Case cases[] = {
      {1720, 3, 0, 2, false}, {1720, 3, 0, 3, true}, {1721, 3, 0, 2, true},
      {1852, -1, 0, -1, false}, {1720, -1, 0x10, 2, true},
  };
  for (const Case& c : cases) {
    CountingSource counting;
    counting.add("unit", "u001", unit_tag("m001", "cor0"));
    EngineWorld world;
    world.gameplay_version = c.version;
    world.players_record.slots.resize(1);
    world.players_record.slots[0].team = c.player_team;
    tag::Mesh m;
    m.marker_palette = {palette(3, "u001", c.team, c.flags)};
    read_init_records(world, InitRecordsInput{&m, {}, std::nullopt, TagId::from_be(0xFFFFFFFFu)}, counting);
    // The scan of the palette reads the unit once whatever its team; the two walks read it again.
    EXPECT_EQ(counting.fetches("unit", "u001") > 1, c.walked) << c.version << " team " << c.team;
  }
}

TEST_F(Preparation, CollectionTablesAreRebuiltFromEmpty) {
  engine.collection_cores.insert_or_assign(id_of("old0"), id_of("cor9"));
  engine.collections_without_core.insert(id_of("old1"));
  mesh.marker_palette = {palette(9, "p001")};
  Bytes projectile = proj_with({});
  set_id(projectile, 4, "col0");
  source.add("proj", "p001", projectile).add(".256", "col0", Bytes(1)).add("obje", "obj0", Bytes(4));
  run();
  EXPECT_FALSE(engine.collection_cores.contains(id_of("old0")));
  EXPECT_FALSE(engine.collections_without_core.contains(id_of("old1")));
  EXPECT_TRUE(engine.collections_without_core.contains(id_of("col0"))) << "a projectile named it first";
}

}  // namespace
}  // namespace tamarack::sim
