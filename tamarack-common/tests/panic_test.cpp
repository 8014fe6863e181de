#include "tamarack/common/panic.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tamarack/common/invariant.hpp"
#include "tamarack/common/named_thread.hpp"
#include "tamarack/common/owned_mutex.hpp"

namespace tamarack::common {
namespace {

struct Seen {
  std::string thread;
  std::string message;
  std::optional<std::string> location;
};
std::vector<Seen> g_seen;

void recording_hook(const PanicInfo& info) {
  g_seen.push_back({current_thread_name(), info.message(), info.location_text()});
}

// Installs the recording hook for one test and puts the previous one back.
class PanicHookTest : public ::testing::Test {
 protected:
  PanicHookTest() : previous_(set_panic_hook(&recording_hook)) { g_seen.clear(); }
  ~PanicHookTest() override { set_panic_hook(previous_); }

 private:
  PanicHook previous_;
};

TEST_F(PanicHookTest, TheHookGetsTheMessageAndLocationThenTheWorkUnwinds) {
  bool released = false;
  struct Release {
    bool& flag;
    ~Release() { flag = true; }
  };
  const int line = __LINE__ + 3;
  const bool finished = run_catching_panic([&] {
    const Release release{released};
    panic("index 7 past 3 entries");
  });
  EXPECT_FALSE(finished);
  EXPECT_TRUE(released);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, "index 7 past 3 entries");
  ASSERT_TRUE(g_seen[0].location);
  EXPECT_TRUE(g_seen[0].location->find("panic_test.cpp:" + std::to_string(line) + ":") != std::string::npos)
      << *g_seen[0].location;
  EXPECT_TRUE(run_catching_panic([] {}));
}

TEST_F(PanicHookTest, PayloadsAndBrokenInvariants) {
  run_catching_panic([] { panic_any(std::any(42)); });
  run_catching_panic([] { panic_any(std::any(std::string("a text payload"))); });
  run_catching_panic([] { panic_any(std::any("a literal")); });
  run_catching_panic([] { broken_invariant("heap position outside its list"); });
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0].message, "panic occurred");
  EXPECT_EQ(g_seen[1].message, "a text payload");
  EXPECT_EQ(g_seen[2].message, "a literal");
  EXPECT_EQ(g_seen[3].message, "broken invariant: heap position outside its list");
  EXPECT_TRUE(g_seen[3].location->find("panic_test.cpp:") != std::string::npos);
}

// A panic ends the named thread's work only: the thread can be joined and the hook saw its name.
TEST_F(PanicHookTest, NamedThreadsEndQuietly) {
  bool after = false;
  auto thread = start_named_thread("g2-archive-digest-long-name", [&] {
    std::array<char, 32> system_name{};
    ::pthread_getname_np(::pthread_self(), system_name.data(), system_name.size());
    EXPECT_STREQ(system_name.data(), "g2-archive-dige");
    panic("digest failed");
    after = true;
  });
  ASSERT_TRUE(thread);
  thread->join();
  EXPECT_FALSE(after);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].thread, "g2-archive-digest-long-name");
}

TEST(PanicDeathTest, WithoutACatcherTheDefaultHookPrintsAndTheProcessStops) {
  EXPECT_DEATH(panic("boom"), "thread '<unnamed>' panicked at .*panic_test.cpp:[0-9]+:[0-9]+:\nboom");
}

TEST(PanicDeathTest, EscapedExceptionsGoToTheHookAndExitWith101) {
  EXPECT_EXIT(
      {
        route_terminate_to_panic_hook();
        std::thread([] {
          set_current_thread_name("worker");
          throw std::runtime_error("escaped");
        }).join();
      },
      ::testing::ExitedWithCode(101), "thread 'worker' panicked at <unknown>:\nescaped");
}

TEST(OwnedMutex, ATryLockByTheHolderIsBusy) {
  OwnedMutex mutex;
  EXPECT_FALSE(mutex.held_by_this_thread());
  ASSERT_TRUE(mutex.try_lock());
  EXPECT_TRUE(mutex.held_by_this_thread());
  EXPECT_FALSE(mutex.try_lock());
  bool other = true;
  std::thread([&] { other = mutex.try_lock(); }).join();
  EXPECT_FALSE(other);
  mutex.unlock();
  EXPECT_FALSE(mutex.held_by_this_thread());
  std::thread([&] {
    other = mutex.try_lock();
    if (other) mutex.unlock();
  }).join();
  EXPECT_TRUE(other);
}

}  // namespace
}  // namespace tamarack::common
