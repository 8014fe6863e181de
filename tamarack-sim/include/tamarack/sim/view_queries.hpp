#pragma once
// Read-only queries through which the client (world view, scene, capture) and a few simulation
// parts see the world: ground heights, the points and key points of units and objects, raw
// projectile definitions, and the sorted presentation lists of fading, flying and resting
// things the world view draws. The conversions between world and render space are
// render_space.hpp's; a unit's view point is object_snapshot.hpp's unit_view_point.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/flight_index.hpp"
#include "tamarack/sim/flying_views.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::tag {
struct MeshMarker;
}  // namespace tamarack::tag

namespace tamarack::sim {

// Lists up to this length are sorted by insertion, longer ones by a stable merge sort.
inline constexpr std::size_t kViewInsertionSortLimit = 20;

// The ground height (mode Ground) on the first terrain mesh present; none without one.
std::optional<std::int32_t> world_ground_height_at(const SimWorld& world, std::int32_t x, std::int32_t y) noexcept;

// The key-point offsets of a unit's current sequence scaled by the unit's scale (256 = 1, used
// when its extras carry one): x and y shifted, z divided with truncation. None without extras,
// an engine monster, a sequence or its collection's table.
std::optional<std::array<std::int32_t, 3>> unit_key_point(const SimWorld& world, std::uint32_t unit_id);

// The point of the first thing with the object id and key: a listed flying record that is not
// inactive, else an item, else a unit (its live movement model's point, else its view point;
// the unit's height as z).
std::optional<WorldPoint> object_point_by_key(const SimWorld& world, std::uint32_t object_id, std::uint16_t key);

// The first 256 bytes of a loaded projectile definition; none when it is not loaded.
std::optional<std::span<const std::uint8_t>> projectile_definition_tag(const EngineWorld& engine,
                                                                      common::TagId definition);

// The fade records not attached to a unit (kind 2, key = the record's serial), by key.
std::vector<FlyingObjectView> fade_views(const SimWorld& world);
// The same, each model refreshed from its flight record.
std::vector<FlyingObjectView> fade_record_views(const SimWorld& world);
// The flying records (kind 0) by key, then the items (kind 1) in list order.
std::vector<FlyingObjectView> flying_views(const SimWorld& world);
// The same, each thing with a flight record moved to that record's point and model state.
std::vector<FlyingObjectView> flying_record_views(const SimWorld& world);

// The shapes scenery objects offer to projectiles, largest serial first: objects not excluded,
// with a sequence, flag 0x400, a sequence table for their collection and a placement below
// `count` (their point and height come from the placement).
std::vector<CollisionShape> scenery_shapes(const EngineWorld& engine, std::span<const tag::MeshMarker> placements,
                                           std::size_t count);

// Sorts stably by key (ascending as signed 32-bit values).
void sort_views_by_key(std::vector<FlyingObjectView>& views);

}  // namespace tamarack::sim
