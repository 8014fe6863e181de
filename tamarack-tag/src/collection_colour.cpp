// Collection colours: the colour table and hue changes, `core` references and their remap
// items, the hue-rotation recolouring, RGBA palettes and bitmap conversions, and `glli` tags.

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/core.h>

#include "collection_layout.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/tag/collection.hpp"

namespace tamarack::tag {

using common::Bytes;

using namespace collection_layout;

namespace collection_layout {

std::vector<std::uint64_t> read_colour_table(Bytes bytes) {
  const std::int32_t offset = i32_at(bytes, kColourTableOffset);
  if (offset < 0) return {};
  const std::uint64_t section = kCollectionHeaderSize + static_cast<std::uint64_t>(offset);
  const auto count = std::min<std::uint64_t>(non_negative(i32_at(bytes, section)), 256);
  std::vector<std::uint64_t> table(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t e = section + kColourEntriesStart + 8 * i;
    table[i] = colour_entry_pack(u16_at(bytes, e), u16_at(bytes, e + 2), u16_at(bytes, e + 4), u16_at(bytes, e + 6));
  }
  return table;
}

std::vector<HueChange> read_hue_changes(Bytes bytes) {
  const std::int32_t count = i32_at(bytes, kHueChangeCount);
  const std::int32_t offset = i32_at(bytes, kHueChangeOffset);
  if (count < 0 || offset < 0) return {};
  const std::uint64_t start = kCollectionHeaderSize + static_cast<std::uint64_t>(offset);
  const std::uint64_t fit = start > bytes.size() ? 0 : (bytes.size() - start) / kHueChangeSize;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), fit);
  std::vector<HueChange> out(static_cast<std::size_t>(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t p = start + kHueChangeSize * i;
    HueChange& h = out[i];
    h.name = name_at(bytes, p, 64);
    std::memcpy(h.colour_mask.data(), bytes.data() + p + 68, h.colour_mask.size());
    h.words = {u16_at(bytes, p + 64), u16_at(bytes, p + 66), u16_at(bytes, p + 100), u16_at(bytes, p + 102)};
    h.flags = u16_at(bytes, p + 104);
  }
  return out;
}

std::uint16_t low16(double v) { return static_cast<std::uint16_t>(static_cast<std::int64_t>(v)); }

Hsv16 rgb_to_hsv16(std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
  const double r = red / 65535.0;
  const double g = green / 65535.0;
  const double b = blue / 65535.0;
  const double v = std::max(r, std::max(g, b));
  if (v == 0.0) return {};
  const double lo = std::min(r, std::min(g, b));
  const double s = (v - lo) / v;
  double h = 0.0;
  if (s != 0.0) {
    const double delta = v - lo;
    if (r == v) {
      h = (g - b) / delta;
    } else if (g != v) {
      h = 4.0 + (r - g) / delta;
    } else {
      h = 2.0 + (b - r) / delta;
    }
    h /= 6.0;
    if (h < 0.0) h += 1.0;
  }
  return {low16(h * 65536.0), low16(s * 65535.0), low16(v * 65535.0)};
}

}  // namespace collection_layout

namespace {

// The full reference needs its remap-item start; the simulations' reader only the id and count.
constexpr std::size_t kCoreMinimumDecode = 8;
constexpr std::size_t kCoreMinimumRead = 6;

common::CommonError core_too_short(std::size_t length) {
  return tag_error(fmt::format("core tag too short: {} bytes", length));
}

Rgb16 hsv_to_rgb16(std::uint16_t hue, double s, double v) {
  const auto channel = [](double c) { return low16(c * 65535.0); };
  if (s == 0.0) return {channel(v), channel(v), channel(v)};
  const double f = hue / 65536.0 * 6.0;
  const auto sector = static_cast<int>(f);
  const double m = f - sector;
  const double p = v * (1.0 - s);
  const double q = v * (1.0 - s * m);
  const double t = v * (1.0 - s * (1.0 - m));
  switch (sector) {
    case 0:
      return {channel(v), channel(t), channel(p)};
    case 1:
      return {channel(q), channel(v), channel(p)};
    case 2:
      return {channel(p), channel(v), channel(t)};
    case 3:
      return {channel(p), channel(q), channel(v)};
    case 4:
      return {channel(t), channel(p), channel(v)};
    default:
      return {channel(v), channel(p), channel(q)};
  }
}

// Scales one 16-bit HSV component by another as a fraction of the full range.
double scaled_fraction(std::uint16_t a, std::uint16_t b) {
  return static_cast<double>((std::uint32_t{a} * b) >> 16) / 65535.0;
}

std::uint8_t high_byte(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

// Colour of a non-zero index: the palette's, or a grey of the index's level past the palette.
std::uint32_t index_colour(std::span<const std::uint32_t> palette, std::size_t v, std::uint8_t alpha) {
  const std::uint32_t rgb = v < palette.size() ? palette[v] & 0x00FFFFFFu
                                               : rgba_pack(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                                                           static_cast<std::uint8_t>(v), 0);
  return rgb | (std::uint32_t{alpha} << 24);
}

// Index 0 is opaque black unless the bitmap is transparent or row-run coded.
std::uint32_t zero_colour(const CollectionBitmap& bitmap) noexcept {
  const bool clear = (bitmap.flags & (bitmap_flag::kTransparent | bitmap_flag::kRowRuns)) != 0;
  return clear ? 0 : rgba_pack(0, 0, 0, 255);
}

std::size_t rgba_size(const CollectionBitmap& bitmap) noexcept { return std::size_t{bitmap.width} * bitmap.height * 4; }

// Converts the pixels the bitmap has (at most width x height) and clears the rest of `out`.
template <typename Pixel, typename Convert>
void convert_into(const CollectionBitmap& bitmap, std::span<const Pixel> pixels, std::span<std::uint8_t> out,
                  Convert convert) {
  if (out.size() != rgba_size(bitmap)) {
    common::broken_invariant(
        fmt::format("RGBA buffer of {} bytes for a {}x{} bitmap", out.size(), bitmap.width, bitmap.height));
  }
  const std::size_t n = std::min(out.size() / 4, pixels.size());
  convert(pixels.first(n), out.data());
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(4 * n), out.end(), std::uint8_t{0});
}

// A std::vector cannot be sized without clearing it; the conversion then writes over it once.
template <typename Into>
std::vector<std::uint8_t> converted(const CollectionBitmap& bitmap, Into into) {
  std::vector<std::uint8_t> out(rgba_size(bitmap));
  into(std::span<std::uint8_t>(out));
  return out;
}

}  // namespace

CommonResult<CollectionReference> collection_reference_decode(Bytes bytes) {
  if (bytes.size() < kCoreMinimumDecode) return std::unexpected(core_too_short(bytes.size()));
  return CollectionReference{TagId::from_bytes(bytes.data()), i16_at(bytes, 4),
                             std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

CommonResult<CollectionReferenceHead> collection_reference_read(Bytes bytes) {
  if (bytes.size() < kCoreMinimumRead) return std::unexpected(core_too_short(bytes.size()));
  return CollectionReferenceHead{TagId::from_bytes(bytes.data()), i16_at(bytes, 4)};
}

std::vector<RemapItem> remap_items_read(Bytes core_bytes, std::uint64_t colouring, std::size_t count) {
  std::vector<RemapItem> items(count);
  // A colouring past the tag reads as zeros (and keeps the offsets below from wrapping).
  if (colouring >= core_bytes.size()) return items;
  const std::uint64_t base = 64 * colouring + 8;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t p = base + 8 * std::uint64_t{i};
    items[i] = {u16_at(core_bytes, p), u16_at(core_bytes, p + 2), u16_at(core_bytes, p + 4), u16_at(core_bytes, p + 6)};
  }
  return items;
}

namespace {

// Pairs hue change i with item i and lets the override colours the hue change asks for take the
// item's place. `item_keep_first`: an item marked to keep its colours refuses the overrides (the
// base game); the first game lets the primary override win over it.
std::vector<RemapItem> apply_overrides(const CollectionTag& tag, std::span<const RemapItem> items,
                                       const RemapItem& primary, const RemapItem& secondary, bool item_keep_first) {
  const std::size_t n = std::min(tag.hue_changes.size(), items.size());
  std::vector<RemapItem> out(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    if (item_keep_first && (items[i].flags & kRemapKeep) != 0) continue;
    const std::uint16_t hue_flags = tag.hue_changes[i].flags;
    if ((hue_flags & 1u) != 0 && (primary.flags & kRemapKeep) == 0) {
      out[i] = primary;
    } else if ((hue_flags & 2u) != 0 && (secondary.flags & kRemapKeep) == 0) {
      out[i] = secondary;
    }
  }
  return out;
}

}  // namespace

std::vector<RemapItem> effective_remap_items(const CollectionTag& tag, std::span<const RemapItem> items,
                                             const RemapItem& primary, const RemapItem& secondary) {
  return apply_overrides(tag, items, primary, secondary, true);
}

std::vector<RemapItem> kel_effective_remap_items(const CollectionTag& tag, std::span<const RemapItem> items,
                                                 const RemapItem& primary, const RemapItem& secondary) {
  return apply_overrides(tag, items, primary, secondary, false);
}

std::vector<Rgb16> remapped_colour_table(const CollectionTag& tag, std::span<const RemapItem> items) {
  std::vector<Rgb16> table(tag.colour_table.size());
  for (std::size_t j = 0; j < table.size(); ++j) {
    const std::uint64_t e = tag.colour_table[j];
    table[j] = {colour_entry_red(e), colour_entry_green(e), colour_entry_blue(e)};
  }
  const std::size_t n = std::min(tag.hue_changes.size(), items.size());
  for (std::size_t i = 0; i < n; ++i) {
    const RemapItem& item = items[i];
    if ((item.flags & kRemapKeep) != 0) continue;
    const HueChange& change = tag.hue_changes[i];
    const Hsv16 target = rgb_to_hsv16(item.red, item.green, item.blue);
    const bool reverse = (item.flags & kRemapReverse) != 0;
    const std::size_t limit = std::min<std::size_t>(table.size(), 256);
    for (std::size_t j = 0; j < limit; ++j) {
      if (!change.covers(j)) continue;
      const Hsv16 entry = rgb_to_hsv16(table[j][0], table[j][1], table[j][2]);
      const auto hue = static_cast<std::uint16_t>(reverse ? target.hue - entry.hue + change.reference_hue()
                                                          : target.hue + entry.hue - change.reference_hue());
      table[j] = hsv_to_rgb16(hue, scaled_fraction(target.sat, entry.sat), scaled_fraction(target.val, entry.val));
    }
  }
  return table;
}

std::vector<std::uint32_t> collection_palette_rgba(const CollectionTag& tag, std::span<const RemapItem> items) {
  std::vector<std::uint32_t> palette = tag.palette;
  const std::vector<Rgb16> table = remapped_colour_table(tag, items);
  const std::size_t n = std::min(palette.size(), table.size());
  for (std::size_t i = 0; i < n; ++i) {
    palette[i] = rgba_pack(high_byte(table[i][0]), high_byte(table[i][1]), high_byte(table[i][2]), i == 0 ? 0 : 255);
  }
  return palette;
}

std::vector<std::uint32_t> collection_palette_rgba_remapped(const CollectionTag& tag, Bytes core_bytes,
                                                            std::uint64_t colouring) {
  return collection_palette_rgba(tag, remap_items_read(core_bytes, colouring, tag.hue_changes.size()));
}

std::optional<ColourList> collection_colour_list(const CollectionTag& tag) {
  if (tag.palette.empty()) return std::nullopt;
  ColourList list;
  list.first = tag.palette[0] | 0xFF000000u;
  if (tag.bitmaps.empty()) return list;
  const CollectionBitmap& bitmap = tag.bitmaps[0];
  const auto pixels = bitmap.pixel_bytes();
  const std::size_t n = std::min({pixels.size(), std::size_t{bitmap.width} * bitmap.height, std::size_t{57}});
  list.colours.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t v = pixels[k];
    list.colours.push_back(v < tag.palette.size() ? tag.palette[v] | 0xFF000000u : rgba_pack(0, 0, 0, 255));
  }
  return list;
}

Rgba8Lookup bitmap_rgba_lookup(std::span<const std::uint32_t> palette) {
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t v = 1; v < 256; ++v) colours[v] = index_colour(palette, v, 255);
  return Rgba8Lookup(colours);
}

Rgba8Lookup bitmap_rgba_glow_lookup(std::span<const std::uint32_t> palette, std::span<const std::uint64_t> colour_table) {
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t v = 1; v < 256; ++v) {
    std::uint8_t alpha = 255;
    if (v < colour_table.size()) {
      const std::uint64_t e = colour_table[v];
      alpha = high_byte(std::max({colour_entry_red(e), colour_entry_green(e), colour_entry_blue(e)}));
    }
    colours[v] = index_colour(palette, v, alpha);
  }
  return Rgba8Lookup(colours);
}

void bitmap_to_rgba_into(const CollectionBitmap& bitmap, const Rgba8Lookup& lookup, std::span<std::uint8_t> out) {
  convert_into(bitmap, bitmap.pixel_bytes(), out, [&](std::span<const std::uint8_t> pixels, std::uint8_t* to) {
    lookup.convert(pixels, zero_colour(bitmap), to);
  });
}

void bitmap_to_rgba_glow_into(const CollectionBitmap& bitmap, const Rgba8Lookup& glow_lookup,
                              std::span<std::uint8_t> out) {
  convert_into(bitmap, bitmap.pixel_bytes(), out, [&](std::span<const std::uint8_t> pixels, std::uint8_t* to) {
    glow_lookup.convert(pixels, 0, to);
  });
}

void bitmap16_to_rgba_into(const CollectionBitmap& bitmap, const Rgba16Lookup& lookup, std::span<std::uint8_t> out) {
  convert_into(bitmap, bitmap.pixel_words(), out,
                      [&](std::span<const std::uint16_t> pixels, std::uint8_t* to) { lookup.convert(pixels, to); });
}

std::vector<std::uint8_t> bitmap_to_rgba(const CollectionBitmap& bitmap, const Rgba8Lookup& lookup) {
  return converted(bitmap, [&](std::span<std::uint8_t> out) { bitmap_to_rgba_into(bitmap, lookup, out); });
}

std::vector<std::uint8_t> bitmap_to_rgba_glow(const CollectionBitmap& bitmap, const Rgba8Lookup& glow_lookup) {
  return converted(bitmap, [&](std::span<std::uint8_t> out) { bitmap_to_rgba_glow_into(bitmap, glow_lookup, out); });
}

std::vector<std::uint8_t> bitmap16_to_rgba(const CollectionBitmap& bitmap, const Rgba16Lookup& lookup) {
  return converted(bitmap, [&](std::span<std::uint8_t> out) { bitmap16_to_rgba_into(bitmap, lookup, out); });
}

std::vector<std::uint8_t> bitmap_to_rgba(const CollectionBitmap& bitmap, std::span<const std::uint32_t> palette) {
  return bitmap_to_rgba(bitmap, bitmap_rgba_lookup(palette));
}

std::vector<std::uint8_t> bitmap_to_rgba_glow(const CollectionBitmap& bitmap, std::span<const std::uint32_t> palette,
                                              std::span<const std::uint64_t> colour_table) {
  return bitmap_to_rgba_glow(bitmap, bitmap_rgba_glow_lookup(palette, colour_table));
}

std::vector<std::uint8_t> bitmap16_to_rgba(const CollectionBitmap& bitmap, std::span<const std::uint32_t> palette) {
  return bitmap16_to_rgba(bitmap, Rgba16Lookup(palette));
}

CommonResult<GlobalLight> global_light_decode(Bytes bytes) {
  if (bytes.size() != 56 && bytes.size() != 60) {
    return std::unexpected(tag_error(fmt::format("glli tag unexpected size: {} bytes (expected 56 or 60)", bytes.size())));
  }
  GlobalLight light;
  for (std::uint64_t i = 0; i < 8; ++i) {
    light.words_a[i] = u16_at(bytes, 2 * i);
    light.words_b[i] = u16_at(bytes, 16 + 2 * i);
  }
  for (std::uint64_t i = 0; i < 4; ++i) light.values[i] = u32_at(bytes, 32 + 4 * i);
  light.value_48 = u32_at(bytes, 48);
  light.value_52 = u32_at(bytes, 52);
  if (bytes.size() == 60) light.value_56 = u32_at(bytes, 56);
  return light;
}

}  // namespace tamarack::tag
