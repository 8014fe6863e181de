#include "tamarack/sim/map_action_handlers.hpp"

namespace tamarack::sim {

// Fails as a type without a handler until its handler lands.
MapActionHandlerResult run_unit_control(MapActions& actions, std::size_t index, MapActionContext&) {
  return std::unexpected(map_action_proc_not_implemented(actions, index));
}

}  // namespace tamarack::sim
