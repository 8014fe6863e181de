#pragma once
// Every projectile a map can produce, loaded once at map load with everything it refers to
// (projectile groups, mesh effects, lights, object definitions, media and the appearance of its
// object) into the engine's tag tables, so that projectiles made during play never touch the
// archives. Also the three geometric routines of projectiles and combat: the projectile-versus-
// monster cylinder test, the nearest model a segment meets, and one entry of a collection.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/media.hpp"
#include "tamarack/tag/object_physics.hpp"
#include "tamarack/tag/unit.hpp"

namespace tamarack::tag {
struct ModelHitBox;
struct ProjectileTag;
}  // namespace tamarack::tag

namespace tamarack::sim {

class SimTagSource;

// An 'obje' tag that both object decoders read.
struct ObjectDefinition {
  tag::ObjectTag tag;
  tag::ObjectPhysics physics;

  friend bool operator==(const ObjectDefinition&, const ObjectDefinition&) = default;
};

// The object half of a projectile's definition: its 'obje' with the physics words (the 16-bit
// words at 0, 2, 4, 6, 16, 18, ..., 32 and 48), the object's flags word, its words at 8 and 10,
// its scale bounds (at 12 and 14), and the default key point of its shape (the sequence's three
// key-point offsets, which the collection's shading entries carry).
struct ProjectileAppearance {
  common::TagId object;
  std::array<std::uint16_t, 3> shading{};  // the default key point x, y, z
  std::array<std::uint16_t, 14> physics{};
  std::array<std::uint16_t, 4> words{};  // 'obje' words at 8, 10, 12 (scale low), 14 (scale delta)

  std::uint16_t object_flags() const noexcept { return physics[0]; }

  friend bool operator==(const ProjectileAppearance&, const ProjectileAppearance&) = default;
};

ProjectileAppearance build_projectile_appearance(const ObjectDefinition& object,
                                                 const std::array<std::uint16_t, 3>& shading);

// The projectile definition entry flight reads: the decoded 'proj' (shared), its flags, the
// physics words and default key point of its object, and its words at 44, 32, 36, 80, 82, 134,
// 12 and 104, the byte at 223, the reference at 64 and whether the one at 20 is present.
struct ProjectileDefinition {
  std::shared_ptr<const tag::ProjectileTag> decoded;
  common::TagId tag_id;
  std::uint32_t flags = 0;
  std::array<std::uint16_t, 14> physics{};
  std::array<std::int16_t, 3> key_point{};
  std::array<std::uint16_t, 8> words{};  // at 44, 32, 36, 80, 82, 134, 12, 104
  std::uint8_t byte_223 = 0;
  std::optional<common::TagId> reference_64;
  bool has_reference_20 = false;

  friend bool operator==(const ProjectileDefinition&, const ProjectileDefinition&) = default;
};

ProjectileDefinition build_projectile_definition(std::shared_ptr<const tag::ProjectileTag> decoded,
                                                 const ProjectileAppearance& appearance);

inline constexpr std::size_t kMeshEffectMinSize = 36;

// A 'meef' tag of at least 36 bytes.
struct MeshEffectDefinition {
  std::uint32_t word = 0;
  std::array<std::uint16_t, 4> values{};
  std::uint16_t value_12 = 0;
  std::uint16_t value_14 = 0;
  std::optional<common::TagId> reference;
  std::uint16_t value_20 = 0;

  friend bool operator==(const MeshEffectDefinition&, const MeshEffectDefinition&) = default;
};

// A 'ligh' tag as the lightning code reads it; stored only when valid.
inline constexpr std::uint8_t kLightInvalid = 2;
struct LightDefinition {
  std::vector<std::uint8_t> bytes;
  std::uint8_t validity = kLightInvalid;

  friend bool operator==(const LightDefinition&, const LightDefinition&) = default;
};

// A collection's shading entries (one per sequence), for a projectile's appearance.
using ShadingEntry = tag::SequenceHeader;
using ShadingLookup = std::function<std::vector<ShadingEntry>(common::TagId collection)>;

// The shading list of a collection read from the tag source: its sequence headers, none when
// the '.256' tag is missing or does not decode.
ShadingLookup shading_from_source(const SimTagSource& source);

// Unless stored already: the projectile, its light (flag 0x01000000, reference at 52), its object
// with its appearance, its groups (references at 16, 96, 124, 128) and its further projectiles
// (at 20 and 92). A missing or undecodable tag is skipped without a message; a projectile that
// names itself is loaded once.
void load_projectile(TagTables& store, const SimTagSource& source, const ShadingLookup& shading, common::TagId id);
// The group, its mesh effect and its parts' projectiles.
void load_projectile_group(TagTables& store, const SimTagSource& source, const ShadingLookup& shading,
                           common::TagId id);
// A 'meef' tag of at least 36 bytes; a shorter one is ignored.
void load_mesh_effect(TagTables& store, const SimTagSource& source, common::TagId id);
// The decoded 'medi' tag, or none when it is missing or does not decode.
std::optional<tag::MediaTag> load_media(const SimTagSource& source, common::TagId id);

// The entry at `index`; entry 0 when the index is past the list or has bit 15 set; none for an
// empty list.
std::optional<ShadingEntry> pick_shading_entry(std::uint16_t index, std::vector<ShadingEntry> entries);

// The cylinder test of one candidate monster against a flying projectile.
inline constexpr std::uint32_t kHitFound = 0x04;          // the projectile already hit something
inline constexpr std::uint32_t kHitAgain = 0x08;          // a hit after the first
inline constexpr std::uint32_t kHitPassesThrough = 0x40;  // the hit does not stop the projectile

struct CylinderProjectile {
  std::int32_t radius = 0;
  std::int32_t offset_a = 0;  // pa
  std::int32_t offset_b = 0;  // pb
  std::int32_t reference_height = 0;  // pr
  std::int64_t owner = -1;            // monster index
  bool always_passes = false;
  WorldPoint continuation;  // where an always-passing projectile goes on
};

struct CylinderCandidate {
  std::uint64_t index = 0;
  WorldPoint position;
  std::int32_t radius = 0;
  std::int32_t offset_a = 0;  // ma
  std::int32_t offset_b = 0;  // mb
  bool passes_through = false;
  std::uint8_t kind = 0;  // 3: the search goes on after a hit
};

// The projectile's state across the candidates of one search; the point starts at the
// projectile's position.
struct CylinderSearch {
  WorldPoint point;
  std::uint32_t hit_bits = 0;
  std::array<std::int16_t, 3> normal{};  // 2.14
  std::optional<std::uint64_t> hit_monster;
  bool collision = false;
};

// Tests one candidate; true when the search ends here (a hit on a candidate of another kind
// than 3). The comparisons are strict: a candidate exactly at reach is not hit.
bool projectile_hits_monster(const CylinderProjectile& projectile, const CylinderCandidate& candidate,
                             CylinderSearch& search);

struct ModelSegmentHit {
  bool found = false;
  WorldPoint point;
  std::int32_t distance = 0x7FFFFFFF;
  std::uint64_t model = 0;

  friend bool operator==(const ModelSegmentHit&, const ModelSegmentHit&) = default;
};

// A placed model's box as the hit-shape probes take it.
tag::ModelHitBox model_record_box(const ModelRecord& model);

// The nearest point where the segment meets the geometry of one of the models (those without a
// hit shape are passed over).
ModelSegmentHit nearest_model_hit(std::span<const ModelRecord> models, const WorldPoint& start, const WorldPoint& end);

// The sequence header `index` of the collection (entry 0 when the index is past the list or has
// bit 15 set), after the object records of every placement that uses the collection were
// updated; none when the tag is missing or does not decode. A placement record shorter than 8
// bytes names no collection and is skipped.
std::optional<ShadingEntry> collection_entry(EngineWorld& engine, const SimTagSource& source, common::TagId collection,
                                             std::span<const common::Bytes> placements, std::uint16_t index);

}  // namespace tamarack::sim
