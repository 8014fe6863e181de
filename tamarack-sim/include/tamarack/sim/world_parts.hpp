#pragma once
// Records the simulation world holds whose fields arrive with the code that fills and reads
// them (monsters, players, projectiles, combat, map actions, models, statistics). Until then
// each is an empty record, so that the world's lists and maps have their final shape; decoded
// tag data is held through shared pointers to the decoded types.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tamarack/common/fourcc.hpp"

namespace tamarack::sim {

// Decoded data of the tag component and of the client, shared read-only.
struct MapData;           // run-time map data built at the end of map load
struct TerrainMeshRecord; // a terrain-mesh copy the world refreshes for drawing

// Monsters and their definitions.
struct BodyRecord {};
struct Monster {};
struct MonsterDefinition {};
struct MonsterActionState {};

// Per-monster state beside the engine's monster.
struct MonsterExtras {};
struct MovementModel {};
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
struct ModelRecord {};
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

// Loaded tag definitions, collections and the map's weather.
struct TagTables {};
struct SequenceEntry {};
struct CollectionCore {};
struct WindState {};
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
