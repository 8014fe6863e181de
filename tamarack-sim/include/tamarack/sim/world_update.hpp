#pragma once
// The second half of every tick that runs: the world's phases in their fixed order (lightning,
// flight, the engine step, mesh effects, the map-action step, timed hits, the environment, model
// animations, countdowns, attachments, flags, condition values, the tick, the game clock and
// the per-mode bookkeeping), ending with the state hash two machines can compare.

#include <cstdint>

#include "tamarack/sim/tick_services.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

struct TickResult {
  std::uint64_t commands_executed = 0;
  std::uint64_t state_hash = 0;
  std::uint32_t tick = 0;
  std::uint32_t rng_state = 0;

  friend bool operator==(const TickResult&, const TickResult&) = default;
};

inline constexpr std::uint32_t kMapActionTicks = 32;
inline constexpr std::uint32_t kDriftSite = 478;
inline constexpr std::int32_t kSyncCountdown = 170;
inline constexpr std::int32_t kPauseRequestVersion = 1842;
inline constexpr std::int32_t kGameStartFlagVersion = 1710;
inline constexpr std::uint8_t kPauseRequestKind = 23;

// Runs the phases of one tick; `commands_executed` is what the preparation executed.
TickResult update_world(SimWorld& world, std::uint64_t commands_executed,
                        const TickServices& services = default_tick_services());

// The world's next state hash from the old one, the tick's command count and the world after
// the tick: the extras' render positions and the change records' positions mixed in.
std::uint64_t next_state_hash(const SimWorld& world, std::uint64_t commands_executed) noexcept;

}  // namespace tamarack::sim
