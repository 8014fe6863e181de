#include "tamarack/client/app/recording_store.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tamarack::client::app
