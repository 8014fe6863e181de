#pragma once
// Players and teams: turning the game set-up's players into player slots, colours and teams at
// map load (with draws that make the result the same on every machine), and the small queries on
// players and teams the client and the rest of the simulation use.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/statistics_records.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kPlayersVersionError = 172;
// Draw sites of the player set-up.
inline constexpr std::uint32_t kSiteTwoSides = 360;
inline constexpr std::uint32_t kSiteNewGroup = 418;
inline constexpr std::uint32_t kSiteJoiningPlayer = 419;
inline constexpr std::uint32_t kSiteJoinedLeader = 420;
inline constexpr std::uint32_t kSiteTeamSeed = 173;

// Player flag bits the set-up reads and writes.
inline constexpr std::uint32_t kPlayersTwoSides = 0x2;
inline constexpr std::uint32_t kPlayersNoBalancing = 0x80;
inline constexpr std::uint32_t kPlayersFreeSides = 0x800000;

// Colours that differ by less than this on each of red, green and blue are too close to tell.
inline constexpr std::int32_t kColourCloseness = 0x3F00;

// The colours a player takes when its own is too close to another's (flag words 0).
extern const std::array<Colour, 20> kSeparationPalette;

bool colours_close(const Colour& a, const Colour& b) noexcept;

// `colour` moved away from every colour of `others`: while one of them is close, the colour
// becomes palette entry (46 × player id + k) mod 20, k = 0, 1, ... for the successive
// replacements, at most 20 of them.
Colour separate_colour(Colour colour, std::int32_t player_id, std::span<const Colour> others) noexcept;

// Builds the players record for a new map from the set-up's player part, which it changes in
// place (watchers moved to the end, sides joined, colours separated). `team_count` is one more
// than the largest team of the map's unit palette; bit t of `reserved_mask` keeps players off
// team t. Fails for gameplay versions below 1812 with "initialize_players_for_new_map for gameplay
// 0x{:x}" (172).
EngineResult<PlayersRecord> initialize_players_for_new_map(SetupCopy& setup, std::uint32_t team_count,
                                                           std::uint32_t reserved_mask, std::int32_t reserved_count,
                                                           std::int32_t gameplay_version, EngineRng rng);

// The alliance rows with the team count, as the client copies them.
struct AllianceMatrixCopy {
  AllianceMatrix rows{};
  std::uint32_t team_count = 0;

  friend bool operator==(const AllianceMatrixCopy&, const AllianceMatrixCopy&) = default;
};
AllianceMatrixCopy copy_alliance_matrix(const EngineWorld& engine);

// Equal teams are allied (even outside the matrix); otherwise false for a negative team, one not
// below the team count or one above 15, else bit b of row a.
bool alliance_matrix_allied(const AllianceMatrixCopy& matrix, std::int16_t a, std::int16_t b) noexcept;
bool teams_are_allied(const EngineWorld& engine, std::int16_t a, std::int16_t b) noexcept;

// False for class-5 monsters and those whose flags2 has bit 0x4000; true on one team; else the
// alliance decides. Indices must lie in the monster list.
bool monsters_are_friendly(const EngineWorld& engine, std::uint64_t a, std::uint64_t b);

// One monster's part of `monsters_are_friendly`, for a caller that compares one monster with
// many: found once, each pair then costs a few compares (inline: the target search runs them for
// every monster it meets).
inline constexpr std::uint32_t kFlags2NeitherFriendNorFoe = 0x4000;
struct FriendshipSide {
  bool never_friendly = false;  // class 5, or flags2 bit 0x4000
  std::int16_t team = 0;
};
inline FriendshipSide friendship_side(const EngineWorld& engine, std::uint64_t monster) {
  if (monster >= engine.monsters.size()) common::broken_invariant("monsters_are_friendly: monster index out of range");
  const Monster& m = engine.monsters[monster];
  if (m.definition_index >= engine.definitions.size()) {
    common::broken_invariant("monsters_are_friendly: definition index out of range");
  }
  return FriendshipSide{engine.definitions[m.definition_index].monster_class == kClassNoCredit ||
                            (m.flags2 & kFlags2NeitherFriendNorFoe) != 0,
                        m.team};
}

// The team of the slot at `local_player`; without such a slot -1 when `game_mode` is not 0,
// else 0.
std::int16_t local_player_team(const EngineWorld& engine) noexcept;

// Whether the player was left without a team (false for an argument with bit 15 set).
bool id_list_contains(const PlayersRecord& players, std::uint16_t player) noexcept;

// The local player's team mates, the local player left out.
std::vector<std::uint16_t> players_on_local_team(const SimWorld& world);

// With a queue of network control records, applies the due ones and gives the end code the last
// end-of-game record stored; without a queue 0.
std::uint16_t pending_end_code(SimWorld& world);

// The per-colour flags of a colour table tag.
std::vector<std::uint16_t> colour_table_flags(common::Bytes table);

// Whether a unit whose 'core' tag is `core` must be recoloured for a player with these colours.
bool needs_colour_remap(common::Bytes core, std::span<const std::uint16_t> colour_flags,
                        const PlayerColours& colours);

}  // namespace tamarack::sim
