#pragma once
// What the world keeps while projectiles detonate: one record per projectile being detonated
// (the explosion targets read them, so that a projectile that already left the list can still be
// damaged once), and the push that turned an object into a flying one and detonates it at once.

#include <array>
#include <cstdint>

#include "tamarack/common/fourcc.hpp"

namespace tamarack::sim {

struct DetonationStackRecord {
  std::uint64_t move_stamp = 0;
  std::int32_t projectile_id = 0;
  std::int32_t object_id = 0;
  common::TagId definition;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint32_t state_flags = 0;  // the state byte << 9, or-ed with the object's flags word
  std::array<std::int32_t, 2> vitality{};  // current and maximum
  std::uint16_t key = 0;

  friend bool operator==(const DetonationStackRecord&, const DetonationStackRecord&) = default;
};

// Set around the detonation of a pushed object: its group starts at the push's point and height,
// and the push's value is the group's lower bound.
struct PushContext {
  std::uint32_t active = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::int32_t value = 0;

  friend bool operator==(const PushContext&, const PushContext&) = default;
};

// Follow-up chains stop spawning this deep, until the outermost call ends.
inline constexpr std::int32_t kFollowupDepthLimit = 256;

}  // namespace tamarack::sim
