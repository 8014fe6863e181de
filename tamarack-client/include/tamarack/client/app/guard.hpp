#pragma once
// The frame watchdog: a hung window raises no panic and returns no error, so a thread of its own
// watches the main thread's heartbeat (stamped at every pass of the event loop) once a second.
// After 20 s without a stamp it logs the hang once and writes a crash report of kind hang (never
// handed to the launcher) while the client keeps running; when stamps resume it logs the recovery.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tamarack::client::app {

inline constexpr std::uint64_t kHangThresholdMs = 20000;

// What one wake-up of the watchdog found.
struct WatchdogVerdict {
  enum class Kind : unsigned char { Quiet, Hang, Recovered };
  Kind kind = Kind::Quiet;
  std::uint64_t gap_ms = 0;
  friend bool operator==(const WatchdogVerdict&, const WatchdogVerdict&) = default;
};

// The watchdog's own state between wake-ups: at most one hang per stall, one recovery after it.
class WatchdogCheck {
 public:
  // heartbeat: the last stamp's milliseconds since the base instant plus 1; now_ms: milliseconds
  // since the base instant now.
  WatchdogVerdict step(std::uint64_t heartbeat, std::uint64_t now_ms, std::uint64_t threshold_ms = kHangThresholdMs);

 private:
  bool stall_reported_ = false;
};

// "tamarack: the window has run no frame for {s} s, at game tick {tick}: the client is hung (...)"
// ("with no map" without a tick), and the recovery line.
std::string hang_log_line(std::uint64_t gap_ms, std::optional<std::int32_t> tick);
inline constexpr std::string_view kRecoveryLogLine = "tamarack: the window runs frames again";
// "Window unresponsive for {s} s at game tick {tick}" or "... with no active map".
std::string hang_report_message(std::uint64_t gap_ms, std::optional<std::int32_t> tick);

// Once per process, on the thread whose event loop stamps: sets the heartbeat to 1 and starts
// the "g2-watchdog" thread (never joined). Later calls do nothing.
void start_watchdog();
// From the event loop: the heartbeat and the game tick (none: -1); nothing on a thread that did
// not start the watchdog.
void stamp_heartbeat(std::optional<std::int32_t> tick);
// Writes the hang report (kind hang, no hand-off); the tick goes into the report's session.
void report_hang(std::optional<std::int32_t> tick, std::uint64_t gap_ms);

}  // namespace tamarack::client::app
