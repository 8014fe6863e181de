#include "tamarack/sim/target_choice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "attack_ai_fixture.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

constexpr std::int32_t kChoiceCell = 512;

struct ChoiceWorld {
  EngineWorld engine = empty_engine_world();

  explicit ChoiceWorld(std::int32_t cells = 48) {
    engine.terrain.mut().width = cells;
    engine.terrain.mut().height = cells;
    engine.grid_width = cells;
    engine.grid_height = cells;
  }

  std::uint64_t definition(std::int16_t cls, std::int16_t search, std::int16_t close, std::uint8_t first = 0) {
    MonsterDefinition d;
    d.monster_class = cls;
    d.search_range = search;
    d.close_range = close;
    d.first_flag_byte = first;
    engine.definitions.push_back(d);
    return engine.definitions.size() - 1;
  }

  std::uint64_t monster(std::int32_t x, std::int32_t y, std::int16_t team, std::uint64_t definition,
                        std::uint32_t flags = 0, std::uint32_t flags2 = 0) {
    return fixtures::place_monster(engine, x, y, team, definition, flags, flags2);
  }

  void target(std::uint64_t monster, std::int16_t target) { fixtures::give_target(engine, monster, target); }

  std::int16_t pick(std::uint64_t monster, std::uint32_t mode, MotionPoint point) {
    const auto picked = attack_ai_pick_target(engine, monster, mode, point);
    EXPECT_TRUE(picked.has_value());
    return picked.value_or(-2);
  }

  MotionPoint at(std::uint64_t monster) const {
    const Monster& m = engine.monsters[monster];
    return MotionPoint{m.x, m.y, 0, m.speed, m.facing, m.facing};
  }
};

// ---- A scan over every monster of the world, written from the rules without the module's code.

struct ReferenceSquare {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t n = 0;
};

struct ReferenceResult {
  bool failed = false;
  std::int16_t target = -1;
  bool searched = false;
  ReferenceSquare square;
  std::int32_t cx = 0;
  std::int32_t cy = 0;
};

std::int32_t reference_clamp(std::int32_t v, std::int32_t cells, std::int32_t n) {
  return v < 0 ? 0 : std::min(v, cells - n);
}

const AttackAiState& reference_record(const EngineWorld& e, std::int64_t i) {
  static const AttackAiState fresh;
  return i >= 0 && static_cast<std::size_t>(i) < e.attack_ai_records.size()
             ? e.attack_ai_records[static_cast<std::size_t>(i)]
             : fresh;
}

ReferenceResult reference_square(const EngineWorld& e, std::uint64_t self, std::uint32_t mode, const MotionPoint& p) {
  ReferenceResult out;
  const Monster& m = e.monsters[self];
  const MonsterDefinition& def = e.definitions[m.definition_index];
  if (m.flags2 & 0x100) return out;
  const bool has_record = self < e.attack_ai_records.size();
  const AttackAiState& rec = reference_record(e, static_cast<std::int64_t>(self));
  const bool has_target = has_record && (m.flags & 0x8) && rec.target >= 0;
  std::int32_t n = 0;
  bool aimable = true;
  out.cx = p.x;
  out.cy = p.y;
  if (has_target) {
    n = mode == 2 ? 12 : mode == 3 ? 4 : 21;
    if (mode == 2) {
      aimable = false;
      if (static_cast<std::uint64_t>(rec.target) != self) {
        out.cx = e.monsters[static_cast<std::size_t>(rec.target)].x;
        out.cy = e.monsters[static_cast<std::size_t>(rec.target)].y;
      }
    }
  } else {
    if (mode == 2) {
      out.failed = true;
      return out;
    }
    n = mode == 3 ? 4 : static_cast<std::int16_t>((def.search_range >> 9) + 1);
  }
  if (m.flags2 & 0x4000) {
    n = 20;
    aimable = false;
  }
  if (n <= 0) return out;
  const bool s4 = (m.flags & 0x4) != 0;
  const bool facing_only = ((def.monster_class == 0 && !s4 && (def.first_flag_byte & 0x40)) ||
                            (def.monster_class == 1 && !s4)) && (m.flags2 & 0x20);
  std::int64_t fx = 0x8000, fy = 0x8000;
  if (aimable) {
    std::uint16_t a = p.facing;
    if (!facing_only && has_target) {
      std::int32_t tx = p.x, ty = p.y;
      if (static_cast<std::uint64_t>(rec.target) != self) {
        tx = e.monsters[static_cast<std::size_t>(rec.target)].x;
        ty = e.monsters[static_cast<std::size_t>(rec.target)].y;
      }
      if (tx != out.cx || ty != out.cy) a = math::math_arctan2(tx - out.cx, ty - out.cy);
    }
    const std::uint32_t turned = (a + 0x2000u) & 0xFFFFu;
    const std::int64_t f = (turned & 0x3FFF) * 2 + 0x4000;
    const std::int64_t table[4][2] = {{0x4000, 0x10000 - f}, {f, 0x4000}, {0xC000, f}, {0x10000 - f, 0xC000}};
    fx = table[turned >> 14][0];
    fy = table[turned >> 14][1];
  }
  out.searched = true;
  out.square.n = n;
  out.square.x0 = reference_clamp((out.cx >> 9) - static_cast<std::int32_t>((fx * n) >> 16), e.grid_width, n);
  out.square.y0 = reference_clamp((out.cy >> 9) - static_cast<std::int32_t>((fy * n) >> 16), e.grid_height, n);
  return out;
}

// Equal teams, or bit b of row a for two teams below both 16 and the team count.
bool reference_allied(const EngineWorld& e, std::int16_t a, std::int16_t b) {
  if (a == b) return true;
  const auto count = static_cast<std::int64_t>(e.players_record.teams.size());
  if (a < 0 || b < 0 || a > 15 || b > 15 || a >= count || b >= count) return false;
  return ((e.alliances[static_cast<std::size_t>(a)] >> b) & 1) != 0;
}

bool reference_friendly(const EngineWorld& e, std::uint64_t a, std::uint64_t b) {
  const Monster& ma = e.monsters[a];
  const Monster& mb = e.monsters[b];
  if (e.definitions[ma.definition_index].monster_class == 5 || e.definitions[mb.definition_index].monster_class == 5) {
    return false;
  }
  if ((ma.flags2 | mb.flags2) & 0x4000) return false;
  return reference_allied(e, ma.team, mb.team);
}

ReferenceResult reference_pick(const EngineWorld& e, std::uint64_t self, std::uint32_t mode, const MotionPoint& p) {
  ReferenceResult out = reference_square(e, self, mode, p);
  if (!out.searched) return out;
  const Monster& m = e.monsters[self];
  const MonsterDefinition& def = e.definitions[m.definition_index];
  const bool has_record = self < e.attack_ai_records.size();
  const AttackAiState& rec = reference_record(e, static_cast<std::int64_t>(self));
  const bool has_target = has_record && (m.flags & 0x8) && rec.target >= 0;
  std::int64_t excluded = -1;
  if (has_target && (mode == 1 || mode == 2)) excluded = rec.target;
  if (!has_target && mode == 1) excluded = rec.target;

  // The query's order decides ties; its contents are checked against a scan of every monster.
  const auto order = monsters_in_cell_block(e, out.square.x0, out.square.y0, out.square.n, out.square.n);
  std::multiset<std::uint64_t> scanned;
  for (std::uint64_t i = 0; i < e.monsters.size(); ++i) {
    const std::int32_t col = e.monsters[i].x >> 9, row = e.monsters[i].y >> 9;
    if (e.monsters[i].id != 0 && col >= out.square.x0 && col < out.square.x0 + out.square.n &&
        row >= out.square.y0 && row < out.square.y0 + out.square.n) {
      scanned.insert(i);
    }
  }
  EXPECT_EQ(scanned, std::multiset<std::uint64_t>(order.begin(), order.end()));

  std::int64_t best = -1;
  std::int32_t best_score = 0, best_d = 2560000;
  for (const std::uint64_t c : order) {
    const Monster& mc = e.monsters[c];
    if (mc.body.removed_marker != 0) continue;
    if ((mc.body.object_flags ^ m.body.object_flags) & 0x80) continue;
    std::int64_t t = static_cast<std::int64_t>(c);
    if (reference_friendly(e, self, c)) {
      if ((mc.flags & 0x8000C) != 0x8 || c >= e.attack_ai_records.size()) continue;
      if (!(e.attack_ai_records[c].group_key == rec.group_key)) continue;
      t = e.attack_ai_records[c].target;
    } else if (mode == 3) {
      continue;
    }
    if (t == -1 || t == excluded || t == static_cast<std::int64_t>(self)) continue;
    const Monster& mt = e.monsters[static_cast<std::size_t>(t)];
    std::int32_t d = math::hypot_saturating(mt.x - out.cx, mt.y - out.cy);
    if (mode == 1) {
      const std::int32_t bx = c == self ? p.x : mc.x, by = c == self ? p.y : mc.y;
      const std::uint32_t diff = static_cast<std::uint16_t>(math::math_arctan2(bx - p.x, by - p.y) - p.heading);
      for (const auto& [limit, divisor] : {std::pair{0x1000u, 8}, std::pair{0x2000u, 6}, std::pair{0x4000u, 4}}) {
        if (diff > limit) d += d / divisor;
      }
    }
    const int r = d < def.close_range;
    const int k = reference_record(e, t).target == static_cast<std::int64_t>(self);
    int s = 0;
    if (!has_target) {
      s = r + k;
    } else if (mt.definition_index == e.monsters[static_cast<std::size_t>(rec.target)].definition_index) {
      s = 1 + k + r;
    } else {
      s = r ? 1 + k : 0;
    }
    if (mt.flags2 & 0x10) continue;
    const bool same = has_target &&
                      mt.definition_index == e.monsters[static_cast<std::size_t>(rec.target)].definition_index;
    if (best < 0 || s > best_score || (s == best_score && d < best_d)) {
      best = t, best_score = s, best_d = d;
    } else if (mode == 1 && (m.flags & 0x200000) && d < best_d && (!has_target || same)) {
      best = t, best_d = d;
    }
  }
  out.target = static_cast<std::int16_t>(best);
  return out;
}

// A small deterministic generator for the random worlds.
struct ChoiceDraws {
  std::uint32_t state;
  std::uint32_t next(std::uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  }
  bool chance(std::uint32_t percent) { return next(100) < percent; }
};

// The kinds of random world: the map size, where the monsters stand (first cell and span of
// cells, past the map's edges for the small map), and how many teams the alliance rows cover.
struct ChoiceShape {
  std::int32_t cells = 40;
  std::int32_t first_cell = 8;
  std::int32_t span = 14;
  std::size_t team_count = 0;
};

ChoiceWorld choice_random_world(std::uint32_t seed, const ChoiceShape& shape = {}) {
  ChoiceWorld w(shape.cells);
  ChoiceDraws draws{seed};
  // Team 0 is allied with team 1 one way only; team 2's row names every team.
  w.engine.players_record.teams.resize(shape.team_count);
  w.engine.alliances[0] = 0x2;
  w.engine.alliances[2] = 0xFFFF;
  w.definition(0, 3000, 1500, 0x40);
  w.definition(1, 6000, 3000);
  w.definition(2, 9000, 800);
  w.definition(0, -700, 2000, 0x40);
  w.definition(5, 4000, 1000);
  const std::size_t count = 70;
  for (std::size_t i = 0; i < count; ++i) {
    // Clustered so that many candidates share the squares.
    const auto span = static_cast<std::uint32_t>(shape.span * kChoiceCell);
    const std::int32_t x = static_cast<std::int32_t>(draws.next(span)) + shape.first_cell * kChoiceCell;
    const std::int32_t y = static_cast<std::int32_t>(draws.next(span)) + shape.first_cell * kChoiceCell;
    std::uint32_t flags = 0, flags2 = 0;
    for (const std::uint32_t bit : {0x4u, 0x8u, 0x80000u, 0x200000u}) {
      if (draws.chance(35)) flags |= bit;
    }
    for (const auto& [bit, percent] :
         {std::pair{0x10u, 10u}, std::pair{0x20u, 30u}, std::pair{0x100u, 4u}, std::pair{0x4000u, 5u}}) {
      if (draws.chance(percent)) flags2 |= bit;
    }
    const std::uint64_t def = draws.chance(5) ? 4 : draws.next(4);
    // A few on team 5 (in the rows' range but past the team count) and team 17 (past the rows).
    const std::uint32_t pick = draws.next(20);
    const std::int16_t team = pick == 0 ? std::int16_t{17} : pick == 1 ? std::int16_t{5} : static_cast<std::int16_t>(pick % 3);
    const std::uint64_t m = w.monster(x, y, team, def, flags, flags2);
    Monster& placed = w.engine.monsters[m];
    if (draws.chance(15)) placed.body.object_flags |= 0x80;
    if (draws.chance(8)) placed.body.removed_marker = 1;
    placed.facing = static_cast<std::uint16_t>(draws.next(0x10000));
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!draws.chance(75)) continue;
    AttackAiState& r = attack_ai_state_mut(w.engine, i);
    r.target = draws.chance(15) ? -1 : static_cast<std::int16_t>(draws.next(count));
    r.group_key = draws.chance(50) ? AttackGroupKey{7, 1} : AttackGroupKey{7, 2};
  }
  // Some monsters past the end of the record list read as fresh records.
  w.engine.attack_ai_records.resize(count - 5);
  return w;
}

TEST(TargetChoice, AgreesWithAScanOfEveryMonsterWithTheGridActiveAndInactive) {
  // A roomy map without alliance rows; the same with three teams' rows; a map narrower than the
  // square, with monsters past its edges (outside the grid).
  const ChoiceShape shapes[] = {{40, 8, 14, 0}, {40, 8, 14, 3}, {12, -3, 18, 3}};
  for (const ChoiceShape& shape : shapes) {
    for (const bool grid : {true, false}) {
      for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        ChoiceWorld w = choice_random_world(seed, shape);
        if (grid) {
          ASSERT_TRUE(rebuild_spatial_grid(w.engine));
        } else {
          w.engine.spatial_grid.active = 0;
        }
        ChoiceDraws draws{seed * 977u};
        std::size_t picked = 0;
        for (std::uint64_t i = 0; i < w.engine.monsters.size(); ++i) {
          for (std::uint32_t mode = 0; mode < 4; ++mode) {
            MotionPoint p = w.at(i);
            p.x += static_cast<std::int32_t>(draws.next(2048)) - 1024;
            p.heading = static_cast<std::uint16_t>(draws.next(0x10000));
            SCOPED_TRACE(::testing::Message() << "cells " << shape.cells << " teams " << shape.team_count << " grid "
                                            << grid << " seed " << seed << " monster " << i << " mode " << mode);
            const ReferenceResult expected = reference_pick(w.engine, i, mode, p);
            const auto got = attack_ai_pick_target(w.engine, i, mode, p);
            if (expected.failed) {
              ASSERT_FALSE(got.has_value());
              EXPECT_EQ(got.error().site, 135u);
              continue;
            }
            ASSERT_TRUE(got.has_value()) << got.error().reason;
            EXPECT_EQ(*got, expected.target);
            if (*got >= 0) ++picked;
          }
        }
        EXPECT_GT(picked, 20u);  // the worlds are dense enough to make the comparison mean something
      }
    }
  }
}

TEST(TargetChoice, SquarePlacementAtTheMapEdgesAndAlongTheFacing) {
  struct Row {
    std::int32_t centre_cell;
    std::uint16_t facing;
    std::uint32_t flags2;  // 0x4000: a centred square of 20 cells
    std::int32_t candidate_cell;
    bool found;
  };
  // Search range 10240: n = 21. Aimed along +x: cells c - 5 .. c + 15; along -x: c - 15 .. c + 5.
  const Row rows[] = {
      {30, 0x0000, 0, 25, true},   {30, 0x0000, 0, 24, false}, {30, 0x0000, 0, 45, true},
      {30, 0x0000, 0, 46, false},  {30, 0x8000, 0, 15, true},  {30, 0x8000, 0, 14, false},
      {30, 0x8000, 0, 35, true},   {30, 0x8000, 0, 36, false}, {30, 0x0000, 0x4000, 20, true},
      {30, 0x0000, 0x4000, 19, false}, {30, 0x0000, 0x4000, 39, true}, {30, 0x0000, 0x4000, 40, false},
      {2, 0x8000, 0, 0, true},     {2, 0x8000, 0, 20, true},   {2, 0x8000, 0, 21, false},
      // The far edge: min(x0, W - n) keeps the square inside a 60-cell map.
      {58, 0x0000, 0, 39, true},   {58, 0x0000, 0, 38, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "centre " << row.centre_cell << " facing " << row.facing << " candidate "
                                    << row.candidate_cell);
    ChoiceWorld w(60);
    const auto def = w.definition(2, 10240, 0);
    const std::int32_t y = 30 * kChoiceCell + 256;
    const auto self = w.monster(row.centre_cell * kChoiceCell + 256, y, 0, def, 0, row.flags2);
    w.engine.monsters[self].facing = row.facing;
    const auto enemy = w.monster(row.candidate_cell * kChoiceCell + 256, y, 1, def);
    ASSERT_TRUE(rebuild_spatial_grid(w.engine));
    EXPECT_EQ(w.pick(self, 0, w.at(self)), row.found ? static_cast<std::int16_t>(enemy) : -1);
  }
}

TEST(TargetChoice, EqualScoresKeepTheFirstInQueryOrder) {
  for (const bool lower_first : {true, false}) {
    ChoiceWorld w;
    const auto def = w.definition(2, 4096, 0);
    const auto self = w.monster(20 * kChoiceCell + 256, 20 * kChoiceCell + 256, 0, def);
    w.engine.monsters[self].flags2 = 0x4000;  // a centred square
    // Two enemies 1000 units above and below: the query walks rows upward.
    std::uint64_t below = 0, above = 0;
    if (lower_first) {
      below = w.monster(20 * kChoiceCell + 256, 20 * kChoiceCell + 256 - 1000, 1, def);
      above = w.monster(20 * kChoiceCell + 256, 20 * kChoiceCell + 256 + 1000, 1, def);
    } else {
      above = w.monster(20 * kChoiceCell + 256, 20 * kChoiceCell + 256 + 1000, 1, def);
      below = w.monster(20 * kChoiceCell + 256, 20 * kChoiceCell + 256 - 1000, 1, def);
    }
    ASSERT_TRUE(rebuild_spatial_grid(w.engine));
    EXPECT_EQ(w.pick(self, 0, w.at(self)), static_cast<std::int16_t>(below));
    // One unit nearer wins at once.
    w.engine.monsters[above].y -= 1;
    EXPECT_EQ(w.pick(self, 0, w.at(self)), static_cast<std::int16_t>(above));
  }
}

TEST(TargetChoice, ScoresCloseRangeAndTargetsThatAttackBack) {
  ChoiceWorld w;
  const auto def = w.definition(2, 4096, 1500);
  const auto other_def = w.definition(2, 4096, 1500);
  const std::int32_t c = 20 * kChoiceCell;
  const auto self = w.monster(c, c, 0, def, 0, 0x4000);
  const auto near = w.monster(c + 1400, c, 1, def);         // inside the close range
  const auto far_back = w.monster(c - 2000, c, 1, def);     // attacks the monster
  ASSERT_TRUE(rebuild_spatial_grid(w.engine));
  EXPECT_EQ(w.pick(self, 0, w.at(self)), static_cast<std::int16_t>(near));
  w.target(far_back, static_cast<std::int16_t>(self));
  // Score 1 each: the nearer keeps it.
  EXPECT_EQ(w.pick(self, 0, w.at(self)), static_cast<std::int16_t>(near));
  w.engine.monsters[far_back].x = c - 1300;  // now close and attacking: 2
  ASSERT_TRUE(rebuild_spatial_grid(w.engine));
  EXPECT_EQ(w.pick(self, 0, w.at(self)), static_cast<std::int16_t>(far_back));

  // With a target, another definition scores only when close.
  const auto current = w.monster(c + 3000, c, 1, def);
  const auto stranger = w.monster(c + 900, c, 1, other_def);
  w.engine.monsters[far_back].x = c - 2500;
  ASSERT_TRUE(rebuild_spatial_grid(w.engine));
  w.target(self, static_cast<std::int16_t>(current));
  // near: 1 + 0 + 1 = 2, far_back: 1 + 1 + 0 = 2 but farther, stranger: close, 1.
  EXPECT_EQ(w.pick(self, 0, w.at(self)), static_cast<std::int16_t>(near));
  w.engine.monsters[stranger].definition_index = def;  // now 1 + 0 + 1 = 2 and nearest
  EXPECT_EQ(w.pick(self, 0, w.at(self)), static_cast<std::int16_t>(stranger));
}

// Lengths round before they are compared: 1184832 rounds to 1088, 1184833 and 1187010 to 1089.
TEST(TargetChoice, LengthsCompareAfterRoundingAtTheCloseRangeAndOnTies) {
  struct Row {
    const char* what;
    std::int16_t close_range;
    bool with_target;              // a far current target of the first's definition
    std::int32_t first_dx, first_dy;    // earlier in query order (a row above)
    std::int32_t second_dx, second_dy;  // later in query order, of another definition
    bool second_wins;
  };
  const Row rows[] = {
      {"equal rounded lengths keep the first", 100, false, -627, -891, 388, 1017, false},
      {"one less after rounding takes the second", 100, false, -627, -891, 264, 1056, true},
      {"just inside the close range scores", 1089, true, -1500, -700, 264, 1056, true},
      {"just outside the close range does not", 1089, true, -1500, -700, 388, 1017, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ChoiceWorld w;
    const auto def = w.definition(2, 4096, row.close_range);
    const auto other_def = w.definition(2, 4096, row.close_range);
    const std::int32_t c = 20 * kChoiceCell + kChoiceCell / 2;
    const auto self = w.monster(c, c, 0, def, 0, 0x4000);
    const auto first = w.monster(c + row.first_dx, c + row.first_dy, 1, def);
    const auto second = w.monster(c + row.second_dx, c + row.second_dy, 1, other_def);
    if (row.with_target) w.target(self, static_cast<std::int16_t>(w.monster(c + 3000, c + 3000, 1, def)));
    ASSERT_TRUE(rebuild_spatial_grid(w.engine));
    EXPECT_EQ(w.pick(self, 0, w.at(self)), static_cast<std::int16_t>(row.second_wins ? second : first));
  }
}

TEST(TargetChoice, TheSearchersAllianceRowMakesFriends) {
  struct Row {
    const char* what;
    std::size_t teams;          // the team count
    std::uint16_t row_zero;     // the searcher's (team 0) alliance row
    std::uint16_t row_other;    // the near monster's team's row
    std::int16_t near_team;
    bool near_is_friend;
  };
  const Row rows[] = {
      {"no alliance", 3, 0, 0, 1, false},
      {"allied with its team", 3, 1u << 1, 0, 1, true},
      {"only the other way round", 3, 0, 1u << 0, 1, false},
      {"a team past the team count", 2, 1u << 2, 0, 2, false},
      {"a team past the matrix", 17, 0xFFFF, 0, 16, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ChoiceWorld w;
    const auto def = w.definition(2, 4096, 500);
    const std::int32_t c = 20 * kChoiceCell;
    // Searching ahead along +x (behaviour flag 0x4000 would make it nobody's friend).
    const auto self = w.monster(c, c, 0, def);
    const auto near = w.monster(c + 600, c, row.near_team, def);
    const auto far = w.monster(c + 2000, c, 3, def);
    w.engine.players_record.teams.resize(row.teams);
    w.engine.alliances[0] = row.row_zero;
    w.engine.alliances[static_cast<std::size_t>(row.near_team) & 15u] |= row.row_other;
    ASSERT_TRUE(rebuild_spatial_grid(w.engine));
    EXPECT_EQ(w.pick(self, 0, w.at(self)), static_cast<std::int16_t>(row.near_is_friend ? far : near));
    EXPECT_EQ(monsters_are_friendly(w.engine, self, near), row.near_is_friend);
  }
}

TEST(TargetChoice, FriendsOfTheSameGroupHandOverTheirTargets) {
  struct Row {
    AttackGroupKey friend_key;
    std::uint32_t friend_flags;
    bool handed;
  };
  const Row rows[] = {
      {{5, 3}, 0x8, true},
      {{5, 4}, 0x8, false},        // another group
      {{6, 3}, 0x8, false},
      {{5, 3}, 0x8 | 0x4, false},  // (S & 0x8000C) must be exactly 0x8
      {{5, 3}, 0x8 | 0x80000, false},
      {{5, 3}, 0x8 | 0x2, true},
      {{5, 3}, 0x0, false},
  };
  for (const Row& row : rows) {
    ChoiceWorld w;
    const auto def = w.definition(2, 4096, 0);
    const std::int32_t c = 20 * kChoiceCell;
    const auto self = w.monster(c, c, 0, def);  // 9 cells aimed along +x: columns 18 to 26
    const auto mate = w.monster(c + 600, c, 0, def, row.friend_flags);
    const auto prey = w.monster(c + 9 * kChoiceCell, c, 1, def);  // outside the square
    attack_ai_state_mut(w.engine, self).group_key = AttackGroupKey{5, 3};
    AttackAiState& r = attack_ai_state_mut(w.engine, mate);
    r.target = static_cast<std::int16_t>(prey);
    r.group_key = row.friend_key;
    ASSERT_TRUE(rebuild_spatial_grid(w.engine));
    EXPECT_EQ(w.pick(self, 0, w.at(self)), row.handed ? static_cast<std::int16_t>(prey) : -1);
    // Mode 3 takes only what friends attack.
    const auto enemy = w.monster(c - 600, c, 1, def);
    ASSERT_TRUE(rebuild_spatial_grid(w.engine));
    EXPECT_EQ(w.pick(self, 3, w.at(self)), row.handed ? static_cast<std::int16_t>(prey) : -1);
    EXPECT_EQ(w.pick(self, 0, w.at(self)), static_cast<std::int16_t>(enemy));
  }
}

TEST(TargetChoice, AheadWeighsTheUnfoldedAngleOffTheHeading) {
  struct Row {
    std::uint16_t angle;  // of the second candidate from the point, 800 units away
    bool second_wins;
  };
  // Against a first candidate 1000 units straight ahead (heading 0).
  const Row rows[] = {
      {0x0800, true},   // 800
      {0x1800, true},   // 800 + 100 = 900
      {0x3000, false},  // 900 + 150 = 1050
      {0xF000, false},  // just right of the heading, unfolded: 1050 + 262 = 1312
      {0xC000, false},
      {0x0010, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.angle);
    ChoiceWorld w;
    const auto def = w.definition(2, 4096, 0);
    const std::int32_t c = 20 * kChoiceCell;
    const auto self = w.monster(c, c, 0, def, 0, 0x4000);
    const auto first = w.monster(c + 1000, c, 1, def);
    const auto& trig = math::trig_tables();
    const std::size_t k = ((row.angle + 32u) >> 6) & 1023u;
    const auto second = w.monster(c + ((800 * trig.cosine[k]) >> 14), c + ((800 * trig.sine[k]) >> 14), 1, def);
    ASSERT_TRUE(rebuild_spatial_grid(w.engine));
    MotionPoint p = w.at(self);
    p.heading = 0;
    EXPECT_EQ(w.pick(self, 1, p), static_cast<std::int16_t>(row.second_wins ? second : first));
    // Mode 0 ignores the heading.
    EXPECT_EQ(w.pick(self, 0, p), static_cast<std::int16_t>(second));
  }
}

TEST(TargetChoice, AheadWithNearestFirstTakesANearerCandidateWhateverItsScore) {
  for (const bool nearest_first : {false, true}) {
    ChoiceWorld w;
    const auto def = w.definition(2, 4096, 1500);
    const std::int32_t c = 20 * kChoiceCell;
    const auto self = w.monster(c, c, 0, def, nearest_first ? 0x200000u : 0u, 0x4000);
    // Close and attacking back (score 2), first in the query's row order; then a nearer one (1).
    const auto strong = w.monster(c + 1000, c - 10, 1, def);
    const auto nearer = w.monster(c + 500, c + 10, 1, def);
    w.target(strong, static_cast<std::int16_t>(self));
    ASSERT_TRUE(rebuild_spatial_grid(w.engine));
    MotionPoint p = w.at(self);
    p.heading = 0xFF00;
    EXPECT_EQ(w.pick(self, 1, p), static_cast<std::int16_t>(nearest_first ? nearer : strong));
    EXPECT_EQ(w.pick(self, 0, p), static_cast<std::int16_t>(strong));
    // With a target of another definition the rule needs the candidate's definition to match it.
    const auto other_def = w.definition(2, 4096, 1500);
    const auto current = w.monster(c - 3000, c, 1, other_def);
    w.target(self, static_cast<std::int16_t>(current));
    ASSERT_TRUE(rebuild_spatial_grid(w.engine));
    EXPECT_EQ(w.pick(self, 1, p), static_cast<std::int16_t>(strong));
  }
}

TEST(TargetChoice, CandidatesThatAreNeverTaken) {
  enum Change { kNone, kNeverTaken, kOtherLayer, kBothLayer, kDead, kPicksNobody };
  struct Row {
    Change change;
    bool found;
  };
  const Row rows[] = {{kNone, true},  {kNeverTaken, false}, {kOtherLayer, false},
                      {kBothLayer, true}, {kDead, false},   {kPicksNobody, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.change));
    ChoiceWorld w;
    const auto def = w.definition(2, 4096, 0);
    const std::int32_t c = 20 * kChoiceCell;
    const auto self = w.monster(c, c, 0, def, 0, 0x4000);
    const auto enemy = w.monster(c + 700, c, 1, def);
    Monster& e = w.engine.monsters[enemy];
    switch (row.change) {
      case kNeverTaken: e.flags2 |= 0x10; break;
      case kOtherLayer: e.body.object_flags |= 0x80; break;
      case kBothLayer:
        e.body.object_flags |= 0x80;
        w.engine.monsters[self].body.object_flags |= 0x80;
        break;
      case kDead: e.body.removed_marker = 1; break;
      case kPicksNobody: w.engine.monsters[self].flags2 |= 0x100; break;
      case kNone: break;
    }
    ASSERT_TRUE(rebuild_spatial_grid(w.engine));
    EXPECT_EQ(w.pick(self, 0, w.at(self)), row.found ? static_cast<std::int16_t>(enemy) : -1);
  }
}

TEST(TargetChoice, ModeTwoNeedsATargetAndSearchesAroundIt) {
  ChoiceWorld w;
  const auto def = w.definition(2, 4096, 0);
  const std::int32_t c = 20 * kChoiceCell;
  const auto self = w.monster(c, c, 0, def);
  w.engine.monsters[self].id = 0xFFFE;
  const auto picked = attack_ai_pick_target(w.engine, self, 2, w.at(self));
  ASSERT_FALSE(picked.has_value());
  EXPECT_EQ(picked.error(), (EngineError{"sub_515180 mode 2 of -2 without a target", 135}));

  // Around the current target (excluded): 12 cells centred on it, far from the monster.
  const auto current = w.monster(c + 20 * kChoiceCell, c, 1, def);
  const auto beside = w.monster(c + 24 * kChoiceCell, c, 1, def);
  const auto near_self = w.monster(c + 1000, c, 1, def);
  w.target(self, static_cast<std::int16_t>(current));
  ASSERT_TRUE(rebuild_spatial_grid(w.engine));
  EXPECT_EQ(w.pick(self, 2, w.at(self)), static_cast<std::int16_t>(beside));
  EXPECT_EQ(w.pick(self, 0, w.at(self)), static_cast<std::int16_t>(near_self));
  // Mode 1 excludes the current target, even unused, when there is no target.
  w.engine.monsters[self].flags &= ~0x8u;
  w.engine.monsters[near_self].body.removed_marker = 1;
  attack_ai_state_mut(w.engine, self).target = static_cast<std::int16_t>(beside);
  w.engine.definitions[def].search_range = 32000;
  EXPECT_EQ(w.pick(self, 0, w.at(self)), static_cast<std::int16_t>(current));
  w.engine.monsters[current].flags2 |= 0x10;
  EXPECT_EQ(w.pick(self, 0, w.at(self)), static_cast<std::int16_t>(beside));
  EXPECT_EQ(w.pick(self, 1, w.at(self)), -1);
}

TEST(TargetChoice, ANonPositiveSearchSizeFindsNobody) {
  ChoiceWorld w;
  const auto def = w.definition(2, -1024, 0);  // (-1024 >> 9) + 1 = -1
  const auto self = w.monster(20 * kChoiceCell, 20 * kChoiceCell, 0, def);
  w.monster(20 * kChoiceCell + 100, 20 * kChoiceCell, 1, def);
  ASSERT_TRUE(rebuild_spatial_grid(w.engine));
  EXPECT_EQ(w.pick(self, 0, w.at(self)), -1);
  EXPECT_EQ(w.pick(self, 3, w.at(self)), -1);  // mode 3 searches 4 cells but only friends' targets
}

TEST(TargetChoice, AliveQueryDropsTheDeadAndKeepsTheOrder) {
  ChoiceWorld w;
  const auto def = w.definition(2, 4096, 0);
  std::vector<std::uint64_t> all;
  for (int i = 0; i < 6; ++i) all.push_back(w.monster(5 * kChoiceCell + 100 * i, 5 * kChoiceCell + 700 * i, 0, def));
  w.engine.monsters[1].body.removed_marker = 1;
  w.engine.monsters[4].body.removed_marker = 1;
  for (const bool grid : {true, false}) {
    if (grid) {
      ASSERT_TRUE(rebuild_spatial_grid(w.engine));
    } else {
      w.engine.spatial_grid.active = 0;
    }
    std::vector<std::uint64_t> expected = monsters_in_cell_block(w.engine, 4, 4, 10, 10);
    std::erase_if(expected, [](std::uint64_t i) { return i == 1 || i == 4; });
    EXPECT_EQ(monsters_in_cells_alive(w.engine, 4, 4, 10), expected);
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_TRUE(monsters_in_cells_alive(w.engine, 4, 4, -3).empty());
  }
}

TEST(TargetChoice, DistanceToThreat) {
  enum Setup { kNoRecord, kTarget, kTargetIgnored, kNoTargetIndex, kThreatEnemy, kThreatFriend, kThreatFlag4,
               kThreatIgnored, kThreatNone, kTargetIsSelf };
  struct Row {
    Setup setup;
    std::int32_t expected;
  };
  const Row rows[] = {{kNoRecord, 512000},     {kTarget, 3000},        {kTargetIgnored, 512000},
                      {kNoTargetIndex, 512000}, {kThreatEnemy, 4000},   {kThreatFriend, 512000},
                      {kThreatFlag4, 512000},   {kThreatIgnored, 512000}, {kThreatNone, 512000},
                      {kTargetIsSelf, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.setup));
    ChoiceWorld w;
    const auto def = w.definition(2, 4096, 0);
    const auto self = w.monster(1000, 1000, 0, def);
    const auto enemy = w.monster(4000, 1000, 1, def);
    const auto other = w.monster(1000, 5000, 1, def);
    const auto mate = w.monster(1000, 5000, 0, def);
    switch (row.setup) {
      case kNoRecord: w.engine.monsters[self].flags |= 0x8; break;
      case kTarget: w.target(self, static_cast<std::int16_t>(enemy)); break;
      case kTargetIgnored:
        w.target(self, static_cast<std::int16_t>(enemy));
        w.engine.monsters[enemy].flags2 |= 0x2000000;
        break;
      case kNoTargetIndex: w.target(self, -1); break;
      case kThreatEnemy: attack_ai_state_mut(w.engine, self).threat = static_cast<std::int16_t>(other); break;
      case kThreatFriend: attack_ai_state_mut(w.engine, self).threat = static_cast<std::int16_t>(mate); break;
      case kThreatFlag4:
        attack_ai_state_mut(w.engine, self).threat = static_cast<std::int16_t>(other);
        w.engine.monsters[other].flags2 |= 0x4;
        break;
      case kThreatIgnored:
        attack_ai_state_mut(w.engine, self).threat = static_cast<std::int16_t>(other);
        w.engine.monsters[other].flags2 |= 0x2000000;
        break;
      case kThreatNone:
        // The target is not consulted without state flag 0x8.
        attack_ai_state_mut(w.engine, self).target = static_cast<std::int16_t>(enemy);
        break;
      case kTargetIsSelf: w.target(self, static_cast<std::int16_t>(self)); break;
    }
    EXPECT_EQ(distance_to_threat(w.engine, self, 1000, 1000), row.expected);
  }
  // Far points saturate.
  ChoiceWorld w;
  const auto def = w.definition(2, 4096, 0);
  const auto self = w.monster(0, 0, 0, def);
  const auto enemy = w.monster(40000, 0, 1, def);
  w.target(self, static_cast<std::int16_t>(enemy));
  EXPECT_EQ(distance_to_threat(w.engine, self, 0, 0), 0x7FFF);
}

}  // namespace
}  // namespace tamarack::sim
