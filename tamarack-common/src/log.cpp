#include "tamarack/common/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <iterator>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tamarack::common::log {
namespace {

constexpr unsigned char kOff = 0;

struct Directive {
  std::string target;  // empty: the default
  unsigned char level;
};

struct Filter {
  unsigned char default_level = static_cast<unsigned char>(Level::Info);
  std::vector<Directive> directives;
  unsigned char max_level = static_cast<unsigned char>(Level::Info);
  bool bare_level = false;  // a directive without a target was given
};

std::optional<unsigned char> parse_level(std::string_view text) {
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  if (lower == "off") return kOff;
  if (lower == "error") return static_cast<unsigned char>(Level::Error);
  if (lower == "warn" || lower == "warning") return static_cast<unsigned char>(Level::Warn);
  if (lower == "info") return static_cast<unsigned char>(Level::Info);
  if (lower == "debug") return static_cast<unsigned char>(Level::Debug);
  if (lower == "trace") return static_cast<unsigned char>(Level::Trace);
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

Filter parse_filter(std::string_view directives_text) {
  Filter filter;
  while (!directives_text.empty()) {
    const std::size_t comma = directives_text.find(',');
    const std::string_view item = trim(directives_text.substr(0, comma));
    directives_text = comma == std::string_view::npos ? std::string_view{} : directives_text.substr(comma + 1);
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(item)) {
        filter.default_level = *level;
        filter.bare_level = true;
      } else {
        // A bare target turns everything on for it.
        filter.directives.push_back({std::string(item), static_cast<unsigned char>(Level::Trace)});
      }
      continue;
    }
    if (auto level = parse_level(trim(item.substr(eq + 1)))) {
      filter.directives.push_back({std::string(trim(item.substr(0, eq))), *level});
    }
  }
  return filter;
}

void finish_filter(Filter& filter) {
  filter.max_level = filter.default_level;
  for (const auto& d : filter.directives) filter.max_level = std::max(filter.max_level, d.level);
}

Filter parse_filter_or(std::string_view directives_text, unsigned char fallback) {
  Filter filter = parse_filter(directives_text);
  if (!filter.bare_level) filter.default_level = filter.directives.empty() ? fallback : kOff;
  finish_filter(filter);
  return filter;
}

bool target_matches(std::string_view target, std::string_view prefix) {
  if (target.size() < prefix.size() || target.substr(0, prefix.size()) != prefix) return false;
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

struct State {
  std::shared_mutex mutex;
  Filter filter;
  std::atomic<unsigned char> max_level{static_cast<unsigned char>(Level::Info)};
  std::shared_ptr<spdlog::logger> logger;
  std::mutex install_mutex;
  std::atomic<RecordSink> sink{nullptr};
  std::atomic<bool> colour{false};

  State() {
    if (const char* env = std::getenv(kFilterVariable)) filter = parse_filter(env);
    finish_filter(filter);
    max_level.store(filter.max_level, std::memory_order_relaxed);
    logger = std::make_shared<spdlog::logger>("tamarack", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    logger->set_level(spdlog::level::trace);
    logger->set_pattern("[%Y-%m-%dT%H:%M:%S.%e %^%-5l%$] %v");
  }
};

State& state();

void install_filter(Filter filter) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.filter = std::move(filter);
  s.max_level.store(s.filter.max_level, std::memory_order_relaxed);
}

State& state() {
  // Never destroyed: threads may log during process exit.
  static State* const s = new State();
  return *s;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error:
      return spdlog::level::err;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Info:
      return spdlog::level::info;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Trace:
      break;
  }
  return spdlog::level::trace;
}

}  // namespace

bool enabled(Level level, std::string_view target) noexcept {
  State& s = state();
  const auto wanted = static_cast<unsigned char>(level);
  if (wanted > s.max_level.load(std::memory_order_relaxed)) return false;
  std::shared_lock lock(s.mutex);
  std::size_t best_length = 0;
  unsigned char allowed = s.filter.default_level;
  for (const auto& d : s.filter.directives) {
    if (target_matches(target, d.target) && (d.target.size() >= best_length)) {
      best_length = d.target.size();
      allowed = d.level;
    }
  }
  return wanted <= allowed;
}

void write(Level level, std::string_view target, std::string_view message) {
  State& s = state();
  if (const RecordSink sink = s.sink.load(std::memory_order_acquire)) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    sink(format_record(level, target, message, s.colour.load(std::memory_order_relaxed),
                       std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    return;
  }
  s.logger->log(to_spdlog(level), "{} {}", target, message);
}

void set_filter(std::string_view directives) {
  Filter filter = parse_filter(directives);
  finish_filter(filter);
  install_filter(std::move(filter));
}

void set_filter_or(std::string_view directives, Level fallback) {
  install_filter(parse_filter_or(directives, static_cast<unsigned char>(fallback)));
}

bool install_subscriber(RecordSink sink, bool colour) {
  State& s = state();
  const char* env = std::getenv(kFilterVariable);
  // Only the first installation counts; the filter and the colour belong to it.
  const std::lock_guard lock(s.install_mutex);
  if (s.sink.load(std::memory_order_acquire) != nullptr) return false;
  set_filter_or(env != nullptr ? std::string_view(env) : std::string_view(), Level::Error);
  s.colour.store(colour, std::memory_order_relaxed);
  s.sink.store(sink, std::memory_order_release);
  return true;
}

std::string format_record(Level level, std::string_view target, std::string_view message, bool colour,
                          std::int64_t unix_micros) {
  static constexpr std::array<std::string_view, 6> kNames{"OFF", "ERROR", " WARN", " INFO", "DEBUG", "TRACE"};
  static constexpr std::array<std::string_view, 6> kColours{"", "\x1b[31m", "\x1b[33m", "\x1b[32m", "\x1b[34m",
                                                            "\x1b[35m"};
  const auto index = static_cast<std::size_t>(level) < kNames.size() ? static_cast<std::size_t>(level) : 0;
  std::int64_t seconds = unix_micros / 1'000'000;
  std::int64_t micros = unix_micros % 1'000'000;
  if (micros < 0) {
    micros += 1'000'000;
    --seconds;
  }
  const auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  std::string out;
  out.reserve(message.size() + target.size() + 48);
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z ", utc.tm_year + 1900,
                 utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
  if (colour) {
    out += kColours[index];
    out += kNames[index];
    out += "\x1b[0m";
  } else {
    out += kNames[index];
  }
  out += ' ';
  out += target;
  out += ": ";
  out += message;
  out += '\n';
  return out;
}

spdlog::logger& backend() { return *state().logger; }

}  // namespace tamarack::common::log
