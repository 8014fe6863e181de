#include "tamarack/sim/projectile_index.hpp"

#include <algorithm>

namespace tamarack::sim {
namespace {

// (id, position) pairs sorted by id, the first position of each id kept.
std::vector<ProjectileIdPosition> projectile_index_first_positions(std::span<const common::TagId> ids) {
  std::vector<ProjectileIdPosition> out;
  out.reserve(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) out.emplace_back(ids[k].be(), static_cast<std::uint32_t>(k));
  // Sorting by (id, position) puts each id's first position first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end(),
                        [](const ProjectileIdPosition& a, const ProjectileIdPosition& b) { return a.first == b.first; }),
            out.end());
  return out;
}

}  // namespace

ProjectileIndexTable& ProjectileIndexSlot::ensure() const {
  if (!table_) table_ = std::make_unique<ProjectileIndexTable>();
  return *table_;
}

void ProjectileIndexSlot::rebuild_map_part(ProjectileIndexTable& t, const ProjectileIndexSources& sources,
                                           std::vector<std::uint32_t> catalog_ids) {
  t.map_first = projectile_index_first_positions(sources.map_ids);
  std::sort(catalog_ids.begin(), catalog_ids.end());
  catalog_ids.erase(std::unique(catalog_ids.begin(), catalog_ids.end()), catalog_ids.end());
  std::erase_if(catalog_ids, [&t](std::uint32_t id) { return projectile_first_position(t.map_first, id) >= 0; });
  t.others = std::move(catalog_ids);
  t.catalog_change = sources.catalog_change;
  t.catalog_size = sources.catalog_size;
  t.map_change = sources.map_change;
  t.map_size = sources.map_ids.size();
  t.built = true;
}

void ProjectileIndexSlot::rebuild_added_part(ProjectileIndexTable& t, const ProjectileIndexSources& sources) {
  t.added_first = projectile_index_first_positions(sources.added_ids);
  t.added_change = sources.added_change;
  t.added_size = sources.added_ids.size();
  t.added_built = true;
}

std::int64_t projectile_first_position(std::span<const ProjectileIdPosition> part, std::uint32_t id) noexcept {
  const auto at = std::lower_bound(part.begin(), part.end(), id,
                                   [](const ProjectileIdPosition& entry, std::uint32_t key) { return entry.first < key; });
  if (at == part.end() || at->first != id) return -1;
  return at->second;
}

}  // namespace tamarack::sim
