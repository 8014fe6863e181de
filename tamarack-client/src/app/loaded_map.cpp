#include "tamarack/client/app/loaded_map.hpp"

#include "tamarack/common/log.hpp"

namespace tamarack::client::app {
namespace {

constexpr std::string_view kLoadedMapLog = "tamarack_client::app::loaded_map";

template <typename T>
void release_member(T& member) {
  T gone = std::move(member);
  member = T{};
}

}  // namespace

LoadedMap::LoadedMap() : world(sim::new_sim_world(0)) {}

LoadedMap::~LoadedMap() { release_loaded_map(*this); }

std::optional<std::filesystem::path> finish_game_recording(LoadedMap& map) {
  std::optional<GameRecording> taken = std::exchange(map.recording, std::nullopt);
  if (!taken) return std::nullopt;
  const std::vector<std::uint8_t> bytes = taken->finish(taken->film, map.world.tick);
  return store_finished_recording(taken->store, bytes, taken->access);
}

void release_map_render_state(std::optional<MapRenderState>& state) {
  if (!state) return;
  std::optional<MapRenderState> gone = std::exchange(state, std::nullopt);
  gone.reset();
}

void release_loaded_map(LoadedMap& map) {
  if (map.recording) {
    common::log::warn(kLoadedMapLog, "recording: the map went without its end: the film is written now");
    (void)finish_game_recording(map);
  }
  {
    sim::SimWorld gone = std::move(map.world);
  }
  release_member(map.net_game);
  release_member(map.renderer);
  release_map_render_state(map.render_state);
  release_member(map.audio);
  map.dialog_host.set(std::nullopt);
}

}  // namespace tamarack::client::app
