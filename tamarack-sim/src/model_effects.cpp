#include "tamarack/sim/model_effects.hpp"

#include <fmt/format.h>

#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_seams.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/model_placement.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_geometry.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint32_t kProgressSite = 246;
constexpr std::uint32_t kEndValuesSite = 247;
constexpr std::uint32_t kStartSite = 249;
constexpr std::uint32_t kTurnAroundSite = 250;
constexpr std::uint32_t kSpinSite = 251;

bool effect_running(const ModelEffect& effect) noexcept { return (effect.active & 0xFFu) != 0; }

EngineResult<ModelRecord*> effect_model(EngineWorld& world, std::int16_t model_id, std::uint32_t site) {
  if (model_id < 0 || static_cast<std::size_t>(model_id) >= world.model_records.size()) {
    return std::unexpected(EngineError{fmt::format("no record of model {}", model_id), site});
  }
  return &world.model_records[static_cast<std::size_t>(model_id)];
}

// The model's keyed values live with its geometry; a model without a geometry key has none.
std::vector<std::array<std::uint16_t, 2>>* keyed_values(EngineWorld& world, const ModelRecord& model) {
  if (!model.geometry_key) return nullptr;
  return world.geometry_cache.find(*model.geometry_key);
}

void set_keyed_values(EngineWorld& world, const ModelRecord& model, std::int16_t key, std::int32_t value) {
  auto* pairs = keyed_values(world, model);
  if (pairs == nullptr) return;
  for (std::array<std::uint16_t, 2>& pair : *pairs) {
    if (pair[0] == static_cast<std::uint16_t>(key)) pair[1] = static_cast<std::uint16_t>(value);
  }
}

void drop_free_tail(std::vector<ModelEffect>& effects) {
  while (!effects.empty() && !effect_running(effects.back())) effects.pop_back();
}

// The effect's projectile, made at its start point through the engine host.
EngineResult<void> launch_effect_projectile(EngineWorld& world, const ModelEffectSpec& asked, EngineRng rng) {
  EngineWorldHost host(world, rng);
  ProjectileRequest request;
  request.definition = asked.projectile;
  request.point = asked.projectile_start;
  auto made = new_projectile(host, request);
  if (!made) return std::unexpected(made.error());
  return {};
}

// The value between `from` and `to` that `elapsed` ticks of `duration` have reached, truncating.
std::int32_t effect_share(std::int16_t from, std::int16_t to, std::uint16_t elapsed, std::int16_t duration) {
  return from + (std::int32_t{to} - from) * elapsed / duration;
}

EngineResult<void> step_running_effect(EngineWorld& world, ModelEffect& effect) {
  const std::int16_t m = effect.model_id;
  const bool spinning = effect.spin[0] != 0 || effect.spin[1] != 0;
  if (spinning) {
    auto model = effect_model(world, m, kSpinSite);
    if (!model) return std::unexpected(model.error());
    for (std::size_t k = 0; k < 2; ++k) {
      (*model)->turn_words[k] = static_cast<std::uint16_t>((*model)->turn_words[k] + static_cast<std::uint16_t>(effect.spin[k]));
    }
  }
  if (effect.duration == -1) {
    if (spinning) return apply_model_orientation(world, m);
    return {};
  }
  auto found = effect_model(world, m, kProgressSite);
  if (!found) return std::unexpected(found.error());
  ModelRecord& model = **found;
  const auto progress =
      static_cast<std::uint16_t>(std::uint32_t{effect.elapsed} * 65535u / static_cast<std::uint32_t>(effect.duration));
  model.progress_word = progress;
  if ((effect.flags & kEffectFadeOut) != 0) model.opacity_word = static_cast<std::uint16_t>(~progress);
  if ((effect.flags & kEffectFadeIn) != 0) model.opacity_word = progress;
  if ((effect.flags & kEffectScale) != 0) {
    model.scale_word = static_cast<std::uint16_t>(effect_share(effect.scale_from, effect.scale_to, effect.elapsed, effect.duration));
  }
  if (effect.key != -1) {
    set_keyed_values(world, model, effect.key, effect_share(effect.key_from, effect.key_to, effect.elapsed, effect.duration));
  }
  if (spinning || (effect.flags & kEffectScale) != 0) return apply_model_orientation(world, m);
  return {};
}

EngineResult<void> end_effect(EngineWorld& world, std::vector<ModelEffect>& effects, std::size_t i,
                              MapActions* actions, EngineRng rng, std::uint32_t value) {
  const ModelEffect effect = effects[i];
  if (actions != nullptr && effect.action_id != -1 && (effect.action_id & 0xFFFF) != 0) {
    // The effect's end fulfils the action that asked for it.
    if (const auto a = find_map_action_by_id(*actions, static_cast<std::int16_t>(effect.action_id))) {
      MapActionContext context{world, rng, static_cast<std::int32_t>(value)};
      if (auto succeeded = succeed_map_action(*actions, *a, context); !succeeded) return succeeded;
    }
  }
  auto found = effect_model(world, effect.model_id, kEndValuesSite);
  if (!found) return std::unexpected(found.error());
  ModelRecord& model = **found;
  if ((effect.flags & kEffectFadeOut) != 0) model.opacity_word = 0;
  if ((effect.flags & kEffectFadeIn) != 0) model.opacity_word = 65535;
  model.state_current = static_cast<std::uint16_t>(effect.final_value);
  model.state_target = static_cast<std::uint16_t>(effect.final_value);
  model.progress_word = 0;
  if ((effect.flags & kEffectScale) != 0) model.scale_word = static_cast<std::uint16_t>(effect.scale_to);
  if (effect.key != -1) set_keyed_values(world, model, effect.key, effect.key_to);
  if ((effect.flags & kEffectRemoveModel) != 0) remove_model_record(world, static_cast<std::uint16_t>(effect.model_id));
  // A map action run above may have changed the list; the entry is found by its index still.
  if (i < effects.size()) effects[i].active = 0;
  drop_free_tail(effects);
  if ((effect.flags & kEffectRemoveModel) == 0 && (effect.flags & kEffectScale) != 0) {
    return apply_model_orientation(world, effect.model_id);
  }
  return {};
}

}  // namespace

EngineResult<ModelEffectStart> start_model_effect(EngineWorld& world, std::int16_t model_id, std::int32_t action_id,
                                                  const ModelEffectSpec& asked, EngineRng rng) {
  std::vector<ModelEffect>& effects = world.model_effects;
  const bool has_action = action_id != -1;
  if ((asked.flags & kEffectTurnAround) != 0) {
    for (std::size_t k = effects.size(); k-- > 0;) {
      ModelEffect& effect = effects[k];
      if (!effect_running(effect) || effect.model_id != model_id) continue;
      if (asked.end_value == -1) return ModelEffectStart{};
      auto model = effect_model(world, model_id, kTurnAroundSite);
      if (!model) return std::unexpected(model.error());
      (*model)->state_current = static_cast<std::uint16_t>(effect.final_value);
      (*model)->state_target = static_cast<std::uint16_t>(asked.end_value);
      effect.active = 1;
      effect.elapsed = static_cast<std::uint16_t>(effect.duration - effect.elapsed);
      effect.final_value = static_cast<std::int16_t>(asked.end_value);
      return ModelEffectStart{};
    }
  }

  std::size_t slot = 0;
  while (slot < effects.size() && effect_running(effects[slot])) ++slot;
  if (slot == effects.size()) {
    if (effects.size() >= kMaxModelEffects) return ModelEffectStart{false, has_action};
    effects.emplace_back();
  }
  if (model_id == -1 || asked.duration < 0) {
    effects[slot].active = 0;
    drop_free_tail(effects);
    return ModelEffectStart{false, has_action};
  }
  auto found = effect_model(world, model_id, kStartSite);
  if (!found) {
    effects[slot].active = 0;
    drop_free_tail(effects);
    return std::unexpected(found.error());
  }
  ModelRecord& model = **found;
  if (asked.start_value != -1) model.state_current = static_cast<std::uint16_t>(asked.start_value);
  model.state_target = asked.end_value == -1 ? model.state_current : static_cast<std::uint16_t>(asked.end_value);
  std::int16_t key_from = 0;
  if (const auto* pairs = keyed_values(world, model)) {
    for (const std::array<std::uint16_t, 2>& pair : *pairs) {
      if (pair[0] == static_cast<std::uint16_t>(asked.key)) {
        key_from = static_cast<std::int16_t>(pair[1]);
        break;
      }
    }
  }

  ModelEffect& effect = effects[slot];
  effect.active = 1;
  effect.action_id = action_id;
  effect.scale_from = (asked.flags & kEffectScale) != 0 ? asked.scale[0] : std::int16_t{512};
  effect.scale_to = (asked.flags & kEffectScale) != 0 ? asked.scale[1] : std::int16_t{512};
  effect.model_id = model_id;
  effect.elapsed = 0;
  effect.flags = asked.flags;
  effect.duration = asked.duration;
  effect.spin = asked.spin;
  effect.final_value = static_cast<std::int16_t>(model.state_target);
  effect.key = asked.key;
  effect.key_from = key_from;
  effect.key_to = asked.key_to;

  if ((asked.flags & kEffectProjectile) == 0) return ModelEffectStart{true, false};
  if (world.tag_tables.projectiles.find(asked.projectile) == nullptr) return ModelEffectStart{true, has_action};
  if (auto launched = launch_effect_projectile(world, asked, rng); !launched) return std::unexpected(launched.error());
  return ModelEffectStart{true, false};
}

EngineResult<void> step_model_effects(EngineWorld& world, std::vector<ModelEffect>& effects, MapActions* actions,
                                      EngineRng rng, std::uint32_t value) {
  for (std::size_t i = 0; i < effects.size(); ++i) {
    ModelEffect& effect = effects[i];
    if (!effect_running(effect) || effect.model_id == -1) continue;
    effect.elapsed = static_cast<std::uint16_t>(effect.elapsed + 1);
    if (effect.duration == -1 || std::int32_t{effect.elapsed} < effect.duration) {
      if (auto stepped = step_running_effect(world, effect); !stepped) return stepped;
    } else if (auto ended = end_effect(world, effects, i, actions, rng, value); !ended) {
      return ended;
    }
  }
  return {};
}

}  // namespace tamarack::sim
