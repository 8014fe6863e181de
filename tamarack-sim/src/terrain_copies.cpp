#include "tamarack/sim/terrain_copies.hpp"

namespace tamarack::sim {

// Completed by the movement code's media handling.
void refresh_terrain_copies(SimWorld&) {}

// Completed by the movement code's media handling: the height given stands.
std::int32_t monster_media_depth(const EngineWorld&, std::uint64_t, std::int32_t, std::int32_t,
                                 std::int32_t height) noexcept {
  return height;
}

}  // namespace tamarack::sim
