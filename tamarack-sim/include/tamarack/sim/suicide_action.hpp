#pragma once
// The suicide action: each unit waits out its delay, then closes in on a target, moves toward a
// friendly group, or, with enough enemies around it, is given the detonation command.

#include <cstdint>
#include <string>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

struct EngineWorld;

inline constexpr std::uint32_t kSuicideUntargetedSite = 437;
inline constexpr std::uint32_t kSuicideDelaySite = 438;
inline constexpr std::uint32_t kSuicideDivisionSite = 439;
inline constexpr std::uint32_t kSuicideNoTargetSite = 440;
inline constexpr std::uint32_t kSuicideNoReachSite = 441;
inline constexpr std::uint32_t kSuicideReachNoTargetSite = 442;

inline constexpr std::uint32_t kSuicideMove = 0;
inline constexpr std::uint32_t kSuicideDetonate = 1;
inline constexpr std::uint32_t kSuicideNothing = 2;

// The band-wide target point and reach of one execution, shared by its units in list order.
struct SuicidePoint {
  bool set = false;
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const SuicidePoint&, const SuicidePoint&) = default;
};
struct SuicideReach {
  bool set = false;
  std::int32_t value = 0;

  friend bool operator==(const SuicideReach&, const SuicideReach&) = default;
};

// kind 0 move to the target point, 1 detonate, 2 nothing; the unit's next countdown, the mode
// (0..4) and the enemies counted around it.
struct SuicideDecision {
  std::uint32_t kind = kSuicideNothing;
  std::uint16_t countdown = 0;
  std::uint8_t mode = 0;
  std::int16_t enemies = 0;

  friend bool operator==(const SuicideDecision&, const SuicideDecision&) = default;
};

// The decision of one resolved unit of the band's team `team`; may set the target and reach.
EngineResult<SuicideDecision> decide_suicide_unit(const EngineWorld& world, const SuicideState& state,
                                                  const SuicideUnit& unit, std::int16_t team, SuicidePoint& target,
                                                  SuicideReach& reach);

// The thread's suicide trace, off by default: (tick, text) lines, formatted only while it is on.
struct SuicideTraceLine {
  std::int32_t tick = 0;
  std::string text;

  friend bool operator==(const SuicideTraceLine&, const SuicideTraceLine&) = default;
};
void suicide_trace_enable();
void suicide_trace_disable() noexcept;
bool suicide_trace_enabled() noexcept;
// Moves the lines out, the trace staying on (empty when off).
std::vector<SuicideTraceLine> suicide_trace_take();

}  // namespace tamarack::sim
