#include "tamarack/sim/network_control.hpp"

#include <utility>

namespace tamarack::sim {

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
