#include "tamarack/sim/spatial_table_cache.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {
namespace {

struct TableKey {
  std::uint64_t key = 0;
  std::uint64_t stamp = 0;
  std::uint32_t index = 0;
};

std::int32_t scenery_object_id(const SceneryObject& object) noexcept {
  return static_cast<std::uint16_t>(object.body.model_handle);
}

}  // namespace

SpatialTable build_spatial_table(std::span<const SceneryObject> objects) {
  SpatialTable table;
  table.count = objects.size();
  if (objects.empty()) {
    table.cell_starts.assign(1, 0);
    return table;
  }
  std::int32_t min_x = std::numeric_limits<std::int32_t>::max();
  std::int32_t min_y = min_x;
  std::int32_t max_x = std::numeric_limits<std::int32_t>::min();
  std::int32_t max_y = max_x;
  for (const SceneryObject& o : objects) {
    min_x = std::min(min_x, o.x >> 9);
    min_y = std::min(min_y, o.y >> 9);
    max_x = std::max(max_x, o.x >> 9);
    max_y = std::max(max_y, o.y >> 9);
  }
  table.min_x = min_x;
  table.min_y = min_y;
  table.cells_x = max_x - min_x + 1;
  table.cells_y = max_y - min_y + 1;
  const auto cells_x = static_cast<std::uint64_t>(table.cells_x);
  const std::uint64_t cells = cells_x * static_cast<std::uint64_t>(table.cells_y);

  std::vector<TableKey> keys;
  keys.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const SceneryObject& o = objects[i];
    const auto column = static_cast<std::uint64_t>((o.x >> 9) - min_x);
    const auto row = static_cast<std::uint64_t>((o.y >> 9) - min_y);
    keys.push_back(TableKey{column + row * cells_x, o.serial, static_cast<std::uint32_t>(i)});
  }
  std::ranges::stable_sort(keys, [](const TableKey& a, const TableKey& b) {
    return std::tie(a.key, a.stamp, a.index) < std::tie(b.key, b.stamp, b.index);
  });
  table.cell_starts.assign(cells + 1, 0);
  for (const TableKey& k : keys) ++table.cell_starts[k.key + 1];
  for (std::uint64_t c = 0; c < cells; ++c) table.cell_starts[c + 1] += table.cell_starts[c];
  table.entries.reserve(keys.size());
  for (const TableKey& k : keys) table.entries.push_back(k.index);

  table.by_id.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    table.by_id.push_back(SceneryIdEntry{scenery_object_id(objects[i]), static_cast<std::uint32_t>(i)});
  }
  std::ranges::sort(table.by_id, [](const SceneryIdEntry& a, const SceneryIdEntry& b) {
    return std::tie(a.id, a.index) < std::tie(b.id, b.index);
  });
  return table;
}

std::span<const std::uint32_t> scenery_in_cell(const SpatialTable& table, std::int32_t cx, std::int32_t cy) noexcept {
  const std::int64_t column = std::int64_t{cx} - table.min_x;
  const std::int64_t row = std::int64_t{cy} - table.min_y;
  if (column < 0 || row < 0 || column >= table.cells_x || row >= table.cells_y) return {};
  const auto k = static_cast<std::size_t>(column + row * table.cells_x);
  if (k + 1 >= table.cell_starts.size()) return {};
  const std::uint32_t first = table.cell_starts[k];
  const std::uint32_t last = table.cell_starts[k + 1];
  if (first > last || last > table.entries.size()) return {};
  return std::span<const std::uint32_t>(table.entries).subspan(first, last - first);
}

std::span<const SceneryIdEntry> scenery_with_id(const SpatialTable& table, std::int32_t id) noexcept {
  const auto from = std::ranges::lower_bound(table.by_id, id, {}, &SceneryIdEntry::id);
  return std::span<const SceneryIdEntry>(from, table.by_id.end());
}

SpatialTableSlot::SpatialTableSlot(const SpatialTableSlot& other) {
  if (other.holder_ && other.holder_->primary) {
    holder_ = std::make_unique<SpatialTableHolder<SpatialTable>>();
    holder_->primary = other.holder_->primary;
  }
}

SpatialTableSlot& SpatialTableSlot::operator=(const SpatialTableSlot& other) {
  if (this != &other) *this = SpatialTableSlot(other);
  return *this;
}

std::shared_ptr<const SpatialTable> SpatialTableSlot::table(std::span<const SceneryObject> objects) const {
  if (!holder_) holder_ = std::make_unique<SpatialTableHolder<SpatialTable>>();
  if (!holder_->primary) holder_->primary = std::make_shared<const SpatialTable>(build_spatial_table(objects));
  return spatial_table_for(*holder_, objects.size(),
                           [objects](std::uint64_t) { return build_spatial_table(objects); });
}

}  // namespace tamarack::sim
