#include "tamarack/render/menu.hpp"

#include "tamarack/render/render_trace.hpp"
#include "screen_pass.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "menu_backdrop_fs_main.h"
#include "menu_backdrop_vs_main.h"

namespace tamarack::render {

namespace {

std::int32_t saturate_i32(double v) {
  if (!(v >= static_cast<double>(std::numeric_limits<std::int32_t>::min()))) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::int32_t saturate_i32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// 0x00RRGGBB words to opaque RGBA bytes; false (and nothing written) when the list holds fewer
// than width × height words.
bool rgba_from_words(std::span<const std::uint32_t> words, std::uint32_t width, std::uint32_t height,
                     std::vector<std::uint8_t>& out) {
  const std::uint64_t count = std::uint64_t{width} * height;
  out.clear();
  if (words.size() < count) return false;
  out.resize(static_cast<std::size_t>(count) * 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t w = words[i];
    out[i * 4 + 0] = static_cast<std::uint8_t>(w >> 16);
    out[i * 4 + 1] = static_cast<std::uint8_t>(w >> 8);
    out[i * 4 + 2] = static_cast<std::uint8_t>(w);
    out[i * 4 + 3] = 255;
  }
  return true;
}

// The picture as an overlay image: rewritten in place when `image` has its size, made anew
// otherwise. A picture whose words do not cover it is an empty image.
void upload_picture(const OverlayRenderer& overlay, gpu::Device& device, gpu::Queue& queue,
                    std::shared_ptr<OverlayImage>& image, std::span<const std::uint32_t> words, std::uint32_t width,
                    std::uint32_t height, std::vector<std::uint8_t>& scratch) {
  if (!rgba_from_words(words, width, height, scratch)) width = height = 0;
  if (image && image->width == width && image->height == height) {
    update_overlay_image(queue, *image, scratch);
  } else {
    image = create_overlay_image_nearest(overlay, device, queue, width, height, scratch);
  }
}

// One instance mapping the whole image onto (x, y, w, h), drawn last, untinted.
OverlayInstance whole_image(const OverlayImage& image, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  return {&image,
          {0, 0, static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height)},
          {x, y, w, h},
          OverlayLayer::last(),
          {255, 255, 255, 255}};
}

void draw_backdrop(MenuRenderer& r, const MenuTargets& t, const MenuBackdrop& b, const MenuFit& fit) {
  const std::uint64_t bytes = std::uint64_t{b.width} * b.height * 4;
  const std::uint32_t largest = t.device.limits().max_texture_dimension_2d;
  if (b.width == 0 || b.height == 0 || t.width == 0 || t.height == 0 || b.rgba.size() < bytes || b.width > largest ||
      b.height > largest) {
    return;
  }
  const auto place = [](std::int32_t offset, std::int32_t fitted, std::uint32_t target) {
    const std::int64_t p = std::min<std::int64_t>(target, std::max<std::int64_t>(offset, 0));
    return std::pair{static_cast<float>(p), static_cast<float>(std::min<std::int64_t>(target - p, fitted))};
  };
  const auto [px, vx] = place(fit.x, fit.w, t.width);
  const auto [py, vy] = place(fit.y, fit.h, t.height);
  if (vx <= 0.0f || vy <= 0.0f) return;

  if (!r.backdrop_texture || r.backdrop_identity != b.identity) {
    if (!r.backdrop_texture || r.backdrop_width != b.width || r.backdrop_height != b.height) {
      r.backdrop_texture = t.device.create_texture(
          {"Menu Backdrop Texture",
           {b.width, b.height, 1},
           1,
           1,
           gpu::is_srgb_format(r.format) ? gpu::TextureFormat::Rgba8UnormSrgb : gpu::TextureFormat::Rgba8Unorm,
           gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst,
           {}});
      r.backdrop_width = b.width;
      r.backdrop_height = b.height;
      r.backdrop_bind_group = t.device.create_bind_group({"Menu Backdrop Bind Group",
                                                          r.backdrop_layout,
                                                          {{0, gpu::BufferBinding{r.backdrop_params, 0, 16}},
                                                           {1, r.backdrop_texture.create_view()},
                                                           {2, r.backdrop_sampler}}});
    }
    traced_write_texture(t.queue, {r.backdrop_texture}, b.rgba.first(static_cast<std::size_t>(bytes)),
                         {0, b.width * 4, b.height}, {b.width, b.height, 1});
    r.backdrop_identity = b.identity;
  }

  const std::uint32_t offset = r.next_backdrop_slot * r.backdrop_stride;
  r.next_backdrop_slot = (r.next_backdrop_slot + 1) % kMenuBackdropSlots;
  traced_write_buffer(t.queue, r.backdrop_params, offset, bytes_of(b.uv_crop));

  gpu::RenderPassEncoder pass = begin_traced_pass(
      t.encoder,
      {"Menu Backdrop Pass", {gpu::RenderPassColorAttachment{t.view, gpu::LoadOp::Load, gpu::StoreOp::Store, {}}}, {}});
  pass.set_viewport(px, py, vx, vy, 0.0f, 1.0f);
  pass.set_pipeline(r.backdrop_pipeline);
  pass.set_bind_group(0, r.backdrop_bind_group, std::span(&offset, 1));
  pass.draw(4, 1, 0, 0);
  pass.end();
}

}  // namespace

RgbaImage scroll_picture_rgba(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t height,
                              std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t padding_rows) {
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(std::max(width, 0));
  const std::uint32_t rows = static_cast<std::uint32_t>(std::max(height, 0));
  out.height = rows + 2 * padding_rows;
  out.rgba.assign(std::size_t{out.width} * out.height * 4, 0);
  const std::array<std::uint8_t, 3> tint{r, g, b};
  for (std::uint32_t y = 0; y < rows; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::size_t source = std::size_t{y} * out.width + x;
      const std::uint8_t u = source < pixels.size() ? pixels[source] : 255;
      std::uint8_t* p = &out.rgba[((std::size_t{y} + padding_rows) * out.width + x) * 4];
      if (u == 255) continue;
      const std::uint32_t alpha = u <= 1 ? 255u : 255u - u;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((alpha * tint[c] + 127) / 255);
      p[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return out;
}

MenuFit menu_fit(std::uint32_t width, std::uint32_t height, std::uint32_t logical_width, std::uint32_t logical_height) {
  const double tw = std::max<std::uint32_t>(width, 1);
  const double th = std::max<std::uint32_t>(height, 1);
  const double sw = std::max<std::uint32_t>(logical_width, 1);
  const double sh = std::max<std::uint32_t>(logical_height, 1);
  const double scale = std::min(tw / sw, th / sh);
  MenuFit fit;
  fit.w = saturate_i32(std::round(sw * scale));
  fit.h = saturate_i32(std::round(sh * scale));
  fit.x = saturate_i32((static_cast<std::int64_t>(tw) - fit.w) / 2);
  fit.y = saturate_i32((static_cast<std::int64_t>(th) - fit.h) / 2);
  return fit;
}

MenuRenderer create_menu_renderer(gpu::Device& device, gpu::TextureFormat target_format) {
  using gpu::ShaderStage;
  MenuRenderer r{.format = target_format,
                 .overlay = create_overlay_pipeline(device, target_format),
                 .scale = create_interface_scale_pipelines(device, target_format)};
  r.backdrop_layout = device.create_bind_group_layout(
      {"Menu Backdrop Layout",
       {gpu::BindGroupLayoutEntry::uniform(0, ShaderStage::Vertex, true, 16),
        gpu::BindGroupLayoutEntry::sampled_texture(1, ShaderStage::Fragment),
        gpu::BindGroupLayoutEntry::sampler_entry(2, ShaderStage::Fragment)}});
  const gpu::ShaderModule module = device.create_shader_module(
      {"Menu Backdrop WGSL Shader", {menu_backdrop_vs_main, menu_backdrop_fs_main}, {}});
  const gpu::PipelineLayout layout =
      device.create_pipeline_layout({"Menu Backdrop Pipeline Layout", {r.backdrop_layout}});
  r.backdrop_pipeline = screen_pipeline(device, "Menu Backdrop Pipeline", layout, module, "fs_main",
                                        gpu::PrimitiveTopology::TriangleStrip,
                                        {target_format, std::nullopt, gpu::ColorWrite::All});
  r.backdrop_sampler = device.create_sampler(clamped_sampler("Menu Backdrop Linear Sampler", gpu::FilterMode::Linear));
  r.backdrop_stride = uniform_slot_stride(device, 16);
  r.backdrop_params = device.create_buffer({"Menu Backdrop Params", std::uint64_t{r.backdrop_stride} * kMenuBackdropSlots,
                                            gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  r.fade = create_screen_fade_pipelines(device, target_format);
  return r;
}

void draw_menu_frame(MenuRenderer& r, const MenuTargets& t, const MenuFrame& frame, InterfaceFilter filter) {
  const std::uint32_t sw = std::max<std::uint32_t>(frame.logical_width, 1);
  const std::uint32_t sh = std::max<std::uint32_t>(frame.logical_height, 1);
  const MenuFit fit = menu_fit(t.width, t.height, sw, sh);

  if (frame.backdrop) draw_backdrop(r, t, *frame.backdrop, fit);

  if (r.canvas_identity != frame.canvas.identity) {
    upload_picture(r.overlay, t.device, t.queue, r.canvas_image, frame.canvas.pixels, frame.canvas.width,
                   frame.canvas.height, r.rgba_scratch);
    r.canvas_identity = frame.canvas.identity;
    const gpu::TextureView layer = ensure_interface_logical_layer(r.scale, t.device, sw, sh);
    const OverlayInstance canvas = whole_image(*r.canvas_image, 0, 0, saturate_i32(std::int64_t{frame.canvas.width}),
                                               saturate_i32(std::int64_t{frame.canvas.height}));
    render_overlay_clear(r.overlay, t.device, t.queue, t.encoder, layer, sw, sh, std::span(&canvas, 1));
  }

  render_interface_scale(r.scale, t.queue, t.encoder, t.view,
                         InterfaceDestination{fit.x, fit.y, static_cast<std::uint32_t>(std::max(fit.w, 0)),
                                              static_cast<std::uint32_t>(std::max(fit.h, 0))},
                         t.width, t.height, filter);

  if (frame.scroll_picture) {
    const MenuScrollPicture& picture = *frame.scroll_picture;
    if (r.scroll_identity != picture.identity) {
      const RgbaImage rgba = scroll_picture_rgba(picture.pixels, picture.width, picture.height, picture.tint[0],
                                                 picture.tint[1], picture.tint[2], 3);
      set_interface_scroll_layer(r.scale, t.device, t.queue, rgba.width, rgba.height, rgba.rgba);
      r.scroll_identity = picture.identity;
    }
    const MenuScrollWindow& window = frame.scroll_window;
    if (window.shown) {
      const float fw = static_cast<float>(fit.w);
      const float fh = static_cast<float>(fit.h);
      const float width = static_cast<float>(std::int64_t{window.right} - window.left);
      const float height = static_cast<float>(std::int64_t{window.bottom} - window.top);
      ScrollDraw draw;
      draw.x = static_cast<float>(window.left) * fw / static_cast<float>(sw) + static_cast<float>(fit.x);
      draw.y = static_cast<float>(window.top) * fh / static_cast<float>(sh) + static_cast<float>(fit.y);
      draw.w = width * fw / static_cast<float>(sw);
      draw.h = height * fh / static_cast<float>(sh);
      draw.window_w = width;
      draw.window_h = height;
      draw.window_x = 0.0f;
      draw.window_y = window.offset + 3.0f;
      draw.fade_rows = 20.0f;
      draw.alpha = std::clamp(static_cast<float>(window.alpha) / 255.0f, 0.0f, 1.0f);
      draw_interface_scroll(r.scale, t.queue, t.encoder, t.view, t.width, t.height, draw, filter);
    }
  }

  const float f = std::clamp(frame.fade, 0.0f, 1.0f);
  if (f > 0.0f) draw_screen_fade(r.fade, t.encoder, t.view, f);
}

MenuScreenRenderer create_menu_screen_renderer(gpu::Device& device, gpu::TextureFormat target_format) {
  return {.menu = create_menu_renderer(device, target_format),
          .picture_overlay = create_overlay_pipeline(device, target_format),
          .picture_scale = create_interface_scale_pipelines(device, target_format)};
}

namespace {

void draw_picture_screen(MenuScreenRenderer& r, const MenuTargets& t, const MenuPictureScreen& screen,
                         InterfaceFilter filter) {
  const std::span<const MenuPicture> pictures = screen.pictures;
  if (r.pictures_identity != screen.identity) {
    if (r.pictures.size() > pictures.size()) r.pictures.resize(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const MenuPicture& p = pictures[i];
      if (i == r.pictures.size()) r.pictures.emplace_back();
      upload_picture(r.menu.overlay, t.device, t.queue, r.pictures[i], p.pixels,
                     static_cast<std::uint32_t>(std::max(p.width, 0)), static_cast<std::uint32_t>(std::max(p.height, 0)),
                     r.menu.rgba_scratch);
    }
    r.pictures_identity = screen.identity;
  }

  const auto flush = [&] {
    if (r.batch.empty()) return;
    render_overlay_load(r.menu.overlay, t.device, t.queue, t.encoder, t.view, t.width, t.height, r.batch);
    r.batch.clear();
  };
  std::uint32_t scaled = 0;
  const std::size_t n = std::min(pictures.size(), r.pictures.size());
  for (std::size_t i = 0; i < n; ++i) {
    const MenuPicture& p = pictures[i];
    if (p.width <= 0 || p.height <= 0) continue;
    const OverlayImage& image = *r.pictures[i];
    const bool own_size = p.drawn_width == static_cast<std::uint32_t>(p.width) &&
                          p.drawn_height == static_cast<std::uint32_t>(p.height);
    if (own_size || scaled >= kMenuScaledPicturesPerFrame) {
      r.batch.push_back(whole_image(image, p.x, p.y, saturate_i32(std::int64_t{p.drawn_width}),
                                    saturate_i32(std::int64_t{p.drawn_height})));
      continue;
    }
    flush();
    ++scaled;
    const auto w = static_cast<std::uint32_t>(p.width);
    const auto h = static_cast<std::uint32_t>(p.height);
    const gpu::TextureView layer = ensure_interface_logical_layer(r.picture_scale, t.device, w, h);
    const OverlayInstance whole = whole_image(image, 0, 0, p.width, p.height);
    render_overlay_clear(r.picture_overlay, t.device, t.queue, t.encoder, layer, w, h, std::span(&whole, 1));
    render_interface_scale(r.picture_scale, t.queue, t.encoder, t.view,
                           InterfaceDestination{p.x, p.y, p.drawn_width, p.drawn_height}, t.width, t.height, filter);
  }
  flush();
}

}  // namespace

void draw_menu_screen(MenuScreenRenderer& renderer, const MenuTargets& targets, const MenuScreen& screen,
                      InterfaceFilter filter) {
  if (const auto* frame = std::get_if<MenuFrame>(&screen)) {
    draw_menu_frame(renderer.menu, targets, *frame, filter);
  } else {
    draw_picture_screen(renderer, targets, std::get<MenuPictureScreen>(screen), filter);
  }
}

}  // namespace tamarack::render
