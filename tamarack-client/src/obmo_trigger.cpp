#include "tamarack/client/obmo_trigger.hpp"

#include <fmt/format.h>

#include "tamarack/sim/world.hpp"
#include "tamarack/tag/map_action.hpp"

namespace tamarack::client {
namespace {

constexpr std::uint16_t kMeshStartMode = 2;

}  // namespace

MapActionTable MapActionProcedure::build_map_action_table(const tag::MapActions& actions) {
  MapActionTable table;
  table.types.reserve(actions.actions.size());
  for (const tag::MapAction& action : actions.actions) table.types.push_back(action.type);
  return table;
}

ClientResult<void> MapActionProcedure::update_map_actions(MapActionTable& /*table*/, sim::SimWorld& /*world*/,
                                                          std::uint64_t /*index*/) {
  // The simulation's map-action runtime replaces this; until then a run records no camera move.
  return {};
}

ClientResult<CameraAction> run_obmo_trigger(std::span<const std::uint8_t> mesh, std::uint64_t index) {
  MapActionProcedure procedure;
  return run_obmo_trigger(mesh, index, procedure);
}

ClientResult<CameraAction> run_obmo_trigger(std::span<const std::uint8_t> mesh, std::uint64_t index,
                                            MapActionProcedure& procedure) {
  auto decoded = tag::map_actions_decode(mesh);
  if (!decoded) return std::unexpected(ClientError(decoded.error().to_string()));
  MapActionTable table = procedure.build_map_action_table(*decoded);
  table.camera_actions.clear();
  if (index >= table.types.size()) return std::unexpected(ClientError(fmt::format("no map action {}", index)));
  if (table.types[index] != kObmoActionType) {
    return std::unexpected(ClientError(fmt::format("map action {} is not 'obmo'", index)));
  }
  // A world in the mesh-start state (game mode 2): nothing loaded, no units or objects.
  sim::SimWorld world = sim::new_sim_world(0);
  world.engine.game_mode = kMeshStartMode;
  if (auto ran = procedure.update_map_actions(table, world, index); !ran) return std::unexpected(ran.error());
  if (table.camera_actions.empty()) {
    return std::unexpected(ClientError(fmt::format("map action {} recorded no camera run", index)));
  }
  return std::move(table.camera_actions.back());
}

}  // namespace tamarack::client
