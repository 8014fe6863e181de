#include "tamarack/client/surface_choice.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "tamarack/common/ascii_case.hpp"
#include "tamarack/common/utf8.hpp"
#include "tamarack/conf/options.hpp"

namespace tamarack::client {
namespace {

using render::gpu::PresentMode;
using render::gpu::TextureFormat;

template <typename T>
bool offers(std::span<const T> list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string source_of(const conf::Args& args, std::string_view id, std::string_view option) {
  const auto& keys = args.settings_option_keys;
  return std::find(keys.begin(), keys.end(), id) != keys.end() ? "the settings file" : std::string(option);
}

bool is_srgb(TextureFormat format) {
  return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

bool is_ten_bit(TextureFormat format) {
  return format == TextureFormat::Rgb10a2Unorm || format == TextureFormat::Rgba16Float;
}

std::string format_list(std::span<const TextureFormat> formats) {
  std::string text = "[";
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) text += ", ";
    text += render::gpu::format_name(formats[i]);
  }
  return text + "]";
}

std::string_view on_off(bool on) { return on ? "on" : "off"; }

struct BackendName {
  BackendSet bit;
  std::string_view display;
  std::string_view key;
};
constexpr BackendName kBackendNames[] = {{kBackendVulkan, "Vulkan", "vulkan"},
                                         {kBackendMetal, "Metal", "metal"},
                                         {kBackendDx12, "Dx12", "dx12"},
                                         {kBackendGl, "Gl", "gl"},
                                         {kBackendBrowserWebGpu, "BrowserWebGpu", "webgpu"}};

}  // namespace

DisplaySettings display_settings(const conf::Args& args) {
  DisplaySettings settings;
  settings.vsync.value = false;
  settings.ten_bit.value = true;
  settings.hdr.value = conf::AutoOnOff::Auto;
  if (args.vsync) settings.vsync = {*args.vsync == conf::OnOff::On, source_of(args, "vsync", "--vsync")};
  if (args.ten_bit) settings.ten_bit = {*args.ten_bit == conf::OnOff::On, source_of(args, "ten_bit", "--ten-bit")};
  if (args.hdr) settings.hdr = {*args.hdr, source_of(args, "hdr", "--hdr")};
  return settings;
}

DisplayHdrState query_display_hdr() { return {}; }

std::optional<SurfaceFormatChoice> choose_surface_format(std::span<const TextureFormat> offered, bool ten_bit,
                                                         conf::AutoOnOff hdr, float sdr_white_level,
                                                         DisplayHdr monitor_hdr) {
  if (offered.empty()) return std::nullopt;
  const bool want_hdr =
      hdr == conf::AutoOnOff::On || (hdr == conf::AutoOnOff::Auto && monitor_hdr == DisplayHdr::Active);
  const float white = hdr == conf::AutoOnOff::On && monitor_hdr == DisplayHdr::Unknown ? 1.0f : sdr_white_level;
  if (want_hdr && offers(offered, TextureFormat::Rgba16Float)) {
    return SurfaceFormatChoice{true, white, SurfaceColorSpace::ExtendedSrgbLinear, TextureFormat::Rgba16Float};
  }
  SurfaceFormatChoice choice{false, white, SurfaceColorSpace::SrgbNonlinear, offered.front()};
  if (ten_bit && offers(offered, TextureFormat::Rgb10a2Unorm)) {
    choice.format = TextureFormat::Rgb10a2Unorm;
  } else if (const auto srgb = std::find_if(offered.begin(), offered.end(), is_srgb); srgb != offered.end()) {
    choice.format = *srgb;
  }
  return choice;
}

std::string describe_surface_format(const SurfaceFormatChoice& chosen, const SourcedSetting<bool>& ten_bit,
                                    const SourcedSetting<conf::AutoOnOff>& hdr,
                                    std::span<const TextureFormat> offered) {
  const std::string_view name = render::gpu::format_name(chosen.format);
  if (chosen.hdr) {
    const double nits = std::round(static_cast<double>(chosen.sdr_white_scale) * 80.0);
    const std::uint32_t shown =
        std::isnan(nits) || nits <= 0.0 ? 0u : nits >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(nits);
    const std::string_view wish = hdr.value == conf::AutoOnOff::Auto ? "HDR auto by "
                                  : hdr.value == conf::AutoOnOff::On ? "HDR on by "
                                                                     : "HDR by ";
    return fmt::format("surface format: {} (HDR scRGB, {} nits white; {}{}) of {}", name, shown, wish, hdr.source,
                       format_list(offered));
  }
  const bool deep = is_ten_bit(chosen.format);
  std::string wish;
  if (!ten_bit.value) {
    wish = fmt::format("8-bit wanted by {}", ten_bit.source);
  } else {
    wish = fmt::format("10-bit wanted by {}{}", ten_bit.source, deep ? "" : ", not offered");
  }
  return fmt::format("surface format: {} ({}; {}) of {}", name, deep ? "10-bit" : "8-bit", wish,
                     format_list(offered));
}

PresentMode choose_present_mode(bool vsync, bool frame_budget_run, std::span<const PresentMode> offered) {
  if (vsync && !frame_budget_run) return PresentMode::AutoVsync;
  if (offers(offered, PresentMode::Immediate)) return PresentMode::Immediate;
  if (offers(offered, PresentMode::Mailbox)) return PresentMode::Mailbox;
  return PresentMode::Fifo;
}

std::string_view present_mode_name(PresentMode mode) {
  switch (mode) {
    case PresentMode::Fifo: return "Fifo";
    case PresentMode::FifoRelaxed: return "FifoRelaxed";
    case PresentMode::Immediate: return "Immediate";
    case PresentMode::Mailbox: return "Mailbox";
    case PresentMode::AutoVsync: return "AutoVsync";
    case PresentMode::AutoNoVsync: return "AutoNoVsync";
  }
  return "Fifo";
}

std::string present_mode_line(PresentMode mode, const SourcedSetting<bool>& vsync, bool frame_budget_run,
                              std::span<const PresentMode> offered) {
  const std::string vsync_text =
      frame_budget_run ? "vsync off, --frame-budget" : fmt::format("vsync {}, {}", on_off(vsync.value), vsync.source);
  std::string modes = "[";
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (i > 0) modes += ", ";
    modes += present_mode_name(offered[i]);
  }
  modes += "]";
  const bool vsync_unwanted = !vsync.value || frame_budget_run;
  const std::string_view suffix = mode == PresentMode::Fifo && vsync_unwanted
                                      ? "; the surface has no Immediate or Mailbox, so vsync stays on"
                                      : "";
  return fmt::format("present mode: {} ({}) of {}{}", present_mode_name(mode), vsync_text, modes, suffix);
}

std::optional<BackendSet> parse_backend_set(std::string_view text) {
  BackendSet set = 0;
  bool any = false;
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view name = text.substr(0, comma);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) {
      const std::string lower = common::ascii_lowercase(name);
      const auto* known = std::find_if(std::begin(kBackendNames), std::end(kBackendNames),
                                       [&](const BackendName& entry) { return entry.key == lower; });
      if (lower == "primary") {
        set |= kBackendPrimary;
      } else if (known != std::end(kBackendNames)) {
        set |= known->bit;
      } else {
        return std::nullopt;
      }
      any = true;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!any) return std::nullopt;
  return set;
}

std::string backend_set_name(BackendSet set) {
  std::string text;
  for (const BackendName& entry : kBackendNames) {
    if ((set & entry.bit) == 0) continue;
    if (!text.empty()) text += " | ";
    text += entry.display;
  }
  return text.empty() ? "(empty)" : text;
}

std::vector<BackendSet> window_backend_order(std::string_view system, std::optional<BackendSet> from_environment) {
  std::vector<BackendSet> order;
  if (from_environment) {
    order.push_back(*from_environment);
  } else if (system == "windows") {
    order = {kBackendDx12, kBackendVulkan};
  } else {
    order.push_back(kBackendPrimary);
  }
  if (std::none_of(order.begin(), order.end(), [](BackendSet set) { return (set & kBackendGl) != 0; })) {
    order.push_back(kBackendGl);
  }
  return order;
}

AdapterDescription describe_window_adapter(const render::gpu::AdapterInfo& adapter) {
  AdapterDescription description;
  description.line = fmt::format("window adapter: {} ({}, {}, driver {})", adapter.name, adapter.backend,
                                 render::gpu::device_type_name(adapter.device_type), adapter.driver_info);
  if (adapter.device_type == render::gpu::DeviceType::Cpu) {
    description.software = true;
  } else {
    const std::string lower = common::ascii_lowercase(adapter.name);
    description.software = std::ranges::any_of(std::initializer_list<std::string_view>{"llvmpipe", "lavapipe", "softpipe", "swiftshader"},
                                               [&](std::string_view name) { return lower.find(name) != std::string::npos; });
  }
  return description;
}

std::optional<TextureFormat> format_twin(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm: return TextureFormat::Rgba8UnormSrgb;
    case TextureFormat::Rgba8UnormSrgb: return TextureFormat::Rgba8Unorm;
    case TextureFormat::Bgra8Unorm: return TextureFormat::Bgra8UnormSrgb;
    case TextureFormat::Bgra8UnormSrgb: return TextureFormat::Bgra8Unorm;
    default: return std::nullopt;
  }
}

SurfaceFormats surface_view_formats(TextureFormat format, std::span<const TextureFormat> allowed) {
  if (is_ten_bit(format)) return {format, TextureFormat::Rgba16Float, TextureFormat::Rgba16Float};
  const auto twin = format_twin(format);
  if (!twin) return {format, format, format};
  const TextureFormat usable = offers(allowed, *twin) ? *twin : format;
  if (is_srgb(format)) return {format, format, usable};
  return {format, usable, format};
}

std::string clean_window_title(std::string_view title) {
  constexpr std::size_t kMaxCharacters = 200;
  const std::string text = common::utf8_lossy(title);
  std::string_view rest = text;
  std::string out;
  out.reserve(std::min<std::size_t>(title.size(), 800));
  std::size_t counted = 0;
  while (!rest.empty()) {
    const std::string_view before = rest;
    const auto c = common::next_code_point(rest);
    if (!c) break;
    const std::string_view bytes = before.substr(0, before.size() - rest.size());
    const bool blank = *c == U'\t' || *c == U'\n' || *c == U'\r';
    if (!blank && (*c <= 0x1F || (*c >= 0x7F && *c <= 0x9F))) continue;
    if (counted == kMaxCharacters) {
      out += "...";
      break;
    }
    if (blank) {
      out += ' ';
    } else {
      out += bytes;
    }
    ++counted;
  }
  return out;
}

}  // namespace tamarack::client
