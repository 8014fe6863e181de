#pragma once
// The status lines the launcher reads from the sprite-cache commands: one JSON object a line on
// standard output, "kind" first, then the kind's fields in a fixed order, with no white space.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tamarack::client {

struct SpriteCacheStatus {
  std::uint64_t total = 0, cached = 0, missing = 0, bytes = 0;
  std::filesystem::path cache_dir;
  bool weights_present = false;
};

struct SpriteCacheProgress {
  std::string phase;  // "starting", "downloading" or "building"
  float fraction = 0.0F;
  std::uint64_t done = 0, total = 0;
  std::optional<std::string> adapter;
  bool integrated_or_cpu = false;
  std::string message;
};

struct SpriteCacheDone {
  std::uint64_t generated = 0, total = 0, cached = 0, bytes = 0;
  std::filesystem::path cache_dir;
  double elapsed_secs = 0.0;
  std::string message;
};

struct SpriteCacheError {
  std::string message;
};

using SpriteCacheEvent = std::variant<SpriteCacheStatus, SpriteCacheProgress, SpriteCacheDone, SpriteCacheError>;

// The text as a JSON string literal; "/" and non-ASCII characters stay as they are.
std::string json_string(std::string_view text);

// The event's line, without the line feed.
std::string sprite_cache_event_line(const SpriteCacheEvent& event);

// Writes the event's line and a line feed to standard output and flushes, holding the stream's
// lock so that lines of different threads never mix. Write errors are ignored.
void print_sprite_cache_event(const SpriteCacheEvent& event);

}  // namespace tamarack::client
