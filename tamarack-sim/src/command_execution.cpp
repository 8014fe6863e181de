#include "tamarack/sim/command_execution.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/client_calls.hpp"
#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/handover.hpp"
#include "tamarack/sim/inventory_commands.hpp"
#include "tamarack/sim/monster_commands.hpp"
#include "tamarack/sim/monster_creation.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/network_control.hpp"
#include "tamarack/sim/pick_up.hpp"
#include "tamarack/sim/player_drop.hpp"
#include "tamarack/sim/saved_game_players.hpp"
#include "tamarack/sim/unit_trading.hpp"
#include "tamarack/sim/world_events.hpp"
#include "tamarack/sim/world_queries.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint8_t kNoPlayerByte = 0xFF;

constexpr std::uint8_t kPlayerNameTag = 16;
constexpr std::uint8_t kWireType19 = 19;
constexpr std::uint8_t kWireType20 = 20;
constexpr std::uint8_t kWireNetworkEnd = 21;
constexpr std::uint8_t kLastWireKind = 27;

constexpr std::uint32_t kOptionTeamLeaders = 0x80;
constexpr std::uint32_t kStartRecordFlag = 0x80;
constexpr std::uint8_t kSlotPresent = 0x01;
constexpr std::uint8_t kSlotObserver = 0x40;

constexpr std::size_t kArrivalSize = 96;
constexpr std::size_t kPlayerRecordPayload = 100;
constexpr std::size_t kStartRecordSize = 16;
constexpr std::size_t kTeamLeaderSize = 6;
constexpr std::size_t kNameUnits = 20;
constexpr std::size_t kNameBytes = 31;
constexpr std::size_t kAllianceChangeSize = 8;

constexpr std::uint16_t kTeamHasAdjusted = 0x04;
constexpr std::uint32_t kOptionUnitAdjustment = 0x10;
constexpr std::int32_t kAdjustmentRulesVersion = 1600;

constexpr std::int32_t kPlayerOrderSource = -1;
constexpr std::uint32_t kWalkingFlag = bit(5);

// The units of an order, cut to the first `limit` ids and resolved.
std::vector<std::uint64_t> resolve_first_ids(const EngineWorld& engine, std::span<const std::uint16_t> ids,
                                             std::size_t limit) {
  return resolve_bare_monster_ids(engine, ids.first(std::min(ids.size(), limit)));
}

// What the engine frame does around an operation besides lending the generator, restoring the
// extras after an error, snapshotting them and re-keying them.
struct FrameSteps {
  bool enter = false;  // hand the world's lists to the engine for the call
  bool drain = false;  // turn the engine's new events into the world's, stamped with the tick
  bool construct = true;  // carry out the queued constructions and group orders afterwards
};

// The frame every framed handler runs its engine operation in; an error goes into the world's
// slot when that is empty, and the result is handed back.
template <typename Operation>
auto run_engine_frame(SimWorld& world, std::uint32_t tick, FrameSteps steps, Operation&& operation) {
  if (steps.enter) take_engine_lists(world);
  if (world.engine_error) restore_monster_extras(world);
  collect_monster_extras(world.engine.monsters, world.monster_extras, world.engine.monster_motion_records);
  auto result = std::forward<Operation>(operation)(world.engine, world.rng());
  rekey_monster_extras(world);
  if (steps.enter) {
    return_engine_lists(world);
    if (steps.drain) emit_engine_notices(world, tick);
  }
  if (!result) record_engine_error(world, result.error());
  if (steps.construct) process_pending_constructions(world);
  return result;
}

std::vector<std::uint16_t> monster_ids_now(const EngineWorld& engine) {
  std::vector<std::uint16_t> ids;
  ids.reserve(engine.monsters.size());
  for (const Monster& m : engine.monsters) ids.push_back(m.id);
  return ids;
}

void set_extras_team(SimWorld& world, std::uint16_t id, std::int16_t team) {
  if (id == 0) return;
  if (MonsterExtras* extras = world.monster_extras.find(id)) extras->team = extras_team(team);
}

std::span<const std::uint8_t> raw_of(const DecodedCommand& command) { return command.raw_payload; }

// Sync check: only the first disagreement with our own sample is reported.
void execute_sync_check(SimWorld& world, const SyncCheckPayload& sync) {
  if (sync.tick != world.rng_checkpoint.tick || sync.state == world.rng_checkpoint.state) return;
  if (!world.out_of_sync_reports.empty() || (world.engine.world_flags & kWorldOutOfSync) != 0) return;
  report_out_of_sync(world, kCommandsSourceFile, kSyncCheckLine);
}

void execute_player_name(SimWorld& world, const WordListPayload& words, std::int32_t player) {
  AnnouncedName entry;
  entry.player = static_cast<std::uint16_t>(player);
  std::copy_n(words.words.begin(), std::min(words.words.size(), kNameUnits), entry.name.begin());
  std::vector<AnnouncedName>& names = world.engine.players_record.announced_names;
  const auto same = std::ranges::find(names, entry.player, &AnnouncedName::player);
  if (same != names.end()) {
    *same = entry;
  } else {
    names.push_back(entry);
  }
}


// Units with a movement model whose order is under way carry the order mark.
void mark_orders_under_way(SimWorld& world, std::span<const std::uint32_t> unit_ids) {
  if (world.monster_extras.empty()) return;
  for (const std::uint32_t id : unit_ids) {
    MonsterExtras* extras = world.monster_extras.find(id);
    if (extras == nullptr || !extras->movement_model) continue;
    const auto m = id <= 0xFFFF ? find_monster_by_id(world.engine, static_cast<std::uint16_t>(id)) : std::nullopt;
    const bool walks = m && (world.engine.monsters[*m].flags & kWalkingFlag) != 0;
    if (walks || extras->movement_model->mode_copy != 1) extras->engagement_state = kEngagementMoving;
  }
}

void execute_general_order(SimWorld& world, std::uint32_t tick, const UnitOrderPayload& order, std::int32_t player) {
  std::vector<std::uint32_t> ordered;
  const auto done = run_engine_frame(world, tick, {}, [&](EngineWorld& engine, EngineRng rng) {
    const std::vector<std::uint64_t> units = resolve_first_ids(engine, order.units, kGroupOrderUnits);
    EngineResult<void> result = command_monster_general(engine, units, order.order, kPlayerOrderSource,
                                                        static_cast<std::int16_t>(player), rng,
                                                        static_cast<std::int32_t>(tick));
    if (result) {
      for (const PendingOrder& pending : engine.movement_orders) ordered.push_back(engine.monsters.at(pending.monster_index).id);
    }
    return result;
  });
  if (done) mark_orders_under_way(world, ordered);
}

void execute_movement(SimWorld& world, const DecodedCommand& command, const MovementPayload& move, std::int32_t player) {
  const std::vector<std::uint32_t> ids(move.units.begin(), move.units.end());
  std::vector<PathPoint> points;
  points.reserve(move.points.size());
  for (const CommandPoint& p : move.points) points.push_back(PathPoint{p.x, p.y});
  std::optional<PathPoint> centre;
  if ((move.header.flags & kMovementPaired) != 0 && world.engine.gameplay_version > kPairingVersion) {
    if (const auto read = read_formation_centre(command.raw_payload)) {
      centre = PathPoint{read->x, read->y};
    } else {
      record_engine_error(world, EngineError{"MOVEMENT with flag 0x80 and no formation centre", kMissingCentreSite});
    }
  }
  order_group_with_extras(world, ids, points, move.header, static_cast<std::int8_t>(player), centre);
}

void execute_target(SimWorld& world, std::uint32_t tick, const AttackPayload& order, std::int32_t player) {
  const std::vector<std::uint32_t> attacker_ids(order.attackers.begin(), order.attackers.end());
  run_engine_frame(world, tick, {}, [&](EngineWorld& engine, EngineRng) {
    if (engine.gameplay_version > kPairingVersion && (order.word & kTargetsPaired) != 0) {
      // Paired lists keep their positions: an id that names no monster leaves its entry empty.
      const auto entries = [&](std::span<const std::uint16_t> ids) {
        std::vector<std::optional<std::uint64_t>> out;
        for (const std::uint16_t id : ids.first(std::min(ids.size(), kGroupOrderUnits))) {
          out.push_back(find_monster_by_id(engine, id));
        }
        return out;
      };
      return execute_target_command(engine, kPlayerOrderSource, static_cast<std::uint16_t>(player), order.word,
                                    entries(order.attackers), entries(order.targets));
    }
    std::vector<std::uint64_t> attackers = resolve_first_ids(engine, order.attackers, kGroupOrderUnits);
    const std::vector<std::uint64_t> targets = resolve_first_ids(engine, order.targets, kGroupOrderUnits);
    attackers = select_monsters_for_player(engine, attackers, kPlayerOrderSource, static_cast<std::uint16_t>(player));
    return assign_attack_targets(engine, order.word, attackers, targets);
  });
  post_attack_ordered(world, attacker_ids, std::vector<std::uint32_t>(order.targets.begin(), order.targets.end()));
}

void execute_attack_location(SimWorld& world, std::uint32_t tick, const AttackLocationPayload& order,
                             std::int32_t player) {
  run_engine_frame(world, tick, {}, [&](EngineWorld& engine, EngineRng) {
    const std::vector<std::uint64_t> units = resolve_bare_monster_ids(engine, order.units);
    return command_monster_target(engine, units, static_cast<std::uint16_t>(order.flags),
                                  MonsterTarget{order.x, order.y, 0}, kPlayerOrderSource, static_cast<std::int16_t>(player));
  });
  std::vector<std::uint32_t> ids(order.units.begin(), order.units.begin() + std::min(order.units.size(), kGroupOrderUnits));
  post_attack_ordered(world, ids, std::nullopt);
}

void execute_clear_targets(SimWorld& world, std::span<const std::uint8_t> raw, std::int32_t player) {
  const std::vector<std::uint64_t> units = resolve_first_ids(world.engine, read_raw_unit_ids(raw, 2), order_unit_limit(world.engine));
  select_monsters_for_player(world.engine, units, kPlayerOrderSource, static_cast<std::uint16_t>(player));
}

void execute_rotate(SimWorld& world, std::span<const std::uint8_t> raw, std::int32_t player) {
  const auto flags = common::be_or_zero<std::uint16_t>(raw, 0);
  const auto angle = common::be_or_zero<std::uint16_t>(raw, 2);
  const PathPoint point{common::be_or_zero<std::int32_t>(raw, 4), common::be_or_zero<std::int32_t>(raw, 8)};
  std::vector<std::uint64_t> units = resolve_first_ids(world.engine, read_raw_unit_ids(raw, 12), order_unit_limit(world.engine));
  units = select_monsters_for_player(world.engine, units, kPlayerOrderSource, static_cast<std::uint16_t>(player));
  rotate_monsters(world, units, point, angle, flags);
  process_pending_constructions(world);
}

void execute_alliance_change(SimWorld& world, std::span<const std::uint8_t> raw) {
  if (raw.size() < kAllianceChangeSize) return;
  const auto a = common::be_or_zero<std::int16_t>(raw, 4);
  const auto b = common::be_or_zero<std::int16_t>(raw, 6);
  const auto teams = static_cast<std::int32_t>(world.engine.players_record.teams.size());
  bool ally = false;
  if (a != b) {
    ally = a < 0 || b < 0 || std::max(a, b) >= teams || a > 15 || b > 15 ||
           (world.engine.alliances[static_cast<std::size_t>(a)] & (1u << b)) == 0;
  }
  apply_alliance_command(world.engine, a, b, ally);
}

// Drop player: the player's units change hands inside the frame; afterwards the extras of
// vanished units go and each handed-over unit's extras take its new team.
void execute_drop_player(SimWorld& world, std::uint32_t tick, std::int32_t player) {
  const std::vector<std::uint16_t> ids_before = monster_ids_now(world.engine);
  std::vector<std::int16_t> teams_before;
  teams_before.reserve(world.engine.monsters.size());
  for (const Monster& m : world.engine.monsters) teams_before.push_back(m.team);
  const auto dropped = run_engine_frame(world, tick, {true, true, false}, [&](EngineWorld& engine, EngineRng rng) {
    return drop_player(engine, static_cast<std::uint16_t>(player), rng);
  });
  prune_monster_extras(world, ids_before);
  if (dropped) {
    const std::vector<Monster>& monsters = world.engine.monsters;
    for (std::size_t i = 0; i < std::min(monsters.size(), teams_before.size()); ++i) {
      if (monsters[i].id == ids_before[i] && monsters[i].team != teams_before[i]) {
        set_extras_team(world, monsters[i].id, std::max<std::int16_t>(monsters[i].team, 0));
      }
    }
  }
  process_pending_constructions(world);
}

// Unit adjustment: a team leader's trade of the team's units before the game, once per team.
void execute_unit_adjustment(SimWorld& world, std::uint32_t tick, std::span<const std::uint8_t> raw,
                             std::int32_t player) {
  EngineWorld& engine = world.engine;
  PlayersRecord& players = engine.players_record;
  const bool seated = player >= 0 && static_cast<std::size_t>(player) < players.slots.size();
  const std::int16_t team = seated ? players.slots[static_cast<std::size_t>(player)].team : std::int16_t{-1};
  if (team < 0) {
    record_engine_error(world, EngineError{fmt::format("UNIT_ADJUSTMENT from player {}, who has no team", player),
                                           kAdjustmentWithoutTeamSite});
    return;
  }
  if (static_cast<std::size_t>(team) >= players.teams.size()) return;
  const TeamEntry& entry = players.teams[static_cast<std::size_t>(team)];
  if (engine.gameplay_version > kAdjustmentRulesVersion &&
      ((entry.flags & kTeamHasAdjusted) != 0 || (engine.game_options & kOptionUnitAdjustment) == 0)) {
    return;
  }
  if (entry.captain != player) return;

  std::vector<std::int16_t> counts;
  for (const std::uint16_t word : read_raw_unit_ids(raw, 2)) counts.push_back(static_cast<std::int16_t>(word));
  const std::vector<std::uint16_t> ids_before = monster_ids_now(engine);
  collect_monster_extras(engine.monsters, world.monster_extras, engine.monster_motion_records);
  take_engine_lists(world);
  // The trade draws from a generator of its own (state 0, no counts), so the game's stays as it was.
  std::uint32_t state = 0;
  DrawCounts draws;
  std::uint64_t total = 0;
  const EngineResult<std::vector<std::uint16_t>> traded =
      adjust_unit_placement(world.engine, team, counts, EngineRng(state, draws, total), tick);
  world.engine.players_record.teams[static_cast<std::size_t>(team)].flags |= kTeamHasAdjusted;
  return_engine_lists(world);
  emit_engine_notices(world, tick);
  if (traded) {
    for (const std::uint16_t id : *traded) {
      if (id != 0) world.monster_extras.erase(id);
    }
  } else {
    record_engine_error(world, traded.error());
  }
  rekey_monster_extras(world);
  prune_monster_extras(world, ids_before);
}

// Player arrival: a joining player (or observer) takes a slot and counts toward its team.
void execute_player_arrival(SimWorld& world, std::span<const std::uint8_t> raw) {
  if (raw.size() < kArrivalSize) return;
  EngineWorld& engine = world.engine;
  PlayersRecord& players = engine.players_record;
  const auto id = common::be_or_zero<std::int32_t>(raw, 0);
  const auto team = common::be_or_zero<std::int16_t>(raw, 4);
  const auto colour_at = [&](std::size_t at) {
    return Colour{common::be_or_zero<std::uint16_t>(raw, at), common::be_or_zero<std::uint16_t>(raw, at + 2),
                  common::be_or_zero<std::uint16_t>(raw, at + 4), common::be_or_zero<std::uint16_t>(raw, at + 6)};
  };
  const Colour first = colour_at(80);
  const Colour second = colour_at(88);
  const bool observer = team < 0;
  if (observer) {
    if (engine.gameplay_version < kPlayerIdVersion || team != -1) return;
  } else {
    if (static_cast<std::size_t>(team) >= players.teams.size()) return;
    std::uint8_t& arrivals = players.teams[static_cast<std::size_t>(team)].members;
    if (arrivals != 255) ++arrivals;
  }
  std::optional<std::size_t> found;
  if (engine.gameplay_version >= kPlayerIdVersion) {
    for (std::size_t j = 0; j < players.slots.size() && !found; ++j) {
      const PlayerSlot& slot = players.slots[j];
      if (slot.player_id == id && slot.colour_mode == 0 && (slot.flags & kSlotLeft) != 0 &&
          ((slot.flags & kSlotObserver) != 0) == observer) {
        found = j;
      }
    }
  }
  PlayerColours colours{first, second};
  if (!observer) {
    const std::int16_t leader = players.teams[static_cast<std::size_t>(team)].captain;
    if (leader >= 0 && static_cast<std::size_t>(leader) < players.colours.size()) {
      colours = PlayerColours{players.colours[static_cast<std::size_t>(leader)].colour, first};
    }
  }
  const auto flags = static_cast<std::uint8_t>(observer ? kSlotPresent | kSlotObserver : kSlotPresent);
  const auto team_byte = static_cast<std::int8_t>(team & 0xFF);
  std::size_t index = 0;
  if (found) {
    index = *found;
    PlayerSlot& slot = players.slots[index];
    slot.flags = flags;
    slot.team = team_byte;
    slot.player_id = id;
    if (index < players.colours.size()) players.colours[index] = colours;
  } else {
    index = players.slots.size();
    players.slots.push_back(PlayerSlot{id, flags, 0, team_byte, team_byte});
    players.colours.push_back(colours);
  }
  if (!observer) {
    players.teams_in_use = static_cast<std::uint32_t>(
        std::ranges::count_if(players.teams, [](const TeamEntry& t) { return t.members != 0; }));
  }
  if (!found) {
    if (players.names.size() <= index) players.names.emplace_back();
    if (engine.player_entries.size() <= index) engine.player_entries.push_back(PlayerEntry{});
  }
}

// Start record: the local player becomes the first present, playing slot.
void execute_start_record(SimWorld& world, std::span<const std::uint8_t> raw) {
  StartRecord record;
  if (raw.size() >= kStartRecordSize) {
    record.first = common::be_or_zero<std::uint32_t>(raw, 0);
    record.second = common::be_or_zero<std::uint32_t>(raw, 4);
    record.word = common::be_or_zero<std::uint16_t>(raw, 8);
    record.third = common::be_or_zero<std::uint32_t>(raw, 12);
  }
  EngineWorld& engine = world.engine;
  engine.world_flags |= kStartRecordFlag;
  const std::vector<PlayerSlot>& slots = engine.players_record.slots;
  for (std::size_t j = 0; j < slots.size(); ++j) {
    if (slots[j].colour_mode == 0 && (slots[j].flags & kSlotLeft) == 0 && slots[j].player_id != -1) {
      engine.local_player = static_cast<std::int16_t>(j);
      break;
    }
  }
  world.start_record = record;
}

// Player record: a saved game's seat taken by the person now present.
void execute_player_record(SimWorld& world, std::span<const std::uint8_t> raw) {
  if (raw.size() < kPlayerRecordPayload) return;
  PresentPlayer record;
  record.joined_player = common::be_or_zero<std::int32_t>(raw, 0);
  record.player_id = common::be_or_zero<std::int32_t>(raw, 4);
  record.carried_word = common::be_or_zero<std::int16_t>(raw, 8);
  record.carried_value = common::be_or_zero<std::uint32_t>(raw, 12);
  std::copy_n(raw.begin() + 20, kNameBytes, record.name.begin());
  const std::array<std::uint16_t, 8> words = read_be_words8(raw, 84);
  record.colour = Colour{words[0], words[1], words[2], words[3]};
  record.second_colour = Colour{words[4], words[5], words[6], words[7]};
  const EngineResult<void> replaced = replace_player(world.engine, record, world.rng());
  if (!replaced) record_engine_error(world, replaced.error());
}

// Team leader: anything that does not fit the game marks it out of sync.
void execute_team_leader(SimWorld& world, std::span<const std::uint8_t> raw) {
  EngineWorld& engine = world.engine;
  PlayersRecord& players = engine.players_record;
  if (raw.size() >= kTeamLeaderSize && (engine.game_options & kOptionTeamLeaders) != 0) {
    const auto id = common::be_or_zero<std::int32_t>(raw, 0);
    const auto team = common::be_or_zero<std::int16_t>(raw, 4);
    const auto slot = std::ranges::find(players.slots, id, &PlayerSlot::player_id);
    if (team >= 0 && slot != players.slots.end() && static_cast<std::size_t>(team) < players.teams.size()) {
      players.teams[static_cast<std::size_t>(team)].captain = static_cast<std::int16_t>(slot - players.slots.begin());
      return;
    }
  }
  engine.world_flags |= kWorldOutOfSync;
}

void unknown_command(SimWorld& world, std::uint8_t wire_kind) {
  std::string_view description;
  std::uint32_t site = kUndecodedCommandSite;
  if (wire_kind == kWireType19) {
    description = "type 19 (sub_503490)";
    site = kUnknownType19Site;
  } else if (wire_kind == kWireType20) {
    description = "type 20 (sub_502ed0)";
    site = kUnknownType20Site;
  } else if (wire_kind == kWireNetworkEnd || wire_kind > kLastWireKind) {
    return;
  } else {
    description = "an undecoded";
  }
  record_engine_error(world,
                      EngineError{fmt::format("execute_monster_commands: {} command {}", description, wire_kind), site});
}

void dispatch_by_wire_kind(SimWorld& world, std::uint32_t tick, const DecodedCommand& command, std::int32_t player) {
  switch (command.raw_kind) {
    case kDropPlayerCommandKind:
      execute_drop_player(world, tick, player);
      return;
    case kJoinCommandKind:
      execute_player_arrival(world, raw_of(command));
      return;
    case kResumeCommandKind:
      execute_start_record(world, raw_of(command));
      return;
    case kReplacePlayerCommandKind:
      execute_player_record(world, raw_of(command));
      return;
    case kSideLeaderCommandKind:
      execute_team_leader(world, raw_of(command));
      return;
    default:
      unknown_command(world, command.raw_kind);
  }
}

void execute_pick_up(SimWorld& world, std::uint32_t tick, const PickUpPayload& order, std::int32_t player) {
  run_engine_frame(world, tick, {true}, [&](EngineWorld& engine, EngineRng) {
    const std::vector<std::uint64_t> units = resolve_first_ids(engine, order.units, kGroupOrderUnits);
    return pick_up_objects_command(engine, units, static_cast<std::int16_t>(order.object_index),
                                   static_cast<std::int16_t>(order.object_identifier), -1,
                                   static_cast<std::int16_t>(player));
  });
}

void execute_inventory(SimWorld& world, std::uint32_t tick, std::uint8_t kind, const InventoryPayload& order,
                       std::int32_t player) {
  const auto slot = static_cast<std::int16_t>(order.second);
  const auto player_slot = static_cast<std::int16_t>(player);
  if (kind == kInventorySelectKind) {
    run_engine_frame(world, tick, {true}, [&](EngineWorld& engine, EngineRng rng) {
      EngineWorldHost host(engine, rng);
      return ready_inventory_object(engine, order.units, order.first, slot, player_slot, host);
    });
  } else {
    run_engine_frame(world, tick, {true, true}, [&](EngineWorld& engine, EngineRng rng) {
      EngineWorldHost host(engine, rng);
      return drop_inventory_object(engine, order.units, order.first, slot, player_slot, host);
    });
  }
}

// Give units: the monsters handed over carry their new team into their extras.
void execute_give_units(SimWorld& world, std::span<const std::uint8_t> raw, std::int32_t player) {
  const std::vector<std::uint16_t> ids = read_raw_unit_ids(raw, 4);
  const auto receiver = common::be_or_zero<std::uint16_t>(raw, 2);
  const auto given = give_monsters_to_player(world.engine, ids, receiver, player);
  if (!given) {
    record_engine_error(world, given.error());
    return;
  }
  for (const std::uint64_t m : *given) {
    const Monster& monster = world.engine.monsters.at(m);
    set_extras_team(world, monster.id, monster.team);
  }
}

void dispatch_by_kind(SimWorld& world, std::uint32_t tick, const DecodedCommand& command, std::int32_t player) {
  const auto& form = command.payload.form;
  switch (command.kind) {
    case kClearTargetsKind:
      execute_clear_targets(world, raw_of(command), player);
      return;
    case kRotateKind:
      execute_rotate(world, raw_of(command), player);
      return;
    case kAllianceChangeKind:
      execute_alliance_change(world, raw_of(command));
      return;
    case kPickUpKind:
      if (const auto* order = std::get_if<PickUpPayload>(&form)) execute_pick_up(world, tick, *order, player);
      return;
    case kInventorySelectKind:
    case kInventoryDropKind:
      if (const auto* order = std::get_if<InventoryPayload>(&form)) {
        execute_inventory(world, tick, command.kind, *order, player);
      }
      return;
    case kGiveUnitsKind:
      execute_give_units(world, raw_of(command), player);
      return;
    case kUnitAdjustmentKind:
      execute_unit_adjustment(world, tick, raw_of(command), player);
      return;
    case kDropPlayerCommandKind:
      execute_drop_player(world, tick, player);
      return;
    case 10:
    case 13:
    case 15:
      return;
    case kUndecodedCommandKind:
      dispatch_by_wire_kind(world, tick, command, player);
      return;
    default:
      unknown_command(world, command.kind);
  }
}

void dispatch(SimWorld& world, std::uint32_t tick, const DecodedCommand& command, std::int32_t player) {
  const TypedPayload& typed = command.payload;
  if (typed.tag == 0) return;
  if (const auto* sync = std::get_if<SyncCheckPayload>(&typed.form); sync && typed.tag == kSyncCheckKind) {
    execute_sync_check(world, *sync);
    return;
  }
  if (const auto* order = std::get_if<UnitOrderPayload>(&typed.form); order && typed.tag == kUnitOrderKind) {
    execute_general_order(world, tick, *order, player);
    return;
  }
  if (const auto* move = std::get_if<MovementPayload>(&typed.form); move && typed.tag == kMovementKind) {
    execute_movement(world, command, *move, player);
    return;
  }
  if (const auto* target = std::get_if<AttackPayload>(&typed.form); target && typed.tag == kAttackKind) {
    execute_target(world, tick, *target, player);
    return;
  }
  if (const auto* at = std::get_if<AttackLocationPayload>(&typed.form); at && typed.tag == kAttackLocationKind) {
    execute_attack_location(world, tick, *at, player);
    return;
  }
  if (const auto* words = std::get_if<WordListPayload>(&typed.form); words && typed.tag == kPlayerNameTag) {
    execute_player_name(world, *words, player);
    return;
  }
  dispatch_by_kind(world, tick, command, player);
}

bool order_kind(std::uint8_t kind) noexcept {
  return (kind >= kUnitOrderKind && kind <= kPickUpKind) || kind == kRotateKind;
}

// Whether the command counts.
bool execute_one(SimWorld& world, std::uint32_t tick, const DecodedCommand& command) {
  if (command.kind == kUndecodedCommandKind && (command.raw_kind == kControlPause || command.raw_kind == kControlSpeed)) {
    return false;
  }
  if (command.tick != tick) {
    world.late_commands.emplace_back(command.tick, tick);
    report_out_of_sync(world, kCommandsSourceFile, kLateCommandLine);
  }
  EngineWorld& engine = world.engine;
  std::int32_t player = static_cast<std::int8_t>(command.player);
  if (command.player != kNoPlayerByte) {
    if (engine.gameplay_version >= kPlayerIdVersion) {
      const std::vector<PlayerSlot>& slots = engine.players_record.slots;
      const auto slot = std::ranges::find(slots, player, &PlayerSlot::player_id);
      if (slot != slots.end()) player = static_cast<std::int32_t>(slot - slots.begin());
    }
    if (player < 0 || static_cast<std::size_t>(player) >= engine.players_record.slots.size()) return true;
  }
  if (order_kind(command.kind) && engine.game_state == 0) return true;

  world.command_trace.clear();
  world.movement_trace_enabled = world.movement_trace ? 1 : 0;
  dispatch(world, tick, command, player);
  world.movement_trace_enabled = 0;
  if (world.movement_trace) {
    for (const CommandTraceEntry& entry : world.command_trace) {
      world.movement_trace->push_back(command_trace_line(world.engine, tick, entry));
    }
  }
  world.command_trace.clear();
  return true;
}

}  // namespace

std::vector<std::uint16_t> read_raw_unit_ids(std::span<const std::uint8_t> payload, std::size_t offset) {
  const auto count = common::be_or_zero<std::int16_t>(payload, offset);
  std::vector<std::uint16_t> ids;
  if (count <= 0) return ids;
  ids.reserve(static_cast<std::size_t>(count));
  for (std::int16_t i = 0; i < count; ++i) {
    ids.push_back(common::be_or_zero<std::uint16_t>(payload, offset + 2 + 2 * static_cast<std::uint64_t>(i)));
  }
  return ids;
}

std::string command_trace_line(const EngineWorld& engine, std::uint32_t tick, const CommandTraceEntry& entry) {
  const auto id_of = [&](std::int64_t index) -> std::int32_t {
    if (index < 0 || static_cast<std::uint64_t>(index) >= engine.monsters.size()) return -1;
    return engine.monsters[static_cast<std::size_t>(index)].id;
  };
  const std::int32_t target = (entry.target & 0x8000) != 0 ? -1 : id_of(entry.target);
  return fmt::format("T t={} a={} flags={:#x} target={}", tick, id_of(entry.monster), entry.flags, target);
}

std::uint64_t execute_commands(SimWorld& world, std::uint32_t tick) {
  std::uint64_t executed = 0;
  while (!world.scheduled_commands.empty() && world.scheduled_commands.begin()->first <= tick) {
    const auto first = world.scheduled_commands.begin();
    const std::vector<DecodedCommand> due = std::move(first->second);
    world.scheduled_commands.erase(first);
    for (const DecodedCommand& command : due) {
      if (execute_one(world, tick, command)) ++executed;
    }
  }
  return executed;
}

}  // namespace tamarack::sim
