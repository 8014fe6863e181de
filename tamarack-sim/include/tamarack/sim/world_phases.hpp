#pragma once
// Three phases of the world update whose logic is the update's own: lightning bolts strike in
// ascending key order and leave stains, timed hit sequences land their due hits fading with
// time, and burning cells damage what stands on them every eighth tick and spread.

#include <cstdint>

#include "tamarack/sim/stains.hpp"
#include "tamarack/sim/tick_services.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kFireSpreadSite = 137;

void run_lightning_phase(SimWorld& world, std::uint32_t tick, const TickServices& services);

// Runs whether or not an error is held; hit errors fill only an empty slot.
void run_timed_hit_phase(SimWorld& world, std::uint32_t tick, const TickServices& services);

void run_fire_phase(SimWorld& world, std::uint32_t tick, const TickServices& services);

// 256 without a duration; otherwise 256 - ((t - (t >> 2)) * 256 / duration), truncated, and 0
// when not positive.
std::int16_t timed_hit_fade(std::int16_t time, std::uint16_t duration) noexcept;

// Where an entry's hit lands, by the entry's kind and its handle and sub-id; none when the
// target has vanished.
std::optional<TimedHitTarget> resolve_timed_hit_target(const SimWorld& world, const TimedHitEntry& entry);

// The chance (0, 16384 or 32768) that fire catches on a terrain cell word.
std::uint16_t fire_chance(std::uint16_t cell_word) noexcept;

}  // namespace tamarack::sim
