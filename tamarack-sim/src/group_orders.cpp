#include "tamarack/sim/group_orders.hpp"

namespace tamarack::sim {

FormationDefinition formation_definition_for(const EngineWorld&, std::int16_t) noexcept { return {}; }

EngineResult<void> command_monster_group(EngineWorld&, std::span<const std::uint64_t>, std::span<const PathPoint>,
                                         std::uint64_t, std::int32_t, std::int16_t) {
  return {};
}

EngineResult<void> command_monster_group_centred(EngineWorld&, std::span<const std::uint64_t>,
                                                 std::span<const PathPoint>, std::uint64_t, std::int32_t,
                                                 std::int16_t, PathPoint) {
  return {};
}

EngineResult<GroupPlan> plan_group_targets(const EngineWorld&, std::span<const std::uint64_t>,
                                           std::span<const PathPoint>, std::uint64_t, std::int32_t, std::int32_t,
                                           std::int16_t) {
  return GroupPlan{};
}

PathPoint monster_group_centre(const EngineWorld&, std::span<const std::uint64_t>) { return {-1, -1}; }

EngineResult<GroupPreview> preview_group_targets(const EngineWorld&, std::span<const std::uint64_t>,
                                                 std::span<const PathPoint>, std::uint64_t) {
  return GroupPreview{};
}

std::uint16_t assign_monster_formation(EngineWorld&, std::span<const std::uint64_t>, std::uint16_t kind) {
  return kind;
}

void choose_header_formation(const EngineWorld&, std::span<const std::uint64_t>, MovementHeader&) {}

std::optional<std::vector<std::uint64_t>> match_monsters_to_targets(const EngineWorld&,
                                                                    std::span<const std::uint64_t>,
                                                                    std::span<const std::uint64_t>) {
  return std::nullopt;
}

}  // namespace tamarack::sim
