#include "tamarack/sim/weather_state.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/sim/tick_services.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

// A weather state with its own generator; the draw trace records the sites in order.
struct Weather : ::testing::Test {
  std::uint32_t rng_state = 0x1234'5678;
  DrawCounts counts;
  std::uint64_t total = 0;
  ParticleSystem state;

  EngineRng rng() { return EngineRng(rng_state, counts, total); }

  void SetUp() override {
    rng_trace_disable();
    rng_trace_enable();
    state.kind = 0;
    state.phases[0] = {10, 0, 100, 0, 5, 0};
    state.phases[1] = {20, 0, 900, 0, 8, 0};
    state.timer = 1;
    state.target_intensity = 100;
  }
  void TearDown() override { rng_trace_disable(); }

  std::vector<std::uint32_t> sites() {
    std::vector<std::uint32_t> out;
    for (const RngTraceEntry& e : rng_trace_take()) out.push_back(e.site);
    return out;
  }
  // The value the next draw will give.
  std::uint32_t next_draw() const { return rng_step(rng_state) >> 16; }
};

TEST_F(Weather, AFullCycleAlternatesPhasesWithTheDocumentedDraws) {
  state.phases[0] = {10, 6, 100, 50, 5, 4};
  state.phases[1] = {20, 7, 900, 60, 8, 3};
  // Starting a change: length from phase 0 (site 330), target from phase 1 (site 329).
  const std::uint32_t r_len = next_draw();
  const std::uint32_t r_target = rng_step(rng_step(rng_state)) >> 16;
  tick_weather(state, rng());
  EXPECT_EQ(sites(), (std::vector<std::uint32_t>{330, 329}));
  const std::int32_t d = 5 + static_cast<std::int32_t>((4 * r_len) >> 16);
  EXPECT_EQ(state.changing, 1);
  EXPECT_EQ(state.timer, d);
  EXPECT_EQ(state.change_duration, d);
  EXPECT_EQ(state.start_intensity, 100);
  EXPECT_EQ(state.target_intensity, 900 + ((60 * r_target) >> 16));
  EXPECT_EQ(state.phase_index, 0) << "the index moves only when the change ends";

  for (std::int32_t t = d; t > 1; --t) tick_weather(state, rng());
  EXPECT_TRUE(sites().empty());
  EXPECT_EQ(state.timer, 1);

  // Ending the change: the steady length comes from phase 0 (site 328), not phase 1.
  const std::uint32_t r_steady = next_draw();
  tick_weather(state, rng());
  EXPECT_EQ(sites(), (std::vector<std::uint32_t>{328}));
  EXPECT_EQ(state.changing, 0);
  EXPECT_EQ(state.phase_index, 1);
  EXPECT_EQ(state.timer, 10 + static_cast<std::int32_t>((6 * r_steady) >> 16));

  // The next change runs from phase 1 back to phase 0's target.
  state.timer = 1;
  const std::uint32_t r_len2 = next_draw();
  const std::uint32_t r_target2 = rng_step(rng_step(rng_state)) >> 16;
  tick_weather(state, rng());
  EXPECT_EQ(sites(), (std::vector<std::uint32_t>{330, 329}));
  EXPECT_EQ(state.timer, 8 + static_cast<std::int32_t>((3 * r_len2) >> 16));
  EXPECT_EQ(state.target_intensity, 100 + ((50 * r_target2) >> 16));
  EXPECT_EQ(counts.count(kWeatherSteadySite), 1u);
  EXPECT_EQ(counts.count(kWeatherChangeSite), 2u);
  EXPECT_EQ(counts.count(kWeatherTargetSite), 2u);
}

TEST_F(Weather, HoldingWhileSteadyFreezesTheTimerAndDrawsNothing) {
  state.flags = kWeatherHoldsWhileSteady;
  state.phases[0][5] = 9;
  for (int i = 0; i < 50; ++i) tick_weather(state, rng());
  EXPECT_EQ(state.timer, 1);
  EXPECT_EQ(state.changing, 0);
  EXPECT_EQ(total, 0u);
  // A change already running still runs to its end under the same flag.
  state.changing = 1;
  state.timer = 2;
  tick_weather(state, rng());
  EXPECT_EQ(state.timer, 1);
  tick_weather(state, rng());
  EXPECT_EQ(state.changing, 0);
  EXPECT_EQ(state.phase_index, 1);
}

TEST_F(Weather, RandomPartsDrawOnlyByTheirOwnSignRules) {
  struct Case {
    const char* name;
    ParticleRange phase0;
    ParticleRange phase1;
    std::uint8_t changing;
    std::vector<std::uint32_t> sites;
  };
  const Case cases[] = {
      {"negative steady part: no draw at 328", {10, 0xFFFF, 0, 0, 5, 0}, {20, 0, 900, 0, 8, 0}, 1, {}},
      {"positive steady part", {10, 0x7FFF, 0, 0, 5, 0}, {20, 0, 900, 0, 8, 0}, 1, {328}},
      {"negative change part: no draw at 330", {10, 0, 0, 0, 5, 0x8000}, {20, 0, 900, 0, 8, 0}, 0, {}},
      {"unsigned target part 0xFFFF draws", {10, 0, 0, 0, 5, 0}, {20, 0, 900, 0xFFFF, 8, 0}, 0, {329}},
      {"both change draws", {10, 0, 0, 0, 5, 1}, {20, 0, 900, 1, 8, 0}, 0, {330, 329}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.phases = {c.phase0, c.phase1};
    state.changing = c.changing;
    state.phase_index = 0;
    state.timer = 1;
    tick_weather(state, rng());
    EXPECT_EQ(sites(), c.sites);
  }
}

TEST_F(Weather, TargetSumIsKeptToSixteenBits) {
  state.phases[1] = {20, 0, 0xFFF0, 0xFFFF, 8, 0};
  // A state whose next draw is large: (0xFFFF × r) >> 16 is at most 0xFFFE.
  rng_state = 0x7FFF'FFFF;
  const std::uint32_t r = rng_step(rng_state) >> 16;
  tick_weather(state, rng());
  EXPECT_EQ(state.target_intensity, static_cast<std::uint16_t>(0xFFF0 + ((0xFFFFu * r) >> 16)));
}

TEST_F(Weather, NegativeStepsEndAPhaseAtOnce) {
  state.phases[0] = {0xFFF6, 0, 0, 0, 0xFFFB, 0};  // steady -10, change -5
  tick_weather(state, rng());
  EXPECT_EQ(state.changing, 1);
  EXPECT_EQ(state.timer, -5);
  EXPECT_EQ(state.change_duration, -5);
  tick_weather(state, rng());
  EXPECT_EQ(state.changing, 0);
  EXPECT_EQ(state.timer, -10);
  tick_weather(state, rng());
  EXPECT_EQ(state.changing, 1);
}

TEST(WeatherIntensity, SteadyIntensityVariesBetweenTheEdges) {
  ParticleSystem s;
  s.kind = 0;
  s.x_edges = {256, 512};  // 1.0 at the west edge, 2.0 at the east
  s.y_edges = {256, 0};    // 1.0 at the south edge, 0 at the north
  s.target_intensity = 0x4000;
  struct Case {
    std::int32_t x, y;
    std::uint16_t intensity;
  };
  // A map of 16 × 8 cells.
  const Case cases[] = {
      {0, 0, 0x4000},                  // the west and south edges exactly
      {511, 511, 0x4000},              // still cell (0, 0)
      {8 * 512, 0, 0x6000},            // half way east: 1.5
      {16 * 512, 0, 0x8000},           // the east edge: 2.0
      {0, 4 * 512, 0x2000},            // half way north: 0.5
      {0, 8 * 512, 0},                 // the north edge: nothing
      {-512, 0, 0x3C00},               // west of the map: extrapolated (255 - 16 = 240 / 256)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(particle_system_intensity(s, WorldPoint{c.x, c.y, 0}, 16, 8), c.intensity) << c.x << ", " << c.y;
  }
}

TEST(WeatherIntensity, OffZeroSizeAndDensity) {
  ParticleSystem s;
  s.kind = 0;
  s.x_edges = {256, 256};
  s.y_edges = {256, 256};
  s.target_intensity = 0x8000;
  const EngineError size_error{"mesh size 0 in particle_system_intensity", 333};
  EXPECT_EQ(particle_system_intensity(s, {}, 0, 8), std::unexpected(size_error));
  EXPECT_EQ(particle_system_intensity(s, {}, 8, 0), std::unexpected(size_error));
  s.flags = kWeatherOff;
  EXPECT_EQ(particle_system_intensity(s, {}, 0, 0), 0) << "an off system answers before the size check";
  s.flags = 0;
  struct Case {
    std::int16_t density;
    std::uint16_t intensity;
  };
  const Case cases[] = {{256, 0x8000}, {128, 0x4000}, {0, 0}, {-256, 0}, {1024, 0xFFFF}};
  for (const Case& c : cases) {
    s.density = c.density;
    EXPECT_EQ(particle_system_intensity(s, {}, 8, 8), c.intensity) << c.density;
  }
  // Factors of 4.0 on both axes: g × h (2^20 × 0x1234) wraps to 32 bits before the shift.
  s.density = 256;
  s.x_edges = {1024, 1024};
  s.y_edges = {1024, 1024};
  s.target_intensity = 0x1234;
  EXPECT_EQ(particle_system_intensity(s, {}, 8, 8), 0x2340);
}

TEST(WeatherIntensity, ChangesAreEasedAlongACosine) {
  ParticleSystem s;
  s.kind = 0;
  s.x_edges = {256, 256};
  s.y_edges = {256, 256};
  s.changing = 1;
  s.change_duration = 100;
  struct Case {
    const char* name;
    std::uint16_t start, target;
    std::int32_t timer;
    std::uint16_t intensity;
  };
  const Case cases[] = {
      {"rising, just started", 1000, 3000, 100, 1000},
      {"rising, half way", 1000, 3000, 50, 2000},
      {"rising, at the end", 1000, 3000, 0, 2999},
      {"falling, just started", 3000, 1000, 100, 2999},
      {"falling, half way", 3000, 1000, 50, 1999},
      {"falling, at the end", 3000, 1000, 0, 1000},
      {"rising, a quarter", 0, 0xFFFF, 75, 9596},
      {"level", 500, 500, 30, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.start_intensity = c.start;
    s.target_intensity = c.target;
    s.timer = c.timer;
    EXPECT_EQ(particle_system_intensity(s, {}, 4, 4), c.intensity);
  }
}

TEST(WeatherIntensity, AnUndefinedEasingAngleFallsBackToAnEnd) {
  ParticleSystem s;
  s.kind = 0;
  s.x_edges = {256, 256};
  s.y_edges = {256, 256};
  s.changing = 1;
  s.change_duration = 0;
  s.timer = 0;  // 0 × π / 0: NaN
  s.start_intensity = 1000;
  s.target_intensity = 3000;
  EXPECT_EQ(particle_system_intensity(s, {}, 4, 4), 1000) << "rising keeps the start";
  s.start_intensity = 3000;
  s.target_intensity = 1000;
  EXPECT_EQ(particle_system_intensity(s, {}, 4, 4), 1000) << "falling keeps the target";
}

TEST_F(Weather, TheWorldsPhaseCycleIsTheWeatherTick) {
  EngineWorld engine;
  engine.particle_system = state;
  ASSERT_EQ(default_tick_services().update_phase_cycle(engine, rng()), EngineResult<void>{});
  EXPECT_EQ(engine.particle_system.changing, 1);
  EXPECT_EQ(engine.particle_system.timer, 5);
}

}  // namespace
}  // namespace tamarack::sim
