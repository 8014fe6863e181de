#pragma once
// The commands due at a tick, carried out in the same order on every machine: oldest tick first,
// then arrival order; the late check, the player mapping and the order lock come first, then the
// kind's handler inside an engine frame, then the command's trace lines.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::string_view kCommandsSourceFile = "Gald2Code/monster_commands.c";
inline constexpr std::uint32_t kLateCommandLine = 210;
inline constexpr std::uint32_t kSyncCheckLine = 1657;
// From this gameplay version on, a command's player byte is a player id.
inline constexpr std::int32_t kPlayerIdVersion = 1842;

inline constexpr std::uint32_t kUnknownType19Site = 76;
inline constexpr std::uint32_t kUnknownType20Site = 77;
inline constexpr std::uint32_t kUndecodedCommandSite = 78;
inline constexpr std::uint32_t kMissingCentreSite = 280;
inline constexpr std::uint32_t kAdjustmentWithoutTeamSite = 458;

// Runs every command scheduled up to and including `tick`, removing it from the schedule, and
// gives how many ran (the network's pause and speed commands, dropped here, are not counted).
// Errors of the operations go into the world's error slot (the first one stays).
std::uint64_t execute_commands(SimWorld& world, std::uint32_t tick);

// A unit list of a raw payload at `offset`: a big-endian i16 count (none when 0 or less), then
// that many big-endian u16 ids; an id whose bytes lie past the payload reads 0.
std::vector<std::uint16_t> read_raw_unit_ids(std::span<const std::uint8_t> payload, std::size_t offset);

// The trace line of one trace entry: "T t=<tick> a=<id or -1> flags=<hex> target=<id or -1>".
std::string command_trace_line(const EngineWorld& engine, std::uint32_t tick, const CommandTraceEntry& entry);

}  // namespace tamarack::sim
