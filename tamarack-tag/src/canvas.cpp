#include "tamarack/tag/canvas.hpp"

#include <algorithm>

namespace tamarack::tag {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr std::uint32_t kMaxTransparency = 15;

// Coordinates are worked in 64 bits so that no sum of two 32-bit values can overflow; results
// go back to 32 bits by wrapping.
using Wide = std::int64_t;

struct WideRect {
  Wide top = 0;
  Wide left = 0;
  Wide bottom = 0;
  Wide right = 0;

  bool empty() const noexcept { return top >= bottom || left >= right; }
};

WideRect widen(const Rect& r) noexcept { return {r.top, r.left, r.bottom, r.right}; }

WideRect intersect(const WideRect& a, const WideRect& b) noexcept {
  return {std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom), std::min(a.right, b.right)};
}

WideRect canvas_area(const ArgbCanvas& canvas) noexcept { return {0, 0, canvas.height, canvas.width}; }

bool canvas_is_whole(const ArgbCanvas& canvas) noexcept {
  return canvas.width > 0 && canvas.height > 0 &&
         canvas.pixels.size() >= std::uint64_t(canvas.width) * std::uint64_t(canvas.height);
}

// Index 0 and indices past the table draw opaque black.
std::uint32_t table_colour(ColourTable colours, std::uint8_t index) noexcept {
  if (index == 0 || index >= colours.size()) return kOpaque;
  const std::uint32_t entry = colours[index];
  return kOpaque | ((entry & 0xFF) << 16) | (entry & 0xFF00) | ((entry >> 16) & 0xFF);
}

Wide floor_div(Wide a, Wide b) noexcept {
  const Wide q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

ArgbCanvas argb_canvas_new(std::int32_t width, std::int32_t height, std::uint32_t colour) {
  ArgbCanvas canvas;
  canvas.width = width;
  canvas.height = height;
  if (width >= 1 && height >= 1) canvas.pixels.assign(std::size_t(width) * std::size_t(height), colour);
  return canvas;
}

std::vector<std::uint8_t> argb_canvas_to_rgba(const ArgbCanvas& canvas) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(canvas.pixels.size() * 4);
  for (std::uint32_t pixel : canvas.pixels) {
    rgba.push_back(static_cast<std::uint8_t>(pixel >> 16));
    rgba.push_back(static_cast<std::uint8_t>(pixel >> 8));
    rgba.push_back(static_cast<std::uint8_t>(pixel));
    rgba.push_back(0xFF);
  }
  return rgba;
}

void canvas_blit_bitmap(ArgbCanvas& canvas, const BitmapView& bitmap, ColourTable colours, std::int32_t x,
                        std::int32_t y, const Rect& clip, std::uint32_t shading) {
  const WideRect bitmap_area{y, x, Wide{y} + bitmap.height, Wide{x} + bitmap.width};
  const WideRect area = intersect(intersect(widen(clip), canvas_area(canvas)), bitmap_area);
  if (area.empty() || !canvas_is_whole(canvas)) return;

  const std::uint32_t extra = (shading >> 12) & 15;
  // Shaded 16-bit art: every pixel at least as transparent as the extra level, drawn directly.
  const bool raise_transparency = (shading & 0xFFF0) != 0 && !bitmap.index0_transparent;
  const std::uint64_t pixel_count = bitmap.pixels.size() / kBitmapPixelBytes;
  for (Wide row = area.top; row < area.bottom; ++row) {
    // Pixel numbers grow along the row and down the rows: stop where the list ends.
    const std::uint64_t first = std::uint64_t((row - y) * bitmap.width + (area.left - x));
    if (first >= pixel_count) break;
    const Wide right = std::min<Wide>(area.right, area.left + Wide(pixel_count - first));
    std::uint32_t* target = canvas.pixels.data() + row * canvas.width + area.left;
    const std::uint8_t* pixel = bitmap.pixels.data() + first * kBitmapPixelBytes;
    for (Wide col = area.left; col < right; ++col, ++target, pixel += kBitmapPixelBytes) {
      if (pixel[0] != 1 || (pixel[1] == 0 && bitmap.index0_transparent)) continue;
      std::uint32_t t = pixel[2];
      if (raise_transparency) {
        t = std::max(t, extra);
      } else if (t >= kMaxTransparency) {
        continue;
      }
      std::uint32_t colour = table_colour(colours, pixel[1]);
      if (t != 0) colour = blend15(*target, colour, t);
      *target = (extra == 0 || raise_transparency) ? colour : blend15(*target, colour, extra);
    }
  }
}

std::optional<Rect> canvas_draw_collection_frame(ArgbCanvas& canvas, const CollectionArt& collection,
                                                 ColourTable colours, std::int32_t sequence, std::int32_t view,
                                                 std::int32_t frame, const Rect& box, std::uint32_t flags,
                                                 std::int32_t margin, std::uint32_t shading) {
  const auto sprite = collection.lookup_sprite(sequence, view, frame);
  if (!sprite) return std::nullopt;
  const Wide w = sprite->bitmap.width;
  const Wide h = sprite->bitmap.height;
  const WideRect b = widen(box);
  Wide x = (flags & kAnchorRight) ? b.right - w - margin
           : (flags & kAnchorLeft) ? b.left + margin
                                   : b.left - w / 2 + (b.right - b.left) / 2;
  Wide y = (flags & kAnchorTop) ? b.top + margin
           : (flags & kAnchorBottom) ? b.bottom - h - margin
                                     : b.top - h / 2 + (b.bottom - b.top) / 2;
  if (flags & kAnchorRegistration) {
    x += w / 2 - sprite->registration_x;
    y += h / 2 - sprite->registration_y;
  }
  const auto left = static_cast<std::int32_t>(x);
  const auto top = static_cast<std::int32_t>(y);
  canvas_blit_bitmap(canvas, sprite->bitmap, colours, left, top, Rect{0, 0, canvas.height, canvas.width}, shading);
  return Rect{top, left, static_cast<std::int32_t>(Wide{top} + h), static_cast<std::int32_t>(Wide{left} + w)};
}

std::optional<Rect> canvas_draw_collection_frame_of(ArgbCanvas& canvas, const CollectionArt& collection,
                                                    std::int32_t sequence, std::int32_t view, std::int32_t frame,
                                                    const Rect& box, std::uint32_t flags, std::int32_t margin,
                                                    std::uint32_t shading) {
  return canvas_draw_collection_frame(canvas, collection, collection.colour_table(), sequence, view, frame, box,
                                      flags, margin, shading);
}

void canvas_draw_nine_slice(ArgbCanvas& canvas, const CollectionArt& collection, std::int32_t sequence,
                            std::int32_t view, const Rect& rect, const std::optional<Rect>& clip,
                            std::optional<std::span<const std::int32_t>> frames) {
  const WideRect whole = widen(rect);
  const WideRect region = clip ? intersect(whole, widen(*clip)) : whole;
  if (region.empty() || sequence < 0) return;
  const std::uint16_t frame_count = collection.sequence_frame_count(sequence);
  const std::size_t pieces = std::min<std::size_t>(frame_count, 9);
  const WideRect visible = intersect(region, canvas_area(canvas));
  const Rect region32{static_cast<std::int32_t>(region.top), static_cast<std::int32_t>(region.left),
                      static_cast<std::int32_t>(region.bottom), static_cast<std::int32_t>(region.right)};
  const ColourTable colours = collection.colour_table();

  const Wide T = whole.top, L = whole.left, B = whole.bottom, R = whole.right;
  // The corners drawn so far narrow the edges and the other corners.
  Wide top_row_left = L, top_row_right = R, bottom_row_left = L, bottom_row_right = R;
  Wide left_col_top = T, left_col_bottom = B, right_col_top = T, right_col_bottom = B;

  for (std::size_t i = 0; i < pieces; ++i) {
    if (frames && i >= frames->size()) break;
    const std::int32_t piece = frames ? (*frames)[i] : static_cast<std::int32_t>(i);
    if (piece < 0 || piece >= 9) continue;
    const auto sprite = collection.lookup_sprite(sequence, view, piece);
    if (!sprite) continue;
    const Wide w = sprite->bitmap.width;
    const Wide h = sprite->bitmap.height;
    if (w <= 0 || h <= 0) continue;

    WideRect p;
    switch (piece) {
      case 0: p = {T, L, B, R}; break;
      case 1: p = {T, L, T + h, L + w}; break;
      case 2: p = {T, R - w, T + h, R}; break;
      case 3: p = {B - h, L, B, L + w}; break;
      case 4: p = {B - h, R - w, B, R}; break;
      case 5: p = {T, L, T + h, R}; break;
      case 6: p = {T, L, B, L + w}; break;
      case 7: p = {B - h, L, B, R}; break;
      default: p = {T, R - w, B, R}; break;
    }
    if (piece == 1 || piece == 2 || piece == 5) {
      p.left = std::max(p.left, top_row_left);
      p.right = std::min(p.right, top_row_right);
    }
    if (piece == 3 || piece == 4 || piece == 7) {
      p.left = std::max(p.left, bottom_row_left);
      p.right = std::min(p.right, bottom_row_right);
    }
    if (piece == 1 || piece == 3 || piece == 6) {
      p.top = std::max(p.top, left_col_top);
      p.bottom = std::min(p.bottom, left_col_bottom);
    }
    if (piece == 2 || piece == 4 || piece == 8) {
      p.top = std::max(p.top, right_col_top);
      p.bottom = std::min(p.bottom, right_col_bottom);
    }
    switch (piece) {
      case 1: top_row_left = p.right; left_col_top = p.bottom; break;
      case 2: top_row_right = p.left; right_col_top = p.bottom; break;
      case 3: bottom_row_left = p.right; left_col_bottom = p.top; break;
      case 4: bottom_row_right = p.left; right_col_bottom = p.top; break;
      default: break;
    }

    // The last tile of a row or column may reach past the piece: tiles are cut only by the
    // region and the canvas. Only the tiles that meet the visible part are visited.
    const Wide rows = floor_div(p.bottom - p.top + h - 1, h);
    const Wide cols = floor_div(p.right - p.left + w - 1, w);
    if (rows <= 0 || cols <= 0 || visible.empty()) continue;
    const Wide first_row = std::max<Wide>(0, floor_div(visible.top - p.top, h));
    const Wide last_row = std::min<Wide>(rows - 1, floor_div(visible.bottom - 1 - p.top, h));
    const Wide first_col = std::max<Wide>(0, floor_div(visible.left - p.left, w));
    const Wide last_col = std::min<Wide>(cols - 1, floor_div(visible.right - 1 - p.left, w));
    for (Wide r = first_row; r <= last_row; ++r) {
      for (Wide c = first_col; c <= last_col; ++c) {
        canvas_blit_bitmap(canvas, sprite->bitmap, colours, static_cast<std::int32_t>(p.left + c * w),
                           static_cast<std::int32_t>(p.top + r * h), region32, 0);
      }
    }
  }
}

}  // namespace tamarack::tag
