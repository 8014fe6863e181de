#pragma once
// The map's ground picture: a colour plane of palette indices and a shade plane of light levels,
// turned into RGBA through a (shade, colour) table. Every frame the client's marks (shadows,
// light, stamped shade images) are painted into a copy of the shade, and after the first full
// paint only the rectangles whose look changed are repainted and sent to the texture. Stains,
// blood and footprints change the planes themselves.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/tag/landscape.hpp"

namespace tamarack::view {

using tag::Rgb16;

// A rectangle of landscape pixels; empty when its width or height is 0.
struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool empty() const noexcept { return width == 0 || height == 0; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// ---- marks ----

// Any value but Lighten and Min paints as Darken; End stops a list for binning.
enum class MarkKind : std::uint8_t { Darken = 0, Lighten = 1, Min = 2, End = 255 };

using MarkPixels = std::shared_ptr<const std::vector<std::uint8_t>>;

// A small 8-bit stamp painted into the shade at a position in 1/64 pixel.
struct LandscapeMark {
  MarkPixels pixels;  // row r starts at r * stride; may be null (no samples)
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::int16_t stride = 0;
  std::uint16_t intensity = 0;  // scales Darken and Lighten samples; 65535 is full strength
  MarkKind kind = MarkKind::Darken;

  std::span<const std::uint8_t> bytes() const noexcept {
    return pixels ? std::span<const std::uint8_t>(*pixels) : std::span<const std::uint8_t>();
  }
  // The same stamp (the same image or equal bytes) at the same place and strength.
  friend bool operator==(const LandscapeMark& a, const LandscapeMark& b) noexcept;
};

// The pixels a mark can touch on a width x height landscape; nothing when that is empty.
std::optional<PixelRect> mark_footprint(const LandscapeMark& mark, std::uint32_t width, std::uint32_t height) noexcept;

struct BinItem {
  bool active = false;
  std::uint32_t x = 0;  // the footprint, when active
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The marks of one list sorted into 64 x 64-pixel tiles: tile t holds the mark indices
// contents[starts[t] .. starts[t + 1]], ascending.
struct MarkBins {
  std::vector<BinItem> items;  // one per mark walked
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> contents;
  std::uint32_t columns = 0;
  bool has_lighten = false;
};

inline constexpr std::uint32_t kMarkTileSize = 64;

// Rebuilds the bins (reusing their storage) from the marks up to the first End; with a filter
// only the marks whose footprint overlaps it take part.
void bin_landscape_marks(MarkBins& bins, std::span<const LandscapeMark> marks, std::uint32_t width,
                         std::uint32_t height, std::optional<PixelRect> filter);
// The indices of the active marks overlapping `rect`, ascending and without repeats.
void query_mark_bins(const MarkBins& bins, const PixelRect& rect, std::vector<std::uint32_t>& out);
// Paints one mark into the shade bytes of `buffer` (rows of buffer.width bytes); the accumulator
// is scratch, one entry a painted column.
void paint_landscape_mark(const LandscapeMark& mark, std::span<std::uint8_t> shade, const PixelRect& buffer,
                          std::vector<std::int16_t>& row_accumulator);

struct ShadowStrength {
  std::uint16_t intensity = 0;
  std::int32_t spread = 0;  // added to both coordinates of the shadow's position

  friend bool operator==(const ShadowStrength&, const ShadowStrength&) = default;
};
// The shadow of an object `height` world units above the ground; nothing when it has faded out.
std::optional<ShadowStrength> shadow_mark_intensity(std::int32_t height, bool fast_fade, std::uint8_t modulation,
                                                    std::int16_t phase) noexcept;

// The mark painter uses 256-bit vectors where the processor has AVX2 (same results). Turning it
// off serves tests and benchmarks; returns whether the vector path is now in use.
bool landscape_avx2_supported() noexcept;
bool set_landscape_avx2(bool enabled) noexcept;

// ---- the picture ----

// Scratch of the painting, kept in the landscape so that repaints reuse its buffers.
struct LandscapeWork {
  std::vector<std::uint8_t> shade_rect;  // the painted rectangle's shade, its width a row
  std::vector<std::uint8_t> rgba;
  std::vector<std::int16_t> row_accumulator;
  MarkBins bins;
  std::vector<std::uint32_t> primary_list;
  std::vector<std::uint32_t> secondary_list;
};

struct Landscape {
  std::vector<std::uint8_t> colour;  // palette indices, width x height, row-major
  std::vector<std::uint8_t> shade;   // base light levels, higher is lighter
  std::vector<std::uint8_t> colours_rgb;    // 8-bit RGB triples, entry shade * 256 + colour
  std::vector<std::uint32_t> colours_rgba;  // the same, R | G << 8 | B << 16 | 255 << 24
  // The painted shade the texture shows; empty until the first paint_landscape_marks.
  std::vector<std::uint8_t> stored_shade;
  // One bit a pixel: its colour index changed since it was last committed.
  std::vector<std::uint64_t> dirty_bits;
  std::uint64_t dirty_count = 0;
  LandscapeWork work;
  std::optional<std::vector<std::uint8_t>> blend;  // 65536 bytes once built or supplied
  std::array<Rgb16, 256> palette{};
  std::uint64_t palette_count = 0;
  std::optional<std::array<std::uint8_t, 256>> remap;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::size_t colour_entries() const noexcept { return colours_rgb.size() / 3; }
};

inline constexpr std::uint32_t kLandscapeShadeLevels = 256;

// The landscape with the colour table of 256 shade levels that the map's shading gives.
Landscape build_landscape_image(const tag::LandscapeCollection& collection, const tag::LandscapeShadingParams& shading);
// The landscape with a shading table given by the caller (entry level * 256 + palette index).
Landscape landscape_colour_table(const tag::LandscapeCollection& collection, std::span<const Rgb16> shading_table);

// RGBA rows of `part` (inside `buffer`) from the painted shade of `buffer` and the colour plane;
// row j of the part starts at out[j * stride].
void landscape_to_rgba(const Landscape& landscape, const PixelRect& buffer, const PixelRect& part,
                       std::span<const std::uint8_t> shade, std::span<std::uint8_t> out, std::size_t stride);
void copy_shade_rect(const Landscape& landscape, const PixelRect& rect, LandscapeWork& work);
// Paints the marks the work's bins hold into `rect` and leaves its RGBA in work.rgba.
void paint_landscape_rect(const Landscape& landscape, const PixelRect& rect, std::span<const LandscapeMark> marks,
                          LandscapeWork& work);
// Pictures without later incremental updates; the landscape is not changed.
std::vector<std::uint8_t> render_landscape_rect(const Landscape& landscape, const PixelRect& rect,
                                                std::span<const LandscapeMark> marks);
std::vector<std::uint8_t> paint_landscape_marks_stored(const Landscape& landscape, std::span<const LandscapeMark> marks);
// The whole picture, keeping its painted shade as the start of incremental updates.
std::vector<std::uint8_t> paint_landscape_marks(Landscape& landscape, std::span<const LandscapeMark> marks);

// ---- change tracking ----

struct MarkPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint64_t index = 0;
};

// Scratch of diff_landscape_marks, reused between calls.
struct MarkDiffScratch {
  std::vector<std::uint8_t> available;
  std::vector<MarkPosition> by_position;
};

// Appends the footprints to repaint when the marks change from `before` to `after`.
void diff_landscape_marks(std::span<const LandscapeMark> before, std::span<const LandscapeMark> after,
                          std::uint32_t width, std::uint32_t height, MarkDiffScratch& scratch,
                          std::vector<PixelRect>& out);
// Drops empty rectangles, sorts the rest and merges neighbours whose union wastes little.
void merge_changed_rects(std::vector<PixelRect>& rects);
std::optional<PixelRect> rects_bounding_box(std::span<const PixelRect> rects) noexcept;
// Stores the painted bytes of `rect` that differ, clears its dirty bits and reports the part
// that changed (all of `rect` before the first full paint).
std::optional<PixelRect> commit_shade_rect(Landscape& landscape, const PixelRect& rect,
                                           std::span<const std::uint8_t> painted);

// A front end's own marks, binned over its own records.
class SecondaryMarkSource {
 public:
  virtual ~SecondaryMarkSource() = default;
  virtual const MarkBins& bins() const = 0;
  virtual LandscapeMark mark(std::uint32_t index) const = 0;
  virtual bool is_lighten(std::uint32_t index) const { return mark(index).kind == MarkKind::Lighten; }
};

// Writes the RGBA of one changed rectangle into rows the sink provides.
class LandscapeRectWriter {
 public:
  LandscapeRectWriter(const Landscape& landscape, const PixelRect& painted, const PixelRect& changed,
                      std::span<const std::uint8_t> shade) noexcept
      : landscape_(landscape), painted_(painted), changed_(changed), shade_(shade) {}
  // Row j of the changed rectangle goes to out[j * stride], 4 bytes a pixel.
  void write(std::span<std::uint8_t> out, std::size_t stride) const;

 private:
  const Landscape& landscape_;
  PixelRect painted_;
  PixelRect changed_;
  std::span<const std::uint8_t> shade_;
};

class LandscapeSink {
 public:
  virtual ~LandscapeSink() = default;
  virtual void changed(const PixelRect& rect, const LandscapeRectWriter& writer) = 0;
};

// Merges and repaints the pending rectangles (the list is consumed) and hands each changed
// part to the sink.
void repaint_landscape_rects(Landscape& landscape, std::vector<PixelRect>& pending,
                             std::span<const LandscapeMark> primary, const SecondaryMarkSource* secondary,
                             LandscapeSink& sink);

// ---- stains, blood and footprints ----

// A stain bitmap's colour index -> landscape palette index.
using ColourRemap = std::array<std::uint8_t, 256>;

// One frame gathered for stamping.
struct StainBitmap {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int16_t origin_x = 0;  // the bitmap pixel that lands on the stamp position
  std::int16_t origin_y = 0;
  std::vector<std::uint8_t> indices;    // colour indices, row-major; 0 is transparent
  std::vector<std::uint8_t> companion;  // darkness 0..255, same layout; may be short or empty
};

// (pixel column, pixel row) -> true when the pixel must not be touched.
using PixelProtect = std::function<bool(std::int32_t, std::int32_t)>;
// Only the low bits of each number are used.
using LandscapeRandom = std::function<std::uint32_t()>;

inline constexpr std::size_t kBlendTableSize = 65536;

// Entry i * 256 + j: the palette index standing for an even mix of colours i and j.
std::vector<std::uint8_t> build_blend_table(std::span<const Rgb16, 256> palette, std::uint64_t count);
void ensure_landscape_blend_table(Landscape& landscape);
// Replaces the blend table when `table` holds exactly 65536 bytes; otherwise keeps the current one.
void set_landscape_blend_table(Landscape& landscape, std::vector<std::uint8_t> table);
// Nearest landscape colour of each of the first 256 collection colour-table entries (packed as
// tag::colour_entry_pack).
ColourRemap remap_to_landscape_palette(const Landscape& landscape, std::span<const std::uint64_t> colours,
                                       std::size_t count);

std::optional<PixelRect> stamp_sprite_on_landscape(Landscape& landscape, const StainBitmap& bitmap,
                                                   const ColourRemap& remap, std::int32_t x, std::int32_t y,
                                                   bool flip_h, bool flip_v, const PixelProtect& protect);
std::optional<PixelRect> stamp_remapped_sprite(Landscape& landscape, const StainBitmap& bitmap,
                                               std::span<const std::uint64_t> colours, std::size_t count,
                                               std::int32_t x, std::int32_t y, bool flip_h, bool flip_v,
                                               const PixelProtect& protect);
// Blood: recolours one pixel through the landscape's remap table and darkens it a little.
std::optional<PixelRect> remap_landscape_pixel(Landscape& landscape, std::int32_t x, std::int32_t y,
                                               const PixelProtect& protect, const LandscapeRandom& random);
// Footprints: darkens one pixel brighter than the threshold.
std::optional<PixelRect> darken_landscape_pixel(Landscape& landscape, std::int32_t x, std::int32_t y,
                                                std::uint8_t threshold, const LandscapeRandom& random);
std::optional<PixelRect> darken_landscape_pixel_80(Landscape& landscape, std::int32_t x, std::int32_t y,
                                                   const LandscapeRandom& random);

}  // namespace tamarack::view
