#pragma once
// The handlers of the scripted map-action types that give orders, test units, edit the action
// table and steer the game's flow. Each is reached through the type dispatch with the table, the
// executing action's index and the context, and gives the result bits of one execution.

#include <cstddef>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

using MapActionHandlerResult = EngineResult<MapActionResult>;

// The error of a type whose handler does not exist (code 223).
EngineError map_action_proc_not_implemented(const MapActions& actions, std::size_t index);

// `atta` and `move`.
MapActionHandlerResult run_attack_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult run_move_action(MapActions& actions, std::size_t index, MapActionContext& context);
// `tuni`.
MapActionHandlerResult run_test_units(MapActions& actions, std::size_t index, MapActionContext& context);
// `geom`.
MapActionHandlerResult run_geometry_filter(MapActions& actions, std::size_t index, MapActionContext& context);
// `ctrl`.
MapActionHandlerResult run_unit_control(MapActions& actions, std::size_t index, MapActionContext& context);
// The game-flow types `endg`, `end2`, `plan`, `plyc`, `pick`, `gene`, and the input watch `snif`.
MapActionHandlerResult run_end_game_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult run_end_game_2_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult run_plan_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult run_player_count_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult run_pick_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult run_general_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult run_sniff_action(MapActions& actions, std::size_t index, MapActionContext& context);
// `mung`, `obco`, `dela`, `rout`, `look`.
MapActionHandlerResult update_munger_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult update_object_control_action(MapActions& actions, std::size_t index,
                                                    MapActionContext& context);
MapActionHandlerResult update_delay_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult update_rout_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult update_look_action(MapActions& actions, std::size_t index, MapActionContext& context);
// `moma`.
MapActionHandlerResult update_move_marker_action(MapActions& actions, std::size_t index, MapActionContext& context);

// `plat`, `squa`, and the platoon movements `plmo` and `plsc`.
MapActionHandlerResult run_platoon_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult run_squad_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult run_platoon_movement_action(MapActions& actions, std::size_t index, MapActionContext& context);

// The unit AI's `suic`, `assa`, `sham` and `surr`.
MapActionHandlerResult update_suicide_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult update_assassin_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult update_shaman_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult update_surround_action(MapActions& actions, std::size_t index, MapActionContext& context);

// `girl`.
MapActionHandlerResult update_guerrilla_action(MapActions& actions, std::size_t index, MapActionContext& context);

// The escort and band actions `lead`, `mele` and `foll`.
MapActionHandlerResult update_lead_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult update_melee_action(MapActions& actions, std::size_t index, MapActionContext& context);
MapActionHandlerResult update_follow_action(MapActions& actions, std::size_t index, MapActionContext& context);

// `legi`.
MapActionHandlerResult update_legion_action(MapActions& actions, std::size_t index, MapActionContext& context);

}  // namespace tamarack::sim
