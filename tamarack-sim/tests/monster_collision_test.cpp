#include "tamarack/sim/monster_collision.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "hook_world.hpp"
#include "tamarack/sim/world_events.hpp"

namespace tamarack::sim {
namespace {

using fixtures::HookWorld;

// A flat 4 × 4-cell map whose cells carry `word`, ground at 100 and media surface at 300.
void flat_terrain(EngineWorld& world, std::uint16_t word) {
  Terrain& terrain = world.terrain.mut();
  terrain.width = 4;
  terrain.height = 4;
  terrain.cell_words.assign(16, word);
  terrain.model_owners.assign(16, -1);
  terrain.heights.assign(16, HeightPair{100, 300});
  terrain.vertex_flags.assign(16, word);
}

// Media over every column of the rows from 64-unit column 0 on.
void media_everywhere(EngineWorld& world) {
  world.media_grid.width = 32;
  world.media_grid.height = 32;
  world.media_grid.rows.assign(32, std::vector<std::uint16_t>{0});
  world.media_grid.surface_heights.assign(16, 300);
}

TEST(ResetMonsterMotion, MasksBySetOrderFlags) {
  struct Case {
    std::uint16_t order;
    std::size_t points;
    std::uint32_t flags;
    std::uint32_t flags2;
  };
  const std::uint32_t old = 0xFFFFFFFF;
  const std::vector<Case> cases{
      {0x0, 2, (old & 0x7F07B162u) | 0x1022u, old & 0xF7DBFDFFu & ~bit(10)},
      {0x1, 2, (old & 0x7F07B162u) | 0x1222u, old & 0xF7DBFDFFu & ~bit(10)},
      {0x3, 2, (old & 0x7F07B162u) | 0x1622u, old & 0xF7DBFDFFu & ~bit(10)},
      {0x3, 1, (old & 0x7F07B162u) | 0x1022u, old & 0xF7DBFDFFu & ~bit(10)},
      {0x4, 2, (old & 0x7F27B17Fu) | 0x1022u, old & ~bit(18) & ~bit(10)},
      {0x20, 2, (old & 0x7F07B162u) | 0x1022u, (old & 0xF7DBFDFFu & ~bit(10))},
  };
  for (const Case& c : cases) {
    HookWorld w(1);
    Monster& m = w.monster(0);
    m.flags = old;
    m.flags2 = old;
    m.body.object_flags = kContactSequenceStarted;
    w.world.attack_ai_records.resize(1);
    w.world.attack_ai_records[0].target = 0;
    const std::vector<PathPoint> path(c.points, PathPoint{5000, 5000});
    ASSERT_TRUE(reset_monster_motion(w.world, 0, path, c.order));
    EXPECT_EQ(w.monster(0).flags, c.flags) << c.order;
    EXPECT_EQ(w.monster(0).flags2, c.flags2) << c.order;
    EXPECT_EQ(w.monster(0).body.object_flags, 0u);
    EXPECT_EQ(w.world.attack_ai_records[0].target, -1);
  }
}

TEST(ResetMonsterMotion, EngagedAttackerKeepsItsEngagement) {
  HookWorld w(1);
  Monster& m = w.monster(0);
  m.motion_mode = 8;
  m.mode_state = 0xFF;  // no attack
  m.flags = 0x18;
  m.flags2 = 0;
  const std::vector<PathPoint> path{{5000, 5000}, {6000, 5000}};
  ASSERT_TRUE(reset_monster_motion(w.world, 0, path, 0));
  EXPECT_EQ(w.monster(0).flags, (0x18u & 0x7F07B17Au) | 0x1022u);
  EXPECT_EQ(w.monster(0).flags2, bit(18));
  EXPECT_EQ(w.monster(0).motion_mode, 8);
}

TEST(ResetMonsterMotion, OnePointAtItsOwnPositionLeavesTheFlags) {
  HookWorld w(1);
  Monster& m = w.monster(0);
  m.flags = 0xFFFFFFFF;
  m.flags2 = 0xFFFFFFFF;
  m.body.object_flags = kContactSequenceStarted;
  const std::vector<PathPoint> path{{m.x, m.y}};
  ASSERT_TRUE(reset_monster_motion(w.world, 0, path, 3));
  EXPECT_EQ(w.monster(0).flags, 0xFFFFFFFFu);
  EXPECT_EQ(w.monster(0).flags2, 0xFFFFFFFFu & ~bit(18));
  EXPECT_EQ(w.monster(0).body.object_flags, kContactSequenceStarted);
}

TEST(FacePoint, TurnsMonsterAndModelWithoutDrawing) {
  HookWorld w(1);
  const std::uint64_t drawn = w.total;
  face_point(w.world, 0, 0, WorldPoint{1000, 5000, 0});
  EXPECT_EQ(w.monster(0).facing, 0x4000);
  EXPECT_EQ(w.world.monster_motion_records[0]->facing, 0x4000);
  EXPECT_EQ(w.total, drawn);
}

TEST(MediaEdges, CountsEdgesLeftOfTheColumn) {
  MediaGrid grid;
  grid.width = 10;
  grid.height = 2;
  grid.rows = {{2, 5}, {}};
  struct Case {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t edges;
  };
  for (const Case c : {Case{64 * 1, 0, 0}, Case{64 * 3, 0, 1}, Case{64 * 6, 10, 2}, Case{64 * 3, 64, 0},
                       Case{-1, 0, 0}, Case{64 * 3, -5, 0}, Case{64 * 10, 0, 0}, Case{64 * 3, 64 * 2, 0}}) {
    EXPECT_EQ(media_edges_at(grid, c.x, c.y), c.edges) << c.x << "," << c.y;
  }
}

TEST(MonsterMediaDepth, GroundOrSurfaceByTheBodyFlag) {
  HookWorld w(1);
  flat_terrain(w.world, kMediaVertexFlags);
  media_everywhere(w.world);
  EXPECT_EQ(monster_media_depth(w.world, 0, 700, 700, 5), (MediaDepth{100, 1}));
  w.monster(0).body.object_flags = 0x1000;
  EXPECT_EQ(monster_media_depth(w.world, 0, 700, 700, 5), (MediaDepth{300, 1}));
  // A dry cell counts no edges.
  flat_terrain(w.world, 0);
  EXPECT_EQ(monster_media_depth(w.world, 0, 700, 700, 5), (MediaDepth{100, 0}));
  w.monster(0).body.height = 42;
  EXPECT_EQ(monster_media_depth_here(w.world, 0, 700, 700), (MediaDepth{100, 0}));
}

TEST(LeaveFootprint, FootstepOnDryGroundInWalkingStates) {
  struct Case {
    std::uint8_t state;
    std::uint32_t body_flags;
    std::uint32_t step_flags;
    bool event;
  };
  for (const Case c : {Case{7, 0, 0, true}, Case{9, 0, 0, true}, Case{10, 0, 0, true}, Case{4, 0, 0, false},
                       Case{7, 0x800, 0, false}, Case{7, 0, kStepContact, false}, Case{7, 0, kStepBlocked, false}}) {
    HookWorld w(1);
    flat_terrain(w.world, 0);
    w.monster(0).body.object_flags = c.body_flags;
    MovementModel model = w.take(0);
    model.mode_copy = c.state;
    ASSERT_TRUE(leave_footprint(w.world, 0, model, c.step_flags));
    ASSERT_EQ(w.world.engine_events.size(), c.event ? 1u : 0u) << int{c.state};
    if (c.event) {
      EXPECT_EQ(w.world.engine_events[0].kind(), 7);
      EXPECT_EQ(std::get<Footstep>(w.world.engine_events[0].data).point.x, model.x);
    }
  }
}

TEST(LeaveFootprint, WadingWithoutMediaDefinitionStopsTheWorld) {
  struct Case {
    std::uint8_t media_flag;
    std::uint32_t body_flags;
    bool fails;
  };
  for (const Case c : {Case{2, 0x40, true}, Case{2, 0xC0, false}, Case{2, 0, false}, Case{0, 0x40, false},
                       Case{1, 0x40, false}}) {
    HookWorld w(1);
    flat_terrain(w.world, kMediaVertexFlags);
    media_everywhere(w.world);
    w.world.media_ref.flag = c.media_flag;
    w.monster(0).body.object_flags = c.body_flags;
    MovementModel model = w.take(0);
    model.mode_copy = 7;
    const auto done = leave_footprint(w.world, 0, model, 0);
    if (c.fails) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().reason, "monster 100 in media without a media definition");
      EXPECT_EQ(done.error().site, kNoMediaDefinitionCode);
    } else {
      EXPECT_TRUE(done);
    }
    EXPECT_TRUE(w.world.engine_events.empty());
  }
}

TEST(RunContactSequence, IdleCounterStartsTheSequenceOnItsThirtiethStep) {
  HookWorld w(1, testing::MonsTagBuilder().sequence_word(0, 3));
  MovementModel model = w.take(0);
  for (int step = 0; step < 29; ++step) {
    ASSERT_TRUE(run_contact_sequence(w.world, 0, model, ContactSequence::Idle, w.rng()));
    EXPECT_EQ(w.monster(0).body.sequence_index, kNoSequenceIndex);
  }
  EXPECT_EQ(model.idle_counter, 29);
  ASSERT_TRUE(run_contact_sequence(w.world, 0, model, ContactSequence::Idle, w.rng()));
  EXPECT_EQ(w.monster(0).body.sequence_index, 3);
  EXPECT_EQ(model.idle_counter, 0);
  EXPECT_EQ(model.sequence_timer, 30);
  EXPECT_NE(w.monster(0).body.object_flags & kContactSequenceStarted, 0u);
}

TEST(RunContactSequence, EngagedMonsterKeepsCounting) {
  HookWorld w(1, testing::MonsTagBuilder().sequence_word(0, 3));
  w.monster(0).flags = bit(3);
  MovementModel model = w.take(0);
  model.idle_counter = 29;
  ASSERT_TRUE(run_contact_sequence(w.world, 0, model, ContactSequence::Idle, w.rng()));
  EXPECT_EQ(model.idle_counter, 30);
  EXPECT_EQ(w.monster(0).body.sequence_index, kNoSequenceIndex);
}

TEST(RunContactSequence, ContactStartsOnceAndMinusOneRemoves) {
  HookWorld w(1, testing::MonsTagBuilder().sequence_word(0, 2));
  MovementModel model = w.take(0);
  ASSERT_TRUE(run_contact_sequence(w.world, 0, model, ContactSequence::Contact, w.rng()));
  EXPECT_EQ(w.monster(0).body.sequence_index, 2);
  EXPECT_EQ(model.sequence_timer, 10);
  model.sequence_timer = 4;
  w.monster(0).body.sequence_index = 1;
  ASSERT_TRUE(run_contact_sequence(w.world, 0, model, ContactSequence::Contact, w.rng()));
  EXPECT_EQ(w.monster(0).body.sequence_index, 1);  // already started
  EXPECT_EQ(model.sequence_timer, 4);

  HookWorld removed(1, testing::MonsTagBuilder().sequence_word(0, -1));
  MovementModel other = removed.take(0);
  ASSERT_TRUE(run_contact_sequence(removed.world, 0, other, ContactSequence::Contact, removed.rng()));
  EXPECT_EQ(removed.monster(0).body.removed_marker, 1);
  EXPECT_NE(removed.monster(0).body.object_flags & kContactSequenceStarted, 0u);
}

// The engine tick steps the frame before the motion step; the contact step leaves it.
TEST(RunContactSequence, StepLeavesTheFrameToTheTick) {
  HookWorld w(1);
  Monster& m = w.monster(0);
  m.body.sequence_index = 2;  // three frames of two ticks
  m.body.ticks_per_frame = 1;
  const BodyRecord before = m.body;
  MovementModel model = w.take(0);
  ASSERT_TRUE(run_contact_sequence(w.world, 0, model, ContactSequence::Step, w.rng()));
  EXPECT_EQ(w.monster(0).body, before);
  EXPECT_EQ(model.idle_counter, 0);
}

}  // namespace
}  // namespace tamarack::sim

namespace tamarack::sim {
namespace {

// Monsters of radius 100 and height extent 0..200, solid, each with its own object id, on a flat
// dry 8 × 8-cell map; definition radius `definition_radius`.
testing::MonsTagBuilder contact_tag(std::int16_t definition_radius, std::optional<std::uint8_t> movement) {
  testing::MonsTagBuilder tag;
  tag.i16(42, definition_radius);
  if (movement) tag.u8(408, *movement);
  return tag;
}

struct ContactWorld {
  explicit ContactWorld(std::size_t monsters, std::int16_t definition_radius = 0,
                        std::optional<std::uint8_t> movement = std::nullopt)
      : h(monsters, contact_tag(definition_radius, movement)) {
    Terrain& terrain = h.world.terrain.mut();
    terrain.width = 8;
    terrain.height = 8;
    terrain.cell_words.assign(64, 0);
    terrain.model_owners.assign(64, -1);
    terrain.heights.assign(64, HeightPair{100, 300});
    terrain.vertex_flags.assign(64, 0);
    SequenceTable table = fixtures::hook_sequence_table(8);
    table[0].key_values = {100, 0, 200};
    h.world.sequence_tables.insert_or_assign(fixtures::kHookCollection, std::move(table));
    for (std::size_t i = 0; i < monsters; ++i) {
      Monster& m = h.monster(i);
      m.flags = kSolidValue;
      m.body.model_handle = static_cast<std::uint32_t>(i + 1);
      m.body.sequence_index = 0;
      m.body.scale = 256;
      m.body.height = 100;
    }
  }
  void place(std::size_t i, std::int32_t x, std::int32_t y, std::int16_t team) {
    h.monster(i).x = x;
    h.monster(i).y = y;
    h.monster(i).team = team;
    h.world.monster_motion_records[i]->x = x;
    h.world.monster_motion_records[i]->y = y;
  }
  EngineResult<ContactResult> contacts(PathPoint start, PathPoint candidate) {
    const auto setup = prepare_monster_step(h.world, 0, *h.world.monster_motion_records[0]);
    if (!setup) return std::unexpected(setup.error());
    ContactQuery query;
    query.monster = 0;
    query.setup = &*setup;
    query.start = start;
    query.candidate = candidate;
    query.candidate_height = 100;
    return resolve_monster_contacts(h.world, query);
  }
  HookWorld h;
};

TEST(ResolveMonsterContacts, FirstTouchPushesOutToTheContactRadius) {
  ContactWorld w(2);
  w.place(0, 2000, 2000, 0);
  w.place(1, 2300, 2000, 1);
  const auto result = w.contacts({2000, 2000}, {2100, 2000});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->moved);
  EXPECT_FALSE(result->blocked);
  // R = 100 + 100 + 85 on the line from the other monster through the candidate.
  EXPECT_EQ((PathPoint{result->x, result->y}), (PathPoint{2300 - 285, 2000}));
  EXPECT_EQ(result->flags, kStepContact | (2u << 16));
  EXPECT_EQ(result->depth.height, 100);
}

TEST(ResolveMonsterContacts, APushOntoTerrainItCannotEnterKeepsTheStart) {
  struct Case {
    const char* name;
    std::uint8_t movement;
    std::uint16_t terrain_mask;
    std::uint16_t cell_word;
    PathPoint expected;
  };
  const PathPoint start{2000, 2000};
  const PathPoint pushed{2300 - 285, 2000};
  const Case cases[] = {
      {"terrain not checked", 0x00, 0x0008, 0x0030, pushed},
      {"checked: upper type 3 blocked", 0x08, 0x0008, 0x0030, start},
      {"checked: upper type 3 free", 0x08, 0x0001, 0x0030, pushed},
      {"checked: only the lower type is blocked", 0x08, 0x0008, 0x0003, pushed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContactWorld w(2, 0, c.movement);
    w.h.world.terrain.mut().cell_words.assign(64, c.cell_word);
    w.place(0, 2000, 2000, 0);
    w.place(1, 2300, 2000, 1);
    w.h.monster(0).terrain_mask = c.terrain_mask;
    const auto result = w.contacts(start, {2100, 2000});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->moved);
    EXPECT_EQ((PathPoint{result->x, result->y}), c.expected);
    EXPECT_EQ(result->flags, kStepContact | (2u << 16));
  }
}

TEST(ResolveMonsterContacts, SecondTouchBlocks) {
  ContactWorld w(3);
  w.place(0, 2000, 2000, 0);
  w.place(1, 2300, 2000, 1);
  w.place(2, 2100, 2250, 1);
  const auto result = w.contacts({2000, 2000}, {2100, 2000});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->blocked);
  EXPECT_EQ(result->flags, kStepContact | kStepSecondContact | (2u << 16));
}

TEST(ResolveMonsterContacts, AnEntryBehindTheMoverDoesNotBlockAfterAPush) {
  ContactWorld w(3);
  w.place(0, 2000, 2000, 0);
  w.place(1, 2300, 2000, 1);
  w.place(2, 1900, 2000, 1);  // behind: the start is its closest point of the step
  const auto result = w.contacts({2000, 2000}, {2100, 2000});
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->blocked);
  EXPECT_EQ(result->flags, kStepContact | (2u << 16));
}

TEST(ResolveMonsterContacts, FriendsMeetAtTheirDefinitionRadii) {
  struct Case {
    std::int16_t other_team;
    std::int16_t definition_radius;
    bool touches;
  };
  // Friends use the two definition radii (2 × 90 within 200: no touch; 2 × 150: touch);
  // others the item radii with the margin.
  for (const Case c : {Case{0, 90, false}, Case{0, 150, true}, Case{1, 0, true}, Case{1, 50, true}}) {
    ContactWorld w(2, c.definition_radius);
    w.place(0, 2000, 2000, 0);
    w.place(1, 2300, 2000, c.other_team);
    const auto result = w.contacts({2000, 2000}, {2100, 2000});
    ASSERT_TRUE(result);
    EXPECT_EQ((result->flags & kStepContact) != 0, c.touches) << c.other_team << " " << c.definition_radius;
  }
}

TEST(ResolveMonsterContacts, NonSolidAndOwnEntriesAreIgnored) {
  ContactWorld w(2);
  w.place(0, 2000, 2000, 0);
  w.place(1, 2300, 2000, 1);
  w.h.monster(1).flags = 0;
  auto result = w.contacts({2000, 2000}, {2100, 2000});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->flags, 0u);
  w.h.monster(1).flags = kSolidValue;
  w.h.monster(1).body.model_handle = 1;  // the mover's own object id
  result = w.contacts({2000, 2000}, {2100, 2000});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->flags, 0u);
}

TEST(AdvanceMonsterMotion, ZeroStepMakesNoQueryAndClearsTheProbe) {
  ContactWorld w(1);
  w.h.monster(0).flags2 = 0x20001;
  MovementModel model = w.h.take(0);
  MoverRecord mover;
  const auto flags = advance_monster_motion(w.h.world, 0, model, &mover);
  ASSERT_TRUE(flags);
  EXPECT_EQ(*flags, 0u);
  EXPECT_EQ(w.h.monster(0).flags2, 0u);
}

TEST(AdvanceMonsterMotion, WithoutAMoverTheStepIsTakenWhole) {
  ContactWorld w(1);
  MovementModel model = w.h.take(0);
  model.velocity_x = -40;
  model.velocity_y = 30;
  const std::int32_t x = model.x;
  ASSERT_TRUE(advance_monster_motion(w.h.world, 0, model, nullptr));
  EXPECT_EQ(model.x, x - 40);
  EXPECT_EQ(model.y, 1030);
}

TEST(AdvanceMonsterMotion, MoreThanFourHundredMonstersFailTheWalkingStep) {
  ContactWorld w(401);
  MovementModel model = w.h.take(0);
  model.velocity_x = 10;
  MoverRecord mover;
  const auto flags = advance_monster_motion(w.h.world, 0, model, &mover);
  ASSERT_FALSE(flags);
  EXPECT_EQ(flags.error(), (EngineError{"more monsters than path records (new_datum can fail)", 338}));
  MovementModel free = w.h.take(1);
  free.velocity_x = 10;
  EXPECT_TRUE(advance_monster_motion(w.h.world, 1, free, nullptr));
}

TEST(AdvanceMonsterMotion, MediaStatesByDepth) {
  struct Case {
    std::uint8_t sequence;  // 0: key z 200; 255: none
    std::uint32_t body_flags;
    std::uint32_t state;
    std::uint32_t step_flag;
  };
  for (const Case c : {Case{255, 0, kMediaUnder, kStepEnteredMedia}, Case{0, 0, kMediaWading, kStepEnteredMedia},
                       Case{0, 0x40, kMediaWading, 0}}) {
    ContactWorld w(1);
    Terrain& terrain = w.h.world.terrain.mut();
    terrain.cell_words.assign(64, kMediaVertexFlags);
    media_everywhere(w.h.world);
    w.h.world.media_grid.width = 64;
    w.h.world.media_grid.height = 64;
    w.h.world.media_grid.rows.assign(64, std::vector<std::uint16_t>{0});
    w.h.world.media_grid.surface_heights.assign(64, 300);
    w.place(0, 2000, 2000, 0);
    w.h.monster(0).body.sequence_index = c.sequence;
    w.h.monster(0).body.object_flags = c.body_flags;
    MovementModel model = w.h.take(0);
    model.velocity_x = 50;
    MoverRecord mover;
    mover.radius_known = 1;
    const auto flags = advance_monster_motion(w.h.world, 0, model, &mover);
    ASSERT_TRUE(flags) << flags.error().reason;
    EXPECT_EQ(model.x, 2050);
    EXPECT_EQ(w.h.monster(0).body.object_flags & kMediaStateMask, c.state) << int{c.sequence};
    EXPECT_EQ(*flags & (kStepEnteredMedia | kStepLeftMedia), c.step_flag) << int{c.sequence};
    EXPECT_EQ(w.h.monster(0).body.height, 100);
  }
}

TEST(AdvanceMonsterMotion, LeavingMediaIsReported) {
  ContactWorld w(1);
  w.place(0, 2000, 2000, 0);
  w.h.monster(0).body.object_flags = kMediaWading;
  w.h.monster(0).body.height = 90;
  MovementModel model = w.h.take(0);
  model.velocity_y = 50;
  MoverRecord mover;
  mover.radius_known = 1;
  const auto flags = advance_monster_motion(w.h.world, 0, model, &mover);
  ASSERT_TRUE(flags);
  EXPECT_EQ(*flags & kStepLeftMedia, kStepLeftMedia);
  EXPECT_EQ(w.h.monster(0).body.object_flags & kMediaStateMask, kMediaDry);
  EXPECT_EQ(w.h.monster(0).flags2 & 1u, 1u);  // moved
}

}  // namespace
}  // namespace tamarack::sim
