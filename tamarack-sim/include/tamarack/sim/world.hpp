#pragma once
// The base game's whole simulation state: SimWorld, what the client owns for one loaded map,
// and its engine part EngineWorld, which engine code works on. Engine code never sees the
// world-level fields: it runs on the engine part moved out of the world, and reaches the rest
// through the engine host.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tamarack/common/copy_on_write.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/command_conversion.hpp"
#include "tamarack/sim/decoded_command.hpp"
#include "tamarack/sim/deterministic_hash.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/explosion_state.hpp"
#include "tamarack/sim/flight_index.hpp"
#include "tamarack/sim/flight_records.hpp"
#include "tamarack/sim/formation_layouts.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/projectile_index.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/tag_fields.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/tick_records.hpp"
#include "tamarack/sim/unit_class_record.hpp"
#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

using common::TagId;

inline constexpr std::uint32_t kNoMapLoadSite = 315;
inline constexpr std::size_t kMaxMonsterSlots = 400;
inline constexpr std::int32_t kDefaultGameplayVersion = 1852;
inline constexpr std::array<std::uint16_t, 20> kDefaultFormationParams = {
    4, 640, 8, 640, 4, 1024, 4, 1024, 640, 768, 384, 1536, 768, 16384, 21845, 256, 512, 512, 768, 0};

// A projectile list with the counters of the ids it holds.
struct ProjectileList {
  ChangeCountedRecords<ProjectileRecord> records;
  RecordList ids;
};

// The engine's ground, the passability map of the movement code (passability.hpp): per cell the
// terrain word (two 4-bit terrain types in the low byte, flag bits in the high byte) and the
// model that owns it; per vertex the mesh's height pair and flags.
struct Terrain {
  std::vector<std::uint16_t> cell_words;
  std::vector<std::int16_t> model_owners;  // -1: free
  std::vector<HeightPair> heights;
  std::vector<std::uint16_t> vertex_flags;
  std::int32_t width = 0;  // cells
  std::int32_t height = 0;
};

// The height-vertex list: per cell the cell's first and fifth 16-bit words (the ground height,
// and the media height the surface queries read).
struct TerrainFlagEntry {
  std::uint16_t height_word = 0;
  std::uint16_t flags = 0;
};
using TerrainFlags = std::vector<TerrainFlagEntry>;

struct PendingBehaviour {
  std::uint64_t monster_index = 0;
  std::uint32_t behaviour = 0;
  std::uint16_t monster_id = 0;
};

// One group attack order of the tick: attackers, targets, who asked (-2 the map attacks, -1 a
// local player, else an action's index) and the attack flags.
struct MapActionRecord {
  std::vector<std::uint64_t> first;
  std::vector<std::uint64_t> second;
  std::int32_t requester = 0;
  std::uint32_t flags = 0;
};

// Who may charm which monsters: an owner player and a definition index.
struct CharmEntry {
  std::int16_t owner = 0;
  std::uint64_t definition = 0;

  friend bool operator==(const CharmEntry&, const CharmEntry&) = default;
};

struct MonsterDrawCount {
  std::uint64_t monster_index = 0;
  std::int64_t draws = 0;
};

struct GroupRecords {
  std::vector<GroupRecord> records;
  RecordList ids;
};

struct FlownIds {
  std::vector<std::uint32_t> ids;
  RecordList counts;
};

struct UnitMarkerPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint16_t marker_id = 0;
  std::uint16_t minimum_difficulty = 0;
  std::uint8_t flag = 0;
};

struct IdReassignment {
  std::uint16_t old_id = 0;
  std::uint16_t new_id = 0;
};

struct CollectionFirstMons {
  TagId mons;
  std::uint16_t idle = 0;
};

struct UnitCollection {
  TagId mons;
  TagId core;
  TagId collection;
};

struct ColourOwner {
  std::int16_t owner = -1;
  std::uint8_t remap = 0;
};

struct MarkerPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint16_t facing = 0;
  std::uint16_t word = 0;
};

// The mesh's media tag: flag 0 absent, 1 present, 2 the mesh names none (the id means nothing).
struct MediaRef {
  std::uint8_t flag = 2;
  TagId id;
};

// The splash group of each media group type of the map's media definition.
using MediaSplashGroups = std::array<std::optional<TagId>, 16>;

// Bit j of row i: team i counts team j as allied.
using AllianceMatrix = std::array<std::uint16_t, 16>;

// A frame of a collection sequence: three 16-bit values.
using SequenceFrame = std::array<std::uint16_t, 3>;

// An entry of the engine's first definition table (filled at map load): whether it links to an
// entry of the second table, the link key, and its flag byte.
struct DefinitionEntry {
  std::uint8_t linked = 0;
  std::uint32_t link_key = 0;
  std::uint8_t flags = 0;

  friend bool operator==(const DefinitionEntry&, const DefinitionEntry&) = default;
};

// Picks the constructor of the engine part that stands in the world while its own is moved out.
struct EngineStandIn {};

struct EngineWorld {
  EngineWorld() = default;
  // An empty engine part whose terrain and flag records are one empty pair made once and shared
  // (a write copies them first), so that handing the engine part out allocates nothing.
  explicit EngineWorld(EngineStandIn);

  // End of game (codes 0, 1, 2, 5, 6, 25) and ownership changes (19, 20) for the client.
  std::vector<std::uint16_t> game_events;
  std::uint16_t final_result_set = 0;
  std::uint16_t final_outcome = 0;
  std::uint8_t preset_winner_flag = 0;
  std::uint16_t preset_winner = 0;
  std::uint32_t end_countdown = 0;
  std::uint32_t time_limit = 0;
  // Bit 0 a result arrived while ending, 1 a result is recorded, 2 ending, 3 out of sync.
  std::uint32_t world_flags = 0;
  std::uint32_t result_value = 0;
  std::uint16_t end_word = 3;
  // 1 untimed, 2 timed with one limit, 0 timed with two, 4 ending, 5 result recorded.
  std::uint16_t game_state = 1;
  std::int16_t winner = -1;
  std::uint16_t outcome_word = 0;
  std::uint16_t outcome_guard = 0;
  std::uint8_t game_over = 0;
  GameStatistics statistics;
  std::vector<NamedEntry> named_entries;
  std::uint8_t named_entries_flag = 0;
  ScoringObjects scoring_objects;
  std::vector<MonsterDefinition> definitions;
  std::vector<Monster> monsters;
  std::vector<SceneryObject> objects;
  SpatialGrid spatial_grid;
  std::vector<MapItem> map_items;
  std::vector<ModelRecord> model_records;  // index = model id
  ModelAnimations model_animations;
  std::vector<Connector> connectors;
  std::vector<std::uint64_t> passability_changes;
  std::vector<PendingBehaviour> pending_behaviours;
  std::vector<MovementOrder> movement_orders;
  // Every attack order given while the log is enabled (present), oldest first.
  std::optional<std::vector<AttackOrderEntry>> attack_order_log;
  std::vector<MapActionRecord> map_action_records;
  std::vector<MonsterDrawCount> monster_draw_counts;
  std::vector<PlayerEntry> player_entries;
  std::vector<SpatialGroup> spatial_groups;
  SpatialGroupScratch spatial_group_scratch;
  std::vector<ModelEffect> model_effects;  // at most 16
  PlayersRecord players_record;
  MediaGrid media_grid;
  TagTables tag_tables;
  std::vector<TagId> unknown_tag_ids;
  std::vector<MeshEffectRequest> mesh_effect_requests;  // at most 16
  ProjectileList projectile_list;
  std::vector<ConvertedProjectile> converted_projectiles;
  // The carried-object lists beside map_items (the active objects), the scenery objects (the
  // stored ones, `excluded` their taken byte) and converted_projectiles (the held ones): the
  // ids of stored objects taken, the extras by object id, and the three flags every addition to
  // the active list sets.
  std::vector<std::uint32_t> taken_object_ids;
  std::map<std::uint32_t, ObjectExtras> object_extras;
  std::array<std::uint8_t, 3> object_lists_changed{};
  // The projectile index: the map's ids, then the ids added during play, then the catalog's
  // others by their big-endian value; its sorted tables are cached in the slot.
  ChangeCountedRecords<common::TagId> map_projectile_ids;
  ChangeCountedRecords<common::TagId> added_projectile_ids;
  ProjectileIndexSlot projectile_index_tables;
  // Artifacts' switch monsters as the map remaps them (gameplay above 1720).
  std::map<common::TagId, common::TagId> artifact_monster_remap;
  GroupRecords group_records;
  std::vector<LightningBolt> lightning_bolts;
  std::uint16_t lightning_word = 0x8000;
  FlownIds flown_ids;
  std::vector<UnitMarkerPoint> unit_marker_points;
  std::vector<SecondMarkerPoint> second_marker_points;
  // What removals and deaths let go of: the item holders, guard entries, the (monster, value)
  // list, the watch list, the markers restored later, the counter of fading copies, and the
  // counter their group words come from (0 to 0x7FFF).
  std::vector<ObjectHolder> object_holders;
  std::vector<GuardEntry> guard_entries;
  std::vector<MonsterValue> monster_values;
  std::vector<WatchEntry> watch_list;
  std::vector<DeferredRestore> deferred_restores;
  std::uint32_t fade_counter = 0;
  std::uint16_t fade_group_counter = 0;
  std::vector<EffectEntry> effects;
  std::vector<WorldEvent> engine_events;
  FlightRecordTable flight_records;
  std::vector<AttackAiState> attack_ai_records;               // by monster index
  // By monster index; an empty slot is a record taken out while its monster is stepped, or
  // never filled.
  std::vector<std::optional<MovementModel>> monster_motion_records;
  std::vector<std::uint64_t> pending_monsters;
  std::vector<IdReassignment> id_reassignments;
  // Rebuilt after every engine step from the listed and handed-off projectiles; the engine host
  // marks it stale when a listed projectile may have moved or changed.
  std::vector<SolidObject> solid_objects;
  std::uint8_t solid_objects_stale = 0;
  // Projectile groups launched during a step, and records removed during it (by record id).
  std::vector<ProjectileGroupLaunch> group_launches;
  std::vector<std::uint32_t> removed_record_ids;
  // The ids of the units under extra state that the map actions list (sorted as signed 16-bit).
  std::vector<std::uint16_t> extra_state_units;
  std::vector<MarkerEntry> marker_entries;
  std::optional<std::vector<PathRecord>> path_records;
  std::optional<EngineError> pending_warning;
  // The map actions' runtime record; none for a map without actions.
  std::optional<MapActions> pending_commands;
  // Map attacks queued by the map actions of the current map-action tick, and their budget.
  std::vector<MapAttackRequest> map_attacks;
  std::int32_t map_attack_budget = 0;
  std::optional<std::uint32_t> wind_period;
  DeterministicHashMap<TagId, SequenceTable> sequence_tables;  // by collection
  DeterministicHashMap<TagId, std::vector<std::vector<SequenceFrame>>> frame_lists;
  DeterministicHashMap<TagId, CollectionFirstMons> collection_first_mons;
  DeterministicHashMap<TagId, TagId> collection_cores;  // collection -> its 'core' tag
  DeterministicHashSet<TagId> collections_without_core;
  common::CowPtr<Terrain> terrain = common::CowPtr<Terrain>::make();
  // Per geometry tag its vertex pairs (two 16-bit words each).
  DeterministicHashMap<TagId, std::vector<std::array<std::uint16_t, 2>>> geometry_cache;
  DeterministicHashMap<TagId, UnitCollection> unit_collections;
  common::CowPtr<TerrainFlags> terrain_flags = common::CowPtr<TerrainFlags>::make();
  DeterministicHashMap<TagId, std::uint64_t> definition_index;
  // The two definition tables behind definition_flag, keyed by 32-bit ids.
  DeterministicHashMap<std::uint32_t, DefinitionEntry> definition_table;
  DeterministicHashSet<std::uint32_t> definition_links;
  AllianceMatrix alliances{};
  std::int32_t grid_width = 0;
  std::int32_t grid_height = 0;
  std::map<std::uint64_t, std::uint64_t> behaviour_actions;
  std::uint64_t object_id_counter = 0;
  std::array<std::uint16_t, 20> formation_params = kDefaultFormationParams;  // the default definition
  std::vector<PlayerFormation> player_formations;
  std::uint16_t group_stamp_counter = 0;
  // Alliance notices for the interface, and every alliance change (AllianceChange's packing:
  // teams in the low 32 bits, the new value in bit 32).
  std::vector<std::uint16_t> interface_notices;
  std::vector<std::uint64_t> alliance_changes;
  // Monsters with an ambient local group playing; removing one stops it.
  std::set<std::uint64_t> ambient_group_monsters;
  std::int32_t gameplay_version = kDefaultGameplayVersion;
  std::array<std::uint16_t, 2> setup_words{};
  std::map<std::pair<TagId, std::int16_t>, ColourOwner> colour_owner_cache;
  std::map<std::uint64_t, TagId> carried_unit_tags;
  std::map<std::uint64_t, std::uint32_t> monster_definition_values;
  std::set<std::uint32_t> free_model_handles;
  common::CowPtr<MapData> map_data;  // empty until map load builds it
  std::map<std::uint16_t, std::uint8_t> marker_states;  // bit 0: disabled
  std::map<std::uint16_t, std::int16_t> marker_owner_overrides;
  std::map<std::uint16_t, MarkerPosition> marker_positions;
  // Object ids taken out of play by explosions (a projectile made from one takes it back).
  std::set<std::uint32_t> removed_objects;
  std::optional<WindState> wind_state;
  std::uint8_t replay_state = 2;
  ParticleSystem particle_system;
  std::uint32_t game_options = 0;
  // Bit 0x2000000: the terrain blocks attacks cell by cell instead of by ground samples.
  std::uint32_t second_option_word = 0;
  // Bits 0x20 and 0x40 keep a class-2 monster that already attacks from firing at once when it
  // engages.
  std::uint8_t option_byte = 0;
  std::uint32_t model_handle_counter = 0;
  std::uint32_t player_flags = 0x200C40FC;
  std::int32_t version_copy = kDefaultGameplayVersion;
  std::uint16_t game_mode_copy = 2;
  std::uint32_t mesh_flags = 0;
  std::int16_t difficulty = 0;
  std::int16_t game_type = 0;
  std::uint16_t model_key_counter = 0;
  std::uint16_t next_monster_id_counter = 0;
  std::uint16_t model_serial_counter = 0;
  std::uint16_t monster_creation_counter = 0xFFFF;
  std::int16_t local_player = 0;
  std::uint16_t game_mode = 0;
  std::uint16_t mesh_word = 0;
  std::uint8_t terrain_changed = 0;
  MediaRef media_ref;
  std::optional<MediaSplashGroups> media_splash_groups;  // none without a media definition

  // What the tick's phases read and keep in the engine part.
  std::vector<FireCell> fire_cells;      // at most 128
  std::vector<FireEffect> fire_effects;  // at most 256
  FireSpreadTimer fire_spread_timer;
  std::uint8_t fire_active = 0;  // the fire switch
  std::vector<Attachment> attachments;
  std::vector<AttackRequest> attack_requests;
  std::uint16_t flag_countdown = 0;
  std::uint8_t scoring_done = 0;
  std::uint8_t flags_finished = 0;
  std::uint8_t replay_finished = 0;
  std::uint16_t end_result_word = 0;

  // Carried artifacts that change what a monster is: the appearances saved while a remapped
  // switch shows another one (by monster index), the map's appearance remaps by monster tag id
  // with the (big-endian tag id, player) pairs they are enabled for, the effect each monster's
  // definition attaches (by monster index; events 14 and 15 announce changes), and per
  // definition the word of its first monster (-1 none), rebuilt when a definition changes.
  std::map<std::uint64_t, SavedAppearance> saved_appearances;
  std::map<TagId, AppearanceRemap> appearance_remaps;
  std::set<std::pair<std::uint32_t, std::int16_t>> appearance_remap_players;
  std::map<std::uint64_t, TagId> monster_effects;
  std::vector<std::int16_t> first_monster_by_definition;
  // Identifiers registered during play, and those never to be registered.
  std::map<std::uint32_t, std::uint32_t> identifier_map;
  std::set<std::uint32_t> excluded_identifiers;
  // Monsters made visible this tick, in order.
  std::vector<std::uint64_t> monsters_made_visible;
  // How far each unit marker (by identifier) was raised.
  std::map<std::uint16_t, std::int32_t> marker_raise_counts;
  // The attack action's charm rule: the (owner, definition) pairs a charm applies to.
  std::vector<CharmEntry> charm_table;
  // The ids of the units the local player has selected, as map-action unit tests read them.
  std::vector<std::uint16_t> selection_ids;
};

// The engine part before any map is loaded, with records of its own.
EngineWorld empty_engine_world();

// What stands in the world while its own engine part is moved out: empty as empty_engine_world,
// but made without allocating.
EngineWorld engine_stand_in();

// The engine terrain's type grid as the passability routines read it.
TerrainTypeGrid terrain_type_grid(const Terrain& terrain) noexcept;

struct UnitTable;  // the game's unit table, handed over by the client

struct OutOfSyncReport {
  std::string source_file;
  std::uint32_t line = 0;
  std::uint32_t tick = 0;
  std::uint32_t random_state = 0;
};

// What a network game keeps beside the tick's own network fields (the control queue, whose
// presence marks a network game, the granted tick, the speed level and the pause lock).
struct NetGameState {
  std::uint16_t end_result = 0;
  std::uint8_t is_host = 0;
  std::uint8_t end_received = 0;
  std::uint8_t end_sent = 0;
  // The player byte the host's commands carry, once the network code knows it: control commands
  // from any other sender are dropped. While unknown every sender is taken.
  std::optional<std::uint8_t> host_player;

  friend bool operator==(const NetGameState&, const NetGameState&) = default;
};

// A speed or pause change the network made, for the client to show.
enum class NetEventKind : std::uint8_t { GameSpeed, Pause };
struct NetPresentationEvent {
  NetEventKind kind = NetEventKind::GameSpeed;
  std::int16_t speed_level = 0;  // 0..11, for GameSpeed
  std::uint8_t paused = 0;       // for Pause
  std::uint8_t quiet = 0;        // set on machines other than the host

  friend bool operator==(const NetPresentationEvent&, const NetPresentationEvent&) = default;
};

// Recorded commands fed to the local queue as if the player had issued them: per tick its
// commands, the cursor of the next entry, and how many came late.
struct CommandScript {
  std::vector<std::pair<std::uint32_t, std::vector<DecodedCommand>>> entries;
  std::size_t cursor = 0;
  std::uint32_t late = 0;
};

// One entry of the per-command trace: the ordered monster (negative: none), the order's flags
// and the target monster (bit 15: none).
struct CommandTraceEntry {
  std::int32_t monster = -1;
  std::uint32_t flags = 0;
  std::uint16_t target = 0x8000;

  friend bool operator==(const CommandTraceEntry&, const CommandTraceEntry&) = default;
};

// What the start command of a game carries.
struct StartRecord {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t third = 0;
  std::uint16_t word = 0;

  friend bool operator==(const StartRecord&, const StartRecord&) = default;
};

// Bits of EngineWorld::world_flags the tick reads.
inline constexpr std::uint32_t kWorldResultRecorded = 0x02;
inline constexpr std::uint32_t kWorldOutOfSync = 0x08;
inline constexpr std::uint32_t kWorldPaused = 0x20;
inline constexpr std::uint32_t kWorldPauseOverride = 0x80;

struct TickState {
  std::vector<std::uint16_t> first;
  std::vector<std::uint16_t> second;
};

struct SetupCopy {
  std::vector<SetupPlayer> players;
  std::uint32_t player_flags = 0;
  std::uint16_t team_seed = 0;
  std::int16_t team_limit = 0;
  std::int16_t local_player = -1;
  std::uint8_t complete = 0;
};

// A projectile's step that failed: the projectile left play and the world goes on.
struct ProjectileError {
  std::uint32_t tick = 0;
  EngineError error;

  friend bool operator==(const ProjectileError&, const ProjectileError&) = default;
};

// World-level lists used between engine steps.
struct FrontState {
  // Changes places with EngineWorld::projectile_list around an engine step.
  ProjectileList projectile_list;
  std::shared_ptr<const TerrainMeshRecord> terrain_mesh_a;
  std::shared_ptr<const TerrainMeshRecord> terrain_mesh_b;
  std::vector<WorldEvent> world_events;
  // The flight pass's shape animations and the failures of projectiles that were not critical.
  std::vector<AnimationCue> animation_cues;
  std::vector<ProjectileError> projectile_errors;
  std::array<std::vector<PresentationHandoff>, 3> handoffs;
  std::uint32_t projectile_serial = 0;
};

// The world's play modes.
inline constexpr std::uint16_t kPlayModeReplay = 0;  // local input is discarded
inline constexpr std::uint16_t kPlayModeNetworked = 1;
inline constexpr std::uint16_t kPlayModeLocal = 2;

struct SimWorld {
  FrontState front;
  EngineWorld engine;
  std::vector<SetupEntry> setup_source;
  std::vector<CarriedResult> carried_results;
  std::vector<OutOfSyncReport> out_of_sync_reports;
  std::optional<HeightGrid> view_grid;
  std::optional<EngineError> engine_error = EngineError{"no engine map load", kNoMapLoadSite};
  std::optional<TickState> tick_state;
  std::optional<SetupCopy> setup_copy;
  // The command trace log; when present, each command's trace entries become lines of it.
  std::shared_ptr<std::vector<std::string>> movement_trace;
  std::optional<ReplayState> replay_state;
  MonsterExtrasMap monster_extras;
  // The class records of units that keep whole hit points, by class code.
  std::map<TagId, UnitClassRecord> unit_classes;
  DeterministicHashMap<std::uint32_t, std::shared_ptr<const SharedRecord>> shared_record_cache;
  DrawCounts draw_counts;
  std::uint64_t draw_total = 0;
  // Built once the engine holds the map: the scenery's object records by model handle, and the
  // copy of the engine's terrain the world reads between engine steps.
  std::map<std::uint32_t, ObjectRecord> scenery_objects;
  common::CowPtr<Terrain> terrain_copy = common::CowPtr<Terrain>::make();
  std::shared_ptr<const UnitTable> unit_table;
  // Object keys whose sources are gone for good (a sound following one stops).
  std::set<std::int32_t> retired_object_keys;
  std::uint32_t setup_word = 0;
  std::uint16_t game_type_word = 0;
  std::uint16_t setup_game_type = 0;
  std::uint16_t setup_mode = 0;
  std::uint8_t setup_replay_state = 2;
  std::uint32_t tick = 0;
  std::uint32_t rng_state = 0;
  std::uint32_t next_extras_id = 1;
  std::uint32_t second_extras_counter = 1;
  std::uint8_t map_load_byte = 0;
  std::array<std::int32_t, 2> setup_limits{};
  std::int32_t periodic_countdown = 169;
  std::uint16_t world_flag_word = 0;
  std::uint8_t leading_byte = 0;
  std::uint8_t movement_trace_enabled = 0;  // trace the command being executed
  std::uint8_t limits_present = 0;
  std::array<std::uint8_t, 5> tick_bytes{};
  // Set by the client-world set-up's mode 1: then any engine error stops the world.
  std::uint8_t stop_on_engine_error = 0;
  std::uint8_t trailing_byte = 1;
  // 0 replay (local input is discarded), 1 networked, 2 local play.
  std::uint16_t play_mode = 0;
  // 2 once a replay was taken over for local play: the gameplay version is no longer clamped.
  std::uint16_t take_over_marker = 0;
  // Commands waiting for the tick they belong to.
  std::map<std::uint32_t, std::vector<DecodedCommand>> scheduled_commands;
  // The last sequence number given to a listed projectile.
  std::uint32_t event_sequence = 0;
  DeterministicHashMap<std::uint32_t, RecordState> record_states;
  // Per monster index, what the client was last told; and the change records queued in a tick.
  std::vector<MonsterReport> report_cache;
  std::vector<MonsterChange> monster_changes;
  // While a detached run puts the world together: the caller's pending map-action record with
  // its context value, and the nested-run marker.
  std::optional<MapActions> detached_actions;
  std::uint32_t detached_context = 0;
  std::uint8_t nested_run = 0;
  // Room for the unit ids an engine step notes before it runs, kept so that a warm tick does not
  // allocate; taken out while in use, so a nested step starts with its own.
  std::vector<std::uint16_t> ids_scratch;

  // The tick: its running hash and command count, the network's control queue and grant, the
  // orders issued since the last tick, recording, and the state of the tick's own phases.
  std::uint64_t state_hash = 0;
  std::uint64_t commands_executed_total = 0;
  std::optional<std::deque<DecodedCommand>> control_queue;
  std::uint32_t granted_tick = 0;
  std::uint16_t speed_level = 0;  // 0 not started, 5 normal; as the network sent it
  NetGameState net_game;            // meaningful while control_queue is present
  std::vector<NetPresentationEvent> net_events;
  // Set once received commands are no longer copied into film_commands.
  std::uint8_t recording_copy_off = 0;
  std::vector<LocalCommand> local_commands;
  std::uint32_t input_delay = 0;
  std::optional<std::vector<DecodedCommand>> film_commands;
  std::optional<CommandScript> command_script;
  // Commands executed after their tick: (scheduled tick, tick that ran them).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> late_commands;
  std::vector<CommandTraceEntry> command_trace;
  // The client's waypoints between clicks (at most four).
  std::vector<OrderPoint> waypoints;
  std::optional<StartRecord> start_record;
  RngCheckpoint rng_checkpoint;
  std::uint8_t announce_setup = 1;
  std::array<std::uint16_t, 20> alt_setup_words{};
  std::uint8_t alt_setup_selected = 0;
  DamageSource damage_source;
  // The projectiles whose detonation is running, innermost last.
  std::vector<DetonationRecord> detonation_stack;
  std::vector<ExpandingExplosion> expanding_explosions;
  // The depth of nested follow-up spawns, and the byte set once a chain went past the limit.
  std::int32_t followup_depth = 0;
  std::uint8_t followup_overflow = 0;
  std::int32_t world_countdown = 0;
  std::vector<MeshStain> stains;
  // Breakable scenery by object id, the scenery index list, the objects made projectiles while
  // an area damage runs (cleared when the outermost one ends), its nesting depth, and the push
  // context of a thrown object's detonation.
  std::map<std::uint32_t, SceneryTableEntry> scenery_table;
  std::vector<SceneryIndexEntry> scenery_index;
  std::vector<ConvertedObject> converted_objects;
  std::int32_t area_damage_depth = 0;
  PushContext push_context;
  // What projectiles can strike: the shapes that never move, and the index over everything.
  std::vector<CollisionShape> static_shapes;
  FlightCollisionIndex flight_index;
  std::uint8_t planning_lock = 0;
  std::uint8_t control_lock = 0;
  std::uint8_t pause_lock = 0;
  std::vector<std::vector<PlayerResult>> final_results;

  // The generator handle engine code draws through.
  EngineRng rng() noexcept { return EngineRng(rng_state, draw_counts, draw_total); }
};

// A world before any map: empty engine, "no engine map load" (315), the seed as generator state
// and set-up word (a seed of 0 stays 0 here; set_random_seed makes it 65005).
SimWorld new_sim_world(std::uint32_t seed);

// The generator state for a game seed (0 becomes 65005).
void set_random_seed(SimWorld& world, std::uint32_t seed) noexcept;

// Keeps the error unless one is already recorded: the first error wins.
void record_engine_error(SimWorld& world, EngineError error);

// Bit 6 of the flag byte of `id`'s entry in the first definition table, when that entry is
// linked and its link key is in the second table; false otherwise.
bool definition_flag(const SimWorld& world, std::uint32_t id) noexcept;

enum class TickMode : std::uint8_t {
  Full,     // no error recorded
  Reduced,  // an error is recorded: only the flight step and its bookkeeping run
  Stopped,  // code 315, or any error with stop_on_engine_error: no tick runs
};

TickMode tick_mode(const SimWorld& world) noexcept;

// Runs engine code on the world's engine part moved out of it: an empty engine stands in, and
// the world's projectile list changes places with the engine's for the operation. Everything is
// put back also when the operation reports an error, so the state the failing step reached is
// what the world keeps; recording the error is the caller's.
template <typename Operation>
decltype(auto) with_engine_taken(SimWorld& world, Operation&& operation) {
  EngineWorld engine = std::exchange(world.engine, engine_stand_in());
  std::swap(world.front.projectile_list, engine.projectile_list);
  const auto put_back = [&] {
    std::swap(world.front.projectile_list, engine.projectile_list);
    world.engine = std::move(engine);
  };
  if constexpr (std::is_void_v<std::invoke_result_t<Operation, EngineWorld&>>) {
    std::forward<Operation>(operation)(engine);
    put_back();
  } else {
    auto result = std::forward<Operation>(operation)(engine);
    put_back();
    return result;
  }
}

}  // namespace tamarack::sim
