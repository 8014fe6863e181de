#include "tamarack/sim/game_flow_actions.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/game_clock.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/monster_commands.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/pick_up.hpp"
#include "tamarack/sim/scoring_flags.hpp"
#include "tamarack/sim/visibility.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {

namespace {

using common::FourCC;

constexpr std::int32_t kFlowTicksPerSecond = 30;
constexpr std::int32_t kFlowVersionTeamPlayers = 1511;
constexpr std::uint16_t kFlowPhasePlanning = 0;
// A sorted reference in this state is not a candidate for `pick`.
constexpr std::uint8_t kFlowPickSkippedState = 1;

// The flag pass with the tick as both its tick and its next tick; the pass leaves its error in the
// world's pending warning, which is taken back out as this update's error when it was empty before.
EngineResult<void> game_flow_scoring_update(EngineWorld& engine, MapActionContext& context) {
  const bool already_held = engine.pending_warning.has_value();
  const auto tick = static_cast<std::uint32_t>(context.tick);
  update_flag_state(engine, tick, tick, context.rng);
  if (!already_held && engine.pending_warning) {
    return std::unexpected(*std::exchange(engine.pending_warning, std::nullopt));
  }
  return {};
}

// The outcome guard is cleared first so that the recorded result keeps the end-game team.
EngineResult<void> game_flow_end_game(EngineWorld& engine, MapActionContext& context) {
  engine.outcome_guard = 0;
  if (auto scored = game_flow_scoring_update(engine, context); !scored) return scored;
  end_game_with_result(engine, false, context.tick, engine.game_options);
  return {};
}

// `noce`: the end-game team's monsters do not celebrate.
void game_flow_mark_no_celebration(EngineWorld& engine) {
  for (Monster& m : engine.monsters) {
    if (m.id != 0 && m.team == engine.winner) m.flags |= kMonsterNoCelebration;
  }
}

}  // namespace

bool comparison_triple_holds(const MapActions& actions, std::size_t index, FourCC equal, FourCC below, FourCC above,
                             std::int32_t value) {
  if (const auto v = map_action_param_int(actions, index, equal, kParamInt); v && value != *v) return false;
  if (const auto v = map_action_param_int(actions, index, below, kParamInt); v && !(value < *v)) return false;
  if (const auto v = map_action_param_int(actions, index, above, kParamInt); v && !(value > *v)) return false;
  return true;
}

MapActionHandlerResult run_end_game_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;
  // Once the light side's end has run the game is not ended again.
  if (engine.winner == 0) return 0;
  const bool light = map_action_flag(actions, index, "ligh");
  engine.winner = light ? 0 : 1;
  if (auto ended = game_flow_end_game(engine, context); !ended) return std::unexpected(std::move(ended.error()));
  if (light) engine.end_result_word = map_action_flag(actions, index, "fail") ? 2 : 1;
  if (map_action_flag(actions, index, "noce")) game_flow_mark_no_celebration(engine);
  return 0;
}

MapActionHandlerResult run_end_game_2_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;
  if (engine.end_result_word != 0) return 0;
  if (const auto team = map_action_param_int(actions, index, "team", kParamInt)) {
    engine.winner = static_cast<std::int16_t>(*team);
  }
  if (map_action_flag(actions, index, "susp")) {
    engine.world_flags |= kEndSuspended;
    return 0;
  }
  engine.world_flags &= ~kEndSuspended;
  if (auto ended = game_flow_end_game(engine, context); !ended) return std::unexpected(std::move(ended.error()));
  if (map_action_flag(actions, index, "noce")) game_flow_mark_no_celebration(engine);
  return 0;
}

MapActionHandlerResult run_plan_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  const std::uint16_t phase = context.engine.game_state;
  bool ok = !map_action_flag(actions, index, "plan") || phase != kFlowPhasePlanning;
  if (map_action_flag(actions, index, "deth")) ok = ok && phase == kGameEnding;
  if (map_action_flag(actions, index, "over") && phase != kGameResultRecorded) return 0;
  if (const auto time = map_action_param_int(actions, index, "time", kParamInt)) {
    if (math::wrap_mul_i32(*time, kFlowTicksPerSecond) < context.tick) return 0;
  }
  return ok ? kMapActionResultSucceeded : 0;
}

MapActionHandlerResult run_player_count_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  const PlayersRecord& players = context.engine.players_record;
  const auto teams = static_cast<std::int32_t>(players.teams.size());
  if (!comparison_triple_holds(actions, index, "tc_=", "tc_<", "tc_>", teams)) return 0;
  const bool counts_players = map_action_param_int(actions, index, "pc_=", kParamInt) ||
                              map_action_param_int(actions, index, "pc_<", kParamInt) ||
                              map_action_param_int(actions, index, "pc_>", kParamInt);
  if (!counts_players) return kMapActionResultSucceeded;
  std::int32_t team = -1;
  if (context.engine.gameplay_version >= kFlowVersionTeamPlayers) {
    team = map_action_param_int(actions, index, "team", kParamInt).value_or(-1);
  }
  // A slot with a non-zero status byte (`colour_mode`) is absent.
  const auto present = std::ranges::count_if(players.slots, [team](const PlayerSlot& slot) {
    return slot.colour_mode == 0 && (team == -1 || std::int32_t{slot.team} == team);
  });
  return comparison_triple_holds(actions, index, "pc_=", "pc_<", "pc_>", static_cast<std::int32_t>(present))
             ? kMapActionResultSucceeded
             : 0;
}

MapActionHandlerResult run_pick_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;
  const std::vector<std::uint64_t> pickers = map_action_param_monsters(engine, actions, index, "subj", kGameFlowSubjectLimit);
  if (pickers.empty()) return 0;
  struct PickTarget {
    std::int16_t reference = 0;
    std::int16_t object = 0;
  };
  std::vector<PickTarget> targets;
  std::optional<std::vector<WorldReferenceEntry>> references;
  for (const std::int32_t slot : map_action_param_values(actions, index, "obje", kParamObject, kPickObjectLimit)) {
    const auto object = static_cast<std::int16_t>(slot);
    if (object == 0) continue;
    if (fade_record_holds_object(engine, static_cast<std::uint16_t>(object))) {
      return std::unexpected(
          EngineError{fmt::format("pick: 'obje' names {}, a fade record's object", object), kPickFadeObjectCode});
    }
    if (!references) references = collect_sorted_world_refs(engine);
    const auto found = std::ranges::find_if(*references, [object](const WorldReferenceEntry& entry) {
      return entry.serial_word == object && entry.model_state != kFlowPickSkippedState;
    });
    if (found != references->end()) {
      targets.push_back(PickTarget{static_cast<std::int16_t>(found->model_handle), object});
    }
  }
  if (targets.empty()) return 0;
  const std::int32_t requester = actions.actions[index].id;
  for (std::size_t j = 0; j < pickers.size(); ++j) {
    const PickTarget& target = targets[j % targets.size()];
    const std::uint64_t picker[] = {pickers[j]};
    if (auto ordered = handle_pick_up_command(engine, requester, picker, target.reference, target.object); !ordered) {
      return std::unexpected(std::move(ordered.error()));
    }
  }
  // Succeeded later, by the pick-up hook, when a picker has taken its object.
  return 0;
}

MapActionHandlerResult run_general_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;
  const std::vector<std::uint64_t> subjects = map_action_param_monsters(engine, actions, index, "subj", kGameFlowSubjectLimit);
  if (subjects.empty()) return 0;
  const auto type = map_action_param_int(actions, index, "type", kParamInt);
  if (!type) return 0;
  const std::int32_t requester = actions.actions[index].id;
  const std::span<const std::uint64_t> all(subjects);
  for (std::size_t at = 0; at < all.size(); at += kGeneralCommandChunk) {
    const std::span<const std::uint64_t> chunk = all.subspan(at, std::min(kGeneralCommandChunk, all.size() - at));
    if (auto moved = run_pending_moves(engine); !moved) return std::unexpected(std::move(moved.error()));
    if (auto commanded = command_monster_general(engine, chunk, static_cast<std::uint16_t>(*type), requester,
                                                 engine.local_player, context.rng, context.tick);
        !commanded) {
      return std::unexpected(std::move(commanded.error()));
    }
  }
  return kMapActionResultSucceeded;
}

}  // namespace tamarack::sim
