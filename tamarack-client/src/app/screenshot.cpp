#include "tamarack/client/app/screenshot.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "tamarack/common/atomic_write.hpp"
#include "tamarack/common/user_dirs.hpp"

namespace tamarack::client::app {
namespace {

namespace fs = std::filesystem;
namespace gpu = render::gpu;

bool eight_bit_format(gpu::TextureFormat format) {
  return format == gpu::TextureFormat::Rgba8Unorm || format == gpu::TextureFormat::Rgba8UnormSrgb ||
         format == gpu::TextureFormat::Bgra8Unorm || format == gpu::TextureFormat::Bgra8UnormSrgb;
}

bool bgra_format(gpu::TextureFormat format) {
  return format == gpu::TextureFormat::Bgra8Unorm || format == gpu::TextureFormat::Bgra8UnormSrgb;
}

// XDG_PICTURES_DIR from user-dirs.dirs: a quoted path where "$HOME/" stands for the home folder.
std::optional<fs::path> xdg_pictures_dir(const common::EnvLookup& env) {
  const auto config = common::user_config_dir(env);
  const auto home = common::home_dir(env);
  if (!config) return std::nullopt;
  std::ifstream in(*config / "user-dirs.dirs");
  for (std::string line; std::getline(in, line);) {
    constexpr std::string_view key = "XDG_PICTURES_DIR=";
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME/")) {
      if (!home) return std::nullopt;
      return *home / value.substr(6);
    }
    if (value.starts_with("/")) return fs::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 5> kShellNotices = {
    "Screenshot saved: ", "Screenshot failed: ", "Bug bundle saved \xE2\x80\x94 open Tamarack Launcher to submit.",
    "Autosave created.", "Quicksave created."};

}  // namespace

ScreenshotRead queue_screenshot_readback(gpu::Device& device, gpu::CommandEncoder& encoder,
                                         const gpu::Texture& texture) {
  const gpu::TextureFormat format = texture.format();
  const bool readable = eight_bit_format(format) || format == gpu::TextureFormat::Rgb10a2Unorm;
  if (!readable || (texture.usage() & gpu::TextureUsage::CopySrc) != gpu::TextureUsage::CopySrc) {
    return UnreadableSurface{};
  }
  const gpu::Extent3d size = texture.size();
  const std::uint64_t row = std::uint64_t{size.width} * 4;
  const std::uint64_t padded = (row + 255) / 256 * 256;
  if (padded > 0xFFFFFFFFu || size.width == 0 || size.height == 0) return UnreadableSurface{};
  PendingReadback read;
  read.width = size.width;
  read.height = size.height;
  read.padded_row_bytes = static_cast<std::uint32_t>(padded);
  read.format = format;
  read.buffer =
      device.create_buffer({"Screenshot", padded * size.height, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  encoder.copy_texture_to_buffer({texture}, {read.buffer, {0, read.padded_row_bytes, size.height}},
                                 {size.width, size.height, 1});
  return read;
}

ClientResult<FrameImage> readback_frame_pixels(gpu::Device& device, const PendingReadback& read) {
  gpu::Buffer buffer = read.buffer;
  std::optional<gpu::MapStatus> status;
  buffer.map_async(gpu::MapMode::Read, 0, buffer.size(), [&status](gpu::MapStatus s) { status = s; });
  device.poll(true);
  if (status != gpu::MapStatus::Success) return std::unexpected(ClientError("the frame could not be read back"));
  const std::span<const std::uint8_t> bytes = buffer.get_mapped_range();
  const std::size_t row = std::size_t{read.width} * 4;
  if (bytes.size() < std::uint64_t{read.padded_row_bytes} * read.height) {
    buffer.unmap();
    return std::unexpected(ClientError("the frame could not be read back"));
  }
  FrameImage image{read.width, read.height, {}};
  if (read.format == gpu::TextureFormat::Rgb10a2Unorm) {
    std::vector<std::uint16_t> values(row * read.height);
    for (std::uint32_t y = 0; y < read.height; ++y) {
      const std::uint8_t* from = bytes.data() + std::size_t{y} * read.padded_row_bytes;
      for (std::uint32_t x = 0; x < read.width; ++x) {
        const std::uint32_t packed = std::uint32_t{from[x * 4]} | std::uint32_t{from[x * 4 + 1]} << 8 |
                                     std::uint32_t{from[x * 4 + 2]} << 16 | std::uint32_t{from[x * 4 + 3]} << 24;
        std::uint16_t* to = values.data() + (std::size_t{y} * read.width + x) * 4;
        for (int c = 0; c < 3; ++c) to[c] = static_cast<std::uint16_t>(((packed >> (10 * c)) & 0x3FF) * 65535 / 1023);
        to[3] = static_cast<std::uint16_t>((packed >> 30) * 65535 / 3);
      }
    }
    image.pixels = std::move(values);
  } else {
    std::vector<std::uint8_t> pixels(row * read.height);
    for (std::uint32_t y = 0; y < read.height; ++y) {
      std::copy_n(bytes.data() + std::size_t{y} * read.padded_row_bytes, row, pixels.data() + y * row);
    }
    if (bgra_format(read.format)) {
      for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    }
    image.pixels = std::move(pixels);
  }
  buffer.unmap();
  return image;
}

fs::path screenshot_folder(const common::EnvLookup& env) {
  fs::path pictures;
  if (auto xdg = xdg_pictures_dir(env)) {
    pictures = std::move(*xdg);
  } else if (auto home = common::home_dir(env)) {
    pictures = *home / "Pictures";
  } else {
    pictures = "Pictures";
  }
  return pictures / "Screenshots";
}

std::string screenshot_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
  return text;
}

ClientResult<fs::path> take_screenshot(const fs::path& folder, std::string_view /*view*/, std::string_view stamp,
                                       std::uint32_t width, std::uint32_t height, const FramePixels& image) {
  // The view's description goes into a sidecar that the capture code writes beside the picture.
  auto rgba = frame_rgba8(width, height, image);
  if (!rgba) return std::unexpected(ClientError(rgba.error()));
  auto png = encode_png(*rgba);
  if (!png) return std::unexpected(ClientError(png.error()));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(
        ClientError(common::IoError::from_error_code(ec).text()).context("cannot create the screenshot folder"));
  }
  fs::path path = folder / fmt::format("Tamarack {}.png", stamp);
  for (int n = 2; fs::exists(path, ec) && n < 1000; ++n) path = folder / fmt::format("Tamarack {} ({}).png", stamp, n);
  if (auto written = common::write_file_atomically(path, std::move(*png)); !written) {
    return std::unexpected(ClientError(written.error().text()).context("cannot write the screenshot"));
  }
  return path;
}

std::string screenshot_saved_notice(const fs::path& path) {
  const fs::path name = path.filename();
  return "Screenshot saved: " + (name.empty() ? path.string() : name.string());
}

bool is_game_message(const ConsoleLine& line) {
  if (line.kind != kSystemLine) return false;
  const std::string_view text(reinterpret_cast<const char*>(line.text.data()), line.text.size());
  return std::none_of(kShellNotices.begin(), kShellNotices.end(),
                      [text](std::string_view notice) { return text.starts_with(notice); });
}

std::optional<std::string> recent_game_messages(std::span<const ConsoleLine> feed) {
  std::vector<const ConsoleLine*> lines;
  for (const ConsoleLine& line : feed) {
    if (!is_game_message(line)) continue;
    if (!lines.empty() && line.stamp != lines.front()->stamp) continue;
    lines.push_back(&line);
  }
  if (lines.empty()) return std::nullopt;
  std::string joined;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!joined.empty()) joined += ' ';
    joined.append((*it)->text.begin(), (*it)->text.end());
  }
  return joined;
}

}  // namespace tamarack::client::app
