#include "tamarack/sim/engine_sequences.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/stains.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

const common::TagId kSequencesShapes("shqz");

SequenceEntry stepping_entry(std::int16_t frames, std::int16_t event_frame, std::int16_t loop_frame) {
  SequenceEntry e;
  e.frames = frames;
  e.ticks_per_frame = 1;
  e.fourth_count = event_frame;
  e.start_frame = loop_frame;
  return e;
}

// ---------------------------------------------------------------------------------------------
// Animation stepping and its event word

struct StepCase {
  const char* name;
  std::int16_t frames;
  std::int16_t event_frame;
  std::int16_t loop_frame;
  bool backward;
  std::uint8_t ticks_per_frame;
  std::uint8_t frame;
  std::uint8_t tick;
  std::uint8_t frame_after;
  std::uint8_t tick_after;
  std::uint8_t code;
  std::uint32_t event;  // 0xDEAD: left as it was
};

TEST(SequenceStepping, FramesCodesAndEventWord) {
  constexpr std::uint32_t kKept = 0xDEAD;
  const StepCase cases[] = {
      {"one frame wraps every tick", 1, 3, 0, false, 1, 0, 1, 0, 1, 5, 0x0601'0000},
      {"one frame with event frame 0", 1, 0, 0, false, 1, 0, 1, 0, 1, 7, 0x0601'0100},
      {"first tick of a sequence starts it", 4, 3, 0, false, 1, 0, 0, 1, 1, 1, 0x0600'0001},
      {"first tick that wraps", 1, 3, 0, false, 1, 0, 0, 0, 1, 5, 0x0601'0001},
      {"plain frame step reports nothing", 4, 3, 0, false, 1, 1, 1, 2, 1, 1, kKept},
      {"reaching the event frame", 4, 3, 0, false, 1, 2, 1, 3, 1, 3, 0x0600'0100},
      {"loop frame inside the sequence", 4, 3, 2, false, 1, 3, 1, 2, 1, 5, 0x0601'0000},
      {"loop frame equal to the event frame", 4, 2, 2, false, 1, 3, 1, 2, 1, 7, 0x0601'0100},
      {"loop frame 0", 4, 3, 0, false, 1, 3, 1, 0, 1, 5, 0x0601'0000},
      {"negative loop frame", 4, 3, -1, false, 1, 3, 1, 0, 1, 5, 0x0601'0000},
      {"loop frame at the count", 4, 3, 4, false, 1, 3, 1, 0, 1, 5, 0x0601'0000},
      {"loop frame past the count", 4, 3, 7, false, 1, 3, 1, 0, 1, 5, 0x0601'0000},
      {"backward step", 4, 3, 0, true, 1, 2, 1, 1, 1, 1, kKept},
      {"backward wrap to the last frame", 4, 3, 2, true, 1, 0, 1, 3, 1, 7, 0x0601'0100},
      {"waiting for the frame's ticks", 4, 3, 0, false, 3, 1, 1, 1, 2, 0, kKept},
      {"started but waiting", 4, 3, 0, false, 3, 0, 0, 0, 1, 0, 0x0600'0001},
      {"no ticks per frame: no frame moves", 4, 0, 0, false, 0, 0, 0, 0, 0, 0, kKept},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SequenceTable table{stepping_entry(c.frames, c.event_frame, c.loop_frame)};
    SequenceState state;
    state.sequence_index = 6;  // past the table: entry 0 animates, the event names 6
    state.ticks_per_frame = c.ticks_per_frame;
    state.frame = c.frame;
    state.tick_phase = c.tick;
    state.event = kKept;
    if (c.backward) state.object_flags = kPlaysBackward;
    advance_sequence_frame(state, table);
    EXPECT_EQ(state.frame, c.frame_after);
    EXPECT_EQ(state.tick_phase, c.tick_after);
    EXPECT_EQ(state.sequence_flags, c.code);
    EXPECT_EQ(state.event, c.event);
  }
}

TEST(SequenceStepping, TimerSeedTableAndFrozenState) {
  // The restarted timer's limit comes from the identifying value: ((id × 17) & 63) + 60.
  for (const std::uint32_t id : {0u, 1u, 4u, 0x12345u}) {
    const SequenceTable table{stepping_entry(4, -1, 0)};
    SequenceState state;
    state.sequence_index = 0;
    state.frame = 1;
    state.tick_phase = 1;
    state.ticks_per_frame = 1;
    state.model_handle = id;
    state.mode = 5;
    state.mode_phase = 10;
    state.mode_period = 10;
    advance_sequence_frame(state, table);
    EXPECT_EQ(state.mode, 7);
    EXPECT_EQ(state.mode_period, ((id * 17u) & 63u) + 60u) << id;
    EXPECT_EQ(state.mode_phase, 0);
    EXPECT_EQ(state.sequence_flags, 9) << "the frame moved and the timer ran out";
    EXPECT_EQ(state.event, 0u) << "a timer alone writes no event";
  }
  // A limit above 127 is negative as a signed byte: the timer runs out at once.
  const SequenceTable table{stepping_entry(4, -1, 0)};
  SequenceState state;
  state.sequence_index = 0;
  state.mode = 3;
  state.mode_phase = 0;
  state.mode_period = 200;
  advance_sequence_frame(state, table);
  EXPECT_EQ(state.sequence_flags & 8, 8);
  EXPECT_EQ(state.mode_phase, 0);

  SequenceState frozen;
  frozen.sequence_index = 0;
  frozen.ticks_per_frame = 1;
  frozen.model_state = 1;
  const SequenceState before = frozen;
  advance_sequence_frame(frozen, table);
  EXPECT_EQ(frozen, before);
}

// ---------------------------------------------------------------------------------------------
// set_monster_sequence

SequenceTable monster_sequences() {
  SequenceEntry a;
  a.frames = 4;
  a.ticks_per_frame = 3;
  a.mode = 2;
  a.period = 9;
  SequenceEntry b;
  b.frames = 2;
  b.ticks_per_frame = 0;  // at least 1
  b.mode = 4;
  b.period = -3;  // at least 1
  return {a, b};
}

SequenceState requested_state() {
  SequenceState s;
  s.object_flags = kSequenceRequested | 0x10;
  s.sequence_index = 0;
  s.frame = 3;
  s.tick_phase = 2;
  s.view = 5;
  s.ticks_per_frame = 3;
  s.sequence_flags = 0x0F;
  s.mode = 1;
  s.mode_phase = 4;
  s.mode_period = 9;
  return s;
}

TEST(SetMonsterSequence, StartsANewSequence) {
  const SequenceTable table = monster_sequences();
  SequenceState s = requested_state();
  ASSERT_TRUE(set_monster_sequence(s, -1, 1, table));
  EXPECT_EQ(s.sequence_index, 1);
  EXPECT_EQ(s.frame, 0);
  EXPECT_EQ(s.tick_phase, 0);
  EXPECT_EQ(s.view, 0);
  EXPECT_EQ(s.ticks_per_frame, 1);
  EXPECT_EQ(s.sequence_flags, 0);
  EXPECT_EQ(s.mode, 4);
  EXPECT_EQ(s.mode_period, 1);
  EXPECT_EQ(s.mode_phase, 0);
  EXPECT_EQ(s.model_state, kModelStateNormal);
  EXPECT_EQ(s.object_flags, 0x10u) << "the request is served";
}

TEST(SetMonsterSequence, KeepsARunningTimerAndTheCurrentSequence) {
  const SequenceTable table = monster_sequences();
  for (const std::uint8_t timer : {5, 6, 7}) {
    SequenceState s = requested_state();
    s.mode = timer;
    ASSERT_TRUE(set_monster_sequence(s, -5, 1, table));
    EXPECT_EQ(s.mode, timer);
    EXPECT_EQ(s.mode_phase, 4);
    EXPECT_EQ(s.mode_period, 9);
  }
  // The current sequence again: the frame runs on, only the timer and the request change.
  SequenceState s = requested_state();
  ASSERT_TRUE(set_monster_sequence(s, -1, 0, table));
  EXPECT_EQ(s.frame, 3);
  EXPECT_EQ(s.tick_phase, 2);
  EXPECT_EQ(s.view, 5);
  EXPECT_EQ(s.sequence_flags, 0x0F);
  EXPECT_EQ(s.mode, 2);
  EXPECT_EQ(s.object_flags & kSequenceRequested, 0u);
}

TEST(SetMonsterSequence, IndexPastTheTableUsesTheFirstEntry) {
  const SequenceTable table = monster_sequences();
  SequenceState s = requested_state();
  ASSERT_TRUE(set_monster_sequence(s, -1, 9, table));
  EXPECT_EQ(s.sequence_index, 9);
  EXPECT_EQ(s.ticks_per_frame, 3);
  EXPECT_EQ(s.mode, 2);
}

TEST(SetMonsterSequence, FreezesWithMinusOneAndIgnoresUnrequestedCalls) {
  SequenceState s = requested_state();
  ASSERT_TRUE(set_monster_sequence(s, -1, -1, {}));
  EXPECT_EQ(s.model_state, kModelStateNoSequence);
  EXPECT_EQ(s.sequence_index, 0);
  EXPECT_EQ(s.object_flags, 0x10u);

  const SequenceTable table = monster_sequences();
  SequenceState unrequested = requested_state();
  unrequested.object_flags = 0;
  const SequenceState before = unrequested;
  ASSERT_TRUE(set_monster_sequence(unrequested, -1, 1, table));
  EXPECT_EQ(unrequested, before);
  SequenceState moving = requested_state();
  const SequenceState moving_before = moving;
  ASSERT_TRUE(set_monster_sequence(moving, 0, 1, table));
  EXPECT_EQ(moving, moving_before) << "a movement value of 0 or more takes no request";
}

TEST(SetMonsterSequence, CollectionWithoutSequences) {
  SequenceState s = requested_state();
  const auto result = set_monster_sequence(s, -1, 2, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().reason, "collection without sequences");
  EXPECT_EQ(result.error().site, 320u);
}

// ---------------------------------------------------------------------------------------------
// Retreat points

std::array<std::int32_t, 2> retreat_step(std::int32_t angle) {
  const auto& t = math::trig_tables();
  const auto row = static_cast<std::size_t>(((angle + 32) >> 6) & 1023);
  return {t.cosine[row] >> 2, t.sine[row] >> 2};
}

TEST(RetreatPoint, MapsUnder21CellsFail) {
  for (const auto& [w, h] : {std::pair{20, 64}, std::pair{64, 20}, std::pair{0, 0}}) {
    const auto r = generate_retreat_point(w, h, 5000, 5000, std::nullopt, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().reason, "generate_point_of_retreat on a map under 21 cells");
    EXPECT_EQ(r.error().site, 395u);
  }
  EXPECT_TRUE(generate_retreat_point(21, 21, 5000, 5000, std::nullopt, {}));
}

TEST(RetreatPoint, NothingPushingGoesAlongX) {
  const auto r = generate_retreat_point(40, 40, 10000, 10000, std::nullopt, {});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->pushed);
  EXPECT_EQ(r->angle, 0);
  EXPECT_EQ(r->x, 10000 + 4096);
  EXPECT_EQ(r->y, 10000);
}

TEST(RetreatPoint, AwayFromTheThreatAndClampedToTheMap) {
  // Threat to the south-west: straight away to the north-east.
  const auto r = generate_retreat_point(40, 40, 10000, 10000, PathPoint{9000, 9000}, {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->pushed);
  EXPECT_EQ(r->angle, 0x2000);
  const auto step = retreat_step(0x2000);
  EXPECT_EQ(r->x, 10000 + step[0]);
  EXPECT_EQ(r->y, 10000 + step[1]);
  // Near the east edge the point stops one cell short of the map's end.
  const auto edge = generate_retreat_point(40, 40, 40 * 512 - 100, 10000, PathPoint{40 * 512 - 1100, 10000}, {});
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->x, 40 * 512 - 512);
  EXPECT_EQ(edge->y, 10000);
}

TEST(RetreatPoint, PushBehindTheEscapeLineIsFoldedToItsLeftLimit) {
  // Escape line m = 0 (threat due west). The unit ahead cancels the x push, leaving a push of
  // -y (0xC000): more than half a turn ahead, folded to 0x4000 and so limited to m + 10922.
  const std::vector<RetreatUnit> units{{10100, 10010, false}};
  const auto r = generate_retreat_point(40, 40, 10000, 10000, PathPoint{9000, 10000}, units);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->angle, 10922);
  const auto step = retreat_step(10922);
  EXPECT_EQ(r->x, 10000 + step[0]);
  EXPECT_EQ(r->y, 10000 + step[1]);
}

TEST(RetreatPoint, PushFarRightOfTheEscapeLineIsLimited) {
  // Escape line m = 0x4000 (threat due south of the monster in y). Two strong units to the west
  // turn the push to about 0x12E4: more than 10922 right of the line, so m - 10922.
  const std::vector<RetreatUnit> units{{9900, 10000, false}, {9800, 10000, false}};
  const auto r = generate_retreat_point(40, 40, 10000, 10000, PathPoint{10000, 9000}, units);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->angle, 0x4000 - 10922);
  // A push within the limits stays: one unit gives 0x2000, 8192 right of the line.
  const std::vector<RetreatUnit> one{{9900, 10000, false}};
  const auto kept = generate_retreat_point(40, 40, 10000, 10000, PathPoint{10000, 9000}, one);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->angle, 0x2000);
}

TEST(RetreatPoint, UnitsWeighByKindAndCountOnlyInsideTheWindow) {
  // Monster in cell 19: the window covers cells 9 .. 29.
  const std::int32_t x = 19 * 512 + 256;
  const std::int32_t y = 19 * 512 + 256;
  struct Case {
    const char* name;
    std::vector<RetreatUnit> units;
    bool pushed;
    std::uint16_t angle;
  };
  const Case cases[] = {
      {"unit in the window's last cell", {{29 * 512, y, false}}, true, 0x8000},
      {"unit past the window", {{30 * 512, y, false}}, false, 0},
      {"unit before the window", {{8 * 512 + 511, y, false}}, false, 0},
      {"unit on the monster", {{x, y, false}}, false, 0},
      {"strong east outweighs weak west", {{x + 300, y, false}, {x - 300, y, true}}, true, 0x8000},
      {"strong west outweighs weak east", {{x + 300, y, true}, {x - 300, y, false}}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = generate_retreat_point(64, 64, x, y, std::nullopt, c.units);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pushed, c.pushed);
    EXPECT_EQ(r->angle, c.angle);
  }
}

TEST(RetreatPoint, AlwaysInsideTheMapAndWithin4096) {
  const std::int32_t w = 24;
  const std::int32_t h = 30;
  const std::int32_t xs[] = {0, 1, 511, 5119, 5120, 6000, w * 512 / 2, w * 512 - 513, w * 512 - 1, w * 512 + 900, -700};
  const std::int32_t ys[] = {0, 100, 5120, h * 512 / 2, h * 512 - 1, h * 512 + 2000, -1};
  const std::array<std::optional<PathPoint>, 4> threats{std::nullopt, PathPoint{0, 0}, PathPoint{w * 512, h * 512},
                                                        PathPoint{3000, 9000}};
  for (const std::int32_t x : xs) {
    for (const std::int32_t y : ys) {
      for (const auto& threat : threats) {
        const std::vector<RetreatUnit> units{{x + 700, y - 300, false}, {x - 200, y + 900, true}};
        const auto r = generate_retreat_point(w, h, x, y, threat, units);
        ASSERT_TRUE(r);
        EXPECT_GE(r->x, 0);
        EXPECT_LE(r->x, w * 512 - 512);
        EXPECT_GE(r->y, 0);
        EXPECT_LE(r->y, h * 512 - 512);
        const std::int32_t cx = std::clamp(x, 0, w * 512 - 512);
        const std::int32_t cy = std::clamp(y, 0, h * 512 - 512);
        EXPECT_LE(std::abs(r->x - cx), 4096) << x << "," << y;
        EXPECT_LE(std::abs(r->y - cy), 4096) << x << "," << y;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Circle and terrain test

TEST(CircleTerrainBlock, CircleThenTerrainCell) {
  // 2 × 2 cells; cell (1, 0) has upper terrain type 3, the others type 0.
  const std::vector<std::uint16_t> cells{0x0000, 0x0035, 0x0000, 0x0000};
  const TerrainTypeGrid grid{cells, 2, 2};
  const PathPoint centre{5000, 5000};
  struct Case {
    const char* name;
    std::uint16_t mask;
    PathPoint start;
    PathPoint candidate;
    PathPoint pushed;
    std::int32_t radius;
    TerrainBlock expected;
  };
  const Case cases[] = {
      {"closing in, pushed deep inside", 0, {5000 + 600, 5000}, {5000 + 400, 5000}, {5000 + 100, 5000}, 300,
       {true, 600 >> 8}},
      {"small radius: 165 is not inside 170 - 8", 0, {5000 + 600, 5000}, {5000 + 400, 5000}, {5000 + 165, 5000}, 170,
       {false, 0}},
      {"large radius: 165 is inside 171 - 4", 0, {5000 + 600, 5000}, {5000 + 400, 5000}, {5000 + 165, 5000}, 171,
       {true, 2}},
      {"moving away: terrain decides", 0, {5000 + 400, 5000}, {5000 + 600, 5000}, {5000 + 100, 5000}, 300,
       {false, 0}},
      {"pushed no nearer than the start", 0, {5000 + 100, 5000}, {5000 + 50, 5000}, {5000 + 200, 5000}, 300,
       {false, 0}},
      {"terrain type 3 blocked by the mask", 0x0008, {0, 0}, {0, 0}, {700, 100}, 0, {true, 0}},
      {"terrain type 3 free", 0x0001, {0, 0}, {0, 0}, {700, 100}, 0, {false, 0}},
      {"type 0 where the point lies off the grid (clamped)", 0x0001, {0, 0}, {0, 0}, {-3000, 9000}, 0, {true, 0}},
      {"clamped to the last column", 0x0008, {0, 0}, {0, 0}, {90000, -5}, 0, {true, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PathPoint at = c.radius == 0 ? PathPoint{0, 0} : centre;
    EXPECT_EQ(circle_terrain_block(c.mask, grid, c.start, c.candidate, c.pushed, at, c.radius), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Object record building

TEST(BuildObjectRecords, BuildsInOrderAndWrapsTheFirstFailure) {
  const std::vector<common::TagId> tags{common::TagId("aaaa"), common::TagId("bbbb"), common::TagId("cccc")};
  std::vector<std::size_t> built;
  const ObjectRecordBuilder builder = [&](std::size_t i) -> EngineResult<void> {
    built.push_back(i);
    if (i == 1) return std::unexpected(EngineError{"sequence 9 of 4", 128});
    return {};
  };
  const std::vector<std::size_t> fine{2, 0};
  EXPECT_TRUE(build_object_records(tags, fine, builder));
  EXPECT_EQ(built, fine);

  built.clear();
  const std::vector<std::size_t> failing{0, 1, 2};
  const auto r = build_object_records(tags, failing, builder);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().reason, "mons bbbb: sequence 9 of 4");
  EXPECT_EQ(r.error().site, 128u);
  EXPECT_EQ(built, (std::vector<std::size_t>{0, 1})) << "nothing is built after the failure";
}

// ---------------------------------------------------------------------------------------------
// Key points of flying objects and flight targets

SimWorld sequences_world() {
  SimWorld world = new_sim_world(7);
  SequenceEntry first;
  first.key_values = {4, 8, -12};
  SequenceEntry second;
  second.key_values = {10, 20, 30};
  world.engine.sequence_tables.insert_or_assign(kSequencesShapes, SequenceTable{first, second});
  world.engine.monsters.resize(3);
  Monster& m = world.engine.monsters[2];
  m.id = 0x21;
  m.x = 700;
  m.y = 900;
  m.body.model_handle = 0x5005;
  m.body.collection_id = kSequencesShapes;
  m.body.sequence_index = 1;
  m.body.scale = 384;
  m.body.height = 55;
  m.body.object_flags = kSequenceKeyPointAimable | kSequenceFlightTargetFlag;
  return world;
}

TEST(FlightObjectKeyPoint, ScaledKeyPointOfTheCurrentSequence) {
  const SimWorld world = sequences_world();
  ProjectileRecord p;
  p.x = 10;
  p.y = 20;
  p.z = 30;
  p.body.model_handle = 0x77;
  p.body.collection_id = kSequencesShapes;
  p.body.scale = 512;
  p.body.kind = 3;
  p.body.object_flags = 0x2000 | 0x4;
  struct Case {
    std::uint8_t sequence;
    std::optional<std::array<std::int16_t, 3>> key;
  };
  for (const Case c : {Case{1, std::array<std::int16_t, 3>{20, 40, 60}}, Case{0, std::array<std::int16_t, 3>{8, 16, -24}},
                       Case{7, std::array<std::int16_t, 3>{8, 16, -24}}, Case{kNoSequenceIndex, std::nullopt}}) {
    p.body.sequence_index = c.sequence;
    const auto got = flight_object_key_point(world.engine, p);
    if (!c.key) {
      EXPECT_EQ(got, std::nullopt);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (FlightKeyPoint{0x77, 10, 20, 30, *c.key, 0x2000, 3}));
  }
  p.body.sequence_index = 0;
  p.body.collection_id = common::TagId("none");
  EXPECT_EQ(flight_object_key_point(world.engine, p), std::nullopt) << "no table";
}

TEST(FlightTargetPoint, LiveMonsterOrKeptExtras) {
  SimWorld world = sequences_world();
  const auto live = flight_target_point(world, 0x5005);
  ASSERT_TRUE(live);
  EXPECT_EQ(*live, (FlightTargetPoint{1, 0x5005, 2, 700, 900, 55, {15, 30, 45}, 0x2000, 2}));

  // Without the aimable flag, or frozen, the handle goes to the extras map: none kept here.
  for (const bool frozen : {false, true}) {
    SimWorld other = sequences_world();
    Monster& m = other.engine.monsters[2];
    if (frozen) {
      m.body.model_state = kModelStateNoSequence;
    } else {
      m.body.object_flags = 0;
    }
    EXPECT_EQ(flight_target_point(other, 0x5005), std::nullopt);
  }
  EXPECT_EQ(flight_target_point(world, 0x9999), std::nullopt) << "no monster and no extras";

  // Kept extras answer at their point, with no mesh the height is 0.
  MonsterExtras kept;
  kept.render_position = RenderPoint{-128 * 300, 0, 128 * 400};
  kept.monster_index = 4;
  world.monster_extras.insert_or_assign(0x31, kept);
  const auto from_extras = flight_target_point(world, 0x31);
  ASSERT_TRUE(from_extras);
  EXPECT_EQ(from_extras->x, 300);
  EXPECT_EQ(from_extras->y, 400);
  EXPECT_EQ(from_extras->height, 0);
  EXPECT_EQ(from_extras->value, 4u);
  EXPECT_EQ(from_extras->kind, 1);
  EXPECT_EQ(from_extras->last, 2);
}

TEST(FlightExplosionEntry, FoundByHandleWithThePosition) {
  const std::map<std::uint32_t, std::uint32_t> entries{{0x10, 0xAB}, {0x20, 0xCD}};
  ProjectileRecord p;
  p.x = -4;
  p.y = 5;
  p.z = 6;
  p.body.model_handle = 0x20;
  EXPECT_EQ(flight_explosion_entry(entries, p), (FlightExplosionEntry{WorldPoint{-4, 5, 6}, 0xCD}));
  p.body.model_handle = 0x30;
  EXPECT_EQ(flight_explosion_entry(entries, p), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// The flight host over the engine part

struct HostGenerator {
  std::uint32_t state = 0x1234;
  DrawCounts counts;
  std::uint64_t total = 0;
  EngineRng rng() { return EngineRng(state, counts, total); }
};

TEST(EngineFlightHost, ChanceDrawsAtItsOwnSiteWhateverIsAsked) {
  EngineWorld engine;
  HostGenerator g;
  EngineFlightHost host(engine, g.rng(), 0);
  std::vector<RngTraceEntry> trace;
  bool always = false;
  bool never = true;
  trace = rng_trace_capture([&] {
    always = host.chance(17, 0xFFFF);
    never = host.chance(18, 0);
    (void)host.draw(44);
  });
  EXPECT_TRUE(always);
  EXPECT_FALSE(never);
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].site, 366u);
  EXPECT_EQ(trace[1].site, 366u);
  EXPECT_EQ(trace[2].site, 44u);
  EXPECT_EQ(trace[0].state, 0x1234u);
  EXPECT_EQ(g.counts.count(366), 2u);
  EXPECT_EQ(g.counts.count(44), 1u);
  EXPECT_EQ(g.total, 3u);

  // The threshold compares with the draw itself.
  HostGenerator h;
  const std::uint32_t next = rng_step(h.state);
  EngineFlightHost again(engine, h.rng(), 0);
  EXPECT_FALSE(again.chance(0, static_cast<std::uint16_t>(next >> 16)));
  HostGenerator k;
  EngineFlightHost third(engine, k.rng(), 0);
  EXPECT_TRUE(third.chance(0, static_cast<std::uint16_t>((next >> 16) + 1)));
}

TEST(EngineFlightHost, EffectDrawsThenRecordsAndRaisesAnEvent) {
  EngineWorld engine;
  HostGenerator g;
  EngineFlightHost host(engine, g.rng(), 0xC0FFEE);
  const std::uint32_t expected_draw = rng_step(g.state) >> 16;
  std::vector<RngTraceEntry> trace =
      rng_trace_capture([&] { host.add_stain(0x11223344, 7, WorldPoint{1, -2, 3}); });
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].site, kStainSite);
  const MeshStain effect{0x11223344, 1, -2, 3, 7, static_cast<std::uint16_t>(expected_draw)};
  ASSERT_EQ(host.effects().size(), 1u);
  EXPECT_EQ(host.effects()[0], effect);
  ASSERT_EQ(engine.engine_events.size(), 1u);
  EXPECT_EQ(engine.engine_events[0].kind(), 6);
  EXPECT_EQ(engine.engine_events[0], (WorldEvent{0xC0FFEE, StainMesh{effect}}));
  EXPECT_EQ(host.world_mode_bits(), 0xC0FFEEu);
}

TEST(EngineFlightHostDeathTest, OperationsItDoesNotServeStopTheProgram) {
  EngineWorld engine;
  HostGenerator g;
  EngineFlightHost host(engine, g.rng(), 0);
  const ProjectileRecord record;
  EXPECT_DEATH((void)host.launch_projectile(record, ProjectileRequest{}), "trail guarded out of fast path");
  EXPECT_DEATH((void)host.media_splash(record, 1), "media_group guarded out of fast path");
  EXPECT_DEATH((void)host.monster_point_by_id(3), "homing guarded out of fast path");
  EXPECT_DEATH((void)host.bolt_view(1, 2), "lightning guarded out of fast path");
  EXPECT_DEATH(host.release_bolt_target(1), "lightning guarded out of fast path");
  EXPECT_DEATH(host.bolt_struck_object(1, 2), "lightning guarded out of fast path");
}

}  // namespace
}  // namespace tamarack::sim
