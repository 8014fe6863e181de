#pragma once
// Bug bundles: the report a player asks for while playing (Shift+F12). A pending report of kind
// manual in the crash folder, with a screenshot of the frame made to fit a size budget and the
// game's film when it has one; the launcher submits it later.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "tamarack/client/client_error.hpp"
#include "tamarack/client/png_image.hpp"
#include "tamarack/common/environment.hpp"

namespace tamarack::client::crash_report {

inline constexpr std::uint64_t kBundleScreenshotBudget = 1572864;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The four sizes a screenshot is tried at, largest limit first, each made from the full image:
// the image itself when it fits the limit, else scaled to fit it.
std::array<ImageSize, 4> bundle_screenshot_sizes(std::uint32_t width, std::uint32_t height);

struct EncodedScreenshot {
  std::vector<std::uint8_t> png;
  ImageSize size;
};

// The first of the four sizes whose PNG fits `budget` bytes. Errors: "empty screenshot
// dimensions", "pixel buffer mismatch", the encoder's, "encoded screenshot ({} bytes) exceeds {}
// byte budget".
ClientResult<EncodedScreenshot> encode_bundle_screenshot(std::uint32_t width, std::uint32_t height,
                                                         const FramePixels& pixels,
                                                         std::uint64_t budget = kBundleScreenshotBudget);

// Writes crash/shot-<id>.png (when the screenshot can be made; a failure is logged and the
// bundle goes on without it) and then the manual report, whose id is larger; keeps the five
// newest screenshots. The report's path, or "config directory unavailable", the crash folder's
// error or the report's.
ClientResult<std::filesystem::path> write_bug_bundle(std::uint32_t width, std::uint32_t height,
                                                     const FramePixels& pixels,
                                                     const std::optional<std::filesystem::path>& film,
                                                     const common::EnvLookup& env = common::process_env());

}  // namespace tamarack::client::crash_report
