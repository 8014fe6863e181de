#include "tamarack/client/app/recording_store.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "captured_log.hpp"

#include <algorithm>
#include <vector>

namespace tamarack::client::app {
namespace {

using namespace std::chrono_literals;
using common::TagId;
using SysClock = std::chrono::system_clock;

TEST(RecordingStore, RecordingPath) {
  const RecordingStore store{"/films", "Last Recording", std::nullopt};
  EXPECT_EQ(recording_path(store), std::filesystem::path("/films/recordings/Last Recording"));
}

TEST(RecordingStore, Seed) {
  const struct {
    SysClock::time_point now;
    std::uint64_t seed;
  } cases[] = {
      {SysClock::time_point{}, 1},
      {SysClock::time_point{} + std::chrono::duration_cast<SysClock::duration>(1700000000s + 124us), 1700000000000124001},
      {SysClock::time_point{} + std::chrono::duration_cast<SysClock::duration>(1700000000s + 123ns), 1700000000000000123},
      {SysClock::time_point{} - 1s, kPreEpochTagSeed},
  };
  for (const auto& c : cases) EXPECT_EQ(recording_tag_seed(c.now), c.seed);
}

TEST(RecordingStore, TagIdsFromTheSeed) {
  // The fixed sequence of the pre-epoch seed: each listed id moves the choice one draw on.
  const TagId first("))X3"), second("t 1>"), third(",+HW");
  const struct {
    std::vector<TagId> taken;
    TagId chosen;
  } cases[] = {
      {{}, first},
      {{TagId("abcd")}, first},
      {{first}, second},
      {{second, first}, third},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_recording_tag_id(kPreEpochTagSeed, c.taken), c.chosen);
  EXPECT_EQ(choose_recording_tag_id(1700000000000000123, {}), TagId(": J&"));
}

TEST(RecordingStore, TagIdsArePrintable) {
  std::vector<TagId> taken;
  for (int i = 0; i < 200; ++i) {
    const TagId id = choose_recording_tag_id(recording_tag_seed(SysClock::time_point{} + i * 1s), taken);
    for (const std::uint8_t byte : id.bytes()) {
      EXPECT_GE(byte, 32);
      EXPECT_LE(byte, 126);
    }
    EXPECT_EQ(std::find(taken.begin(), taken.end(), id), taken.end());
    taken.push_back(id);
  }
}

// A recordings folder in memory: film names with their tag ids, a write that can be made to fail,
// and a fixed clock.
struct FakeFolder {
  std::map<std::string, TagId> films;
  std::optional<std::string> write_error;
  SysClock::time_point now = SysClock::time_point{} - 5s;  // before 1970: the fixed seed
  std::vector<std::filesystem::path> listed_folders;

  FilmStoreAccess access() {
    FilmStoreAccess access;
    access.list_films = [this](const std::filesystem::path& folder) {
      listed_folders.push_back(folder);
      std::vector<ListedFilm> listed;
      for (const auto& [name, id] : films) listed.push_back({name, id});
      return listed;
    };
    access.store_film_file = [this](const std::filesystem::path& root, const std::string& name, TagId id,
                                    std::span<const std::uint8_t>) -> std::expected<std::filesystem::path, std::string> {
      if (write_error) return std::unexpected(*write_error);
      films[name] = id;
      return root / "recordings" / name;
    };
    access.now = [this] { return now; };
    return access;
  }
};

TEST(RecordingStore, StoreChoosesTheIdOnceAndLogs) {
  test_log::capture_log();
  test_log::take_log();
  FakeFolder folder;
  folder.films = {{"Old Game", TagId("))X3")}};
  RecordingStore store{"/films", "Last Recording", std::nullopt};
  const std::vector<std::uint8_t> bytes(37, 1);

  const auto written = store_finished_recording(store, bytes, folder.access());
  EXPECT_EQ(written, std::filesystem::path("/films/recordings/Last Recording"));
  EXPECT_EQ(store.tag_id, TagId("t 1>"));  // the first draw is taken by "Old Game"
  EXPECT_EQ(folder.listed_folders, (std::vector<std::filesystem::path>{"/films/recordings"}));
  auto lines = test_log::take_log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("INFO tamarack_client::app::recording: recording: wrote /films/recordings/Last Recording (37 bytes)"),
            std::string::npos)
      << lines[0];

  // Stored again (a later checkpoint): the same name, the same id, and the folder is not listed.
  folder.now = SysClock::time_point{} + 1700000000s;
  EXPECT_EQ(store_finished_recording(store, bytes, folder.access()), written);
  EXPECT_EQ(store.tag_id, TagId("t 1>"));
  EXPECT_EQ(folder.listed_folders.size(), 1u);
  test_log::take_log();
}

TEST(RecordingStore, TheReplacedFilmsIdIsFree) {
  FakeFolder folder;
  folder.films = {{"Last Recording", TagId("))X3")}, {"Other", TagId("abcd")}};
  RecordingStore store{"/films", "Last Recording", std::nullopt};
  ASSERT_TRUE(store_finished_recording(store, std::vector<std::uint8_t>{}, folder.access()));
  EXPECT_EQ(store.tag_id, TagId("))X3"));
}

TEST(RecordingStore, TwoRecordingsInOneInstantGetDifferentIds) {
  FakeFolder folder;
  folder.now = SysClock::time_point{} + 1700000000s;
  RecordingStore first{"/films", "First", std::nullopt};
  RecordingStore second{"/films", "Second", std::nullopt};
  ASSERT_TRUE(store_finished_recording(first, std::vector<std::uint8_t>{1}, folder.access()));
  ASSERT_TRUE(store_finished_recording(second, std::vector<std::uint8_t>{2}, folder.access()));
  ASSERT_TRUE(first.tag_id && second.tag_id);
  EXPECT_NE(*first.tag_id, *second.tag_id);
}

TEST(RecordingStore, FailedWriteKeepsTheIdAndLogsAnError) {
  test_log::capture_log();
  test_log::take_log();
  FakeFolder folder;
  folder.write_error = "disk full";
  RecordingStore store{"/films", "Last Recording", std::nullopt};
  EXPECT_EQ(store_finished_recording(store, std::vector<std::uint8_t>{1, 2}, folder.access()), std::nullopt);
  EXPECT_EQ(store.tag_id, TagId("))X3"));
  auto lines = test_log::take_log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR tamarack_client::app::recording: recording: the last recording wasn't written to "
                          "/films/recordings/Last Recording: disk full"),
            std::string::npos)
      << lines[0];

  // The next attempt succeeds under the same id.
  folder.write_error.reset();
  EXPECT_TRUE(store_finished_recording(store, std::vector<std::uint8_t>{1, 2}, folder.access()));
  EXPECT_EQ(folder.films.at("Last Recording"), TagId("))X3"));
  test_log::take_log();
}

TEST(RecordingStore, CheckpointThreadStoresEverySnapshotInOrder) {
  FakeFolder folder;
  std::vector<std::uint32_t> finished_ticks;  // written by the worker, read after the join
  std::vector<std::size_t> stored_sizes;
  FilmStoreAccess access = folder.access();
  auto store_file = access.store_film_file;
  access.store_film_file = [&stored_sizes, store_file](const std::filesystem::path& root, const std::string& name, TagId id,
                                                       std::span<const std::uint8_t> bytes) {
    stored_sizes.push_back(bytes.size());
    return store_file(root, name, id, bytes);
  };
  const FilmFinish finish = [&finished_ticks](const FilmRecording& recording, std::uint32_t tick) {
    finished_ticks.push_back(tick);
    return std::vector<std::uint8_t>(recording.commands.size() + tick, 0);
  };
  auto [sender, receiver] = common::make_channel<RecordingSnapshot>();
  RecordingStore returned;
  std::thread worker([&, receiver = std::move(receiver)]() mutable {
    returned = checkpoint_writer_thread(std::move(receiver), RecordingStore{"/films", "Last Recording", std::nullopt},
                                        access, finish);
  });
  FilmRecording recording;
  ASSERT_TRUE(sender.send({recording, 10}));
  recording.commands.push_back(sim::undecoded_command(20, 0, 5, {}));
  ASSERT_TRUE(sender.send({recording, 20}));
  ASSERT_TRUE(sender.send({recording, 30}));
  { auto closing = std::move(sender); }
  worker.join();

  EXPECT_EQ(finished_ticks, (std::vector<std::uint32_t>{10, 20, 30}));
  EXPECT_EQ(stored_sizes, (std::vector<std::size_t>{10, 21, 31}));
  EXPECT_EQ(returned.name, "Last Recording");
  EXPECT_EQ(returned.tag_id, TagId("))X3"));
  EXPECT_EQ(folder.listed_folders.size(), 1u);
}

TEST(RecordingStore, G3WriterLogsItsOutcome) {
  test_log::capture_log();
  test_log::take_log();
  const struct {
    std::expected<std::filesystem::path, std::string> result;
    const char* line;
  } cases[] = {
      {std::filesystem::path("/g3/Last Recording"), "INFO tamarack_client::app::recording: Gald III recording: wrote /g3/Last Recording at tick 77"},
      {std::unexpected(std::string("read-only folder")),
       "WARN tamarack_client::app::recording: Gald III recording: failed to write Last Recording: read-only folder"},
  };
  for (const auto& c : cases) {
    std::vector<std::filesystem::path> asked;
    std::thread writer([&] {
      g3_last_recording_thread("/g3/Last Recording", 77, [&](const std::filesystem::path& path) {
        asked.push_back(path);
        return c.result;
      });
    });
    writer.join();
    EXPECT_EQ(asked, (std::vector<std::filesystem::path>{"/g3/Last Recording"}));
    const auto lines = test_log::take_log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
  }
}

}  // namespace
}  // namespace tamarack::client::app
