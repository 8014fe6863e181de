#include "tamarack/client/app/guard.hpp"

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "tamarack/client/crash_report/context.hpp"
#include "tamarack/client/crash_report/pending_report.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/common/named_thread.hpp"
#include "tamarack/common/user_data_dir.hpp"

namespace tamarack::client::app {
namespace {

constexpr std::string_view kGuardLog = "tamarack_client::app::guard";
using Clock = std::chrono::steady_clock;

std::atomic<bool> g_started{false};
std::atomic<std::uint64_t> g_heartbeat{1};
std::atomic<std::int32_t> g_tick{-1};
// The heartbeat source: only the thread that started the watchdog has one.
thread_local std::optional<Clock::time_point> t_base;

std::uint64_t millis_since(Clock::time_point base) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - base).count());
}

std::optional<std::int32_t> known(std::int32_t tick) {
  if (tick == -1) return std::nullopt;
  return tick;
}

[[noreturn]] void watch(Clock::time_point base) {
  WatchdogCheck check;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const WatchdogVerdict verdict = check.step(g_heartbeat.load(std::memory_order_acquire), millis_since(base));
    if (verdict.kind == WatchdogVerdict::Kind::Hang) {
      const auto tick = known(g_tick.load(std::memory_order_acquire));
      common::log::error(kGuardLog, "{}", hang_log_line(verdict.gap_ms, tick));
      report_hang(tick, verdict.gap_ms);
    } else if (verdict.kind == WatchdogVerdict::Kind::Recovered) {
      common::log::error(kGuardLog, "{}", kRecoveryLogLine);
    }
  }
}

}  // namespace

WatchdogVerdict WatchdogCheck::step(std::uint64_t heartbeat, std::uint64_t now_ms, std::uint64_t threshold_ms) {
  const std::uint64_t gap = now_ms + 1 > heartbeat ? now_ms + 1 - heartbeat : 0;
  const bool stalled = gap >= threshold_ms;
  if (stalled && !stall_reported_) {
    stall_reported_ = true;
    return {WatchdogVerdict::Kind::Hang, gap};
  }
  if (!stalled && stall_reported_) {
    stall_reported_ = false;
    return {WatchdogVerdict::Kind::Recovered, gap};
  }
  return {WatchdogVerdict::Kind::Quiet, gap};
}

std::string hang_log_line(std::uint64_t gap_ms, std::optional<std::int32_t> tick) {
  const std::string where = tick ? fmt::format("at game tick {}", *tick) : std::string("with no map");
  return fmt::format(
      "tamarack: the window has run no frame for {} s, {}: the client is hung (the last recording holds the game to "
      "its last 30 s checkpoint)",
      gap_ms / 1000, where);
}

std::string hang_report_message(std::uint64_t gap_ms, std::optional<std::int32_t> tick) {
  if (tick) return fmt::format("Window unresponsive for {} s at game tick {}", gap_ms / 1000, *tick);
  return fmt::format("Window unresponsive for {} s with no active map", gap_ms / 1000);
}

void start_watchdog() {
  if (g_started.exchange(true)) return;
  const Clock::time_point base = Clock::now();
  g_heartbeat.store(1, std::memory_order_release);
  t_base = base;
  if (auto thread = common::start_named_thread("g2-watchdog", [base] { watch(base); })) thread->detach();
}

void stamp_heartbeat(std::optional<std::int32_t> tick) {
  if (!t_base) return;
  g_heartbeat.store(millis_since(*t_base) + 1, std::memory_order_release);
  g_tick.store(tick.value_or(-1), std::memory_order_release);
}

void report_hang(std::optional<std::int32_t> tick, std::uint64_t gap_ms) {
  if (tick) crash_report::set_report_tick(*tick);
  const auto folder = common::user_data_dir();
  if (!folder) return;
  common::report::FailureInfo failure;
  failure.message = hang_report_message(gap_ms, tick);
  // A hang is reported, never handed off: the client goes on waiting for frames.
  (void)crash_report::write_pending_report(*folder, common::report::FailureKind::Hang, failure, std::nullopt,
                                           std::nullopt);
}

}  // namespace tamarack::client::app
