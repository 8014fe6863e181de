#pragma once
// Turning the map's unit markers into monsters, and creating units for players during play: the
// unit palette resolved to owners, teams and colour owners (the site-86 draws cached per unit and
// player), the game-type test of palette entries, monster definitions found or built once per
// 'mons' tag, the units the map's artifacts can make preloaded, one marker placed, one unit
// created; and the small services around them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/sim_tag_source.hpp"

namespace tamarack::tag {
struct MapAction;
struct MarkerPaletteEntry;
struct MeshMarker;
struct Mesh;
}  // namespace tamarack::tag

namespace tamarack::sim {

struct EngineWorld;

inline constexpr std::uint32_t kColourRemapSite = 86;
inline constexpr std::uint32_t kUnitPaletteSite = 271;

// The n-th palette entry of the marker's kind (none for bit 15 or past the entries).
const tag::MarkerPaletteEntry* palette_entry_of_kind(const tag::Mesh& mesh, const tag::MeshMarker& marker);
// Whether the palette entry takes part in the game's type (its game-type mask). In game mode 0
// without a replay: "palette_compatible_with_game_scoring in game mode 0 without a replay" with
// the caller's code.
EngineResult<bool> palette_compatible_with_game_scoring(const MapLoadContext& context,
                                                        const tag::MarkerPaletteEntry& entry, std::uint32_t code);

inline constexpr std::uint8_t kNoRemap = 0;
inline constexpr std::uint8_t kRemap = 1;
inline constexpr std::uint8_t kNoUnit = 2;
struct ColourOwnerState {
  std::uint16_t colour_owner = 0;
  std::uint8_t state = kNoRemap;

  friend bool operator==(const ColourOwnerState&, const ColourOwnerState&) = default;
};
// Whose colours the player's units of this type wear, cached per (unit, player); a remap draws
// once at site 86. A missing unit tag gives state 2 and is not cached. "core {}: no collection"
// (87).
EngineResult<ColourOwnerState> unit_colour_owner(const MapLoadContext& context, EngineWorld& engine,
                                                 common::TagId unit, std::int16_t player, EngineRng rng);

// The owner (the team's captain), team and colour owner of a unit palette entry; every player of
// the team is asked for its colours in player order.
EngineResult<UnitPaletteResolution> resolve_unit_palette_entry(const MapLoadContext& context, EngineWorld& engine,
                                                               common::TagId unit, std::uint16_t palette_flags,
                                                               std::uint16_t team, EngineRng rng);

// The definition index of a 'mons' tag, built (with its object fields, name count and its
// collection's sequence table) the first time. "mons {} missing" (127), the reader's text (127),
// "mons {}: {}" (the postprocess's code), "collection {} equalized by mons {} (idle {}) and {}
// (idle {}): the order of the mons postprocess is not modelled" (126), or the collection's loading
// error ("collection {} missing", 72; "collection {}: {}", 71).
EngineResult<std::uint64_t> monster_definition_for(MapLoadContext& context, EngineWorld& engine, common::TagId mons);

// The units and monsters the map's artifacts can make: their definitions, collections and
// statistics rows, and every player's colours for them.
EngineResult<void> preload_referenced_units(MapLoadContext& context, EngineWorld& engine, EngineRng rng);

// The height a dropped unit starts at: z when it lies more than 512 above the ground, else 2048
// above it.
constexpr std::int32_t drop_height(std::int32_t z, std::int32_t ground) noexcept {
  return z > ground + 512 ? z : ground + 2048;
}

// Places one unit marker (nothing placed is success too). "unit palette entry not resolved"
// (272), "palette owner {} is not a player" (323), "unit {} too short" (465); warning 225 for a
// marker with flags 4 and 8.
EngineResult<void> place_unit_marker(MapLoadContext& context, EngineWorld& engine, const tag::MeshMarker& marker,
                                     EngineRng rng);

struct UnitPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::int16_t facing = 0;
};
struct CreatedUnit {
  // Set when the unit stands on ground its terrain mask does not allow (its construction is
  // queued by the caller).
  std::optional<std::uint64_t> impassable_slot;

  friend bool operator==(const CreatedUnit&, const CreatedUnit&) = default;
};
// A unit for the player at the point (nothing when no slot is free). "unit {} missing" (42),
// "player {} missing" (40).
EngineResult<CreatedUnit> create_unit_for_player(MapLoadContext& context, EngineWorld& engine, common::TagId unit,
                                                 std::uint16_t colour_owner, std::uint8_t colour_remap,
                                                 std::uint16_t player, std::uint32_t extra_flags,
                                                 std::uint32_t extra_flags2, const UnitPoint& point, EngineRng rng);

struct UnitPlacementRow {
  std::uint32_t unit_code = 0;
  std::uint16_t colour_owner = 0;
  std::int16_t point_value = 0;

  friend bool operator==(const UnitPlacementRow&, const UnitPlacementRow&) = default;
};
// "unit placement: palette {} has no row" (350).
EngineResult<UnitPlacementRow> unit_placement_row(MapLoadContext& context, EngineWorld& engine, common::TagId unit,
                                                  const UnitPaletteResolution& resolution);

// The unit's name from its 'mons' tag's string list (lines end at NUL or CR); none past the list,
// for an index of 0x80 or more, or without the tags.
std::optional<std::string> unit_name(const SimTagSource& source, common::TagId mons, std::uint8_t name_index);

struct TeamSet {
  std::uint32_t mask = 0;
  std::uint32_t count = 0;

  friend bool operator==(const TeamSet&, const TeamSet&) = default;
};
// The teams the map's "atrp" actions name for the game type.
TeamSet atrp_team_set(std::optional<std::span<const tag::MapAction>> actions, std::int16_t game_type);

}  // namespace tamarack::sim
