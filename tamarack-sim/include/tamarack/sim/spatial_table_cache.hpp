#pragma once
// The last spatial table built, shared between the collision, pathing, projectile and combat
// code: tables are handed out as shared read-only values, so a reader keeps its table even when
// another count replaces the cached one.

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace tamarack::sim {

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

}  // namespace tamarack::sim
