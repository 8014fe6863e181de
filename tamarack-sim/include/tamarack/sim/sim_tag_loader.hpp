#pragma once
// The walk over every tag the map's starting tags reference: which referenced tags are loadable,
// which collections the map's objects draw with (and through which 'core' tag), and the bytes of
// every artifact tag reachable from them. The walk keeps an explicit stack, so a long chain of
// references in downloaded data cannot exhaust the thread's stack.

#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/deterministic_hash.hpp"
#include "tamarack/sim/sim_tag_source.hpp"

namespace tamarack::sim {

// The fifteen classes the loader knows, by index; the artifact collector knows the first seven.
enum class SimTagClass : std::uint8_t {
  Media = 0,
  ProjectileGroup = 1,
  Projectile = 2,
  Artifact = 3,
  Monster = 4,
  Unit = 5,
  Scenery = 6,
  Core = 7,
  LocalGroup = 8,
  MeshEffect = 9,
  Lightning = 10,
  Particles = 11,
  Model = 12,
  Geometry = 13,
  Connector = 14,
};

inline constexpr std::size_t kSimTagClassCount = 15;

common::TagId sim_tag_class_code(SimTagClass c) noexcept;
// A tag shorter than this is unusable.
std::size_t sim_tag_min_size(SimTagClass c) noexcept;

// Outcomes of the (class, id) pairs visited: false loaded, true failed.
using TagOutcomes = DeterministicHashMap<TagKey, bool>;

struct SimTagLoader {
  explicit SimTagLoader(const SimTagSource& tag_source, std::int32_t version = 1852)
      : source(&tag_source), gameplay_version(version) {}

  const SimTagSource* source;
  TagOutcomes outcomes;
  // Collection -> the 'core' tag that first named it, or none when a projectile named it first.
  DeterministicHashMap<common::TagId, std::optional<common::TagId>> collection_cores;
  std::int32_t gameplay_version;
};

struct ArtifactTag {
  common::TagId id;
  std::vector<std::uint8_t> bytes;

  friend bool operator==(const ArtifactTag&, const ArtifactTag&) = default;
};

struct ArtifactTagCollector {
  explicit ArtifactTagCollector(const SimTagSource& tag_source, std::int32_t version = 1852)
      : source(&tag_source), gameplay_version(version) {}

  // Every artifact reached, once, in the order the walk first reached it.
  std::vector<ArtifactTag> artifacts;
  const SimTagSource* source;
  TagOutcomes outcomes;
  std::int32_t gameplay_version;
};

// True when the tag and the references its class treats as needed are loadable. What callers
// use are the side effects: the outcomes, `collection_cores` and the artifact list.
bool load_sim_tag(SimTagLoader& loader, SimTagClass c, common::TagId id);
// The twin walk over the first seven classes; a later class answers false.
bool collect_artifact_tags(ArtifactTagCollector& collector, SimTagClass c, common::TagId id);

}  // namespace tamarack::sim
