#include "tamarack/client/crash_report/bug_bundle.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "tamarack/client/crash_report/pending_report.hpp"
#include "tamarack/common/atomic_write.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/common/report/helpers.hpp"
#include "tamarack/common/user_data_dir.hpp"

namespace tamarack::client::crash_report {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBugBundleLog = "tamarack_client::crash_report::bug_bundle";
constexpr std::array<ImageSize, 4> kBundleSizeLimits = {{{1920, 1080}, {1280, 720}, {960, 540}, {640, 360}}};

ImageSize fitted_size(std::uint32_t width, std::uint32_t height, ImageSize limit) {
  if (width <= limit.width && height <= limit.height) return {width, height};
  const double scale = std::min(static_cast<double>(limit.width) / width, static_cast<double>(limit.height) / height);
  const auto side = [scale](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max<double>(1.0, std::round(v * scale)));
  };
  return {side(width), side(height)};
}

}  // namespace

std::array<ImageSize, 4> bundle_screenshot_sizes(std::uint32_t width, std::uint32_t height) {
  std::array<ImageSize, 4> sizes{};
  for (std::size_t i = 0; i < sizes.size(); ++i) sizes[i] = fitted_size(width, height, kBundleSizeLimits[i]);
  return sizes;
}

ClientResult<EncodedScreenshot> encode_bundle_screenshot(std::uint32_t width, std::uint32_t height,
                                                         const FramePixels& pixels, std::uint64_t budget) {
  auto full = frame_rgba8(width, height, pixels);
  if (!full) return std::unexpected(ClientError(full.error()));
  std::uint64_t last_size = 0;
  for (const ImageSize size : bundle_screenshot_sizes(width, height)) {
    const bool unchanged = size.width == width && size.height == height;
    auto png = unchanged ? encode_png(*full) : encode_png(render::resize_rgba_image(*full, size.width, size.height));
    if (!png) return std::unexpected(ClientError(png.error()));
    if (png->size() <= budget) return EncodedScreenshot{std::move(*png), size};
    last_size = png->size();
  }
  return std::unexpected(
      ClientError(fmt::format("encoded screenshot ({} bytes) exceeds {} byte budget", last_size, budget)));
}

ClientResult<fs::path> write_bug_bundle(std::uint32_t width, std::uint32_t height, const FramePixels& pixels,
                                        const std::optional<fs::path>& film, const common::EnvLookup& env) {
  const auto user_data = common::user_data_dir(env);
  if (!user_data) return std::unexpected(ClientError("config directory unavailable"));
  const fs::path crash_folder = common::report::crash_dir(*user_data);
  std::error_code ec;
  fs::create_directories(crash_folder, ec);
  if (ec) return std::unexpected(ClientError(common::IoError::from_error_code(ec).text()));

  const fs::path shot_path = crash_folder / fmt::format("shot-{}.png", next_report_id());
  std::optional<fs::path> screenshot;
  auto encoded = encode_bundle_screenshot(width, height, pixels);
  if (!encoded) {
    common::log::warn(kBugBundleLog, "bug bundle screenshot write failed: {}", encoded.error().chain_text());
  } else if (auto written = common::write_file_atomically(shot_path, std::move(encoded->png)); !written) {
    common::log::warn(kBugBundleLog, "bug bundle screenshot write failed: {}", written.error().text());
  } else {
    screenshot = shot_path;
  }

  common::report::FailureInfo failure;
  failure.message = "User-triggered in-game bug report";
  auto report = write_pending_report(*user_data, common::report::FailureKind::Manual, failure, film, screenshot);
  if (!report) return std::unexpected(ClientError(report.error().text()));
  (void)prune_pending_reports(crash_folder, "shot-", ".png");
  return std::move(*report);
}

}  // namespace tamarack::client::crash_report
