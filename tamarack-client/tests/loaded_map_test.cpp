#include "tamarack/client/app/loaded_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_log.hpp"

namespace tamarack::client::app {
namespace {

using Trace = std::vector<std::string>;

// A shared reference whose last holder writes its name into the trace.
template <typename T>
std::shared_ptr<T> traced(Trace& trace, std::string name) {
  return std::shared_ptr<T>(new T{}, [&trace, name](T* p) {
    trace.push_back(name);
    delete p;
  });
}

class TracedRuntime final : public DialogRuntime {
 public:
  explicit TracedRuntime(Trace& trace) : trace_(trace) {}
  ~TracedRuntime() override { trace_.push_back("dialog host"); }
  std::vector<DialogAction> run(const std::vector<DialogInputEvent>& /*handed_over*/,
                                const std::optional<std::vector<DialogInputEvent>>& /*key*/,
                                const DialogRunInput& /*input*/) override {
    return {};
  }

 private:
  Trace& trace_;
};

// A map with every released member traced, and a recording whose store is traced too.
std::unique_ptr<LoadedMap> traced_map(Trace& trace, bool with_recording, bool with_render_state) {
  auto map = std::make_unique<LoadedMap>();
  map->world.tick = 77;
  map->net_game = NetGame{};
  map->net_game->connection = traced<int>(trace, "network game");
  map->renderer = traced<Renderer>(trace, "renderer");
  if (with_render_state) map->render_state = MapRenderState{{traced<int>(trace, "render state")}};
  map->audio = traced<AudioHandle>(trace, "audio");
  map->dialog_host.set(new_dialog_host(std::make_unique<TracedRuntime>(trace)));
  if (with_recording) {
    GameRecording recording;
    recording.store = RecordingStore{"/films", "Last Recording", std::nullopt};
    recording.finish = [&trace](const FilmRecording&, std::uint32_t tick) {
      trace.push_back("film finished at " + std::to_string(tick));
      return std::vector<std::uint8_t>(64, 1);
    };
    recording.access.list_films = [](const std::filesystem::path&) { return std::vector<ListedFilm>{}; };
    recording.access.store_film_file = [&trace](const std::filesystem::path& root, const std::string& name,
                                                common::TagId, std::span<const std::uint8_t> bytes)
        -> std::expected<std::filesystem::path, std::string> {
      trace.push_back("film stored: " + std::to_string(bytes.size()) + " bytes");
      return root / "recordings" / name;
    };
    map->recording = std::move(recording);
  }
  return map;
}

TEST(LoadedMap, ReleaseOrder) {
  test_log::capture_log();
  const struct {
    bool recording;
    bool render_state;
    Trace order;
  } cases[] = {
      {true, true, {"film finished at 77", "film stored: 64 bytes", "network game", "renderer", "render state", "audio",
                    "dialog host"}},
      {false, true, {"network game", "renderer", "render state", "audio", "dialog host"}},
      {false, false, {"network game", "renderer", "audio", "dialog host"}},
  };
  for (const auto& c : cases) {
    Trace trace;
    auto map = traced_map(trace, c.recording, c.render_state);
    (void)test_log::take_log();
    release_loaded_map(*map);
    EXPECT_EQ(trace, c.order);
    EXPECT_EQ(test_log::log_count("recording: the map went without its end: the film is written now"),
              c.recording ? 1u : 0u);
    EXPECT_EQ(map->dialog_host.owner(), 0u);
    // A second release (the destructor's) finds nothing left.
    map.reset();
    EXPECT_EQ(trace, c.order);
  }
}

TEST(LoadedMap, TheDestructorReleasesInTheSameOrder) {
  Trace trace;
  traced_map(trace, false, true).reset();
  EXPECT_EQ(trace, (Trace{"network game", "renderer", "render state", "audio", "dialog host"}));
}

TEST(LoadedMap, AFailedStoreIsLoggedAndTheReleaseGoesOn) {
  test_log::capture_log();
  Trace trace;
  auto map = traced_map(trace, true, false);
  map->recording->access.store_film_file = [](const std::filesystem::path&, const std::string&, common::TagId,
                                              std::span<const std::uint8_t>)
      -> std::expected<std::filesystem::path, std::string> { return std::unexpected("disk full"); };
  (void)test_log::take_log();
  map.reset();
  EXPECT_EQ(trace, (Trace{"film finished at 77", "network game", "renderer", "audio", "dialog host"}));
  EXPECT_EQ(test_log::log_count("recording: the last recording wasn't written to /films/recordings/Last Recording: disk full"),
            1u);
}

TEST(LoadedMap, FinishingTheRecordingTakesItOut) {
  Trace trace;
  auto map = traced_map(trace, true, false);
  EXPECT_EQ(finish_game_recording(*map), std::filesystem::path("/films/recordings/Last Recording"));
  EXPECT_FALSE(map->recording.has_value());
  EXPECT_EQ(finish_game_recording(*map), std::nullopt);
  EXPECT_EQ(trace, (Trace{"film finished at 77", "film stored: 64 bytes"}));
}

}  // namespace
}  // namespace tamarack::client::app
