#pragma once
// The one interface through which the simulation reads tags, its in-memory and archive-set
// implementations, and the reading of a tag for the world (a 'mons' tag comes back adjusted).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/mons_tag_adjustment.hpp"

namespace tamarack::tag {
struct TagSet;
}  // namespace tamarack::tag

namespace tamarack::sim {

using TagBytes = std::vector<std::uint8_t>;

// Tag classes the simulation reads.
inline constexpr common::TagId kClassMedia("medi");
inline constexpr common::TagId kClassProjectileGroup("prgr");
inline constexpr common::TagId kClassProjectile("proj");
inline constexpr common::TagId kClassArtifact("arti");
inline constexpr common::TagId kClassMonster("mons");
inline constexpr common::TagId kClassUnit("unit");
inline constexpr common::TagId kClassScenery("scen");
inline constexpr common::TagId kClassCore("core");
inline constexpr common::TagId kClassLocalGroup("lpgr");
inline constexpr common::TagId kClassMeshEffect("meef");
inline constexpr common::TagId kClassLightning("ligh");
inline constexpr common::TagId kClassParticles("part");
inline constexpr common::TagId kClassModel("mode");
inline constexpr common::TagId kClassGeometry("geom");
inline constexpr common::TagId kClassConnector("conn");
inline constexpr common::TagId kClassObject("obje");
inline constexpr common::TagId kClassCollection(".256");
inline constexpr common::TagId kClassWind("wind");
inline constexpr common::TagId kClassFormation("form");
inline constexpr common::TagId kClassMesh("mesh");

class SimTagSource {
 public:
  virtual ~SimTagSource() = default;
  // The tag's bytes, or none when there is no such tag.
  virtual std::optional<TagBytes> fetch(common::TagId class_code, common::TagId id) const = 0;
};

// Tags held in memory (tests, tools and tags built on the fly); adding a key again replaces it.
class MemoryTagSource final : public SimTagSource {
 public:
  void add(common::TagId class_code, common::TagId id, TagBytes bytes);
  bool remove(common::TagId class_code, common::TagId id);
  std::size_t size() const noexcept { return tags_.size(); }

  std::optional<TagBytes> fetch(common::TagId class_code, common::TagId id) const override;

 private:
  std::map<std::pair<common::TagId, common::TagId>, TagBytes> tags_;
};

// The client's source over its loaded archives: the newest archive that holds the tag and reads
// it without error gives the bytes; a read error tries the older archives.
class ArchiveTagSource final : public SimTagSource {
 public:
  explicit ArchiveTagSource(tag::TagSet archives);
  ~ArchiveTagSource() override;
  ArchiveTagSource(ArchiveTagSource&&) noexcept;
  ArchiveTagSource& operator=(ArchiveTagSource&&) noexcept;

  std::optional<TagBytes> fetch(common::TagId class_code, common::TagId id) const override;

 private:
  std::unique_ptr<tag::TagSet> archives_;
};

// One tag for the world: a 'mons' tag comes back adjusted by the game's settings; any other
// class as read. None when the source has no such tag.
std::optional<TagBytes> read_world_tag(const SimTagSource& source, const MonsTagSettings& settings,
                                       common::TagId class_code, common::TagId id);

}  // namespace tamarack::sim
