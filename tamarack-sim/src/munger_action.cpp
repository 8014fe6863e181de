#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_writers.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint32_t kMungerEditsPoolSite = 284;
constexpr std::uint32_t kMungerDeletesItselfSite = 285;
constexpr std::uint32_t kMungerReadsPastEndSite = 286;

// `areb` resets actions only in games from this version on.
constexpr std::int32_t kMungerResetVersion = 1721;

// Run-time flags an `areb` reset clears: active, succeeded, has been activated, just activated.
constexpr std::uint32_t kMungerResetFlags = 0x1E0;

constexpr std::array<common::FourCC, 9> kMungerOperations = {"aact", "adea", "asuc", "adel", "areb",
                                                             "pdel", "pins", "prep", "papp"};

bool munger_names_operation(common::FourCC code) noexcept {
  return std::ranges::find(kMungerOperations, code) != kMungerOperations.end();
}

// The values a parameter holds: its declared count, never more than its slots.
std::size_t munger_value_count(const MapActionParam& param) noexcept {
  if (param.count <= 0) return 0;
  return std::min(static_cast<std::size_t>(param.count), param.values.size());
}

// The first of the munger's parameters at or after `from` holding a value.
std::optional<std::size_t> munger_next_with_values(const MapAction& munger, std::size_t from) noexcept {
  for (std::size_t i = from; i < munger.params.size(); ++i) {
    if (munger_value_count(munger.params[i]) >= 1) return i;
  }
  return std::nullopt;
}

void munger_remove_params(MapAction& target, common::FourCC code, std::uint16_t kind) {
  std::erase_if(target.params, [&](const MapActionParam& p) { return p.code == code && p.kind == kind; });
}

EngineResult<void> munger_reset_action(MapActions& actions, std::size_t target, MapActionContext& context) {
  MapAction& action = actions.actions[target];
  std::erase_if(action.params, [](const MapActionParam& p) { return p.code[0] == '#'; });
  action.flags &= ~kMungerResetFlags;
  if ((action.flags & kMapActionInitiallyActive) == 0) return {};
  return activate_map_action(actions, true, target, context, 0);
}

}  // namespace

// The action table edited as a program: each action-reference parameter names an operation and
// its targets; editing operations take the next parameters as their material. The walk reads the
// munger's own list afresh at every value, because its operations may edit that very list and
// recorded games play back what such edits made the walk read next.
MapActionHandlerResult update_munger_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  const bool acting = context.engine.gameplay_version >= 1;
  std::size_t p = 0;
  for (;;) {
    const std::size_t n = actions.actions[index].params.size();
    if (p >= n) return MapActionResult{0};
    const std::optional<std::size_t> found = munger_next_with_values(actions.actions[index], p);
    if (!found) return MapActionResult{0};
    const std::size_t i = *found;
    p = i + 1;
    if (actions.actions[index].params[i].kind != kParamAction) continue;
    common::FourCC name = actions.actions[index].params[i].code;
    std::int32_t c = actions.actions[index].params[i].count;
    std::int32_t k = 0;
    bool next_parameter = false;
    while (!next_parameter && k < c) {
      const std::vector<MapActionParam>& own = actions.actions[index].params;
      if (i >= own.size() || own[i].kind != kParamAction ||
          static_cast<std::size_t>(k) >= munger_value_count(own[i])) {
        if (munger_names_operation(name)) {
          return std::unexpected(EngineError{"munger_action_proc reads an edited list past its end under a name that acts",
                                             kMungerReadsPastEndSite});
        }
        if (i >= own.size() || own[i].kind != kParamAction) {
          next_parameter = true;
        } else {
          ++k;
        }
        continue;
      }
      const auto h = static_cast<std::int16_t>(own[i].values[static_cast<std::size_t>(k)]);
      ++k;
      // An identifier of 0 names no action.
      const std::optional<std::size_t> target = find_map_action_by_id(actions, h);
      if (!target) continue;

      if (name == common::FourCC("areb")) {
        if (context.engine.gameplay_version >= kMungerResetVersion) {
          if (auto reset = munger_reset_action(actions, *target, context); !reset) return std::unexpected(reset.error());
        }
        continue;
      }
      if (!acting) continue;
      if (name == common::FourCC("aact")) {
        if (auto r = activate_map_action(actions, true, *target, context, 0); !r) return std::unexpected(r.error());
      } else if (name == common::FourCC("adea")) {
        if (auto r = deactivate_map_action(actions, true, *target, context, 0); !r) return std::unexpected(r.error());
      } else if (name == common::FourCC("asuc")) {
        if (auto r = succeed_map_action(actions, *target, context); !r) return std::unexpected(r.error());
      } else if (name == common::FourCC("adel")) {
        if (*target == index) {
          return std::unexpected(EngineError{"munger_action_proc deletes its own action", kMungerDeletesItselfSite});
        }
        actions.actions[*target].id = 0;
      } else if (name == common::FourCC("pdel") || name == common::FourCC("pins") || name == common::FourCC("prep") ||
                 name == common::FourCC("papp")) {
        const std::optional<std::size_t> q = munger_next_with_values(actions.actions[index], p);
        if (!q) {
          p = n;
          continue;
        }
        if (name == common::FourCC("papp")) {
          return std::unexpected(EngineError{
              "munger_action_proc 'papp': the append proc appends from the target's own array, by a pointer the "
              "pool's move leaves stale",
              kMungerEditsPoolSite});
        }
        // A copy: the target may be the munger itself, whose list the edit reshapes.
        const MapActionParam material = actions.actions[index].params[*q];
        if (name != common::FourCC("pins")) munger_remove_params(actions.actions[*target], material.code, material.kind);
        if (name != common::FourCC("pdel")) append_parameter_copy(actions, *target, material);
        p = *q + 1;
        name = material.code;
        c = material.count;
      }
    }
  }
}

}  // namespace tamarack::sim
