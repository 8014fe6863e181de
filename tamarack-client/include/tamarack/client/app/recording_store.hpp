#pragma once
// Where a base-game film is stored: the films store's "recordings" folder, under a file name and a
// printable tag id that is chosen once per recording and differs from the ids of the films already
// there (the film about to be replaced aside).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/channel.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/decoded_command.hpp"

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

// A film already in the recordings folder.
struct ListedFilm {
  std::string name;
  common::TagId tag_id;
};

// The films store's folder operations and the clock, as the store uses them.
struct FilmStoreAccess {
  // The films of root/"recordings" with their tag ids.
  std::function<std::vector<ListedFilm>(const std::filesystem::path& recordings)> list_films;
  // Writes the film root/"recordings"/name under the tag id; the written path or the error's text.
  std::function<std::expected<std::filesystem::path, std::string>(
      const std::filesystem::path& root, const std::string& name, common::TagId tag_id,
      std::span<const std::uint8_t> bytes)>
      store_film_file;
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// Stores the film bytes, choosing the store's tag id first when it has none (the film named
// `name` does not count as taken, since it is the one replaced). Gives the written path, or
// nothing after logging the failure at error level.
std::optional<std::filesystem::path> store_finished_recording(RecordingStore& store, std::span<const std::uint8_t> bytes,
                                                              const FilmStoreAccess& access);

// The base game's recording in progress as the film writer holds it.
struct FilmRecording {
  std::vector<sim::DecodedCommand> commands;
};

// One checkpoint for the checkpoint thread: the recording so far and the tick to complete it to.
struct RecordingSnapshot {
  FilmRecording recording;
  std::uint32_t tick = 0;
};

// The film file's bytes of the recording, completed up to the tick. The film writer completes it;
// until then a film has no bytes.
std::vector<std::uint8_t> film_writer_finish(const FilmRecording& recording, std::uint32_t tick);

using FilmFinish = std::function<std::vector<std::uint8_t>(const FilmRecording&, std::uint32_t tick)>;

// The body of the "g2-film-checkpoint" thread: finishes and stores each snapshot in the order they
// came until the sender is gone and the queue drained, then gives the store back (its id chosen).
RecordingStore checkpoint_writer_thread(common::ChannelReceiver<RecordingSnapshot> snapshots, RecordingStore store,
                                        FilmStoreAccess access, FilmFinish finish = film_writer_finish);

// The third game's "Last Recording" writer, given the path; the written path or the error's text.
using G3RecordingWrite = std::function<std::expected<std::filesystem::path, std::string>(const std::filesystem::path&)>;

// The body of the "g3-rec-writer" thread: writes the film once and logs the outcome.
void g3_last_recording_thread(const std::filesystem::path& path, std::uint32_t tick, const G3RecordingWrite& write);

}  // namespace tamarack::client::app
