#include "tamarack/sim/lightning.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tamarack/sim/curve_sampling.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_phases.hpp"

namespace tamarack::sim {
namespace {

using Point = std::array<std::int32_t, 3>;

const common::TagId kBolt("bolt");
const common::TagId kScorch("scor");

struct LightFields {
  std::uint32_t flags = kBoltHurts | kBoltScorches;
  std::uint32_t scorch = 0;
  std::int32_t linger = 3;
  std::int32_t fade = 2;
  std::int32_t margin = 0;
  std::int16_t scorch_value = 5;
  std::int16_t speed = 100;
};

void put_be(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, std::size_t width) {
  for (std::size_t k = 0; k < width; ++k) bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - k)));
}

// A 'ligh' tag laid out as the bolt reads it, damage {type 3, flags 0x1000, 20, 0, 128, 0, 0, 0}.
std::vector<std::uint8_t> light_tag(const LightFields& f, std::size_t size = kLightningTagMinSize) {
  std::vector<std::uint8_t> bytes(size, 0);
  if (size < kLightningTagMinSize) return bytes;
  put_be(bytes, 0, f.flags, 4);
  put_be(bytes, 4, f.scorch, 4);
  put_be(bytes, 8, static_cast<std::uint32_t>(f.linger), 4);
  put_be(bytes, 12, static_cast<std::uint32_t>(f.fade), 4);
  put_be(bytes, 16, static_cast<std::uint32_t>(f.margin), 4);
  put_be(bytes, 24, static_cast<std::uint16_t>(f.scorch_value), 2);
  put_be(bytes, 26, static_cast<std::uint16_t>(f.speed), 2);
  const std::uint16_t damage[8] = {3, 0x1000, 20, 0, 128, 0, 0, 0};
  for (std::size_t k = 0; k < 8; ++k) put_be(bytes, 40 + 2 * k, damage[k], 2);
  return bytes;
}

SimWorld bolt_world(const LightFields& fields = {}) {
  SimWorld world = new_sim_world(777);
  world.engine_error.reset();
  world.engine.tag_tables.lights.insert_or_assign(kBolt, std::make_shared<const LightDefinition>(
                                                             LightDefinition{light_tag(fields), 1}));
  return world;
}

void add_monster(SimWorld& world, std::uint32_t object, std::int16_t serial, std::int32_t x, std::int32_t y) {
  Monster m;
  m.id = static_cast<std::uint16_t>(world.engine.monsters.size() + 1);
  m.body.model_handle = object;
  m.body.serial_word = serial;
  m.x = x;
  m.y = y;
  world.engine.monsters.push_back(m);
}

std::vector<std::uint32_t> sites_of(const std::vector<RngTraceEntry>& trace) {
  std::vector<std::uint32_t> sites;
  for (const RngTraceEntry& e : trace) sites.push_back(e.site);
  return sites;
}

LightningBolt& made_bolt(SimWorld& world, Point start, Point end, std::int16_t source = -1, std::int16_t target = -1) {
  const auto made = create_lightning_bolt(world.engine, world.rng(), kBolt, source, target, start, end);
  EXPECT_TRUE(made.has_value());
  for (LightningBolt& b : world.engine.lightning_bolts) {
    if (made && b.bolt_id == made->first) return b;
  }
  return world.engine.lightning_bolts.front();
}

TEST(LightningDefinitionDecode, FieldsByTheirTagOffsets) {
  LightFields fields;
  fields.flags = 0x1F;
  fields.scorch = kScorch.be();
  fields.linger = 40;
  fields.fade = -1;
  fields.margin = 700;
  fields.scorch_value = -1;
  fields.speed = -9;
  const std::vector<std::uint8_t> bytes = light_tag(fields);
  const auto light = decode_lightning_definition(kBolt, bytes);
  ASSERT_TRUE(light);
  EXPECT_EQ(light->flags, 0x1Fu);
  EXPECT_EQ(light->scorch_reference, kScorch);
  EXPECT_EQ(light->linger_ticks, 40);
  EXPECT_EQ(light->fade_ticks, -1);
  EXPECT_EQ(light->margin, 700);
  EXPECT_EQ(light->scorch_value, -1);
  EXPECT_EQ(light->head_speed, -9);
  EXPECT_EQ(light->damage.values, (std::array<std::uint16_t, 8>{3, 0x1000, 20, 0, 128, 0, 0, 0}));
  fields.scorch = 0xFFFFFFFF;
  EXPECT_EQ(decode_lightning_definition(kBolt, light_tag(fields))->scorch_reference, std::nullopt);
  const std::vector<std::uint8_t> short_tag(kLightningTagMinSize - 1, 0);
  EXPECT_EQ(decode_lightning_definition(kBolt, short_tag), std::nullopt);
}

TEST(LightningRecords, WordsAtTheirOffsetsAndShortTagsGiveNone) {
  std::vector<std::uint8_t> bytes(kLightningTagMinSize, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  const auto record = decode_lightning_record(kBolt, bytes);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->id, kBolt);
  EXPECT_EQ(record->words, (std::array<std::uint32_t, 4>{0x01020304, 0x090A0B0C, 0x0D0E0F10, 0x11121314}));
  EXPECT_EQ(record->short_words, (std::array<std::uint16_t, 4>{0x1516, 0x1718, 0x191A, 0x1B1C}));
  EXPECT_EQ(record->damage_words, (std::array<std::uint16_t, 8>{0x292A, 0x2B2C, 0x2D2E, 0x2F30, 0x3132, 0x3334,
                                                                0x3536, 0x3738}));
  EXPECT_EQ(record->reference, common::TagId::from_be(0x05060708));
  for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
    std::fill(bytes.begin() + 4, bytes.begin() + 8, fill);
    EXPECT_EQ(decode_lightning_record(kBolt, bytes)->reference, std::nullopt) << int{fill};
  }
  // Bytes past 56 change nothing; fewer than 56 give no record.
  std::vector<std::uint8_t> longer = bytes;
  longer.resize(300, 0xEE);
  EXPECT_EQ(decode_lightning_record(kBolt, longer), decode_lightning_record(kBolt, bytes));
  for (const std::size_t size : {0u, 4u, 40u, 55u}) {
    EXPECT_EQ(decode_lightning_record(kBolt, std::span(bytes).first(size)), std::nullopt) << size;
  }
}

TEST(LightningRecords, TheBoltsDefinitionReadsTheRecord) {
  // The bolt's definition reads the record's words: a record and its definition agree.
  LightFields fields;
  fields.scorch = kScorch.be();
  const std::vector<std::uint8_t> bytes = light_tag(fields);
  const auto record = decode_lightning_record(kBolt, bytes);
  const auto light = decode_lightning_definition(kBolt, bytes);
  ASSERT_TRUE(record && light);
  EXPECT_EQ(light->flags, record->words[0]);
  EXPECT_EQ(light->linger_ticks, static_cast<std::int32_t>(record->words[1]));
  EXPECT_EQ(light->scorch_value, static_cast<std::int16_t>(record->short_words[2]));
  EXPECT_EQ(light->head_speed, static_cast<std::int16_t>(record->short_words[3]));
  EXPECT_EQ(light->damage.values, record->damage_words);
  EXPECT_EQ(light->scorch_reference, record->reference);
}

TEST(BoltSlots, TheSmallestFreeIdItsSortedPositionAndTheRunningSerial) {
  struct Case {
    std::vector<std::uint16_t> held;
    std::uint16_t counter;
    std::optional<BoltSlot> slot;
    std::uint16_t next_counter;
  };
  std::vector<std::uint16_t> all(kMaxLightningBolts);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i);
  const Case cases[] = {
      {{}, 0x8000, BoltSlot{0, 0, 0x8000}, 0x8001},
      {{0, 1, 3}, 0x8005, BoltSlot{2, 2, 0x8005}, 0x8006},
      {{1, 2}, 0xFFFF, BoltSlot{0, 0, 0xFFFF}, 0x8000},
      {all, 0x9000, std::nullopt, 0x9000},
      {std::vector<std::uint16_t>(all.begin(), all.end() - 1), 0x8010, BoltSlot{31, 31, 0x8010}, 0x8011},
      {{0, 2, 5}, 0x8000, BoltSlot{1, 1, 0x8000}, 0x8001},
  };
  for (const Case& c : cases) {
    std::vector<LightningBolt> bolts;
    for (const std::uint16_t id : c.held) {
      bolts.emplace_back();
      bolts.back().bolt_id = id;
    }
    std::uint16_t counter = c.counter;
    EXPECT_EQ(allocate_bolt_slot(bolts, counter), c.slot);
    EXPECT_EQ(counter, c.next_counter);
  }
}

TEST(BoltControlPoints, DrawsDependOnTheLength) {
  struct Case {
    std::int32_t length;
    std::vector<std::uint32_t> sites;
  };
  const Case cases[] = {
      {0, {}}, {1, {}}, {2, {204, 205, 207, 208}}, {3, {204, 205, 207, 208}}, {4, {204, 205, 206, 207, 208, 209}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    SimWorld world = bolt_world();
    const auto trace = rng_trace_capture([&] { lightning_control_points({10, 20, 30}, {10 + c.length, 20, 30}, world.rng()); });
    EXPECT_EQ(sites_of(trace), c.sites);
  }
}

TEST(BoltControlPoints, QuarterPointsPushedAsideByTheDraws) {
  SimWorld world = bolt_world();
  std::uint32_t state = world.rng_state;
  std::array<std::uint32_t, 6> d{};
  for (std::uint32_t& v : d) {
    state = rng_step(state);
    v = state >> 16;
  }
  const Point start{1000, -2000, 40};
  const Point end{1403, -2000, 40};  // h = 403, q = 100, half = 201, quarter 100 (truncated)
  const auto [first, second] = lightning_control_points(start, end, world.rng());
  EXPECT_EQ(first, (Point{1000 + 100 - 100 + static_cast<std::int32_t>((201 * d[0]) >> 16),
                          -2000 + 0 - 100 + static_cast<std::int32_t>((201 * d[1]) >> 16),
                          40 + static_cast<std::int32_t>((100 * d[2]) >> 16)}));
  EXPECT_EQ(second, (Point{1403 - (100 + 100) + static_cast<std::int32_t>((201 * d[3]) >> 16),
                           -2000 - 100 + static_cast<std::int32_t>((201 * d[4]) >> 16),
                           40 + static_cast<std::int32_t>((100 * d[5]) >> 16)}));
  // A difference past 0x7FFE counts as the longest length.
  EXPECT_EQ(bolt_length({0, 0, 0}, {0x7FFF, 0, 0}), 0x7FFF);
  EXPECT_EQ(bolt_length({0, 0, 0}, {3, 4, 12}), 13);
}

TEST(BoltCreation, FieldsSlotsAndSerials) {
  SimWorld world = bolt_world();
  const LightningBolt bolt = made_bolt(world, {0, 0, 0}, {1000, 0, 0});
  EXPECT_EQ(bolt.definition_id, kBolt);
  EXPECT_EQ(bolt.bolt_id, 0);
  EXPECT_EQ(bolt.serial, 0x8000);
  EXPECT_EQ(world.engine.lightning_word, 0x8001);
  EXPECT_EQ(bolt.head, (Point{0, 0, 0}));
  EXPECT_EQ(bolt.previous_head, (Point{0, 0, 0}));
  EXPECT_EQ(bolt.end, (Point{1000, 0, 0}));
  EXPECT_EQ(bolt.travel_ticks, 10);
  EXPECT_EQ(bolt.segments, 1000 / 160);  // fade ticks 1 to 15 draw with 160 at creation
  EXPECT_EQ(bolt.source_serial, 0xFFFF);
  EXPECT_EQ(bolt.target_serial, 0xFFFF);
  EXPECT_EQ(bolt.phase, kBoltRunning);

  made_bolt(world, {0, 0, 0}, {10, 0, 0});
  made_bolt(world, {0, 0, 0}, {10, 0, 0});
  world.engine.lightning_bolts.erase(world.engine.lightning_bolts.begin() + 1);  // id 1 ends
  const auto again = create_lightning_bolt(world.engine, world.rng(), kBolt, -1, -1, {}, {});
  EXPECT_EQ(again, (std::pair<std::uint16_t, std::uint16_t>{1, 0x8003}));
  std::vector<std::uint16_t> ids;
  for (const LightningBolt& b : world.engine.lightning_bolts) ids.push_back(b.bolt_id);
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{0, 1, 2}));
}

TEST(BoltCreation, NothingWithoutADefinitionOrAFreeId) {
  SimWorld world = bolt_world();
  const auto trace = rng_trace_capture([&] {
    EXPECT_EQ(create_lightning_bolt(world.engine, world.rng(), std::nullopt, -1, -1, {}, {1000, 0, 0}), std::nullopt);
    EXPECT_EQ(create_lightning_bolt(world.engine, world.rng(), common::TagId("none"), -1, -1, {}, {1000, 0, 0}),
              std::nullopt);
  });
  EXPECT_TRUE(trace.empty());
  for (std::size_t i = 0; i < kMaxLightningBolts; ++i) made_bolt(world, {}, {1000, 0, 0});
  EXPECT_EQ(create_lightning_bolt(world.engine, world.rng(), kBolt, -1, -1, {}, {1000, 0, 0}), std::nullopt);
  EXPECT_EQ(world.engine.lightning_bolts.size(), kMaxLightningBolts);
  EXPECT_EQ(world.engine.lightning_word, static_cast<std::uint16_t>(0x8000 + kMaxLightningBolts));
}

TEST(BoltCreation, SegmentLengthsAtCreationAndAfterARefresh) {
  struct Case {
    std::int32_t fade;
    std::int32_t created;
    std::int32_t refreshed;
  };
  const Case cases[] = {{0, 128, 128}, {-4, 128, 128}, {1, 160, 341}, {10, 160, 341}, {15, 160, 341}, {16, 341, 341}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fade);
    LightFields fields;
    fields.fade = c.fade;
    SimWorld world = bolt_world(fields);
    LightningBolt& bolt = made_bolt(world, {0, 0, 0}, {3000, 0, 0});
    EXPECT_EQ(bolt.segments, 3000 / c.created);
    bolt.head = {2000, 0, 0};
    release_bolt_target(world.engine, bolt.bolt_id);
    EXPECT_EQ(bolt.end, (Point{2000, 0, 0}));
    EXPECT_EQ(bolt.segments, 2000 / c.refreshed);
    EXPECT_EQ(bolt.travel_ticks, 20);
  }
}

TEST(BoltCreation, TheStartOfTheEngineHostNamesMonstersByObjectId) {
  SimWorld world = bolt_world();
  add_monster(world, 41, 7, 0, 0);
  add_monster(world, 42, 9, 5000, 0);
  const auto started = start_lightning_bolt(world.engine, world.rng(),
                                            LightningRequest{kBolt, 0, 1, WorldPoint{1, 2, 3}, WorldPoint{1, 2, 3}});
  ASSERT_TRUE(started);
  EXPECT_EQ(*started, (LightningStarted{true, 0x80000000u}));
  const LightningBolt& bolt = world.engine.lightning_bolts.front();
  EXPECT_EQ(bolt.source_object, 41);
  EXPECT_EQ(bolt.source_serial, 7);
  EXPECT_EQ(bolt.target_object, 42);
  EXPECT_EQ(bolt.target_serial, 9);
  // The bolt runs to the target's aim point, not the start it was given.
  EXPECT_NE(bolt.end, (Point{1, 2, 3}));
  EXPECT_EQ(bolt.end[0], 5000);
  const auto unknown = start_lightning_bolt(world.engine, world.rng(), LightningRequest{common::TagId("none"), -1, -1, {}, {}});
  EXPECT_EQ(*unknown, LightningStarted{});
}

TEST(BoltAdvance, TheHeadRunsTheCurveThroughThePhasesAndTheBoltEnds) {
  SimWorld world = bolt_world();  // speed 100, linger 3, fade 2
  made_bolt(world, {0, 0, 0}, {1000, 0, 0});
  const LightningBolt at_start = world.engine.lightning_bolts[0];
  std::vector<std::uint16_t> phases;
  std::vector<std::size_t> strikes;
  std::vector<Point> heads;
  for (int tick = 0; tick < 30 && !world.engine.lightning_bolts.empty(); ++tick) {
    const std::optional<BoltResult> step = advance_lightning_bolt(world.engine, 0);
    strikes.push_back(step ? step->strikes.size() : 99);
    if (world.engine.lightning_bolts.empty()) break;
    phases.push_back(world.engine.lightning_bolts[0].phase);
    heads.push_back(world.engine.lightning_bolts[0].head);
  }
  // Travel 10 ticks: running while its phase ticks are at most 10, lingering 3, fading 2.
  const std::vector<std::uint16_t> expected_phases = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2};
  EXPECT_EQ(phases, expected_phases);
  ASSERT_EQ(strikes.size(), expected_phases.size() + 1);
  EXPECT_EQ(strikes[0], 99u);  // the head starts where it was
  const auto as_world = [](const Point& p) { return WorldPoint{p[0], p[1], p[2]}; };
  const WorldPoint quarter = cubic_bezier_point(25, as_world(at_start.start), as_world(at_start.control_1),
                                                as_world(at_start.control_2), as_world(at_start.end));
  EXPECT_EQ(heads[1], (Point{quarter.x, quarter.y, quarter.z}));  // r = 100: t = 25
  EXPECT_EQ(heads[10], (Point{1000, 0, 0}));  // r = 1000: t = 256, the end
  EXPECT_EQ(strikes.back(), 99u);             // removed after fading
}

TEST(BoltAdvance, AStepAnswersThePointsPassedAndTheDefinition) {
  LightFields fields;
  fields.scorch = kScorch.be();
  fields.speed = 1000;
  SimWorld world = bolt_world(fields);
  made_bolt(world, {0, 0, 0}, {0, 4000, 0});
  advance_lightning_bolt(world.engine, 0);  // r = 0
  const Point before = world.engine.lightning_bolts[0].previous_head;
  const std::optional<BoltResult> step = advance_lightning_bolt(world.engine, 0);
  ASSERT_TRUE(step);
  const Point head = world.engine.lightning_bolts[0].head;
  EXPECT_EQ(world.engine.lightning_bolts[0].previous_head, head);
  EXPECT_EQ(step->strikes, sample_segment(WorldPoint{before[0], before[1], before[2]}, WorldPoint{head[0], head[1], head[2]}));
  EXPECT_FALSE(step->strikes.empty());
  EXPECT_EQ(step->explosion_id, kBolt);
  EXPECT_EQ(step->flags, kBoltHurts | kBoltScorches);
  EXPECT_EQ(step->stain_type, 5);
  EXPECT_EQ(step->stain_word, static_cast<std::int32_t>(kScorch.be()));
  EXPECT_EQ(step->parameters.values[0], 3);
  EXPECT_EQ(step->head_speed, 1000);
  EXPECT_EQ(step->linger_ticks, 3);
}

// The points a step passes start at the previous head and stop one 128-unit step short of the
// new head, so the bolt's end itself is never among them: the step that brings the head to the
// end strikes only up to the last whole 128 units before it.
TEST(BoltAdvance, TheStepsPointsNeverReachTheEnd) {
  for (const std::int16_t speed : {300, 450, 600, 2000}) {
    SCOPED_TRACE(speed);
    LightFields fields;
    fields.speed = speed;
    SimWorld world = bolt_world(fields);
    const Point end{0, 1000, 0};
    const WorldPoint end_point{end[0], end[1], end[2]};
    made_bolt(world, {0, 0, 0}, end);
    std::vector<WorldPoint> passed;
    bool reached = false;
    for (int tick = 0; tick < 6 && !reached; ++tick) {
      const Point before = world.engine.lightning_bolts[0].previous_head;
      const std::optional<BoltResult> step = advance_lightning_bolt(world.engine, 0);
      if (!step) continue;
      passed.insert(passed.end(), step->strikes.begin(), step->strikes.end());
      reached = world.engine.lightning_bolts[0].head == end;
      if (reached) {
        EXPECT_EQ(step->strikes, sample_segment(WorldPoint{before[0], before[1], before[2]}, end_point));
      }
    }
    ASSERT_TRUE(reached);
    ASSERT_FALSE(passed.empty());
    EXPECT_EQ(std::ranges::count(passed, end_point), 0);
  }
}

TEST(BoltAdvance, EdgeCasesOfTheHead) {
  {
    SCOPED_TRACE("a head that moves under 128 units still advances, with no points");
    LightFields fields;
    fields.speed = 50;
    SimWorld world = bolt_world(fields);
    made_bolt(world, {0, 0, 0}, {0, 0, 5000});
    advance_lightning_bolt(world.engine, 0);
    const std::optional<BoltResult> step = advance_lightning_bolt(world.engine, 0);
    ASSERT_TRUE(step);
    EXPECT_TRUE(step->strikes.empty());
    EXPECT_NE(world.engine.lightning_bolts[0].previous_head, (Point{0, 0, 0}));
  }
  {
    SCOPED_TRACE("t from 0x8000 gives no head this tick");
    LightFields fields;
    fields.speed = 200;
    SimWorld world = bolt_world(fields);
    made_bolt(world, {0, 0, 0}, {1, 0, 0});
    advance_lightning_bolt(world.engine, 0);
    EXPECT_EQ(advance_lightning_bolt(world.engine, 0), std::nullopt);  // t = 200 * 256 / 1
    EXPECT_EQ(world.engine.lightning_bolts[0].head, (Point{0, 0, 0}));
    EXPECT_EQ(world.engine.lightning_bolts[0].age, 2);
  }
  {
    SCOPED_TRACE("with flag 0x1 the bolt ends once the head ran past the end by the margin");
    LightFields fields;
    fields.flags = kBoltEndsPastMargin;
    fields.margin = 150;
    fields.linger = 100;
    SimWorld world = bolt_world(fields);
    made_bolt(world, {0, 0, 0}, {1000, 0, 0});
    int ticks = 0;
    while (!world.engine.lightning_bolts.empty() && ticks < 50) {
      advance_lightning_bolt(world.engine, 0);
      ++ticks;
    }
    EXPECT_EQ(ticks, 13);  // r = 1200 > 1150 on the 13th advance
  }
  {
    SCOPED_TRACE("a head speed of 0 leaves the head at the start");
    LightFields fields;
    fields.speed = 0;
    SimWorld world = bolt_world(fields);
    const LightningBolt& bolt = made_bolt(world, {0, 0, 0}, {1000, 0, 0});
    EXPECT_EQ(bolt.travel_ticks, 0);
    EXPECT_EQ(advance_lightning_bolt(world.engine, 0), std::nullopt);
    EXPECT_EQ(advance_lightning_bolt(world.engine, 0), std::nullopt);
    EXPECT_EQ(world.engine.lightning_bolts[0].head, (Point{0, 0, 0}));
  }
  {
    SCOPED_TRACE("a missing definition leaves the bolt as it is");
    SimWorld world = bolt_world();
    made_bolt(world, {0, 0, 0}, {1000, 0, 0});
    world.engine.lightning_bolts[0].definition_id = common::TagId("gone");
    const LightningBolt before = world.engine.lightning_bolts[0];
    EXPECT_EQ(advance_lightning_bolt(world.engine, 0), std::nullopt);
    EXPECT_EQ(world.engine.lightning_bolts[0], before);
  }
}

TEST(BoltFollowing, TheEndFollowsTheTargetAndALostMonsterFadesTheBolt) {
  LightFields fields;
  fields.fade = 10;
  SimWorld world = bolt_world(fields);
  add_monster(world, 41, 7, 0, 0);
  add_monster(world, 42, 9, 3000, 0);
  LightningBolt& bolt = made_bolt(world, {0, 0, 0}, {}, 41, 42);
  EXPECT_EQ(bolt.end[0], 3000);
  EXPECT_EQ(bolt.segments, 3000 / 160);
  world.engine.monsters[1].x = 3500;
  advance_lightning_bolt(world.engine, 0);
  EXPECT_EQ(world.engine.lightning_bolts[0].end[0], 3500);
  EXPECT_EQ(world.engine.lightning_bolts[0].segments, 3500 / 341);
  EXPECT_EQ(world.engine.lightning_bolts[0].phase, kBoltRunning);

  world.engine.monsters[0].body.serial_word = 8;  // the source was replaced
  advance_lightning_bolt(world.engine, 0);
  EXPECT_EQ(world.engine.lightning_bolts[0].phase, kBoltFading);
  EXPECT_EQ(world.engine.lightning_bolts[0].end[0], 3500);

  SimWorld second = bolt_world(fields);
  add_monster(second, 42, 9, 3000, 0);
  made_bolt(second, {0, 0, 0}, {}, -1, 42);
  second.engine.monsters[0].id = 0;  // the target died
  second.engine.monsters[0].x = 100;
  advance_lightning_bolt(second.engine, 0);
  EXPECT_EQ(second.engine.lightning_bolts[0].phase, kBoltFading);
  EXPECT_EQ(second.engine.lightning_bolts[0].end[0], 3000);
}

TEST(BoltFollowing, SerialsByObjectIdThroughTheGridOrAScan) {
  SimWorld world = bolt_world();
  add_monster(world, 41, 7, 0, 0);
  add_monster(world, 41, 8, 0, 0);
  world.engine.monsters[0].id = 0;  // dead: the scan takes the live one
  EXPECT_EQ(monster_serial_by_object_id(world.engine, 41), 8);
  EXPECT_EQ(monster_serial_by_object_id(world.engine, 43), 0);
  EXPECT_EQ(monster_serial_by_object_id(world.engine, -1), 0);
  world.engine.spatial_grid.active = 1;
  world.engine.spatial_grid.monster_by_object_id.assign(50, 0xFFFF);
  world.engine.spatial_grid.monster_by_object_id[41] = 1;
  world.engine.monsters[1].body.serial_word = 12;
  EXPECT_EQ(monster_serial_by_object_id(world.engine, 41), 12);
}

TEST(BoltFollowing, ViewsReleaseAndStruckObjects) {
  SimWorld world = bolt_world();
  add_monster(world, 42, 9, 3000, 0);
  add_monster(world, 60, 4, 0, 3000);
  made_bolt(world, {0, 0, 0}, {}, -1, 42);
  const LightningBolt& bolt = world.engine.lightning_bolts[0];
  EXPECT_EQ(bolt_view(world.engine, 0, 0x8001), std::nullopt);
  std::optional<BoltView> view = bolt_view(world.engine, 0, 0x8000);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->flags, kBoltHurts | kBoltScorches);
  EXPECT_EQ(view->target_object, 42);
  EXPECT_TRUE(view->same_target);
  EXPECT_EQ(view->end.x, 3000);

  bolt_struck_object(world.engine, 0, 60);
  EXPECT_EQ(bolt.target_object, 60);
  EXPECT_EQ(bolt.target_serial, 4);
  world.engine.lightning_bolts[0].head = {500, 0, 0};
  release_bolt_target(world.engine, 0);
  EXPECT_EQ(bolt.target_object, -1);
  EXPECT_EQ(bolt.target_serial, 0xFFFF);
  EXPECT_EQ(bolt.end, (Point{500, 0, 0}));
  EXPECT_EQ(bolt.travel_ticks, 5);
  view = bolt_view(world.engine, 0, 0x8000);
  EXPECT_FALSE(view->same_target);
  release_bolt_target(world.engine, 9);  // no such bolt: nothing
}

TEST(LightningStep, StrikesDamageAndScorchEveryPointThroughTheClientsServices) {
  LightFields fields;
  fields.scorch = kScorch.be();
  fields.speed = 500;
  SimWorld world = bolt_world(fields);
  made_bolt(world, {0, 0, 0}, {0, 2000, 0});
  TickServices services = default_tick_services();
  static std::vector<WorldPoint> hits;
  hits.clear();
  services.apply_explosion_damage = [](SimWorld& w, std::uint32_t, common::TagId id, const DamageDefinition& d,
                                       std::uint32_t, std::uint32_t, std::uint32_t,
                                       const std::optional<WorldPoint>& p) {
    EXPECT_EQ(id, kBolt);
    EXPECT_EQ(d.type(), 3);
    EXPECT_EQ(w.damage_source.owner_word, 0xFFFF);
    hits.push_back(*p);
    return GroupReport{kNoGroupReport, {}};
  };
  for (std::uint32_t tick = 0; tick < 3; ++tick) run_lightning_phase(world, tick, services);
  ASSERT_FALSE(hits.empty());
  ASSERT_EQ(world.stains.size(), hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(world.stains[i].x, hits[i].x);
    EXPECT_EQ(world.stains[i].y, hits[i].y);
    EXPECT_EQ(static_cast<std::uint32_t>(world.stains[i].stain_word), kScorch.be());
    EXPECT_EQ(world.stains[i].stain_type, 5);
  }
  EXPECT_EQ(world.draw_counts.count(241), hits.size());
}

}  // namespace
}  // namespace tamarack::sim
