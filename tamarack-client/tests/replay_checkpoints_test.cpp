#include "tamarack/client/replay_checkpoints.hpp"

#include "tamarack/client/app/recording_store.hpp"
#include "tamarack/sim/world.hpp"

#include <gtest/gtest.h>

namespace tamarack::client {
namespace {

TEST(ReplayCheckpoints, SeedingTable) {
  const struct {
    std::vector<std::uint32_t> command_ticks;
    std::uint32_t film_tick, world_tick, end_tick;
    bool stored;
  } cases[] = {
      {{}, 0, 0, 0, true},
      {{10, 900}, 500, 300, 900, true},
      {{10, 90}, 500, 301, 500, false},
      {{}, 1200, 600, 1200, true},
      {{5}, 0, 299, 5, false},
      {{}, 0, 4294967100U, 0, true},  // 300 * 14316557
  };
  for (const auto& c : cases) {
    app::FilmRecording film;
    for (const std::uint32_t tick : c.command_ticks) film.commands.push_back(sim::DecodedCommand{.tick = tick});
    sim::SimWorld world;
    world.tick = c.world_tick;
    world.rng_state = 77;
    const auto cache = seed_replay_checkpoints(film, c.film_tick, world);
    EXPECT_EQ(cache.interval, 300U);
    EXPECT_EQ(cache.tuning_a, 48U);
    EXPECT_EQ(cache.tuning_b, 5U);
    EXPECT_EQ(cache.end_tick, c.end_tick) << c.world_tick;
    ASSERT_EQ(cache.checkpoints.size(), c.stored ? 1U : 0U) << c.world_tick;
    if (c.stored) {
      EXPECT_EQ(cache.checkpoints[0].first, c.world_tick);
      EXPECT_EQ(cache.checkpoints[0].second.rng_state, 77U);
    }
  }
}

TEST(ReplayCheckpoints, InsertKeepsTickOrderAndReplaces) {
  ReplayCheckpointCache<int> cache;
  for (const auto& [tick, value] : std::vector<std::pair<std::uint32_t, int>>{{600, 1}, {0, 2}, {1200, 3}, {600, 4}, {300, 5}}) {
    cache.insert(tick, value);
  }
  const std::vector<std::pair<std::uint32_t, int>> expected{{0, 2}, {300, 5}, {600, 4}, {1200, 3}};
  EXPECT_EQ(cache.checkpoints, expected);
}

}  // namespace
}  // namespace tamarack::client
