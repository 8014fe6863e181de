#include "tamarack/sim/flight_pass.hpp"

#include <algorithm>
#include <utility>

namespace tamarack::sim {

namespace {

std::optional<std::size_t> scan_projectiles(const ProjectileList& list, std::int32_t after, FlightKeyCache& cache) {
  cache.positions.assign(kRecordListIds, -1);
  cache.removed = 0;
  cache.built = true;
  std::optional<std::size_t> next;
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    const std::int32_t id = list.records[i].id;
    if (id < static_cast<std::int32_t>(kRecordListIds) && cache.positions[static_cast<std::size_t>(id)] < 0) {
      cache.positions[static_cast<std::size_t>(id)] = static_cast<std::int32_t>(i);
    }
    if (id > after && (!next || id < std::int32_t{list.records[*next].id})) next = i;
  }
  return next;
}

}  // namespace

std::optional<std::size_t> next_projectile_above(const ProjectileList& list, std::int32_t after,
                                                 FlightKeyCache& cache) {
  const std::int64_t wanted = std::int64_t{after} + 1;
  // Only an id carried by exactly one record can be taken from the cache: then it is both the
  // smallest above `after` and the first in list order.
  if (cache.built && wanted >= 0 && wanted < kRecordListIds && !list.ids.counts.empty() &&
      list.ids.counts[static_cast<std::size_t>(wanted)] == 1) {
    const std::int32_t seen = cache.positions[static_cast<std::size_t>(wanted)];
    if (seen >= 0 && !list.records.empty()) {
      const std::size_t top = std::min(static_cast<std::size_t>(seen), list.records.size() - 1);
      const std::size_t bottom = top > cache.removed ? top - cache.removed : 0;
      for (std::size_t i = top + 1; i-- > bottom;) {
        if (list.records[i].id == wanted) return i;
      }
    }
  }
  return scan_projectiles(list, after, cache);
}

std::optional<std::size_t> next_fade_record_above(const GroupRecords& records, std::int32_t after) noexcept {
  std::optional<std::size_t> next;
  for (std::size_t i = 0; i < records.records.size(); ++i) {
    const std::int32_t id = records.records[i].id;
    if (id > after && (!next || id < std::int32_t{records.records[*next].id})) next = i;
  }
  return next;
}

void record_projectile_error(SimWorld& world, bool critical, std::uint32_t tick, EngineError error) {
  if (critical) {
    record_engine_error(world, std::move(error));
  } else {
    world.front.projectile_errors.push_back(ProjectileError{tick, std::move(error)});
  }
}

}  // namespace tamarack::sim
