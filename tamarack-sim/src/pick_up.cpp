#include "tamarack/sim/pick_up.hpp"

namespace tamarack::sim {

// Completed by the pick-up code: until then no monster takes anything.
EngineResult<std::uint32_t> choose_object_to_pick_up(const EngineWorld&, std::uint64_t, const PickUpCandidate&) {
  return std::uint32_t{0};
}
EngineResult<std::optional<std::int16_t>> find_recharge_target(const EngineWorld&, std::uint64_t, common::TagId) {
  return std::optional<std::int16_t>{};
}
EngineResult<std::uint32_t> could_pick_up(EngineWorld&, std::uint64_t, std::int32_t, std::int16_t, EngineHost&) {
  return std::uint32_t{0};
}

}  // namespace tamarack::sim
