// The projectile definitions a map loads once (with cycles, short and missing tags), the shading
// entry pick, the projectile-versus-monster cylinder test at its boundaries, the nearest model a
// segment meets and the lookup of a collection entry.

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "engine_world_fixture.hpp"
#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/tag/model_hit.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;
using fixtures::fixture_id;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

void put_id(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view id) {
  for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(id[i]);
}
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  common::store_be<std::uint32_t>(bytes.data() + at, v);
}

struct ProjectileSpec {
  std::uint32_t flags = 0;
  std::string_view collection;
  std::int16_t sequence = 0;
  std::string_view object;
  std::string_view light;
  std::array<std::string_view, 4> groups{};       // at 16, 96, 124, 128
  std::array<std::string_view, 2> projectiles{};  // at 20, 92
};

std::vector<std::uint8_t> proj_tag(const ProjectileSpec& s) {
  std::vector<std::uint8_t> b(256, 0);
  put_u32(b, 0, s.flags);
  for (std::size_t at : {4, 16, 20, 28, 52, 92, 96, 124, 128}) put_u32(b, at, kNone);
  if (!s.collection.empty()) put_id(b, 4, s.collection);
  b[8] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s.sequence) >> 8);
  b[9] = static_cast<std::uint8_t>(s.sequence);
  if (!s.object.empty()) put_id(b, 28, s.object);
  if (!s.light.empty()) put_id(b, 52, s.light);
  const std::size_t group_at[] = {16, 96, 124, 128};
  for (std::size_t k = 0; k < 4; ++k) {
    if (!s.groups[k].empty()) put_id(b, group_at[k], s.groups[k]);
  }
  if (!s.projectiles[0].empty()) put_id(b, 20, s.projectiles[0]);
  if (!s.projectiles[1].empty()) put_id(b, 92, s.projectiles[1]);
  return b;
}

// A group whose parts name (primary, alternative) projectiles, with an optional mesh effect.
std::vector<std::uint8_t> prgr_tag(const std::vector<std::pair<std::string_view, std::string_view>>& parts,
                                   std::string_view mesh_effect = {}) {
  std::vector<std::uint8_t> b(512, 0);
  b[5] = static_cast<std::uint8_t>(parts.size());
  put_u32(b, 8, kNone);
  put_u32(b, 12, kNone);
  put_u32(b, 16, kNone);
  if (!mesh_effect.empty()) put_id(b, 8, mesh_effect);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t at = 32 + 32 * i;
    put_u32(b, at, kNone);
    put_u32(b, at + 24, kNone);
    if (!parts[i].first.empty()) put_id(b, at, parts[i].first);
    if (!parts[i].second.empty()) put_id(b, at + 24, parts[i].second);
  }
  return b;
}

// The stored definition; a missing one ends the test program (the caller checked it is there).
template <typename T>
const T& stored(const DeterministicHashMap<TagId, std::shared_ptr<const T>>& map, TagId id) {
  const std::shared_ptr<const T>* slot = map.find(id);
  if (slot == nullptr || *slot == nullptr) std::abort();
  return **slot;
}

class Definitions : public ::testing::Test {
 protected:
  void add(std::string_view cls, std::string_view id, std::vector<std::uint8_t> bytes) {
    source.add(fixture_id(cls), fixture_id(id), std::move(bytes));
  }
  void load(std::string_view id) { load_projectile(store, source, shading_from_source(source), fixture_id(id)); }
  std::vector<TagId> order() const { return store.projectile_order; }

  MemoryTagSource source;
  TagTables store;
};

TEST_F(Definitions, AProjectileNamingItselfLoadsOnce) {
  ProjectileSpec p;
  p.projectiles = {"pr00", "pr00"};
  p.groups = {"gr00"};
  add("proj", "pr00", proj_tag(p));
  add("prgr", "gr00", prgr_tag({{"pr00", "pr00"}}));
  load("pr00");
  EXPECT_EQ(order(), (std::vector<TagId>{TagId("pr00")}));
  EXPECT_EQ(store.projectiles.size(), 1u);
  EXPECT_EQ(store.projectile_groups.size(), 1u);
}

TEST_F(Definitions, ReferencesAreFollowedInFieldOrderThroughCycles) {
  ProjectileSpec root;
  root.groups = {"grpa", "grpb"};
  root.projectiles = {"pr_a", "pr_b"};
  add("proj", "root", proj_tag(root));
  add("prgr", "grpa", prgr_tag({{"pr_x", ""}, {"", "pr_y"}}));
  add("prgr", "grpb", prgr_tag({{"pr_z", "root"}}));
  ProjectileSpec x;
  x.groups = {"", "grpa"};  // back to a group being loaded
  add("proj", "pr_x", proj_tag(x));
  for (std::string_view id : {"pr_y", "pr_z", "pr_a", "pr_b"}) add("proj", id, proj_tag({}));
  load("root");
  EXPECT_EQ(order(), (std::vector<TagId>{TagId("root"), TagId("pr_x"), TagId("pr_y"), TagId("pr_z"), TagId("pr_a"),
                                         TagId("pr_b")}));
  EXPECT_EQ(store.projectile_groups.size(), 2u);

  // Loading again changes nothing.
  load("pr_z");
  load_projectile_group(store, source, shading_from_source(source), TagId("grpb"));
  EXPECT_EQ(order().size(), 6u);
}

TEST_F(Definitions, MissingAndShortTagsAreSkipped) {
  ProjectileSpec p;
  p.groups = {"gone", "grp1"};
  p.projectiles = {"shrt", "miss"};
  add("proj", "pr00", proj_tag(p));
  std::vector<std::uint8_t> shrt = proj_tag({});
  shrt.resize(255);
  add("proj", "shrt", shrt);
  std::vector<std::uint8_t> group = prgr_tag({{"pr01", ""}});
  group.resize(511);
  add("prgr", "grp1", group);
  add("proj", "pr01", proj_tag({}));
  load("pr00");
  EXPECT_EQ(order(), (std::vector<TagId>{TagId("pr00")}));
  EXPECT_TRUE(store.projectile_groups.empty());
}

TEST_F(Definitions, MeshEffectsNeedThirtySixBytes) {
  std::vector<std::uint8_t> meef(36, 0);
  put_u32(meef, 0, 0x01020304);
  meef[4] = 0;
  meef[5] = 5;
  meef[13] = 12;
  meef[15] = 14;
  put_id(meef, 16, "core");
  meef[21] = 20;
  add("meef", "mf36", meef);
  meef.resize(35);
  add("meef", "mf35", meef);
  std::vector<std::uint8_t> none(36, 0);
  put_u32(none, 16, kNone);
  add("meef", "mfno", none);
  add("prgr", "grp1", prgr_tag({}, "mf36"));
  add("prgr", "grp2", prgr_tag({}, "mf35"));
  load_projectile_group(store, source, {}, TagId("grp1"));
  load_projectile_group(store, source, {}, TagId("grp2"));
  load_mesh_effect(store, source, TagId("mfno"));
  ASSERT_TRUE(store.mesh_effects.contains(TagId("mf36")));
  EXPECT_FALSE(store.mesh_effects.contains(TagId("mf35")));
  const MeshEffectDefinition& effect = stored(store.mesh_effects, TagId("mf36"));
  EXPECT_EQ(effect, (MeshEffectDefinition{0x01020304, {5, 0, 0, 0}, 12, 14, TagId("core"), 20}));
  EXPECT_FALSE(stored(store.mesh_effects, TagId("mfno")).reference);
}

TEST_F(Definitions, LightsLoadWithTheFlagAndWhenValid) {
  ProjectileSpec lit;
  lit.flags = 0x01000000;
  lit.light = "lt56";
  add("proj", "pr00", proj_tag(lit));
  ProjectileSpec dark = lit;
  dark.flags = 0;
  dark.light = "lt57";
  add("proj", "pr01", proj_tag(dark));
  ProjectileSpec short_light = lit;
  short_light.light = "lt55";
  add("proj", "pr02", proj_tag(short_light));
  add("ligh", "lt56", std::vector<std::uint8_t>(56, 1));
  add("ligh", "lt57", std::vector<std::uint8_t>(56, 1));
  add("ligh", "lt55", std::vector<std::uint8_t>(55, 1));
  for (std::string_view id : {"pr00", "pr01", "pr02"}) load(id);
  EXPECT_TRUE(store.lights.contains(TagId("lt56")));
  EXPECT_FALSE(store.lights.contains(TagId("lt57"))) << "without the light flag";
  EXPECT_FALSE(store.lights.contains(TagId("lt55"))) << "invalid";
}

TEST_F(Definitions, ObjectsAndAppearancesTakeTheCollectionsShading) {
  std::vector<testing::SyntheticSequence> sequences(3);
  sequences[2].key_x = 3 << 16;  // keys decode as 10 × k
  sequences[2].key_y = 4 << 16;
  sequences[2].key_z = 5 << 16;
  sequences[0].key_x = 1 << 16;
  add(".256", "col0", testing::SyntheticMap::collection_tag(sequences));
  add("obje", "obj0", testing::SyntheticMap::object_tag());
  add("obje", "obj1", std::vector<std::uint8_t>(15, 0));
  const auto proj_fields = [](std::string_view collection, std::int16_t sequence, std::string_view object) {
    ProjectileSpec s;
    s.collection = collection;
    s.sequence = sequence;
    s.object = object;
    return s;
  };
  add("proj", "pr02", proj_tag(proj_fields("col0", 2, "obj0")));
  add("proj", "pr81", proj_tag(proj_fields("col0", static_cast<std::int16_t>(0x8001), "obj0")));
  add("proj", "prnc", proj_tag(proj_fields("", 2, "obj0")));
  add("proj", "prsh", proj_tag(proj_fields("col0", 2, "obj1")));
  for (std::string_view id : {"pr02", "pr81", "prnc", "prsh"}) load(id);
  ASSERT_TRUE(store.objects.contains(TagId("obj0")));
  EXPECT_FALSE(store.objects.contains(TagId("obj1")));
  const ObjectDefinition& object = stored(store.objects, TagId("obj0"));
  EXPECT_EQ(stored(store.appearances, TagId("pr02")), build_projectile_appearance(object, {30, 40, 50}));
  EXPECT_EQ(stored(store.appearances, TagId("pr81")), build_projectile_appearance(object, {10, 0, 0}));
  EXPECT_EQ(stored(store.appearances, TagId("prnc")), build_projectile_appearance(object, {0, 0, 0}));
  EXPECT_EQ(stored(store.appearances, TagId("pr02")).object, TagId("obj0"));
  EXPECT_FALSE(store.appearances.contains(TagId("prsh")));
  EXPECT_EQ(store.projectiles.size(), 4u);
}

TEST(PickShadingEntry, IndexOutOfRangeOrMarkedTakesTheFirst) {
  std::vector<ShadingEntry> entries(3);
  for (std::size_t i = 0; i < 3; ++i) entries[i].key_x = static_cast<std::int16_t>(i + 1);
  EXPECT_EQ(pick_shading_entry(2, entries)->key_x, 3);
  EXPECT_EQ(pick_shading_entry(3, entries)->key_x, 1);
  EXPECT_EQ(pick_shading_entry(0x8001, entries)->key_x, 1);
  EXPECT_FALSE(pick_shading_entry(0, {}));
}

TEST(LoadMedia, DecodesOrGivesNone) {
  MemoryTagSource source;
  source.add(kClassMedia, TagId("med0"), std::vector<std::uint8_t>(256, 0));
  source.add(kClassMedia, TagId("med1"), std::vector<std::uint8_t>(255, 0));
  EXPECT_TRUE(load_media(source, TagId("med0")));
  EXPECT_FALSE(load_media(source, TagId("med1")));
  EXPECT_FALSE(load_media(source, TagId("med2")));
}

// A projectile of radius 10 with offsets pa = -20, pb = 20 against a monster of radius 30 with
// ma = mb = 0 at the origin: reach 40, heights h with -20 < h < 20 hit.
CylinderProjectile flier(WorldPoint at) {
  CylinderProjectile p;
  p.radius = 10;
  p.offset_a = -20;
  p.offset_b = 20;
  p.reference_height = at.z;
  p.owner = 7;
  return p;
}
CylinderCandidate standing(std::uint64_t index = 3, std::uint8_t kind = 0) {
  CylinderCandidate m;
  m.index = index;
  m.radius = 30;
  m.kind = kind;
  return m;
}

bool test_hit(WorldPoint at, const CylinderCandidate& m) {
  CylinderSearch search;
  search.point = at;
  const bool ends = projectile_hits_monster(flier(at), m, search);
  return search.collision || ends;
}

TEST(CylinderTest, TheBoundariesAreStrict) {
  struct Case {
    WorldPoint at;
    bool hit;
  };
  const Case cases[] = {{{40, 0, 0}, false},  {{39, 0, 0}, true},   {{0, -40, 0}, false}, {{0, -39, 0}, true},
                        {{29, 29, 0}, false}, {{28, 28, 0}, true},  // 28² × 2 = 1568 < 1600
                        {{0, 0, -20}, false}, {{0, 0, -19}, true},  // h = 20 = pb - mb: no hit
                        {{0, 0, 20}, false},  {{0, 0, 19}, true}};   // h = -20 = pa - ma: no hit
  for (const Case& c : cases) {
    EXPECT_EQ(test_hit(c.at, standing()), c.hit) << c.at.x << "," << c.at.y << "," << c.at.z;
  }
  EXPECT_FALSE(test_hit({0, 0, 0}, standing(7))) << "the owner is skipped";
}

TEST(CylinderTest, AHitMovesThePointOntoTheSurface) {
  CylinderSearch s;
  s.point = {20, 0, 0};
  EXPECT_TRUE(projectile_hits_monster(flier({20, 0, 0}), standing(), s));
  EXPECT_EQ(s.normal, (std::array<std::int16_t, 3>{16384, 0, 0}));
  EXPECT_EQ(s.point, (WorldPoint{72, 0, 0})) << "(reach + 32) along the normal";
  EXPECT_EQ(s.hit_bits, kHitFound);
  EXPECT_EQ(s.hit_monster, 3u);

  // Above and below the side band.
  CylinderProjectile high = flier({0, 0, 0});
  high.reference_height = 30;  // m.z - pr = -30 < pa - ma
  CylinderSearch top;
  top.point = {0, 0, 0};
  projectile_hits_monster(high, standing(), top);
  EXPECT_EQ(top.normal, (std::array<std::int16_t, 3>{0, 0, 0x4000}));
  EXPECT_EQ(top.point.z, 0);
  CylinderProjectile low = flier({0, 0, 0});
  low.reference_height = -30;
  CylinderCandidate offset = standing();
  offset.offset_b = 5;
  CylinderSearch bottom;
  bottom.point = {0, 0, 0};
  projectile_hits_monster(low, offset, bottom);
  EXPECT_EQ(bottom.normal, (std::array<std::int16_t, 3>{0, 0, -0x4000}));
  EXPECT_EQ(bottom.point.z, 5);
}

TEST(CylinderTest, KindThreeGoesOnAndASecondHitIsMarked) {
  CylinderSearch s;
  s.point = {10, 0, 0};
  EXPECT_FALSE(projectile_hits_monster(flier({10, 0, 0}), standing(3, 3), s)) << "kind 3: the search goes on";
  EXPECT_TRUE(s.collision);
  EXPECT_EQ(s.point, (WorldPoint{72, 0, 0}));
  CylinderCandidate next = standing(4);
  next.position = {72, 0, 0};
  EXPECT_TRUE(projectile_hits_monster(flier({10, 0, 0}), next, s));
  EXPECT_EQ(s.hit_bits, kHitFound | kHitAgain);
  EXPECT_EQ(s.hit_monster, 3u) << "the first hit stays recorded";

  CylinderProjectile passing = flier({10, 0, 0});
  passing.always_passes = true;
  passing.continuation = {1, 2, 3};
  CylinderSearch p;
  p.point = {10, 0, 0};
  projectile_hits_monster(passing, standing(), p);
  EXPECT_EQ(p.hit_bits, kHitFound | kHitPassesThrough);
  EXPECT_EQ(p.point, (WorldPoint{1, 2, 3}));
  CylinderCandidate through = standing();
  through.passes_through = true;
  CylinderSearch q;
  q.point = {10, 0, 0};
  projectile_hits_monster(flier({10, 0, 0}), through, q);
  EXPECT_EQ(q.hit_bits, kHitFound | kHitPassesThrough);
}

// A 4000-unit floor at model height 100 placed with the identity orientation at `origin`.
ModelRecord floor_model(WorldPoint origin) {
  auto mesh = std::make_shared<tag::ModelHitMesh>();
  mesh->vertices = {{0, 0, 100}, {0, 4000, 100}, {4000, 0, 100}, {4000, 4000, 100}};
  const tag::HitTriangle a{-16384 * 100, 0, {0, 0, 16384}, {0, 1, 2}};
  const tag::HitTriangle b{-16384 * 100, 0, {0, 0, 16384}, {1, 3, 2}};
  mesh->triangles = {a, b};
  mesh->corner_b = {4000, 4000, 200};
  const tag::ModelHitBox box = tag::model_hit_oriented_box({origin.x, origin.y, origin.z}, 0x4000, 0xC000, *mesh);
  ModelRecord model;
  model.corner_a = {box.corner_a[0], box.corner_a[1], box.corner_a[2]};
  model.corner_b = {box.corner_b[0], box.corner_b[1], box.corner_b[2]};
  model.position = origin;
  model.orientation = box.basis;
  model.inverse_orientation = box.basis_t;
  model.hit_shape = std::move(mesh);
  return model;
}

TEST(NearestModelHit, TheNearestCrossingAlongTheSegmentWins) {
  EXPECT_FALSE(nearest_model_hit({}, {0, 0, 0}, {0, 0, 1}).found);
  std::vector<ModelRecord> models = {floor_model({10000, 20000, 0}), ModelRecord{}, floor_model({10000, 20000, 300})};
  const ModelSegmentHit hit = nearest_model_hit(models, {11000, 21000, 500}, {11000, 21000, -500});
  ASSERT_TRUE(hit.found);
  EXPECT_EQ(hit.model, 2u) << "the raised floor is met first";
  EXPECT_EQ(hit.point.x, 11000);
  EXPECT_EQ(hit.point.y, 21000);
  EXPECT_NEAR(hit.point.z, 400, 1);
  EXPECT_LT(hit.distance, 128);
  EXPECT_FALSE(nearest_model_hit(models, {9000, 21000, 500}, {9000, 21000, -500}).found);
}

TEST(CollectionEntry, ReadsTheEntryAndSkipsShortPlacements) {
  MemoryTagSource source;
  std::vector<testing::SyntheticSequence> sequences(2);
  sequences[1].frames = 9;
  source.add(kClassCollection, TagId("col0"), testing::SyntheticMap::collection_tag(sequences));
  EngineWorld engine = empty_engine_world();
  const std::vector<std::uint8_t> record = testing::ByteBuilder().u32(1).field("col0", 4).bytes();
  const std::vector<std::uint8_t> short_record = {1, 2, 3};
  const common::Bytes placements[] = {record, short_record};
  const auto entry = collection_entry(engine, source, TagId("col0"), placements, 1);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->frames, 9);
  EXPECT_EQ(collection_entry(engine, source, TagId("col0"), placements, 0x8000)->frames, 4);
  EXPECT_FALSE(collection_entry(engine, source, TagId("colx"), placements, 0));
}

}  // namespace
}  // namespace tamarack::sim
