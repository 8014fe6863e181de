#pragma once
// The processor-side interface canvas: a 32-bit pixel buffer that dialogs, HUD panels, the
// cursor and menus are composed into before they go to the GPU, its 5-bit colour mix, and the
// three ways collection art is drawn into it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tamarack::tag {

// Interface rectangle: bottom and right are exclusive.
struct Rect {
  std::int32_t top = 0;
  std::int32_t left = 0;
  std::int32_t bottom = 0;
  std::int32_t right = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// Pixels are 0xAARRGGBB words, row by row from the top.
struct ArgbCanvas {
  std::vector<std::uint32_t> pixels;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// One collection bitmap as the canvas reads it. Each pixel is three bytes: presence (1 when
// present), colour index, transparency 0 (opaque) to 15 (invisible). The list may be shorter
// than width x height; the missing pixels are not drawn.
struct BitmapView {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::span<const std::uint8_t> pixels;
  // Set for 8-bit bitmaps, whose colour index 0 is transparent.
  bool index0_transparent = false;
};

inline constexpr std::size_t kBitmapPixelBytes = 3;

struct SpriteView {
  BitmapView bitmap;
  std::int16_t registration_x = 0;
  std::int16_t registration_y = 0;
};

// Colour-table entries: red in the lowest byte, then green, then blue; the top byte is ignored.
using ColourTable = std::span<const std::uint32_t>;

// The loaded collection the canvas draws from, seen through the three questions it asks.
class CollectionArt {
 public:
  virtual ~CollectionArt() = default;
  // 0 for a sequence that does not exist.
  virtual std::uint16_t sequence_frame_count(std::int32_t sequence) const = 0;
  // View -1 takes `frame` as a counter over all views and frames of the sequence. Nothing when
  // the frame does not exist or its bitmap is not loaded.
  virtual std::optional<SpriteView> lookup_sprite(std::int32_t sequence, std::int32_t view,
                                                  std::int32_t frame) const = 0;
  virtual ColourTable colour_table() const = 0;
};

// Mixes two colours at 5 bits per channel; `t` (0 to 15, larger is taken as 15) is the old
// pixel's weight. The result has alpha 0xFF and the low 3 bits of every channel clear.
constexpr std::uint32_t blend15(std::uint32_t old_pixel, std::uint32_t new_colour, std::uint32_t t) noexcept {
  t = t < 15 ? t : 15;
  std::uint32_t out = 0xFF000000;
  for (unsigned shift = 0; shift < 24; shift += 8) {
    const std::uint32_t old5 = ((old_pixel >> shift) & 0xFF) >> 3;
    const std::uint32_t new5 = ((new_colour >> shift) & 0xFF) >> 3;
    out |= (((old5 * t + new5 * (15 - t) + 7) / 15) << 3) << shift;
  }
  return out;
}

// Every pixel `colour`; no pixels when a side is below 1 (the sides are kept as given).
ArgbCanvas argb_canvas_new(std::int32_t width, std::int32_t height, std::uint32_t colour);

// Red, green, blue, 255 per pixel.
std::vector<std::uint8_t> argb_canvas_to_rgba(const ArgbCanvas& canvas);

// Draws a bitmap with its top-left corner at (x, y). Bits 12-15 of `shading` are an extra
// transparency; any of bits 4-15 set on a bitmap without the index-0 flag raises each pixel's
// transparency to it instead.
void canvas_blit_bitmap(ArgbCanvas& canvas, const BitmapView& bitmap, ColourTable colours, std::int32_t x,
                        std::int32_t y, const Rect& clip, std::uint32_t shading);

// Anchoring flags of canvas_draw_collection_frame.
inline constexpr std::uint32_t kAnchorLeft = 0x01;
inline constexpr std::uint32_t kAnchorRight = 0x02;
inline constexpr std::uint32_t kAnchorTop = 0x04;
inline constexpr std::uint32_t kAnchorBottom = 0x08;
inline constexpr std::uint32_t kAnchorRegistration = 0x10;

// Draws one frame anchored in `box` (centred unless a flag says otherwise) and returns the
// rectangle it covers; nothing, and nothing drawn, when the frame has no bitmap.
std::optional<Rect> canvas_draw_collection_frame(ArgbCanvas& canvas, const CollectionArt& collection,
                                                 ColourTable colours, std::int32_t sequence, std::int32_t view,
                                                 std::int32_t frame, const Rect& box, std::uint32_t flags,
                                                 std::int32_t margin, std::uint32_t shading);
// The same with the collection's own colour table.
std::optional<Rect> canvas_draw_collection_frame_of(ArgbCanvas& canvas, const CollectionArt& collection,
                                                    std::int32_t sequence, std::int32_t view, std::int32_t frame,
                                                    const Rect& box, std::uint32_t flags, std::int32_t margin,
                                                    std::uint32_t shading);

// Fills `rect` with a nine-piece frame from the sequence's first nine frames (or the frame
// numbers listed): 0 the centre, 1-4 the corners (top-left, top-right, bottom-left,
// bottom-right), 5-8 the edges (top, left, bottom, right), each tiled over its part.
void canvas_draw_nine_slice(ArgbCanvas& canvas, const CollectionArt& collection, std::int32_t sequence,
                            std::int32_t view, const Rect& rect, const std::optional<Rect>& clip,
                            std::optional<std::span<const std::int32_t>> frames);

}  // namespace tamarack::tag
