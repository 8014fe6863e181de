#pragma once
// Three phases of the world update whose logic is the update's own: lightning bolts strike in
// ascending bolt-id order and leave scorch stains, expanding explosions grow and damage the
// victims they reach, and burning cells damage what stands on them every eighth tick and spread.

#include <cstdint>

#include "tamarack/sim/fire.hpp"
#include "tamarack/sim/stains.hpp"
#include "tamarack/sim/tick_services.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Each bolt once, in increasing bolt-id order even when advancing one removes bolts; every point
// its head passed is struck: damage under a source that names no owner (flag 0x4) and a scorch
// stain (flag 0x2, a scorch value other than -1; one draw at site 241).
void run_lightning_phase(SimWorld& world, std::uint32_t tick, const TickServices& services);

// In slot order each explosion grows by its rate and damages (site 129, falloff by the victim's
// distance over the final radius) every victim its radius passed that still exists with the same
// object id and key; a victim is damaged once. An explosion at its final radius ends. Runs whether
// or not an error is held; hit errors fill only an empty slot.
void run_expanding_explosions_phase(SimWorld& world, std::uint32_t tick, const TickServices& services);

// The fire step: the spread timer; each burning cell in list order damaged when its position
// matches the tick modulo 8 (its source as the damage source, its owner id as the attacker) and,
// when the timer fired, its four neighbours queued (x - 1, x + 1, y - 1, y + 1); then each queued
// cell lit or not, and the flames advanced. An error ends the step and is held.
void run_fire_phase(SimWorld& world, std::uint32_t tick, const TickServices& services);

// The victim as it now stands, when it still exists with the same object id and key.
std::optional<TargetRef> resolve_victim(const SimWorld& world, const DamageSource& source, const ExplosionVictim& victim,
                                       std::vector<TargetRef>& scratch);

}  // namespace tamarack::sim
