#pragma once
// Timed effects on placed models, started by map actions and explosions and stepped once a tick:
// fades, scale changes, spins and changes of a model's keyed values, an optional projectile at
// the start and a map action at the end.

#include <array>
#include <cstdint>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

struct EngineWorld;
struct MapActions;

inline constexpr std::size_t kMaxModelEffects = 16;

inline constexpr std::uint16_t kEffectFadeOut = 0x01;
inline constexpr std::uint16_t kEffectFadeIn = 0x02;
inline constexpr std::uint16_t kEffectRemoveModel = 0x04;
inline constexpr std::uint16_t kEffectScale = 0x08;
inline constexpr std::uint16_t kEffectProjectile = 0x10;
inline constexpr std::uint16_t kEffectTurnAround = 0x20;

// What a starter asks for.
struct ModelEffectSpec {
  std::int32_t end_value = -1;    // -1: the start value
  std::int32_t start_value = -1;  // -1: the model's current state word
  std::int16_t key = -1;
  std::array<std::int16_t, 2> scale{512, 512};  // from, to; with kEffectScale
  WorldPoint projectile_start;
  common::TagId projectile;  // with kEffectProjectile
  std::uint16_t flags = 0;
  std::int16_t duration = 0;
  std::array<std::int16_t, 2> spin{};
  std::int16_t key_to = 0;
};

struct ModelEffectStart {
  bool started = false;
  // The caller runs the map actions of the effect's action id at once (when that id is not 0).
  bool run_action_now = false;

  friend bool operator==(const ModelEffectStart&, const ModelEffectStart&) = default;
};

// Starts an effect on model `model_id` in the world's list, or turns around the last one running
// on it (kEffectTurnAround). "no record of model {}" with code 249 (start) or 250 (turn-around).
EngineResult<ModelEffectStart> start_model_effect(EngineWorld& world, std::int16_t model_id, std::int32_t action_id,
                                                  const ModelEffectSpec& asked, EngineRng rng);

// One tick of every running effect of `effects` in list order; an ended effect succeeds the map
// action that asked for it in `actions` (when given, with `value` as the tick), sets its final
// values and frees its entry. The
// first failure ends the step: "no record of model {}" with code 246 (progress), 247 (end
// values) or 251 (spin), 248 from the orientation, or the map action's error.
EngineResult<void> step_model_effects(EngineWorld& world, std::vector<ModelEffect>& effects, MapActions* actions,
                                      EngineRng rng, std::uint32_t value);

}  // namespace tamarack::sim
