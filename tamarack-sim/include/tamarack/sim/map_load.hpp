#pragma once
// Loading a map into a fresh engine world: the mesh and its terrain, media, players, wind and
// weather, scenery, units, models, projectiles and items, run-time map data, connectors and the
// end-of-game limits, each random draw at its own site so that two machines loading one map with
// one seed reach the same world. Also the two reduced loads of the client's map-load check.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/deterministic_hash.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::tag {
struct Mesh;
}  // namespace tamarack::tag

namespace tamarack::sim {

inline constexpr std::uint32_t kBadGameplayVersion = 147;
inline constexpr std::uint32_t kMeshLoadSite = 239;
inline constexpr std::uint32_t kMeshMapActionsSite = 240;
inline constexpr std::uint32_t kIncompletePlayersNote = 361;

// How far a load goes.
enum class LoadMode : std::uint8_t {
  Scenery = 0,  // stop after the scenery
  Units = 1,    // stop after the units
  Whole = 2,    // the whole map
};

// Draws of the load's steps.
struct LoadDrawCounts {
  std::uint64_t wind_period = 0;     // 1 when the wind period was drawn
  std::uint64_t wind = 0;            // the wind step's other draws
  std::uint64_t weather = 0;
  std::uint64_t scenery = 0;
  std::uint64_t scenery_sites = 0;   // sites 318, 319, 321 and 322 at the end of the scenery
  std::uint64_t units = 0;
  std::uint64_t projectiles = 0;
  std::uint64_t animated_models = 0;
  std::uint64_t final_step = 0;      // the flags update and the map actions' first step

  friend bool operator==(const LoadDrawCounts&, const LoadDrawCounts&) = default;
};

// What the map actions' runtime is built from in a whole-map load.
struct MapActionInputs {
  DeterministicHashMap<std::uint32_t, std::uint32_t> values;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};

// The game set-up a load reads. An empty one (no players) is what the map-load check passes.
struct GameSetup {
  std::vector<SetupEntry> setup_entries;  // named entries, with option bit 0x40
  std::vector<CarriedResult> carried_results;
  // The player part; absent: the three default sides.
  std::optional<SetupCopy> players;
  MapActionInputs map_action_inputs;
  std::uint8_t game_type_present = 0;
  std::uint16_t game_type = 0;  // 13 when not present
  std::uint16_t mode_word = 0;  // the set-up word after the game type
  std::uint8_t replay_state = 2;  // 0 a live game; 2 the version word's game mode applies
  std::int32_t time_limit = 0;
  std::int32_t second_limit = 0;
  std::uint32_t game_options = 0;  // 0x40 use the set-up entries; 0x20 kept beside them
  std::uint16_t flag_word = 0;     // the set-up word after the options
};

struct LoadedMap {
  EngineWorld engine;
  std::vector<EngineError> map_load_warnings;
  std::vector<EngineError> map_load_notes;
  LoadDrawCounts load_draw_counts;
  DrawCounts draw_counts;  // every draw of the load, by site
  std::uint64_t draw_total = 0;
  // What projectiles can strike of the placed scenery: the world's static shapes (whole loads).
  std::vector<CollisionShape> scenery_shapes;
};

// The version word: bits 0-31 the gameplay version (1830 or 1852), 32-47 the game mode (with
// replay state 2), 48-63 the difficulty.
constexpr std::uint64_t make_version_word(std::int32_t gameplay_version, std::uint16_t game_mode,
                                          std::int16_t difficulty) noexcept {
  return static_cast<std::uint32_t>(gameplay_version) | (std::uint64_t{game_mode} << 32) |
         (std::uint64_t{static_cast<std::uint16_t>(difficulty)} << 48);
}

// Loads the map. The draws advance `random_state`, also when the load fails; `counts` is zeroed
// first and filled as the steps run. Errors: "gameplay version 0x{}" (147, upper-case hex),
// "mesh: {}" and "mesh header too short" (239), "mesh map actions" (240, whole map only), the
// scenery's, wind's, weather's, connectors' and models' errors, and any called step's error.
EngineResult<LoadedMap> load_map(std::uint32_t& random_state, std::span<const std::uint8_t> mesh_bytes,
                                 const SimTagSource& tags, std::uint64_t version_word, LoadDrawCounts& counts,
                                 LoadMode mode, const GameSetup& setup);

// The map-load check's loads: an empty set-up, up to the units, or up to the scenery only.
EngineResult<LoadedMap> load_map_preview(std::uint32_t& random_state, std::span<const std::uint8_t> mesh_bytes,
                                         const SimTagSource& tags, std::uint64_t version_word, LoadDrawCounts& counts);
EngineResult<LoadedMap> load_map_scenery(std::uint32_t& random_state, std::span<const std::uint8_t> mesh_bytes,
                                         const SimTagSource& tags, std::uint64_t version_word, LoadDrawCounts& counts);

// Connectors between scenery posts (nothing without a 'conn' tag or a mesh under 292 bytes).
// "connector {} outside the mesh" (83), "connector post {}: flag-8 scenery (game-type flag)" (82).
EngineResult<void> build_connectors(EngineWorld& engine, const tag::Mesh& mesh, std::span<const std::uint8_t> mesh_bytes,
                                    const SimTagSource& tags);

// Tag byte readers for callers that checked the tag's length (a read past the end is a broken
// invariant and stops the program).
std::uint16_t read_be_u16_at(std::span<const std::uint8_t> bytes, std::uint64_t offset);
std::uint32_t read_be_u32_first(std::span<const std::uint8_t> bytes);
common::TagId read_raw_u32_at(std::span<const std::uint8_t> bytes, std::uint64_t offset);

}  // namespace tamarack::sim
