#pragma once
// The sorted tables behind the 16-bit projectile index that the ready and drop commands carry,
// kept beside the engine world and rebuilt only when the catalog or one of the id lists changed,
// so that a lookup is a bisection even with tens of thousands of ids.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "tamarack/common/fourcc.hpp"

namespace tamarack::sim {

// An id with the first position it takes in its list.
using ProjectileIdPosition = std::pair<std::uint32_t, std::uint32_t>;

// One part of the index and the change numbers it was built for.
struct ProjectileIndexTable {
  // The map's ids and the catalog's others.
  std::uint64_t catalog_change = 0;
  std::uint64_t catalog_size = 0;
  std::uint64_t map_change = 0;
  std::uint64_t map_size = 0;
  std::vector<ProjectileIdPosition> map_first;  // by id (big-endian value)
  std::vector<std::uint32_t> others;            // the catalog's ids missing from the map's, ascending
  // The ids added during play.
  std::uint64_t added_change = 0;
  std::uint64_t added_size = 0;
  std::vector<ProjectileIdPosition> added_first;
  bool built = false;
  bool added_built = false;
};

// What the tables are built from: the catalog's ids (any order) with its change number, and the
// two lists with theirs.
struct ProjectileIndexSources {
  std::uint64_t catalog_change = 0;
  std::uint64_t catalog_size = 0;
  std::uint64_t map_change = 0;
  std::uint64_t added_change = 0;
  std::span<const common::TagId> map_ids;
  std::span<const common::TagId> added_ids;
};

// The world's slot: a copy of a world starts with an empty slot (rebuilt on its first lookup).
// Like the rest of the engine world it is used by one thread at a time.
class ProjectileIndexSlot {
 public:
  ProjectileIndexSlot() = default;
  ProjectileIndexSlot(const ProjectileIndexSlot&) noexcept {}
  ProjectileIndexSlot& operator=(const ProjectileIndexSlot&) noexcept {
    table_.reset();
    return *this;
  }
  ProjectileIndexSlot(ProjectileIndexSlot&&) noexcept = default;
  ProjectileIndexSlot& operator=(ProjectileIndexSlot&&) noexcept = default;
  ~ProjectileIndexSlot() = default;

  // The tables for the sources; `catalog_ids` is asked for the catalog's ids only when the map
  // part must be rebuilt.
  template <typename CatalogIds>
  const ProjectileIndexTable& table(const ProjectileIndexSources& sources, CatalogIds&& catalog_ids) const {
    ProjectileIndexTable& t = ensure();
    if (!t.built || t.catalog_change != sources.catalog_change || t.catalog_size != sources.catalog_size ||
        t.map_change != sources.map_change || t.map_size != sources.map_ids.size()) {
      rebuild_map_part(t, sources, catalog_ids());
    }
    if (!t.added_built || t.added_change != sources.added_change || t.added_size != sources.added_ids.size()) {
      rebuild_added_part(t, sources);
    }
    return t;
  }

 private:
  ProjectileIndexTable& ensure() const;
  static void rebuild_map_part(ProjectileIndexTable& t, const ProjectileIndexSources& sources,
                               std::vector<std::uint32_t> catalog_ids);
  static void rebuild_added_part(ProjectileIndexTable& t, const ProjectileIndexSources& sources);

  mutable std::unique_ptr<ProjectileIndexTable> table_;
};

// The first position of the id in a table part, or none (-1).
std::int64_t projectile_first_position(std::span<const ProjectileIdPosition> part, std::uint32_t id) noexcept;

}  // namespace tamarack::sim
