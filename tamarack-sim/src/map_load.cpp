#include "tamarack/sim/map_load.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/bookkeeping_queries.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_seams.hpp"
#include "tamarack/sim/engine_tag_preparation.hpp"
#include "tamarack/sim/engine_tick.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/map_weather.hpp"
#include "tamarack/sim/model_placement.hpp"
#include "tamarack/sim/monster_initialisation.hpp"
#include "tamarack/sim/new_bodies.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/scoring_flags.hpp"
#include "tamarack/sim/standings.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/sim/tag_fields.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/unit_placement.hpp"
#include "tamarack/sim/view_queries.hpp"
#include "tamarack/sim/world_construction.hpp"
#include "tamarack/sim/handover.hpp"
#include "tamarack/sim/world_queries.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/map_action.hpp"
#include "tamarack/tag/media.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {

namespace {

using common::TagId;
using common::fourcc_display;

constexpr std::uint32_t kObjectTagCode = 406;
constexpr std::uint32_t kSceneryScoringCode = 407;
constexpr std::uint32_t kVariantSite = 408;
constexpr std::uint32_t kSceneryScaleSite = 410;
constexpr std::uint32_t kUnusedSiteA = 397;
constexpr std::uint32_t kUnusedSiteB = 409;
constexpr std::uint32_t kSceneryCoreSite = 396;
constexpr std::uint32_t kScenerySequenceSite = 411;
constexpr std::uint32_t kSceneryShortSite = 412;
constexpr std::uint32_t kConnectorPostSite = 82;
constexpr std::uint32_t kConnectorOutsideSite = 83;

constexpr std::int16_t kSceneryMarker = 1;
constexpr std::int16_t kUnitMarker = 3;
constexpr std::int16_t kStaticModelMarker = 6;
constexpr std::int16_t kProjectileMarker = 9;
constexpr std::int16_t kAnimatedModelMarker = 11;

constexpr std::uint16_t kDefaultGameType = 13;

EngineError load_error(std::string text, std::uint32_t code) { return EngineError{std::move(text), code}; }

// The media grid's spans arrive with the movement code's media reader; until then a map has its
// size and no media.
MediaGrid build_media_grid(const tag::Mesh& mesh) {
  MediaGrid grid;
  grid.width = std::int32_t{mesh.cell_width} * 8;
  grid.height = std::int32_t{mesh.cell_height} * 8;
  return grid;
}

SetupCopy default_players() {
  SetupCopy players;
  players.players = default_setup_players(false);
  players.player_flags = kDefaultPlayerFlags;
  players.team_seed = 0;
  players.team_limit = 0;
  players.local_player = 0;
  players.complete = 1;
  return players;
}

std::string incomplete_players_note() {
  return "player entries from RecordingHeader: +0x04, +0x08, +0x0c and the team seed (+0x14) taken as 0, -1, 0, 0 "
         "(use GameSetup::from_film)";
}

// Draws made by one step.
class StepDraws {
 public:
  explicit StepDraws(const std::uint64_t& total) : total_(&total), start_(total) {}
  std::uint64_t taken() const noexcept { return *total_ - start_; }

 private:
  const std::uint64_t* total_;
  std::uint64_t start_;
};

struct LoadState {
  const tag::Mesh& mesh;
  std::span<const std::uint8_t> mesh_bytes;
  const SimTagSource& tags;
  LoadedMap& out;
  MapLoadContext& context;
  EngineRng rng;
};

// One scenery marker (step 15 of the load).
EngineResult<void> place_scenery_marker(LoadState& s, std::uint64_t placement_index, const tag::MeshMarker& marker) {
  EngineWorld& engine = s.out.engine;
  const std::uint64_t draws_before = s.out.draw_total;
  const tag::MarkerPaletteEntry* entry = palette_entry_of_kind(s.mesh, marker);
  if (entry == nullptr) return {};
  const TagId scen_id = entry->tag_id;
  const auto scen = s.tags.fetch(kClassScenery, scen_id);
  if (!scen) return {};
  const auto compatible = palette_compatible_with_game_scoring(s.context, *entry, kSceneryScoringCode);
  if (!compatible) return std::unexpected(compatible.error());
  if (!*compatible) return {};
  if (s.context.settings.difficulty < static_cast<std::int16_t>(marker.minimum_difficulty)) return {};
  if (scen->size() < 42) return std::unexpected(load_error(fmt::format("scen {} too short", fourcc_display(scen_id)), kSceneryShortSite));

  const std::uint32_t flags = read_be_u32_first(*scen);
  const TagId core_id = read_raw_u32_at(*scen, 4);
  const auto core = s.tags.fetch(kClassCore, core_id);
  const auto collection = core ? tag::collection_reference_read(*core)
                               : common::CommonResult<tag::CollectionReferenceHead>(std::unexpected(common::CommonError::tag_parse("")));
  if (!collection) return std::unexpected(load_error(fmt::format("core {} missing", fourcc_display(core_id)), kSceneryCoreSite));
  const auto object = load_object_tag(s.tags, read_raw_u32_at(*scen, 8), kObjectTagCode);
  if (!object) return std::unexpected(object.error());

  const auto variant = engine_random_modulo(s.rng, kVariantSite, collection->colourings);
  if (!variant) return std::unexpected(variant.error());
  const auto spread = common::be_or_zero<std::int16_t>(*object, 14);
  std::int32_t scale_offset = 0;
  if (spread > 0) {
    scale_offset = static_cast<std::int32_t>((engine_random(s.rng, kSceneryScaleSite) * static_cast<std::uint32_t>(spread)) >> 16);
  }
  if ((flags & 0x2U) != 0) {
    // Two draws nothing reads; every later draw depends on them being made.
    (void)engine_random(s.rng, kUnusedSiteA);
    (void)engine_random(s.rng, kUnusedSiteB);
  }
  if (auto loaded = load_model_sequences(engine, s.tags, collection->collection); !loaded) return std::unexpected(loaded.error());
  note_collection_core(engine, collection->collection, core_id);

  const std::int32_t scale = scale_offset + common::be_or_zero<std::int16_t>(*object, 12);
  auto body = new_object_from_definition(engine, *object, collection->collection, scale,
                                         WorldPoint{marker.x, marker.y, marker.height}, s.rng);
  if (!body) return std::unexpected(body.error());
  body->object_flags |= 0x10U;
  body->permutation = static_cast<std::uint16_t>(*variant);
  body->core_tag = core_id;

  const SequenceTable* table = engine.sequence_tables.find(collection->collection);
  const std::span<const SequenceEntry> entries = table != nullptr ? std::span<const SequenceEntry>(*table)
                                                                   : std::span<const SequenceEntry>();
  const auto sequence = common::be_or_zero<std::int16_t>(*scen, 40);
  if (auto started = set_object_sequence_at(*body, entries, static_cast<std::uint32_t>(static_cast<std::int32_t>(sequence)),
                                            256, 0x0F, s.rng);
      !started) {
    return std::unexpected(started.error());
  }
  if ((flags & 0x80U) != 0) {
    const std::int32_t clamped = sequence < 0 || static_cast<std::size_t>(sequence) >= entries.size() ? 0 : sequence;
    if (entries.empty()) {
      return std::unexpected(
          load_error(fmt::format("scen {}: sequence {} missing", fourcc_display(scen_id), clamped), kScenerySequenceSite));
    }
    const std::int32_t size = entries[static_cast<std::size_t>(clamped)].key_values[0];
    const std::int32_t factor = common::be_or_zero<std::int16_t>(*object, 12) + spread;
    block_disc(engine.terrain, marker.x, marker.y, math::asr_i32(math::wrap_mul_i32(size, factor), 8));
  }
  body->object_flags |= ((flags & 0x1U) << 10) | (((flags >> 4) & 0x1U) << 22) | ((flags & 0x300U) != 0 ? 1U << 22 : 0U) |
                        0x100U;
  const auto projectile_ref = read_tag_ref(*scen, 12);
  const bool linked = projectile_ref && s.tags.fetch(kClassProjectile, *projectile_ref).has_value();
  body->kind = linked ? 4 : 1;
  engine.object_id_counter += 0x10000;

  SceneryObject record;
  record.placement_index = placement_index;
  record.draw_total = draws_before;
  record.x = marker.x;
  record.y = marker.y;
  record.serial = engine.object_id_counter;
  record.scenery_flags = flags;
  record.marker_id = marker.identifier;
  record.marker_word = marker.value_28;
  if (linked) record.projectile_tag = *projectile_ref;

  if ((flags & 0x8U) != 0) {
    const auto game_word = common::be_or_zero<std::int16_t>(*scen, 16);
    const std::int16_t game_type = engine.game_type;
    const auto team = common::be_or_zero<std::int16_t>(entry->extra, 0);
    const auto& teams = s.context.players.teams;
    const bool team_ok = team == -1 || (team >= 0 && static_cast<std::size_t>(team) < teams.size() &&
                                        teams[static_cast<std::size_t>(team)].members != 0);
    const bool type_ok = game_word == game_type || (game_word == 9 && game_type == 14) || (game_word == 7 && game_type == 15);
    if (team_ok && type_ok) {
      ScoringObjectRequest request;
      request.object_word = flags;
      request.projectile_ref = projectile_ref ? projectile_ref->be() : 0;
      request.projectile_exists = linked;
      request.palette_team = team;
      request.home_team = common::be_or_zero<std::int16_t>(*scen, 18);
      request.object = engine.objects.size();
      request.object_flag_byte = static_cast<std::uint8_t>(marker.flags);
      request.x = marker.x;
      request.y = marker.y;
      body->kind = 6;
      body->scoring_number = static_cast<std::uint16_t>(add_scoring_object(engine.scoring_objects, request));
      if (linked) body->object_flags |= 0x500000U;
    } else {
      engine.free_model_handles.insert(body->model_handle);
      record.excluded = 1;
    }
  }
  record.body = std::move(*body);
  engine.objects.push_back(std::move(record));
  return {};
}

// One projectile marker (step 23), made through a host over the engine being loaded. The
// projectile code completes what the marker's words ask of the projectile and what becomes of a
// listed one; until then a marker that passes the checks makes nothing.
EngineResult<void> place_projectile_marker(LoadState& s, const tag::MeshMarker& marker) {
  const tag::MarkerPaletteEntry* entry = palette_entry_of_kind(s.mesh, marker);
  if (entry == nullptr) return {};
  if (!s.tags.fetch(kClassProjectile, entry->tag_id)) return {};
  if (s.context.settings.difficulty < static_cast<std::int16_t>(marker.minimum_difficulty)) return {};
  ProjectileRequest request;
  request.definition = entry->tag_id;
  request.point = WorldPoint{marker.x, marker.y, marker.height};
  EngineWorldHost host(s.out.engine, s.rng);
  if (auto made = new_projectile(host, request); !made) return std::unexpected(made.error());
  return {};
}

void end_of_game_limits(EngineWorld& engine, const GameSetup& setup) {
  const std::int32_t a = setup.time_limit;
  const std::int32_t b = setup.second_limit;
  engine.game_events.clear();
  engine.final_result_set = 0;
  engine.preset_winner_flag = 0;
  engine.end_countdown = a < 1 ? 0U : static_cast<std::uint32_t>(b >= 1 ? b : a);
  engine.time_limit = a >= 1 ? static_cast<std::uint32_t>(a) : 0U;
  engine.world_flags = 0;
  engine.result_value = 0;
  engine.end_word = 3;
  engine.game_state = a < 1 ? 1 : (b < 1 ? 2 : 0);
  engine.winner = -1;
  engine.outcome_word = 0;
  engine.outcome_guard = 0;
  engine.game_over = 0;
}

}  // namespace

EngineResult<LoadedMap> load_map(std::uint32_t& random_state, std::span<const std::uint8_t> mesh_bytes,
                                 const SimTagSource& tags, std::uint64_t version_word, LoadDrawCounts& counts,
                                 LoadMode mode, const GameSetup& setup) {
  counts = LoadDrawCounts{};
  const auto version = static_cast<std::int32_t>(static_cast<std::uint32_t>(version_word));
  if (version != 1830 && version != 1852) {
    return std::unexpected(
        load_error(fmt::format("gameplay version 0x{:X}", static_cast<std::uint32_t>(version)), kBadGameplayVersion));
  }
  const auto mesh = tag::mesh_decode(mesh_bytes);
  if (!mesh) return std::unexpected(load_error(fmt::format("mesh: {}", mesh.error().message()), kMeshLoadSite));

  LoadedMap out;
  out.engine = empty_engine_world();
  EngineWorld& engine = out.engine;
  EngineRng rng(random_state, out.draw_counts, out.draw_total);
  const auto game_mode = setup.replay_state == 2 ? static_cast<std::uint16_t>(version_word >> 32) : std::uint16_t{0};
  const auto difficulty = static_cast<std::int16_t>(static_cast<std::uint16_t>(version_word >> 48));

  engine.terrain = common::CowPtr<Terrain>(build_passability_map(mesh->cells, mesh->cell_width, mesh->cell_height));
  engine.terrain_flags = common::CowPtr<TerrainFlags>(build_height_vertices(mesh->cells));
  engine.media_grid = build_media_grid(*mesh);
  engine.grid_width = mesh->cell_width;
  engine.grid_height = mesh->cell_height;
  engine.mesh_flags = common::be_or_zero<std::uint32_t>(mesh_bytes, 76);
  engine.mesh_word = common::be_or_zero<std::uint16_t>(mesh_bytes, 112);

  const tag::MeshTagRef& media_id = mesh->tag_refs[0];
  engine.media_ref = MediaRef{2, media_id.id};
  if (media_id.valid) {
    if (const auto media = load_media(tags, media_id.id)) {
      const auto& reference = media->references[1];
      engine.media_ref = MediaRef{static_cast<std::uint8_t>(reference ? 1 : 0), reference.value_or(TagId())};
      engine.media_splash_groups = media->splash_groups;
    }
  }

  const std::uint16_t game_type = setup.game_type_present != 0 ? setup.game_type : kDefaultGameType;
  engine.gameplay_version = version;
  engine.version_copy = version;
  engine.setup_words = {setup.mode_word, setup.flag_word};
  engine.replay_state = setup.replay_state;
  engine.difficulty = difficulty;
  engine.game_type = static_cast<std::int16_t>(game_type);
  engine.game_mode = game_mode;

  const auto actions = tag::map_actions_decode(mesh_bytes);
  if (!actions && mode == LoadMode::Whole) return std::unexpected(load_error("mesh map actions", kMeshMapActionsSite));
  std::optional<std::span<const tag::MapAction>> action_list;
  if (actions) action_list = std::span<const tag::MapAction>(actions->actions);
  if (actions && mode == LoadMode::Whole) engine.pending_commands = build_map_actions(*actions);

  SetupCopy players = setup.players ? *setup.players : default_players();
  if (setup.replay_state == 0) {
    players.player_flags &= ~0x4U;
    players.local_player = -1;
  }
  engine.local_player = players.local_player;
  engine.player_flags = players.player_flags;
  if (players.complete == 0) out.map_load_notes.push_back(load_error(incomplete_players_note(), kIncompletePlayersNote));

  std::uint32_t team_count = 0;
  for (const tag::MarkerPaletteEntry& entry : mesh->marker_palette) {
    if (entry.marker_type != kUnitMarker) continue;
    const std::int32_t team = common::be_or_zero<std::int16_t>(entry.extra, 0);
    team_count = std::max<std::uint32_t>(team_count, static_cast<std::uint32_t>(std::max(team + 1, 0)));
  }
  const TeamSet reserved = atrp_team_set(action_list, engine.game_type);
  auto players_record = initialize_players_for_new_map(players, team_count, reserved.mask,
                                                       static_cast<std::int32_t>(reserved.count), version, rng);
  if (!players_record) return std::unexpected(players_record.error());
  engine.players_record = *players_record;

  MapLoadContext context;
  context.players = std::move(*players_record);
  context.mesh = &*mesh;
  context.tag_source = &tags;
  context.settings.gameplay_version = version;
  context.settings.difficulty = difficulty;
  context.settings.word = setup.mode_word;
  context.settings.replay_state = setup.replay_state;
  context.settings.player_flags = players.player_flags;
  context.settings.game_type = game_type;
  context.settings.game_mode = game_mode;
  LoadState state{*mesh, mesh_bytes, tags, out, context, rng};

  {
    const StepDraws step(out.draw_total);
    auto wind = load_wind(mesh_bytes, tags, rng);
    if (!wind) return std::unexpected(wind.error());
    engine.wind_period = wind->period;
    engine.wind_state = wind->state;
    counts.wind_period = wind->period ? 1 : 0;
    counts.wind = step.taken() - counts.wind_period;
  }
  {
    const StepDraws step(out.draw_total);
    auto weather = load_particle_system(mesh_bytes, tags, rng);
    if (!weather) return std::unexpected(weather.error());
    engine.particle_system = *weather;
    counts.weather = step.taken();
  }

  {
    std::vector<TagId> met;
    std::vector<EngineError> notes;
    for (const tag::MarkerPaletteEntry& entry : mesh->marker_palette) {
      if (entry.marker_type != kUnitMarker) continue;
      const auto unit = tags.fetch(kClassUnit, entry.tag_id);
      if (!unit || unit->size() < 8) continue;
      const TagId mons_id = read_raw_u32_at(*unit, 0);
      const auto mons = tags.fetch(kClassMonster, mons_id);
      if (!mons || mons->size() < 548) continue;
      const TagId collection = read_raw_u32_at(*mons, 4);
      if (std::find(met.begin(), met.end(), collection) == met.end()) {
        if (auto loaded = load_model_sequences(engine, tags, collection); !loaded) return std::unexpected(loaded.error());
        SequenceTable* table = engine.sequence_tables.find(collection);
        if (table == nullptr) common::broken_invariant("collection loaded without a sequence table");
        auto note = build_object_table(*mesh, tags, collection, *table);
        if (!note) return std::unexpected(note.error());
        if (*note) notes.push_back(std::move(**note));
        met.push_back(collection);
        engine.collection_first_mons.insert_or_assign(collection, CollectionFirstMons{mons_id, read_be_u16_at(*mons, 8)});
      }
    }
    for (EngineError& note : notes) out.map_load_notes.push_back(std::move(note));
  }

  {
    const StepDraws step(out.draw_total);
    for (std::size_t i = 0; i < mesh->markers.size(); ++i) {
      if (mesh->markers[i].marker_type != kSceneryMarker) continue;
      if (auto placed = place_scenery_marker(state, i, mesh->markers[i]); !placed) return std::unexpected(placed.error());
    }
    counts.scenery = step.taken();
    counts.scenery_sites = out.draw_counts.count(322) + out.draw_counts.count(318) + out.draw_counts.count(321) +
                           out.draw_counts.count(319);
  }
  if (mode == LoadMode::Scenery) return out;

  for (const tag::MarkerPaletteEntry& entry : mesh->marker_palette) {
    if (entry.marker_type != kUnitMarker) continue;
    auto resolution = resolve_unit_palette_entry(context, engine, entry.tag_id, entry.flags,
                                                 common::be_or_zero<std::uint16_t>(entry.extra, 0), rng);
    if (!resolution) return std::unexpected(resolution.error());
    context.unit_resolutions.push_back(*resolution);
  }

  const bool use_entries = (setup.game_options & 0x40U) != 0;
  engine.statistics = new_game_statistics(context.players, use_entries ? std::span<const CarriedResult>(setup.carried_results)
                                                                        : std::span<const CarriedResult>());
  if (use_entries) {
    engine.named_entries = setup_entries_for_world(setup.setup_entries);
    engine.named_entries_flag = static_cast<std::uint8_t>((setup.game_options >> 5) & 0x1U);
  }
  assign_placement_entries(engine.statistics, mesh->marker_palette, context.players, engine.game_type, tags);
  engine.game_options = setup.game_options;

  InitRecordsInput init;
  init.mesh = &*mesh;
  init.map_tag = mesh_bytes;
  init.actions = action_list;
  if (media_id.valid) init.media = media_id.id;
  read_init_records(engine, init, tags);
  if (auto preloaded = preload_referenced_units(context, engine, rng); !preloaded) return std::unexpected(preloaded.error());
  engine.unit_marker_points = unit_marker_points(*mesh);
  engine.second_marker_points = collect_ambient_sound_points(
      mesh->markers, mesh->marker_palette,
      [&tags](common::TagId id) { return tags.fetch(kClassAmbientSound, id).has_value(); });

  {
    const StepDraws step(out.draw_total);
    for (const tag::MeshMarker& marker : mesh->markers) {
      if (marker.marker_type != kUnitMarker) continue;
      if (auto placed = place_unit_marker(context, engine, marker, rng); !placed) return std::unexpected(placed.error());
    }
    counts.units = step.taken();
  }
  if (mode == LoadMode::Units) {
    out.map_load_warnings = std::move(context.warnings);
    return out;
  }

  // The second marker points are collected by the movement code, which arrives later.
  std::uint64_t model_counter = 0;
  for (const tag::MeshMarker& marker : mesh->markers) {
    if (marker.marker_type != kStaticModelMarker) continue;
    if (auto placed = place_model_marker(context, engine, marker, model_counter); !placed) return std::unexpected(placed.error());
  }
  {
    const StepDraws step(out.draw_total);
    for (const tag::MeshMarker& marker : mesh->markers) {
      if (marker.marker_type != kProjectileMarker) continue;
      if (auto placed = place_projectile_marker(state, marker); !placed) return std::unexpected(placed.error());
    }
    counts.projectiles = step.taken();
  }
  {
    const StepDraws step(out.draw_total);
    for (std::size_t i = 0; i < mesh->markers.size(); ++i) {
      if (mesh->markers[i].marker_type != kAnimatedModelMarker) continue;
      if (auto placed = place_animation_marker(context, engine, i, mesh->markers[i], model_counter, rng); !placed) {
        return std::unexpected(placed.error());
      }
    }
    counts.animated_models = step.taken();
  }

  engine.map_data = common::CowPtr<MapData>(build_map_data(context, engine.tag_tables));
  if (auto built = build_connectors(engine, *mesh, mesh_bytes, tags); !built) return std::unexpected(built.error());

  end_of_game_limits(engine, setup);
  {
    const StepDraws step(out.draw_total);
    // A warning the flags update leaves, and an error of the map actions' first step, are kept
    // here, not raised.
    update_flag_state(engine, 0, 1, rng);
    if (engine.pending_warning) context.warnings.push_back(*std::exchange(engine.pending_warning, std::nullopt));
    if (auto stepped = run_map_actions_tick(engine, 0, rng); !stepped) context.warnings.push_back(stepped.error());
    counts.final_step = step.taken();
  }
  if (const auto form = tags.fetch(kClassFormation, TagId("info"))) {
    if (const auto params = decode_be16_table(*form)) engine.formation_params = *params;
  }
  out.scenery_shapes = scenery_shapes(engine, mesh->markers, mesh->markers.size());
  out.map_load_warnings = std::move(context.warnings);
  return out;
}

EngineResult<LoadedMap> load_map_preview(std::uint32_t& random_state, std::span<const std::uint8_t> mesh_bytes,
                                         const SimTagSource& tags, std::uint64_t version_word, LoadDrawCounts& counts) {
  return load_map(random_state, mesh_bytes, tags, version_word, counts, LoadMode::Units, GameSetup{});
}

EngineResult<LoadedMap> load_map_scenery(std::uint32_t& random_state, std::span<const std::uint8_t> mesh_bytes,
                                         const SimTagSource& tags, std::uint64_t version_word, LoadDrawCounts& counts) {
  return load_map(random_state, mesh_bytes, tags, version_word, counts, LoadMode::Scenery, GameSetup{});
}

EngineResult<void> build_connectors(EngineWorld& engine, const tag::Mesh& mesh, std::span<const std::uint8_t> mesh_bytes,
                                    const SimTagSource& tags) {
  if (mesh_bytes.size() < 292) return {};
  const auto conn = read_tag_ref(mesh_bytes, 72);
  if (!conn || !tags.fetch(kClassConnector, *conn)) return {};
  const std::int32_t stored = common::be_or_zero<std::int32_t>(mesh_bytes, 284);
  const std::uint64_t count = stored < 0 ? 0 : static_cast<std::uint64_t>(stored);
  const std::uint64_t base = std::uint64_t{common::be_or_zero<std::uint32_t>(mesh_bytes, 288)} + tag::kMeshHeaderSize;
  for (std::uint64_t r = 0; r < count; ++r) {
    const std::uint64_t start = base + 64 * r;
    if (start + 64 > mesh_bytes.size()) {
      return std::unexpected(load_error(fmt::format("connector {} outside the mesh", r), kConnectorOutsideSite));
    }
    const auto stored_posts = common::be_or_zero<std::int16_t>(mesh_bytes, start + 62);
    const auto posts = static_cast<std::size_t>(std::clamp<std::int16_t>(stored_posts, 0, 31));
    Connector connector;
    bool any = false;
    for (std::size_t k = 0; k < posts; ++k) {
      const auto id = common::be_or_zero<std::uint16_t>(mesh_bytes, start + 2 * k);
      ConnectorPost post;
      const auto marker = std::find_if(mesh.markers.begin(), mesh.markers.end(), [id](const tag::MeshMarker& m) {
        return m.marker_type == kSceneryMarker && m.identifier == id;
      });
      if (marker != mesh.markers.end()) {
        const auto placement = static_cast<std::uint64_t>(marker - mesh.markers.begin());
        const auto object = std::find_if(engine.objects.begin(), engine.objects.end(),
                                         [placement](const SceneryObject& o) { return o.placement_index == placement; });
        if (object != engine.objects.end()) {
          if (object->body.kind == 6 && object->excluded == 0) {
            return std::unexpected(
                load_error(fmt::format("connector post {}: flag-8 scenery (game-type flag)", id), kConnectorPostSite));
          }
          post = ConnectorPost{1, static_cast<std::uint64_t>(object - engine.objects.begin()), marker->x, marker->y, 0};
          any = true;
        }
      }
      connector.posts.push_back(post);
    }
    if (!any) continue;
    for (std::size_t k = 1; k < connector.posts.size(); ++k) {
      ConnectorPost& a = connector.posts[k - 1];
      const ConnectorPost& b = connector.posts[k];
      if (a.kind == 0 || b.kind == 0 || engine.objects[a.object].excluded != 0 ||
          engine.objects[b.object].excluded != 0) {
        continue;
      }
      mark_line(engine.terrain, a.x, a.y, b.x, b.y, true);
      a.marked = 1;
    }
    engine.connectors.push_back(std::move(connector));
  }
  return {};
}

std::uint16_t read_be_u16_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 2) common::broken_invariant("tag read past its end");
  return common::be_or_zero<std::uint16_t>(bytes, offset);
}

std::uint32_t read_be_u32_first(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) common::broken_invariant("tag read past its end");
  return common::be_or_zero<std::uint32_t>(bytes, 0);
}

common::TagId read_raw_u32_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) common::broken_invariant("tag read past its end");
  return common::TagId::from_bytes(bytes.data() + offset);
}

}  // namespace tamarack::sim
