#include "tamarack/client/surface_choice.hpp"

#include <gtest/gtest.h>

#include "tamarack/conf/options.hpp"

namespace tamarack::client {
namespace {

using conf::AutoOnOff;
using render::gpu::AdapterInfo;
using render::gpu::DeviceType;
using render::gpu::PresentMode;
using render::gpu::TextureFormat;
using F = TextureFormat;

TEST(DisplaySettings, DefaultsOptionsAndTheSettingsFile) {
  conf::Args args;
  EXPECT_EQ(display_settings(args),
            (DisplaySettings{{false, "the default"}, {true, "the default"}, {AutoOnOff::Auto, "the default"}}));
  args.vsync = conf::OnOff::On;
  args.ten_bit = conf::OnOff::Off;
  args.hdr = AutoOnOff::On;
  args.settings_option_keys = {"ten_bit", "fps_cap"};
  EXPECT_EQ(display_settings(args),
            (DisplaySettings{{true, "--vsync"}, {false, "the settings file"}, {AutoOnOff::On, "--hdr"}}));
}

TEST(SurfaceFormat, Choice) {
  struct Case {
    std::vector<F> offered;
    bool ten_bit;
    AutoOnOff hdr;
    DisplayHdr monitor;
    SurfaceFormatChoice expected;
  };
  const auto scrgb = SurfaceColorSpace::ExtendedSrgbLinear;
  const auto automatic = SurfaceColorSpace::SrgbNonlinear;
  const std::vector<F> all = {F::Bgra8Unorm, F::Bgra8UnormSrgb, F::Rgb10a2Unorm, F::Rgba16Float};
  const Case cases[] = {
      // Auto HDR on a monitor without it: ten-bit when offered, else the first sRGB format.
      {all, true, AutoOnOff::Auto, DisplayHdr::Inactive, {false, 2.0f, automatic, F::Rgb10a2Unorm}},
      {all, false, AutoOnOff::Auto, DisplayHdr::Inactive, {false, 2.0f, automatic, F::Bgra8UnormSrgb}},
      {all, true, AutoOnOff::Auto, DisplayHdr::Active, {true, 2.0f, scrgb, F::Rgba16Float}},
      {all, true, AutoOnOff::Auto, DisplayHdr::Unknown, {false, 2.0f, automatic, F::Rgb10a2Unorm}},
      // HDR on where the monitor's state is unknown: white scale 1.
      {all, true, AutoOnOff::On, DisplayHdr::Unknown, {true, 1.0f, scrgb, F::Rgba16Float}},
      {all, true, AutoOnOff::On, DisplayHdr::Inactive, {true, 2.0f, scrgb, F::Rgba16Float}},
      {all, true, AutoOnOff::Off, DisplayHdr::Active, {false, 2.0f, automatic, F::Rgb10a2Unorm}},
      // HDR wanted without Rgba16Float falls through to the ten-bit and sRGB rules.
      {{F::Bgra8Unorm, F::Rgba8UnormSrgb}, true, AutoOnOff::On, DisplayHdr::Active,
       {false, 2.0f, automatic, F::Rgba8UnormSrgb}},
      // No sRGB format: the first offered.
      {{F::Bgra8Unorm, F::Rgba8Unorm}, true, AutoOnOff::Auto, DisplayHdr::Inactive,
       {false, 2.0f, automatic, F::Bgra8Unorm}},
  };
  for (const Case& c : cases) {
    const auto choice = choose_surface_format(c.offered, c.ten_bit, c.hdr, 2.0f, c.monitor);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(*choice, c.expected) << render::gpu::format_name(c.expected.format);
  }
  EXPECT_EQ(choose_surface_format({}, true, AutoOnOff::Auto, 1.0f, DisplayHdr::Unknown), std::nullopt);
}

TEST(SurfaceFormat, Lines) {
  const std::vector<F> offered = {F::Bgra8UnormSrgb, F::Bgra8Unorm};
  const SourcedSetting<bool> ten_on{true, "the default"};
  const SourcedSetting<bool> ten_off{false, "--ten-bit"};
  const SourcedSetting<AutoOnOff> hdr_auto{AutoOnOff::Auto, "the default"};
  EXPECT_EQ(describe_surface_format({false, 1.0f, SurfaceColorSpace::SrgbNonlinear, F::Bgra8UnormSrgb}, ten_on, hdr_auto, offered),
            "surface format: Bgra8UnormSrgb (8-bit; 10-bit wanted by the default, not offered) of [Bgra8UnormSrgb, "
            "Bgra8Unorm]");
  EXPECT_EQ(describe_surface_format({false, 1.0f, SurfaceColorSpace::SrgbNonlinear, F::Bgra8UnormSrgb}, ten_off, hdr_auto, offered),
            "surface format: Bgra8UnormSrgb (8-bit; 8-bit wanted by --ten-bit) of [Bgra8UnormSrgb, Bgra8Unorm]");
  EXPECT_EQ(describe_surface_format({false, 1.0f, SurfaceColorSpace::SrgbNonlinear, F::Rgb10a2Unorm}, ten_on, hdr_auto,
                                    std::vector<F>{F::Rgb10a2Unorm}),
            "surface format: Rgb10a2Unorm (10-bit; 10-bit wanted by the default) of [Rgb10a2Unorm]");
  const SurfaceFormatChoice hdr{true, 2.5f, SurfaceColorSpace::ExtendedSrgbLinear, F::Rgba16Float};
  EXPECT_EQ(describe_surface_format(hdr, ten_on, {AutoOnOff::On, "the settings file"}, std::vector<F>{F::Rgba16Float}),
            "surface format: Rgba16Float (HDR scRGB, 200 nits white; HDR on by the settings file) of [Rgba16Float]");
  EXPECT_EQ(describe_surface_format(hdr, ten_on, hdr_auto, {}),
            "surface format: Rgba16Float (HDR scRGB, 200 nits white; HDR auto by the default) of []");
  SurfaceFormatChoice dark = hdr;
  dark.sdr_white_scale = -3.0f;
  EXPECT_EQ(describe_surface_format(dark, ten_on, {AutoOnOff::Off, "--hdr"}, {}),
            "surface format: Rgba16Float (HDR scRGB, 0 nits white; HDR by --hdr) of []");
}

TEST(PresentMode, ChoiceAndLine) {
  struct Case {
    bool vsync;
    bool frame_budget;
    std::vector<PresentMode> offered;
    PresentMode expected;
    std::string line;
  };
  const std::vector<PresentMode> fifo_only = {PresentMode::Fifo};
  const std::vector<PresentMode> all = {PresentMode::Fifo, PresentMode::Mailbox, PresentMode::Immediate};
  const Case cases[] = {
      {true, false, all, PresentMode::AutoVsync,
       "present mode: AutoVsync (vsync on, --vsync) of [Fifo, Mailbox, Immediate]"},
      {true, true, all, PresentMode::Immediate,
       "present mode: Immediate (vsync off, --frame-budget) of [Fifo, Mailbox, Immediate]"},
      {false, false, {PresentMode::Fifo, PresentMode::Mailbox}, PresentMode::Mailbox,
       "present mode: Mailbox (vsync off, --vsync) of [Fifo, Mailbox]"},
      {false, false, fifo_only, PresentMode::Fifo,
       "present mode: Fifo (vsync off, --vsync) of [Fifo]; the surface has no Immediate or Mailbox, so vsync stays on"},
      {true, true, fifo_only, PresentMode::Fifo,
       "present mode: Fifo (vsync off, --frame-budget) of [Fifo]; the surface has no Immediate or Mailbox, so vsync "
       "stays on"},
  };
  for (const Case& c : cases) {
    const PresentMode mode = choose_present_mode(c.vsync, c.frame_budget, c.offered);
    EXPECT_EQ(mode, c.expected) << c.line;
    EXPECT_EQ(present_mode_line(mode, {c.vsync, "--vsync"}, c.frame_budget, c.offered), c.line);
  }
}

TEST(Backends, OrderAndNames) {
  struct Case {
    std::string_view system;
    std::optional<BackendSet> environment;
    std::vector<BackendSet> expected;
  };
  const Case cases[] = {
      {"windows", std::nullopt, {kBackendDx12, kBackendVulkan, kBackendGl}},
      {"linux", std::nullopt, {kBackendPrimary, kBackendGl}},
      {"linux", kBackendGl, {kBackendGl}},
      {"linux", kBackendVulkan, {kBackendVulkan, kBackendGl}},
      {"windows", kBackendVulkan | kBackendGl, {kBackendVulkan | kBackendGl}},
  };
  for (const Case& c : cases) EXPECT_EQ(window_backend_order(c.system, c.environment), c.expected);

  EXPECT_EQ(parse_backend_set("Vulkan"), kBackendVulkan);
  EXPECT_EQ(parse_backend_set(" vulkan , GL"), kBackendVulkan | kBackendGl);
  EXPECT_EQ(parse_backend_set("primary"), kBackendPrimary);
  EXPECT_EQ(parse_backend_set("vulkan,opengl"), std::nullopt);
  EXPECT_EQ(parse_backend_set(""), std::nullopt);
  EXPECT_EQ(parse_backend_set(" , "), std::nullopt);
  EXPECT_EQ(backend_set_name(kBackendPrimary), "Vulkan | Metal | Dx12 | BrowserWebGpu");
  EXPECT_EQ(backend_set_name(0), "(empty)");
}

TEST(Adapter, LineAndSoftware) {
  AdapterInfo info;
  info.name = "LLVMpipe (LLVM 15.0.6, 256 bits)";
  info.backend = "Vulkan";
  info.device_type = DeviceType::Other;
  info.driver_info = "Mesa 22.3.6";
  const AdapterDescription described = describe_window_adapter(info);
  EXPECT_EQ(described.line, "window adapter: LLVMpipe (LLVM 15.0.6, 256 bits) (Vulkan, Other, driver Mesa 22.3.6)");
  EXPECT_TRUE(described.software);
  info.name = "Some GPU";
  EXPECT_FALSE(describe_window_adapter(info).software);
  info.device_type = DeviceType::Cpu;
  EXPECT_TRUE(describe_window_adapter(info).software);
}

TEST(SurfaceViewFormats, Twins) {
  const std::vector<F> srgb_allowed = {F::Bgra8UnormSrgb};
  EXPECT_EQ(surface_view_formats(F::Bgra8Unorm, srgb_allowed), (SurfaceFormats{F::Bgra8Unorm, F::Bgra8UnormSrgb, F::Bgra8Unorm}));
  EXPECT_EQ(surface_view_formats(F::Bgra8Unorm, {}), (SurfaceFormats{F::Bgra8Unorm, F::Bgra8Unorm, F::Bgra8Unorm}));
  EXPECT_EQ(surface_view_formats(F::Rgba8UnormSrgb, std::vector<F>{F::Rgba8Unorm}),
            (SurfaceFormats{F::Rgba8UnormSrgb, F::Rgba8UnormSrgb, F::Rgba8Unorm}));
  EXPECT_EQ(surface_view_formats(F::Rgb10a2Unorm, {}), (SurfaceFormats{F::Rgb10a2Unorm, F::Rgba16Float, F::Rgba16Float}));
  EXPECT_EQ(surface_view_formats(F::R8Unorm, {}), (SurfaceFormats{F::R8Unorm, F::R8Unorm, F::R8Unorm}));
}

TEST(WindowTitle, Cleaning) {
  const std::string two_hundred(200, 'a');
  struct Case {
    std::string title;
    std::string expected;
  };
  const Case cases[] = {
      {"Gald II\tDuskbinder", "Gald II Duskbinder"},
      {"line\nbreak\rhere", "line break here"},
      {std::string("bell\x07 and nul") + '\0' + "x", "bell and nulx"},
      {"c1 \xC2\x85 gone, \xC3\xA9 stays", "c1  gone, \xC3\xA9 stays"},
      {two_hundred, two_hundred},
      {two_hundred + "b", two_hundred + "..."},
      // Dropped control characters do not count toward the 200.
      {"\x01\x02" + two_hundred, two_hundred},
      {std::string(199, 'a') + "\xC3\xA9\xC3\xA9", std::string(199, 'a') + "\xC3\xA9..."},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_window_title(c.title), c.expected) << c.title;
}

}  // namespace
}  // namespace tamarack::client
