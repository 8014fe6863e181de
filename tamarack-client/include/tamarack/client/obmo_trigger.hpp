#pragma once
// The headless run's `--trigger-obmo` hook: runs one `obmo` map action of a mesh through the
// map-action procedure in a scratch world and gives the camera move it recorded, for maps whose
// load stops before their map actions are first updated.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/client/client_error.hpp"

namespace tamarack::tag {
struct MapActions;
}
namespace tamarack::sim {
struct SimWorld;
}

namespace tamarack::client {

// The `obmo` type code as its big-endian value.
inline constexpr std::uint32_t kObmoActionType = 0x6F626D6F;

// Where the camera goes and how.
struct CameraMove {
  std::optional<std::int32_t> line;
  std::optional<std::int32_t> angu;
  std::optional<std::int32_t> time;  // 16.16 seconds
  bool unit_target = false;
  std::uint16_t facing = 0;
  std::int32_t x = 0;
  std::uint64_t y_or_monster = 0;  // the point's y, or the unit's monster index
  std::int32_t unit_x = 0;
  std::int32_t unit_y = 0;
  bool maxz = false;

  friend bool operator==(const CameraMove&, const CameraMove&) = default;
};

struct CameraShake {
  std::int32_t intensity = -1;
  std::int32_t duration = -1;

  friend bool operator==(const CameraShake&, const CameraShake&) = default;
};

// One camera action a map action recorded for the host's camera.
struct CameraAction {
  std::int32_t time = 0;  // the tick it was recorded at
  std::uint64_t action = 0;
  std::int16_t identifier = 0;
  std::optional<std::uint16_t> control_flags;
  std::uint8_t keep_control = 2;  // 1 take, 0 give back, 2 not given
  std::optional<CameraMove> movement;
  std::optional<CameraShake> shake;
  std::int32_t result = 0;

  friend bool operator==(const CameraAction&, const CameraAction&) = default;
};

// The map-action state built for one world: each action's type in the mesh's order, and the
// camera actions queued by the runs.
struct MapActionTable {
  std::vector<std::uint32_t> types;
  std::vector<CameraAction> camera_actions;
};

// The simulation's map-action procedure as the hook reaches it.
class MapActionProcedure {
 public:
  virtual ~MapActionProcedure() = default;
  virtual MapActionTable build_map_action_table(const tag::MapActions& actions);
  // Runs action `index` once in `world`, queueing its camera moves in the table.
  virtual ClientResult<void> update_map_actions(MapActionTable& table, sim::SimWorld& world, std::uint64_t index);
};

// Errors: the decoder's own, "no map action {}", "map action {} is not 'obmo'", the run's own and
// "map action {} recorded no camera run". Nothing outside the hook's scratch world changes.
ClientResult<CameraAction> run_obmo_trigger(std::span<const std::uint8_t> mesh, std::uint64_t index);
ClientResult<CameraAction> run_obmo_trigger(std::span<const std::uint8_t> mesh, std::uint64_t index,
                                            MapActionProcedure& procedure);

}  // namespace tamarack::client
