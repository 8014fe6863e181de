#include "tamarack/sim/net_game_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/client_calls.hpp"
#include "tamarack/sim/command_execution.hpp"
#include "tamarack/sim/game_clock.hpp"
#include "tamarack/sim/game_speed.hpp"
#include "tamarack/sim/network_control.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/unit_trading.hpp"
#include "tamarack/sim/world_construction.hpp"
#include "tamarack/sim/world_queries.hpp"
#include "tamarack/sim/world_update.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint16_t kNetSavedGameMode = 1;

bool net_game_paused(const SimWorld& world) noexcept { return (world.engine.world_flags & kWorldPaused) != 0; }

bool net_game_runs(const SimWorld& world) noexcept {
  return !has_net_game_state(world) || (!net_game_paused(world) && world.speed_level != 0);
}

bool net_game_control_kind(std::uint8_t kind) noexcept {
  return kind == kControlTickGrant || kind == kControlPause || kind == kControlSpeed;
}

std::uint8_t net_game_effective_kind(const DecodedCommand& command) noexcept {
  return command.kind == kUndecodedCommandKind ? command.raw_kind : command.kind;
}

void net_game_end(SimWorld& world, std::uint16_t h) {
  if (world.speed_level == 0) world.speed_level = static_cast<std::uint16_t>(kNormalGameSpeed);
  world.granted_tick = world.tick + kGrantTicks;
  if (h == 0) return;
  world.net_game.end_result = h;
  // The world's result word: the tick reads it as the end result, and the result record it
  // guards leaves no winner.
  world.engine.end_result_word = h;
  world.engine.outcome_guard = h;
  if (world.engine.end_word == kEndWordFinished) return;
  world.engine.world_flags &= ~kWorldEnding;
  end_game_with_result(world.engine, true, static_cast<std::int32_t>(world.tick), world.engine.game_options);
}

void net_game_run_control(SimWorld& world, const DecodedCommand& command) {
  const std::uint8_t kind = net_game_effective_kind(command);
  const bool locked = world.pause_lock != 0 && (world.engine.world_flags & kWorldPauseOverride) == 0;
  if ((kind == kControlSpeed || kind == kControlPause) && locked) return;
  const std::uint16_t h = common::be_or_zero<std::uint16_t>(command.raw_payload, 0);
  const std::uint8_t quiet = world.net_game.is_host != 0 ? 0 : 1;
  if (kind == kControlSpeed) {
    world.speed_level = h;
    const auto shown = static_cast<std::int16_t>(std::min<std::uint16_t>(h, kMaxGameSpeed));
    world.net_events.push_back(NetPresentationEvent{NetEventKind::GameSpeed, shown, 0, quiet});
  } else if (kind == kControlPause) {
    if (h != 0) {
      world.engine.world_flags |= kWorldPaused;
    } else {
      world.engine.world_flags &= ~kWorldPaused;
    }
    world.net_events.push_back(NetPresentationEvent{NetEventKind::Pause, 0, static_cast<std::uint8_t>(h != 0), quiet});
  } else if (kind == kControlTickGrant) {
    net_game_end(world, h);
  }
}

}  // namespace

void begin_network_game(SimWorld& world, bool is_host) {
  world.control_queue.emplace();
  world.net_game = NetGameState{};
  world.net_game.is_host = is_host ? 1 : 0;
  world.play_mode = kPlayModeNetworked;
}

bool has_net_game_state(const SimWorld& world) noexcept { return world.control_queue.has_value(); }

void report_out_of_sync(SimWorld& world, std::string_view file, std::uint32_t line) {
  common::log::error("tamarack_sim::net_game", "OUT OF SYNC: OOS occurred at line {} in {} - game time: {} random seed: {}",
                     line, file, world.tick, world.rng_state);
  world.engine.world_flags |= kWorldOutOfSync;
  world.out_of_sync_reports.push_back(OutOfSyncReport{std::string(file), line, world.tick, world.rng_state});
}

void apply_network_command(SimWorld& world, DecodedCommand command) {
  if (!has_net_game_state(world)) return;
  const std::uint8_t k = command.kind;
  const std::uint8_t e = net_game_effective_kind(command);
  // Control commands act for the whole game: only the host may send them.
  if (net_game_control_kind(e) && world.net_game.host_player && command.player != *world.net_game.host_player) return;

  const bool counts = (k >= 1 && k <= 18) || (k == kUndecodedCommandKind && command.raw_kind != 0);
  if (counts && world.recording_copy_off == 0 && world.film_commands) world.film_commands->push_back(command);

  const bool end_of_game = k == kUndecodedCommandKind && command.raw_kind == kControlTickGrant;
  if (end_of_game) {
    world.granted_tick = std::max(world.granted_tick, command.tick + 1);
    world.net_game.end_received = 1;
  } else {
    world.granted_tick = std::max(world.granted_tick, command.tick);
  }

  if (!net_game_control_kind(e)) {
    if (e != 0) world.scheduled_commands[command.tick].push_back(std::move(command));
  } else if (k == kUndecodedCommandKind) {
    world.control_queue->push_back(std::move(command));
  }
}

std::vector<DecodedCommand> take_local_commands(SimWorld& world) {
  std::vector<DecodedCommand> out;
  if (world.play_mode != kPlayModeNetworked) return out;
  std::vector<LocalCommand> taken = std::exchange(world.local_commands, {});
  out.reserve(taken.size());
  for (LocalCommand& entry : taken) out.push_back(convert_local_command(std::move(entry)).second);
  return out;
}

void run_control_commands(SimWorld& world, std::uint32_t up_to_tick, bool stop_after_end) {
  while (has_net_game_state(world) && !world.control_queue->empty() && world.control_queue->front().tick <= up_to_tick) {
    const DecodedCommand command = std::move(world.control_queue->front());
    world.control_queue->pop_front();
    net_game_run_control(world, command);
    if (stop_after_end && net_game_runs(world)) return;
  }
}

void run_network_end_step(SimWorld& world, bool advance) {
  if (!has_net_game_state(world) || world.play_mode != kPlayModeNetworked || world.engine.game_over != 0) return;
  if (net_game_paused(world) || world.speed_level == 0) {
    run_control_commands(world, world.granted_tick, true);
  } else if (advance) {
    run_control_commands(world, world.tick, false);
  }
}

bool network_game_may_advance(SimWorld& world) {
  if (world.play_mode != kPlayModeNetworked || !has_net_game_state(world)) return true;
  run_control_commands(world, world.tick, false);
  if (!has_net_game_state(world)) return true;
  if (net_game_paused(world)) return false;
  return world.speed_level != 0;
}

bool request_network_end(SimWorld& world, std::uint16_t result) {
  if (!has_net_game_state(world) || world.net_game.end_sent != 0) return false;
  world.net_game.end_sent = 1;
  if (world.engine.gameplay_version < kNetworkEndVersion) return false;
  const std::array<std::uint8_t, 4> payload{static_cast<std::uint8_t>(result >> 8), static_cast<std::uint8_t>(result), 0,
                                            0};
  world.local_commands.emplace_back(local::Decoded{decode_command(0, kEveryPlayer, kControlTickGrant, payload)});
  return true;
}

bool tick_idle_counter(SimWorld& world, std::uint32_t elapsed) {
  if (!has_net_game_state(world)) return false;
  if (world.play_mode == kPlayModeNetworked) {
    world.periodic_countdown = math::wrap_sub_i32(world.periodic_countdown, static_cast<std::int32_t>(elapsed));
    if (world.periodic_countdown < 0) {
      world.periodic_countdown = kSyncCountdown;
      if (world.net_game.is_host == 0) queue_sync_check(world);
    }
  }
  return world.net_game.is_host != 0;
}

std::uint32_t player_slot_of(const SimWorld& world, std::uint32_t player) {
  if (player == kEveryPlayer || world.engine.gameplay_version < kPlayerIdVersion) return player;
  const std::vector<PlayerSlot>& slots = world.engine.players_record.slots;
  const auto slot = std::ranges::find(slots, static_cast<std::int32_t>(player), &PlayerSlot::player_id);
  return slot == slots.end() ? player : static_cast<std::uint32_t>(slot - slots.begin());
}

DetachTarget units_detach_target(const SimWorld& world, std::span<const std::uint64_t> monster_indices) {
  const EngineWorld& engine = world.engine;
  const std::int16_t local = engine.local_player;
  const std::int16_t team = local_player_team(engine);
  for (const std::uint64_t index : monster_indices) {
    const bool ours = index < engine.monsters.size() && engine.monsters[index].owner == local &&
                      teams_are_allied(engine, team, engine.monsters[index].team);
    if (!ours) return DetachTarget{DetachTarget::Kind::OnePlayer, local, {}};
  }
  const std::vector<TeamEntry>& teams = engine.players_record.teams;
  if (team < 0 || static_cast<std::size_t>(team) >= teams.size()) return {};
  const std::uint8_t members = teams[static_cast<std::size_t>(team)].members;
  if (members == 1) return {};
  if (members == 2) {
    const std::vector<PlayerSlot>& slots = engine.players_record.slots;
    std::int16_t other = -1;
    for (std::size_t i = slots.size(); i-- > 0;) {
      if (slots[i].team == team && static_cast<std::int16_t>(i) != local && (slots[i].flags & kSlotLeft) == 0) {
        other = static_cast<std::int16_t>(i);
        break;
      }
    }
    return DetachTarget{DetachTarget::Kind::OnePlayer, other, {}};
  }
  return DetachTarget{DetachTarget::Kind::Players, -1, other_players_of_team(engine, team)};
}

void queue_detach_units(SimWorld& world, std::span<const std::uint64_t> monster_indices, std::uint16_t player,
                        bool suppress) {
  if (suppress) return;
  const std::size_t limit = order_unit_limit(world.engine);
  std::vector<std::uint16_t> ids;
  for (const std::uint64_t index : monster_indices) {
    if (ids.size() == limit) break;
    if (index < world.engine.monsters.size()) ids.push_back(world.engine.monsters[index].id);
  }
  const std::vector<std::uint8_t> payload = encode_order_payload(0, player, ids);
  world.local_commands.emplace_back(local::Decoded{decode_command(0, kEveryPlayer, kGiveUnitsKind, payload)});
}

std::optional<std::vector<TradingEntry>> unit_adjustment_preview(SimWorld& world) {
  EngineWorld& engine = world.engine;
  const std::int16_t team = local_player_team(engine);
  const std::vector<TeamEntry>& teams = engine.players_record.teams;
  if (team < 0 || static_cast<std::size_t>(team) >= teams.size()) return std::nullopt;
  if (engine.local_player < 0 || teams[static_cast<std::size_t>(team)].captain != engine.local_player) return std::nullopt;
  if ((engine.game_options & kUnitAdjustmentOption) == 0 || engine.game_state != 0) return std::nullopt;
  return team_trading_table(engine, team);
}

common::CommonResult<SimWorld> restore_network_saved_game(const Recording& recording, bool is_host) {
  const std::uint16_t mode = recording.description.mode;
  if (mode != kNetSavedGameMode) {
    return std::unexpected(common::CommonError::replay_parse(fmt::format("a network game's block has mode 1, not {}", mode)));
  }
  SimWorld world = world_from_recording(recording);
  world.scheduled_commands.clear();
  begin_network_game(world, is_host);
  world.local_commands.clear();
  world.periodic_countdown = kSyncCountdown;
  return world;
}

std::optional<std::uint32_t> network_last_tick(const SimWorld& world) noexcept {
  if (!has_net_game_state(world)) return std::nullopt;
  return world.granted_tick;
}

std::optional<std::int16_t> network_speed(const SimWorld& world) noexcept {
  if (!has_net_game_state(world)) return std::nullopt;
  return static_cast<std::int16_t>(world.speed_level);
}

}  // namespace tamarack::sim
