#pragma once
// The melee action (`mele`): a group fights on its own around a set of targets. Each execution
// asks the map attacks' melee decision and either queues a map attack with the whole group or
// moves part of it in formation toward the chosen enemy group.

#include <cstddef>
#include <cstdint>

namespace tamarack::sim {

inline constexpr std::int32_t kMeleeDefaultPrefer = 1536;
inline constexpr std::size_t kMeleeMaxUnits = 400;

}  // namespace tamarack::sim
