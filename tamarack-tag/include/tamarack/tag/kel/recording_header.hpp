#pragma once
// The game header of a first-game recording ("Last Recording" and saved games) for a game one
// person played against the level: fixed mode, type, flags and sides, with the game's own values.
// The first game's recording writer lays the header out and adds the tag header and commands.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

using common::FourCC;

// The set-up values of a first-game game, in the order its recording header stores them.
// `field_14` and `field_20` are named by their place in the stored record (bytes 0x14 and 0x20):
// nothing gives them a meaning of their own.
struct KelGameParameters {
  std::int16_t mode = 0;
  std::int16_t game_type = 0;
  std::uint32_t options = 0;
  std::uint32_t time_limit = 0;
  FourCC mesh;
  std::int16_t difficulty = 0;
  std::int16_t max_players = 0;
  std::int16_t field_14 = 0;
  std::int16_t team_size = 0;
  std::uint32_t seed = 0;
  std::uint32_t planning_time = 0;
  std::array<std::uint8_t, 8> field_20{};

  friend bool operator==(const KelGameParameters&, const KelGameParameters&) = default;
};

// One side of the recording: its name, red, green and blue, and a flag.
struct KelRecordingPlayer {
  std::string_view name;
  std::array<std::uint16_t, 3> colour;
  std::uint16_t flag;

  friend bool operator==(const KelRecordingPlayer&, const KelRecordingPlayer&) = default;
};

// Always these three sides, whatever players the game had.
inline constexpr std::array<KelRecordingPlayer, 3> kKelRecordingPlayers{{
    {"Light", {65535, 65535, 65535}, 0},
    {"Dark", {16384, 16384, 16384}, 1},
    {"Neutral", {16384, 0, 0}, 1},
}};

inline constexpr std::int16_t kKelRecordingMode = 2;
inline constexpr std::int16_t kKelRecordingGameType = 11;
inline constexpr std::uint32_t kKelRecordingFlags = 0xE0BC;
// Set when extra bytes (the units carried into the game) follow the header.
inline constexpr std::uint32_t kKelRecordingExtraBytesFlag = 0x40;
inline constexpr std::int16_t kKelRecordingMaxPlayers = 16;
inline constexpr std::int16_t kKelRecordingTeamSize = -1;  // 65535 as stored

struct KelRecordingHeader {
  KelGameParameters parameters;
  std::array<KelRecordingPlayer, 3> players = kKelRecordingPlayers;

  friend bool operator==(const KelRecordingHeader&, const KelRecordingHeader&) = default;
};

// The game's mesh, difficulty, second 16-bit value, time limit, seed and planning time under the
// fixed mode, type, flags, player limit and team size; every other field zero.
KelRecordingHeader kel_recording_header(const KelGameParameters& game, bool has_extra_bytes);

// The bytes of the whole recording tag: the header filled as above, handed with the rest to the
// first game's recording writer, writer(header, name, class code, value, tick, extra bytes,
// commands). The saved-game path passes the class code "save".
template <typename Commands, typename Writer>
auto kel_recording_tag(const KelGameParameters& game, std::uint64_t value, std::string_view name, FourCC class_code,
                       std::uint32_t tick, std::span<const std::uint8_t> extra_bytes, const Commands& commands,
                       Writer&& writer) {
  return std::forward<Writer>(writer)(kel_recording_header(game, !extra_bytes.empty()), name, class_code, value, tick,
                                      extra_bytes, commands);
}

}  // namespace tamarack::tag
