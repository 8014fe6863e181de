#pragma once
// Where a base-game film is stored: the films store's "recordings" folder, under a file name and a
// printable tag id that is chosen once per recording and differs from the ids of the films already
// there (the film about to be replaced aside).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "tamarack/common/fourcc.hpp"

namespace tamarack::client::app {

// The seed used when the clock reads before 1970.
inline constexpr std::uint64_t kPreEpochTagSeed = 625341585;

struct RecordingStore {
  std::filesystem::path root;  // the films store's root
  std::string name;            // the film's file name, "Last Recording" for the game being played
  std::optional<common::TagId> tag_id;
};

// root/"recordings"/name.
std::filesystem::path recording_path(const RecordingStore& store);

// Nanoseconds since the Unix epoch with the lowest bit set (never 0, which would stall the draws).
std::uint64_t recording_tag_seed(std::chrono::system_clock::time_point now);

// Draws ids of four printable characters (32..126) from the xorshift state seeded with `seed`
// until one is not among `taken`; the first character drawn is the id's lowest byte.
common::TagId choose_recording_tag_id(std::uint64_t seed, std::span<const common::TagId> taken);

}  // namespace tamarack::client::app
