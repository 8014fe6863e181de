// The water fetch: the band march against hand-built padded grids, the band split and its
// independence of the cut, the shelter field, the fetch texels and messages, and the
// "water-shelter" worker's newest-request behaviour and endings.

#include "tamarack/render/water/shelter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <thread>

#include "log_capture.hpp"
#include "tamarack/common/invariant.hpp"

namespace tamarack::render::water {
namespace {

// One vertex per character: '~' water, anything else dry.
std::vector<view::WaterGridVertex> shelter_floor(const std::vector<std::string>& rows) {
  std::vector<view::WaterGridVertex> floor;
  for (const auto& row : rows) {
    for (const char c : row) {
      floor.push_back(c == '~' ? view::WaterGridVertex{1.0f, 2.0f, 1.0f, 1.0f} : view::WaterGridVertex{1.0f, 0.5f, 0.0f, 0.0f});
    }
  }
  return floor;
}

TEST(WaterShelterBand, MarchCountsStepsAlongOneRay) {
  // One water vertex marching +x with 5 steps at most; the cells after it set per case.
  constexpr std::uint64_t kMax = 5;
  constexpr std::uint64_t kMargin = kMax + 1;
  constexpr std::uint64_t kStride = 1 + 2 * kMargin;
  constexpr std::uint16_t kOpen = kShelterOpenWater;
  struct Case {
    const char* name;
    std::vector<std::uint16_t> ahead;  // land distance at steps 1, 2, …
    float count;
  };
  const Case cases[] = {
      {"dry neighbour", {0}, 0.0f},
      {"open water at step 2", {1, kOpen}, 9.0f},
      {"open water at the last step", {1, 1, 1, 1, kOpen}, 9.0f},
      {"water to the limit", {1, 1, 1, 1, 1}, 5.0f},
      {"dry at the limit", {1, 1, 1, 1, 0}, 4.0f},
      {"skip over dry cells", {3, 0, 0, 1, 0}, 4.0f},
      {"skip capped at the limit", {9, 0, 0, 0, 1}, 5.0f},
  };
  FetchDirection ray{{0, 1, 2, 3, 4, 5}, 0.5f};
  for (const auto& c : cases) {
    std::vector<std::uint16_t> land(kStride * kStride, 0);
    const std::uint64_t start = kMargin * kStride + kMargin;
    for (std::size_t n = 0; n < c.ahead.size(); ++n) land[start + 1 + n] = c.ahead[n];
    const std::vector<std::uint8_t> water{1};
    const ShelterFetchGrid grid{1, kMargin, kStride, water, land};
    std::vector<float> out{0.25f};
    fetch_band_worker(0, out, grid, std::span(&ray, 1), kMax, 9.0f);
    EXPECT_FLOAT_EQ(out[0], 0.25f + c.count * 0.5f) << c.name;

    const std::vector<std::uint8_t> dry{0};
    const ShelterFetchGrid dry_grid{1, kMargin, kStride, dry, land};
    std::vector<float> untouched{0.0f};
    fetch_band_worker(0, untouched, dry_grid, std::span(&ray, 1), kMax, 9.0f);
    EXPECT_EQ(untouched[0], 0.0f) << c.name;
  }
}

TEST(WaterShelterBand, RayCellsAreTheRoundedUnitSteps) {
  const ShelterRaySample samples[] = {{1.0, 0.0, 2.0f},
                                      {0.0, -1.0, 1.0f},
                                      {0.6, 0.8, 4.0f},
                                      {-0.5, 0.5, 1.0f},  // halves round up: ⌊-0.5·i + 0.5⌋
                                      {std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0f}};
  const auto fan = shelter_ray_cells(samples, 4, 100, 4.0f);
  ASSERT_EQ(fan.size(), 5u);
  EXPECT_EQ(fan[0].offsets, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(fan[1].offsets, (std::vector<std::int64_t>{0, -100, -200, -300, -400}));
  EXPECT_EQ(fan[2].offsets, (std::vector<std::int64_t>{0, 1 + 100, 1 + 200, 2 + 200, 2 + 300}));
  EXPECT_EQ(fan[3].offsets, (std::vector<std::int64_t>{0, 0 + 100, -1 + 100, -1 + 200, -2 + 200}));
  EXPECT_EQ(fan[4].offsets, (std::vector<std::int64_t>{0, 100, 200, 300, 400}));
  EXPECT_FLOAT_EQ(fan[0].weight, 0.5f);
  EXPECT_FLOAT_EQ(fan[2].weight, 1.0f);
}

TEST(WaterShelterBand, SplitCutsRowsByWaterVertices) {
  struct Case {
    std::vector<std::uint8_t> rows_water;  // water vertices in each row of a width-4 grid
    std::uint64_t bands;
    std::vector<std::uint64_t> starts;
  };
  const Case cases[] = {
      {{4, 4, 4, 4}, 1, {0, 4}},
      {{4, 4, 4, 4}, 2, {0, 2, 4}},
      {{4, 4, 4, 4}, 4, {0, 1, 2, 3, 4}},
      {{0, 0, 4, 4}, 2, {0, 3, 4}},
      {{4, 0, 0, 0}, 2, {0, 1, 4}},
      {{4, 0, 0, 0}, 3, {0, 1, 1, 4}},  // one row holds all the work: the middle band is empty
      {{0, 0, 0, 0}, 1, {0, 4}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> water;
    for (const auto n : c.rows_water) {
      for (int col = 0; col < 4; ++col) water.push_back(col < n ? 1 : 0);
    }
    EXPECT_EQ(split_fetch_bands(water, 4, c.rows_water.size(), c.bands), c.starts);
  }
}

const std::vector<std::string> kPond = {
    "##########################",
    "#~~~~~~~~~~~~~~~~~~~~~~~~#",
    "#~~~~~~~~~~~~~~~~~~~~~~~~#",
    "#~~~~~##~~~~~~~~~~~~~~~~~~",
    "#~~~~~##~~~~~~~~~~~~~~~~~~",
    "#~~~~~~~~~~~~~~~~~#~~~~~~~",
    "#~~~~~~~~~~~~~~~~~~~~~~~~#",
    "#~~~~~~~~~~~~~#~~~~~~~~~~#",
    "#~~~~~~~~~~~~~~~~~~~~~~~~#",
    "##########################",
};

TEST(WaterShelterBand, AnyCutGivesTheSameSums) {
  const auto floor = shelter_floor(kPond);
  const std::uint64_t w = kPond[0].size();
  const std::uint64_t h = kPond.size();
  const ShelterField field = build_shelter_field(floor, w, h, 1.0f);
  const std::uint64_t g = field.march_limit;
  const ShelterFetchGrid grid{w, g + 1, w + 2 * g + 2, field.water, field.steps};
  std::vector<ShelterRaySample> samples;
  for (const double phi : {0.3, 1.9, 4.0}) samples.push_back({std::cos(phi), -std::sin(phi), 1.0f});
  const auto fan = shelter_ray_cells(samples, g, grid.stride, 3.0f);
  std::vector<float> whole(w * h, 0.0f);
  fetch_band_worker(0, whole, grid, fan, g, field.open_fetch);
  for (std::uint64_t bands = 2; bands <= 4; ++bands) {
    const auto starts = split_fetch_bands(field.water, w, h, bands);
    std::vector<float> cut(w * h, 0.0f);
    for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
      fetch_band_worker(starts[b], std::span(cut).subspan(starts[b] * w, (starts[b + 1] - starts[b]) * w), grid, fan, g,
                        field.open_fetch);
    }
    EXPECT_EQ(cut, whole) << bands;
  }
  float total = 0.0f;
  for (const float v : whole) total += v;
  EXPECT_GT(total, 0.0f);
}

TEST(WaterShelterCrew, RunsEveryBandOnceTheLastOnTheCaller) {
  FetchBandCrew crew;
  const std::thread::id caller = std::this_thread::get_id();
  // Runs of growing and shrinking size on the same threads.
  for (const std::size_t count : {1u, 2u, 4u, 3u, 1u, 4u}) {
    std::vector<std::atomic<int>> runs(count);
    std::vector<std::thread::id> where(count);
    crew.run(count, [&](std::size_t b) {
      runs[b].fetch_add(1);
      where[b] = std::this_thread::get_id();
    });
    for (std::size_t b = 0; b < count; ++b) {
      EXPECT_EQ(runs[b].load(), 1) << count << " bands, band " << b;
      EXPECT_EQ(where[b] == caller, b + 1 == count) << count << " bands, band " << b;
    }
  }
  EXPECT_EQ(crew.threads(), 3u);
  crew.run(0, [](std::size_t) { FAIL() << "no band to run"; });
}

TEST(WaterShelterCrew, FetchOnTheCrewEqualsTheScopedThreads) {
  // A round pond of about 5000 water vertices: four bands.
  std::vector<std::string> rows;
  for (int r = 0; r < 90; ++r) {
    std::string row;
    for (int c = 0; c < 90; ++c) row += std::hypot(c - 44.5, r - 44.5) < 41.0 ? '~' : '#';
    rows.push_back(row);
  }
  const ShelterField field = build_shelter_field(shelter_floor(rows), 90, 90, 1.589f);
  FetchBandCrew crew;
  for (const double theta : {0.0, 0.6, 2.5, -1.2}) {
    const ShelterRequest request{2, theta, 0.75};
    EXPECT_EQ(compute_shelter_fetch(field, {}, request, &crew), compute_shelter_fetch(field, {}, request)) << theta;
  }
  EXPECT_GE(crew.threads(), 1u);
}

TEST(WaterShelterCrewDeathTest, AFailingBandStopsTheProgram) {
  const auto run = [](std::size_t failing) {
    FetchBandCrew crew;
    crew.run(3, [&](std::size_t b) {
      if (b == failing) common::broken_invariant("fetch band row outside the water mask");
    });
  };
  EXPECT_DEATH(run(0), "a scoped thread panicked");
  EXPECT_DEATH(run(2), "fetch band row outside the water mask");
}

TEST(WaterShelterField, MetersPerCellFloors) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, float> cases[] = {{2.0f, 2.0f}, {0.0f, 0.1f}, {-3.0f, 0.1f}, {0.05f, 0.1f},
                                           {nan, 1.589f}, {inf, 1.589f}, {-inf, 1.589f}};
  const auto floor = shelter_floor({"~~"});
  for (const auto& [given, used] : cases) {
    const auto field = build_shelter_field(floor, 2, 1, given);
    EXPECT_FLOAT_EQ(field.meters_per_cell, used) << given;
    EXPECT_FLOAT_EQ(field.open_fetch, 256.0f / used) << given;
  }
}

TEST(WaterShelterField, MasksDistancesAndPaddedSteps) {
  // Wet but level with its bed, and dry-flagged with water above: both dry.
  std::vector<view::WaterGridVertex> floor = shelter_floor({"~~~~~~~", "~~~~~~~", "~~~~~~#"});
  floor[1] = {1.0f, 1.0f, 1.0f, 0.0f};
  floor[2] = {1.0f, 2.0f, 0.5f, 0.0f};
  floor.pop_back();  // the last vertex lies past the list: dry
  const auto field = build_shelter_field(floor, 7, 3, 2.0f);
  EXPECT_EQ(field.water, (std::vector<std::uint8_t>{1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
  // Chamfer thirds: vertex 0 is a straight step from vertex 1; vertex 9 (row 1, column 2) is one
  // straight step below a dry vertex; vertex 12 (row 1, column 5) one diagonal from the corner.
  EXPECT_FLOAT_EQ(field.isotropic_fetch[0], 2.0f);
  EXPECT_FLOAT_EQ(field.isotropic_fetch[9], 2.0f);
  EXPECT_FLOAT_EQ(field.isotropic_fetch[13], 2.0f);
  EXPECT_FLOAT_EQ(field.isotropic_fetch[12], 4.0f / 3.0f * 2.0f);
  EXPECT_FLOAT_EQ(field.isotropic_fetch[1], 0.0f);
  // g = min(ceil(128), ceil(hypot(7, 3)) + 1) = 9; the vertices sit at (10, 10) of a 27-wide grid.
  ASSERT_EQ(field.march_limit, 9u);
  const std::uint64_t stride = 7 + 2 * 9 + 2;
  ASSERT_EQ(field.steps.size(), stride * (3 + 2 * 9 + 2));
  const auto step_at = [&](std::uint64_t r, std::uint64_t c) { return field.steps[(r + 10) * stride + 10 + c]; };
  EXPECT_EQ(step_at(0, 1), 0);
  EXPECT_EQ(step_at(2, 6), 0);
  EXPECT_EQ(step_at(0, 0), 1);
  // Row 2, column 0: nearest dry is (0, 1) at sqrt(5): ceil(2.236 + 1 − 1.414) − 1 = 1.
  EXPECT_EQ(step_at(2, 0), 1);
  EXPECT_EQ(field.steps[0], kShelterOpenWater);
  EXPECT_EQ(field.steps[(10) * stride + 9], kShelterOpenWater);
  EXPECT_EQ(field.steps[(10) * stride + 17], kShelterOpenWater);
}

TEST(WaterShelterField, SafeStepsOverWideWater) {
  std::vector<std::string> rows(41, std::string(41, '~'));
  rows[20][20] = '#';
  const auto field = build_shelter_field(shelter_floor(rows), 41, 41, 1.0f);
  const std::uint64_t pad = field.march_limit + 1;
  const std::uint64_t stride = 41 + 2 * pad;
  const auto step_at = [&](std::uint64_t r, std::uint64_t c) { return field.steps[(r + pad) * stride + pad + c]; };
  // Ten steps from the only dry vertex: ceil(10 + 1 − √2) − 1 = 9.
  EXPECT_EQ(step_at(20, 10), 9);
  EXPECT_EQ(step_at(20, 19), 1);
  EXPECT_FLOAT_EQ(field.isotropic_fetch[20 * 41 + 10], 10.0f);
}

std::uint8_t encode_fetch(double metres) {
  return static_cast<std::uint8_t>(std::round(std::log2(std::min(metres, 256.0) + 1.0) * 0.12491217 * 255.0));
}

TEST(WaterShelterFetch, EnclosedVertexAndPresenceBlend) {
  // The centre vertex is surrounded by dry vertices: every ray counts 0 steps.
  const auto floor = shelter_floor({"###", "#~#", "###"});
  const auto field = build_shelter_field(floor, 3, 3, 2.0f);
  const std::vector<std::uint8_t> coverage{0, 0, 0, 0, 77, 0, 0, 0, 0};
  for (const double p : {0.0, 0.25, 1.0}) {
    for (const double theta : {0.0, 2.0}) {
      const auto texels = compute_shelter_fetch(field, coverage, {5, theta, p});
      ASSERT_EQ(texels.size(), 36u);
      EXPECT_EQ(texels[16], encode_fetch(p * 0.5 * 2.0 + (1.0 - p) * 2.0)) << p;
      EXPECT_EQ(texels[17], 77);
      EXPECT_EQ(texels[18], 0);
      EXPECT_EQ(texels[19], 255);
      EXPECT_EQ(texels[0], 0);  // dry
      EXPECT_EQ(texels[3], 255);
    }
  }
}

TEST(WaterShelterFetch, RaysLeavingTheMapCountAsOpenWater) {
  // A 5-wide strip of water open to the east: a wind from the east (rays march toward +x).
  const auto floor = shelter_floor({"#####", "#~~~~", "#####"});
  const auto field = build_shelter_field(floor, 5, 3, 1.0f);
  const auto texels = compute_shelter_fetch(field, {}, {2, 0.0, 1.0});
  // The centre ray leaves the map; the side rays (±10°, ±20°) round to steps that meet land.
  const auto vertex = [&](std::uint64_t c) { return texels[(5 + c) * 4]; };
  EXPECT_GT(vertex(4), vertex(1));
  // Every vertex's centre ray alone credits 256 m × its weight.
  const double centre = 1.0 / 4.709384 * 256.0;
  EXPECT_GE(vertex(1), encode_fetch(centre));
  // Wide open water in every direction decodes to the top code (4096 water vertices: the march
  // runs on several bands).
  std::vector<std::string> sea(64, std::string(64, '~'));
  const auto open = build_shelter_field(shelter_floor(sea), 64, 64, 10.0f);
  for (const double p : {0.0, 1.0}) {
    const auto open_texels = compute_shelter_fetch(open, {}, {3, 1.0, p});
    for (std::size_t i = 0; i < 64 * 64; ++i) ASSERT_EQ(open_texels[i * 4], 255) << i;
  }
}

TEST(WaterShelterFetch, HistogramLoggedForTheFirstRequestOnly) {
  testing::LogCapture capture;
  const auto floor = shelter_floor(kPond);
  const auto field = build_shelter_field(floor, kPond[0].size(), kPond.size(), 1.0f);
  const auto first = compute_shelter_fetch(field, {}, {1, 0.0, 0.0});
  compute_shelter_fetch(field, {}, {2, 1.0, 1.0});
  std::uint64_t buckets[6] = {};
  std::uint64_t water = 0;
  for (std::size_t i = 0; i < field.water.size(); ++i) {
    if (field.water[i] == 0) continue;
    ++water;
    const double metres = std::exp2(8.005625 * first[i * 4] / 255.0) - 1.0;
    ++buckets[metres < 1 ? 0 : metres < 3 ? 1 : metres < 10 ? 2 : metres < 30 ? 3 : metres < 100 ? 4 : 5];
  }
  const auto lines = capture.lines("tamarack_render::water::shelter");
  std::vector<std::string> histograms;
  for (const auto& line : lines) {
    if (line.find("--water enhanced shelter") != std::string::npos) histograms.push_back(line);
  }
  ASSERT_EQ(histograms.size(), 1u);
  EXPECT_EQ(histograms[0], "tamarack_render::water::shelter --water enhanced shelter: water vertices by fetch <1 m " +
                               std::to_string(buckets[0]) + ", 1-3 m " + std::to_string(buckets[1]) + ", 3-10 m " +
                               std::to_string(buckets[2]) + ", 10-30 m " + std::to_string(buckets[3]) + ", 30-100 m " +
                               std::to_string(buckets[4]) + ", 100-256 m " + std::to_string(buckets[5]));
  EXPECT_GT(water, 100u);
}

ShelterField pond_field() {
  return build_shelter_field(shelter_floor(kPond), kPond[0].size(), kPond.size(), 1.5f);
}

TEST(WaterShelterWorker, AnswersOnlyTheNewestWaitingRequest) {
  auto [request_tx, request_rx] = common::make_channel<ShelterRequest>();
  auto [result_tx, result_rx] = common::make_channel<ShelterResult>();
  for (std::uint64_t gen = 4; gen <= 6; ++gen) ASSERT_TRUE(request_tx.send({gen, 0.1 * gen, 0.5}));
  const std::vector<std::uint8_t> coverage(10, 9);
  std::thread worker(run_shelter_worker, std::move(request_rx), std::move(result_tx), pond_field(), coverage);
  auto result = result_rx.receive();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->generation, 6u);
  EXPECT_EQ(result->texels, compute_shelter_fetch(pond_field(), coverage, {6, 0.6, 0.5}));
  ASSERT_TRUE(request_tx.send({7, 2.0, 1.0}));
  result = result_rx.receive();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->generation, 7u);
  { auto closing = std::move(request_tx); }
  worker.join();
  EXPECT_EQ(result_rx.receive().error(), common::ReceiveError::Closed);
}

TEST(WaterShelterWorker, ClosedWhileDrainingStillAnswersTheHeldRequest) {
  auto [request_tx, request_rx] = common::make_channel<ShelterRequest>();
  auto [result_tx, result_rx] = common::make_channel<ShelterResult>();
  ASSERT_TRUE(request_tx.send({1, 0.0, 0.0}));
  ASSERT_TRUE(request_tx.send({2, 0.0, 0.0}));
  { auto closing = std::move(request_tx); }
  std::thread worker(run_shelter_worker, std::move(request_rx), std::move(result_tx), pond_field(),
                     std::vector<std::uint8_t>{});
  worker.join();
  auto result = result_rx.receive();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->generation, 2u);
  EXPECT_EQ(result_rx.receive().error(), common::ReceiveError::Closed);
}

TEST(WaterShelterWorker, EndsWhenTheResultCannotBeDelivered) {
  auto [request_tx, request_rx] = common::make_channel<ShelterRequest>();
  auto [result_tx, result_rx] = common::make_channel<ShelterResult>();
  std::thread worker(run_shelter_worker, std::move(request_rx), std::move(result_tx), pond_field(),
                     std::vector<std::uint8_t>{});
  { auto dropped = std::move(result_rx); }
  ASSERT_TRUE(request_tx.send({1, 0.0, 0.0}));
  worker.join();
  EXPECT_FALSE(request_tx.send({2, 0.0, 0.0}));
}

}  // namespace
}  // namespace tamarack::render::water
