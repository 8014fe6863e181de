#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_action_writers.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

constexpr std::size_t kDelayMaxSubjects = 400;
constexpr std::uint32_t kDelayRandomSite = 103;
constexpr std::uint32_t kDelayTimesShortSite = 104;
constexpr std::int32_t kDelayReleased = -1;

// The subjects still in play, as their 16-bit ids in the parameter's order.
std::vector<std::int16_t> delay_subjects(const MapActions& actions, std::size_t index, const EngineWorld& engine) {
  std::vector<std::int16_t> ids;
  for (const std::int32_t value : map_action_param_values(actions, index, "subj", kParamMonster, kDelayMaxSubjects)) {
    const auto id = static_cast<std::uint16_t>(value);
    const std::optional<std::uint64_t> monster = find_monster_by_id(engine, id);
    if (!monster || (engine.monsters[*monster].flags & kMonsterRemoved) != 0) continue;
    ids.push_back(static_cast<std::int16_t>(id));
  }
  return ids;
}

// The action's own release times (links are not followed; any count).
std::optional<std::size_t> delay_times_param(const MapAction& action) {
  for (std::size_t i = 0; i < action.params.size(); ++i) {
    if (action.params[i].code == common::FourCC("#del") && action.params[i].kind == kParamInt) return i;
  }
  return std::nullopt;
}

}  // namespace

MapActionHandlerResult update_delay_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;
  if (find_map_action_param(actions, index, 0, "subj", true, kParamMonster) == nullptr) return MapActionResult{0};
  const std::vector<std::int16_t> subjects = delay_subjects(actions, index, engine);
  const auto m = static_cast<std::int32_t>(subjects.size());
  const std::optional<std::int32_t> time = map_action_param_int(actions, index, "time", kParamFixed);
  if (m == 0 || !time) return MapActionResult{0};

  // Seconds (16.16) to ticks, the negative product biased as the engine's shift did.
  const std::int32_t product = math::wrap_mul_i32(*time, 30);
  const std::int32_t ticks = math::asr_i32(product < 0 ? math::wrap_add_i32(product, 0xFFFE) : product, 16);
  const std::int32_t now = context.tick;

  if (!delay_times_param(actions.actions[index])) {
    if (!replace_parameter(actions, index, "#del", kParamInt)) return MapActionResult{0};
    const bool spread = map_action_flag(actions, index, "dist");
    for (std::int32_t i = 0; i < m; ++i) {
      std::int32_t at = now;
      if (spread) {
        at = math::wrap_add_i32(now, math::trunc_div_i32(math::wrap_mul_i32(ticks, i + 1), m));
      } else if (product > 0xFFFF) {
        const auto r = static_cast<std::int32_t>(engine_random(context.rng, kDelayRandomSite) & 0xFFFFu);
        at = math::wrap_add_i32(now, math::asr_i32(math::wrap_mul_i32(ticks, r), 16));
      }
      const std::int32_t slot[] = {at};
      append_parameter_values(actions, index, slot);
    }
    return MapActionResult{0};
  }

  const std::optional<std::int32_t> result_id = map_action_param_int(actions, index, "resu", kParamAction);
  if (!result_id) return MapActionResult{0};
  const std::optional<std::size_t> target = find_map_action_by_id(actions, static_cast<std::int16_t>(*result_id));
  if (!target) return MapActionResult{0};

  const std::size_t times_at = *delay_times_param(actions.actions[index]);
  std::vector<std::int32_t> times;
  {
    const MapActionParam& held = actions.actions[index].params[times_at];
    const std::size_t count = held.count < 0 ? 0 : std::min(static_cast<std::size_t>(held.count), held.values.size());
    if (count < static_cast<std::size_t>(m)) {
      return std::unexpected(EngineError{
          fmt::format("delay_action_proc: {} subjects, '#del' of action {} has {}", m, index, std::max<int>(held.count, 0)),
          kDelayTimesShortSite});
    }
    times.assign(held.values.begin(), held.values.begin() + m);
  }

  bool all_released = true;
  std::vector<std::int32_t> released;
  for (std::int32_t i = 0; i < m; ++i) {
    std::int32_t& at = times[static_cast<std::size_t>(i)];
    if (at == kDelayReleased) continue;
    all_released = false;
    if (at >= now) continue;
    at = kDelayReleased;
    released.push_back(subjects[static_cast<std::size_t>(i)]);
  }
  {
    MapActionParam& held = actions.actions[index].params[times_at];
    held.values = times;
    held.count = static_cast<std::int16_t>(m);
  }

  if (!released.empty()) {
    const std::optional<std::int32_t> type = map_action_param_int(actions, index, "type", kParamField);
    const common::FourCC code = type ? common::FourCC::from_be(static_cast<std::uint32_t>(*type)) : common::FourCC("subj");
    if (replace_parameter(actions, *target, code, kParamMonster)) {
      for (const std::int32_t id : released) {
        const std::int32_t slot[] = {id};
        append_parameter_values(actions, *target, slot);
      }
    }
    if (auto activated = activate_map_action(actions, true, *target, context, 0); !activated) {
      return std::unexpected(activated.error());
    }
  }
  return all_released ? kMapActionResultSucceeded : MapActionResult{0};
}

}  // namespace tamarack::sim
