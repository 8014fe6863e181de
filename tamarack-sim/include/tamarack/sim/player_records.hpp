#pragma once
// The players of a game as the simulation holds them: the set-up's player list, and the player
// slots, colours, names and teams the engine world builds from it at map load.

#include <array>
#include <cstdint>
#include <vector>

namespace tamarack::sim {

// Red, green and blue (0..0xFFFF each), then a flag word (bit 0x4 keeps the unit's own colours).
struct Colour {
  std::uint16_t red = 0;
  std::uint16_t green = 0;
  std::uint16_t blue = 0;
  std::uint16_t flags = 0;

  friend bool operator==(const Colour&, const Colour&) = default;
};

struct PlayerColours {
  Colour colour;
  Colour second_colour;

  friend bool operator==(const PlayerColours&, const PlayerColours&) = default;
};

// A zero-padded player name.
using PlayerName = std::array<std::uint8_t, 32>;

inline constexpr std::uint8_t kNoTeamIndex = 0xFF;
inline constexpr std::uint8_t kEntryWatches = 0x40;

// One player of the game set-up (from the lobby or a film).
struct SetupPlayer {
  PlayerName name{};
  Colour colour;
  Colour second_colour;
  std::int32_t joined_player = -1;  // player_id of the player whose side this one joins
  std::int32_t player_id = 0;
  std::uint8_t team_index = kNoTeamIndex;  // the team asked for
  std::uint8_t spare_a = 0;
  std::uint8_t colour_mode = 0;  // 1: the slot takes the colours of the first player of its team
  std::uint8_t spare_b = 0;
  std::uint8_t entry_flags = 0;  // kEntryWatches: only watches
  std::array<std::uint8_t, 3> spare_c{};

  friend bool operator==(const SetupPlayer&, const SetupPlayer&) = default;
};

// Slot flags: 0x40 does not play; 0x04 has left the game.
inline constexpr std::uint8_t kSlotNotPlaying = 0x40;
inline constexpr std::uint8_t kSlotLeft = 0x04;

struct PlayerSlot {
  std::int32_t player_id = 0;
  std::uint8_t flags = 0;
  std::uint8_t colour_mode = 0;
  std::int8_t team = -1;
  std::int8_t start_team = -1;

  friend bool operator==(const PlayerSlot&, const PlayerSlot&) = default;
};

// Team flags: 0x1 defeated (read by the scoring), 0x2 one capture short (set by it).
inline constexpr std::uint16_t kTeamDefeated = 0x1;
inline constexpr std::uint16_t kTeamOneCaptureShort = 0x2;

struct TeamEntry {
  std::uint16_t flags = 0;
  std::int16_t captain = 0;  // the player that took the team first
  std::uint8_t members = 0;
  std::uint8_t spare = 0;

  friend bool operator==(const TeamEntry&, const TeamEntry&) = default;
};

// A name a player announced during the game, in UTF-16 units (zero-padded).
struct AnnouncedName {
  std::uint16_t player = 0;
  std::array<std::uint16_t, 20> name{};

  friend bool operator==(const AnnouncedName&, const AnnouncedName&) = default;
};

// The slot index is the player index used everywhere in the simulation.
struct PlayersRecord {
  std::vector<PlayerSlot> slots;
  std::vector<PlayerColours> colours;  // per slot
  std::vector<PlayerName> names;       // per slot
  std::vector<TeamEntry> teams;        // one per team of the map
  std::vector<std::uint64_t> unplaced_players;  // playing players no free team was left for
  std::uint32_t teams_in_use = 0;
  std::vector<AnnouncedName> announced_names;

  friend bool operator==(const PlayersRecord&, const PlayersRecord&) = default;
};

}  // namespace tamarack::sim
