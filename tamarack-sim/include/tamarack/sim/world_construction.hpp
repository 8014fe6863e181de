#pragma once
// Making a base-game world before its first tick: an empty world for a seed, a world for a new
// game with the default three sides, a world rebuilt from a recorded game (its seed, options,
// players and commands by tick), its view grid, the map load into it, the extras of its units
// and the state built once the engine holds the map.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tamarack/sim/decoded_command.hpp"
#include "tamarack/sim/map_load.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kDefaultPlayerFlags = 0x200C40FC;
inline constexpr std::uint16_t kNewGameType = 13;
inline constexpr std::size_t kMaxFilmPlayers = 16;

// The three sides of a game without a lobby: "Light", "Dark" and "Neutral". `new_game` gives the
// last two a player id of -1.
std::vector<SetupPlayer> default_setup_players(bool new_game);

// A world for a new game: the seed drives the generator (0 becomes 65005), the options become the
// engine's and the players' flags, the game type is 13, the default sides are complete.
SimWorld new_game_world(std::uint32_t seed, std::uint32_t options);

// As new_game_world with options 0x200C40FC, no game type and no world flag word; every default
// side has player id 0 (the sides map load builds for a set-up without players).
SimWorld new_world_with_default_players(std::uint32_t seed);

// A player of a recorded game: its name and its two 16-bit values.
struct FilmPlayer {
  std::string name;
  std::uint16_t first = 0;   // team index (low byte) and a spare byte
  std::uint16_t second = 0;  // colour mode (low byte) and a spare byte
};

// The commands a recording holds for one tick.
struct RecordedTick {
  std::uint32_t tick = 0;
  std::vector<DecodedCommand> commands;
};

// The fields of a recorded game description that a world is rebuilt from.
struct RecordedDescription {
  std::uint16_t mode = 0;
  std::uint16_t game_type = 0;
  std::uint32_t options = 0;
  std::int32_t first_limit = 0;
  std::uint32_t seed = 0;
  std::int32_t second_limit = 0;
};

// A recorded game as the film reader gives it.
struct Recording {
  std::vector<RecordedTick> ticks;  // in file order
  std::vector<FilmPlayer> players;
  std::vector<SetupEntry> setup_entries;
  RecordedDescription description;
};

// A film player as a set-up entry: its name in Mac OS Roman (at most 31 bytes), no colours, its
// two values over the team index and colour mode with their spare bytes.
SetupPlayer setup_player_from_film(const FilmPlayer& player);

// The world a recording describes, its commands kept by tick (a later group of one tick replaces
// an earlier one). A live recording (mode other than 2, no option bit 0x80) loses the option
// bits 0x84 from its players' flags and 0x04 from the engine's options, and has no local player.
SimWorld world_from_recording(const Recording& recording);

// What the client replays a recorded game from.
struct FilmReplay {
  SimWorld world;
  std::vector<std::pair<std::uint32_t, std::vector<DecodedCommand>>> commands;  // ascending ticks
  std::array<std::uint64_t, 2> cursor{};
};

// world_from_recording with the players of the recorded description (`description` is its raw
// bytes) when they can be read; in a live recording their flags lose bit 0x04 and the local
// player is dropped.
SimWorld world_from_recorded_film(const Recording& recording, std::span<const std::uint8_t> description);

// The replay of a recording: its commands taken out of the world in tick order, the options as
// recorded, no replay state given, the description's players taken unchanged.
FilmReplay replay_from_recorded_film(const Recording& recording, std::span<const std::uint8_t> description);

// The mesh's cell grid as a view grid.
HeightGrid view_grid_of(const tag::Mesh& mesh);

// Replaces the world's view grid by the mesh's.
void set_view_grid(SimWorld& world, const tag::Mesh& mesh);

inline constexpr std::uint32_t kMapLoadStoppedSite = kNoMapLoadSite;

// The set-up a whole-map load of this world reads: the given one filled from the world (flag word,
// game type, players, mode and replay state where the given one has none; limits, set-up entries,
// carried results and options always). A live world's own players lose option bit 0x04 and their
// local player on the way.
GameSetup world_load_setup(SimWorld& world, const GameSetup& given);

// What a successful load leaves in the world: the draw counts joined to the world's, the marker
// units marked, the engine's projectiles moved into the world's list (numbered and counted), the
// loaded engine in place of the world's, no shared records, and the load's first warning (or
// none) as the world's engine error.
void install_loaded_map(SimWorld& world, LoadedMap loaded);

// Loads the whole map into the world, its draws continuing the world's generator. On success the
// draw counts join the world's, the engine's projectiles move into the world's list (numbered and
// counted), the loaded engine replaces the world's and the load's first warning (or none) becomes
// the world's engine error. A failed load leaves "the map load stopped: {}" (315) as the world's
// error and gives the load's error.
EngineResult<LoadDrawCounts> load_map_into_world(SimWorld& world, std::span<const std::uint8_t> mesh_bytes,
                                                 const SimTagSource& source, std::uint64_t version_word,
                                                 const GameSetup& setup);

// Extras for the listed monsters that stand on a unit placement of the mesh (not removed, model
// present, id non-zero and without extras yet): unit tag from the monster's attack-AI record or the
// placement, the placement's position and facing, the monster's values. Gives the ids.
std::vector<std::uint32_t> add_placed_monster_extras(SimWorld& world, const tag::Mesh& mesh,
                                                     std::span<const Monster> monsters);

// Extras for every unit placement of the mesh: under its marker id when that is free, non-zero
// and below 0x8000, else under the next free id of `next_extras_id`. Gives the ids used.
std::vector<std::uint32_t> add_placement_extras(SimWorld& world, const tag::Mesh& mesh);

// What finish_world_construction did: the units whose movement model failed (their marker id and
// the reason), how many models it built, and whether the engine's terrain gave the world's
// terrain copy.
struct ConstructionReport {
  std::vector<std::pair<std::uint32_t, std::string>> failures;
  std::uint64_t movement_models = 0;
  std::uint8_t terrain_from_engine = 0;
};

// The state built once the engine holds the map: the map's media, the scenery object table with
// the scenery table and index list explosions read, the world's terrain copy, the movement models of the placed units with extras, their render
// heights, then the pending constructions.
ConstructionReport finish_world_construction(SimWorld& world, const tag::Mesh& mesh, const SimTagSource& source);

}  // namespace tamarack::sim
