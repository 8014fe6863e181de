#pragma once
// Records the simulation world holds whose fields arrive with the code that fills and reads
// them (monsters, players, projectiles, combat, map actions, models, statistics). Until then
// each is an empty record, so that the world's lists and maps have their final shape; decoded
// tag data is held through shared pointers to the decoded types.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/body.hpp"
#include "tamarack/sim/deterministic_hash.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/monster_header.hpp"

namespace tamarack::tag {
struct ModelHitMesh;
struct ProjectileGroup;
}  // namespace tamarack::tag

namespace tamarack::sim {

// Decoded data of the tag component and of the client, shared read-only.
struct MapData;           // run-time map data built at the end of map load
struct TerrainMeshRecord; // a terrain-mesh copy the world refreshes for drawing
struct ModelShape;        // a model's footprint, marked points and box, read with its model tag

// Per-monster state beside the engine's monster.
struct MonsterExtras {};
struct MovementOrder {};

// Players and teams.
struct PlayersRecord {};
struct SetupPlayer {};
struct PlayerEntry {};

// Scoring and standings.
struct GameStatistics {};
struct ScoringObjects {};
struct NamedEntry {};

// Scenery, items, models and their animations.
struct SceneryObject {};
struct MapItem {};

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

struct ModelAnimations {};
struct Connector {};
struct SecondMarkerPoint {};
struct SpatialGroup {};
struct SpatialGrid {};

// Projectiles, flight and effects.
struct ProjectileRecord {};
struct ConvertedProjectile {};
struct GroupRecord {};
struct LightningBolt {};
struct FlightRecords {};
struct EffectEntry {};
struct MeshEffectRequest {};
struct MediaGrid {};
struct PathRecord {};

// Loaded tag definitions, by tag id. Only the tables read so far are here; the tag preparation
// at map load brings the rest.
struct TagTables {
  DeterministicHashMap<common::TagId, std::shared_ptr<const tag::ProjectileGroup>> projectile_groups;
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
struct ParticleSystem {
  std::uint8_t kind = 2;  // 2: no weather particles
};

// Combat and map actions.
struct AttackAiRecord {};
struct PendingCommands {};

// World-level hand-offs, set-up and network state.
struct WorldEvent {};
struct PresentationHandoff {};
struct SetupEntry {};
struct CarriedResult {};
struct NetworkState {};
struct ReplayState {};
struct SharedRecord {};

}  // namespace tamarack::sim
