#include "tamarack/sim/sim_tag_loader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "sim_tag_fixtures.hpp"

namespace tamarack::sim {
namespace {

using namespace fixtures;

// "loaded", "failed" or "-" (never entered).
std::string entry(const TagOutcomes& outcomes, std::string_view cls, std::string_view id) {
  const bool* failed = outcomes.find(TagKey{id_of(cls), id_of(id)});
  return failed == nullptr ? "-" : (*failed ? "failed" : "loaded");
}

std::string core_of(const SimTagLoader& loader, std::string_view collection) {
  const auto* core = loader.collection_cores.find(id_of(collection));
  if (core == nullptr) return "-";
  return *core ? std::string(common::fourcc_str(**core)) : "none";
}

TEST(SimTagLoader, ClassTable) {
  EXPECT_EQ(sim_tag_class_code(SimTagClass::Media), TagId("medi"));
  EXPECT_EQ(sim_tag_class_code(SimTagClass::Connector), TagId("conn"));
  EXPECT_EQ(sim_tag_min_size(SimTagClass::ProjectileGroup), 512u);
  EXPECT_EQ(sim_tag_min_size(SimTagClass::Monster), 548u);
  EXPECT_EQ(sim_tag_min_size(SimTagClass::MeshEffect), 20u);
}

TEST(SimTagLoader, AProjectileInItsOwnGroupIsWalkedOnce) {
  CountingSource source;
  Bytes projectile = projectile_tag("obj0");
  set_id(projectile, 16, "grp0");
  Bytes group = group_tag();
  set_i16(group, 4, 1);
  set_id(group, 32, "prj0");
  source.add("proj", "prj0", projectile).add("prgr", "grp0", group).add("obje", "obj0", Bytes(4));
  SimTagLoader loader(source);
  EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Projectile, id_of("prj0")));
  EXPECT_EQ(source.fetches("proj", "prj0"), 1);
  EXPECT_EQ(entry(loader.outcomes, "proj", "prj0"), "loaded");
  EXPECT_EQ(entry(loader.outcomes, "prgr", "grp0"), "loaded");
  // Known tags answer without fetching again.
  EXPECT_TRUE(load_sim_tag(loader, SimTagClass::ProjectileGroup, id_of("grp0")));
  EXPECT_EQ(source.fetches("prgr", "grp0"), 1);
}

TEST(SimTagLoader, MissingAndShortTagsAreNeverEntered) {
  CountingSource source;
  Bytes short_mons = monster_tag();
  short_mons.resize(547);
  source.add("mons", "shrt", short_mons).add("mons", "full", monster_tag());
  SimTagLoader loader(source);
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Monster, id_of("shrt")));
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Monster, id_of("shrt")));
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Monster, id_of("gone")));
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Monster, id_of("gone")));
  EXPECT_EQ(source.fetches("mons", "shrt"), 2);
  EXPECT_EQ(source.fetches("mons", "gone"), 2);
  EXPECT_EQ(entry(loader.outcomes, "mons", "shrt"), "-");
  EXPECT_EQ(entry(loader.outcomes, "mons", "gone"), "-");
  EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Monster, id_of("full")));
  EXPECT_EQ(entry(loader.outcomes, "mons", "full"), "loaded");
}

TEST(SimTagLoader, AFailedWalkIsEnteredAndNotFetchedAgain) {
  CountingSource source;
  Bytes mons = monster_tag();
  set_id(mons, 404, "gone");  // a required projectile group that is missing
  source.add("mons", "mon0", mons);
  SimTagLoader loader(source);
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Monster, id_of("mon0")));
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Monster, id_of("mon0")));
  EXPECT_EQ(source.fetches("mons", "mon0"), 1);
  EXPECT_EQ(entry(loader.outcomes, "mons", "mon0"), "failed");
}

TEST(SimTagLoader, RequiredReferencesStopTheWalkCountedOnesDoNot) {
  // A monster: the first required failure ends its walk.
  CountingSource mons_source;
  Bytes mons = monster_tag();
  set_id(mons, 404, "gon1");
  set_id(mons, 420, "gon2");
  mons_source.add("mons", "mon0", mons);
  SimTagLoader mons_loader(mons_source);
  EXPECT_FALSE(load_sim_tag(mons_loader, SimTagClass::Monster, id_of("mon0")));
  EXPECT_EQ(mons_source.fetches("prgr", "gon1"), 1);
  EXPECT_EQ(mons_source.fetches("prgr", "gon2"), 0);

  // Media: a failed projectile group is counted; the later references are still walked.
  CountingSource media_source;
  Bytes media = media_tag("cor0");
  set_id(media, 24, "gon1");
  media.resize(104);
  set_id(media, 100, "lpg0");
  media_source.add("medi", "med0", media).add("core", "cor0", core_tag("col0")).add(".256", "col0", Bytes(1));
  media_source.add("lpgr", "lpg0", core_user_tag("cor0"));
  SimTagLoader media_loader(media_source);
  EXPECT_FALSE(load_sim_tag(media_loader, SimTagClass::Media, id_of("med0")));
  EXPECT_EQ(media_source.fetches("lpgr", "lpg0"), 1);
  EXPECT_EQ(entry(media_loader.outcomes, "lpgr", "lpg0"), "loaded");
  EXPECT_EQ(entry(media_loader.outcomes, "medi", "med0"), "failed");
}

TEST(SimTagLoader, AbsentEncodingsPerReference) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint32_t value;
    bool walked;  // the reference is fetched (and, missing, fails the monster)
  };
  // In a 'mons' tag, 404 counts only all ones as absent; 516 also 0.
  const Case cases[] = {
      {"404 all ones", 404, 0xFFFFFFFFu, false},
      {"404 zero", 404, 0, true},
      {"516 all ones", 516, 0xFFFFFFFFu, false},
      {"516 zero", 516, 0, false},
      {"520 zero", 520, 0, false},
      {"492 zero", 492, 0, true},
  };
  for (const Case& c : cases) {
    CountingSource source;
    Bytes mons = monster_tag();
    set_u32(mons, c.offset, c.value);
    source.add("mons", "mon0", mons);
    SimTagLoader loader(source);
    EXPECT_EQ(load_sim_tag(loader, SimTagClass::Monster, id_of("mon0")), !c.walked) << c.name;
  }
}

TEST(SimTagLoader, AMonstersAttacksAreRequired) {
  CountingSource source;
  Bytes mons = monster_tag();
  set_i16(mons, 136, 2);
  set_id(mons, 144, "prj0");
  set_id(mons, 208, "prj1");
  source.add("mons", "mon0", mons).add("proj", "prj0", projectile_tag("obj0")).add("obje", "obj0", Bytes(1));
  SimTagLoader loader(source);
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Monster, id_of("mon0")));
  EXPECT_EQ(entry(loader.outcomes, "proj", "prj0"), "loaded");
  EXPECT_EQ(source.fetches("proj", "prj1"), 1);
}

TEST(SimTagLoader, MediaAndUnitsWithoutAbsentValues) {
  CountingSource source;
  source.add("medi", "med0", media_tag("\xFF\xFF\xFF\xFF"));
  source.add("unit", "unt0", unit_tag("mon0", "\xFF\xFF\xFF\xFF"));
  source.add("unit", "unt1", unit_tag("gone", "cor0"));
  source.add("mons", "mon0", monster_tag());
  source.add("core", "cor0", core_tag("col0")).add(".256", "col0", Bytes(1));
  SimTagLoader loader(source);
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Media, id_of("med0")));
  EXPECT_EQ(source.fetches("core", "\xFF\xFF\xFF\xFF"), 0);
  // A unit's slots are always walked: all ones names a tag that does not exist.
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Unit, id_of("unt0")));
  EXPECT_EQ(source.fetches("core", "\xFF\xFF\xFF\xFF"), 1);
  // The core slot is walked although the monster failed.
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Unit, id_of("unt1")));
  EXPECT_EQ(core_of(loader, "col0"), "cor0");
}

TEST(SimTagLoader, CoreTagsNeedAPositiveCountAndTheirCollection) {
  struct Case {
    std::int16_t count;
    bool collection_exists;
    bool ok;
  };
  const Case cases[] = {{1, true, true}, {0, true, false}, {-3, true, false}, {5, false, false}};
  for (const Case& c : cases) {
    CountingSource source;
    source.add("core", "cor0", core_tag("col0", c.count));
    if (c.collection_exists) source.add(".256", "col0", Bytes(1));
    SimTagLoader loader(source);
    EXPECT_EQ(load_sim_tag(loader, SimTagClass::Core, id_of("cor0")), c.ok) << c.count;
    EXPECT_EQ(core_of(loader, "col0"), c.ok ? "cor0" : "-") << c.count;
  }
}

TEST(SimTagLoader, TheFirstCollectionEntryWins) {
  const auto source_with = [](std::uint32_t projectile_flags) {
    auto source = std::make_unique<CountingSource>();
    Bytes projectile = projectile_tag("obj0");
    set_u32(projectile, 0, projectile_flags);
    set_id(projectile, 4, "col0");
    source->add("proj", "prj0", projectile).add("obje", "obj0", Bytes(1)).add(".256", "col0", Bytes(1));
    source->add("core", "cor0", core_tag("col0")).add("core", "cor1", core_tag("col0"));
    return source;
  };
  {
    // A projectile first: the collection stays without a core.
    const auto source = source_with(0);
    SimTagLoader loader(*source);
    EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Projectile, id_of("prj0")));
    EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Core, id_of("cor0")));
    EXPECT_EQ(core_of(loader, "col0"), "none");
  }
  {
    // A core first: its core stays, also against a later core.
    const auto source = source_with(0);
    SimTagLoader loader(*source);
    EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Core, id_of("cor0")));
    EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Projectile, id_of("prj0")));
    EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Core, id_of("cor1")));
    EXPECT_EQ(core_of(loader, "col0"), "cor0");
  }
  {
    // Flags bit 0 keeps the projectile's collection out; a missing one fails nothing.
    const auto source = source_with(1);
    SimTagLoader loader(*source);
    EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Projectile, id_of("prj0")));
    EXPECT_EQ(core_of(loader, "col0"), "-");
    EXPECT_EQ(source->fetches(".256", "col0"), 1);
  }
}

TEST(SimTagLoader, AProjectileNeedsItsObject) {
  CountingSource source;
  source.add("proj", "prj0", projectile_tag("gone"));
  SimTagLoader loader(source);
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Projectile, id_of("prj0")));
  EXPECT_EQ(entry(loader.outcomes, "proj", "prj0"), "failed");
}

TEST(SimTagLoader, SceneryFailsAtOnceAfterItsCoreWhenTheObjectIsMissing) {
  CountingSource source;
  Bytes scenery = scenery_tag("cor0", "gone");
  set_id(scenery, 12, "prj0");
  source.add("scen", "scn0", scenery).add("core", "cor0", core_tag("col0")).add(".256", "col0", Bytes(1));
  SimTagLoader loader(source);
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Scenery, id_of("scn0")));
  EXPECT_EQ(entry(loader.outcomes, "core", "cor0"), "loaded");
  EXPECT_EQ(source.fetches("proj", "prj0"), 0);
}

TEST(SimTagLoader, AGroupWithAFailedMeshEffectSkipsItsEntries) {
  CountingSource source;
  Bytes group = group_tag();
  set_id(group, 8, "gone");
  set_id(group, 16, "lpg0");
  set_i16(group, 4, 1);
  set_id(group, 32, "prj0");
  source.add("prgr", "grp0", group).add("lpgr", "lpg0", core_user_tag("\xFF\xFF\xFF\xFF"));
  SimTagLoader loader(source);
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::ProjectileGroup, id_of("grp0")));
  EXPECT_EQ(source.fetches("lpgr", "lpg0"), 1);  // both are walked
  EXPECT_EQ(source.fetches("proj", "prj0"), 0);
}

TEST(SimTagLoader, GroupEntriesFitTheTag) {
  CountingSource source;
  Bytes group = group_tag();
  set_i16(group, 4, 100);  // only (512 - 32) / 32 = 15 entries fit
  for (std::size_t k = 0; k < 15; ++k) set_id(group, 32 + 32 * k, "prj0");
  set_id(group, 32 + 24, "prj1");  // ignored second projectile of entry 0
  source.add("prgr", "grp0", group).add("proj", "prj0", projectile_tag("obj0")).add("obje", "obj0", Bytes(1));
  SimTagLoader loader(source);
  EXPECT_TRUE(load_sim_tag(loader, SimTagClass::ProjectileGroup, id_of("grp0")));
  EXPECT_EQ(source.fetches("proj", "prj1"), 1);
}

TEST(SimTagLoader, ResultReferences) {
  CountingSource source;
  source.add("lpgr", "lpg0", core_user_tag("cor0")).add("lpgr", "lpg1", core_user_tag("\xFF\xFF\xFF\xFF"));
  source.add("core", "cor0", core_tag("gone"));
  Bytes effect(20, 0);
  set_id(effect, 16, "cor0");
  source.add("meef", "eff0", effect);
  source.add("mode", "mod0", core_user_tag("geo0")).add("geom", "geo0", core_user_tag("\xFF\xFF\xFF\xFF"));
  Bytes particles(92, 0);
  set_id(particles, 4, "\xFF\xFF\xFF\xFF");
  source.add("part", "prt0", particles);
  SimTagLoader loader(source);
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::LocalGroup, id_of("lpg0")));
  EXPECT_TRUE(load_sim_tag(loader, SimTagClass::LocalGroup, id_of("lpg1")));
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::MeshEffect, id_of("eff0")));
  EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Model, id_of("mod0")));
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Particles, id_of("prt0")));
}

struct ArtifactCase {
  std::int32_t version;
  bool walks_projectiles;
};

TEST(SimTagLoader, ArtifactProjectilesFromVersion1721) {
  for (const ArtifactCase& c : {ArtifactCase{1720, false}, ArtifactCase{1721, true}}) {
    CountingSource source;
    Bytes artifact = artifact_tag();
    set_u32(artifact, 0, 1u << 17);
    set_id(artifact, 28, "prj0");
    source.add("arti", "art0", artifact);
    SimTagLoader loader(source, c.version);
    EXPECT_EQ(load_sim_tag(loader, SimTagClass::Artifact, id_of("art0")), !c.walks_projectiles) << c.version;
    EXPECT_EQ(source.fetches("proj", "prj0"), c.walks_projectiles ? 1 : 0) << c.version;
  }
}

TEST(SimTagLoader, AnArtifactsUnitNamesTheMonsterItWalks) {
  Bytes artifact = artifact_tag();
  set_u32(artifact, 0, (1u << 19) | (1u << 2));
  set_id(artifact, 152, "unt0");
  {
    CountingSource source;
    source.add("arti", "art0", artifact).add("unit", "unt0", unit_tag("mon0", "cor0"));
    source.add("mons", "mon0", monster_tag()).add("core", "cor0", core_tag("col0")).add(".256", "col0", Bytes(1));
    SimTagLoader loader(source, 1852);
    EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Artifact, id_of("art0")));
    EXPECT_EQ(source.fetches("unit", "unt0"), 2);  // walked, then read again for its monster
    EXPECT_EQ(entry(loader.outcomes, "mons", "mon0"), "loaded");
  }
  {
    // A failed unit walk: the id at 152 itself is walked as a monster (ignored).
    CountingSource source;
    source.add("arti", "art0", artifact).add("unit", "unt0", unit_tag("gone", "gone"));
    SimTagLoader loader(source, 1852);
    EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Artifact, id_of("art0")));
    EXPECT_EQ(source.fetches("mons", "unt0"), 1);
  }
  {
    // Before 1721 the id is a monster at once.
    CountingSource source;
    source.add("arti", "art0", artifact);
    SimTagLoader loader(source, 1720);
    EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Artifact, id_of("art0")));
    EXPECT_EQ(source.fetches("unit", "unt0"), 0);
    EXPECT_EQ(source.fetches("mons", "unt0"), 1);
  }
}

TEST(SimTagLoader, ALongChainOfReferencesDoesNotExhaustTheStack) {
  CountingSource source;
  constexpr int kDepth = 50000;
  // Distinct ids 'p' followed by three 7-bit digits.
  const auto name = [](int i) {
    return std::string{'p', static_cast<char>((i >> 14) & 0x7F), static_cast<char>((i >> 7) & 0x7F), static_cast<char>(i & 0x7F)};
  };
  for (int i = 0; i < kDepth; ++i) {
    Bytes projectile = projectile_tag("obj0");
    if (i + 1 < kDepth) set_id(projectile, 20, name(i + 1));
    source.add("proj", name(i), projectile);
  }
  source.add("obje", "obj0", Bytes(1));
  SimTagLoader loader(source);
  EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Projectile, id_of(name(0))));
  EXPECT_EQ(loader.outcomes.size(), static_cast<std::size_t>(kDepth));
}

TEST(ArtifactTagCollector, EveryArtifactOnceInTheOrderFirstReached) {
  CountingSource source;
  Bytes mons = monster_tag();
  set_i16(mons, 136, 1);
  set_id(mons, 144, "prj0");
  set_id(mons, 404, "grp0");
  set_id(mons, 520, "lpg0");  // the collector does not walk it
  Bytes projectile = projectile_tag("obj0");
  set_id(projectile, 120, "art1");
  set_id(projectile, 92, "prj1");
  Bytes second = projectile_tag("obj0");
  set_id(second, 120, "art0");
  Bytes group = group_tag();
  set_i16(group, 4, 1);
  set_id(group, 32, "prj1");
  Bytes failing_artifact = artifact_tag();
  set_id(failing_artifact, 88, "gone");
  source.add("unit", "unt0", unit_tag("mon0", "cor0")).add("mons", "mon0", mons);
  source.add("proj", "prj0", projectile).add("proj", "prj1", second).add("prgr", "grp0", group);
  source.add("arti", "art0", artifact_tag()).add("arti", "art1", failing_artifact).add("obje", "obj0", Bytes(1));
  ArtifactTagCollector collector(source);
  EXPECT_FALSE(collect_artifact_tags(collector, SimTagClass::Unit, id_of("unt0")));
  ASSERT_EQ(collector.artifacts.size(), 2u);
  EXPECT_EQ(collector.artifacts[0].id, id_of("art1"));
  EXPECT_EQ(collector.artifacts[0].bytes, failing_artifact);
  EXPECT_EQ(collector.artifacts[1].id, id_of("art0"));
  EXPECT_EQ(source.fetches("arti", "art0"), 1);
  EXPECT_EQ(source.fetches("lpgr", "lpg0"), 0);
  EXPECT_EQ(source.fetches("core", "cor0"), 0);
  EXPECT_EQ(entry(collector.outcomes, "arti", "art1"), "failed");
}

TEST(ArtifactTagCollector, ItsOwnWalkers) {
  CountingSource source;
  // Groups test their mesh effect and local group by fetching them directly.
  Bytes group = group_tag();
  set_id(group, 8, "eff0");
  source.add("prgr", "grp0", group).add("meef", "eff0", Bytes(1));
  Bytes broken_group = group_tag();
  set_id(broken_group, 16, "gone");
  source.add("prgr", "grp1", broken_group);
  // Scenery walks neither its object nor its core.
  source.add("scen", "scn0", scenery_tag("gone", "gone"));
  // Media walks only its projectile groups.
  source.add("medi", "med0", media_tag("\xFF\xFF\xFF\xFF"));
  ArtifactTagCollector collector(source);
  EXPECT_TRUE(collect_artifact_tags(collector, SimTagClass::ProjectileGroup, id_of("grp0")));
  EXPECT_FALSE(collect_artifact_tags(collector, SimTagClass::ProjectileGroup, id_of("grp1")));
  EXPECT_EQ(source.fetches("lpgr", "gone"), 1);
  EXPECT_EQ(entry(collector.outcomes, "meef", "eff0"), "-");
  EXPECT_TRUE(collect_artifact_tags(collector, SimTagClass::Scenery, id_of("scn0")));
  EXPECT_TRUE(collect_artifact_tags(collector, SimTagClass::Media, id_of("med0")));
  EXPECT_FALSE(collect_artifact_tags(collector, SimTagClass::Core, id_of("cor0")));
}

}  // namespace
}  // namespace tamarack::sim
