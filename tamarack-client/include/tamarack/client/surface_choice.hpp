#pragma once
// What the window's surface is made of, decided before and while it exists: the display
// settings with the text naming where each came from, the surface format and present mode, the
// lines that tell the user what was chosen, the GPU back ends tried for the window, the
// adapter's line and the formats to render sRGB and linear colour into.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/conf/option_values.hpp"
#include "tamarack/render/gpu/types.hpp"

namespace tamarack::conf {
struct Args;
}

namespace tamarack::client {

// A display setting and where it came from: "the default", "the settings file" or the option.
template <typename T>
struct SourcedSetting {
  T value{};
  std::string source = "the default";
  friend bool operator==(const SourcedSetting&, const SourcedSetting&) = default;
};

struct DisplaySettings {
  SourcedSetting<bool> vsync;    // off by default
  SourcedSetting<bool> ten_bit;  // on by default
  SourcedSetting<conf::AutoOnOff> hdr;  // auto by default
  friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
};

DisplaySettings display_settings(const conf::Args& args);

enum class DisplayHdr : std::uint8_t { Active, Inactive, Unknown };

struct DisplayHdrState {
  DisplayHdr state = DisplayHdr::Unknown;
  float sdr_white_scale = 1.0f;  // 1.0 is 80 nits
};

// The monitor's HDR state. This system has no display-configuration query: always unknown.
DisplayHdrState query_display_hdr();

// sRGB outside HDR; extended linear sRGB (scRGB) with the HDR format.
using SurfaceColorSpace = render::gpu::ColorSpace;

struct SurfaceFormatChoice {
  bool hdr = false;
  float sdr_white_scale = 1.0f;
  SurfaceColorSpace color_space = SurfaceColorSpace::SrgbNonlinear;
  render::gpu::TextureFormat format = render::gpu::TextureFormat::Undefined;
  friend bool operator==(const SurfaceFormatChoice&, const SurfaceFormatChoice&) = default;
};

// None only for an empty list of offered formats.
std::optional<SurfaceFormatChoice> choose_surface_format(std::span<const render::gpu::TextureFormat> offered,
                                                         bool ten_bit, conf::AutoOnOff hdr, float sdr_white_level,
                                                         DisplayHdr monitor_hdr);

// "surface format: ..." for the choice, the wishes with their sources and the offered formats.
std::string describe_surface_format(const SurfaceFormatChoice& chosen, const SourcedSetting<bool>& ten_bit,
                                    const SourcedSetting<conf::AutoOnOff>& hdr,
                                    std::span<const render::gpu::TextureFormat> offered);

// Vsync on outside a frame-budget run waits for the display; else Immediate, Mailbox, Fifo.
render::gpu::PresentMode choose_present_mode(bool vsync, bool frame_budget_run,
                                             std::span<const render::gpu::PresentMode> offered);
std::string_view present_mode_name(render::gpu::PresentMode mode);
std::string present_mode_line(render::gpu::PresentMode mode, const SourcedSetting<bool>& vsync, bool frame_budget_run,
                              std::span<const render::gpu::PresentMode> offered);

// Back-end sets as bits: Vulkan 2, Metal 4, DX12 8, GL 16, browser WebGPU 32.
using BackendSet = std::uint32_t;
inline constexpr BackendSet kBackendVulkan = 2;
inline constexpr BackendSet kBackendMetal = 4;
inline constexpr BackendSet kBackendDx12 = 8;
inline constexpr BackendSet kBackendGl = 16;
inline constexpr BackendSet kBackendBrowserWebGpu = 32;
inline constexpr BackendSet kBackendPrimary = kBackendVulkan | kBackendMetal | kBackendDx12 | kBackendBrowserWebGpu;

// The environment variable's value: back-end names ("vulkan", "metal", "dx12", "gl", "webgpu",
// "primary") separated by commas, letter case ignored; none when a name is unknown or none given.
std::optional<BackendSet> parse_backend_set(std::string_view text);
// "Vulkan | GL", "(empty)" for none.
std::string backend_set_name(BackendSet set);
// The sets tried for the window, in order: the environment's, else the system's own, then GL
// unless an entry holds it already.
std::vector<BackendSet> window_backend_order(std::string_view system, std::optional<BackendSet> from_environment);

struct AdapterDescription {
  std::string line;  // "window adapter: {} ({}, {}, driver {})"
  bool software = false;
};
AdapterDescription describe_window_adapter(const render::gpu::AdapterInfo& adapter);

struct SurfaceFormats {
  render::gpu::TextureFormat surface = render::gpu::TextureFormat::Undefined;
  render::gpu::TextureFormat srgb = render::gpu::TextureFormat::Undefined;
  render::gpu::TextureFormat linear = render::gpu::TextureFormat::Undefined;
  friend bool operator==(const SurfaceFormats&, const SurfaceFormats&) = default;
};
// The formats to render sRGB-encoded and linear colour into on a surface of `format` whose view
// formats `allowed` lists.
SurfaceFormats surface_view_formats(render::gpu::TextureFormat format,
                                    std::span<const render::gpu::TextureFormat> allowed);
// The sRGB or linear twin of a format, none for a format without one.
std::optional<render::gpu::TextureFormat> format_twin(render::gpu::TextureFormat format);

// A title as the window shows it: tabs and line breaks become spaces, other control characters
// vanish, and past 200 characters the rest becomes "...".
std::string clean_window_title(std::string_view title);

}  // namespace tamarack::client
