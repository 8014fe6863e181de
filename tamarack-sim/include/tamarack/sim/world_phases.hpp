#pragma once
// Three phases of the world update whose logic is the update's own: lightning bolts strike in
// ascending key order and leave stains, expanding explosions grow and damage the victims they
// reach, and burning cells damage what stands on them every eighth tick and spread.

#include <cstdint>

#include "tamarack/sim/stains.hpp"
#include "tamarack/sim/tick_services.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kFireSpreadSite = 137;

void run_lightning_phase(SimWorld& world, std::uint32_t tick, const TickServices& services);

// In slot order each explosion grows by its rate and damages (site 129, falloff by the victim's
// distance over the final radius) every victim its radius passed that still exists with the same
// object id and key; a victim is damaged once. An explosion at its final radius ends. Runs whether
// or not an error is held; hit errors fill only an empty slot.
void run_expanding_explosions_phase(SimWorld& world, std::uint32_t tick, const TickServices& services);

void run_fire_phase(SimWorld& world, std::uint32_t tick, const TickServices& services);

// The victim as it now stands, when it still exists with the same object id and key.
std::optional<TargetRef> resolve_victim(const SimWorld& world, const DamageSource& source, const ExplosionVictim& victim,
                                       std::vector<TargetRef>& scratch);

// The chance (0, 16384 or 32768) that fire catches on a terrain cell word.
std::uint16_t fire_chance(std::uint16_t cell_word) noexcept;

}  // namespace tamarack::sim
