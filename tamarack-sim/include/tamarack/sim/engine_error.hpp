#pragma once
// The engine's error value: every fallible engine operation gives its result or one of these,
// naming the place that failed by a fixed site number. A world keeps the first one recorded.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>

namespace tamarack::sim {

struct EngineError {
  std::string reason;
  std::uint32_t site = 0;

  friend bool operator==(const EngineError&, const EngineError&) = default;
};

template <typename T>
using EngineResult = std::expected<T, EngineError>;

// The structure dump the logs and map-load messages use:
// Stop { site: 456, reason: "trail projectile not resolved" }
std::string stop_text(const EngineError& error);

// "0x38: reason" (the site in lower-case hexadecimal), the form crash reports and the network
// frame show.
std::string display_with_prefix(const EngineError& error);

// Prints stop_text (test failure messages, logs).
std::ostream& operator<<(std::ostream& out, const EngineError& error);

// Errors of the attack and flight code that the core module constructs.
EngineError detonation_group_without_object();  // site 122
EngineError impact_group_victim_object();       // site 171
EngineError trail_projectile_not_resolved();    // site 456

}  // namespace tamarack::sim
