#pragma once
// The world's per-monster state beside the engine's monster (`MonsterExtras`): the movement
// model the simulation moves the unit with, and the body values (unit tag, team, render-space
// position, vitality, facing in 512 steps) that explosions and the client read. Also the
// conversions the extras are filled with, and the hand-over of the movement models to the
// engine's state list.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/deterministic_hash.hpp"
#include "tamarack/sim/monster_header.hpp"

namespace tamarack::sim {

struct Monster;

// 16.16 fixed point.
using Fixed16 = std::int32_t;
inline constexpr Fixed16 kFixed16One = 0x10000;

// A point in render space: x to the right, height up, z the second horizontal axis.
struct RenderPoint {
  Fixed16 x = 0;
  Fixed16 height = 0;
  Fixed16 z = 0;

  friend bool operator==(const RenderPoint&, const RenderPoint&) = default;
};

// Engagement states.
inline constexpr std::uint8_t kEngagementIdle = 0;
inline constexpr std::uint8_t kEngagementMoving = 1;
inline constexpr std::uint8_t kEngagementLeftAlone = 3;  // the engine leaves the unit alone

struct MonsterExtras {
  // Present once a movement model was built and bound to an engine monster; a unit without one
  // is moved by nothing but its render position.
  std::optional<MovementModel> movement_model;
  // Filled by the movement and combat code.
  std::vector<PathPoint> extra_path;
  std::array<std::uint32_t, 2> path_words{};
  std::uint16_t monster_values_set = 0;
  std::uint16_t scale = 0;           // 256 = 1.0
  std::uint16_t whole_vitality = 0;  // vitality in whole units, 0..32767
  std::uint16_t permutation = 0;
  std::uint32_t monster_id = 0;
  common::TagId unit_tag;
  RenderPoint render_position;
  std::array<std::uint32_t, 2> combat_words{};  // filled by the combat code
  Fixed16 vitality = 0;                          // the engagement count: positive while the unit takes part
  Fixed16 maximum_vitality = 0;
  Fixed16 unit_constant = 0;
  std::uint16_t facing_512 = 0;  // 512 steps a turn, turned the other way from the engine's facing
  std::uint8_t listing = 0;      // 1: listed for the map actions
  std::uint8_t engagement_state = kEngagementIdle;
  std::uint8_t team = 0;
  // The engine monster's index, its class code and model-state word, and whether the write-back
  // copies that word from the monster.
  std::uint64_t monster_index = 0;
  common::TagId class_code;
  std::uint16_t model_state_word = 0;
  std::uint8_t copies_model_state = 0;
  std::uint16_t flag_word = 0;  // bit 0x04: the unit stands on the surface rather than the ground
  // Set by an attack order: whether it named a target, and the first target.
  std::uint8_t attack_has_target = 0;
  std::uint32_t attack_target = 0;
  // Values a unit carried over from an earlier game.
  std::uint8_t carried_over = 0;
  std::uint16_t carried_a = 0;
  std::uint16_t carried_b = 0;
  std::int16_t carried_c = 0;

  // A unit without a movement model is of kind 2.
  bool has_movement_model() const noexcept { return movement_model.has_value(); }

  friend bool operator==(const MonsterExtras&, const MonsterExtras&) = default;
};

// The world's extras by monster id (a monster's 16-bit id, or an id given to a unit placement
// without an engine monster; never 0).
using MonsterExtrasMap = DeterministicHashMap<std::uint32_t, MonsterExtras, MonsterIdHash>;

// A fresh record: no movement model, the unit type's default vitality (also its maximum) and
// unit constant, everything else zero.
MonsterExtras new_monster_extras_record(std::uint32_t monster_id, common::TagId unit_tag, std::uint8_t team,
                                        RenderPoint position);

// Copies the monster's body values in: scale clamped to 0..65535, vitality to 0..32767 whole
// units, permutation; maximum vitality from the low 16 bits of the body's (0 when not positive).
void copy_monster_values(MonsterExtras& extras, const Monster& monster) noexcept;

// Fills `slots` with one entry per monster: the movement model of every monster (id not 0) whose
// extras have a positive vitality and are not left alone, taken out of the extras (the write-back
// after the step returns it); none for the others.
void collect_monster_extras(std::span<const Monster> monsters, MonsterExtrasMap& extras,
                            std::vector<std::optional<MovementModel>>& slots);

// Render float to 16.16: × 65536, ± 0.5, truncated toward zero, saturated; NaN gives 0.
Fixed16 fixed16_from_float(float value) noexcept;

// The engine's 65536-step facing as a 512-step facing turned the other way.
constexpr std::uint16_t facing_512_of(std::uint16_t facing) noexcept {
  return static_cast<std::uint16_t>((256 - (facing >> 7)) & 511);
}

// The monster's team as the extras keep it: 0 unless it is 1 or more.
constexpr std::uint8_t extras_team(std::int16_t team) noexcept {
  return team >= 1 ? static_cast<std::uint8_t>(team) : std::uint8_t{0};
}

}  // namespace tamarack::sim
