#include "tamarack/sim/engine_rng.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tamarack::sim {
namespace {

using Counts = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// A generator with its own bookkeeping; every test leaves the thread's trace off.
struct Generator : ::testing::Test {
  std::uint32_t state = 0;
  DrawCounts counts;
  std::uint64_t total = 0;
  EngineRng rng{state, counts, total};

  void SetUp() override { rng_trace_disable(); }
  void TearDown() override { rng_trace_disable(); }
};

TEST_F(Generator, DrawsFromStateZero) {
  rng_trace_enable();
  EXPECT_EQ(engine_random(rng, 7), 15470u);
  EXPECT_EQ(state, 0x3C6EF35Fu);
  EXPECT_EQ(engine_random(rng, 7), 18256u);
  EXPECT_EQ(engine_random(rng, 9), 53708u);
  EXPECT_EQ(rng_trace_take(), (std::vector<RngTraceEntry>{{7, 0}, {7, 0x3C6EF35F}, {9, 0x47502932}}));
  EXPECT_EQ(counts.entries(), (Counts{{7, 2}, {9, 1}}));
  EXPECT_EQ(total, 3u);
}

TEST_F(Generator, SequenceFromTheZeroSeedState) {
  EXPECT_EQ(seeded_rng_state(0), 0xFDEDu);
  EXPECT_EQ(seeded_rng_state(1), 1u);
  EXPECT_EQ(seeded_rng_state(0xFFFFFFFF), 0xFFFFFFFFu);
  state = seeded_rng_state(0);
  const std::uint32_t expected[] = {28109, 31248, 18401, 60079, 1518, 37140};
  for (const std::uint32_t draw : expected) EXPECT_EQ(engine_random(rng, 1), draw);
}

TEST_F(Generator, ModuloByZeroIsAnErrorAndDrawsNothing) {
  rng_trace_enable();
  const auto result = engine_random_modulo(rng, 241, 0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (EngineError{"division by zero in the engine", 241}));
  EXPECT_EQ(state, 0u);
  EXPECT_TRUE(counts.empty());
  EXPECT_EQ(total, 0u);
  EXPECT_TRUE(rng_trace_take().empty());
  EXPECT_EQ(engine_random(rng, 241), 15470u);
}

TEST_F(Generator, ModuloReducesOneDraw) {
  struct Case {
    std::int32_t n;
    std::int32_t expected;  // of the first draw from state 0, 15470
  };
  const Case cases[] = {{1, 0}, {-1, 0}, {100, 70}, {-100, 70}, {65536, 15470}, {INT32_MIN, 15470}, {7, 15470 % 7}};
  for (const auto& c : cases) {
    state = 0;
    rng_trace_enable();
    const auto result = engine_random_modulo(rng, 3, c.n);
    ASSERT_TRUE(result) << c.n;
    EXPECT_EQ(*result, c.expected) << c.n;
    EXPECT_EQ(state, 0x3C6EF35Fu);
    EXPECT_EQ(rng_trace_take(), (std::vector<RngTraceEntry>{{3, 0}}));
  }
  EXPECT_EQ(counts.count(3), std::size(cases));
  EXPECT_EQ(total, std::size(cases));
}

TEST_F(Generator, WithoutTraceOnlyStateAndCountsChange) {
  ASSERT_FALSE(rng_trace_enabled());
  engine_random(rng, 5);
  rng_trace_push(5, 1);
  EXPECT_TRUE(rng_trace_take().empty());
  EXPECT_FALSE(rng_trace_enabled());
  EXPECT_EQ(counts.count(5), 1u);
  EXPECT_EQ(total, 1u);
}

TEST_F(Generator, CountsAreReadInSiteOrderWhateverTheSite) {
  for (const std::uint32_t site : {4096u, 480u, 0u, 0xFFFFFFFFu, 480u, 92u}) engine_random(rng, site);
  EXPECT_EQ(counts.entries(), (Counts{{0, 1}, {92, 1}, {480, 2}, {4096, 1}, {0xFFFFFFFF, 1}}));
  EXPECT_EQ(counts.count(4096), 1u);
  EXPECT_EQ(counts.count(93), 0u);

  DrawCounts load;
  load.add(92, 5);
  load.add(100000, 2);
  counts.merge(load);
  EXPECT_EQ(counts.entries(), (Counts{{0, 1}, {92, 6}, {480, 2}, {4096, 1}, {100000, 2}, {0xFFFFFFFF, 1}}));
}

TEST_F(Generator, Site92SourceDrawsLikeTheSharedRoutine) {
  rng_trace_enable();
  auto source = site92_random(rng);
  EXPECT_EQ(source(), 15470u);
  EXPECT_EQ(source(), 18256u);
  EXPECT_EQ(counts.count(92), 2u);
  EXPECT_EQ(total, 2u);
  EXPECT_EQ(rng_trace_take(), (std::vector<RngTraceEntry>{{92, 0}, {92, 0x3C6EF35F}}));
}

TEST_F(Generator, TakeLeavesThePresentTraceEmpty) {
  rng_trace_enable();
  engine_random(rng, 1);
  EXPECT_EQ(rng_trace_take().size(), 1u);
  EXPECT_TRUE(rng_trace_enabled());
  EXPECT_TRUE(rng_trace_take().empty());
  rng_trace_enable();  // already present: keeps what it holds
  engine_random(rng, 2);
  rng_trace_enable();
  EXPECT_EQ(rng_trace_take(), (std::vector<RngTraceEntry>{{2, 0x3C6EF35F}}));
}

TEST_F(Generator, CaptureRestoresAnAbsentTrace) {
  const auto captured = rng_trace_capture([&] {
    engine_random(rng, 11);
    rng_trace_push(12, 99);
  });
  EXPECT_EQ(captured, (std::vector<RngTraceEntry>{{11, 0}, {12, 99}}));
  EXPECT_FALSE(rng_trace_enabled());
}

TEST_F(Generator, CaptureKeepsEarlierPairsOfAPresentTrace) {
  rng_trace_enable();
  engine_random(rng, 1);
  const auto captured = rng_trace_capture([&] { engine_random(rng, 2); });
  EXPECT_EQ(captured, (std::vector<RngTraceEntry>{{2, 0x3C6EF35F}}));
  EXPECT_TRUE(rng_trace_enabled());
  EXPECT_EQ(rng_trace_take(), (std::vector<RngTraceEntry>{{1, 0}}));
}

TEST_F(Generator, TraceIsPerThread) {
  rng_trace_enable();
  std::thread other([&] {
    EXPECT_FALSE(rng_trace_enabled());
    std::uint32_t s = 0;
    DrawCounts c;
    std::uint64_t t = 0;
    engine_random(EngineRng(s, c, t), 1);
  });
  other.join();
  EXPECT_TRUE(rng_trace_take().empty());
}

}  // namespace
}  // namespace tamarack::sim
