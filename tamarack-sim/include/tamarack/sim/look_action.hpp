#pragma once
// The `look` action's view of its subjects taken as one body.

#include <cstdint>
#include <span>

namespace tamarack::sim {

struct EngineWorld;

// The mean position of a group of monsters (each sum divided by the count, truncating) and how
// far the group reaches from it: the largest distance along x or y to an extreme position.
struct MonsterGroupBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int64_t extent = 0;

  friend bool operator==(const MonsterGroupBounds&, const MonsterGroupBounds&) = default;
};

// Monster indices must lie in the monster list; an empty group gives all zeros.
MonsterGroupBounds monster_group_bounds(const EngineWorld& engine, std::span<const std::uint64_t> monsters);

}  // namespace tamarack::sim
