// The shelter's owner on the rendering thread: the request key, requests only when the key moves,
// the worker and the in-line path uploading the same "Water Fetch" texels, and the newest result
// taken (or the wait ended by a closed channel).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "gpu_fixture.hpp"
#include "tamarack/render/water/shelter.hpp"

namespace tamarack::render::gpu::testing {
namespace {

using water::ShelterField;
using water::ShelterRequest;
using water::ShelterResult;
using water::WaterShelterState;

constexpr double kDegree = std::numbers::pi / 180.0;

TEST(WaterShelterKey, TenDegreeStepsAndTwentieths) {
  struct Case {
    double angle, presence;
    std::array<std::int64_t, 2> key;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, 0.0, {0, 0}},
      {14.0 * kDegree, 0.024, {1, 0}},
      {16.0 * kDegree, 0.025, {2, 1}},  // a half twentieth rounds up
      {-16.0 * kDegree, 1.0, {-2, 20}},
      {nan, nan, {0, 0}},
      {inf, -inf, {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(water::shelter_request_key(c.angle, c.presence), c.key) << c.angle << " " << c.presence;
  }
}

// A 9 × 7-vertex pond with an island, and its coverage codes.
ShelterField pond(std::vector<std::uint8_t>& coverage) {
  const std::vector<std::string> rows{"#########", "#~~~~~~~#", "#~~~~~~~#", "#~~~#~~~#",
                                      "#~~~~~~~#", "#~~~~~~~#", "#########"};
  std::vector<view::WaterGridVertex> floor;
  for (const auto& row : rows) {
    for (char c : row) {
      floor.push_back(c == '~' ? view::WaterGridVertex{1.0f, 2.0f, 1.0f, 1.0f} : view::WaterGridVertex{1.0f, 0.5f, 0.0f, 0.0f});
    }
  }
  coverage.assign(floor.size(), 0);
  for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<std::uint8_t>(i * 3);
  return water::build_shelter_field(floor, 9, 7, 1.5f);
}

class WaterShelterOwner : public GpuTest {
 protected:
  Texture fetch_texture() {
    return device.create_texture({"Water Fetch", {9, 7, 1}, 1, 1, TextureFormat::Rgba8Unorm,
                                  TextureUsage::CopyDst | TextureUsage::CopySrc | TextureUsage::TextureBinding});
  }
  std::vector<std::uint8_t> expected(std::uint64_t generation, double angle, double presence) {
    std::vector<std::uint8_t> coverage;
    const auto field = pond(coverage);
    return water::compute_shelter_fetch(field, coverage, {generation, angle, presence});
  }
};

TEST_F(WaterShelterOwner, InLineUploadsAtOnceAndOnlyWhenTheKeyMoves) {
  std::vector<std::uint8_t> coverage;
  auto field = pond(coverage);
  WaterShelterState state = water::start_shelter_in_line(fetch_texture(), field, coverage);
  EXPECT_FALSE(state.worker);
  water::update_water_shelter(state, queue, 30.0 * kDegree, 0.5);
  EXPECT_EQ(state.request_counter, 1u);
  EXPECT_EQ(state.uploaded, 1u);
  const auto first = expected(1, 30.0 * kDegree, 0.5);
  EXPECT_EQ(pixels(state.fetch), first);
  water::update_water_shelter(state, queue, 33.0 * kDegree, 0.51);  // the same key
  EXPECT_EQ(state.request_counter, 1u);
  EXPECT_EQ(pixels(state.fetch), first);
  water::update_water_shelter(state, queue, 200.0 * kDegree, 1.0);
  EXPECT_EQ(state.request_counter, 2u);
  EXPECT_EQ(state.uploaded, 2u);
  const auto second = expected(2, 200.0 * kDegree, 1.0);
  EXPECT_NE(second, first);
  EXPECT_EQ(pixels(state.fetch), second);
  water::take_shelter_results(state, queue, true);  // nothing to wait for in line
  EXPECT_EQ(state.uploaded, 2u);
}

TEST_F(WaterShelterOwner, WorkerAnswersTheLatestRequestLikeInLine) {
  std::vector<std::uint8_t> coverage;
  auto field = pond(coverage);
  WaterShelterState state = water::start_shelter_worker(fetch_texture(), field, coverage);
  ASSERT_TRUE(state.worker);
  water::update_water_shelter(state, queue, 30.0 * kDegree, 0.5);
  water::take_shelter_results(state, queue, true);
  EXPECT_EQ(state.uploaded, 1u);
  EXPECT_EQ(pixels(state.fetch), expected(1, 30.0 * kDegree, 0.5));
  // Two changes in a row: the wait ends at the second, whatever the worker skipped.
  water::update_water_shelter(state, queue, 90.0 * kDegree, 0.0);
  water::update_water_shelter(state, queue, 200.0 * kDegree, 1.0);
  EXPECT_EQ(state.request_counter, 3u);
  water::take_shelter_results(state, queue, true);
  EXPECT_EQ(state.uploaded, 3u);
  EXPECT_EQ(pixels(state.fetch), expected(3, 200.0 * kDegree, 1.0));
}

TEST_F(WaterShelterOwner, NewestWaitingResultAndClosedChannel) {
  auto [result_tx, result_rx] = common::make_channel<ShelterResult>();
  WaterShelterState state;
  state.fetch = fetch_texture();
  state.width = 9;
  state.height = 7;
  state.worker = true;
  state.results = std::move(result_rx);
  state.request_counter = 5;
  const std::vector<std::uint8_t> old_texels(9 * 7 * 4, 11);
  const std::vector<std::uint8_t> new_texels(9 * 7 * 4, 22);
  ASSERT_TRUE(result_tx.send({3, old_texels}));
  ASSERT_TRUE(result_tx.send({4, new_texels}));
  water::take_shelter_results(state, queue, false);
  EXPECT_EQ(state.uploaded, 4u);
  EXPECT_EQ(pixels(state.fetch), new_texels);
  // Waiting for 5 ends when the worker's side closes; the last texels stay.
  { auto closing = std::move(result_tx); }
  water::take_shelter_results(state, queue, true);
  EXPECT_EQ(state.uploaded, 4u);
  EXPECT_EQ(pixels(state.fetch), new_texels);
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
