#pragma once
// What map load keeps for the work that happens again during play (monsters created at run
// time, markers placing their units again, returning players recoloured): one shared, read-only
// record with a copy of the mesh, the unit palette resolutions, the unit markers by id, the load
// settings and the bytes of every tag a unit of the map may need. Also the map-load context it is
// built from.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/deterministic_hash.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/player_records.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {

struct TagTables;

// The load's settings, kept unchanged so that a context can be rebuilt during play.
struct MapLoadSettings {
  std::int32_t gameplay_version = 0;
  std::int16_t difficulty = 0;
  std::uint16_t word = 0;
  std::uint8_t replay_state = 2;
  std::uint32_t player_flags = 0;
  std::uint16_t game_type = 0;
  std::uint16_t game_mode = 0;

  friend bool operator==(const MapLoadSettings&, const MapLoadSettings&) = default;
};

inline constexpr std::uint16_t kNoPlayer = 0xFFFF;

// How one unit palette entry resolved: who owns its units, their team and colours.
struct UnitPaletteResolution {
  std::uint16_t owner = kNoPlayer;  // none: the units are not placed
  std::uint16_t team = kNoPlayer;
  std::uint16_t colour_owner = kNoPlayer;
  std::uint8_t colour_remap = 0;
  std::uint8_t unit_exists = 0;

  friend bool operator==(const UnitPaletteResolution&, const UnitPaletteResolution&) = default;
};

// What map load works from. The players, their colours and the teams join it with unit
// placement.
struct MapLoadContext {
  std::vector<EngineError> warnings;
  PlayersRecord players;  // slots, colours and teams as the load set them up
  std::vector<UnitPaletteResolution> unit_resolutions;  // one per unit palette entry
  const tag::Mesh* mesh = nullptr;
  const SimTagSource* tag_source = nullptr;
  // The source a context rebuilt during play reads through (its tag_source points at it).
  std::shared_ptr<const SimTagSource> own_source;
  DeterministicHashMap<common::TagId, std::uint64_t> definition_index;
  MapLoadSettings settings;
  std::optional<std::uint16_t> statistics_owner_override;
  std::uint8_t defer_behaviours = 0;
};

struct MapData {
  tag::Mesh mesh;
  std::vector<UnitPaletteResolution> unit_resolutions;
  // Unit marker id -> its position among the markers; the first of two markers with one id.
  DeterministicHashMap<std::uint32_t, std::uint64_t> unit_markers;
  // The tags run-time creation reads, filled while the record is built.
  EngineTagTable tags;
  MapLoadSettings settings;
};

// The map data's tag table as a tag source, for the readers that take one.
class TagTableSource final : public SimTagSource {
 public:
  explicit TagTableSource(const EngineTagTable& table) noexcept : table_(&table) {}
  std::optional<TagBytes> fetch(common::TagId class_code, common::TagId id) const override;

 private:
  const EngineTagTable* table_;
};

// The marker index of a unit marker id; none when no unit marker has it.
std::optional<std::uint64_t> unit_marker_index(const MapData& data, std::uint16_t marker_id) noexcept;

// Fetches the 'unit' tag into the table; when it has 8 bytes or more, the 'core' tag it names at
// bytes 4..7 with the colour table that core names, then the 'mons' tag at bytes 0..3 with its
// own tags (preload_monster_tags). A tag already in the table is not fetched again; a missing tag
// is skipped.
void preload_unit_tags(EngineTagTable& table, const SimTagSource& source, common::TagId unit);
// Fetches the 'mons' tag and, when it has 8 bytes or more, the colour table named at bytes 4..7;
// when it has 136 bytes or more the body's 'obje' tag named at bytes 132..135; and the 'stli'
// tag its reference at 428 names, when present. Missing tags are skipped.
void preload_monster_tags(EngineTagTable& table, const SimTagSource& source, common::TagId mons);

// The record for run-time creation: the tags of every unit palette entry, of every projectile
// that names a unit (reference at 144) and of every artifact that carries a unit or a monster,
// the unit marker index, and copies of the mesh, the resolutions and the settings. A context
// without a mesh or tag source keeps an empty mesh or table.
MapData build_map_data(const MapLoadContext& context, const TagTables& tag_tables);

}  // namespace tamarack::sim
