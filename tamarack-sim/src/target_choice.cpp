#include "tamarack/sim/target_choice.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/statistics_records.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

using math::wrap_sub_i32;

// State flags (the first flag word).
constexpr std::uint32_t kTargetChoiceHasTarget = 0x8;
constexpr std::uint32_t kTargetChoiceStateFour = 0x4;
constexpr std::uint32_t kTargetChoiceFriendMask = 0x8000C;
constexpr std::uint32_t kTargetChoiceNearestFirst = 0x200000;
// Behaviour flags (the second flag word).
constexpr std::uint32_t kTargetChoicePicksNobody = 0x100;
constexpr std::uint32_t kTargetChoiceNeverTaken = 0x10;
constexpr std::uint32_t kTargetChoiceAimedClass = 0x20;
constexpr std::uint32_t kTargetChoiceWideSearch = 0x4000;
constexpr std::uint32_t kTargetChoiceThreatIgnored = 0x2000000;
constexpr std::uint32_t kTargetChoiceThreatFour = 0x4;

// Bit 7 of a body's flag word: monsters on different sides of it never target each other.
constexpr std::uint32_t kTargetChoiceLayerBit = 0x80;

constexpr std::int32_t kTargetChoiceNoBestDistance = 2560000;

const Monster& target_choice_monster(const EngineWorld& world, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= world.monsters.size()) {
    common::broken_invariant("target choice: monster index outside the list");
  }
  return world.monsters[static_cast<std::uint64_t>(index)];
}

const MonsterDefinition& target_choice_definition(const EngineWorld& world, const Monster& m) {
  if (m.definition_index >= world.definitions.size()) {
    common::broken_invariant("target choice: definition index outside the list");
  }
  return world.definitions[m.definition_index];
}

// `monsters_are_friendly` of the searching monster against many: its own part and the teams it
// is allied with are found once, and a candidate's definition is read only when its team is
// allied (an enemy team settles it).
struct TargetChoiceFriends {
  bool never_friendly = false;
  std::int16_t team = 0;
  std::uint32_t allied_teams = 0;  // bit b: allied with team b (0..15)

  bool allied(std::int16_t other) const noexcept {
    const auto bit = static_cast<std::uint16_t>(other);
    return (other == team) | ((bit < 16) && ((allied_teams >> (bit & 15u)) & 1u) != 0);
  }
};

// The alliance row read once: bit b of the searcher's row for the teams below the team count.
TargetChoiceFriends target_choice_friends(const EngineWorld& world, std::uint64_t monster) {
  const FriendshipSide side = friendship_side(world, monster);
  TargetChoiceFriends friends{side.never_friendly, side.team, 0};
  const std::int16_t a = side.team;
  if (a < 0 || a > 15) return friends;
  friends.allied_teams = 1u << a;
  const std::uint64_t team_count = world.players_record.teams.size();
  if (static_cast<std::uint64_t>(a) >= team_count) return friends;
  const std::uint32_t known = team_count >= 16 ? 0xFFFFu : (1u << team_count) - 1u;
  friends.allied_teams |= std::uint32_t{world.alliances[static_cast<std::size_t>(a)]} & known;
  return friends;
}

bool target_choice_dead(const Monster& m) noexcept { return m.body.removed_marker != 0; }

// A monster's position, the point itself for the monster being asked about.
struct TargetChoicePosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

TargetChoicePosition target_choice_position(const EngineWorld& world, std::uint64_t monster, std::int64_t other,
                                            std::int32_t px, std::int32_t py) {
  if (other >= 0 && static_cast<std::uint64_t>(other) == monster) return {px, py};
  const Monster& m = target_choice_monster(world, other);
  return {m.x, m.y};
}

// The squared length from one point to another; kTargetChoiceFar when either difference lies
// outside the range whose length is measured (the length then saturates).
constexpr std::uint64_t kTargetChoiceFar = ~std::uint64_t{0};

std::uint64_t target_choice_square(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) noexcept {
  const std::int32_t dx = wrap_sub_i32(x1, x0);
  const std::int32_t dy = wrap_sub_i32(y1, y0);
  if (dx < -32767 || dx > 32766 || dy < -32767 || dy > 32766) return kTargetChoiceFar;
  return static_cast<std::uint64_t>(std::int64_t{dx} * dx + std::int64_t{dy} * dy);
}

// The saturating rounded length of the engine for a squared length, found from the exactly
// rounded square root and corrected in integers, so the result is the same on every machine and
// cheaper than the bit-pair root.
std::int32_t target_choice_rounded(std::uint64_t s) noexcept {
  if (s == kTargetChoiceFar) return 0x7FFF;
  auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(s)));
  while (root * root > s) --root;
  while ((root + 1) * (root + 1) <= s) ++root;
  if (s - root * root > root) root += 1;
  return root < 0x7FFFu ? static_cast<std::int32_t>(root) : 0x7FFF;
}

std::int32_t target_choice_distance(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) noexcept {
  return target_choice_rounded(target_choice_square(x0, y0, x1, y1));
}

// A squared length s has a rounded length below `limit` exactly when s < the returned bound: the
// rounded root of s is R for s in R*R - R + 1 .. R*R + R, so the lengths below `limit` end at
// limit*limit - limit. Lets the scan compare lengths without taking a root per candidate.
std::uint64_t target_choice_bound_below(std::int64_t limit) noexcept {
  if (limit <= 0) return 0;
  if (limit > 0x7FFF) return kTargetChoiceFar;  // every length, saturated ones too
  const auto l = static_cast<std::uint64_t>(limit);
  return l * l - l + 1;
}

std::uint16_t target_choice_angle(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) noexcept {
  return math::math_arctan2(wrap_sub_i32(x1, x0), wrap_sub_i32(y1, y0));
}

// First cell of a square of n cells along one axis: the centre cell less the fraction f
// (0x10000 = n cells) of the square that lies behind it, kept inside the map.
std::int32_t target_choice_origin(std::int32_t centre, std::int64_t f, std::int32_t n, std::int32_t cells) noexcept {
  const std::int64_t start = std::int64_t{centre >> 9} - ((f * n) >> 16);
  if (start < 0) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(start, std::int64_t{cells} - n));
}

// Room the search keeps per thread, so that a warm search allocates nothing.
struct TargetChoiceScratch {
  SpatialGroupScratch query;
};

TargetChoiceScratch& target_choice_scratch() {
  thread_local TargetChoiceScratch scratch;
  return scratch;
}

// What a monster past the record list reads as.
const AttackAiState kTargetChoiceFresh{};

// Passed over whatever else holds: dead, or on the other side of the layer bit.
bool target_choice_passed_over(const Monster& c, std::uint32_t layer) noexcept {
  return (c.body.removed_marker != 0) | ((c.body.object_flags & kTargetChoiceLayerBit) != layer);
}

// One search: its constants, and the best candidate so far. The monsters come in query order.
struct TargetChoiceScan {
  std::span<const Monster> monsters;
  std::span<const AttackAiState> records;
  std::span<const MonsterDefinition> definitions;
  TargetChoiceFriends friends;
  AttackGroupKey group;
  const Monster* current = nullptr;
  std::int64_t self = -1;
  std::int64_t excluded = -1;
  std::uint32_t layer = 0;
  bool nearest_first = false;
  bool friends_only = false;
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  MotionPoint point;
  std::int32_t close_range = 0;
  // Outside mode 1 a length is only compared, so the scan compares squares against bounds and
  // takes a root only for the candidate it takes.
  std::uint64_t close_bound = 0;

  std::int64_t best = -1;
  std::int32_t best_score = 0;
  std::int32_t best_distance = kTargetChoiceNoBestDistance;
  std::uint64_t best_bound = kTargetChoiceFar;

  template <bool Ahead>
  [[gnu::always_inline]] inline void consider(std::uint64_t ci) {
    if (ci >= monsters.size()) common::broken_invariant("target choice: monster index outside the list");
    const Monster& c = monsters[ci];
    if (c.definition_index >= definitions.size()) {
      common::broken_invariant("monsters_are_friendly: definition index out of range");
    }
    std::int64_t t = static_cast<std::int64_t>(ci);
    const Monster* candidate = &c;
    const bool friendly = friends.allied(c.team) && !friends.never_friendly && (c.flags2 & kFlags2NeitherFriendNorFoe) == 0 &&
        definitions[c.definition_index].monster_class != kClassNoCredit;
    if (friendly) {
      if (target_choice_passed_over(c, layer) || (c.flags & kTargetChoiceFriendMask) != kTargetChoiceHasTarget ||
          ci >= records.size()) {
        return;
      }
      const AttackAiState& friend_record = records[ci];
      if (friend_record.group_key != group) return;
      t = friend_record.target;
      if (t == -1 || t == excluded || t == self) return;
      if (t < 0 || static_cast<std::uint64_t>(t) >= monsters.size()) {
        common::broken_invariant("target choice: monster index outside the list");
      }
      candidate = &monsters[static_cast<std::uint64_t>(t)];
    } else {
      if (friends_only || t == excluded || t == self) return;
    }
    // Never taken, whatever it would score: nothing else of the candidate needs reading.
    if ((candidate->flags2 & kTargetChoiceNeverTaken) != 0) return;

    std::int32_t d = 0;
    std::uint64_t square = 0;
    bool close = false;
    bool closer = false;
    if constexpr (Ahead) {
      d = target_choice_distance(cx, cy, candidate->x, candidate->y);
      // Unfolded on purpose: a candidate just right of the heading counts as nearly a full turn off.
      const TargetChoicePosition at = static_cast<std::int64_t>(ci) == self ? TargetChoicePosition{point.x, point.y}
                                                                            : TargetChoicePosition{c.x, c.y};
      const auto off = static_cast<std::uint16_t>(target_choice_angle(point.x, point.y, at.x, at.y) - point.heading);
      if (off > 0x1000) d += d / 8;
      if (off > 0x2000) d += d / 6;
      if (off > 0x4000) d += d / 4;
      close = d < close_range;
      closer = d < best_distance;
    } else {
      square = target_choice_square(cx, cy, candidate->x, candidate->y);
      close = square < close_bound;
      closer = square < best_bound;
    }

    const bool same_definition = current != nullptr && candidate->definition_index == current->definition_index;
    const bool nearest = nearest_first && closer && (current == nullptr || same_definition);
    const std::int32_t r = close ? 1 : 0;
    // The score grows with k, so a candidate that would not be taken even with k = 1 is passed
    // over without reading its own target (a record elsewhere in memory).
    if (best != -1 && !nearest) {
      const std::int32_t most = current == nullptr ? r + 1 : (same_definition ? 2 + r : (r != 0 ? 2 : 0));
      if (most < best_score || (most == best_score && !closer)) return;
    }
    // An enemy's dead marker and layer lie apart from the rest of what is read: looked at last.
    if (!friendly && target_choice_passed_over(c, layer)) return;
    const auto tu = static_cast<std::uint64_t>(t);
    const std::int64_t targets = tu < records.size() ? records[tu].target : -1;
    const std::int32_t k = targets == self ? 1 : 0;
    std::int32_t score = r + k;
    if (current != nullptr) score = same_definition ? 1 + k + r : (r != 0 ? 1 + k : 0);

    const bool taken = best == -1 || score > best_score || (score == best_score && closer);
    if (taken || nearest) {
      if constexpr (!Ahead) d = target_choice_rounded(square);
      best = t;
      if (taken) best_score = score;
      best_distance = d;
      best_bound = target_choice_bound_below(d);
    }
  }

  // Modes 0, 2 and 3: every test is worked out without branching on it, since the monsters of a
  // square mix friends and enemies, the dead and the living unpredictably; only taking a
  // candidate (rare once a best is found) and broken invariants branch.
  [[gnu::always_inline]] inline void consider_square(std::uint64_t ci) {
    if (ci >= monsters.size()) common::broken_invariant("target choice: monster index outside the list");
    const Monster& c = monsters[ci];
    if (c.definition_index >= definitions.size()) {
      common::broken_invariant("monsters_are_friendly: definition index out of range");
    }
    const bool in_play = !target_choice_passed_over(c, layer);
    const bool friendly = friends.allied(c.team) & !friends.never_friendly &
                          ((c.flags2 & kFlags2NeitherFriendNorFoe) == 0) &
                          (definitions[c.definition_index].monster_class != kClassNoCredit);
    const AttackAiState& own = ci < records.size() ? records[ci] : kTargetChoiceFresh;
    const bool friend_counts = ((c.flags & kTargetChoiceFriendMask) == kTargetChoiceHasTarget) &
                               (ci < records.size()) & (own.group_key == group);
    const std::int64_t t = friendly ? std::int64_t{own.target} : static_cast<std::int64_t>(ci);
    const bool ok = in_play & (friendly ? friend_counts : !friends_only) & (t != -1) & (t != excluded) & (t != self);
    if (!ok) return;
    const Monster* candidate = &c;
    if (friendly) {
      if (t < 0 || static_cast<std::uint64_t>(t) >= monsters.size()) {
        common::broken_invariant("target choice: monster index outside the list");
      }
      candidate = &monsters[static_cast<std::uint64_t>(t)];
    }
    const std::uint64_t square = target_choice_square(cx, cy, candidate->x, candidate->y);
    const auto tu = static_cast<std::uint64_t>(t);
    const AttackAiState& theirs = tu < records.size() ? records[tu] : kTargetChoiceFresh;
    const std::int32_t r = square < close_bound ? 1 : 0;
    const std::int32_t k = theirs.target == self ? 1 : 0;
    const bool same_definition = current != nullptr && candidate->definition_index == current->definition_index;
    std::int32_t score = r + k;
    if (current != nullptr) score = same_definition ? 1 + k + r : r * (1 + k);
    const bool taken = ((best == -1) | (score > best_score) | ((score == best_score) & (square < best_bound))) &
                       ((candidate->flags2 & kTargetChoiceNeverTaken) == 0);
    if (taken) {
      best = t;
      best_score = score;
      best_distance = target_choice_rounded(square);
      best_bound = target_choice_bound_below(best_distance);
    }
  }
};

// Scans the square's monsters: straight from an active grid, else from the query's list.
template <bool Ahead>
void target_choice_walk(const EngineWorld& world, std::int32_t x0, std::int32_t y0, std::int32_t n,
                        TargetChoiceScan& scan) {
  for (const std::uint64_t ci : monsters_in_cell_block(world, x0, y0, n, n, target_choice_scratch().query)) {
    if constexpr (Ahead) {
      scan.consider<true>(ci);
    } else {
      scan.consider_square(ci);
    }
  }
}

}  // namespace

EngineResult<std::int16_t> attack_ai_pick_target(const EngineWorld& world, std::uint64_t monster, std::uint32_t mode,
                                                 const MotionPoint& point) {
  const Monster& m = target_choice_monster(world, static_cast<std::int64_t>(monster));
  if ((m.flags2 & kTargetChoicePicksNobody) != 0) return std::int16_t{-1};
  const MonsterDefinition& definition = target_choice_definition(world, m);
  const AttackAiState* record = attack_ai_record(world, monster);
  const bool has_target = record != nullptr && (m.flags & kTargetChoiceHasTarget) != 0 && record->target >= 0;
  const AttackGroupKey group = record != nullptr ? record->group_key : AttackGroupKey{};

  std::int32_t n = 21;
  std::int64_t excluded = -1;
  std::int32_t cx = point.x;
  std::int32_t cy = point.y;
  bool aimable = true;
  const Monster* current = nullptr;
  if (has_target) {
    current = &target_choice_monster(world, record->target);
    if (mode == kTargetSearchAhead) {
      excluded = record->target;
    } else if (mode == kTargetSearchNearCurrent) {
      n = 12;
      excluded = record->target;
      const TargetChoicePosition at = target_choice_position(world, monster, record->target, point.x, point.y);
      cx = at.x;
      cy = at.y;
      aimable = false;
    } else if (mode == kTargetSearchFriends) {
      n = 4;
    }
  } else {
    if (mode == kTargetSearchNearCurrent) {
      return std::unexpected(EngineError{
          fmt::format("sub_515180 mode 2 of {} without a target", static_cast<std::int16_t>(m.id)),
          kTargetModeTwoCode});
    }
    if (mode == kTargetSearchFriends) {
      n = 4;
    } else {
      n = static_cast<std::int16_t>((definition.search_range >> 9) + 1);
    }
    if (mode == kTargetSearchAhead && record != nullptr) excluded = record->target;
  }
  if ((m.flags2 & kTargetChoiceWideSearch) != 0) {
    n = 20;
    aimable = false;
  }
  if (n <= 0) return std::int16_t{-1};

  // The square lies three quarters ahead along its angle's main axis, or centred on the point.
  const bool state_four = (m.flags & kTargetChoiceStateFour) != 0;
  const bool class_zero_aims = definition.monster_class == 0 && (definition.first_flag_byte & 0x40) != 0;
  const bool facing_only = (class_zero_aims || definition.monster_class == 1) && !state_four &&
                           (m.flags2 & kTargetChoiceAimedClass) != 0;
  bool aimed = aimable;
  std::uint16_t angle = point.facing;
  if (aimed && !facing_only && current != nullptr) {
    const TargetChoicePosition at = target_choice_position(world, monster, record->target, point.x, point.y);
    if (at.x != cx || at.y != cy) angle = target_choice_angle(cx, cy, at.x, at.y);
  }
  std::int64_t fx = 0x8000;
  std::int64_t fy = 0x8000;
  if (aimed) {
    const std::uint32_t turned = (std::uint32_t{angle} + 0x2000u) & 0xFFFFu;
    const std::int64_t f = std::int64_t{turned & 0x3FFFu} * 2 + 0x4000;
    switch (turned >> 14) {
      case 0: fx = 0x4000; fy = 0x10000 - f; break;
      case 1: fx = f; fy = 0x4000; break;
      case 2: fx = 0xC000; fy = f; break;
      default: fx = 0x10000 - f; fy = 0xC000; break;
    }
  }
  const std::int32_t x0 = target_choice_origin(cx, fx, n, world.grid_width);
  const std::int32_t y0 = target_choice_origin(cy, fy, n, world.grid_height);

  TargetChoiceScan scan{world.monsters, world.attack_ai_records, world.definitions,
                        target_choice_friends(world, monster)};
  scan.group = group;
  scan.current = current;
  scan.self = static_cast<std::int64_t>(monster);
  scan.excluded = excluded;
  scan.layer = m.body.object_flags & kTargetChoiceLayerBit;
  scan.nearest_first = mode == kTargetSearchAhead && (m.flags & kTargetChoiceNearestFirst) != 0;
  scan.friends_only = mode == kTargetSearchFriends;
  scan.cx = cx;
  scan.cy = cy;
  scan.point = point;
  scan.close_range = definition.close_range;
  scan.close_bound = target_choice_bound_below(definition.close_range);
  if (mode == kTargetSearchAhead) {
    target_choice_walk<true>(world, x0, y0, n, scan);
  } else {
    target_choice_walk<false>(world, x0, y0, n, scan);
  }
  return static_cast<std::int16_t>(scan.best);
}

void monsters_in_cells_alive(const EngineWorld& world, std::int32_t x0, std::int32_t y0, std::int32_t size,
                             SpatialGroupScratch& scratch, std::vector<std::uint64_t>& out) {
  const std::int32_t n = std::max(size, 0);
  const std::span<const std::uint64_t> found = monsters_in_cell_block(world, x0, y0, n, n, scratch);
  out.assign(found.begin(), found.end());
  std::erase_if(out, [&world](std::uint64_t i) {
    return target_choice_dead(target_choice_monster(world, static_cast<std::int64_t>(i)));
  });
}

std::vector<std::uint64_t> monsters_in_cells_alive(const EngineWorld& world, std::int32_t x0, std::int32_t y0,
                                                   std::int32_t size) {
  SpatialGroupScratch scratch;
  std::vector<std::uint64_t> out;
  monsters_in_cells_alive(world, x0, y0, size, scratch, out);
  return out;
}

std::int32_t distance_to_threat(const EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y) {
  const Monster& m = target_choice_monster(world, static_cast<std::int64_t>(monster));
  const AttackAiState* record = attack_ai_record(world, monster);
  if (record == nullptr) return kNoThreatDistance;
  std::int64_t reference = -1;
  if ((m.flags & kTargetChoiceHasTarget) != 0) {
    if (record->target < 0 || static_cast<std::uint64_t>(record->target) >= world.monsters.size()) {
      return kNoThreatDistance;
    }
    reference = record->target;
    if ((world.monsters[static_cast<std::uint64_t>(reference)].flags2 & kTargetChoiceThreatIgnored) != 0) {
      return kNoThreatDistance;
    }
  } else {
    if (record->threat < 0 || static_cast<std::uint64_t>(record->threat) >= world.monsters.size()) {
      return kNoThreatDistance;
    }
    reference = record->threat;
    const auto threat = static_cast<std::uint64_t>(reference);
    if (monsters_are_friendly(world, monster, threat)) return kNoThreatDistance;
    if ((world.monsters[threat].flags2 & (kTargetChoiceThreatIgnored | kTargetChoiceThreatFour)) != 0) {
      return kNoThreatDistance;
    }
  }
  const TargetChoicePosition at = target_choice_position(world, monster, reference, x, y);
  return target_choice_distance(x, y, at.x, at.y);
}

}  // namespace tamarack::sim
