#include "tamarack/client/app/main_thread_slot.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tamarack/client/crash_report/pending_report.hpp"
#include "tamarack/common/named_thread.hpp"
#include "tamarack/common/panic.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::app {
namespace {

namespace fs = std::filesystem;
using Slot = MainThreadSlot<std::shared_ptr<int>>;

template <typename Body>
void on_other_thread(Body body) {
  std::thread thread(body);
  thread.join();
}

TEST(MainThreadSlot, AnEmptySlotGoesAnywhere) {
  auto slot = std::make_unique<Slot>();
  on_other_thread([&] {
    EXPECT_EQ(slot->get(), nullptr);
    EXPECT_EQ(slot->take(), nullptr);
    EXPECT_EQ(slot->owner(), 0u);
    slot.reset();
  });
  EXPECT_EQ(slot, nullptr);
}

TEST(MainThreadSlot, SetGetTakeAndOwners) {
  const auto value = std::make_shared<int>(7);
  Slot slot;
  slot.set(value);
  EXPECT_EQ(slot.owner(), current_slot_thread_id());
  ASSERT_NE(slot.get(), nullptr);
  EXPECT_EQ(**slot.get(), 7);

  // Taken out and put back on the same thread: the same owner.
  auto taken = slot.take();
  EXPECT_EQ(slot.owner(), 0u);
  EXPECT_EQ(slot.get(), nullptr);
  ASSERT_NE(taken, nullptr);
  slot.set(std::move(taken));
  EXPECT_EQ(slot.owner(), current_slot_thread_id());

  // Set with none releases the value and clears the owner; another thread may then store one.
  slot.set(std::nullopt);
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_EQ(slot.owner(), 0u);
  std::uint64_t other = 0;
  on_other_thread([&] {
    slot.set(std::make_shared<int>(8));
    other = current_slot_thread_id();
    EXPECT_EQ(slot.owner(), other);
    slot.set(std::nullopt);  // so that this thread may release it
  });
  EXPECT_NE(other, current_slot_thread_id());
}

TEST(MainThreadSlot, ReleasedOnTheOwnerReleasesTheValue) {
  const auto value = std::make_shared<int>(1);
  {
    Slot slot;
    slot.set(value);
    slot.set(value);  // the value held before is released first
    EXPECT_EQ(value.use_count(), 2);
    Slot moved(std::move(slot));
    EXPECT_EQ(slot.owner(), 0u);
    EXPECT_EQ(moved.owner(), current_slot_thread_id());
  }
  EXPECT_EQ(value.use_count(), 1);
}

constexpr const char* kViolation =
    "assertion failed: MainThreadSlot accessed from non-owning thread \\(owner thread [0-9]+, calling thread [0-9]+\\)";

TEST(MainThreadSlotDeathTest, OtherThreadsStop) {
  const struct {
    const char* name;
    void (*touch)(Slot&);
  } cases[] = {
      {"get", [](Slot& slot) { (void)slot.get(); }},
      {"take", [](Slot& slot) { (void)slot.take(); }},
      {"set", [](Slot& slot) { slot.set(std::nullopt); }},
      {"release", [](Slot& slot) { slot.~Slot(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          auto* slot = new Slot();
          slot->set(std::make_shared<int>(1));
          on_other_thread([&] { c.touch(*slot); });
        },
        kViolation);
  }
}

void touch_from_a_worker(const fs::path& config) {
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("TAMARACK_LAUNCHED_BY_LAUNCHER", "1", 1);
  common::set_current_thread_name("main");
  crash_report::install_crash_hook();
  Slot slot;
  slot.set(std::make_shared<int>(1));
  auto worker = common::start_named_thread("slot-toucher", [&] { (void)slot.get(); });
  worker->join();
  std::exit(slot.get() != nullptr ? 0 : 1);  // the worker's panic ends only the worker
}

TEST(MainThreadSlotDeathTest, TheStopWritesAPanicReport) {
  tamarack::testing::TempDir dir;
  EXPECT_EXIT(touch_from_a_worker(dir.path()), ::testing::ExitedWithCode(0),
              std::string("thread 'slot-toucher' panicked at .*main_thread_slot.cpp:[0-9]+:[0-9]+:\n") + kViolation);
  std::vector<fs::path> reports;
  for (const auto& entry : fs::directory_iterator(dir.path() / "tamarack/crash")) {
    if (entry.path().filename().string().starts_with("pending-")) reports.push_back(entry.path());
  }
  ASSERT_EQ(reports.size(), 1u);
  const auto report = nlohmann::json::parse(tamarack::testing::read_text_file(reports.front()));
  EXPECT_EQ(report["kind"], "panic");
  EXPECT_NE(report["failure"]["message"].get<std::string>().find("MainThreadSlot accessed from non-owning thread"),
            std::string::npos);
}

}  // namespace
}  // namespace tamarack::client::app
