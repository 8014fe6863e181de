#pragma once
// The typed command record that films, saved games and the network carry and the command
// executor runs. Only the undecoded form exists so far; the film code adds the typed kinds.

#include <cstdint>
#include <vector>

namespace tamarack::sim {

// The kind of a command whose payload is kept as bytes.
inline constexpr std::uint8_t kUndecodedCommandKind = 19;

struct DecodedCommand {
  std::vector<std::uint8_t> raw_payload;
  std::uint32_t tick = 0;
  std::uint8_t kind = kUndecodedCommandKind;
  std::uint8_t raw_kind = 0;
  std::uint8_t player = 0;

  friend bool operator==(const DecodedCommand&, const DecodedCommand&) = default;
};

// A command of the undecoded kind that keeps its raw kind and payload.
DecodedCommand undecoded_command(std::uint32_t tick, std::uint8_t player, std::uint8_t raw_kind,
                                 std::vector<std::uint8_t> payload);

}  // namespace tamarack::sim
