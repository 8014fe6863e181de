#pragma once
// How the client is told of a flying object (a projectile, an item, a fading copy): its model, its
// world and view-space points, its velocity and the heading and pitch of its flight.

#include <array>
#include <cstdint>

#include "tamarack/sim/body.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

// Kind bytes of a view record.
inline constexpr std::uint8_t kViewFlyingRecord = 0;
inline constexpr std::uint8_t kViewItem = 1;
inline constexpr std::uint8_t kViewFadeRecord = 2;

struct FlyingObjectView {
  std::uint32_t record_word = 0;  // the flying record's state and flags; 0 for others
  std::uint32_t id = 0;
  std::int32_t key = -1;
  BodyRecord model;               // the model description as it is
  std::uint64_t definition = 0;   // the flying record's or item's definition id
  WorldPoint point;
  RenderPoint view;               // x', height' = z × 128, z'
  std::uint32_t record_value = 0; // the flying record's serial; 0 for others
  std::uint32_t flag_word = 0;
  std::array<std::int16_t, 3> velocity{};
  std::uint16_t facing = 0;
  std::uint16_t second_word = 0;
  std::uint16_t heading = 0;
  std::uint16_t pitch = 0;
  bool flag_17 = false;  // bits 17 and 18 of the flag word
  bool flag_18 = false;
  std::uint8_t kind = 0;

  friend bool operator==(const FlyingObjectView&, const FlyingObjectView&) = default;
};

// The direction of (horizontal speed, vz): the speed is the root of vx² + vy² taken in double
// precision, truncated toward zero and saturated to 32 bits (NaN 0).
std::uint16_t flight_pitch(std::int32_t vx, std::int32_t vy, std::int32_t vz) noexcept;

// Heading: the horizontal velocity's direction, the given facing when it is (0, 0); pitch:
// flight_pitch.
FlyingObjectView flight_view_record(const RenderTransform& transform, std::uint8_t kind, const BodyRecord& model,
                                    const WorldPoint& point, const std::array<std::int16_t, 3>& velocity,
                                    std::uint16_t facing, std::uint16_t second_word, std::uint32_t flag_word);

// The view of a listed flying record (kind 0, key = its model key); a record whose model is absent
// is described by an empty model.
FlyingObjectView flying_record_view(const RenderTransform& transform, const ProjectileRecord& record);

}  // namespace tamarack::sim
