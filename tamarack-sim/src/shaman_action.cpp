// The shaman action: the first healer treats the ally whose vitality stands lowest against its
// maximum, below a threshold; with nobody to treat a fallback action runs instead.

#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_attacks.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

constexpr std::size_t kShamanMaxValues = 400;
constexpr std::uint32_t kShamanOrderFlags = 2;
constexpr std::int32_t kShamanWhole = 0x10000;

// The first monster of each non-zero identifier, removed monsters left out.
std::vector<std::uint64_t> shaman_resolve(const MapActions& actions, std::size_t index, common::FourCC code,
                                          const EngineWorld& engine) {
  std::vector<std::uint64_t> out;
  for (const std::int32_t value : map_action_param_values(actions, index, code, kParamMonster, kShamanMaxValues)) {
    const auto monster = find_monster_by_id(engine, static_cast<std::uint16_t>(value));
    if (!monster || (engine.monsters[*monster].flags & kMonsterRemoved) != 0) continue;
    out.push_back(*monster);
  }
  return out;
}

}  // namespace

MapActionHandlerResult update_shaman_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;
  const std::vector<std::uint64_t> healers = shaman_resolve(actions, index, "subj", engine);
  if (healers.empty()) return MapActionResult{0};
  const std::vector<std::uint64_t> allies = shaman_resolve(actions, index, "ally", engine);
  if (allies.empty()) return MapActionResult{0};
  const std::optional<std::int32_t> threshold = map_action_param_int(actions, index, "<vit", kParamFixed);
  if (!threshold) return MapActionResult{0};

  std::optional<std::uint64_t> patient;
  std::int32_t best = kShamanWhole;
  for (const std::uint64_t ally : allies) {
    const BodyRecord& body = engine.monsters[ally].body;
    const std::int32_t vitality = static_cast<std::int16_t>(body.vitality);
    const std::int32_t maximum = static_cast<std::int16_t>(body.maximum_vitality);
    const std::int32_t r = maximum == 0 ? 0 : math::trunc_div_i32(math::wrap_mul_i32(vitality, 65536), maximum);
    if (r < *threshold && r < best) {
      best = r;
      patient = ally;
    }
  }

  if (!patient) {
    const std::optional<std::int32_t> fallback = map_action_param_int(actions, index, "fall", kParamAction);
    if (fallback && *fallback != 0) {
      if (const auto target = find_map_action_by_id(actions, static_cast<std::int16_t>(*fallback))) {
        if (auto ran = execute_map_action(actions, *target, context); !ran) return std::unexpected(std::move(ran.error()));
      }
    }
    return MapActionResult{0};
  }

  const std::uint64_t healer[] = {healers.front()};
  const std::uint64_t target[] = {*patient};
  if (auto ordered = order_group_attack(engine, static_cast<std::int32_t>(index), kShamanOrderFlags, healer, target);
      !ordered) {
    return std::unexpected(std::move(ordered.error()));
  }
  return kMapActionResultSucceeded;
}

}  // namespace tamarack::sim
