#include "tamarack/sim/artifact_switch.hpp"

namespace tamarack::sim {

// Completed by the artifact switch: until then the object in hand changes nothing of its carrier.
EngineResult<void> switch_monster_artifact(EngineWorld&, std::uint64_t, std::uint8_t, std::size_t, EngineHost&) {
  return {};
}
EngineResult<void> reswitch_after_hand_change(EngineWorld&, std::uint64_t, EngineHost&) { return {}; }
EngineResult<void> refresh_speed_from_inventory(EngineWorld&, std::uint64_t) { return {}; }
std::optional<ArtifactAppearance> artifact_appearance(const EngineWorld&, std::uint64_t, common::TagId) {
  return std::nullopt;
}

}  // namespace tamarack::sim
