#pragma once
// The scenery index by cell and by object id (`SpatialTable`), and the last table built, shared
// between the collision, pathing, projectile and combat code: tables are handed out as shared
// read-only values, so a reader keeps its table even when another count replaces the cached one.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace tamarack::sim {

struct SceneryObject;

// Table has `std::uint64_t object_count() const`; Build is called with the count and gives a
// Table (or a shared pointer to one).
template <typename Table>
class SpatialTableCache {
 public:
  // The table for `count` objects: the cached one when it was built for that count, else a
  // new one that replaces it.
  template <typename Build>
  std::shared_ptr<const Table> get(std::uint64_t count, Build&& build) {
    const std::lock_guard lock(mutex_);
    if (table_ && table_->object_count() == count) return table_;
    table_ = to_shared(std::forward<Build>(build)(count));
    return table_;
  }

 private:
  static std::shared_ptr<const Table> to_shared(std::shared_ptr<const Table> table) { return table; }
  static std::shared_ptr<const Table> to_shared(Table table) {
    return std::make_shared<const Table>(std::move(table));
  }

  std::mutex mutex_;
  std::shared_ptr<const Table> table_;
};

// The primary table kept with the spatial grid, with the cache behind it.
template <typename Table>
struct SpatialTableHolder {
  std::shared_ptr<const Table> primary;
  SpatialTableCache<Table> cache;
};

// The primary table when it was built for `count` objects, else the cache's.
template <typename Table, typename Build>
std::shared_ptr<const Table> spatial_table_for(SpatialTableHolder<Table>& holder, std::uint64_t count,
                                               Build&& build) {
  if (holder.primary && holder.primary->object_count() == count) return holder.primary;
  return holder.cache.get(count, std::forward<Build>(build));
}

struct SceneryIdEntry {
  std::int32_t id = 0;
  std::uint32_t index = 0;

  friend bool operator==(const SceneryIdEntry&, const SceneryIdEntry&) = default;
};

// The scenery objects by cell (over the bounding box of all of them) and by object id.
struct SpatialTable {
  std::vector<std::uint32_t> cell_starts;  // cells + 1 prefix sums into entries
  std::vector<std::uint32_t> entries;      // object indices grouped by cell
  std::vector<SceneryIdEntry> by_id;       // by id, then index
  std::uint64_t count = 0;
  std::int32_t min_x = 0;
  std::int32_t min_y = 0;
  std::int32_t cells_x = 0;
  std::int32_t cells_y = 0;

  std::uint64_t object_count() const noexcept { return count; }
};

SpatialTable build_spatial_table(std::span<const SceneryObject> objects);
// The object indices listed in the cell; empty outside the box.
std::span<const std::uint32_t> scenery_in_cell(const SpatialTable& table, std::int32_t cx, std::int32_t cy) noexcept;
// The by-id entries from the first whose id is at least `id` (the caller stops when it changes).
std::span<const SceneryIdEntry> scenery_with_id(const SpatialTable& table, std::int32_t id) noexcept;

// The world's slot of tables: copying a world copies the primary table handle and starts an empty
// cache (the mutex stays with its owner).
class SpatialTableSlot {
 public:
  SpatialTableSlot() = default;
  SpatialTableSlot(const SpatialTableSlot& other);
  SpatialTableSlot& operator=(const SpatialTableSlot& other);
  SpatialTableSlot(SpatialTableSlot&&) noexcept = default;
  SpatialTableSlot& operator=(SpatialTableSlot&&) noexcept = default;
  ~SpatialTableSlot() = default;

  // The table for the objects: the primary one (set on the first call) when built for as many
  // objects, else the cache's.
  std::shared_ptr<const SpatialTable> table(std::span<const SceneryObject> objects) const;

 private:
  mutable std::unique_ptr<SpatialTableHolder<SpatialTable>> holder_;
};

}  // namespace tamarack::sim
