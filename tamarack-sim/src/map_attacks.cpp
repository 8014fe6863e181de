#include "tamarack/sim/map_attacks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

constexpr std::int32_t kMapAttackNearScore = 10240;
constexpr std::int32_t kMapAttackRatioBase = 0x18000;
constexpr std::int32_t kMapAttackPairingBonus = 0x400;
constexpr std::int32_t kMapAttackPairingWeight = 128;
constexpr std::uint32_t kMapAttackPairingBonusAttacker = 0x40;
constexpr std::uint32_t kMapAttackPairingBonusMember = 0x80;
constexpr std::uint32_t kMapAttackSkippedFlags = 0x101;
constexpr std::int32_t kMapAttackStaleIdVersion = 1701;
constexpr std::int32_t kMapAttackPairLimitVersion = 1601;
constexpr std::size_t kMapAttackPairLimit = 400;
constexpr std::int32_t kMapAttackWideChunkVersion = 1300;  // above it: chunks of 126
constexpr std::size_t kMapAttackOldChunk = 30;
constexpr std::size_t kMapAttackWideChunk = 126;
constexpr std::int16_t kMeleeMinimumSpread = 512;
constexpr std::size_t kGroupAttackSpareLimit = 4096;

// The figures of a summary the assignment reads for every unit.
struct MapAttackSummaryFigures {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t radius = 0;
  std::int16_t team = 0;
  std::int16_t strength = 0;
};

// Room reused from run to run so that a warm run allocates nothing of its own.
struct MapAttackScratch {
  std::vector<MapAttackRequest> requests;
  std::vector<SummaryAssignment> assignments;
  std::vector<std::size_t> pairing;  // per attacker the member position, or none
  std::vector<std::uint64_t> chunk;
  std::vector<MapAttackSummaryFigures> figures;
  std::vector<std::uint8_t> in_area;    // per summary, for the request being assigned
  std::vector<std::uint8_t> candidate;  // in the area and not of the unit's side
};

thread_local MapAttackScratch t_map_attack_scratch;

// Lists of recycled group attack orders, and the room of the ownership filter's answer.
struct GroupAttackScratch {
  std::vector<std::vector<std::uint64_t>> spare_lists;
  std::vector<std::uint64_t> ordered;
};
thread_local GroupAttackScratch t_group_attack_scratch;

std::vector<std::uint64_t> group_attack_list(std::span<const std::uint64_t> values) {
  std::vector<std::vector<std::uint64_t>>& spare = t_group_attack_scratch.spare_lists;
  std::vector<std::uint64_t> out;
  if (!spare.empty()) {
    out = std::move(spare.back());
    spare.pop_back();
  }
  out.assign(values.begin(), values.end());
  return out;
}

constexpr std::size_t kMapAttackUnpaired = std::numeric_limits<std::size_t>::max();

std::size_t map_attack_chunk_size(const EngineWorld& world) noexcept {
  return world.gameplay_version > kMapAttackWideChunkVersion ? kMapAttackWideChunk : kMapAttackOldChunk;
}

const MonsterDefinition* map_attack_definition(const EngineWorld& world, const Monster& m) noexcept {
  return m.definition_index < world.definitions.size() ? &world.definitions[m.definition_index] : nullptr;
}

std::int32_t map_attack_distance(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) noexcept {
  return math::hypot_saturating(math::wrap_sub_i32(ax, bx), math::wrap_sub_i32(ay, by));
}

// The best of scores offered in order: the first wins ties. A best of exactly -1 counts as
// nothing chosen, so the next score replaces it whatever it is (recorded games depend on it).
struct MapAttackBest {
  std::int32_t score = -1;
  std::size_t chosen = kMapAttackUnpaired;

  void offer(std::int32_t candidate, std::size_t at) noexcept {
    if (score == -1 || candidate > score) {
      score = candidate;
      chosen = at;
    }
  }
};

// The unit's summary: among the enemy summaries of the area (`candidate`), the nearest, weighed
// by how well it is already attacked.
std::size_t map_attack_choose_summary(const Monster& unit, std::span<const MapAttackSummaryFigures> figures,
                                      std::span<const std::uint8_t> candidate,
                                      std::span<const SummaryAssignment> assignments) {
  MapAttackBest best;
  for (std::size_t k = 0; k < figures.size(); ++k) {
    if (candidate[k] == 0) continue;
    const MapAttackSummaryFigures& f = figures[k];
    const std::int32_t p =
        std::max<std::int32_t>(0, kMapAttackNearScore - map_attack_distance(unit.x, unit.y, f.x, f.y) + f.radius);
    const std::int32_t weight = math::asr_i32(math::wrap_sub_i32(kMapAttackRatioBase, assignments[k].ratio), 4);
    best.offer(math::wrap_add_i32(p, weight), k);
  }
  return best.chosen;
}

// Pairs the first attackers of a summary with its members and orders them, member by member.
EngineResult<void> map_attack_order_summary(EngineWorld& world, std::size_t k, std::span<const std::uint64_t> attackers,
                                            MapAttackScratch& scratch) {
  std::size_t paired_count = attackers.size();
  if (world.gameplay_version >= kMapAttackPairLimitVersion) paired_count = std::min(paired_count, kMapAttackPairLimit);
  // The orders below leave the summaries as they are, so the member list stays valid.
  const UnitSummary summary(world.spatial_groups, k);
  const std::span<const std::uint64_t> members = summary.members();
  scratch.pairing.assign(paired_count, kMapAttackUnpaired);
  for (std::size_t a = 0; a < paired_count; ++a) {
    if (attackers[a] >= world.monsters.size()) continue;
    const Monster& attacker = world.monsters[attackers[a]];
    const MonsterDefinition* ad = map_attack_definition(world, attacker);
    if (ad == nullptr) continue;
    MapAttackBest best;
    for (std::size_t j = 0; j < members.size(); ++j) {
      if (members[j] >= world.monsters.size()) continue;
      const Monster& member = world.monsters[members[j]];
      const MonsterDefinition* md = map_attack_definition(world, member);
      if (md == nullptr) continue;
      const bool bonus = (ad->flags & kMapAttackPairingBonusAttacker) != 0 && (md->flags & kMapAttackPairingBonusMember) != 0;
      const std::int32_t pairing = math::wrap_mul_i32(
          std::int32_t{static_cast<std::int16_t>(ad->word_500)} - std::int32_t{static_cast<std::int16_t>(md->word_500)},
          kMapAttackPairingWeight);
      const std::int32_t near =
          std::max<std::int32_t>(0, kMapAttackNearScore - map_attack_distance(attacker.x, attacker.y, member.x, member.y));
      best.offer(math::wrap_add_i32(math::wrap_add_i32(bonus ? kMapAttackPairingBonus : 0, pairing), near), j);
    }
    scratch.pairing[a] = best.chosen;
  }

  const std::size_t chunk_size = map_attack_chunk_size(world);
  for (std::size_t j = 0; j < members.size(); ++j) {
    const std::uint64_t target = members[j];
    std::size_t a = 0;
    while (a < paired_count) {
      scratch.chunk.clear();
      for (; a < paired_count && scratch.chunk.size() < chunk_size; ++a) {
        if (scratch.pairing[a] == j) scratch.chunk.push_back(attackers[a]);
      }
      if (scratch.chunk.empty()) break;
      const std::uint64_t one[] = {target};
      if (auto ordered = order_group_attack(world, kMapAttackRequester, kMapAttackOrderFlags, scratch.chunk, one);
          !ordered) {
        return ordered;
      }
    }
  }
  return {};
}

}  // namespace

void queue_map_attack(EngineWorld& world, std::span<const std::uint64_t> monsters, const MapAttackArea& area) {
  if (monsters.empty()) return;
  const std::int64_t cost =
      std::int64_t{kMapAttackUnitCost} * static_cast<std::int64_t>(monsters.size()) + kMapAttackRequestCost;
  if (std::int64_t{world.map_attack_budget} + cost > kMapAttackBudgetLimit) return;
  MapAttackRequest request;
  request.units.reserve(monsters.size());
  for (const std::uint64_t m : monsters) {
    // An index past the list keeps identifier 0, which no live monster has.
    const std::uint64_t id = m < world.monsters.size() ? world.monsters[m].id : 0;
    request.units.emplace_back(m, id);
  }
  request.x = area.x;
  request.y = area.y;
  request.no_radius = area.no_radius;
  request.radius = area.radius;
  world.map_attacks.push_back(std::move(request));
  world.map_attack_budget = static_cast<std::int32_t>(world.map_attack_budget + cost);
}

void assign_map_attacks(EngineWorld& world, std::span<const MapAttackRequest> requests,
                        std::vector<SummaryAssignment>& assignments) {
  const std::size_t summaries = world.spatial_groups.size();
  if (assignments.size() > summaries) assignments.resize(summaries);
  for (SummaryAssignment& a : assignments) {
    a.attackers.clear();
    a.ratio = 0;
    a.strength_sum = 0;
  }
  assignments.resize(summaries);
  MapAttackScratch& scratch = t_map_attack_scratch;
  std::vector<MapAttackSummaryFigures>& figures = scratch.figures;
  figures.clear();
  for (std::size_t k = 0; k < summaries; ++k) {
    const UnitSummary summary(world.spatial_groups, k);
    figures.push_back(MapAttackSummaryFigures{summary.x(), summary.y(), summary.radius(), summary.team(), summary.strength()});
  }
  std::vector<std::uint8_t>& in_area = scratch.in_area;
  std::vector<std::uint8_t>& candidate = scratch.candidate;
  for (std::size_t r = requests.size(); r-- > 0;) {
    const MapAttackRequest& request = requests[r];
    // Which summaries the request's area takes does not depend on the unit.
    in_area.assign(summaries, 1);
    if (request.no_radius == 0) {
      for (std::size_t k = 0; k < summaries; ++k) {
        const std::int32_t d = map_attack_distance(request.x, request.y, figures[k].x, figures[k].y) - figures[k].radius;
        in_area[k] = d <= request.radius ? 1 : 0;
      }
    }
    std::optional<std::int16_t> side;  // the team `candidate` was made for
    for (const auto& [index, id] : request.units) {
      // Indices the world no longer has are as stale as a changed identifier.
      if (index >= world.monsters.size()) continue;
      const Monster& unit = world.monsters[index];
      if (world.gameplay_version >= kMapAttackStaleIdVersion && std::uint64_t{unit.id} != id) continue;
      const MonsterDefinition* definition = map_attack_definition(world, unit);
      if (definition == nullptr) continue;
      if (definition->monster_class == 0 && (unit.flags & kMapAttackSkippedFlags) == kMapAttackSkippedFlags) continue;
      if (side != unit.team) {
        side = unit.team;
        candidate.resize(summaries);
        for (std::size_t k = 0; k < summaries; ++k) {
          candidate[k] = in_area[k] != 0 && !teams_are_allied(world, unit.team, figures[k].team) ? 1 : 0;
        }
      }
      const std::size_t k = map_attack_choose_summary(unit, figures, candidate, assignments);
      if (k == kMapAttackUnpaired) continue;
      SummaryAssignment& assignment = assignments[k];
      assignment.strength_sum = static_cast<std::uint16_t>(assignment.strength_sum + definition->word_498);
      const std::int16_t strength = figures[k].strength;
      const auto scaled = static_cast<std::int32_t>(std::uint32_t{assignment.strength_sum} << 16);
      assignment.ratio = strength == 0 ? std::numeric_limits<std::int32_t>::max()
                                       : math::trunc_div_i32(scaled, std::int32_t{strength});
      if (world.map_attack_budget + kMapAttackAssignmentCost <= kMapAttackBudgetLimit) {
        assignment.attackers.push_back(index);
        world.map_attack_budget += kMapAttackAssignmentCost;
      }
    }
  }
}

EngineResult<void> run_map_attacks(EngineWorld& world) {
  if (auto moved = run_pending_moves(world); !moved) {
    // A failed run leaves no request behind, whichever step failed.
    world.map_attacks.clear();
    return moved;
  }
  if (world.map_attacks.empty()) return {};
  MapAttackScratch& scratch = t_map_attack_scratch;
  // The queue is taken by swapping with the scratch list, so both keep their room.
  scratch.requests.clear();
  std::swap(scratch.requests, world.map_attacks);
  assign_map_attacks(world, scratch.requests, scratch.assignments);
  for (std::size_t k = 0; k < scratch.assignments.size(); ++k) {
    std::vector<std::uint64_t>& attackers = scratch.assignments[k].attackers;
    if (attackers.empty()) continue;
    std::ranges::reverse(attackers);
    if (auto ordered = map_attack_order_summary(world, k, attackers, scratch); !ordered) return ordered;
  }
  return {};
}

EngineResult<void> order_group_attack(EngineWorld& world, std::int32_t requester, std::uint32_t flags,
                                      std::span<const std::uint64_t> attackers,
                                      std::span<const std::uint64_t> targets) {
  const std::size_t cap = map_attack_chunk_size(world);
  const std::span<const std::uint64_t> kept = attackers.first(std::min(attackers.size(), cap));
  const std::span<const std::uint64_t> aimed = targets.first(std::min(targets.size(), cap));
  world.map_action_records.push_back(MapActionRecord{group_attack_list(kept), group_attack_list(aimed), requester, flags});
  if (requester == -1) {
    return std::unexpected(
        EngineError{"a local player's TARGET command from the map actions", kGroupAttackLocalPlayerSite});
  }
  // The filter's answer goes into the thread's room; taken out for the call in case the orders
  // below come back here.
  std::vector<std::uint64_t> ordered = std::move(t_group_attack_scratch.ordered);
  select_monsters_for_player_into(world, kept, requester, static_cast<std::uint16_t>(world.local_player), ordered);
  EngineResult<void> result = assign_attack_targets(world, static_cast<std::uint16_t>(flags), ordered, aimed);
  t_group_attack_scratch.ordered = std::move(ordered);
  return result;
}

void recycle_group_attack_orders(EngineWorld& world) {
  std::vector<std::vector<std::uint64_t>>& spare = t_group_attack_scratch.spare_lists;
  for (MapActionRecord& record : world.map_action_records) {
    for (std::vector<std::uint64_t>* list : {&record.first, &record.second}) {
      if (list->capacity() == 0 || spare.size() >= kGroupAttackSpareLimit) continue;
      list->clear();
      spare.push_back(std::move(*list));
    }
  }
  world.map_action_records.clear();
}

MeleeTargetDecision choose_melee_target_summary(const EngineWorld& world, std::span<const std::uint64_t> units,
                                                std::span<const std::uint64_t> engaged,
                                                const MeleeTargetSettings& settings) {
  std::size_t count = 0;
  std::int32_t sum_x = 0;
  std::int32_t sum_y = 0;
  std::int32_t min_x = std::numeric_limits<std::int32_t>::max();
  std::int32_t max_x = std::numeric_limits<std::int32_t>::min();
  std::int32_t min_y = min_x;
  std::int32_t max_y = max_x;
  std::int16_t team = 0;
  for (const std::uint64_t u : units) {
    if (u >= world.monsters.size()) continue;
    const Monster& m = world.monsters[u];
    if (count == 0) team = m.team;
    ++count;
    sum_x = math::wrap_add_i32(sum_x, m.x);
    sum_y = math::wrap_add_i32(sum_y, m.y);
    min_x = std::min(min_x, m.x);
    max_x = std::max(max_x, m.x);
    min_y = std::min(min_y, m.y);
    max_y = std::max(max_y, m.y);
  }
  if (count == 0) return {};
  const std::int32_t cx = math::trunc_div_i32(sum_x, static_cast<std::int32_t>(count));
  const std::int32_t cy = math::trunc_div_i32(sum_y, static_cast<std::int32_t>(count));
  const std::int32_t widest = std::max({math::wrap_sub_i32(cx, min_x), math::wrap_sub_i32(max_x, cx),
                                        math::wrap_sub_i32(cy, min_y), math::wrap_sub_i32(max_y, cy)});
  std::int16_t spread = static_cast<std::int16_t>(widest);
  if (spread <= kMeleeMinimumSpread) spread = kMeleeMinimumSpread;

  const std::span<const SpatialGroup> groups = world.spatial_groups;
  const auto wrap_abs = [](std::int32_t v) { return v < 0 ? math::wrap_neg_i32(v) : v; };
  // Whether some summary linked to k shows that the engaged units are at it.
  const auto engaged_at = [&](std::size_t k) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const UnitSummary linked(groups, g);
      if (linked.linked_summary() != k) continue;
      const std::span<const std::uint64_t> members = linked.members();
      if (world.gameplay_version <= kMapAttackWideChunkVersion) {
        if (!members.empty()) return true;
        continue;
      }
      for (const std::uint64_t e : engaged) {
        if (std::ranges::find(members, e) != members.end()) return true;
      }
    }
    return false;
  };

  bool taken = false;
  std::size_t chosen = 0;
  std::int32_t chosen_m = 0;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const UnitSummary summary(groups, k);
    if (teams_are_allied(world, team, summary.team())) continue;
    const std::int32_t dx = wrap_abs(math::wrap_sub_i32(cx, summary.x()));
    const std::int32_t dy = wrap_abs(math::wrap_sub_i32(cy, summary.y()));
    const std::int32_t m = math::wrap_sub_i32(
        math::wrap_add_i32(std::max(dx, dy), math::asr_i32(std::min(dx, dy), 1)), std::int32_t{summary.radius()});
    bool candidate = !taken || m < chosen_m;
    if (!candidate && settings.mode != 1) {
      candidate = UnitSummary(groups, chosen).strength() < summary.strength() &&
                  math::wrap_sub_i32(m, settings.prefer) < chosen_m;
    }
    if (!candidate) continue;
    if (!engaged.empty() && !engaged_at(k)) continue;
    taken = true;
    chosen = k;
    chosen_m = m;
  }
  if (!taken) return {};
  if (math::wrap_sub_i32(chosen_m, spread) < 0) return MeleeTargetDecision{kMeleeEnemyNear, 0, 0, 0};
  const UnitSummary target(groups, chosen);
  return MeleeTargetDecision{kMeleeMove, target.x(), target.y(), std::min(units.size(), map_attack_chunk_size(world))};
}

}  // namespace tamarack::sim
