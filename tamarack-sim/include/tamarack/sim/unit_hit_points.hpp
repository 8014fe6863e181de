#pragma once
// Units that keep whole hit points (those placed with a class code, whose `MonsterExtras` the
// world keeps): the projectile group that shows such a unit's death, chosen by the death's
// animation code from its engine definition or its class record. The record's starting values
// are `new_monster_extras_record`'s.

#include <cstdint>
#include <optional>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/explosions.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

// The life state of a dead unit's extras.
inline constexpr std::uint8_t kLifeStateDead = kEngagementLeftAlone;

inline constexpr std::uint32_t kDeathGroupSite = 96;

// The three death groups a unit can show.
struct DeathGroups {
  std::optional<common::TagId> ordinary;
  std::optional<common::TagId> violent;
  std::optional<common::TagId> fire;

  friend bool operator==(const DeathGroups&, const DeathGroups&) = default;
};

// The death groups a monster definition's tag names (fire at byte 60, violent at 404, ordinary at
// 420; all ones is none); a tag too short for a field has none there.
DeathGroups definition_death_groups(const MonsterDefinition& definition) noexcept;

// The group an animation code picks: 38 the ordinary group else the violent one, 39 the violent
// one else the ordinary one, 41 the fire group only; none for any other code.
std::optional<common::TagId> choose_death_group(const DeathGroups& groups, std::uint8_t animation_code) noexcept;

// The group flags of a death by the definition: 0x20 for its flag 0x0200, 0x100 for type 10, 0x08
// for type 8 and for type 9 unless the death is by fire.
std::uint32_t death_group_flags(const tag::DamageDefinition& definition, std::uint8_t animation_code) noexcept;
// 0 with the definition's flag 0x1000, else min((impulse factor × amount) >> 12, 256).
std::int32_t death_group_impulse(const tag::DamageDefinition& definition, std::int32_t amount) noexcept;

// A host value handed on by the engine's unit hit (a presence word and the value).
struct DeathGroupHostValue {
  std::uint32_t present = 0;
  std::uint32_t value = 0;

  friend bool operator==(const DeathGroupHostValue&, const DeathGroupHostValue&) = default;
};

// Launches the group that shows the unit's death. With `engine_monster` (and a unit id that is not
// 0) the first engine monster with the id names the groups, else the unit's class record does;
// no groups, no record or a class with undescribed groups spawn nothing. Errors (96): "death group
// {}: unit {} has no engine object", "death group {}: the damage point is not modelled"; the
// group's own error is returned as it is.
EngineResult<void> spawn_death_group(SimWorld& world, std::uint32_t tick, std::uint32_t unit_id,
                                     std::uint8_t animation_code, const tag::DamageDefinition& definition,
                                     std::int32_t amount, const std::optional<WorldPoint>& point, bool engine_monster,
                                     DeathGroupHostValue host_value = {});

}  // namespace tamarack::sim
