#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

void put_be16(tag::ProjectileTag& t, std::size_t at, std::uint16_t v) {
  t.kept[at] = static_cast<std::uint8_t>(v >> 8);
  t.kept[at + 1] = static_cast<std::uint8_t>(v);
}

void put_be32(tag::ProjectileTag& t, std::size_t at, std::uint32_t v) {
  put_be16(t, at, static_cast<std::uint16_t>(v >> 16));
  put_be16(t, at + 2, static_cast<std::uint16_t>(v));
}

// A definition that neither replaces (dud word 0), stains (word 10 is -1), damages (word 104 is
// -1) nor launches a group.
tag::ProjectileTag quiet_definition(std::uint32_t flags) {
  tag::ProjectileTag t;
  t.tag_id = TagId("prj0");
  t.header_word = flags;
  put_be32(t, 0, flags);
  put_be16(t, 10, 0xFFFF);
  put_be16(t, 104, 0xFFFF);
  return t;
}

struct DetonationWorld {
  EngineWorld world;
  std::uint32_t state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;

  explicit DetonationWorld(const tag::ProjectileTag& definition) {
    world.tag_tables.projectiles.insert_or_assign(definition.tag_id,
                                                  std::make_shared<const tag::ProjectileTag>(definition));
    ProjectileRecord p;
    p.id = 6;
    p.tag_id = definition.tag_id;
    p.body.model_handle = 77;
    p.x = 1000;
    p.y = 2000;
    p.z = 30;
    record_list_add(world.projectile_list.ids, p.id);
    world.projectile_list.records.push_back(p);
  }
  ProjectileRecord& record() { return world.projectile_list.records[0]; }

  EngineResult<std::optional<DetonationResult>> detonate(std::uint32_t id, std::vector<RngTraceEntry>& draws) {
    EngineResult<std::optional<DetonationResult>> out = std::optional<DetonationResult>{};
    draws = rng_trace_capture([&] {
      EngineWorldHost host(world, EngineRng(state, counts, total));
      out = host.detonate_projectile(id);
    });
    return out;
  }
};

std::vector<std::uint32_t> detonation_sites(const std::vector<RngTraceEntry>& draws) {
  std::vector<std::uint32_t> out;
  for (const RngTraceEntry& d : draws) out.push_back(d.site);
  return out;
}

TEST(EngineModelDetonation, NoRecordWithTheIdIsOkWithoutADraw) {
  DetonationWorld w(quiet_definition(0));
  std::vector<RngTraceEntry> draws;
  const auto result = w.detonate(5, draws);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->has_value());
  EXPECT_TRUE(draws.empty());
}

TEST(EngineModelDetonation, AMissingDefinitionIsNamed) {
  DetonationWorld w(quiet_definition(0));
  w.record().tag_id = TagId("gone");
  std::vector<RngTraceEntry> draws;
  const auto result = w.detonate(6, draws);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().reason, "proj gone not loaded");
  EXPECT_EQ(result.error().site, kDetonationNotLoadedSite);
}

TEST(EngineModelDetonation, AKeptRecordDrawsNothing) {
  DetonationWorld w(quiet_definition(0));
  w.record().flight.record_flags = kProjectileNoModelDetonation;
  std::vector<RngTraceEntry> draws;
  EXPECT_TRUE(w.detonate(6, draws));
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(w.record().flight.record_flags, kProjectileNoModelDetonation);

  // A definition that strikes its target detonates all the same.
  DetonationWorld strikes(quiet_definition(0x2000));
  strikes.record().flight.record_flags = kProjectileNoModelDetonation;
  EXPECT_TRUE(strikes.detonate(6, draws));
  EXPECT_EQ(detonation_sites(draws), (std::vector<std::uint32_t>{kDetonationSite}));
  EXPECT_EQ(strikes.record().flight.record_flags, kProjectileNoModelDetonation | kProjectileDetonated);
}

TEST(EngineModelDetonation, ADudWordOfZeroNeverReplaces) {
  DetonationWorld w(quiet_definition(0));
  std::vector<RngTraceEntry> draws;
  EXPECT_TRUE(w.detonate(6, draws));
  EXPECT_EQ(detonation_sites(draws), (std::vector<std::uint32_t>{kDetonationSite}));
  EXPECT_EQ(w.counts.count(kDetonationSite), 1u);
  EXPECT_EQ(w.record().flight.record_flags, kProjectileDetonated);
  EXPECT_TRUE(w.world.engine_events.empty());
}

TEST(EngineModelDetonation, ReplacementWithEffectsIsRefused) {
  for (const std::size_t at : {std::size_t{92}, std::size_t{96}}) {
    tag::ProjectileTag t = quiet_definition(0);
    put_be16(t, 42, 0xFFFF);
    put_be32(t, at, TagId("rplc").be());
    DetonationWorld w(t);
    std::vector<RngTraceEntry> draws;
    const auto result = w.detonate(6, draws);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().reason, "the replacement of an engine-model record without a simulation");
    EXPECT_EQ(result.error().site, kModelReplacementSite);
    EXPECT_EQ(detonation_sites(draws), (std::vector<std::uint32_t>{kDetonationSite}));
  }
}

TEST(EngineModelDetonation, ReplacementSpawnsAndLeavesTheRecordAsItWas) {
  tag::ProjectileTag t = quiet_definition(0);
  put_be16(t, 42, 0xFFFF);
  put_be16(t, 104, 3);  // damage is never reached when replaced
  DetonationWorld w(t);
  std::vector<RngTraceEntry> draws;
  EXPECT_TRUE(w.detonate(6, draws));
  EXPECT_EQ(w.record().flight.record_flags, 0);
  EXPECT_TRUE(w.world.monsters.empty());
}

TEST(EngineModelDetonation, TheDrawDecidesAgainstTheDudWord) {
  // State 1 steps to 1664525 + 1013904223 = 1015568748, whose high half is 15496.
  for (const auto& [word, replaced] : {std::pair<std::uint16_t, bool>{15497, true}, {15496, false}}) {
    tag::ProjectileTag t = quiet_definition(0);
    put_be16(t, 42, word);
    DetonationWorld w(t);
    std::vector<RngTraceEntry> draws;
    EXPECT_TRUE(w.detonate(6, draws));
    EXPECT_EQ(w.record().flight.record_flags, replaced ? 0 : kProjectileDetonated) << word;
  }
}

TEST(EngineModelDetonation, ALowRecordLeavesAStainMark) {
  tag::ProjectileTag t = quiet_definition(0);
  put_be16(t, 10, 4);
  put_be32(t, 4, TagId("coll").be());
  DetonationWorld w(t);
  w.record().flight.clearance = 1535;
  std::vector<RngTraceEntry> draws;
  EXPECT_TRUE(w.detonate(6, draws));
  EXPECT_EQ(detonation_sites(draws), (std::vector<std::uint32_t>{kDetonationSite, kDetonationStainSite}));
  ASSERT_EQ(w.world.engine_events.size(), 1u);
  const auto* stain = std::get_if<StainMesh>(&w.world.engine_events[0].data);
  ASSERT_NE(stain, nullptr);
  EXPECT_EQ(stain->stain.stain_word, static_cast<std::int32_t>(TagId("coll").be()));
  EXPECT_EQ(stain->stain.x, 1000);
  EXPECT_EQ(stain->stain.y, 2000);
  EXPECT_EQ(stain->stain.z, 30);
  EXPECT_EQ(stain->stain.stain_type, 4);
  EXPECT_EQ(stain->stain.random_word, static_cast<std::uint16_t>(w.state >> 16));

  // Too high, or a definition that keeps its speed: no mark and no second draw.
  DetonationWorld high(t);
  high.record().flight.clearance = 1536;
  EXPECT_TRUE(high.detonate(6, draws));
  EXPECT_EQ(detonation_sites(draws), (std::vector<std::uint32_t>{kDetonationSite}));
  EXPECT_TRUE(high.world.engine_events.empty());
  tag::ProjectileTag keeps = t;
  keeps.header_word = 0x2;
  DetonationWorld rolling(keeps);
  EXPECT_TRUE(rolling.detonate(6, draws));
  EXPECT_TRUE(rolling.world.engine_events.empty());
}

struct DetonationErrorCase {
  std::uint32_t flags;
  std::size_t word_at;
  std::uint32_t word;
  std::uint8_t state;
  bool fire;
  std::uint16_t owner;
  const char* text;
  std::uint32_t site;
};

TEST(EngineModelDetonation, EffectsThatNeedTheWholeWorldAreErrors) {
  const DetonationErrorCase cases[] = {
      {0, 104, 2, 0, false, 0xFFFF, "cause_damage of an engine-model record without a simulation", kModelDamageSite},
      {0, 16, 0x70726772, 2, false, 0xFFFF, "detonation group without an object", kModelGroupWithoutObjectSite},
      {0x10000000, 0, 0, 0, true, 0xFFFF, "try_to_start_fire of an engine-model record without a simulation",
       kModelFireSite},
      {0x8000000, 0, 0, 0, false, 3, "an engine-model record without a simulation shows its owner again",
       kModelOwnerShownSite},
  };
  for (const DetonationErrorCase& c : cases) {
    tag::ProjectileTag t = quiet_definition(c.flags);
    if (c.word_at == 16) {
      put_be32(t, 16, c.word);
    } else if (c.word_at != 0) {
      put_be16(t, c.word_at, static_cast<std::uint16_t>(c.word));
    }
    DetonationWorld w(t);
    w.record().state = c.state;
    w.world.fire_active = c.fire ? 1 : 0;
    w.record().flight.ownership[0] = c.owner;
    std::vector<RngTraceEntry> draws;
    const auto result = w.detonate(6, draws);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().reason, c.text);
    EXPECT_EQ(result.error().site, c.site);
    EXPECT_EQ(w.record().flight.record_flags, kProjectileDetonated);
  }
  // Without fire, or without an owner, those two pass.
  for (const std::uint32_t flags : {0x10000000u, 0x8000000u}) {
    DetonationWorld w(quiet_definition(flags));
    std::vector<RngTraceEntry> draws;
    EXPECT_TRUE(w.detonate(6, draws));
  }
}

TEST(EngineModelDetonation, TheDetonationGroupLeavesFromTheRecord) {
  const std::vector<std::uint8_t> bytes = testing::prgr_fixture({}).bytes();
  auto group = tag::projectile_group_decode(TagId("grp0"), bytes);
  ASSERT_TRUE(group);
  // The request's flags follow the definition's: 0x4 alone kept, with 0x2 they become 16 or 20.
  for (const auto& [flags, expected_flags] :
       {std::pair<std::uint32_t, std::uint32_t>{0x4, 0x4}, {0x2, 16}, {0x6, 20}, {0, 0}}) {
    tag::ProjectileTag t = quiet_definition(flags);
    put_be32(t, 16, TagId("grp0").be());
    DetonationWorld w(t);
    w.world.tag_tables.projectile_groups.insert_or_assign(
        TagId("grp0"), std::make_shared<const tag::ProjectileGroup>(*group));
    w.record().flight.extents = {0, 10, 31};
    std::vector<RngTraceEntry> draws;
    ASSERT_TRUE(w.detonate(6, draws));
    ASSERT_EQ(w.world.group_launches.size(), 1u) << flags;
    const ProjectileGroupLaunch& launch = w.world.group_launches[0];
    EXPECT_EQ(launch.group, TagId("grp0"));
    EXPECT_EQ(launch.flags, expected_flags);
    EXPECT_EQ(launch.object, 77u);
    EXPECT_EQ(launch.point, (WorldPoint{1000, 2000, 30 + 20}));
  }
}

}  // namespace
}  // namespace tamarack::sim
