#include "tamarack/client/crash_report/bug_bundle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "captured_log.hpp"
#include "png_decode.hpp"
#include "tamarack/client/crash_report/context.hpp"
#include "tamarack/testing/fake_env.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::crash_report {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test_support::decode_png;

std::vector<std::uint8_t> read_bundle_file(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::vector<std::uint8_t> bytes;
  if (file == nullptr) return bytes;
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(file);
  return bytes;
}

json read_report_json(const fs::path& path) {
  const auto bytes = read_bundle_file(path);
  return json::parse(bytes.begin(), bytes.end());
}

// A smooth picture: red across, green down, a fixed blue, opaque.
std::vector<std::uint8_t> gradient_pixels(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = pixels.data() + (std::size_t{y} * width + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max<std::uint32_t>(width - 1, 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max<std::uint32_t>(height - 1, 1));
      p[2] = 90;
      p[3] = 255;
    }
  }
  return pixels;
}

// Pixels that don't compress: a fixed linear congruential sequence, opaque.
std::vector<std::uint8_t> noise_pixels(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(state >> 24);
  }
  return pixels;
}

std::uint64_t id_in_name(const std::string& name, std::string_view prefix) {
  return std::stoull(name.substr(prefix.size()));
}

TEST(BugBundleScreenshot, SizesAreTriedLargestLimitFirstFromTheFullImage) {
  struct Case {
    ImageSize frame;
    std::array<ImageSize, 4> sizes;
  };
  const Case cases[] = {
      {{3840, 2160}, {{{1920, 1080}, {1280, 720}, {960, 540}, {640, 360}}}},
      {{2000, 1000}, {{{1920, 960}, {1280, 640}, {960, 480}, {640, 320}}}},
      {{1000, 1000}, {{{1000, 1000}, {720, 720}, {540, 540}, {360, 360}}}},
      {{1280, 720}, {{{1280, 720}, {1280, 720}, {960, 540}, {640, 360}}}},
      {{5000, 1}, {{{1920, 1}, {1280, 1}, {960, 1}, {640, 1}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bundle_screenshot_sizes(c.frame.width, c.frame.height), c.sizes) << c.frame.width;
  }
}

TEST(BugBundleScreenshot, SixteenBitValuesRoundToBytesAndBadInputFails) {
  const FramePixels sixteen = std::vector<std::uint16_t>{65535, 32768, 1, 0, 257, 32767, 65534, 128};
  auto image = frame_rgba8(2, 1, sixteen);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{255, 128, 0, 0, 1, 127, 255, 0}));

  EXPECT_EQ(frame_rgba8(0, 4, sixteen).error(), "empty screenshot dimensions");
  EXPECT_EQ(frame_rgba8(3, 1, sixteen).error(), "pixel buffer mismatch");
  EXPECT_EQ(frame_rgba8(1, 1, FramePixels{std::vector<std::uint8_t>{}}).error(), "pixel buffer mismatch");
  EXPECT_EQ(frame_rgba8(0xFFFFFFFF, 0xFFFFFFFF, sixteen).error(), "pixel buffer mismatch");
}

TEST(BugBundleScreenshot, TheEncodedPngDecodesToTheFrame) {
  const auto pixels = gradient_pixels(64, 40);
  auto encoded = encode_bundle_screenshot(64, 40, FramePixels{pixels});
  ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
  EXPECT_EQ(encoded->size, (ImageSize{64, 40}));
  const RgbaImage decoded = decode_png(encoded->png);
  EXPECT_EQ(decoded.width, 64u);
  EXPECT_EQ(decoded.height, 40u);
  EXPECT_EQ(decoded.rgba, pixels);
}

TEST(BugBundleScreenshot, ALargeFrameIsScaledDownWithItsColours) {
  std::vector<std::uint8_t> pixels(std::size_t{3840} * 2160 * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 200;
    pixels[i + 1] = 30;
    pixels[i + 2] = 99;
    pixels[i + 3] = 255;
  }
  auto encoded = encode_bundle_screenshot(3840, 2160, FramePixels{pixels});
  ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
  const RgbaImage decoded = decode_png(encoded->png);
  ASSERT_EQ(decoded.width, 1920u);
  ASSERT_EQ(decoded.height, 1080u);
  for (std::size_t i = 0; i < decoded.rgba.size(); i += 4) {
    ASSERT_EQ(decoded.rgba[i], 200) << i;
    ASSERT_EQ(decoded.rgba[i + 1], 30) << i;
    ASSERT_EQ(decoded.rgba[i + 2], 99) << i;
    ASSERT_EQ(decoded.rgba[i + 3], 255) << i;
  }
}

TEST(BugBundleScreenshot, APngOverTheBudgetFallsBackToTheNextSize) {
  const auto pixels = noise_pixels(1280, 720);
  const RgbaImage full{1280, 720, pixels};
  const auto at_960 = encode_png(render::resize_rgba_image(full, 960, 540));
  const auto at_640 = encode_png(render::resize_rgba_image(full, 640, 360));
  ASSERT_TRUE(at_960 && at_640);
  const auto at_1280 = encode_png(full);
  ASSERT_GT(at_1280->size(), at_960->size());

  // Over budget twice at 1280 x 720, then the third size fits.
  auto encoded = encode_bundle_screenshot(1280, 720, FramePixels{pixels}, at_960->size());
  ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
  EXPECT_EQ(encoded->size, (ImageSize{960, 540}));
  EXPECT_EQ(encoded->png, *at_960);
  const RgbaImage decoded = decode_png(encoded->png);
  EXPECT_EQ(decoded.width, 960u);
  EXPECT_EQ(decoded.height, 540u);

  auto too_large = encode_bundle_screenshot(1280, 720, FramePixels{pixels}, 10);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error().message(),
            "encoded screenshot (" + std::to_string(at_640->size()) + " bytes) exceeds 10 byte budget");
}

class BugBundle : public ::testing::Test {
 protected:
  void SetUp() override { test_log::capture_log(); }
  fs::path crash() const { return dir_ / "tamarack/crash"; }
  common::EnvLookup env() const { return tamarack::testing::fake_env({{"XDG_CONFIG_HOME", dir_.path().string()}}); }
  std::vector<std::string> names(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(crash())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix)) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  tamarack::testing::TempDir dir_;
};

TEST_F(BugBundle, WritesTheScreenshotThenTheManualReport) {
  const auto film = dir_.write_text("films/Last Recording", "film");
  const auto pixels = gradient_pixels(8, 6);
  auto report = write_bug_bundle(8, 6, FramePixels{pixels}, film, env());
  ASSERT_TRUE(report.has_value()) << report.error().message();
  const json out = read_report_json(*report);
  EXPECT_EQ(out["kind"], "manual");
  EXPECT_EQ(out["failure"], (json{{"message", "User-triggered in-game bug report"}}));
  EXPECT_EQ(out["film_path"], film.string());
  const auto shots = names("shot-");
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(out["screenshot_path"], (crash() / shots[0]).string());
  EXPECT_LT(id_in_name(shots[0], "shot-"), id_in_name(report->filename().string(), "pending-"));
  EXPECT_EQ(decode_png(read_bundle_file(crash() / shots[0])).rgba, pixels);
}

TEST_F(BugBundle, AFrameWithoutPixelsStillWritesTheReport) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    FramePixels pixels;
    std::string logged;
  };
  const Case cases[] = {
      {0, 6, std::vector<std::uint8_t>(4, 1), "empty screenshot dimensions"},
      {4, 4, std::vector<std::uint16_t>(12, 1), "pixel buffer mismatch"},
  };
  for (const Case& c : cases) {
    auto report = write_bug_bundle(c.width, c.height, c.pixels, std::nullopt, env());
    ASSERT_TRUE(report.has_value()) << report.error().message();
    const json out = read_report_json(*report);
    EXPECT_FALSE(out.contains("screenshot_path"));
    EXPECT_FALSE(out.contains("film_path"));
    const std::string line = "WARN tamarack_client::crash_report::bug_bundle: bug bundle screenshot write failed: ";
    EXPECT_EQ(test_log::log_count(line + c.logged), 1u);
  }
  EXPECT_TRUE(names("shot-").empty());
}

TEST_F(BugBundle, IdsNeverRepeatAndOnlyTheFiveNewestScreenshotsStay) {
  fs::create_directories(crash());
  for (int i = 1; i <= 6; ++i) dir_.write_text("tamarack/crash/shot-100000000000" + std::to_string(i) + ".png", "x");
  const auto pixels = gradient_pixels(2, 2);
  auto first = write_bug_bundle(2, 2, FramePixels{pixels}, std::nullopt, env());
  auto second = write_bug_bundle(2, 2, FramePixels{pixels}, std::nullopt, env());
  ASSERT_TRUE(first && second);
  const auto shots = names("shot-");
  ASSERT_EQ(shots.size(), 5u);
  EXPECT_EQ(shots[0], "shot-1000000000004.png");
  EXPECT_EQ(shots[2], "shot-1000000000006.png");
  const std::uint64_t first_report = id_in_name(first->filename().string(), "pending-");
  const std::uint64_t second_shot = id_in_name(shots[4], "shot-");
  EXPECT_LT(id_in_name(shots[3], "shot-"), first_report);
  EXPECT_LT(first_report, second_shot);
  EXPECT_LT(second_shot, id_in_name(second->filename().string(), "pending-"));
}

TEST_F(BugBundle, WithoutAUserDataFolderNothingIsWritten) {
  const auto no_folders = tamarack::testing::fake_env({});
  auto report = write_bug_bundle(2, 2, FramePixels{gradient_pixels(2, 2)}, std::nullopt, no_folders);
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().message(), "config directory unavailable");
}

TEST(ReportCamera, ACameraWithANanLeavesTheSlotAsItWas) {
  set_report_camera({1, 2, 3, 4, 5, 6});
  set_report_camera({1, 2, std::nanf(""), 4, 5, 6});
  set_report_camera({1, 2, 3, std::numeric_limits<float>::infinity(), 5, 6});
  EXPECT_EQ(report_camera(), (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
  clear_report_camera();
}

}  // namespace
}  // namespace tamarack::client::crash_report
