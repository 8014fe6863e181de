#include "tamarack/sim/world_construction.hpp"

#include "tamarack/sim/terrain_copies.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/common/mac_roman.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/description_players.hpp"
#include "tamarack/sim/explosion_effects.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/monster_creation.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/tag_fields.hpp"
#include "tamarack/sim/terrain_copies.hpp"
#include "tamarack/sim/unit_placement.hpp"
#include "tamarack/tag/map_query.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kRemovedMonster = 0x40000000;
constexpr std::uint32_t kLiveReplayOption = 0x80;
constexpr std::uint32_t kLocalPlayOption = 0x04;
constexpr std::uint32_t kLivePlayerBits = 0x84;
constexpr std::uint16_t kReplayMode = 2;
constexpr std::uint16_t kUnitKind = 3;
constexpr std::size_t kSceneryTagMinSize = 12;
constexpr std::size_t kSceneryObjectOffset = 8;
constexpr std::uint32_t kPlacementIdLimit = 0x8000;

PlayerName padded_name(std::string_view text) {
  PlayerName name{};
  std::copy_n(text.begin(), std::min(text.size(), name.size() - 1), name.begin());
  return name;
}

SetupPlayer default_side(std::string_view name, Colour colour, std::int32_t player_id, std::uint8_t team,
                         std::uint8_t colour_mode) {
  SetupPlayer player;
  player.name = padded_name(name);
  player.colour = colour;
  player.second_colour = colour;
  player.joined_player = -1;
  player.player_id = player_id;
  player.team_index = team;
  player.colour_mode = colour_mode;
  return player;
}

SetupCopy default_setup(std::uint32_t seed, std::uint32_t player_flags, bool new_game) {
  SetupCopy setup;
  setup.players = default_setup_players(new_game);
  setup.player_flags = player_flags;
  setup.team_seed = static_cast<std::uint16_t>(seed);
  setup.team_limit = 0;
  setup.local_player = 0;
  setup.complete = 1;
  return setup;
}

// The description's players replace the film's; a live game keeps no local player.
void take_description_players(SimWorld& world, std::span<const std::uint8_t> description, bool unchanged) {
  if (description.empty()) return;
  std::optional<SetupCopy> players = read_description_players(description);
  if (!players) return;
  if (!unchanged && world.setup_replay_state == 0) {
    players->player_flags &= ~kLocalPlayOption;
    players->local_player = -1;
  }
  world.setup_copy = std::move(*players);
}

// The scenery's object records by their bodies' model handles; a later object with a handle
// replaces the earlier one.
std::map<std::uint32_t, ObjectRecord> scenery_object_table(const EngineWorld& engine, const tag::Mesh& mesh,
                                                           const SimTagSource& source) {
  std::map<std::uint32_t, ObjectRecord> table;
  for (const SceneryObject& object : engine.objects) {
    if (object.placement_index >= mesh.markers.size()) continue;
    const tag::MeshMarker& marker = mesh.markers[object.placement_index];
    const tag::MarkerPaletteEntry* entry = palette_entry_of_kind(mesh, marker);
    if (entry == nullptr) continue;
    const auto scenery = source.fetch(kClassScenery, entry->tag_id);
    if (!scenery || scenery->size() < kSceneryTagMinSize) continue;
    const auto object_tag = source.fetch(kClassObject, common::TagId::from_bytes(scenery->data() + kSceneryObjectOffset));
    if (!object_tag) continue;
    if (auto record = decode_object_record(*scenery, *object_tag)) table.insert_or_assign(object.body.model_handle, *record);
  }
  return table;
}

// The cells' terrain words without the engine's load (the engine had no terrain).
Terrain terrain_copy_from_mesh(const tag::Mesh& mesh) {
  const std::size_t count = std::min<std::size_t>(mesh.cells.size(), std::size_t{mesh.cell_width} * mesh.cell_height);
  return build_passability_map(std::span<const tag::MeshCell>(mesh.cells).first(count), mesh.cell_width,
                               mesh.cell_height);
}

// Run-time map data holding the tags the placed units' movement definitions read, fetched
// through the given source.
MapData unit_tag_data(const tag::Mesh& mesh, const SimTagSource& source, std::int32_t gameplay_version) {
  MapData data;
  data.mesh = mesh;
  data.settings.gameplay_version = gameplay_version;
  for (const tag::MeshMarker& marker : mesh.markers) {
    if (marker.marker_type != static_cast<std::int16_t>(kUnitKind)) continue;
    if (const auto unit = tag::mesh_object_palette_tag(mesh, marker)) preload_unit_tags(data.tags, source, *unit);
  }
  return data;
}

MonsterExtras& extras_at(SimWorld& world, std::uint32_t id) {
  MonsterExtras* extras = world.monster_extras.find(id);
  if (extras == nullptr) common::broken_invariant("extras looked up right after they were made");
  return *extras;
}

// The movement model of one placed unit, bound to the engine monster carrying its marker id when
// there is one; the reason it could not be built otherwise.
std::expected<MovementModel, std::string> placed_unit_model(SimWorld& world, const MapData& data,
                                                            const tag::MeshMarker& marker,
                                                            const TerrainTypeGrid& terrain) {
  const auto unit = tag::mesh_object_palette_tag(data.mesh, marker);
  if (!unit) return std::unexpected(std::string("no palette entry"));
  auto definition = load_movement_definition(data, *unit, nullptr, world.engine.gameplay_version);
  if (!definition) return std::unexpected(std::move(definition.error()));
  if (const auto m = find_monster_by_id(world.engine, marker.identifier)) {
    BuiltModel built = build_bound_model(world.engine, *m, *definition, marker.x, marker.y, marker_facing(marker));
    if (!built.refreshed) record_engine_error(world, std::move(built.refreshed.error()));
    return std::move(built.model);
  }
  MovementModel model = build_monster_record(*definition, marker.x, marker.y, marker_facing(marker));
  refresh_passability(model, terrain);
  return model;
}

}  // namespace

std::vector<SetupPlayer> default_setup_players(bool new_game) {
  const std::int32_t other_id = new_game ? -1 : 0;
  return {default_side("Light", Colour{0xFFFF, 0xFFFF, 0xFFFF, 0}, 0, 0, 0),
          default_side("Dark", Colour{0x4000, 0x4000, 0x4000, 0}, other_id, 1, 1),
          default_side("Neutral", Colour{0x4000, 0, 0, 0}, other_id, 2, 1)};
}

SimWorld new_game_world(std::uint32_t seed, std::uint32_t options) {
  SimWorld world = new_sim_world(seed);
  set_random_seed(world, seed);
  world.engine.game_options = options;
  world.world_flag_word = static_cast<std::uint16_t>(options >> 16);
  world.game_type_word = 1;
  world.setup_game_type = kNewGameType;
  world.setup_copy = default_setup(seed, options, true);
  return world;
}

SimWorld new_world_with_default_players(std::uint32_t seed) {
  SimWorld world = new_sim_world(seed);
  set_random_seed(world, seed);
  world.engine.game_options = kDefaultPlayerFlags;
  world.setup_copy = default_setup(seed, kDefaultPlayerFlags, false);
  return world;
}

SetupPlayer setup_player_from_film(const FilmPlayer& film) {
  SetupPlayer player;
  const std::vector<std::uint8_t> encoded = common::mac_roman_encode(film.name);
  std::copy_n(encoded.begin(), std::min(encoded.size(), player.name.size() - 1), player.name.begin());
  player.colour = Colour{};
  player.second_colour = Colour{};
  player.joined_player = -1;
  player.player_id = 0;
  player.team_index = static_cast<std::uint8_t>(film.first);
  player.spare_a = static_cast<std::uint8_t>(film.first >> 8);
  player.colour_mode = static_cast<std::uint8_t>(film.second);
  player.spare_b = static_cast<std::uint8_t>(film.second >> 8);
  player.entry_flags = 0;
  player.spare_c = {};
  return player;
}

SimWorld world_from_recording(const Recording& recording) {
  const RecordedDescription& d = recording.description;
  SimWorld world = new_sim_world(d.seed);

  for (const RecordedTick& group : recording.ticks) world.scheduled_commands.insert_or_assign(group.tick, group.commands);

  const std::uint8_t replay = (d.mode == kReplayMode || (d.options & kLiveReplayOption) != 0) ? 1 : 0;

  SetupCopy setup;
  const std::size_t taken = std::min(recording.players.size(), kMaxFilmPlayers);
  for (std::size_t i = 0; i < taken; ++i) setup.players.push_back(setup_player_from_film(recording.players[i]));
  setup.player_flags = d.options;
  setup.team_seed = 0;
  setup.team_limit = 0;
  setup.local_player = 0;
  setup.complete = 0;
  if (replay == 0) {
    setup.player_flags &= ~kLivePlayerBits;
    setup.local_player = -1;
  }
  world.setup_copy = std::move(setup);

  world.engine.game_options = replay == 1 ? d.options : (d.options & ~kLocalPlayOption);

  set_random_seed(world, d.seed);
  world.world_flag_word = static_cast<std::uint16_t>(d.options >> 16);
  world.game_type_word = 1;
  world.setup_game_type = d.game_type;
  world.setup_mode = d.mode;
  world.setup_replay_state = replay;
  world.setup_limits = {d.first_limit, d.second_limit};
  world.limits_present = d.first_limit > 0 && d.second_limit > 0 ? 1 : 0;
  world.setup_source = recording.setup_entries;
  world.carried_results.clear();
  return world;
}

SimWorld world_from_recorded_film(const Recording& recording, std::span<const std::uint8_t> description) {
  SimWorld world = world_from_recording(recording);
  take_description_players(world, description, false);
  return world;
}

FilmReplay replay_from_recorded_film(const Recording& recording, std::span<const std::uint8_t> description) {
  FilmReplay replay{world_from_recording(recording), {}, {}};
  SimWorld& world = replay.world;
  for (auto& [tick, commands] : std::exchange(world.scheduled_commands, {})) {
    replay.commands.emplace_back(tick, std::move(commands));
  }
  world.setup_replay_state = 2;
  world.engine.game_options = recording.description.options;
  world.world_flag_word = static_cast<std::uint16_t>(recording.description.options >> 16);
  take_description_players(world, description, true);
  return replay;
}

HeightGrid view_grid_of(const tag::Mesh& mesh) {
  std::vector<std::array<std::uint16_t, 6>> cells;
  cells.reserve(mesh.cells.size());
  for (const tag::MeshCell& cell : mesh.cells) cells.push_back(cell.values);
  return build_height_grid(MeshCellGrid{mesh.cell_width, mesh.cell_height, cells});
}

void set_view_grid(SimWorld& world, const tag::Mesh& mesh) { world.view_grid = view_grid_of(mesh); }

GameSetup world_load_setup(SimWorld& world, const GameSetup& given) {
  GameSetup setup = given;
  if (setup.flag_word == 0) setup.flag_word = world.world_flag_word;
  if (setup.game_type_present == 0 && setup.game_type == 0) {
    setup.game_type_present = static_cast<std::uint8_t>(world.game_type_word);
    setup.game_type = world.setup_game_type;
  }
  if (world.setup_copy && world.setup_replay_state == 0) {
    world.setup_copy->player_flags &= ~kLocalPlayOption;
    world.setup_copy->local_player = -1;
  }
  if (!setup.players) setup.players = world.setup_copy;
  if (setup.replay_state == 2) {
    setup.mode_word = world.setup_mode;
    setup.replay_state = world.setup_replay_state;
  }
  setup.time_limit = world.setup_limits[0];
  setup.second_limit = world.setup_limits[1];
  setup.setup_entries = world.setup_source;
  setup.carried_results = world.carried_results;
  setup.game_options = world.engine.game_options;
  return setup;
}

void install_loaded_map(SimWorld& world, LoadedMap loaded) {
  world.draw_counts.merge(loaded.draw_counts);
  world.draw_total += loaded.draw_total;
  EngineWorld& engine = loaded.engine;
  mark_marker_units_after_load(engine);
  ProjectileList& listed = world.front.projectile_list;
  for (ProjectileRecord& record : std::exchange(engine.projectile_list.records, {})) {
    record.world_serial = ++world.front.projectile_serial;
    record_list_add(listed.ids, record.id);
    listed.records.push_back(std::move(record));
  }
  engine.projectile_list.ids = RecordList{};
  // The load's stain events stay in the engine's event list: the first drain after a tick hands
  // them to the client, until the client's hand-off records take them directly.
  world.engine = std::move(engine);
  world.shared_record_cache.clear();
  world.static_shapes = std::move(loaded.scenery_shapes);

  if (loaded.map_load_warnings.empty()) {
    world.engine_error.reset();
  } else {
    world.engine_error = loaded.map_load_warnings.front();
  }
}

EngineResult<LoadDrawCounts> load_map_into_world(SimWorld& world, std::span<const std::uint8_t> mesh_bytes,
                                                 const SimTagSource& source, std::uint64_t version_word,
                                                 const GameSetup& given) {
  const GameSetup setup = world_load_setup(world, given);
  LoadDrawCounts counts;
  EngineResult<LoadedMap> loaded =
      load_map(world.rng_state, mesh_bytes, source, version_word, counts, LoadMode::Whole, setup);
  if (!loaded) {
    world.engine_error = EngineError{fmt::format("the map load stopped: {}", loaded.error().reason), kMapLoadStoppedSite};
    return std::unexpected(std::move(loaded.error()));
  }

  install_loaded_map(world, std::move(*loaded));
  return counts;
}

std::vector<std::uint32_t> add_placed_monster_extras(SimWorld& world, const tag::Mesh& mesh,
                                                     std::span<const Monster> monsters) {
  const std::vector<tag::UnitPlacement> placements = tag::mesh_unit_placements(mesh, 1.0f);
  std::vector<std::uint32_t> created;
  for (const Monster& monster : monsters) {
    if ((monster.flags & kRemovedMonster) != 0 || monster.body.model_state != kModelStateNormal) continue;
    const auto placement = std::find_if(placements.begin(), placements.end(),
                                        [&](const tag::UnitPlacement& p) { return p.identifier == monster.id; });
    if (placement == placements.end()) continue;
    if (monster.id == 0 || world.monster_extras.contains(monster.id)) continue;
    const common::TagId unit = attack_ai_unit_tag(world.engine, monster.index).value_or(placement->unit_tag);
    const std::uint32_t id = insert_monster_extras(world, monster.id, unit, extras_team(monster.team),
                                                   placement_render_point(*placement));
    MonsterExtras& extras = extras_at(world, id);
    extras.facing_512 = facing_512_of(marker_facing(mesh.markers[placement->marker_index]));
    copy_monster_values(extras, monster);
    created.push_back(id);
  }
  return created;
}

std::vector<std::uint32_t> add_placement_extras(SimWorld& world, const tag::Mesh& mesh) {
  std::vector<std::uint32_t> used;
  for (const tag::UnitPlacement& placement : tag::mesh_unit_placements(mesh, 1.0f)) {
    const std::uint32_t marker_id = placement.identifier;
    std::uint32_t id = marker_id;
    if (marker_id == 0 || marker_id >= kPlacementIdLimit || world.monster_extras.contains(marker_id)) {
      id = world.next_extras_id;
      while (world.monster_extras.contains(id)) ++id;
      world.next_extras_id = id + 1;
    }
    insert_monster_extras(world, id, placement.unit_tag, extras_team(placement.palette_value),
                          placement_render_point(placement));
    extras_at(world, id).facing_512 = facing_512_of(marker_facing(mesh.markers[placement.marker_index]));
    used.push_back(id);
  }
  return used;
}

ConstructionReport finish_world_construction(SimWorld& world, const tag::Mesh& mesh, const SimTagSource& source) {
  ConstructionReport report;
  EngineWorld& engine = world.engine;

  // The engine keeps no decoded media record of its own yet (map load sets its media reference);
  // the markers in view space belong to the drawing code and arrive with it.
  world.front.terrain_mesh_b = std::make_shared<const TerrainMeshRecord>(world_terrain_mesh(mesh, world));
  world.scenery_objects = scenery_object_table(engine, mesh, source);
  build_scenery_tables(world);

  if (engine.terrain && engine.terrain->width >= 1) {
    world.terrain_copy = engine.terrain;
    report.terrain_from_engine = 1;
  } else {
    world.terrain_copy = common::CowPtr<Terrain>(terrain_copy_from_mesh(mesh));
  }
  const TerrainTypeGrid terrain = terrain_type_grid(*world.terrain_copy);

  std::optional<MapData> data;
  for (const tag::MeshMarker& marker : mesh.markers) {
    if (marker.marker_type != static_cast<std::int16_t>(kUnitKind)) continue;
    if (static_cast<std::int16_t>(marker.identifier) < 0 || !world.monster_extras.contains(marker.identifier)) continue;
    if (!data) data = unit_tag_data(mesh, source, engine.gameplay_version);
    auto model = placed_unit_model(world, *data, marker, terrain);
    if (!model) {
      report.failures.emplace_back(marker.identifier, std::move(model.error()));
      continue;
    }
    // Binding may have grown the world's tables: find the record again.
    extras_at(world, marker.identifier).movement_model = std::move(*model);
    ++report.movement_models;
  }

  for (const Monster& monster : engine.monsters) {
    if (monster.id == 0) continue;
    MonsterExtras* extras = world.monster_extras.find(monster.id);
    if (extras != nullptr && extras->movement_model) {
      extras->render_position.height = math::wrap_mul_i32(monster.body.height, 128);
    }
  }

  process_pending_constructions(world);
  return report;
}

}  // namespace tamarack::sim
