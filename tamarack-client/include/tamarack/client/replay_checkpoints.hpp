#pragma once
// The cache of world copies a film's replay seeks from, and its seeding when a film starts to
// play: a copy of the running world is kept when its tick falls on the checkpoint interval.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace tamarack::sim {
struct SimWorld;
}

namespace tamarack::client {

namespace app {
struct FilmRecording;
}

inline constexpr std::uint32_t kReplayCheckpointInterval = 300;

// The replay's checkpoints, sorted by tick. The film player that seeks through it will give the
// two tuning values their use; they are carried as the seeding sets them.
template <typename World>
struct ReplayCheckpointCache {
  std::uint32_t interval = kReplayCheckpointInterval;
  std::uint32_t end_tick = 0;
  std::uint32_t tuning_a = 48;
  std::uint32_t tuning_b = 5;
  std::vector<std::pair<std::uint32_t, World>> checkpoints;

  // Keeps the order by tick; a checkpoint for a tick already held replaces it.
  void insert(std::uint32_t tick, World world) {
    auto at = std::lower_bound(checkpoints.begin(), checkpoints.end(), tick,
                               [](const auto& held, std::uint32_t t) { return held.first < t; });
    if (at != checkpoints.end() && at->first == tick) {
      at->second = std::move(world);
    } else {
      checkpoints.emplace(at, tick, std::move(world));
    }
  }
};

// An empty cache ending at the later of the two film ticks, holding a copy of the world when its
// tick is a multiple of the interval (tick 0 included).
template <typename World>
ReplayCheckpointCache<World> seed_checkpoint_cache(std::uint32_t last_entry_tick, std::uint32_t film_tick,
                                                   std::uint32_t world_tick, const World& world) {
  ReplayCheckpointCache<World> cache;
  cache.end_tick = std::max(last_entry_tick, film_tick);
  if (world_tick % cache.interval == 0) cache.insert(world_tick, world);
  return cache;
}

// The base game's seeding: the film's length is the later of its last command's tick and its own
// tick field.
ReplayCheckpointCache<sim::SimWorld> seed_replay_checkpoints(const app::FilmRecording& film, std::uint32_t film_tick,
                                                             const sim::SimWorld& world);

}  // namespace tamarack::client
