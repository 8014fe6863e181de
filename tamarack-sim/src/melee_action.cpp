#include "tamarack/sim/melee_action.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_attacks.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

// The monsters up to `limit` values of a kind-2 parameter name, in list order.
std::vector<std::uint64_t> melee_monsters(const EngineWorld& engine, const MapActions& actions, std::size_t index,
                                          common::FourCC code) {
  std::vector<std::uint64_t> out;
  for (const std::int32_t value : map_action_param_values(actions, index, code, kParamMonster, kMeleeMaxUnits)) {
    if (const auto found = find_monster_by_id(engine, static_cast<std::uint16_t>(value))) out.push_back(*found);
  }
  return out;
}

}  // namespace

MapActionHandlerResult update_melee_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;
  MeleeState state;
  if (const auto stored = actions.melee_states.find(index); stored != actions.melee_states.end()) {
    state = stored->second;
  } else {
    state.formation = map_action_param_int(actions, index, "form", kParamInt).value_or(0);
    state.prefer = map_action_param_int(actions, index, "dith", kParamDistance).value_or(kMeleeDefaultPrefer);
    state.last_decision = 0;
  }

  const std::vector<std::uint64_t> subjects = melee_monsters(engine, actions, index, "subj");
  if (subjects.empty()) return kMapActionDeactivate;
  const std::vector<std::uint64_t> targets = melee_monsters(engine, actions, index, "obje");

  const MeleeTargetDecision decision = choose_melee_target_summary(
      engine, subjects, targets, MeleeTargetSettings{state.prefer, state.last_decision});
  switch (decision.decision) {
    case kMeleeEnemyNear:
      // A request the budget cannot take is dropped; the decision is kept all the same.
      queue_map_attack(engine, subjects, MapAttackArea{0, 0, 1, 0});
      state.last_decision = 1;
      break;
    case kMeleeMove: {
      const std::size_t count = std::min(decision.count, subjects.size());
      const PathPoint point{decision.x, decision.y};
      const std::uint64_t header = (std::uint64_t{static_cast<std::uint16_t>(state.formation)} << 16) | 0x08;
      if (auto ordered = command_monster_group(engine, std::span(subjects).first(count), std::span(&point, 1), header,
                                               kMapAttackRequester, engine.local_player);
          !ordered) {
        return std::unexpected(std::move(ordered.error()));
      }
      state.last_decision = 0;
      break;
    }
    default:
      state.last_decision = -1;
      break;
  }
  actions.melee_states[index] = state;
  return MapActionResult{0};
}

}  // namespace tamarack::sim
