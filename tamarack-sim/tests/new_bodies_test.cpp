#include "tamarack/sim/new_bodies.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_queries.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

struct Bodies : ::testing::Test {
  EngineRng rng() { return EngineRng(state, counts, total); }

  EngineWorld engine;
  std::uint32_t state = 0;
  DrawCounts counts;
  std::uint64_t total = 0;
};

TEST_F(Bodies, FreeSlotsAndTheIdCounter) {
  engine.monsters.resize(3);
  for (Monster& m : engine.monsters) m.id = 5;
  engine.monsters[1].id = 0;
  engine.spatial_grid.active = 1;
  engine.next_monster_id_counter = 0x7FFF;
  EXPECT_EQ(take_free_monster_slot(engine), (MonsterSlot{1, 0xFFFF}));
  EXPECT_EQ(engine.next_monster_id_counter, 0);
  EXPECT_EQ(engine.spatial_grid.active, 0);
  EXPECT_EQ(take_free_monster_slot(engine), (MonsterSlot{1, 0x8000})) << "the caller fills the slot";
}

TEST_F(Bodies, ANewSlotUpToFourHundred) {
  engine.monsters.resize(399);
  for (Monster& m : engine.monsters) m.id = 1;
  engine.next_monster_id_counter = 7;
  EXPECT_EQ(take_free_monster_slot(engine), (MonsterSlot{399, 0x8007}));
  ASSERT_EQ(engine.monsters.size(), 400u);
  EXPECT_EQ(engine.monsters[399].index, 399u);
  engine.monsters[399].id = 1;
  EXPECT_EQ(take_free_monster_slot(engine), std::nullopt);
  EXPECT_EQ(engine.next_monster_id_counter, 8) << "no slot, no id";
  EXPECT_EQ(engine.monsters.size(), 400u);
}

TEST_F(Bodies, HandlesSerialsAndVitality) {
  engine.free_model_handles = {9, 4};
  engine.model_handle_counter = 20;
  engine.model_serial_counter = 0x7FFF;
  const BodyRecord first = model_record_builder(engine, packed_body_fields(0, 50, 0), TagId("col0"), 256, {1, 2, -7}, rng());
  EXPECT_EQ(first.model_handle, 4u);
  EXPECT_EQ(first.serial_word, 1);
  EXPECT_EQ(engine.model_serial_counter, 0);
  EXPECT_EQ(first.vitality, 50);
  EXPECT_EQ(first.maximum_vitality, 50);
  EXPECT_EQ(total, 0u) << "range 0 draws nothing";
  EXPECT_EQ(first.height, -7);
  EXPECT_EQ(first.collection_id, TagId("col0"));
  EXPECT_EQ(first.scale, 256);
  EXPECT_EQ(first.object_flags, 0u);
  EXPECT_EQ(first.sequence_index, kNoSequenceIndex);
  EXPECT_EQ(first.fade_byte, 2);

  const BodyRecord second = model_record_builder(engine, packed_body_fields(0x10, 50, 100), TagId("col0"), 256, {}, rng());
  EXPECT_EQ(second.model_handle, 9u);
  EXPECT_EQ(second.serial_word, static_cast<std::int16_t>(0x8000)) << "counter 0 gives 0x8000";
  EXPECT_EQ(second.vitality, 50 + (15470 * 100 >> 16)) << "the first draw from state 0 is 15470";
  EXPECT_EQ(counts.count(kBodyVitalitySite), 1u);
  EXPECT_EQ(second.object_flags, 0x400u);

  const BodyRecord third = model_record_builder(engine, packed_body_fields(0, 50, -5), TagId("col0"), 256, {}, rng());
  EXPECT_EQ(third.model_handle, 20u);
  EXPECT_EQ(engine.model_handle_counter, 21u);
  EXPECT_EQ(third.vitality, 50) << "a negative range draws nothing";
  EXPECT_EQ(total, 1u);
}

TEST_F(Bodies, AHandedOutHandleLeavesTheFlightRecords) {
  engine.free_model_handles = {4};
  engine.model_handle_counter = 0x10000;
  engine.flight_records.insert(4, FlightSnapshot{}, false);
  engine.flight_records.insert(0x10000, FlightSnapshot{}, false);
  engine.flight_records.insert(7, FlightSnapshot{}, false);
  model_record_builder(engine, packed_body_fields(0, 50, 0), TagId("col0"), 256, {}, rng());
  model_record_builder(engine, packed_body_fields(0, 50, 0), TagId("col0"), 256, {}, rng());
  ASSERT_EQ(engine.flight_records.records().size(), 1u);
  EXPECT_EQ(engine.flight_records.records()[0].handle, 7u);
}

// A 2 × 2 cell map whose cell (1, 0) holds media up to height 100, spans 10..14 in rows 0 to 7.
void media_map(EngineWorld& engine) {
  Terrain& terrain = engine.terrain.mut();
  terrain.width = 2;
  terrain.height = 2;
  terrain.vertex_flags = {0, 0x0800, 0, 0};
  MediaGrid& media = engine.media_grid;
  media.width = 16;
  media.height = 16;
  media.rows.assign(16, {});
  for (std::size_t r = 0; r < 8; ++r) media.rows[r] = {10, 14};
  media.surface_heights = {0, 100, 0, 0};
}

TEST_F(Bodies, TheMediaTest) {
  media_map(engine);
  struct Case {
    WorldPoint point;
    bool submerged;
  };
  // Inside a row after an odd number of boundaries below the column: columns 11 to 14.
  const Case cases[] = {
      {{11 * 64, 0, 99}, true},  {{11 * 64, 0, 100}, false}, {{15 * 64, 0, 0}, false},
      {{10 * 64, 0, 0}, false},  {{11 * 64, 8 * 64, 0}, false}, {{-1, 0, 0}, false},
      {{14 * 64 + 63, 7 * 64, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(point_submerged(engine, c.point), c.submerged) << c.point.x << "," << c.point.y << "," << c.point.z;
  }
  const BodyRecord body = model_record_builder(engine, packed_body_fields(0x10, 1, 0), TagId("col0"), 256, {11 * 64, 0, 0}, rng());
  EXPECT_EQ(body.object_flags, 0x4C0u);
}

TEST_F(Bodies, TheMarkerIdIsKeptUnlessAnotherBodyHasIt) {
  engine.model_serial_counter = 0x0123;
  Monster a;
  a.id = 1;
  a.body.model_handle = 3;
  a.body.serial_word = 40;
  engine.monsters = {a};
  std::vector<WorldReferenceEntry> scratch(5);  // stale entries from an earlier call
  EXPECT_EQ(claim_marker_id(engine, 3, 40, scratch), 40) << "the only carrier is the body itself";
  ASSERT_EQ(scratch.size(), 1u);
  const WorldReferenceEntry* kept = scratch.data();
  EXPECT_EQ(claim_marker_id(engine, 4, 40, scratch), static_cast<std::int16_t>(0x8123));
  EXPECT_EQ(scratch.data(), kept) << "the storage is kept";
  EXPECT_EQ(engine.model_serial_counter, 0x0123);
  // A body without a model (state 2) ends the walk before later collisions.
  MapItem gone;
  gone.body.model_handle = 1;
  gone.body.model_state = kModelStateNoBody;
  engine.map_items = {gone};
  EXPECT_EQ(claim_marker_id(engine, 4, 40, scratch), 40);
}

TEST_F(Bodies, ObjectDefinitionsNeedTwelveBytes) {
  std::vector<std::uint8_t> obje(12, 0);
  obje[1] = 0x10;
  obje[9] = 30;
  const auto body = new_object_from_definition(engine, obje, TagId("col0"), 256, {}, rng());
  ASSERT_TRUE(body);
  EXPECT_EQ(body->vitality, 30);
  EXPECT_EQ(body->object_flags, 0x400u);
  obje.resize(11);
  EXPECT_EQ(new_object_from_definition(engine, obje, TagId("col0"), 256, {}, rng()).error(),
            (EngineError{"obje: 11 bytes, at least 12 needed", 267}));
}

}  // namespace
}  // namespace tamarack::sim
