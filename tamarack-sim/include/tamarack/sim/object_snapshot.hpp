#pragma once
// The description of a monster, projectile, item or record that groups and projectiles are
// launched from (in its likeness), and from which the client's world view is drawn.

#include <array>
#include <cstdint>
#include <optional>

#include "tamarack/sim/body.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

struct ObjectSnapshot {
  std::uint8_t kind = 0;  // 2 monster, 3 flying record, 4 item
  BodyRecord body;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::uint32_t flags = 0;
  std::int16_t value = 0;   // the facing
  std::uint32_t extra = 0;  // the monster index, the record's serial, 0xFFFF for an item
  std::int32_t sort_key = -1;  // the snapshot lists' builders sort by it
  // The current sequence's key point times the scale; none when the builder left it to be read
  // from the collection's sequence table.
  std::optional<std::array<std::int16_t, 3>> key_point;

  friend bool operator==(const ObjectSnapshot&, const ObjectSnapshot&) = default;
};

// Completed by the world view's snapshot code (coordinates through the view grid); until then the
// values pass through unchanged with sort key -1.
ObjectSnapshot object_snapshot(std::uint8_t kind, const BodyRecord& body, std::int32_t x, std::int32_t y,
                               std::int32_t height, std::uint32_t flags, std::int16_t value, std::uint32_t extra);
ObjectSnapshot projectile_snapshot(const ProjectileRecord& projectile);

// The monster at the index (past the list is a broken invariant) at the given point and facing:
// its height, body and index, and its key point from its collection's sequence table (zero
// without a sequence, for one past the table, or without a table).
ObjectSnapshot monster_model_instance(const EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y,
                                      std::uint16_t facing);

// Where the world keeps a unit: its movement model's point, else its render position turned back
// into the world; none without extras.
std::optional<PathPoint> unit_view_point(const SimWorld& world, std::uint32_t id);

// The first monster with the id (0 matches none) at its view point, with its motion from its
// movement model (zero without one) and its facing; none without the monster or its extras.
// Without a sequence entry its key point is zero: the monster's aim point then lies at its own
// point, adding nothing.
std::optional<ObjectSnapshot> monster_state_snapshot(const SimWorld& world, std::uint16_t id);

// The item of map_items with the handle and kind 4, with no index; none when there is none.
std::optional<ObjectSnapshot> object_model_instance(const EngineWorld& world, std::uint32_t model_handle);

// A fade record in its likeness at its point and height: its object id, collection, sequence and
// frame, and the key point of its sequence (zero without one).
ObjectSnapshot fade_record_likeness(const EngineWorld& world, const GroupRecord& record);

}  // namespace tamarack::sim
