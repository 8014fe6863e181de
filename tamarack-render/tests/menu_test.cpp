// Menu frames and picture screens: the fit, the scroll picture, the passes of a frame in order,
// uploads only on new identities, and the pixels of a small frame.

#include "tamarack/render/menu.hpp"

#include "interface_support.hpp"

namespace tamarack::render::testing {
namespace {

TEST(MenuFitting, LargestFitCentredWithTruncatedOffsets) {
  struct Case {
    std::uint32_t w, h, lw, lh;
    MenuFit fit;
  };
  const Case cases[] = {
      {1280, 960, 640, 480, {0, 0, 1280, 960}},
      {1920, 1080, 640, 480, {240, 0, 1440, 1080}},
      {1001, 480, 640, 480, {180, 0, 640, 480}},   // 361 / 2 toward zero
      {3, 3, 2, 1, {0, 0, 3, 2}},                  // 1.5 rows round away from zero
      {640, 2000, 640, 480, {0, 760, 640, 480}},
      {0, 0, 640, 480, {0, 0, 1, 1}},              // sizes of 0 count as 1
      {800, 600, 0, 0, {100, 0, 600, 600}},
  };
  for (const Case& c : cases) EXPECT_EQ(menu_fit(c.w, c.h, c.lw, c.lh), c.fit) << c.w << "x" << c.h;
}

TEST(ScrollPicture, BytesBecomeTintedPremultipliedPixelsBetweenBlankRows) {
  const std::vector<std::uint8_t> bytes{0, 1, 255, 128, 254, 2};
  const RgbaImage out = scroll_picture_rgba(bytes, 3, 2, 100, 50, 10, 1);
  EXPECT_EQ(out.width, 3u);
  EXPECT_EQ(out.height, 4u);
  const auto px = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * out.width + x) * 4;
    return Rgba{out.rgba[i], out.rgba[i + 1], out.rgba[i + 2], out.rgba[i + 3]};
  };
  struct Case {
    std::uint32_t x, y;
    Rgba want;
  };
  const Case cases[] = {
      {0, 0, {0, 0, 0, 0}},        {2, 3, {0, 0, 0, 0}},  // the blank rows
      {0, 1, {100, 50, 10, 255}},  {1, 1, {100, 50, 10, 255}}, {2, 1, {0, 0, 0, 0}},
      {0, 2, {50, 25, 5, 127}},    // (127 × tint + 127) / 255
      {1, 2, {0, 0, 0, 1}},        {2, 2, {99, 50, 10, 253}},
  };
  for (const Case& c : cases) EXPECT_EQ(px(c.x, c.y), c.want) << c.x << "," << c.y;

  // Too few bytes: the rest is transparent; negative sizes count as 0.
  const RgbaImage short_list = scroll_picture_rgba(std::vector<std::uint8_t>{0}, 2, 1, 9, 9, 9, 0);
  EXPECT_EQ(short_list.rgba, (std::vector<std::uint8_t>{9, 9, 9, 255, 0, 0, 0, 0}));
  const RgbaImage negative = scroll_picture_rgba({}, -4, -1, 1, 1, 1, 3);
  EXPECT_EQ(negative.width, 0u);
  EXPECT_EQ(negative.height, 6u);
  EXPECT_TRUE(negative.rgba.empty());
}

class MenuTest : public InterfaceTest {
 protected:
  static std::vector<std::uint32_t> words(std::uint32_t w, std::uint32_t h, std::uint32_t word) {
    return std::vector<std::uint32_t>(std::size_t{w} * h, word);
  }

  RenderTrace frame(MenuRenderer& r, const gpu::Texture& t, const MenuFrame& f, InterfaceFilter filter = InterfaceFilter::Nearest) {
    RenderTrace trace;
    ScopedRenderTrace scope(trace);
    gpu::CommandEncoder e = encoder();
    draw_menu_frame(r, {device, queue, e, t.create_view(), t.size().width, t.size().height}, f, filter);
    submit(e);
    return trace;
  }

  RenderTrace screen(MenuScreenRenderer& r, const gpu::Texture& t, const MenuScreen& s) {
    RenderTrace trace;
    ScopedRenderTrace scope(trace);
    gpu::CommandEncoder e = encoder();
    draw_menu_screen(r, {device, queue, e, t.create_view(), t.size().width, t.size().height}, s, InterfaceFilter::Nearest);
    submit(e);
    return trace;
  }

  static std::size_t count(const std::vector<std::string>& list, const std::string& label) {
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), label));
  }
};

TEST_F(MenuTest, AFrameDrawsBackdropMenuScrollAndFadeInOrder) {
  MenuRenderer r = create_menu_renderer(device, gpu::TextureFormat::Rgba8Unorm);
  const auto backdrop = solid(8, 8, {10, 20, 30, 255});
  const auto canvas = words(32, 24, 0x00C08040);
  const std::vector<std::uint8_t> scroll(16 * 20, 0);
  MenuFrame f;
  f.backdrop = MenuBackdrop{1, backdrop, {0, 0, 1, 1}, 8, 8};
  f.canvas = {7, canvas, 32, 24};
  f.logical_width = 32;
  f.logical_height = 24;
  f.scroll_picture = MenuScrollPicture{3, 16, 20, scroll, {255, 255, 255}};
  f.scroll_window = {4, 8, 12, 24, 0.0f, 255, true};
  f.fade = 0.25f;
  const gpu::Texture t = cleared(80, 48, gpu::TextureFormat::Rgba8Unorm, {1, 2, 3, 4});

  const RenderTrace first = frame(r, t, f);
  EXPECT_EQ(first.passes(), (std::vector<std::string>{"Menu Backdrop Pass", "Interface Overlay Pass", "Interface Scale Pass",
                                                      "Interface Scroll Scale Pass", "Screen Fade Pass"}));
  EXPECT_EQ(count(first.uploads(), "Menu Backdrop Texture"), 1u);
  EXPECT_EQ(count(first.uploads(), "Overlay Image"), 1u);
  EXPECT_EQ(count(first.uploads(), "Interface Scroll Layer"), 1u);

  // The same identities again: no uploads of pictures, no redraw of the menu's layer.
  const RenderTrace second = frame(r, t, f);
  EXPECT_EQ(second.passes(), (std::vector<std::string>{"Menu Backdrop Pass", "Interface Scale Pass",
                                                       "Interface Scroll Scale Pass", "Screen Fade Pass"}));
  EXPECT_EQ(count(second.uploads(), "Menu Backdrop Texture"), 0u);
  EXPECT_EQ(count(second.uploads(), "Overlay Image"), 0u);
  EXPECT_EQ(count(second.uploads(), "Interface Scroll Layer"), 0u);
  EXPECT_EQ(count(second.uploads(), "Menu Backdrop Params"), 1u);
  EXPECT_EQ(r.next_backdrop_slot, 2u);

  // A frame without a backdrop, scroll picture or fade: the menu alone.
  MenuFrame plain;
  plain.canvas = {8, canvas, 32, 24};
  plain.logical_width = 32;
  plain.logical_height = 24;
  EXPECT_EQ(frame(r, t, plain).passes(), (std::vector<std::string>{"Interface Overlay Pass", "Interface Scale Pass"}));
}

TEST_F(MenuTest, BackdropTexturesAreMadeOncePerSizeAndWrittenOncePerIdentity) {
  MenuRenderer r = create_menu_renderer(device, gpu::TextureFormat::Rgba8UnormSrgb);
  const auto a = solid(8, 8, {10, 20, 30, 255});
  const auto b = solid(8, 8, {40, 50, 60, 255});
  const auto c = solid(4, 8, {70, 80, 90, 255});
  const auto canvas = words(4, 3, 0);
  MenuFrame f;
  f.canvas = {1, canvas, 4, 3};
  f.logical_width = 4;
  f.logical_height = 3;
  const gpu::Texture t = cleared(40, 30, gpu::TextureFormat::Rgba8UnormSrgb, {0, 0, 0, 0});

  f.backdrop = MenuBackdrop{100, a, {0, 0, 1, 1}, 8, 8};
  EXPECT_EQ(count(frame(r, t, f).uploads(), "Menu Backdrop Texture"), 1u);
  const gpu::Texture first = r.backdrop_texture;
  EXPECT_EQ(first.format(), gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(count(frame(r, t, f).uploads(), "Menu Backdrop Texture"), 0u);
  f.backdrop = MenuBackdrop{101, b, {0, 0, 1, 1}, 8, 8};
  EXPECT_EQ(count(frame(r, t, f).uploads(), "Menu Backdrop Texture"), 1u);
  EXPECT_EQ(r.backdrop_texture, first);
  f.backdrop = MenuBackdrop{102, c, {0, 0, 1, 1}, 4, 8};
  EXPECT_EQ(count(frame(r, t, f).uploads(), "Menu Backdrop Texture"), 1u);
  EXPECT_NE(r.backdrop_texture, first);

  // Too few bytes or a zero side: no backdrop; the rest of the frame still draws.
  for (const MenuBackdrop& bad : {MenuBackdrop{103, c, {0, 0, 1, 1}, 8, 8}, MenuBackdrop{104, c, {0, 0, 1, 1}, 0, 8}}) {
    f.backdrop = bad;
    EXPECT_EQ(frame(r, t, f).passes(), std::vector<std::string>{"Interface Scale Pass"});
  }
}

TEST_F(MenuTest, PixelsOfAFrame) {
  MenuRenderer r = create_menu_renderer(device, gpu::TextureFormat::Rgba8Unorm);
  // 80 × 48 window, 32 × 24 menu: scale 2, fitted 64 × 48 at (8, 0). The canvas covers the left
  // half of the menu; the backdrop shows through the rest.
  const auto backdrop = picture(2, 1, [](std::uint32_t x, std::uint32_t) { return x == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255}; });
  const auto canvas = words(16, 24, 0x00C08040);
  MenuFrame f;
  f.backdrop = MenuBackdrop{1, backdrop, {0, 0, 1, 1}, 2, 1};
  f.canvas = {2, canvas, 16, 24};
  f.logical_width = 32;
  f.logical_height = 24;
  const gpu::Texture t = cleared(80, 48, gpu::TextureFormat::Rgba8Unorm, {1, 2, 3, 4});
  frame(r, t, f);
  auto rgba = pixels(t);
  EXPECT_EQ(at(rgba, 80, 3, 20), (Rgba{1, 2, 3, 4})) << "outside the fit";
  EXPECT_EQ(at(rgba, 80, 76, 20), (Rgba{1, 2, 3, 4})) << "outside the fit";
  EXPECT_EQ(at(rgba, 80, 20, 20), (Rgba{0xC0, 0x80, 0x40, 255})) << "the menu";
  EXPECT_EQ(at(rgba, 80, 70, 20), (Rgba{0, 0, 255, 255})) << "the backdrop's right half";

  // Fully faded (1.5 counts as 1): every colour black, alpha kept.
  f.fade = 1.5f;
  frame(r, t, f);
  rgba = pixels(t);
  EXPECT_EQ(at(rgba, 80, 3, 20), (Rgba{0, 0, 0, 4}));
  EXPECT_EQ(at(rgba, 80, 20, 20), (Rgba{0, 0, 0, 255}));
}

TEST_F(MenuTest, TheScrollWindowShowsItsPictureAtTheWindowsPlace) {
  MenuRenderer r = create_menu_renderer(device, gpu::TextureFormat::Rgba8Unorm);
  // A 16-wide scroll picture: rows 0 to 29 opaque (byte 0), then transparent (255).
  std::vector<std::uint8_t> scroll(16 * 60, 255);
  std::fill(scroll.begin(), scroll.begin() + 16 * 30, 0);
  const auto canvas = words(32, 48, 0);  // black and opaque
  MenuFrame f;
  f.canvas = {1, canvas, 32, 48};
  f.logical_width = 32;
  f.logical_height = 48;
  f.scroll_picture = MenuScrollPicture{5, 16, 60, scroll, {0, 255, 0}};
  // Logical window (left 8, top 2, right 24, bottom 46) → target x 16 to 48, y 4 to 92 at
  // scale 2. Scrolled 2 rows: window row w shows picture row w + 2, so the opaque rows end at
  // window row 27. The top and bottom 20 window rows fade.
  f.scroll_window = {2, 8, 46, 24, 2.0f, 255, true};
  const gpu::Texture t = cleared(64, 96, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0});
  frame(r, t, f);
  const auto rgba = pixels(t);
  const auto target_y = [](int window_row) { return static_cast<std::uint32_t>(4 + 2 * window_row + 1); };
  EXPECT_EQ(at(rgba, 64, 14, target_y(22)), (Rgba{0, 0, 0, 255})) << "left of the window";
  EXPECT_EQ(at(rgba, 64, 30, target_y(22)), (Rgba{0, 255, 0, 255})) << "inside, past the fade";
  EXPECT_EQ(at(rgba, 64, 30, target_y(35)), (Rgba{0, 0, 0, 255})) << "inside, below the opaque rows";
  EXPECT_EQ(at(rgba, 64, 30, 94), (Rgba{0, 0, 0, 255})) << "below the window";
  const Rgba faded = at(rgba, 64, 30, target_y(0));
  EXPECT_GT(faded[1], 0);
  EXPECT_LT(faded[1], 20) << "the window's top row fades";
}

TEST_F(MenuTest, PictureScreensBatchSameSizePicturesAndScaleTheOthersAlone) {
  MenuScreenRenderer r = create_menu_screen_renderer(device, gpu::TextureFormat::Rgba8Unorm);
  const auto red = words(4, 4, 0x00FF0000);
  const auto green = words(2, 2, 0x0000FF00);
  const auto blue = words(3, 1, 0x000000FF);
  std::vector<MenuPicture> pictures{{4, 4, red, 0, 0, 4, 4}, {2, 2, green, 10, 0, 2, 2}, {3, 1, blue, 20, 0, 3, 1},
                                    {0, 4, red, 30, 0, 4, 4}};
  const gpu::Texture t = cleared(32, 16, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0});
  RenderTrace first = screen(r, t, MenuPictureScreen{pictures, 1});
  EXPECT_EQ(first.passes(), std::vector<std::string>{"Interface Overlay Pass"});
  EXPECT_EQ(count(first.uploads(), "Overlay Image"), 3u);
  EXPECT_EQ(r.pictures.size(), 4u);
  RenderTrace again = screen(r, t, MenuPictureScreen{pictures, 1});
  EXPECT_EQ(count(again.uploads(), "Overlay Image"), 0u);
  auto rgba = pixels(t);
  EXPECT_EQ(at(rgba, 32, 3, 3), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(rgba, 32, 11, 1), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(at(rgba, 32, 22, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(at(rgba, 32, 30, 2), (Rgba{0, 0, 0, 0}));  // the picture of width 0 is skipped

  // The green picture drawn at four times its size goes through the interface scaling alone.
  pictures[1].drawn_width = 8;
  pictures[1].drawn_height = 8;
  RenderTrace scaled = screen(r, t, MenuPictureScreen{pictures, 2});
  EXPECT_EQ(scaled.passes(), (std::vector<std::string>{"Interface Overlay Pass", "Interface Overlay Pass",
                                                       "Interface Scale Pass", "Interface Overlay Pass"}));
  EXPECT_EQ(count(scaled.uploads(), "Overlay Image"), 3u);  // same sizes: rewritten in place
  rgba = pixels(t);
  EXPECT_EQ(at(rgba, 32, 17, 7), (Rgba{0, 255, 0, 255}));

  // A shorter list drops the images past its end.
  pictures.resize(2);
  screen(r, t, MenuPictureScreen{pictures, 3});
  EXPECT_EQ(r.pictures.size(), 2u);
}

TEST_F(MenuTest, PictureScreensScaleAtMost32PicturesAFrameAndStretchTheRest) {
  MenuScreenRenderer r = create_menu_screen_renderer(device, gpu::TextureFormat::Rgba8Unorm);
  std::vector<std::vector<std::uint32_t>> pixels_of;
  std::vector<MenuPicture> pictures;
  for (std::uint32_t i = 0; i < 40; ++i) {
    pixels_of.push_back(words(1, 1, 0x00010000u * (i + 1)));
    pictures.push_back({1, 1, pixels_of.back(), static_cast<std::int32_t>(i % 8) * 4, static_cast<std::int32_t>(i / 8) * 4, 2, 2});
  }
  const gpu::Texture t = cleared(32, 20, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0});
  const RenderTrace trace = screen(r, t, MenuPictureScreen{pictures, 9});
  EXPECT_EQ(count(trace.passes(), "Interface Scale Pass"), 32u);
  const auto rgba = pixels(t);
  for (std::uint32_t i = 0; i < 40; ++i) {
    EXPECT_EQ(at(rgba, 32, (i % 8) * 4 + 1, (i / 8) * 4 + 1), (Rgba{int(i + 1), 0, 0, 255})) << i;
  }
}

}  // namespace
}  // namespace tamarack::render::testing
