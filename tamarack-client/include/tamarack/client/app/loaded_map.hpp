#pragma once
// The base game's loaded map (or film): everything the game keeps for one map, and its release in
// a fixed order. An open recording is finished and stored first, so no film is lost; then the
// world, the network game, the renderer handle, the map's GPU side, the audio handle, and last the
// dialog host through its main-thread slot.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/client/app/dialog_host.hpp"
#include "tamarack/client/app/main_thread_slot.hpp"
#include "tamarack/client/app/recording_store.hpp"
#include "tamarack/client/ui_scale.hpp"
#include "tamarack/conf/option_values.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::client::app {

// The film of the game being recorded, with where it is stored.
struct GameRecording {
  FilmRecording film;
  RecordingStore store;
  FilmStoreAccess access;
  FilmFinish finish = film_writer_finish;
};

// The running network game's connection. The network client fills it; the shell reads its flags.
struct NetGame {
  bool joined = false;          // this side joined (the host's side has it clear)
  bool polled_by_wake = false;  // its thread wakes the loop, which then polls it
  bool quiet_end = false;       // its end is not announced in the console
  bool waker_installed = false;
  std::optional<std::vector<std::uint8_t>> description;  // the stored game description
  std::shared_ptr<void> connection;
};

// A film being replayed.
struct FilmReplay {
  std::filesystem::path path;
};

// The map's side on the GPU context (world view, water, map sounds), set up once the GPU is ready.
// It owns GPU objects and shared references into the renderer.
struct MapRenderState {
  std::vector<std::shared_ptr<void>> held;
};

// The shared renderer and the map's handle on the audio output.
struct Renderer {};
struct AudioHandle {};

// The game's end, made when its end is reached: the end record and the 40-byte entries.
struct GameOver {
  std::vector<std::uint8_t> record;
  std::vector<std::array<std::uint8_t, 40>> entries;
};

struct PendingResize {
  bool pending = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct LoadedMap {
  LoadedMap();
  ~LoadedMap();
  LoadedMap(const LoadedMap&) = delete;
  LoadedMap& operator=(const LoadedMap&) = delete;

  std::optional<GameRecording> recording;
  sim::SimWorld world;
  std::optional<NetGame> net_game;
  std::shared_ptr<Renderer> renderer;
  std::optional<MapRenderState> render_state;
  std::shared_ptr<AudioHandle> audio;
  MainThreadSlot<DialogHost> dialog_host;

  std::optional<FilmReplay> film_replay;
  std::string map_name;
  UiScale ui_scale;
  std::chrono::steady_clock::time_point frame_clock;
  std::uint32_t frame_clock_ticks = 0;
  std::shared_ptr<platform::Window> window;
  float cursor_x = 0;
  float cursor_y = 0;
  bool focused = false;
  bool right_button_to_game = false;
  // The game's requests to the shell, taken once per event.
  PendingResize pending_resize;
  conf::UiScaleSetting ui_scale_setting;
  bool exit_requested = false;
  std::optional<GameOver> game_over;
};

// Takes the recording out of the map, completes the film at the world's tick and stores it; the
// stored film's path, or none without a recording or when storing failed (logged by the store).
std::optional<std::filesystem::path> finish_game_recording(LoadedMap& map);

// Releases the map's GPU side: nothing when it has none.
void release_map_render_state(std::optional<MapRenderState>& state);

// The ordered release (also what the map's destructor does). The map is left empty: a second
// release does nothing.
void release_loaded_map(LoadedMap& map);

}  // namespace tamarack::client::app
