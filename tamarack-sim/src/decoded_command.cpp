#include "tamarack/sim/decoded_command.hpp"

#include <utility>

namespace tamarack::sim {

DecodedCommand undecoded_command(std::uint32_t tick, std::uint8_t player, std::uint8_t raw_kind,
                                 std::vector<std::uint8_t> payload) {
  DecodedCommand command;
  command.raw_payload = std::move(payload);
  command.tick = tick;
  command.kind = kUndecodedCommandKind;
  command.raw_kind = raw_kind;
  command.player = player;
  return command;
}

}  // namespace tamarack::sim
