#include "tamarack/common/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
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
  filter.max_level = filter.default_level;
  for (const auto& d : filter.directives) filter.max_level = std::max(filter.max_level, d.level);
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

  State() {
    if (const char* env = std::getenv(kFilterVariable)) filter = parse_filter(env);
    max_level.store(filter.max_level, std::memory_order_relaxed);
    logger = std::make_shared<spdlog::logger>("tamarack", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    logger->set_level(spdlog::level::trace);
    logger->set_pattern("[%Y-%m-%dT%H:%M:%S.%e %^%-5l%$] %v");
  }
};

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
  state().logger->log(to_spdlog(level), "{} {}", target, message);
}

void set_filter(std::string_view directives) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.filter = parse_filter(directives);
  s.max_level.store(s.filter.max_level, std::memory_order_relaxed);
}

spdlog::logger& backend() { return *state().logger; }

}  // namespace tamarack::common::log
