#include "tamarack/client/app/recording_store.hpp"

#include <algorithm>
#include <array>

#include "tamarack/common/log.hpp"
#include "tamarack/common/panic.hpp"

namespace tamarack::client::app {
namespace {

constexpr std::string_view kRecordingLog = "tamarack_client::app::recording";

}  // namespace

std::filesystem::path recording_path(const RecordingStore& store) { return store.root / "recordings" / store.name; }

std::uint64_t recording_tag_seed(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero()) return kPreEpochTagSeed;
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return static_cast<std::uint64_t>(nanoseconds) | 1u;
}

common::TagId choose_recording_tag_id(std::uint64_t seed, std::span<const common::TagId> taken) {
  std::uint64_t state = seed == 0 ? kPreEpochTagSeed : seed;
  for (;;) {
    // File order is big-endian, so the first draw (the lowest byte) is the last byte.
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t draw = 0; draw < bytes.size(); ++draw) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      bytes[bytes.size() - 1 - draw] = static_cast<std::uint8_t>(((state & 0xFFFFFFFFu) >> 16) % 95 + 32);
    }
    const common::TagId id(bytes);
    if (std::find(taken.begin(), taken.end(), id) == taken.end()) return id;
  }
}

std::optional<std::filesystem::path> store_finished_recording(RecordingStore& store, std::span<const std::uint8_t> bytes,
                                                              const FilmStoreAccess& access) {
  if (!store.tag_id) {
    const std::uint64_t seed = recording_tag_seed(access.now());
    std::vector<common::TagId> taken;
    for (const ListedFilm& film : access.list_films(store.root / "recordings")) {
      if (film.name != store.name) taken.push_back(film.tag_id);
    }
    store.tag_id = choose_recording_tag_id(seed, taken);
  }
  auto written = access.store_film_file(store.root, store.name, *store.tag_id, bytes);
  if (!written) {
    common::log::error(kRecordingLog, "recording: the last recording wasn't written to {}: {}",
                       recording_path(store).string(), written.error());
    return std::nullopt;
  }
  common::log::info(kRecordingLog, "recording: wrote {} ({} bytes)", written->string(), bytes.size());
  return std::move(*written);
}

std::vector<std::uint8_t> film_writer_finish(const FilmRecording&, std::uint32_t) { return {}; }

RecordingStore checkpoint_writer_thread(common::ChannelReceiver<RecordingSnapshot> snapshots, RecordingStore store,
                                        FilmStoreAccess access, FilmFinish finish) {
  common::set_current_thread_name("g2-film-checkpoint");
  for (auto snapshot = snapshots.receive(); snapshot; snapshot = snapshots.receive()) {
    const std::vector<std::uint8_t> bytes = finish(snapshot->recording, snapshot->tick);
    store_finished_recording(store, bytes, access);
  }
  return store;
}

void g3_last_recording_thread(const std::filesystem::path& path, std::uint32_t tick, const G3RecordingWrite& write) {
  common::set_current_thread_name("g3-rec-writer");
  const auto written = write(path);
  if (written) {
    common::log::info(kRecordingLog, "Gald III recording: wrote {} at tick {}", written->string(), tick);
  } else {
    common::log::warn(kRecordingLog, "Gald III recording: failed to write Last Recording: {}", written.error());
  }
}

}  // namespace tamarack::client::app
