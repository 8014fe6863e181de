#include "tamarack/client/replay_checkpoints.hpp"

#include "tamarack/client/app/recording_store.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::client {

ReplayCheckpointCache<sim::SimWorld> seed_replay_checkpoints(const app::FilmRecording& film, std::uint32_t film_tick,
                                                             const sim::SimWorld& world) {
  const std::uint32_t last_entry_tick = film.commands.empty() ? 0 : film.commands.back().tick;
  return seed_checkpoint_cache(last_entry_tick, film_tick, world.tick, world);
}

}  // namespace tamarack::client
