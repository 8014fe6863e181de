// Making projectiles through the engine host: the creation budget, the nearest-monster target,
// the order of the draws, the fields of the flying record, the endings and every error.

#include "tamarack/sim/projectiles.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <functional>
#include <string>
#include <vector>

#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/flight_pass.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/sim/projectile_groups.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/object_physics.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/tag/unit.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;
using tamarack::testing::FieldTag;
using tamarack::testing::obje_fixture;
using tamarack::testing::proj_fixture;
namespace pf = tamarack::testing::proj_field;
namespace of = tamarack::testing::obje_field;

constexpr TagId kProj("pr00");
constexpr TagId kCollection("col0");
constexpr TagId kObject("obj0");

// A 16 × 16 cell world with one collection (key point 10, 20, 30) and monsters placed by the test.
struct ProjectileWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 12345;
  DrawCounts counts;
  std::uint64_t total = 0;

  ProjectileWorld() {
    Terrain& t = engine.terrain.mut();
    t.width = 16;
    t.height = 16;
    t.cell_words.assign(256, 0);
    t.model_owners.assign(256, -1);
    engine.terrain_flags.mut().assign(256, TerrainFlagEntry{0, 77});
    engine.grid_width = 16;
    engine.grid_height = 16;
    SequenceEntry entry;
    entry.views = 1;
    entry.frames = 2;
    entry.ticks_per_frame = 2;
    entry.period = 1;
    entry.key_values = {10, 20, 30};
    engine.sequence_tables.insert_or_assign(kCollection, SequenceTable{entry});
  }

  EngineRng rng() { return EngineRng(state, counts, total); }

  void define(TagId id, const FieldTag& proj, const FieldTag& obje = obje_fixture()) {
    auto decoded = tag::projectile_decode(id, proj.bytes());
    ASSERT_TRUE(decoded);
    TagTables& tables = engine.tag_tables;
    tables.projectiles.insert_or_assign(id, std::make_shared<const tag::ProjectileTag>(*decoded));
    auto object_tag = tag::object_tag_decode(kObject, obje.bytes());
    auto physics = tag::object_physics_decode(obje.bytes());
    ASSERT_TRUE(object_tag && physics);
    const ObjectDefinition object{*object_tag, *physics};
    tables.objects.insert_or_assign(kObject, std::make_shared<const ObjectDefinition>(object));
    tables.appearances.insert_or_assign(
        id, std::make_shared<const ProjectileAppearance>(build_projectile_appearance(object, {4, 8, 12})));
  }

  std::uint64_t add_monster(std::uint16_t id, std::int32_t x, std::int32_t y) {
    Monster m;
    m.id = id;
    m.x = x;
    m.y = y;
    m.body.model_handle = 500u + id;
    engine.monsters.push_back(m);
    return engine.monsters.size() - 1;
  }

  // Listed projectiles with ids 0 .. n − 1.
  void fill_ids(std::uint32_t n) {
    for (std::uint32_t id = 0; id < n; ++id) {
      ProjectileRecord p;
      p.id = static_cast<std::uint16_t>(id);
      record_list_add(engine.projectile_list.ids, p.id);
      engine.projectile_list.records.push_back(p);
    }
  }

  EngineResult<std::optional<std::uint32_t>> make(const ProjectileRequest& request) {
    EngineWorldHost host(engine, rng());
    return new_projectile(host, request);
  }

  const ProjectileRecord* listed(std::uint32_t serial) const {
    for (const ProjectileRecord& p : engine.projectile_list.records) {
      if (p.id == serial) return &p;
    }
    return nullptr;
  }
};

ProjectileRequest request_for(TagId id = kProj) {
  ProjectileRequest r;
  r.definition = id;
  r.point = WorldPoint{1000, 2000, 300};
  r.direction = {256, 0, -128};
  return r;
}

std::vector<std::uint32_t> sites_of(const std::vector<RngTraceEntry>& trace) {
  std::vector<std::uint32_t> out;
  for (const RngTraceEntry& e : trace) out.push_back(e.site);
  return out;
}

TEST(NewProjectile, DrawsInOrderAndFillsTheRecord) {
  ProjectileWorld w;
  FieldTag proj = proj_fixture("col0", "obj0");
  proj.u32(pf::kFlags, 0x200 | 0x800 | 0x20000000)
      .i16(pf::kSpeed, 100).i16(pf::kSpeedDelta, 50).i16(pf::kVelocityError, 3)
      .i16(pf::kLifetime, 40).i16(pf::kLifetimeDelta, 20).i16(pf::kDelay, 2).i16(pf::kDelayDelta, 5)
      .i16(pf::kStartValue, 256).i16(pf::kStartValueDelta, 10).u16(pf::kTrailRate, 9);
  FieldTag obje = obje_fixture(256);
  obje.u16(of::kVitality, 10).u16(of::kVitalityRange, 5).u16(of::kScaleDelta, 64);
  w.define(kProj, proj, obje);
  ProjectileRequest request = request_for();
  request.flags = 0x100 | 0x40 | 0x10;
  request.target_point = WorldPoint{5, 6, 7};
  request.facing = 0x1234;
  request.elevation = 0x0100;
  request.ownership = 77;

  EngineResult<std::optional<std::uint32_t>> made;
  const auto trace = rng_trace_capture([&] { made = w.make(request); });
  EXPECT_EQ(sites_of(trace), (std::vector<std::uint32_t>{290, 304, 306, 292, 293, 294, 298, 291, 305, 322, 318, 321, 296,
                                                         295, 297}));
  ASSERT_TRUE(made && *made);
  const ProjectileRecord* p = w.listed(**made);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->tag_id, kProj);
  EXPECT_EQ((WorldPoint{p->x, p->y, p->z}), request.point);
  EXPECT_EQ(p->body.kind, 3);
  EXPECT_GE(p->body.scale, 256);
  EXPECT_LT(p->body.scale, 256 + 64);
  const std::int32_t vx = p->velocity[0];
  EXPECT_GE(vx, 100 - 3);
  EXPECT_LE(vx, 150 + 3);
  EXPECT_EQ(p->flight.record_flags, 0x40 | 0x10 | 0x1) << "0x100 dropped, definition bit 29 copied";
  EXPECT_EQ(p->flight.has_target_point, 1u);
  EXPECT_EQ(p->flight.target_point, (WorldPoint{5, 6, 7}));
  EXPECT_GE(p->flight.lifetime, 40);
  EXPECT_LT(p->flight.lifetime, 60);
  EXPECT_GE(p->flight.delay, 2);
  EXPECT_EQ(p->state, 1) << "a delay makes it wait";
  EXPECT_EQ(p->body.model_state, 1);
  EXPECT_EQ(p->facing, 0x1234);
  EXPECT_EQ(p->flight.elevation, 0x0100);
  EXPECT_EQ(p->flight.ownership, (std::array<std::uint16_t, 4>{0xFFFF, 0xFFFF, 0xFFFF, 77}));
  EXPECT_EQ(p->owner_index, -1);
  EXPECT_EQ(p->flight.ignored_object, 0xFFFFFFFFu);
  EXPECT_EQ(p->flight.trail_rate, 9);
  EXPECT_EQ(p->flight.critical, 1) << "the engine host's projectiles are critical";
  EXPECT_EQ(p->flight.launch.present, 1u) << "the engine host fills the launch record";
  EXPECT_EQ(p->flight.launch.point, request.point);
  EXPECT_EQ(p->flight.launch.velocity[0], static_cast<std::int16_t>(p->velocity[0]));
  const auto scaled = [&](std::int32_t key) { return static_cast<std::int16_t>((key * p->body.scale) >> 8); };
  EXPECT_EQ(p->flight.extents, (std::array<std::int16_t, 3>{scaled(10), scaled(20), scaled(30)}));
  EXPECT_EQ(p->flight.shape_flags, p->flags & 0x1F0);
  EXPECT_EQ(p->flags & 0x110, 0u);
}

TEST(NewProjectile, SpeedAndVelocityWithoutRandomParts) {
  ProjectileWorld w;
  FieldTag proj = proj_fixture("col0", "obj0");
  proj.i16(pf::kSpeed, 200).u32(pf::kFlags, 0x2);
  w.define(kProj, proj);
  ProjectileRequest request = request_for();
  request.direction = {181, 181, -256};
  EngineResult<std::optional<std::uint32_t>> made;
  // Random frame, tick phase and view of the sequence are its only draws.
  const auto trace = rng_trace_capture([&] { made = w.make(request); });
  EXPECT_EQ(sites_of(trace), (std::vector<std::uint32_t>{322, 318, 321}));
  const ProjectileRecord* p = w.listed(**made);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->velocity, (std::array<std::int32_t, 3>{141, 141, -200}));
  EXPECT_EQ(p->flight.horizontal_speed, 199u);  // the rounded length of (141, 141)
  EXPECT_EQ(p->flight.record_flags, kRecordNoLifetime) << "both lifetime words 0";
  EXPECT_EQ(p->state, 0);
}

TEST(NewProjectile, StartStatesAndOwnership) {
  ProjectileWorld w;
  const std::uint64_t owner = w.add_monster(0x8001, 700, 700);
  w.engine.monsters[owner].flags = 1u << 28;
  w.engine.monsters[owner].flags2 = (1u << 12) | (1u << 1);
  w.engine.monsters[owner].owner = 3;
  w.engine.statistics.monster_entries = {42};
  w.define(kProj, proj_fixture("col0", "obj0"));
  ProjectileRequest request = request_for();
  request.flags = 0x04 | 0x08;
  request.owner = static_cast<std::uint16_t>(owner);
  request.ownership = 5;
  const auto made = w.make(request);
  ASSERT_TRUE(made && *made);
  const ProjectileRecord* p = w.listed(**made);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->state, 4) << "state 4 wins over waiting";
  EXPECT_EQ(p->flight.record_flags & 0xE0, 0xE0);
  EXPECT_EQ(p->flight.ownership, (std::array<std::uint16_t, 4>{0, 42, 3, 5}));
  EXPECT_EQ(p->owner_index, 0);
  EXPECT_EQ(p->owner_id, 0x8001);
  EXPECT_EQ(p->flight.ignored_object, 500u + 0x8001);
}

TEST(NewProjectile, ChildrenInheritFromTheirParentRecord) {
  ProjectileWorld w;
  w.add_monster(0x8005, 100, 100);
  ProjectileRecord parent;
  parent.id = 3;
  parent.flight.target_kind = kFlightTargetMonster;
  parent.flight.target_id = 0x8005;
  parent.flight.ownership = {1, 2, 3, 4};
  parent.flight.record_flags = 0xFF;
  record_list_add(w.engine.projectile_list.ids, 3);
  w.engine.projectile_list.records.push_back(parent);
  w.define(kProj, proj_fixture("col0", "obj0"));
  ProjectileRequest request = request_for();
  request.parent_record = 3;
  const auto made = w.make(request);
  ASSERT_TRUE(made && *made);
  const ProjectileRecord* p = w.listed(**made);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->flight.record_flags, 0xE0 | kRecordNoLifetime);
  EXPECT_EQ(p->flight.target_kind, kFlightTargetMonster);
  EXPECT_EQ(p->flight.target_id, 0x8005u);
  EXPECT_EQ(p->flight.ownership, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
}

struct BudgetCase {
  const char* name;
  std::uint32_t in_use;
  std::uint32_t flags;
  bool with_effects;
  bool created;
};

TEST(NewProjectile, CreationBudget) {
  const BudgetCase cases[] = {
      {"heavy at 924", 924, 0x8000, false, true},
      {"heavy at 925", 925, 0x8000, false, false},
      {"media surface at 925", 925, 0x200000, false, false},
      {"plain at 925", 925, 0, false, true},
      {"look-only at 984", 984, 0x10, false, true},
      {"look-only at 985", 985, 0x10, false, false},
      {"look-only with effects at 985", 985, 0x08, true, true},
      {"plain at 1023", 1023, 0, false, true},
      {"plain at 1024", 1024, 0, false, false},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectileWorld w;
    FieldTag proj = proj_fixture("col0", "obj0");
    proj.u32(pf::kFlags, c.flags);
    if (c.with_effects) proj.ref(16, "grp0");
    w.define(kProj, proj);
    w.fill_ids(c.in_use);
    const std::uint64_t draws = w.total;
    const auto made = w.make(request_for());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->has_value(), c.created);
    if (!c.created) {
      EXPECT_EQ(w.total, draws) << "a refusal draws nothing";
    }
  }
}

TEST(NewProjectile, EffectsLetLookOnlyProjectilesPass) {
  const std::vector<std::pair<const char*, std::function<void(FieldTag&, FieldTag&)>>> effects = {
      {"word 104", [](FieldTag& p, FieldTag&) { p.i16(pf::kEffectWord, 0); }},
      {"flag 0x4", [](FieldTag& p, FieldTag&) { p.u32(pf::kFlags, 0x10 | 0x4); }},
      {"obje word 2", [](FieldTag&, FieldTag& o) { o.u16(of::kEffectWord, 1); }},
      {"reference 144", [](FieldTag& p, FieldTag&) { p.ref(144, "any0"); }},
      {"reference 124", [](FieldTag& p, FieldTag&) { p.ref(124, "any0"); }},
  };
  for (const auto& [name, set] : effects) {
    SCOPED_TRACE(name);
    ProjectileWorld w;
    FieldTag proj = proj_fixture("col0", "obj0");
    proj.u32(pf::kFlags, 0x10);
    FieldTag obje = obje_fixture();
    set(proj, obje);
    w.define(kProj, proj, obje);
    w.fill_ids(1000);
    const auto made = w.make(request_for());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->has_value());
  }
}

struct AutoTargetCase {
  const char* name;
  std::int16_t radius;
  std::int16_t inner;
  WorldPoint start;
  std::vector<std::pair<std::int32_t, std::int32_t>> monsters;
  std::optional<std::size_t> chosen;
};

TEST(NewProjectile, AutoTarget) {
  const AutoTargetCase cases[] = {
      {"radius 0 searches 9 × 9", 0, 0, {4 * 512 + 256, 4 * 512 + 256, 0}, {{8 * 512 + 10, 4 * 512}, {9 * 512, 4 * 512}}, 0},
      {"outside the window", 0, 0, {4 * 512 + 256, 4 * 512 + 256, 0}, {{9 * 512 + 10, 4 * 512}}, std::nullopt},
      {"clamped at the corner", 0, 0, {100, 100, 0}, {{8 * 512 + 5, 8 * 512 + 5}, {9 * 512, 100}}, 0},
      {"nearest wins", 2, 0, {5 * 512, 5 * 512, 0}, {{5 * 512 + 900, 5 * 512}, {5 * 512 + 300, 5 * 512}}, 1},
      {"first of equal distances", 2, 0, {5 * 512, 5 * 512, 0}, {{5 * 512 + 300, 5 * 512}, {5 * 512 - 300, 5 * 512}}, 1},
      {"inner cells skipped", 2, 1, {5 * 512 + 256, 5 * 512 + 256, 0}, {{5 * 512 + 256, 5 * 512 + 300}, {7 * 512, 7 * 512}}, 1},
      {"nothing near", 2, 0, {5 * 512, 5 * 512, 0}, {}, std::nullopt},
  };
  for (const AutoTargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectileWorld w;
    FieldTag proj = proj_fixture("col0", "obj0");
    proj.u32(pf::kFlags, 0x02000000).i16(pf::kTargetRadius, c.radius).i16(pf::kTargetInner, c.inner);
    w.define(kProj, proj);
    for (std::size_t k = 0; k < c.monsters.size(); ++k) {
      w.add_monster(static_cast<std::uint16_t>(0x8001 + k), c.monsters[k].first, c.monsters[k].second);
    }
    ProjectileRequest request = request_for();
    request.point = c.start;
    const auto made = w.make(request);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->has_value(), c.chosen.has_value());
    if (!c.chosen) continue;
    const ProjectileRecord* p = w.listed(**made);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->flight.target_kind, kFlightTargetMonster);
    EXPECT_EQ(p->flight.target_id, 0x8001u + *c.chosen);
    EXPECT_NE(w.engine.monsters[*c.chosen].body.object_flags & kBodyTickMark, 0u) << "the target is marked";
  }
}

// A host whose grid reports a monster index that its monster list does not have.
class StrayCellHost final : public EngineHostBase {
 public:
  explicit StrayCellHost(ProjectileWorld& w) : EngineHostBase(w.engine, w.engine.projectile_list), rng_(w.rng()) {}

  std::vector<CellThing> cell_monsters(std::int32_t column, std::int32_t row) const override {
    if (column != 5 || row != 5) return {};
    return {CellThing{5 * 512, 5 * 512, 0, 9}};
  }
  EngineRng rng() override { return rng_; }
  std::optional<ObjectSnapshot> object_snapshot(std::uint32_t) const override { return std::nullopt; }
  std::optional<ProjectileSummary> projectile_summary(std::int16_t) const override { return std::nullopt; }
  std::uint16_t option_bits() const override { return 0; }
  ProjectileIdUsage projectile_id_usage() const override { return {}; }
  std::uint32_t add_projectile(ProjectileRecord) override { return 0; }
  ProjectileRecord* projectile_mut(std::int32_t) override { return nullptr; }
  void refresh_collision_list() override {}
  bool flight_flag() const override { return true; }
  void push_effect(const ProjectileGroupLaunch&, std::uint16_t) override {}
  bool object_flag_clear(std::uint32_t) const override { return true; }
  std::uint16_t object_word(std::uint32_t) const override { return 0; }
  void push_event(WorldEvent) override {}
  void set_projectile_target(std::int32_t, const ProjectileTarget&) override {}
  EngineResult<std::optional<DetonationResult>> detonate_projectile(std::uint32_t) override {
    return std::optional<DetonationResult>{};
  }
  void delete_projectile(std::int32_t) override {}

 private:
  EngineRng rng_;
};

TEST(NewProjectile, AutoTargetTheHostCannotDescribe) {
  ProjectileWorld w;
  FieldTag proj = proj_fixture("col0", "obj0");
  proj.u32(pf::kFlags, 0x02000000).i16(pf::kTargetRadius, 2);
  w.define(kProj, proj);
  StrayCellHost host(w);
  ProjectileRequest request = request_for();
  request.point = {5 * 512, 5 * 512, 0};
  const auto made = new_projectile(host, request);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), (EngineError{"target monster 9 not modelled", 307}));
}

TEST(NewProjectile, AutoTargetPassesOverMarkedMonsters) {
  ProjectileWorld w;
  FieldTag proj = proj_fixture("col0", "obj0");
  proj.u32(pf::kFlags, 0x02000000).i16(pf::kTargetRadius, 2);
  w.define(kProj, proj);
  w.add_monster(0x8001, 5 * 512 + 100, 5 * 512);
  w.add_monster(0x8002, 5 * 512 + 600, 5 * 512);
  ProjectileRequest request = request_for();
  request.point = {5 * 512, 5 * 512, 0};
  const auto first = w.make(request);
  const auto second = w.make(request);
  ASSERT_TRUE(first && *first && second && *second);
  ASSERT_NE(w.listed(**first), nullptr);
  ASSERT_NE(w.listed(**second), nullptr);
  EXPECT_EQ(w.listed(**first)->flight.target_id, 0x8001u);
  EXPECT_EQ(w.listed(**second)->flight.target_id, 0x8002u) << "the first target carries this tick's mark";
}

TEST(NewProjectile, Endings) {
  struct Ending {
    const char* name;
    std::uint32_t flags;
    bool with_target;
    bool kept;
  };
  const Ending endings[] = {
      {"plain", 0, false, true},
      {"detonates at once", 0x80000000, false, false},
      {"instant hit without a target", 0x2000, false, false},
      {"instant hit on a target", 0x2000, true, false},
      {"lightning without a bolt", 0x01000000, false, false},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    ProjectileWorld w;
    const std::uint64_t target = w.add_monster(0x8001, 3000, 3000);
    FieldTag proj = proj_fixture("col0", "obj0");
    proj.u32(pf::kFlags, e.flags);
    w.define(kProj, proj);
    ProjectileRequest request = request_for();
    if (e.with_target) request.target = static_cast<std::uint16_t>(target);
    const auto made = w.make(request);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->has_value(), e.kept);
    EXPECT_EQ(w.engine.projectile_list.records.size(), e.kept ? 1u : 0u);
    if (!e.kept) {
      EXPECT_EQ(w.engine.free_model_handles.size(), 1u) << "its object's handle is given back";
    }
  }
}

TEST(NewProjectile, StartsAtItsTargetAndOnTheMediaSurface) {
  ProjectileWorld w;
  const std::uint64_t target = w.add_monster(0x8001, 3000, 3100);
  FieldTag proj = proj_fixture("col0", "obj0");
  proj.u32(pf::kFlags, 0x20000000 | 0x200000);
  w.define(kProj, proj);
  ProjectileRequest request = request_for();
  request.target = static_cast<std::uint16_t>(target);
  const auto made = w.make(request);
  ASSERT_TRUE(made && *made);
  const ProjectileRecord* p = w.listed(**made);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((WorldPoint{p->x, p->y, p->z}), (WorldPoint{3000, 3100, 77})) << "x, y of the target, z of the media";
  EXPECT_EQ(p->flags & 0x4004000, 0x4004000u);
  EXPECT_EQ(p->flight.media_ground, 0);
}

struct ErrorCase {
  const char* name;
  std::function<void(ProjectileWorld&, ProjectileRequest&)> setup;
  EngineError error;
};

TEST(NewProjectile, Errors) {
  const ErrorCase cases[] = {
      {"not loaded", [](ProjectileWorld&, ProjectileRequest& r) { r.definition = TagId("none"); },
       {"proj none (or its obje) not loaded", 299}},
      {"no obje", [](ProjectileWorld& w, ProjectileRequest&) { w.define(kProj, proj_fixture("col0", "")); },
       {"proj pr00 has no obje", 301}},
      {"obje not loaded", [](ProjectileWorld& w, ProjectileRequest&) { w.engine.tag_tables.objects.erase(kObject); },
       {"obje obj0 not loaded", 301}},
      {"no collection", [](ProjectileWorld& w, ProjectileRequest&) { w.define(kProj, proj_fixture("", "obj0")); },
       {"proj pr00 has no collection", 300}},
      {"owner", [](ProjectileWorld&, ProjectileRequest& r) { r.owner = 40; }, {"owner monster 40 not modelled", 302}},
      {"parent record", [](ProjectileWorld&, ProjectileRequest& r) { r.parent_record = 9; },
       {"parent record 9 not modelled", 303}},
      {"target", [](ProjectileWorld&, ProjectileRequest& r) { r.target = 41; }, {"target monster 41 not modelled", 308}},
      {"lightning target",
       [](ProjectileWorld& w, ProjectileRequest& r) {
         FieldTag proj = proj_fixture("col0", "obj0");
         proj.u32(pf::kFlags, 0x01000000);
         w.define(kProj, proj);
         ProjectileRecord parent;
         parent.id = 2;
         parent.flight.target_kind = kFlightTargetMonster;
         parent.flight.target_id = 0x8123;
         record_list_add(w.engine.projectile_list.ids, 2);
         w.engine.projectile_list.records.push_back(parent);
         r.parent_record = 2;
       },
       {"lightning target 33059 not modelled", 210}},
      {"the sequence's error", [](ProjectileWorld& w, ProjectileRequest&) { w.engine.sequence_tables.erase(kCollection); },
       {"collection without sequences", 320}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectileWorld w;
    w.define(kProj, proj_fixture("col0", "obj0"));
    ProjectileRequest request = request_for();
    c.setup(w, request);
    const auto made = w.make(request);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), c.error);
    EXPECT_TRUE(w.engine.projectile_list.records.size() <= 1) << "nothing new is registered";
  }
}

TEST(NewProjectile, TheFlightHostRecordsItsTickAndSerial) {
  SimWorld world;
  ProjectileWorld w;
  w.define(kProj, proj_fixture("col0", "obj0"));
  world.engine = std::move(w.engine);
  world.tick = 55;
  const auto made = new_projectile(world, request_for());
  ASSERT_TRUE(made && *made);
  ASSERT_EQ(world.front.projectile_list.records.size(), 1u);
  const ProjectileRecord& p = world.front.projectile_list.records[0];
  EXPECT_EQ(p.stamp_tick, 55u);
  EXPECT_EQ(p.world_serial, 1u);
  EXPECT_EQ(p.flight.critical, 1);
  EXPECT_EQ(p.flight.launch.present, 0u) << "the flight host reports the launch as an event";
  ASSERT_FALSE(world.front.world_events.empty());
  EXPECT_EQ(world.front.world_events.back().kind(), 11);
}

// Projectile groups.

constexpr TagId kGroup("grp0");
constexpr TagId kSecond("pr01");
constexpr std::uint16_t kSourceId = 0x8009;
constexpr std::uint32_t kSourceHandle = 500u + kSourceId;

using tamarack::testing::GroupPartFixture;
using tamarack::testing::prgr_fixture;

// A world with the projectiles pr00 and pr01 and a monster source at (4000, 4000), height 100,
// showing sequence 0 of the collection (key point 10, 20, 30 at scale 256).
struct GroupWorld : ProjectileWorld {
  GroupWorld() {
    define(kProj, proj_fixture("col0", "obj0"));
    define(kSecond, proj_fixture("col0", "obj0"));
    source = add_monster(kSourceId, 4000, 4000);
    BodyRecord& body = engine.monsters[source].body;
    body.collection_id = kCollection;
    body.sequence_index = 0;
    body.scale = 256;
    body.height = 100;
  }

  void group(const FieldTag& prgr) {
    auto decoded = tag::projectile_group_decode(kGroup, prgr.bytes());
    ASSERT_TRUE(decoded);
    engine.tag_tables.projectile_groups.insert_or_assign(kGroup, std::make_shared<const tag::ProjectileGroup>(*decoded));
  }

  EngineResult<void> launch(const GroupRequest& request) {
    EngineWorldHost host(engine, rng());
    return new_projectile_group(host, request);
  }

  // The next draw of the generator as it stands.
  std::uint16_t next_draw() const { return static_cast<std::uint16_t>(rng_step(state) >> 16); }

  std::uint64_t source = 0;
};

GroupRequest group_request() {
  GroupRequest r;
  r.group = kGroup;
  r.parent_object = kSourceHandle;
  r.source_object = kSourceHandle;
  r.point = WorldPoint{4000, 4000, 100};
  r.aim_length = 256;
  return r;
}

TEST(ProjectileGroup, MembersDrawInOrder) {
  GroupWorld w;
  w.group(prgr_fixture({{"pr00", "", 2, 0}, {"pr00", "", 0, 1}}));
  EngineResult<void> launched;
  const auto trace = rng_trace_capture([&] { launched = w.launch(group_request()); });
  ASSERT_TRUE(launched);
  const std::vector<std::uint32_t> member = {159, 17, 16, 322, 318, 321};
  std::vector<std::uint32_t> expected = member;
  expected.insert(expected.end(), member.begin(), member.end());
  expected.push_back(155);  // a positive delta draws the count, here 0
  EXPECT_EQ(sites_of(trace), expected);
  ASSERT_EQ(w.engine.projectile_list.records.size(), 2u);
  for (const ProjectileRecord& p : w.engine.projectile_list.records) {
    EXPECT_GE(p.x, 4000 - 10);
    EXPECT_LT(p.x, 4000 + 10);
    EXPECT_GE(p.y, 4000 - 10);
    EXPECT_LT(p.y, 4000 + 10);
    EXPECT_EQ(p.z, 100 + 2 * 20) << "height fraction 0 of the key-point span";
    EXPECT_EQ(p.flight.ownership[3], 256);
    EXPECT_EQ(p.flight.ownership[0], w.source) << "a monster source owns its members";
  }
  ASSERT_EQ(w.engine.group_launches.size(), 1u);
  EXPECT_EQ(w.engine.group_launches[0].media_height, 77);
  EXPECT_EQ(w.engine.group_launches[0].group, kGroup);
}

TEST(ProjectileGroup, AbsentProjectilesAreSkippedWithTheirDraw) {
  GroupWorld w;
  w.group(prgr_fixture({{"", "", 3, 0, 0xFFFF}}));
  EngineResult<void> launched;
  const auto trace = rng_trace_capture([&] { launched = w.launch(group_request()); });
  ASSERT_TRUE(launched);
  EXPECT_EQ(sites_of(trace), (std::vector<std::uint32_t>{159, 159, 159}));
  EXPECT_TRUE(w.engine.projectile_list.records.empty());
}

TEST(ProjectileGroup, ChanceChoosesTheProjectile) {
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "draw at the chance" : "draw above the chance");
    GroupWorld w;
    const std::uint16_t r = w.next_draw();
    ASSERT_GT(r, 0);
    w.group(prgr_fixture({{"pr00", "pr01", 1, 0, static_cast<std::uint16_t>(first ? r : r - 1)}}));
    EngineResult<void> launched;
    const auto trace = rng_trace_capture([&] { launched = w.launch(group_request()); });
    ASSERT_TRUE(launched);
    ASSERT_EQ(w.engine.projectile_list.records.size(), 1u);
    EXPECT_EQ(w.engine.projectile_list.records[0].tag_id, first ? kProj : kSecond);
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[1].site, first ? 17u : 215u);
    EXPECT_EQ(trace[2].site, first ? 16u : 214u);
  }
}

TEST(ProjectileGroup, StaggeredMembersWait) {
  GroupWorld w;
  w.group(prgr_fixture({{"pr00", "", 3, 0}}));
  GroupRequest request = group_request();
  request.flags = kGroupStagger;
  EngineResult<void> launched;
  const auto trace = rng_trace_capture([&] { launched = w.launch(request); });
  ASSERT_TRUE(launched);
  const std::vector<std::uint32_t> member = {159, 17, 16, 322, 318, 321, 12};
  std::vector<std::uint32_t> expected;
  for (int k = 0; k < 3; ++k) expected.insert(expected.end(), member.begin(), member.end());
  EXPECT_EQ(sites_of(trace), expected);
  ASSERT_EQ(w.engine.projectile_list.records.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const ProjectileRecord& p = w.engine.projectile_list.records[k];
    const std::uint32_t r = rng_step(trace[7 * k + 6].state) >> 16;
    EXPECT_EQ(p.flight.delay, (r * 30) >> 16);
    EXPECT_LT(p.flight.delay, 30);
    EXPECT_EQ(p.state, 1);
  }
}

TEST(ProjectileGroup, ASourceWithoutKeyPointPlacesMembersOnIt) {
  GroupWorld w;
  w.engine.monsters[w.source].body.sequence_index = kNoSequenceIndex;
  w.group(prgr_fixture({{"pr00", "", 2, 0, 0xFFFF, 0, 64, 0}}));
  EngineResult<void> launched;
  const auto trace = rng_trace_capture([&] { launched = w.launch(group_request()); });
  ASSERT_TRUE(launched);
  EXPECT_EQ(sites_of(trace), (std::vector<std::uint32_t>{159, 322, 318, 321, 159, 322, 318, 321}));
  for (const ProjectileRecord& p : w.engine.projectile_list.records) {
    EXPECT_EQ((WorldPoint{p.x, p.y, p.z}), (WorldPoint{4000, 4000, 100}));
  }
}

TEST(ProjectileGroup, RequestPointDirectionAndOwner) {
  GroupWorld w;
  const std::uint64_t other = w.add_monster(0x8010, 100, 100);
  w.group(prgr_fixture({{"pr00", "", 1, 0}}));
  GroupRequest request = group_request();
  request.flags = kGroupAtPoint | kGroupUseDirection | kGroupStateFour;
  request.point = WorldPoint{1234, 2345, 60};
  request.direction = {256, 0, 0};
  request.owner = static_cast<std::uint16_t>(other);
  ASSERT_TRUE(w.launch(request));
  ASSERT_EQ(w.engine.projectile_list.records.size(), 1u);
  const ProjectileRecord& p = w.engine.projectile_list.records[0];
  EXPECT_EQ((WorldPoint{p.x, p.y, p.z}), request.point);
  EXPECT_EQ(p.flight.ownership[0], other) << "the request's owner replaces the source";
  EXPECT_EQ(p.state, 4) << "member request flag 0x08";
}

TEST(ProjectileGroup, GlobalProjectileMembers) {
  GroupWorld w;
  w.group(prgr_fixture({{"pr00", "", 1, 0}}));
  GroupRequest request = group_request();
  request.flags = kGroupGlobalMembers;
  const auto missing = w.launch(request);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (EngineError{"group flag 4: the global projectile indc not loaded", 11}));
  w.define(kGlobalProjectile, proj_fixture("col0", "obj0"));
  ASSERT_TRUE(w.launch(request));
  ASSERT_EQ(w.engine.projectile_list.records.size(), 1u);
  const ProjectileRecord& p = w.engine.projectile_list.records[0];
  EXPECT_EQ(p.tag_id, kGlobalProjectile);
  EXPECT_EQ(p.state, 1) << "member request flag 0x04";
  EXPECT_EQ(p.flight.record_flags & 0x06, 0x06);
}

TEST(ProjectileGroup, Errors) {
  struct Case {
    const char* name;
    std::vector<GroupPartFixture> parts;
    std::function<void(GroupWorld&, GroupRequest&)> setup;
    EngineError error;
  };
  const Case cases[] = {
      {"group", {}, [](GroupWorld&, GroupRequest& r) { r.group = TagId("none"); }, {"prgr none not loaded", 158}},
      {"negative count", {{"pr00", "", -1, 0}}, [](GroupWorld&, GroupRequest&) {}, {"negative part count", 157}},
      {"member", {{"pr09", "", 1, 0}}, [](GroupWorld&, GroupRequest&) {}, {"proj pr09 not loaded", 14}},
      {"source", {{"pr00", "", 1, 0}}, [](GroupWorld&, GroupRequest& r) { r.source_object = 777; },
       {"group source object 777 not modelled", 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupWorld w;
    w.group(prgr_fixture(c.parts));
    GroupRequest request = group_request();
    c.setup(w, request);
    const auto launched = w.launch(request);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), c.error);
  }
}

TEST(ProjectileGroup, MediaSplashRequest) {
  ProjectileRecord record;
  record.x = 700;
  record.y = 800;
  record.velocity = {5, -6, -7};
  record.body.model_handle = 99;
  record.flight.ownership[0] = 4;
  MediaSplashGroups groups{};
  groups[3] = TagId("spl0");

  const auto none = media_splash_request(std::nullopt, record, 3, 10);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (EngineError{"projectile entered media, media group type 3, without a media definition", 238}));
  for (const std::uint32_t type : {2u, 16u}) {
    const auto missing = media_splash_request(groups, record, type, 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              (EngineError{fmt::format("projectile entered media: media group type {} has no group (-1)", type), 237}));
  }
  const auto made = media_splash_request(groups, record, 3, 10);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->flags, 0x03u);
  EXPECT_EQ(made->group, TagId("spl0"));
  EXPECT_EQ(made->source_object, 99u);
  EXPECT_EQ(made->parent_object, 99u);
  EXPECT_EQ(made->point, (WorldPoint{700, 800, 10}));
  EXPECT_EQ(made->owner, 4);
  EXPECT_EQ(made->direction, (std::array<std::int16_t, 3>{5, -6, 14}));
  record.state = kModelStateNoBody;
  EXPECT_EQ(media_splash_request(groups, record, 3, 10)->source_object, 0xFFFFFFFFu);
}
TEST(ProjectileGroup, ASplashFromAFlyingRecordLinksItsMembers) {
  GroupWorld w;
  w.group(prgr_fixture({{"pr00", "", 1, 0}}));
  SimWorld world;
  world.engine = std::move(w.engine);
  world.engine.media_splash_groups = MediaSplashGroups{};
  (*world.engine.media_splash_groups)[2] = kGroup;
  world.engine.media_grid.surface_heights.assign(256, 0);
  world.engine.media_grid.surface_heights[3 + 2 * 16] = -40;
  ProjectileRecord flying;
  flying.id = 12;
  flying.x = 3 * 512 + 5;
  flying.y = 2 * 512 + 7;
  flying.velocity = {3, 4, -9};
  flying.body.model_handle = 900;
  flying.flight.ownership = {0, 7, 8, 9};  // owned by the source monster
  flying.flight.critical = 0;
  ASSERT_TRUE(projectile_entered_media(world, flying, 31, 2));
  ASSERT_EQ(world.front.projectile_list.records.size(), 1u);
  const ProjectileRecord& member = world.front.projectile_list.records[0];
  EXPECT_EQ((WorldPoint{member.x, member.y, member.z}), (WorldPoint{flying.x, flying.y, -40})) << "at the media surface";
  EXPECT_EQ(member.flight.ownership, flying.flight.ownership) << "its parent record is the flying one";
  EXPECT_EQ(member.stamp_tick, 31u);
  EXPECT_EQ(member.flight.critical, 0) << "the flying record's critical byte";
  EXPECT_EQ(projectile_entered_media(world, flying, 31, 5).error().site, 237u);
}

TEST(ProjectileGroup, ARequestsLikenessStandsForItsSource) {
  GroupWorld w;
  w.group(prgr_fixture({{"pr00", "", 1, 0}}));
  GroupRequest request = group_request();
  request.source_object = 777;  // nothing the host can find
  EXPECT_EQ(w.launch(request).error().site, 15u);
  ObjectSnapshot likeness;
  likeness.x = 6000;
  likeness.y = 7000;
  likeness.height = 30;
  likeness.key_point = std::array<std::int16_t, 3>{0, 5, 9};
  request.likeness = likeness;
  ASSERT_TRUE(w.launch(request));
  ASSERT_EQ(w.engine.projectile_list.records.size(), 1u);
  const ProjectileRecord& p = w.engine.projectile_list.records[0];
  EXPECT_EQ((WorldPoint{p.x, p.y, p.z}), (WorldPoint{6000, 7000, 30 + 2 * 5})) << "its key point, no spread";
}

// A fade record whose countdown ends spawns its group in its likeness: from the key point of its
// sequence at its point, owned by the identifier it names as its source.
TEST(ProjectileGroup, AFadeRecordSpawnsItsGroupInItsLikeness) {
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "a source identifier" : "none");
    GroupWorld w;
    w.group(prgr_fixture({{"pr00", "", 2, 0}}));
    SimWorld world = new_sim_world(7);
    world.engine_error.reset();
    world.engine = std::move(w.engine);
    world.engine.gameplay_version = 1711;
    auto mesh = std::make_shared<TerrainMeshRecord>();
    mesh->columns = 16;
    mesh->rows = 16;
    mesh->cells.assign(256, TerrainMeshCell{});
    world.front.terrain_mesh_a = mesh;
    GroupRecord record;
    record.id = 30;
    record.countdown = 1;
    record.fading = 1;
    record.end_group = kGroup;
    record.body.model_handle = 900;
    record.body.collection_id = kCollection;
    record.body.sequence_index = 0;
    record.body.scale = 512;
    record.body.height = 50;
    record.x = 6000;
    record.y = 6500;
    if (named) record.source = static_cast<std::uint16_t>(w.source);
    world.engine.group_records.records.push_back(record);
    record_list_add(world.engine.group_records.ids, record.id);
    update_flight(world, 1);
    ASSERT_FALSE(world.engine_error) << world.engine_error->reason;
    EXPECT_EQ(world.engine.group_records.records[0].fading, 0);
    ASSERT_EQ(world.front.projectile_list.records.size(), 2u);
    for (const ProjectileRecord& p : world.front.projectile_list.records) {
      EXPECT_GE(p.x, 6000 - 20) << "key point x 10 at scale 512";
      EXPECT_LT(p.x, 6000 + 20);
      EXPECT_GE(p.y, 6500 - 20);
      EXPECT_LT(p.y, 6500 + 20);
      EXPECT_EQ(p.z, 50 + 2 * 40);
      EXPECT_EQ(p.flight.ownership[0], named ? w.source : 0xFFFF);
    }
  }
}

}  // namespace
}  // namespace tamarack::sim
