#pragma once
// Records the simulation world holds whose fields arrive with the code that fills and reads
// them (monsters, players, projectiles, combat, map actions, models, statistics). Until then
// each is an empty record, so that the world's lists and maps have their final shape; decoded
// tag data is held through shared pointers to the decoded types.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/body.hpp"
#include "tamarack/sim/deterministic_hash.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/monster_header.hpp"
#include "tamarack/sim/player_records.hpp"
#include "tamarack/sim/sim_tag_loader.hpp"
#include "tamarack/sim/spatial_table_cache.hpp"
#include "tamarack/sim/statistics_records.hpp"
#include "tamarack/sim/veteran_records.hpp"
#include "tamarack/sim/world_events.hpp"

namespace tamarack::tag {
struct ModelHitMesh;
struct ProjectileGroup;
struct ProjectileTag;
}  // namespace tamarack::tag

namespace tamarack::sim {

// Decoded data of the tag component and of the client, shared read-only.
struct MapData;           // run-time map data built at the end of map load
struct TerrainMeshRecord; // a terrain-mesh copy the world refreshes for drawing
struct ModelShape;        // a model's footprint, marked points and box, read with its model tag
struct ModelAnimation;    // a decoded model animation, read with its animation tag

// A path given to a monster by a map action, applied when its movement model is built.
struct MovementOrder {
  std::vector<PathPoint> points;
  std::uint64_t monster_index = 0;
  std::uint16_t flags = 0;
  std::uint16_t facing = 0;
  std::uint16_t order_word = 0;  // the order's source

  friend bool operator==(const MovementOrder&, const MovementOrder&) = default;
};

// Players and teams.
// A per-player entry of the engine; the code that fills it gives the rest of it a meaning.
struct PlayerEntry {
  std::uint16_t player = 0;

  friend bool operator==(const PlayerEntry&, const PlayerEntry&) = default;
};

// Scoring and standings.
using NamedEntry = VeteranEntry;

// Scenery, items, models and their animations.
// A scenery object placed at map load.
struct SceneryObject {
  std::uint64_t placement_index = 0;  // the marker's index among all markers
  std::uint64_t draw_total = 0;       // the world's draw total before its marker
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint64_t serial = 0;
  std::uint32_t scenery_flags = 0;  // bit 0x80: blocks the ground
  BodyRecord body;
  std::uint16_t marker_id = 0;
  std::uint16_t marker_word = 0;
  std::optional<common::TagId> projectile_tag;  // the projectile link
  std::uint8_t excluded = 0;  // left out by map load, destroyed by an explosion, or taken
  // What the carried-object code keeps of a stored object, as of an active one (MapItem).
  std::uint32_t flags = 0;
  std::int16_t charges = -1;
  std::uint8_t no_consume = 0;
  std::uint8_t state = 4;
  std::uint8_t carried = 0;
  std::int16_t seconds_left = 0;
  std::int16_t carrier_word = 0;

  std::uint32_t object_id() const noexcept { return body.model_handle; }
  std::int16_t identifier() const noexcept { return body.serial_word; }
  // 1 with its projectile as definition, 0 without one, 2 when there is no object (no body).
  std::uint8_t definition_presence() const noexcept {
    if (body.model_state == kModelStateNoBody) return 2;
    return projectile_tag ? 1 : 0;
  }

  friend bool operator==(const SceneryObject&, const SceneryObject&) = default;
};

// An item made at map load from a projectile marker (its body's kind byte is 4).
struct MapItem {
  std::uint64_t placement_index = 0;
  std::uint64_t draw_total = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint64_t serial = 0;
  common::TagId tag_id;  // its 'proj' tag
  BodyRecord body;
  std::uint32_t flags = 0;
  std::uint16_t marker_word = 0;
  std::int64_t attachment_link = 0;  // a rested item of kind 6: the negated index of its attachment
  std::uint16_t owner_player = 0xFFFF;  // kept from the flying record it came to rest from
  // What the carried-object code keeps of it: charges (-1 not yet set), whether the consume rule
  // spares it, its state (4 at rest; 3 may also be picked up), whether it is carried (2: gone),
  // the seconds a timed object has left and the carrier word it passes on.
  std::int16_t charges = -1;
  std::uint8_t no_consume = 0;
  std::uint8_t state = 4;
  std::uint8_t carried = 0;
  std::int16_t seconds_left = 0;
  std::int16_t carrier_word = 0;

  // The object id is the body's model handle, kept through every object list; commands name the
  // object by the low 16 bits of it and by the body's serial word.
  std::uint32_t object_id() const noexcept { return body.model_handle; }
  std::int16_t identifier() const noexcept { return body.serial_word; }

  friend bool operator==(const MapItem&, const MapItem&) = default;
};

// What the world keeps beside an object, by object id; the flight code fills it.
struct ObjectExtras {
  friend bool operator==(const ObjectExtras&, const ObjectExtras&) = default;
};

// A point in world units (512 to a terrain cell), z the height.
struct WorldPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;

  friend bool operator==(const WorldPoint&, const WorldPoint&) = default;
};

// A placed model with its geometry (index = model id).
struct ModelRecord {
  WorldPoint corner_a;  // the box in world units
  WorldPoint corner_b;
  WorldPoint position;
  std::array<std::int16_t, 9> orientation{};  // 3 × 3, 512 = 1.0
  std::array<std::int16_t, 9> inverse_orientation{};
  std::shared_ptr<const ModelShape> shape;
  std::shared_ptr<const tag::ModelHitMesh> hit_shape;
  std::uint16_t model_key = 0;  // 0x8000 | the key counter; 0 once the model is removed
  std::uint16_t state_current = 0;
  std::uint16_t state_target = 0;
  std::uint16_t progress_word = 0;
  std::uint16_t opacity_word = 0;
  std::uint16_t scale_word = 512;
  std::array<std::uint16_t, 2> turn_words{};  // pitch, yaw
  std::int16_t instance_index = -1;           // -1 for a static model
  std::optional<common::TagId> geometry_key;
  std::uint8_t multi_frame = 0;
};

// An animated model placed at map load; the index in the list is the instance index.
struct ModelInstance {
  std::uint64_t frame = 0;
  std::uint16_t tick_counter = 0;
  std::uint8_t forward = 1;
  std::uint8_t ping_pong = 0;
  std::uint8_t looping = 0;
  std::uint8_t playing = 0;
  std::shared_ptr<const ModelAnimation> animation;
  std::uint64_t placement_index = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::int16_t marker_id = 0;
  std::int16_t facing = 0;
  std::uint16_t model_id = 0xFFFF;  // the model record of the current frame

  friend bool operator==(const ModelInstance&, const ModelInstance&) = default;
};

// An end-of-animation event.
struct ModelEvent {
  std::uint64_t instance = 0;
  std::uint32_t value = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;

  friend bool operator==(const ModelEvent&, const ModelEvent&) = default;
};

struct ModelAnimations {
  std::vector<ModelInstance> instances;
  std::vector<ModelEvent> events;  // oldest first, at most 256
  std::vector<std::int16_t> free_model_ids;

  friend bool operator==(const ModelAnimations&, const ModelAnimations&) = default;
};
// One anchor of a connector: its kind (1: attached to a scenery object), that object, where it
// stands, and whether the segment to the next anchor is drawn into the terrain.
struct ConnectorPost {
  std::uint64_t kind = 0;
  std::uint64_t object = 0;  // index in the scenery objects
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t marked = 0;

  friend bool operator==(const ConnectorPost&, const ConnectorPost&) = default;
};
// A monster's appearance as it was before a remapped artifact switch.
struct SavedAppearance {
  std::uint32_t collection = 0;
  std::uint8_t flag_byte = 0;
  std::array<std::uint8_t, 4> value{};
  std::uint16_t word = 0;

  friend bool operator==(const SavedAppearance&, const SavedAppearance&) = default;
};
// The appearance a map gives an artifact's switch monster.
struct AppearanceRemap {
  std::array<std::uint8_t, 4> value{};
  std::uint32_t collection = 0;
  std::array<std::uint8_t, 4> extra{};

  friend bool operator==(const AppearanceRemap&, const AppearanceRemap&) = default;
};
struct Connector {
  std::vector<ConnectorPost> posts;

  friend bool operator==(const Connector&, const Connector&) = default;
};
// An ambient sound point of the map: a placement's position and height, and its identifier.
struct SecondMarkerPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::uint16_t identifier = 0;

  friend bool operator==(const SecondMarkerPoint&, const SecondMarkerPoint&) = default;
};
using AmbientSoundPoint = SecondMarkerPoint;
// The figures of a cluster of spatial groups, carried by its first group.
struct ClusterLead {
  std::uint64_t first_member = 0;  // the first member monster's index
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int16_t motion_a = 0;
  std::int16_t motion_b = 0;
  std::int16_t team = 0;
  std::int16_t reach = 0;
  std::uint16_t facing = 0;
  std::int16_t weight = 0;
  std::int16_t monster_count = 0;
  std::int16_t reach_plus_size = 0;

  friend bool operator==(const ClusterLead&, const ClusterLead&) = default;
};

// Neighbouring monsters of one team and one unit type, as the latest grouping made them.
struct SpatialGroup {
  std::uint64_t clustered = 0;
  std::uint64_t cluster = 0;
  std::uint64_t is_lead = 0;  // 1 for the first group of a cluster, which carries `lead`
  ClusterLead lead;
  std::vector<std::uint64_t> members;  // monster indices, the seed first
  std::uint64_t definition_index = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int16_t motion_a = 0;  // the means of the members' two motion words
  std::int16_t motion_b = 0;
  std::int16_t team = 0;
  std::int16_t spread = 0;
  std::uint16_t facing = 0;
  std::int16_t weight = 0;
  std::int16_t size = 0;

  friend bool operator==(const SpatialGroup&, const SpatialGroup&) = default;
};

// A hit of the cell scans: the monster's creation stamp, its cell row and column (relative to a
// window, or absolute) and its index.
struct CellHit {
  std::uint64_t stamp = 0;
  std::int32_t row = 0;
  std::int32_t column = 0;
  std::uint64_t monster = 0;

  friend bool operator==(const CellHit&, const CellHit&) = default;
};

// Room the spatial-group build keeps from one build to the next, so that a warm rebuild
// allocates nothing. It holds no state: a copy starts empty.
struct SpatialGroupScratch {
  SpatialGroupScratch() = default;
  SpatialGroupScratch(const SpatialGroupScratch&) noexcept {}
  SpatialGroupScratch& operator=(const SpatialGroupScratch&) noexcept { return *this; }
  SpatialGroupScratch(SpatialGroupScratch&&) noexcept = default;
  SpatialGroupScratch& operator=(SpatialGroupScratch&&) noexcept = default;
  ~SpatialGroupScratch() = default;

  std::vector<std::uint8_t> marks;  // visited monsters, then clustered groups
  std::vector<CellHit> hits;
  std::vector<std::uint64_t> block;  // the monsters of one block of cells
  std::vector<std::size_t> listed;
  // The member lists of the previous build, the last group's first, emptied for reuse.
  std::vector<std::vector<std::uint64_t>> spare_members;
};
// A timed change of a placed model: fade, scale, spin and keyed values, with a map action to run
// at its end.
struct ModelEffect {
  std::uint32_t active = 0;  // its low byte set while the effect runs
  std::int32_t action_id = -1;
  std::int16_t scale_from = 512;  // 512 = 1.0
  std::int16_t scale_to = 512;
  std::int16_t model_id = -1;
  std::uint16_t elapsed = 0;
  std::uint16_t flags = 0;
  std::int16_t duration = 0;  // ticks; -1 runs until replaced
  std::array<std::int16_t, 2> spin{};
  std::int16_t final_value = 0;  // both state words at the end
  std::int16_t key = -1;         // -1: no keyed value changes
  std::int16_t key_from = 0;
  std::int16_t key_to = 0;

  friend bool operator==(const ModelEffect&, const ModelEffect&) = default;
};
// The monster grid: per 512-unit cell a doubly linked list of monster indices (most recently
// moved first), an outside list, and the lookups the rebuild refreshes (spatial_grid.hpp).
struct SpatialGrid {
  std::vector<std::uint16_t> heads;   // per cell; 0xFFFF empty
  std::vector<std::uint16_t> next;    // per monster; 0xFFFF end
  std::vector<std::uint16_t> prev;    // per monster; 0xFFFF the head
  std::vector<std::uint32_t> cell_of; // per monster; all ones outside or not filed
  std::vector<std::uint16_t> outside; // most recently filed first
  std::vector<std::uint16_t> monster_by_object_id;     // 0xFFFF none; never shrinks
  std::vector<std::int32_t> definition_blocked_types;  // -1 none
  std::vector<std::pair<std::uint64_t, std::uint64_t>> rebuild_scratch;  // (stamp, index)
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t active = 0;
  // Set by every rebuild: whether any boxed body, body record or item is solid.
  std::uint8_t solid_boxed_bodies = 0;
  std::uint8_t solid_body_records = 0;
  std::uint8_t solid_items = 0;
  // The scenery index.
  SpatialTableSlot tables;
};

// Projectiles, flight and effects.

// Projectile flag bits the solid-object list reads: solid, and passing through.
inline constexpr std::uint32_t kProjectileSolid = 0x400;
inline constexpr std::uint32_t kProjectilePassing = 0x200;
// Projectile states: bit 0 in its first phase; 2 inactive.
inline constexpr std::uint8_t kProjectileFirstPhase = 0x01;
inline constexpr std::uint8_t kProjectileInactive = 2;

// Where a projectile was launched, as the engine-model host reports it (present 1 once filled).
struct LaunchRecord {
  std::uint32_t present = 0;
  WorldPoint point;
  std::array<std::int16_t, 3> velocity{};

  friend bool operator==(const LaunchRecord&, const LaunchRecord&) = default;
};

// Target kinds of a flying record.
inline constexpr std::uint32_t kFlightTargetNone = 0;
inline constexpr std::uint32_t kFlightTargetMonster = 1;

// Record flag bits of a flying record.
inline constexpr std::uint16_t kRecordStartsAtTarget = 0x01;  // its definition starts it at the target
inline constexpr std::uint16_t kRecordNoLifetime = 0x100;     // both lifetime words of its definition are 0

// What a flying projectile carries beyond the list's own fields of its record. The engine object
// part is the record's body (its model state follows the record's state byte), the position,
// velocity, move stamp (`serial`), definition, owner and facing are the record's fields, its
// serial is the record's `id` and its projectile id the record's `world_serial`.
struct FlyingRecord {
  std::uint32_t target_kind = kFlightTargetNone;
  std::uint32_t target_id = 0;  // the target monster's 16-bit id
  LaunchRecord launch;
  std::uint32_t has_target_point = 0;
  WorldPoint target_point;
  std::uint32_t has_closest = 0;
  std::int32_t closest = 0;  // the smallest distance to the target point seen so far
  std::int32_t last_stain_x = 0;
  std::int32_t last_stain_y = 0;
  std::uint32_t ignored_object = 0xFFFFFFFF;  // the shape search skips this object
  std::int16_t clearance = 0;                 // z minus the ground after the last move
  std::int16_t ground_offset = 0;             // the height kept by objects that follow the ground
  std::uint16_t shape_flags = 0;              // the object's flags AND 0x1F0
  std::array<std::int16_t, 3> extents{};
  std::uint8_t no_shape_collisions = 0;  // bit 15 of the object's flags
  std::uint8_t media_ground = 0;         // bit 12: the ground under it is the media surface
  std::uint32_t ticks_flown = 0;
  std::uint32_t horizontal_speed = 0;  // only with definition flag 0x2
  std::uint16_t lightning_result = 0;  // 1 when a bolt was made
  std::uint32_t lightning_handle = 0;
  std::uint16_t record_flags = 0;
  std::uint16_t lifetime = 0;  // ticks
  std::uint16_t elevation = 0;
  std::uint16_t start_weather = 0;
  std::uint16_t delay = 0;  // ticks before it becomes active
  // Owner index, the owner's per-monster word, the owner's player, the ownership word.
  std::array<std::uint16_t, 4> ownership{0xFFFF, 0xFFFF, 0xFFFF, 0};
  std::int16_t trail_ticks = 0;
  std::int16_t trail_spawns = 0;
  std::uint16_t trail_rate = 0;
  std::uint8_t critical = 0;
  std::uint8_t spare = 0;
  std::uint8_t converted = 0;  // 1: made from an object an explosion threw
  std::uint8_t cell_changed = 0;  // set by its step, read and cleared by the flight pass
  // The shape's last transition code (2: none) and the three bytes the client's cue carries.
  std::array<std::uint8_t, 4> transition{2, 0, 0, 0};
  // Set to 1 when a release asks the projectile to run its follow-up.
  std::uint16_t follow_up = 0;

  friend bool operator==(const FlyingRecord&, const FlyingRecord&) = default;
};

// A listed projectile (a change record) as far as the list queries and the world's bookkeeping
// read it; the flight code adds the rest.
struct ProjectileRecord {
  BodyRecord body;
  common::TagId tag_id;  // its definition
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint64_t serial = 0;  // object_id_counter after its creation
  std::uint32_t object = 0;
  std::array<std::int32_t, 3> velocity{};
  std::uint32_t flags = 0;
  std::uint32_t sequence_number = 0;  // 0 until the world numbers it after an engine step
  std::uint32_t world_serial = 0;     // the world's projectile serial, when added outside an engine step
  std::uint32_t stamp_tick = 0;
  std::array<std::uint16_t, 2> solid_words{};
  std::uint16_t solid_word = 0;
  std::uint16_t id = 0;
  std::uint16_t facing = 0;
  std::uint8_t state = 0;
  std::uint8_t changed = 0;  // set when the engine changed it; consumed by the event drain
  std::int16_t owner_index = -1;  // the monster that made it, -1 none
  std::uint16_t owner_id = 0;     // that monster's id when the projectile was added
  FlyingRecord flight;
  // The charges a carried artifact object keeps while it flies (-1 not yet set).
  std::int16_t charges = -1;

  friend bool operator==(const ProjectileRecord&, const ProjectileRecord&) = default;
};

// A projectile the carried-objects code took out of the list (a hand-off record).
struct ConvertedProjectile {
  BodyRecord body;
  common::TagId tag_id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint64_t serial = 0;
  std::uint32_t flags = 0;
  std::array<std::uint16_t, 2> solid_words{};
  std::uint16_t solid_word = 0;
  // Carried over from the flight record it was lifted from: charges (-1 not yet set), whether the
  // consume rule spares it, its state (4 at rest, 6 a special object), the carrier word, the list
  // word (minus the special-object entry's position) and the flight record's gone byte (2: none).
  std::int16_t charges = -1;
  std::uint8_t no_consume = 0;
  std::uint8_t state = 4;
  std::int16_t carrier_word = 0;
  std::int16_t list_word = 0;
  std::uint8_t gone = 0;

  std::uint32_t object_id() const noexcept { return body.model_handle; }
  std::int16_t identifier() const noexcept { return body.serial_word; }

  friend bool operator==(const ConvertedProjectile&, const ConvertedProjectile&) = default;
};

// One entry of the engine's list of solid objects, rebuilt from the listed and handed-off
// projectiles after every engine step.
inline constexpr std::uint8_t kSolidFromList = 0;
inline constexpr std::uint8_t kSolidFromHandoff = 1;

struct SolidObject {
  std::uint64_t serial = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t flags = 0;
  std::int32_t z = 0;
  std::uint16_t handle = 0;  // the low 16 bits of the body's model handle
  std::array<std::uint16_t, 2> words{};
  std::array<std::uint16_t, 3> extents{};
  std::uint16_t word = 0;
  std::uint8_t model_state = 0;
  std::uint8_t source = kSolidFromList;

  friend bool operator==(const SolidObject&, const SolidObject&) = default;
};

// A projectile group the engine launched during a step, turned into an event after it.
struct ProjectileGroupLaunch {
  std::uint32_t flags = 0;
  common::TagId group;
  std::uint32_t object = 0;
  WorldPoint point;
  std::int16_t media_height = 0;

  friend bool operator==(const ProjectileGroupLaunch&, const ProjectileGroupLaunch&) = default;
};
struct GroupRecord {
  BodyRecord body;
  std::uint16_t id = 0;
  std::int64_t link = -1;  // -1: not linked
  std::int16_t value = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint64_t serial = 0;  // its move stamp
  std::uint8_t fading = 0;   // set while its fade countdown runs
  // The flight pass's countdown (0: none running), the group spawned at its end, the identifier
  // the spawn names as its source, the shape's last transition (2: none) with its cue bytes, and
  // two values the cue carries.
  std::int16_t countdown = 0;
  std::optional<common::TagId> end_group;
  std::optional<std::uint16_t> source;
  std::array<std::uint8_t, 4> transition{2, 0, 0, 0};
  std::uint32_t cue_word = 0;
  std::uint16_t cue_half = 0;
  // A unit's image fading on its own: 1 out, 2 in (0: a fade of the monster's death or removal),
  // and the ticks its fade waits before it starts.
  std::uint8_t direction = 0;
  std::int16_t delay = 0;

  friend bool operator==(const GroupRecord&, const GroupRecord&) = default;
};
struct EffectEntry {};
// A mesh effect started through the engine host: running (1; 0 a free slot), its 'meef' tag, the
// caller's value (the ground height where it starts), its age in ticks and its centre vertex.
struct MeshEffectRequest {
  std::int32_t active = 0;
  common::TagId definition;
  std::int32_t value = 0;
  std::int32_t age = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;

  friend bool operator==(const MeshEffectRequest&, const MeshEffectRequest&) = default;
};
// Where the map's media (water, lava) lies, as the body builder's media test reads it; the
// movement code builds it from the mesh's media section.
struct MediaGrid {
  std::int32_t width = 0;  // columns of 64 world units
  std::int32_t height = 0;
  // Per row, its span boundaries in ascending order (columns of 64 units): inside after an odd
  // number of them.
  std::vector<std::vector<std::uint16_t>> rows;
  // The media surface height per terrain cell (row-major); a cell past the list has 0.
  std::vector<std::int32_t> surface_heights;

  friend bool operator==(const MediaGrid&, const MediaGrid&) = default;
};
// One planned path kept for diagnosis while the world keeps a route log: the path, the monster,
// where it stood and where it heads, the tick, the code of the planner that made it (470 or 471
// for the periodic pass, 352 for a hook's route) and the order state it left.
struct PathRecord {
  std::vector<PathPoint> points;
  std::uint32_t extra_word = 0;
  std::uint64_t monster_index = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t target_x = 0;
  std::int32_t target_y = 0;
  std::uint64_t terrain_type = 0;
  std::uint32_t tick = 0;
  std::uint32_t code = 0;
  std::int16_t order_marker = 0;
  std::uint8_t keep_walking = 0;
  std::uint8_t second_flag = 0;

  friend bool operator==(const PathRecord&, const PathRecord&) = default;
};

// Loaded definitions a projectile may need during play (filled at map load).
struct ObjectDefinition;      // an 'obje' tag read by both object decoders
struct ProjectileAppearance;  // built from a projectile's object and its collection's shading
struct MeshEffectDefinition;  // a 'meef' tag of at least 36 bytes
struct LightDefinition;       // a 'ligh' tag that decoded as valid

// Loaded tag definitions, by tag id. Only the tables read so far are here; the tag preparation
// at map load brings the rest.
struct TagTables {
  DeterministicHashMap<common::TagId, std::shared_ptr<const tag::ProjectileGroup>> projectile_groups;
  DeterministicHashMap<common::TagId, std::shared_ptr<const tag::ProjectileTag>> projectiles;
  // By projectile id.
  DeterministicHashMap<common::TagId, std::shared_ptr<const ProjectileAppearance>> appearances;
  DeterministicHashMap<common::TagId, std::shared_ptr<const ObjectDefinition>> objects;
  DeterministicHashMap<common::TagId, std::shared_ptr<const MeshEffectDefinition>> mesh_effects;
  DeterministicHashMap<common::TagId, std::shared_ptr<const LightDefinition>> lights;
  // Projectile ids in the order they were first stored.
  std::vector<common::TagId> projectile_order;
  // Every artifact reachable from the map, with its bytes.
  std::vector<ArtifactTag> artifacts;
  // The local projectile groups the map's monsters name, sorted by their big-endian reading,
  // without repeats.
  std::vector<common::TagId> local_projectile_groups;
  // A fresh change number (next_record_change) whenever a projectile joins `projectiles`: what
  // is cached from the catalog is kept while it stays the same.
  std::uint64_t projectile_change = 0;
};

// The map's wind: sixteen 32-bit words.
struct WindState {
  std::array<std::int32_t, 16> words{};

  std::int32_t& countdown() noexcept { return words[0]; }
  std::int32_t base_period() const noexcept { return words[1]; }
  std::int32_t period_range() const noexcept { return words[2]; }
  std::int32_t base_vector(std::size_t k) const noexcept { return words[4 + k]; }
  std::int32_t vector_range(std::size_t k) const noexcept { return words[7 + k]; }
  std::int32_t& current_vector(std::size_t k) noexcept { return words[13 + k]; }

  friend bool operator==(const WindState&, const WindState&) = default;
};
// A 12-byte phase record of a 'part' tag, as six 16-bit words: the steady duration's base and
// random part (i16, ticks), the target intensity's base and random part (u16), the change
// duration's base and random part (i16, ticks).
using ParticleRange = std::array<std::uint16_t, 6>;

inline constexpr std::uint8_t kNoParticleSystem = 2;

// The map's weather: one particle system whose intensity alternates between steady phases and
// eased changes towards the next phase record's target.
struct ParticleSystem {
  std::array<ParticleRange, 2> phases{};
  std::uint32_t flags = 0;                // the tag's first word: 0x1 no change while steady, 0x2 off
  std::array<std::int16_t, 2> x_edges{};  // intensity factors at the west and east edges (words 52, 54)
  std::array<std::int16_t, 2> y_edges{};  // at the south and north edges (words 56, 58)
  std::int32_t timer = 0;                 // ticks left in the current phase
  std::uint16_t phase_index = 0;
  std::int16_t change_duration = 0;
  std::uint16_t start_intensity = 0;
  std::uint16_t target_intensity = 0;
  std::int16_t density = 256;  // 256 = 1.0
  std::uint8_t changing = 0;   // 1 while a change runs
  std::uint8_t kind = 2;       // 0 present, kNoParticleSystem: no weather (its tick is off)

  friend bool operator==(const ParticleSystem&, const ParticleSystem&) = default;
};
using WeatherState = ParticleSystem;

// Combat and map actions.

// The identity of the order group a monster attacks with: friendly monsters with equal keys
// pass their targets to each other.
struct AttackGroupKey {
  std::uint32_t key = 0;
  std::int16_t word = -1;

  friend bool operator==(const AttackGroupKey&, const AttackGroupKey&) = default;
};

// The object a monster was sent to pick up.
struct PickUpTarget {
  std::int16_t object = 0;  // object identifier
  std::int16_t serial = 0;

  friend bool operator==(const PickUpTarget&, const PickUpTarget&) = default;
};

// Three words the engine's attack code and the attack hook keep per monster.
struct AttackEngineWords {
  std::int16_t first = 0;
  std::uint16_t second = 0;
  std::int16_t third = 0;

  friend bool operator==(const AttackEngineWords&, const AttackEngineWords&) = default;
};

// The attack AI's record of one monster (by monster index, beside the monster list). A fresh
// record names no target, holds nothing and counts under no statistics row.
struct AttackAiState {
  // What the attack AI itself reads and writes.
  std::int16_t target = -1;  // monster index; meaningful while state flag 0x8 is set
  PathPoint target_point;    // the ground point attacked while state flag 0x10 is set
  std::int16_t target_point_height = 0;
  // The target an order named; promoted to `target` when the running attack ends.
  std::int16_t ordered_target = -1;
  std::int16_t threat = -1;  // the monster that hit it last
  AttackGroupKey group_key;
  // The base definition while an artifact has switched the monster to another one.
  std::optional<std::uint64_t> definition_override;
  std::int16_t object_in_hand = -1;  // object identifier
  std::int16_t artifact = -1;        // index into the world's artifact list
  std::int16_t charge = 0;           // counted up to the 'mons' word at 532
  std::int8_t consumed_count = 0;
  std::uint8_t event_active = 0;  // set with engine event 12; cleared with event 13

  // Kept for other parts of the engine.
  std::array<std::int16_t, 9> inventory{-1, -1, -1, -1, -1, -1, -1, -1, -1};  // object identifiers
  std::int8_t inventory_count = 0;
  std::int8_t inventory_capacity = 0;
  std::uint8_t carried_flags = 0;  // 0x08 changed, 0x20 appearance switched, 0x80 consumed
  PickUpTarget pick_up_target;
  std::int32_t artifact_timer = 0;
  std::optional<common::TagId> event_code;  // sent with engine event 12
  std::int16_t pause_ticks = 0;             // the stun duration of the last hit
  PathPoint engine_point;
  AttackEngineWords engine_words;
  NameField unit_name{};
  std::uint32_t engine_value = 0;  // bit 0x08: left out of the AI's monster lists
  std::int16_t engine_index = -1;
  std::int16_t engine_count = 0;
  std::uint8_t experience = 0;
  std::array<std::uint8_t, 2> veteran_bytes{};
  std::uint32_t unit_code = 0;  // the unit tag read as a big-endian number
  std::uint16_t colour_owner = 0;
  std::uint32_t marker_flags = 0;
  std::uint8_t experience_next = 0;
  std::uint8_t name_index = 0;
  std::uint8_t attack_ai_value = 0;
  std::uint8_t tag_540_low = 0;
  std::int16_t link = -1;
  std::uint16_t statistics_row = 0xFFFF;
  std::uint64_t target_data = 0;
  std::int16_t countdown = 0;
  std::uint16_t velocity_factor = 0;  // of the attack begun, 256 = the projectile's own speed
  std::int16_t height = 0;  // of the target relative to the monster; picks an attack's sequences
  // What hits leave: the unit row of the monster holding this one (0xFFFF none), the effect
  // shown on it, and the excitement its kills raise.
  std::uint16_t held_by = 0xFFFF;
  std::optional<common::TagId> effect;
  std::uint8_t excitement = 0;
  PathPoint stored_point;
  // What an attack keeps from its begin to its release: the aim point stored for a lightning
  // shot, the launch elevation and flight time, the carried object it throws (-1 none) and the
  // shot counter of counted releases.
  PathPoint aim_point;
  std::uint16_t elevation = 0;
  std::int16_t flight_time = 0;
  std::int16_t carried_object = -1;
  std::uint8_t shot_counter = 0;

  friend bool operator==(const AttackAiState&, const AttackAiState&) = default;
};

// One attack order as the attack-order log keeps it: the monster, the order options and the
// target (-1: stop attacking).
struct AttackOrderEntry {
  std::uint64_t monster = 0;
  std::uint32_t options = 0;
  std::int16_t target = -1;

  friend bool operator==(const AttackOrderEntry&, const AttackOrderEntry&) = default;
};

// A record holding an item for a carrier: the holder's id, its item (-1 empty) with the item's
// word and charge, and its carrier by index (-1 none) and, when known, by monster id.
struct ObjectHolder {
  std::int32_t holder_id = 0;
  std::int32_t item = -1;
  std::uint16_t item_word = 0;
  std::uint16_t charge_word = 0;
  std::int16_t carrier_index = -1;
  std::optional<std::uint32_t> carrier_id;

  friend bool operator==(const ObjectHolder&, const ObjectHolder&) = default;
};

// A monster guarding (index, -1 none) with the word that follows it.
struct GuardEntry {
  std::uint8_t present = 0;
  std::int16_t monster = -1;
  std::int16_t follower = -1;

  friend bool operator==(const GuardEntry&, const GuardEntry&) = default;
};

// A value kept for a monster by index.
struct MonsterValue {
  std::uint64_t monster = 0;
  std::int32_t value = 0;

  friend bool operator==(const MonsterValue&, const MonsterValue&) = default;
};

// An entry of the watch list: its key (a marker or unit id) and whether it still counts.
struct WatchEntry {
  std::int16_t key = 0;
  std::uint8_t active = 0;

  friend bool operator==(const WatchEntry&, const WatchEntry&) = default;
};

// A killed monster's marker whose unit comes back later, for its old owner.
struct DeferredRestore {
  std::uint16_t marker_id = 0;
  std::int16_t owner = -1;

  friend bool operator==(const DeferredRestore&, const DeferredRestore&) = default;
};

// One engine marker record as the client copies it: its ids, its reference word and two words.
struct MarkerEntry {
  std::vector<std::uint16_t> ids;
  std::uint64_t reference = 0;
  std::array<std::uint32_t, 2> words{};

  friend bool operator==(const MarkerEntry&, const MarkerEntry&) = default;
};

// World-level hand-offs and set-up.
struct PresentationHandoff {};
// The world's per-record state kept by record id; its fields arrive with the flight code.
struct RecordState {};
// A veteran the set-up carries into the game (a name and its values).
using SetupEntry = MonsterInitializer;
using CarriedResult = PlayerResult;
struct ReplayState {};
struct SharedRecord {};

}  // namespace tamarack::sim
