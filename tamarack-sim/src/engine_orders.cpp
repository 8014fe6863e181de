#include "tamarack/sim/engine_orders.hpp"

#include <algorithm>
#include <utility>

#include "tamarack/common/invariant.hpp"
#include "tamarack/common/mac_roman.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/veterans.hpp"
#include "tamarack/sim/world_events.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/statistics.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kOrdersForeignControlled = 0x10000000;
constexpr std::uint32_t kOrdersNoTeam = 0x1000;
constexpr std::int16_t kOrdersClassWithoutSides = 5;
constexpr std::uint32_t kOrdersOwnedOnly = 0x2000000;
constexpr std::uint8_t kOrdersStoneMode = 13;
constexpr std::uint32_t kOrdersNoCreditUnit = 0x10000000;
constexpr std::uint32_t kOrdersCreditsOthers = 0x2;
constexpr std::uint32_t kOrdersSpecialAttacker = 0x2000;
constexpr std::uint32_t kOrdersHitMask = 0x2800;
constexpr std::uint32_t kOrdersDroppedRow = 0xFFFF;
constexpr std::uint32_t kOrdersWinnerMustPlay = 0x80;

// The request step that takes the lent queue. No rule yet says what a request does, and nothing
// fills the queue, so it runs nothing.
EngineResult<void> orders_request_step(std::vector<AttackRequest>&, EngineWorld&, std::optional<MapActions>&,
                                          std::uint32_t, std::uint32_t) {
  return {};
}

}  // namespace

std::optional<AllianceUpdate> set_alliance(AllianceMatrix& matrix, std::uint16_t team_count, std::int16_t from_team,
                                           std::int16_t to_team, bool allied, std::uint32_t options) noexcept {
  if ((options & kAllianceChangesAllowed) == 0 || from_team < 0 || to_team < 0) return std::nullopt;
  const auto in_range = [&](std::int16_t t) { return t < team_count && t < 16; };
  if (!in_range(from_team) || !in_range(to_team)) return std::nullopt;
  std::uint16_t& row = matrix[static_cast<std::size_t>(from_team)];
  const auto bit = static_cast<std::uint16_t>(1u << to_team);
  if (from_team == to_team) {
    if (allied) return std::nullopt;
    row = static_cast<std::uint16_t>(row & ~bit);
    return AllianceUpdate{from_team, to_team, false};
  }
  if (((row & bit) != 0) == allied) return std::nullopt;
  row = allied ? static_cast<std::uint16_t>(row | bit) : static_cast<std::uint16_t>(row & ~bit);
  return AllianceUpdate{from_team, to_team, allied};
}

std::uint8_t monster_control_code(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("monster_control_code: monster past the list");
  const Monster& m = world.monsters[monster];
  const std::int16_t local = world.local_player;
  const bool own = m.owner == local;
  std::uint8_t code = 0;
  if ((m.flags & kOrdersForeignControlled) != 0 || world.game_mode != kPlayModeNetworked) {
    code = own ? 6 : 2;
  } else {
    const bool listed = local >= 0 && id_list_contains(world.players_record, static_cast<std::uint16_t>(local));
    code = own ? 7 : static_cast<std::uint8_t>(2 + (listed ? 1 : 0));
  }
  const MonsterDefinition& definition = monster_definition(world, monster);
  if ((m.flags2 & kOrdersNoTeam) != 0 || definition.monster_class == kOrdersClassWithoutSides) {
    code &= (definition.flags & kOrdersOwnedOnly) != 0 ? 4 : 6;
  }
  return code;
}

void record_blow_statistics(EngineWorld& world, std::uint32_t value, std::uint16_t attacker, std::uint64_t monster,
                            std::int16_t amount, std::uint8_t killed) {
  if (monster >= world.monsters.size()) return;
  const Monster& hit = world.monsters[monster];
  const bool attacker_known = (attacker & 0x8000) == 0 && attacker < world.monsters.size();
  const bool other = !attacker_known || (world.monsters[attacker].flags2 & kOrdersSpecialAttacker) == 0;
  std::uint32_t row = value & 0xFFFF;
  std::uint32_t mask = hit.flags2 & kOrdersHitMask;
  std::uint32_t kind = hit.flags2;
  const auto drop_row = [&](bool clear_mask) {
    row = kOrdersDroppedRow;
    if (clear_mask) mask = 0;
    kind = 1;
  };
  const std::int16_t game_type = world.game_type;
  if ((hit.flags & kOrdersNoCreditUnit) != 0 && (hit.flags2 & kOrdersCreditsOthers) != 0) {
    if (game_type != 11 && game_type != 12) {
      drop_row(false);
    } else if (game_type == 12 && !other) {
      drop_row(true);
    } else if (mask != 0) {
      kind &= 0x1000;
    } else {
      drop_row(false);
    }
  } else if (other || game_type != 12) {
    kind &= 0x1000;
  } else {
    drop_row(true);
  }
  MonsterStatistic statistic;
  statistic.source_row = static_cast<std::uint16_t>(row);
  statistic.monster = monster;
  statistic.value = amount;
  statistic.killed = killed;
  statistic.hit_flags = mask;
  statistic.no_team_credit = kind;
  statistic.credit_attacker = 1;
  record_monster_statistic(world, statistic);
}

EngineResult<void> order_group_at_centre(EngineWorld& world, std::span<const std::uint64_t> monsters,
                                         std::span<const PathPoint> waypoints, std::uint64_t options) {
  const PathPoint centre = monster_group_centre(world, monsters);
  auto plan = plan_group_targets(world, monsters, waypoints, options, centre.x, centre.y, world.local_player);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return {};
}

EngineResult<void> attack_location_order(EngineWorld& world, std::int32_t player,
                                         std::span<const std::uint64_t> monsters, std::uint32_t command_form,
                                         const MonsterTarget& target) {
  if (player == -1) {
    return std::unexpected(
        EngineError{"handle_attack_location_command: queue_outgoing_command", kAttackLocationRefusedSite});
  }
  return command_monster_target(world, monsters, static_cast<std::uint16_t>(command_form), target, player,
                                world.local_player);
}

bool register_identifier(EngineWorld& world, std::uint32_t key, std::uint32_t value) {
  if (world.excluded_identifiers.contains(key)) return true;
  return !world.identifier_map.emplace(key, value).second;
}

EngineResult<void> execute_movement_command(EngineWorld& world, std::span<const MovementEntry> entries,
                                            std::span<const PathPoint> waypoints, std::uint64_t options,
                                            std::int32_t c, std::int32_t d, std::int32_t player,
                                            std::uint16_t team_player) {
  const std::span<const MovementEntry> used = entries.first(std::min(entries.size(), kMovementCommandEntryLimit));
  std::vector<std::uint64_t> slots;
  slots.reserve(used.size());
  for (const MovementEntry& entry : used) {
    // A command names monsters by index; one past the list names nothing.
    if (!entry.present || entry.monster >= world.monsters.size()) {
      slots.push_back(kEmptySlot);
      continue;
    }
    const std::vector<std::uint64_t> kept =
        select_monsters_for_player(world, std::span<const std::uint64_t>(&entry.monster, 1), player, team_player);
    slots.push_back(kept.empty() ? kEmptySlot : kept.front());
  }
  const std::vector<PathPoint> route(waypoints.begin(), waypoints.end());
  auto plan = plan_group_targets(world, slots, route, options, c, d, static_cast<std::int16_t>(team_player));
  if (!plan) return std::unexpected(std::move(plan.error()));
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (slots[k] == kEmptySlot) continue;
    PendingOrder order;
    order.points.reserve(plan->layouts.size());
    for (const std::vector<PathPoint>& layout : plan->layouts) {
      if (k < layout.size()) order.points.push_back(layout[k]);
    }
    order.monster_index = slots[k];
    order.flags = static_cast<std::uint16_t>(options);
    order.facing = k < plan->facings.size() ? plan->facings[k] : 0;
    order.order_word = static_cast<std::uint16_t>(player);
    world.movement_orders.push_back(std::move(order));
  }
  return {};
}

void attach_monster_effect(EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) return;
  const Monster& m = world.monsters[monster];
  if (m.id == 0 || (m.flags & kMonsterRemoved) != 0) return;
  const std::optional<common::TagId> effect = monster_definition(world, monster).third_reference;
  if (!effect) return;
  world.monster_effects.insert_or_assign(monster, *effect);
  MonsterAmbientLocalGroup event;
  event.monster = static_cast<std::uint32_t>(monster);
  event.local_group = *effect;
  event.object = m.body.model_handle;
  event.identifier = static_cast<std::uint16_t>(m.body.serial_word);
  event.point = EventPoint{m.x, m.y, m.body.height};
  event.facing = m.facing;
  event.collection = m.body.collection_id;
  event.permutation = m.body.permutation;
  world.engine_events.push_back(WorldEvent{0, event});
}

EngineResult<void> run_queued_requests(EngineWorld& world, std::uint32_t a, std::uint32_t b) {
  if (std::ranges::all_of(world.attack_requests, [](const AttackRequest& r) { return r.first_word == 0; })) return {};
  std::vector<AttackRequest> queue = std::exchange(world.attack_requests, {});
  std::optional<MapActions> pending = std::exchange(world.pending_commands, std::nullopt);
  EngineResult<void> result = orders_request_step(queue, world, pending, a, b);
  world.attack_requests = std::move(queue);
  world.pending_commands = std::move(pending);
  return result;
}

EngineResult<RetreatDestination> monster_retreat_point(const EngineWorld& world, std::uint64_t monster,
                                                       std::optional<PathPoint> threat) {
  if (monster >= world.monsters.size()) common::broken_invariant("monster_retreat_point: monster past the list");
  constexpr std::uint32_t kOrdersPushesRetreat = 0x400;
  thread_local std::vector<RetreatUnit> units;
  units.clear();
  for (std::uint64_t i = 0; i < world.monsters.size(); ++i) {
    const Monster& other = world.monsters[i];
    if (other.body.model_state != 0 || (other.body.object_flags & kOrdersPushesRetreat) == 0) continue;
    units.push_back(RetreatUnit{other.x, other.y, monsters_are_friendly(world, monster, i)});
  }
  const Monster& m = world.monsters[monster];
  return generate_retreat_point(world.grid_width, world.grid_height, m.x, m.y, threat, units);
}

std::vector<SurvivorRecord> survivor_records(const EngineWorld& world) {
  std::vector<SurvivorRecord> out;
  const std::vector<PlayerSlot>& slots = world.players_record.slots;
  const GameStatistics& statistics = world.statistics;
  for (std::uint64_t i = 0; i < world.monsters.size(); ++i) {
    const Monster& m = world.monsters[i];
    if (m.owner < 0 || static_cast<std::size_t>(m.owner) >= slots.size()) continue;
    const PlayerSlot& slot = slots[static_cast<std::size_t>(m.owner)];
    // The status byte follows the slot's flags byte; non-zero keeps the player's units out.
    if (slot.colour_mode != 0 || m.id == 0 || m.motion_mode == kOrdersStoneMode) continue;
    const AttackAiState* found = attack_ai_record(world, i);
    const AttackAiState state = found != nullptr ? *found : AttackAiState{};
    SurvivorRecord record;
    record.name = common::mac_roman_decode_cstr(state.unit_name);
    record.player_id = slot.player_id;
    record.unit_tag = common::TagId::from_be(state.unit_code);
    const std::int16_t row = i < statistics.monster_entries.size() ? statistics.monster_entries[i] : -1;
    if (row >= 0 && static_cast<std::size_t>(row) < statistics.entries.size()) {
      record.monster_tag = common::TagId::from_be(statistics.entries[static_cast<std::size_t>(row)].kind_id);
    }
    record.experience = state.experience;
    record.field_8f_plus_one = static_cast<std::uint8_t>(state.experience_next + 1);
    record.permutation = static_cast<std::uint8_t>(m.body.permutation & 0xFF);
    record.name_index = state.name_index;
    out.push_back(std::move(record));
  }
  return out;
}

std::vector<VeteranEntry> surviving_units(const EngineWorld& world) {
  std::vector<VeteranEntry> veterans = world.named_entries;
  // A network end result and an end-of-game control both end a game that keeps no survivors.
  if (world.end_result_word != 0 || world.outcome_guard != 0) return veterans;
  if ((world.game_options & kOrdersWinnerMustPlay) != 0) {
    const PlayersRecord& players = world.players_record;
    const std::int16_t winner = world.winner;
    if (winner < 0 || static_cast<std::size_t>(winner) >= players.teams.size()) return veterans;
    const std::int16_t captain = players.teams[static_cast<std::size_t>(winner)].captain;
    if (captain < 0 || static_cast<std::size_t>(captain) >= players.slots.size()) return veterans;
    if (players.slots[static_cast<std::size_t>(captain)].colour_mode != 0) return veterans;
  }
  std::vector<std::optional<MonsterInitializer>> survivors;
  for (SurvivorRecord& record : survivor_records(world)) survivors.emplace_back(std::move(record));
  merge_veterans(veterans, survivors);
  return veterans;
}

}  // namespace tamarack::sim
