#include "tamarack/sim/network_control.hpp"

#include <algorithm>
#include <string>

#include "tamarack/common/log.hpp"
#include "tamarack/sim/game_clock.hpp"
#include "tamarack/sim/game_speed.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint32_t kEndingFlag = 0x04;

std::uint16_t leading_word(const std::vector<std::uint8_t>& payload) noexcept {
  if (payload.size() < 2) return 0;
  return static_cast<std::uint16_t>((payload[0] << 8) | payload[1]);
}

bool world_runs(const SimWorld& world) noexcept {
  return !world.control_queue || ((world.engine.world_flags & kWorldPaused) == 0 && world.speed_level != 0);
}

void apply_control(SimWorld& world, const DecodedCommand& command) {
  if (command.kind != kUndecodedCommandKind) return;
  const std::uint8_t kind = command.raw_kind;
  const std::uint16_t h = leading_word(command.raw_payload);
  const bool locked = world.pause_lock != 0 && (world.engine.world_flags & kWorldPauseOverride) == 0;
  if (kind == kControlSpeed && !locked) {
    world.speed_level = static_cast<std::uint16_t>(std::min<std::uint16_t>(h, kMaxGameSpeed));
  } else if (kind == kControlPause && !locked) {
    if (h != 0) {
      world.engine.world_flags |= kWorldPaused;
    } else {
      world.engine.world_flags &= ~kWorldPaused;
    }
  } else if (kind == kControlTickGrant) {
    if (world.speed_level == 0) world.speed_level = kNormalGameSpeed;
    world.granted_tick = world.tick + kGrantTicks;
    if (h != 0) {
      world.engine.end_result_word = h;
      if (world.engine.end_word != kEndWordFinished) {
        world.engine.world_flags &= ~kEndingFlag;
        end_game_with_result(world.engine, true, static_cast<std::int32_t>(world.tick), world.engine.game_options);
      }
    }
  }
}

}  // namespace

void report_out_of_sync(SimWorld& world, std::string_view file, std::uint32_t line) {
  common::log::error("tamarack_sim::net_game", "OUT OF SYNC: OOS occurred at line {} in {} - game time: {} random seed: {}", line, file, world.tick,
                world.rng_state);
  world.out_of_sync_reports.push_back(OutOfSyncReport{std::string(file), line, world.tick, world.rng_state});
  world.engine.world_flags |= kWorldOutOfSync;
}

void apply_control_commands(SimWorld& world, std::uint32_t up_to_tick, bool stop_when_running) {
  while (world.control_queue && !world.control_queue->empty() && world.control_queue->front().tick <= up_to_tick) {
    const DecodedCommand command = std::move(world.control_queue->front());
    world.control_queue->pop_front();
    apply_control(world, command);
    if (stop_when_running && world_runs(world)) return;
  }
}

void queue_sync_check(SimWorld& world) {
  const SyncCheckPayload sync{world.rng_checkpoint.state, world.rng_checkpoint.tick};
  DecodedCommand command;
  command.kind = kSyncCheckKind;
  command.raw_kind = kSyncCheckKind;
  command.tick = 0;
  command.player = 0;
  command.payload = TypedPayload{kSyncCheckKind, sync};
  command.raw_payload = encode_command_payload(command.payload).value_or(std::vector<std::uint8_t>{});
  world.local_commands.emplace_back(local::Decoded{std::move(command)});
}

}  // namespace tamarack::sim
