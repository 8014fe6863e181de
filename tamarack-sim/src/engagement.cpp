#include "tamarack/sim/engagement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/target_choice.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

using math::wrap_sub_i32;

// State flags (the first flag word).
constexpr std::uint32_t kEngageHold = 0x2;
constexpr std::uint32_t kEngageStateFour = 0x4;
constexpr std::uint32_t kEngageHasTarget = 0x8;
constexpr std::uint32_t kEngageFireAtOnce = 0x80000;
constexpr std::uint32_t kEngageNoAlerts = 0x400000;
constexpr std::uint32_t kEngageKeepTarget = 0x20000000;
constexpr std::uint32_t kEngageStateBit31 = 0x80000000;
constexpr std::uint32_t kEngageCleared =
    0x80 | 0x100 | 0x10000 | 0x100000 | 0x400000 | 0x800000 | 0x1000000 | 0x20000000;
constexpr std::uint32_t kEngageSet = 0x8029;
// Behaviour flags (the second flag word).
constexpr std::uint32_t kEngageBusy = 0x8;
constexpr std::uint32_t kEngageClassFlag = 0x20;
constexpr std::uint32_t kEngageNobody = 0x100;
constexpr std::uint32_t kEngageNeutral = 0x4000;
constexpr std::uint32_t kEngageBehaviourCleared = 0x8000 | 0x20;
// Bit 7 of the third byte of the body's flag word, which orders and engagements clear.
constexpr std::uint32_t kEngageControlBit = 0x800000;
// Definition flag: judge a switch by facing.
constexpr std::uint32_t kEngageFacingDefinition = 0x200;

constexpr std::int32_t kEngageSwitchMargin = 2048;
constexpr std::int32_t kEngageFacingMargin = 0x1000;

Monster& engage_monster(EngineWorld& world, std::uint64_t index) {
  if (index >= world.monsters.size()) common::broken_invariant("engagement: monster index outside the list");
  return world.monsters[index];
}

const MonsterDefinition& engage_definition(const EngineWorld& world, const Monster& m) {
  if (m.definition_index >= world.definitions.size()) {
    common::broken_invariant("engagement: definition index outside the list");
  }
  return world.definitions[m.definition_index];
}

std::int32_t engage_distance(const Monster& a, const Monster& b) noexcept {
  return math::hypot_saturating(wrap_sub_i32(b.x, a.x), wrap_sub_i32(b.y, a.y));
}

// The angle between the facing and the direction from a to b, folded to 0 .. 0x8000.
std::int32_t engage_facing_offset(const Monster& a, const Monster& b) noexcept {
  const auto direction = math::math_arctan2(wrap_sub_i32(b.x, a.x), wrap_sub_i32(b.y, a.y));
  const auto d = static_cast<std::uint16_t>(a.facing - direction);
  return (d & 0x8000u) != 0 ? 0x10000 - std::int32_t{d} : std::int32_t{d};
}

bool engage_holds_after_engaging(const MonsterDefinition& d) noexcept {
  return d.monster_class == 0 && (d.first_flag_byte & 0x1) != 0;
}

// The room of the comrade list, per thread; a nested alert (none is made today) gets its own.
struct EngageAlertRoom {
  SpatialGroupScratch query;
  std::vector<std::uint64_t> comrades;
  bool in_use = false;
};

EngageAlertRoom& engage_alert_room() {
  thread_local EngageAlertRoom room;
  return room;
}

std::int32_t engage_square_origin(std::int32_t v, std::int32_t cells, std::int32_t s) noexcept {
  if (v < 0) return 0;
  return std::min(v, cells - s);
}

EngineResult<void> engage_alert_comrades(EngineWorld& world, std::uint64_t monster, std::uint64_t candidate,
                                  std::vector<std::uint64_t>& comrades, SpatialGroupScratch& query) {
  const Monster& m = world.monsters[monster];
  const MonsterDefinition& definition = engage_definition(world, m);
  const std::int32_t r = definition.alert_range;
  const std::int32_t s = (r >> 9) * 2 + 1;
  const std::int32_t x0 = engage_square_origin(wrap_sub_i32(m.x, r) >> 9, world.grid_width, s);
  const std::int32_t y0 = engage_square_origin(wrap_sub_i32(m.y, r) >> 9, world.grid_height, s);
  monsters_in_cells_alive(world, x0, y0, s, query, comrades);
  const std::int16_t team = m.team;
  const std::int16_t cls = definition.monster_class;
  for (const std::uint64_t k : comrades) {
    if (k == monster) continue;
    const Monster& comrade = engage_monster(world, k);
    const MonsterDefinition& comrade_definition = engage_definition(world, comrade);
    if ((comrade.flags & kEngageNoAlerts) != 0 || comrade.team != team) continue;
    if (comrade_definition.monster_class == 5 || comrade_definition.monster_class != cls) continue;
    if (cls != 0 && engage_distance(comrade, engage_monster(world, candidate)) >=
                        std::int32_t{comrade_definition.search_range} + comrade_definition.close_range) {
      continue;
    }
    if (auto joined = attack_ai_plan(world, k, candidate, 0); !joined) return std::unexpected(joined.error());
  }
  return {};
}

// Takes the candidate as the monster's target, sets its state flags and, when asked, alerts.
EngineResult<bool> engage_candidate(EngineWorld& world, std::uint64_t monster, std::uint64_t candidate,
                                    std::uint32_t options, bool had_no_target) {
  Monster& m = world.monsters[monster];
  const MonsterDefinition& definition = engage_definition(world, m);
  const std::uint32_t s = m.flags;
  const std::uint32_t b = m.flags2;
  const std::int16_t cls = definition.monster_class;
  bool fire_at_once = false;
  switch (cls) {
    case 0:
    case 3:
      if (engage_definition(world, engage_monster(world, candidate)).monster_class == 2) {
        fire_at_once = true;
      } else {
        fire_at_once = (definition.first_flag_byte & 0x40) != 0 && (s & kEngageFireAtOnce) != 0;
      }
      break;
    case 2:
      if ((s & kEngageHasTarget) == 0 && ((s & kEngageStateBit31) == 0 || (world.option_byte & 0x60) == 0)) {
        fire_at_once = true;
      } else {
        fire_at_once = (s & kEngageFireAtOnce) != 0;
      }
      break;
    case 4:
    case 5:
    case 6: fire_at_once = true; break;
    default: break;
  }
  if (cls != 1 && (b & (kEngageNobody | kEngageNeutral)) != 0) fire_at_once = false;

  const bool class_flag_before = (b & kEngageClassFlag) != 0;
  m.body.object_flags &= ~kEngageControlBit;
  m.flags2 &= ~kEngageBehaviourCleared;
  std::uint32_t v = (s & ~kEngageCleared) | kEngageSet;
  if (engage_holds_after_engaging(definition)) v |= kEngageHold;
  attack_ai_state_mut(world, monster).target = static_cast<std::int16_t>(candidate);
  Monster& after = world.monsters[monster];
  if (fire_at_once) {
    after.flags = v | kEngageFireAtOnce;
  } else {
    after.flags = v & ~kEngageFireAtOnce;
    if ((options & kEngageAlertComrades) != 0 && (had_no_target || class_flag_before)) {
      EngageAlertRoom& shared = engage_alert_room();
      if (!shared.in_use) {
        shared.in_use = true;
        auto alerted = engage_alert_comrades(world, monster, candidate, shared.comrades, shared.query);
        shared.in_use = false;
        if (!alerted) return std::unexpected(alerted.error());
      } else {
        EngageAlertRoom own;
        if (auto alerted = engage_alert_comrades(world, monster, candidate, own.comrades, own.query); !alerted) {
          return std::unexpected(alerted.error());
        }
      }
    }
  }
  set_hold_flag(world, monster);
  return true;
}

}  // namespace

void set_hold_flag(EngineWorld& world, std::uint64_t monster) {
  Monster& m = engage_monster(world, monster);
  if (engage_holds_after_engaging(engage_definition(world, m))) m.flags |= kEngageHold;
}

bool is_attacking(EngineWorld& world, std::uint64_t monster, std::uint64_t candidate) {
  const Monster& m = engage_monster(world, monster);
  const AttackAiState* record = attack_ai_record(world, monster);
  const bool attacking = (m.flags & kEngageHasTarget) != 0 && record != nullptr && record->target >= 0 &&
                         static_cast<std::uint64_t>(record->target) == candidate;
  if (attacking) set_hold_flag(world, monster);
  return attacking;
}

EngineResult<bool> attack_ai_plan(EngineWorld& world, std::uint64_t monster, std::uint64_t candidate,
                                  std::uint32_t options) {
  const Monster& m = engage_monster(world, monster);
  engage_monster(world, candidate);
  const std::uint32_t s = m.flags;
  const std::uint32_t b = m.flags2;
  const AttackAiState* record = attack_ai_record(world, monster);
  if (((b & kEngageBusy) != 0 && (s & kEngageStateFour) == 0) || (record != nullptr && record->ordered_target != -1)) {
    return false;
  }
  if ((b & kEngageNobody) != 0 || monsters_are_friendly(world, monster, candidate) ||
      ((options & kEngageForce) == 0 && (s & kEngageHold) != 0)) {
    return is_attacking(world, monster, candidate);
  }
  if ((s & kEngageHasTarget) == 0) return engage_candidate(world, monster, candidate, options, true);
  if (record == nullptr || record->target < 0) {
    return std::unexpected(EngineError{fmt::format("monster {}: target bit without +0x62", static_cast<std::int16_t>(m.id)),
                                       kTargetBitWithoutRecordCode});
  }
  const auto current_index = static_cast<std::uint64_t>(record->target);
  const Monster& current = engage_monster(world, current_index);
  const Monster& n = world.monsters[candidate];
  const bool same_definition = n.definition_index == current.definition_index;
  const MonsterDefinition& definition = engage_definition(world, m);
  const bool class_flag = (b & kEngageClassFlag) != 0;

  bool judge_by_class = false;  // false: from step "switching" 2 on; true: from its step 1
  if (definition.monster_class == 1 && class_flag) {
    if ((s & kEngageStateFour) == 0) return engage_candidate(world, monster, candidate, options, false);
    if ((s & kEngageKeepTarget) != 0) return is_attacking(world, monster, candidate);
    judge_by_class = true;
  } else if (definition.monster_class != 1 && class_flag && (options & kEngageJudgeByFacing) != 0 && same_definition) {
    return engage_candidate(world, monster, candidate, options, false);
  } else {
    if ((s & kEngageKeepTarget) != 0) return is_attacking(world, monster, candidate);
    judge_by_class = (s & kEngageStateFour) != 0;
  }

  if (judge_by_class && !same_definition && (options & kEngageForce) == 0) {
    return is_attacking(world, monster, candidate);
  }
  const AttackAiState* candidate_record = attack_ai_record(world, candidate);
  const AttackAiState* current_record = attack_ai_record(world, current_index);
  const bool candidate_attacks = candidate_record != nullptr && candidate_record->target >= 0 &&
                                 static_cast<std::uint64_t>(candidate_record->target) == monster;
  const bool current_attacks = current_record != nullptr && current_record->target >= 0 &&
                               static_cast<std::uint64_t>(current_record->target) == monster;
  if (!candidate_attacks || current_attacks) return is_attacking(world, monster, candidate);
  bool switch_now = true;
  if ((options & kEngageJudgeByFacing) == 0) {
    switch_now = engage_distance(m, current) - kEngageSwitchMargin > engage_distance(m, n);
  } else if ((definition.flags & kEngageFacingDefinition) != 0) {
    switch_now = engage_facing_offset(m, current) - kEngageFacingMargin > engage_facing_offset(m, n);
  }
  if (!switch_now) return is_attacking(world, monster, candidate);
  if (candidate == current_index) {
    set_hold_flag(world, monster);
    return true;
  }
  return engage_candidate(world, monster, candidate, options, false);
}

}  // namespace tamarack::sim
