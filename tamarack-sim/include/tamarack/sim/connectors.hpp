#pragma once
// Connectors: chains of anchors hung between scenery objects and drawn into the terrain. Once per
// tick the anchors follow their objects; an anchor whose object is gone leaves the chain, and the
// drawn segments it closed give their cells back as plain ground.

#include <cstdint>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// An anchor of this kind follows a scenery object; any other anchor is taken out.
inline constexpr std::uint64_t kConnectorAttached = 1;
// The terrain code a cell of a taken-out segment gets back.
inline constexpr std::uint8_t kConnectorPlainGround = 102;

// Walks each connector from its last anchor to its first: anchors on live objects take the
// object's position; the others are removed, and the marked segments from the anchor before
// and to the anchor after (on the list as it stands) are cleared and their cells given back.
void update_connectors(EngineWorld& world);

}  // namespace tamarack::sim
