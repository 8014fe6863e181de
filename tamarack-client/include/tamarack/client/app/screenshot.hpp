#pragma once
// Screenshots of the window: the frame's copy into a read-back buffer recorded with the frame,
// the pixels once the GPU is done, and the PNG in the user's screenshot folder. Also the filter
// that keeps the shell's own notices out of a screenshot's description.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "tamarack/client/client_error.hpp"
#include "tamarack/client/console.hpp"
#include "tamarack/client/png_image.hpp"
#include "tamarack/common/environment.hpp"
#include "tamarack/render/gpu/objects.hpp"

namespace tamarack::client::app {

// A copy recorded into a frame's encoder: rows padded to 256 bytes.
struct PendingReadback {
  render::gpu::Buffer buffer;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t padded_row_bytes = 0;
  render::gpu::TextureFormat format = render::gpu::TextureFormat::Undefined;
};
// The texture's format (or usage) can't be read back.
struct UnreadableSurface {};
using ScreenshotRead = std::variant<PendingReadback, UnreadableSurface>;

inline constexpr std::string_view kUnreadableSurface = "this window's surface can't be read";

// 8-bit RGBA and BGRA textures and Rgb10a2Unorm ones with copy-source usage: a buffer labelled
// "Screenshot" and the copy into it; any other the marker.
ScreenshotRead queue_screenshot_readback(render::gpu::Device& device, render::gpu::CommandEncoder& encoder,
                                         const render::gpu::Texture& texture);
// Waits for the GPU, maps the buffer and gives the rows without padding: RGBA bytes (BGRA
// swizzled), or 16-bit RGBA values for Rgb10a2Unorm.
ClientResult<FrameImage> readback_frame_pixels(render::gpu::Device& device, const PendingReadback& read);

// The user's pictures folder (XDG_PICTURES_DIR of user-dirs.dirs, else ~/Pictures) and its
// "Screenshots" folder.
std::filesystem::path screenshot_folder(const common::EnvLookup& env = common::process_env());
// Local time for a file name: "2026-12-17 07-24-44".
std::string screenshot_time_stamp();
// Writes "Tamarack <stamp>.png" (" (2)", " (3)"… before ".png" when taken) into the folder,
// creating it; the path written.
ClientResult<std::filesystem::path> take_screenshot(const std::filesystem::path& folder, std::string_view view,
                                                    std::string_view stamp, std::uint32_t width,
                                                    std::uint32_t height, const FramePixels& image);
// "Screenshot saved: " and the file name (the whole path when it has none).
std::string screenshot_saved_notice(const std::filesystem::path& path);

// A system line that is none of the shell's own notices or the save notices.
bool is_game_message(const ConsoleLine& line);
// The passing feed lines (newest first) that share the newest one's stamp, oldest first, joined
// with spaces; none when no line passes.
std::optional<std::string> recent_game_messages(std::span<const ConsoleLine> feed);

}  // namespace tamarack::client::app
