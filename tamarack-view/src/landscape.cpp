#include "tamarack/view/landscape.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <tuple>
#include <cstring>
#include <utility>

#include "landscape_paint.hpp"
#include "tamarack/common/invariant.hpp"

namespace tamarack::view {

namespace {

std::atomic<bool>& avx2_in_use() noexcept {
  static std::atomic<bool> in_use{detail::cpu_has_avx2()};
  return in_use;
}

std::uint64_t area(std::uint64_t width, std::uint64_t height) noexcept { return width * height; }

// A rectangle of rows `row` bytes long, lying inside a `width` x `height` plane of `size` bytes.
void check_rect_in(const PixelRect& rect, std::uint64_t width, std::uint64_t height, std::uint64_t size,
                   const char* what) {
  if (std::uint64_t{rect.x} + rect.width > width || std::uint64_t{rect.y} + rect.height > height ||
      area(width, height) > size) {
    common::broken_invariant(what);
  }
}

}  // namespace

// ---- marks ----

bool operator==(const LandscapeMark& a, const LandscapeMark& b) noexcept {
  if (a.x != b.x || a.y != b.y || a.intensity != b.intensity || a.width != b.width || a.height != b.height ||
      a.stride != b.stride || a.kind != b.kind) {
    return false;
  }
  const auto pa = a.bytes();
  const auto pb = b.bytes();
  if (pa.size() != pb.size()) return false;
  return a.pixels == b.pixels || std::equal(pa.begin(), pa.end(), pb.begin());
}

std::optional<PixelRect> mark_footprint(const LandscapeMark& mark, std::uint32_t width, std::uint32_t height) noexcept {
  const std::int64_t px = mark.x >> 6;
  const std::int64_t py = mark.y >> 6;
  const std::int64_t x0 = std::max<std::int64_t>(0, px);
  const std::int64_t y0 = std::max<std::int64_t>(0, py);
  const std::int64_t x1 = std::min<std::int64_t>(px + mark.width, width);
  const std::int64_t y1 = std::min<std::int64_t>(py + mark.height, height);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return PixelRect{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
                   static_cast<std::uint32_t>(y1 - y0)};
}

namespace {

bool overlaps(std::uint64_t ax, std::uint64_t ay, std::uint64_t aw, std::uint64_t ah, const PixelRect& r) noexcept {
  return ax < std::uint64_t{r.x} + r.width && r.x < ax + aw && ay < std::uint64_t{r.y} + r.height && r.y < ay + ah;
}

// Calls f(tile) for every tile an item covers, rows outer.
template <typename F>
void for_each_tile(const BinItem& item, std::uint32_t columns, F&& f) {
  const std::uint32_t tx0 = item.x / kMarkTileSize;
  const std::uint32_t tx1 = (item.x + item.width - 1) / kMarkTileSize;
  const std::uint32_t ty0 = item.y / kMarkTileSize;
  const std::uint32_t ty1 = (item.y + item.height - 1) / kMarkTileSize;
  for (std::uint32_t ty = ty0; ty <= ty1; ++ty) {
    for (std::uint32_t tx = tx0; tx <= tx1; ++tx) f(tx + ty * columns);
  }
}

}  // namespace

void bin_landscape_marks(MarkBins& bins, std::span<const LandscapeMark> marks, std::uint32_t width,
                         std::uint32_t height, std::optional<PixelRect> filter) {
  bins.items.clear();
  bins.has_lighten = false;
  bool any_active = false;
  for (const LandscapeMark& mark : marks) {
    if (mark.kind == MarkKind::End) break;
    BinItem item;
    if (mark.kind == MarkKind::Min || mark.intensity != 0) {
      if (const auto f = mark_footprint(mark, width, height)) {
        item.active = !filter || overlaps(f->x, f->y, f->width, f->height, *filter);
        if (item.active) {
          item.x = f->x;
          item.y = f->y;
          item.width = f->width;
          item.height = f->height;
          any_active = true;
          if (mark.kind == MarkKind::Lighten) bins.has_lighten = true;
        }
      }
    }
    bins.items.push_back(item);
  }
  bins.columns = width / kMarkTileSize + 1;
  const std::size_t tiles = std::size_t{bins.columns} * (height / kMarkTileSize + 1);
  bins.starts.assign(tiles + 2, 0);
  bins.contents.clear();
  if (!any_active) return;
  for (const BinItem& item : bins.items) {
    if (item.active) for_each_tile(item, bins.columns, [&](std::size_t t) { ++bins.starts[t + 2]; });
  }
  for (std::size_t i = 1; i < bins.starts.size(); ++i) bins.starts[i] += bins.starts[i - 1];
  bins.contents.resize(bins.starts.back());
  for (std::size_t i = 0; i < bins.items.size(); ++i) {
    if (!bins.items[i].active) continue;
    for_each_tile(bins.items[i], bins.columns,
                  [&](std::size_t t) { bins.contents[bins.starts[t + 1]++] = static_cast<std::uint32_t>(i); });
  }
}

void query_mark_bins(const MarkBins& bins, const PixelRect& rect, std::vector<std::uint32_t>& out) {
  out.clear();
  if (rect.empty() || bins.contents.empty() || bins.columns == 0) return;
  const std::uint32_t rows = static_cast<std::uint32_t>((bins.starts.size() - 2) / bins.columns);
  const std::uint32_t tx0 = std::min(rect.x / kMarkTileSize, bins.columns - 1);
  const std::uint32_t tx1 =
      static_cast<std::uint32_t>(std::min<std::uint64_t>((std::uint64_t{rect.x} + rect.width - 1) / kMarkTileSize, bins.columns - 1));
  const std::uint32_t ty0 = std::min(rect.y / kMarkTileSize, rows - 1);
  const std::uint32_t ty1 =
      static_cast<std::uint32_t>(std::min<std::uint64_t>((std::uint64_t{rect.y} + rect.height - 1) / kMarkTileSize, rows - 1));
  for (std::uint32_t ty = ty0; ty <= ty1; ++ty) {
    for (std::uint32_t tx = tx0; tx <= tx1; ++tx) {
      const std::size_t t = tx + std::size_t{ty} * bins.columns;
      for (std::uint32_t k = bins.starts[t]; k < bins.starts[t + 1]; ++k) {
        const std::uint32_t i = bins.contents[k];
        const BinItem& item = bins.items[i];
        if (item.active && overlaps(item.x, item.y, item.width, item.height, rect)) out.push_back(i);
      }
    }
  }
  if (tx0 != tx1 || ty0 != ty1) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
}

namespace {

// Where a stamp meets a buffer rectangle: stamp rows [r0, r1) and columns [c0, c1).
struct StampRange {
  std::int64_t px = 0, py = 0;
  std::int32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
};

std::optional<StampRange> stamp_range(const LandscapeMark& m, const PixelRect& b) noexcept {
  if (m.width < 1 || m.height < 1) return std::nullopt;
  StampRange s;
  s.px = m.x >> 6;
  s.py = m.y >> 6;
  const auto clamp = [](std::int64_t v, std::int64_t hi) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, hi)); };
  s.c0 = clamp(std::int64_t{b.x} - s.px, m.width);
  s.c1 = clamp(std::int64_t{b.x} + b.width - s.px, m.width);
  s.r0 = clamp(std::int64_t{b.y} - s.py, m.height);
  s.r1 = clamp(std::int64_t{b.y} + b.height - s.py, m.height);
  if (s.c0 >= s.c1 || s.r0 >= s.r1) return std::nullopt;
  return s;
}

// Samples read with a check each: outside the image (or left of / above the stamp) they read 0.
struct CheckedStamp {
  std::span<const std::uint8_t> pixels;
  std::int64_t stride;
  std::uint32_t intensity;

  std::int32_t sample(std::int32_t r, std::int32_t c) const noexcept {
    if (r < 0 || c < 0) return 0;
    const std::int64_t i = r * stride + c;
    return i >= 0 && static_cast<std::uint64_t>(i) < pixels.size() ? pixels[static_cast<std::size_t>(i)] : 0;
  }
  std::int32_t value(std::int32_t r, std::int32_t c) const noexcept {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(sample(r, c)) * intensity) >> 16);
  }
};

void paint_checked(const LandscapeMark& m, const StampRange& s, std::uint8_t* shade, std::int64_t base,
                   std::int64_t row, std::int16_t* acc) {
  const CheckedStamp stamp{m.bytes(), m.stride, m.intensity};
  const std::int32_t fx = m.x & 63;
  const std::int32_t fy = m.y & 63;
  const bool lighten = m.kind == MarkKind::Lighten;
  const auto h = [&](std::int32_t r, std::int32_t c) { return (63 - fx) * stamp.value(r, c) + fx * stamp.value(r, c - 1); };
  for (std::int32_t c = s.c0; c < s.c1; ++c) acc[c - s.c0] = static_cast<std::int16_t>(h(s.r0 - 1, c));
  for (std::int32_t r = s.r0; r < s.r1; ++r) {
    std::uint8_t* line = shade + (base + r * row + s.c0);
    for (std::int32_t c = s.c0; c < s.c1; ++c) {
      const std::int32_t v = stamp.value(r, c);
      const std::int32_t hc = h(r, c);
      const std::int32_t value = (fy * acc[c - s.c0] + (63 - fy) * hc) >> 12;
      acc[c - s.c0] = static_cast<std::int16_t>(hc);
      std::uint8_t& b = line[c - s.c0];
      if (lighten) {
        b = static_cast<std::uint8_t>(std::min(b + value, 255));
      } else if (v != 0) {
        std::int32_t t = ((255 - value) * b) >> 8;
        if (t < 65) t = 64;
        b = static_cast<std::uint8_t>(std::min<std::int32_t>(b, t));
      }
    }
  }
}

}  // namespace

void paint_landscape_mark(const LandscapeMark& mark, std::span<std::uint8_t> shade, const PixelRect& buffer,
                          std::vector<std::int16_t>& row_accumulator) {
  const auto s = stamp_range(mark, buffer);
  if (!s) return;
  if (area(buffer.width, buffer.height) > shade.size()) common::broken_invariant("mark shade buffer too small");
  // Buffer cell of stamp (r, c) is cells[r * row + c]; every painted cell lies in the buffer.
  const std::int64_t row = buffer.width;
  const std::int64_t base = (s->py - buffer.y) * row + (s->px - buffer.x);
  const auto pixels = mark.bytes();
  const bool covered = mark.stride >= 0 && std::int64_t{s->r1 - 1} * mark.stride + s->c1 <= static_cast<std::int64_t>(pixels.size());
  if (mark.kind == MarkKind::Min) {
    for (std::int32_t r = s->r0; r < s->r1; ++r) {
      std::uint8_t* line = shade.data() + (base + r * row + s->c0);
      for (std::int32_t c = s->c0; c < s->c1; ++c) {
        const std::int64_t i = std::int64_t{r} * mark.stride + c;
        const std::uint8_t sample =
            covered || (i >= 0 && static_cast<std::uint64_t>(i) < pixels.size()) ? pixels[static_cast<std::size_t>(i)] : 0;
        line[c - s->c0] = std::min(line[c - s->c0], sample);
      }
    }
    return;
  }
  if (mark.intensity == 0) return;
  const std::size_t columns = static_cast<std::size_t>(s->c1 - s->c0);
  if (row_accumulator.size() < columns) row_accumulator.resize(columns);
  if (!covered) {
    paint_checked(mark, *s, shade.data(), base, row, row_accumulator.data());
    return;
  }
  const detail::StampPaint job{pixels.data(), mark.stride, mark.intensity, mark.x & 63, mark.y & 63,
                               mark.kind == MarkKind::Lighten, s->r0, s->r1, s->c0, s->c1, shade.data(), base, row,
                               row_accumulator.data()};
  if (columns >= 8 && avx2_in_use().load(std::memory_order_relaxed)) {
    detail::paint_stamp_avx2(job);
  } else {
    detail::paint_stamp_scalar(job);
  }
}

std::optional<ShadowStrength> shadow_mark_intensity(std::int32_t height, bool fast_fade, std::uint8_t modulation,
                                                    std::int16_t phase) noexcept {
  // 64-bit throughout: heights far outside the fade distances simply give no shadow.
  std::int64_t base = 65535;
  std::int32_t spread = 0;
  if (height > 0) {
    const std::int64_t s = std::int64_t{height} * 65536;
    std::int64_t fade = 0;
    if (fast_fade) {
      fade = s >> 10;
    } else {
      fade = s / 3072;
      spread = static_cast<std::int32_t>((fade * 1536) >> 16);
    }
    base = std::min<std::int64_t>(65536 - fade, 65535);
  } else if (height < 0) {
    base = 65536 - ((-std::int64_t{height} * 65536) >> 9);
  }
  const std::int64_t e = (base * 255) >> 8;
  if (e <= 0) return std::nullopt;
  const std::int32_t q = static_cast<std::int32_t>(e >> 8);
  const std::int32_t p = phase;
  std::int64_t product = e;
  switch (modulation) {
    case 1: product = std::int64_t{q} * ~(p >> 8); break;
    case 2: product = std::int64_t{q} * (p >> 8); break;
    case 5: product = std::int64_t{q} * (255 - ((65535 - (p >> 1)) >> 8)); break;
    case 6: product = std::int64_t{q} * ((((p >> 1) + 32767) >> 8) ^ 255); break;
    default: break;
  }
  return ShadowStrength{static_cast<std::uint16_t>(product), spread};
}

bool landscape_avx2_supported() noexcept { return detail::cpu_has_avx2(); }

bool set_landscape_avx2(bool enabled) noexcept {
  const bool on = enabled && detail::cpu_has_avx2();
  avx2_in_use().store(on, std::memory_order_relaxed);
  return on;
}

// ---- the picture ----

Landscape build_landscape_image(const tag::LandscapeCollection& collection, const tag::LandscapeShadingParams& shading) {
  const std::vector<Rgb16> table =
      tag::landscape_shading_table(kLandscapeShadeLevels, collection.colours, collection.colours.size(), shading);
  return landscape_colour_table(collection, table);
}

Landscape landscape_colour_table(const tag::LandscapeCollection& collection, std::span<const Rgb16> shading_table) {
  Landscape l;
  l.colours_rgb = tag::landscape_colours_rgb8(shading_table);
  l.colours_rgba.resize(l.colour_entries());
  for (std::size_t i = 0; i < l.colours_rgba.size(); ++i) {
    const std::uint8_t* rgb = l.colours_rgb.data() + 3 * i;
    l.colours_rgba[i] = std::uint32_t{rgb[0]} | std::uint32_t{rgb[1]} << 8 | std::uint32_t{rgb[2]} << 16 | 0xFF000000u;
  }
  l.colour = collection.pixels;
  l.shade = collection.shading;
  const std::size_t count = std::min<std::size_t>(collection.colours.size(), l.palette.size());
  std::copy_n(collection.colours.begin(), count, l.palette.begin());
  l.palette_count = count;
  l.remap = collection.remap;
  l.width = collection.width;
  l.height = collection.height;
  if (l.colour.size() != area(l.width, l.height) || l.shade.size() != area(l.width, l.height)) {
    common::broken_invariant("landscape planes do not match the landscape size");
  }
  return l;
}

void landscape_to_rgba(const Landscape& landscape, const PixelRect& buffer, const PixelRect& part,
                       std::span<const std::uint8_t> shade, std::span<std::uint8_t> out, std::size_t stride) {
  if (part.empty()) return;
  if (part.x < buffer.x || part.y < buffer.y || std::uint64_t{part.x} + part.width > std::uint64_t{buffer.x} + buffer.width ||
      std::uint64_t{part.y} + part.height > std::uint64_t{buffer.y} + buffer.height) {
    common::broken_invariant("landscape part outside its buffer rectangle");
  }
  check_rect_in(part, landscape.width, landscape.height, landscape.colour.size(), "landscape part outside the colour plane");
  if (area(buffer.width, buffer.height) > shade.size()) common::broken_invariant("landscape shade buffer too small");
  const std::uint64_t row_bytes = std::uint64_t{part.width} * 4;
  if (stride < row_bytes || std::uint64_t{part.height - 1} * stride + row_bytes > out.size()) {
    common::broken_invariant("landscape output rows too small");
  }
  const std::size_t entries = landscape.colour_entries();
  const bool fast = landscape.colours_rgba.size() == 65536;
  for (std::uint32_t j = 0; j < part.height; ++j) {
    const std::uint8_t* s = shade.data() + std::size_t{part.y - buffer.y + j} * buffer.width + (part.x - buffer.x);
    const std::uint8_t* c = landscape.colour.data() + std::size_t{part.y + j} * landscape.width + part.x;
    std::uint8_t* o = out.data() + std::size_t{j} * stride;
    if (fast) {
      detail::convert_row(s, c, landscape.colours_rgba.data(), o, part.width);
      continue;
    }
    for (std::uint32_t k = 0; k < part.width; ++k) {
      const std::size_t e = std::size_t{s[k]} << 8 | c[k];
      std::uint8_t* px = o + 4 * std::size_t{k};
      // A table of fewer shade levels has no entry for the brighter ones: those show black.
      if (e < entries) {
        std::memcpy(px, landscape.colours_rgb.data() + 3 * e, 3);
      } else {
        px[0] = px[1] = px[2] = 0;
      }
      px[3] = 255;
    }
  }
}

void copy_shade_rect(const Landscape& landscape, const PixelRect& rect, LandscapeWork& work) {
  check_rect_in(rect, landscape.width, landscape.height, landscape.shade.size(), "shade rectangle outside the landscape");
  work.shade_rect.resize(area(rect.width, rect.height));
  if (work.shade_rect.empty()) return;
  for (std::uint32_t j = 0; j < rect.height; ++j) {
    std::memcpy(work.shade_rect.data() + std::size_t{j} * rect.width,
                landscape.shade.data() + std::size_t{rect.y + j} * landscape.width + rect.x, rect.width);
  }
}

namespace {

// Walks `list` from last to first painting the marks whose Lighten-ness is `lighten`.
template <typename MarkOf, typename IsLighten>
void paint_listed(const std::vector<std::uint32_t>& list, bool lighten, const PixelRect& rect, LandscapeWork& work,
                  MarkOf&& mark_of, IsLighten&& is_lighten) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (is_lighten(*it) != lighten) continue;
    paint_landscape_mark(mark_of(*it), work.shade_rect, rect, work.row_accumulator);
  }
}

void paint_primary(std::span<const LandscapeMark> marks, bool lighten, const PixelRect& rect, LandscapeWork& work) {
  paint_listed(
      work.primary_list, lighten, rect, work, [&](std::uint32_t i) -> const LandscapeMark& { return marks[i]; },
      [&](std::uint32_t i) { return marks[i].kind == MarkKind::Lighten; });
}

void finish_rgba(const Landscape& landscape, const PixelRect& rect, LandscapeWork& work) {
  work.rgba.resize(area(rect.width, rect.height) * 4);
  landscape_to_rgba(landscape, rect, rect, work.shade_rect, work.rgba, std::size_t{rect.width} * 4);
}

PixelRect whole(const Landscape& landscape) noexcept { return {0, 0, landscape.width, landscape.height}; }

}  // namespace

void paint_landscape_rect(const Landscape& landscape, const PixelRect& rect, std::span<const LandscapeMark> marks,
                          LandscapeWork& work) {
  copy_shade_rect(landscape, rect, work);
  query_mark_bins(work.bins, rect, work.primary_list);
  paint_primary(marks, false, rect, work);
  if (work.bins.has_lighten) paint_primary(marks, true, rect, work);
  finish_rgba(landscape, rect, work);
}

std::vector<std::uint8_t> render_landscape_rect(const Landscape& landscape, const PixelRect& rect,
                                                std::span<const LandscapeMark> marks) {
  LandscapeWork work;
  bin_landscape_marks(work.bins, marks, landscape.width, landscape.height, rect);
  paint_landscape_rect(landscape, rect, marks, work);
  return std::move(work.rgba);
}

std::vector<std::uint8_t> paint_landscape_marks_stored(const Landscape& landscape, std::span<const LandscapeMark> marks) {
  return render_landscape_rect(landscape, whole(landscape), marks);
}

std::vector<std::uint8_t> paint_landscape_marks(Landscape& landscape, std::span<const LandscapeMark> marks) {
  LandscapeWork work = std::exchange(landscape.work, LandscapeWork{});
  const PixelRect all = whole(landscape);
  bin_landscape_marks(work.bins, marks, landscape.width, landscape.height, all);
  paint_landscape_rect(landscape, all, marks, work);
  landscape.stored_shade.assign(work.shade_rect.begin(), work.shade_rect.end());
  std::fill(landscape.dirty_bits.begin(), landscape.dirty_bits.end(), 0);
  landscape.dirty_count = 0;
  std::vector<std::uint8_t> rgba = std::exchange(work.rgba, {});
  landscape.work = std::move(work);
  return rgba;
}

// ---- change tracking ----

namespace {

void append_footprint(const LandscapeMark& mark, std::uint32_t width, std::uint32_t height, std::vector<PixelRect>& out) {
  if (const auto f = mark_footprint(mark, width, height)) out.push_back(*f);
}

bool position_less(const MarkPosition& a, const MarkPosition& b) noexcept {
  return std::tie(a.x, a.y, a.index) < std::tie(b.x, b.y, b.index);
}

}  // namespace

void diff_landscape_marks(std::span<const LandscapeMark> before, std::span<const LandscapeMark> after,
                          std::uint32_t width, std::uint32_t height, MarkDiffScratch& scratch,
                          std::vector<PixelRect>& out) {
  std::size_t prefix = 0;
  const std::size_t shorter = std::min(before.size(), after.size());
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  const auto old_part = before.subspan(prefix, before.size() - prefix - suffix);
  const auto new_part = after.subspan(prefix, after.size() - prefix - suffix);
  if (old_part.empty() || new_part.empty()) {
    for (const LandscapeMark& m : old_part.empty() ? new_part : old_part) append_footprint(m, width, height, out);
    return;
  }
  scratch.available.assign(new_part.size(), 1);
  scratch.by_position.resize(new_part.size());
  for (std::size_t i = 0; i < new_part.size(); ++i) scratch.by_position[i] = {new_part[i].x, new_part[i].y, i};
  std::sort(scratch.by_position.begin(), scratch.by_position.end(), position_less);
  const std::size_t kept = out.size();
  std::size_t expected = 0;
  bool in_order = true;
  for (const LandscapeMark& o : old_part) {
    std::optional<std::size_t> match;
    if (expected < new_part.size() && scratch.available[expected] != 0 && new_part[expected] == o) {
      match = expected;
    } else {
      const auto key = MarkPosition{o.x, o.y, 0};
      const auto same_place = [](const MarkPosition& a, const MarkPosition& b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); };
      const auto [first, last] = std::equal_range(scratch.by_position.begin(), scratch.by_position.end(), key, same_place);
      const auto from = std::lower_bound(first, last, expected,
                                         [](const MarkPosition& p, std::size_t index) { return p.index < index; });
      const auto try_range = [&](auto begin, auto end) {
        for (auto it = begin; it != end && !match; ++it) {
          if (scratch.available[it->index] != 0 && new_part[it->index] == o) match = it->index;
        }
      };
      try_range(from, last);
      try_range(first, from);
    }
    if (!match) {
      append_footprint(o, width, height, out);
      continue;
    }
    scratch.available[*match] = 0;
    in_order = in_order && *match >= expected;
    expected = *match + 1;
  }
  if (!in_order) {
    // Matched marks changed their order, and with it the painting order: repaint them all.
    out.resize(kept);
    for (const LandscapeMark& m : old_part) append_footprint(m, width, height, out);
    for (const LandscapeMark& m : new_part) append_footprint(m, width, height, out);
    return;
  }
  for (std::size_t i = 0; i < new_part.size(); ++i) {
    if (scratch.available[i] != 0) append_footprint(new_part[i], width, height, out);
  }
}

void merge_changed_rects(std::vector<PixelRect>& rects) {
  std::erase_if(rects, [](const PixelRect& r) { return r.empty(); });
  std::sort(rects.begin(), rects.end(), [](const PixelRect& a, const PixelRect& b) {
    return std::tie(a.y, a.x, a.width, a.height) < std::tie(b.y, b.x, b.width, b.height);
  });
  std::size_t written = 0;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (rects[i].width == 0) continue;  // absorbed
    PixelRect c = rects[i];
    for (std::size_t j = i + 1; j < rects.size() && rects[j].y < std::uint64_t{c.y} + c.height + 4; ++j) {
      PixelRect& n = rects[j];
      if (n.width == 0) continue;
      const std::uint64_t left = std::min(c.x, n.x);
      const std::uint64_t right = std::max(std::uint64_t{c.x} + c.width, std::uint64_t{n.x} + n.width);
      const std::uint64_t bottom = std::max(std::uint64_t{c.y} + c.height, std::uint64_t{n.y} + n.height);
      const std::uint64_t union_area = (right - left) * (bottom - c.y);
      if (union_area <= area(c.width, c.height) + area(n.width, n.height) + 96) {
        c = {static_cast<std::uint32_t>(left), c.y, static_cast<std::uint32_t>(right - left),
             static_cast<std::uint32_t>(bottom - c.y)};
        n.width = 0;
      }
    }
    rects[written++] = c;
  }
  rects.resize(written);
}

std::optional<PixelRect> rects_bounding_box(std::span<const PixelRect> rects) noexcept {
  if (rects.empty()) return std::nullopt;
  std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  for (const PixelRect& r : rects) {
    left = std::min(left, r.x);
    top = std::min(top, r.y);
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
  }
  return PixelRect{left, top, right - left, bottom - top};
}

namespace {

// Clears the set dirty bits of pixels [p, p + count), widening [first, last] (columns from p)
// to cover them.
void take_dirty_bits(Landscape& l, std::uint64_t p, std::uint32_t count, std::uint32_t& first, std::uint32_t& last) {
  const std::uint64_t end = p + count;
  for (std::uint64_t w = p >> 6; w < l.dirty_bits.size() && (w << 6) < end; ++w) {
    std::uint64_t mask = ~std::uint64_t{0};
    if ((w << 6) < p) mask &= ~std::uint64_t{0} << (p & 63);
    if (((w + 1) << 6) > end) mask &= ~std::uint64_t{0} >> (64 - (end & 63));
    std::uint64_t hit = l.dirty_bits[w] & mask;
    if (hit == 0) continue;
    l.dirty_bits[w] &= ~hit;
    l.dirty_count -= static_cast<std::uint64_t>(std::popcount(hit));
    const std::uint64_t lo = (w << 6) + static_cast<std::uint64_t>(std::countr_zero(hit)) - p;
    const std::uint64_t hi = (w << 6) + 63 - static_cast<std::uint64_t>(std::countl_zero(hit)) - p;
    first = std::min(first, static_cast<std::uint32_t>(lo));
    last = std::max(last, static_cast<std::uint32_t>(hi));
  }
}

}  // namespace

std::optional<PixelRect> commit_shade_rect(Landscape& landscape, const PixelRect& rect,
                                           std::span<const std::uint8_t> painted) {
  if (landscape.stored_shade.empty()) return rect;
  if (rect.height == 0) return std::nullopt;
  check_rect_in(rect, landscape.width, landscape.height, landscape.stored_shade.size(),
                "committed rectangle outside the stored shade");
  if (area(rect.width, rect.height) > painted.size()) common::broken_invariant("painted shade smaller than its rectangle");
  const bool dirty = landscape.dirty_count != 0 && rect.width != 0;
  std::uint32_t min_first = UINT32_MAX, max_last = 0;
  std::optional<std::uint32_t> first_row, last_row;
  for (std::uint32_t j = 0; j < rect.height; ++j) {
    const std::uint8_t* now = painted.data() + std::size_t{j} * rect.width;
    const std::uint64_t p = std::uint64_t{rect.y + j} * landscape.width + rect.x;
    std::uint8_t* stored = landscape.stored_shade.data() + p;
    std::uint32_t first = rect.width, last = 0;
    const auto diff = std::mismatch(now, now + rect.width, stored);
    if (diff.first != now + rect.width) {
      first = static_cast<std::uint32_t>(diff.first - now);
      std::uint32_t end = rect.width;
      while (now[end - 1] == stored[end - 1]) --end;
      last = end - 1;
      std::memcpy(stored + first, now + first, last - first + 1);
    }
    if (dirty) take_dirty_bits(landscape, p, rect.width, first, last);
    if (first >= rect.width) continue;
    min_first = std::min(min_first, first);
    max_last = std::max(max_last, last);
    if (!first_row) first_row = j;
    last_row = j;
  }
  if (!first_row) return std::nullopt;
  return PixelRect{rect.x + min_first, rect.y + *first_row, max_last - min_first + 1, *last_row - *first_row + 1};
}

void LandscapeRectWriter::write(std::span<std::uint8_t> out, std::size_t stride) const {
  landscape_to_rgba(landscape_, painted_, changed_, shade_, out, stride);
}

void repaint_landscape_rects(Landscape& landscape, std::vector<PixelRect>& pending,
                             std::span<const LandscapeMark> primary, const SecondaryMarkSource* secondary,
                             LandscapeSink& sink) {
  merge_changed_rects(pending);
  const auto filter = rects_bounding_box(pending);
  if (!filter) return;
  LandscapeWork work = std::exchange(landscape.work, LandscapeWork{});
  bin_landscape_marks(work.bins, primary, landscape.width, landscape.height, filter);
  const auto secondary_mark = [&](std::uint32_t i) { return secondary->mark(i); };
  const auto secondary_lighten = [&](std::uint32_t i) { return secondary->is_lighten(i); };
  for (const PixelRect& r : pending) {
    copy_shade_rect(landscape, r, work);
    query_mark_bins(work.bins, r, work.primary_list);
    if (secondary != nullptr) {
      query_mark_bins(secondary->bins(), r, work.secondary_list);
    } else {
      work.secondary_list.clear();
    }
    paint_primary(primary, false, r, work);
    paint_listed(work.secondary_list, false, r, work, secondary_mark, secondary_lighten);
    if (work.bins.has_lighten) paint_primary(primary, true, r, work);
    if (secondary != nullptr && secondary->bins().has_lighten) {
      paint_listed(work.secondary_list, true, r, work, secondary_mark, secondary_lighten);
    }
    if (const auto changed = commit_shade_rect(landscape, r, work.shade_rect)) {
      sink.changed(*changed, LandscapeRectWriter(landscape, r, *changed, work.shade_rect));
    }
  }
  landscape.work = std::move(work);
  pending.clear();
}

// ---- stains, blood and footprints ----

namespace {

std::int64_t colour_distance(std::uint16_t r, std::uint16_t g, std::uint16_t b, const Rgb16& p) noexcept {
  const std::int64_t dr = (std::int32_t{r} - p[0]) >> 4;
  const std::int64_t dg = (std::int32_t{g} - p[1]) >> 4;
  const std::int64_t db = (std::int32_t{b} - p[2]) >> 4;
  return 2 * dr * dr + 5 * dg * dg + db * db;
}

std::uint8_t nearest_colour(std::span<const Rgb16> palette, std::uint16_t r, std::uint16_t g, std::uint16_t b) noexcept {
  std::size_t best = 0;
  std::int64_t best_distance = INT64_MAX;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::int64_t d = colour_distance(r, g, b, palette[i]);
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return static_cast<std::uint8_t>(best);
}

std::span<const Rgb16> valid_palette(const Landscape& l) noexcept {
  return std::span<const Rgb16>(l.palette).first(static_cast<std::size_t>(std::min<std::uint64_t>(l.palette_count, 256)));
}

// Records that pixel p's colour changed, once a stored shade exists to commit against.
void set_dirty_bit(Landscape& l, std::uint64_t p) {
  if (l.stored_shade.empty()) return;
  if ((p >> 6) >= l.dirty_bits.size()) l.dirty_bits.resize(std::max<std::size_t>((l.stored_shade.size() + 63) >> 6, (p >> 6) + 1), 0);
  const std::uint64_t bit = std::uint64_t{1} << (p & 63);
  if ((l.dirty_bits[p >> 6] & bit) != 0) return;
  l.dirty_bits[p >> 6] |= bit;
  ++l.dirty_count;
}

struct PixelAt {
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  std::uint64_t index = 0;
};

// The landscape is addressed in 256 x 256 blocks for the pixel edits.
std::optional<PixelAt> locate_pixel(const Landscape& l, std::int32_t x, std::int32_t y) noexcept {
  const std::int64_t blocks_x = l.width / 256;
  const std::int64_t blocks = blocks_x * (l.height / 256);
  if (blocks_x == 0) return std::nullopt;
  const std::int64_t b = std::int64_t{y >> 14} * blocks_x + (x >> 14);
  if (b < 0 || b >= blocks) return std::nullopt;
  PixelAt at;
  at.column = static_cast<std::uint32_t>((b % blocks_x) * 256 + ((x >> 6) & 255));
  at.row = static_cast<std::uint32_t>((b / blocks_x) * 256 + ((y >> 6) & 255));
  at.index = std::uint64_t{at.row} * l.width + at.column;
  if (at.index >= l.colour.size() || at.index >= l.shade.size()) return std::nullopt;
  return at;
}

}  // namespace

std::vector<std::uint8_t> build_blend_table(std::span<const Rgb16, 256> palette, std::uint64_t count) {
  std::vector<std::uint8_t> table(kBlendTableSize, 0);
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, 256));
  const std::span<const Rgb16> valid = palette.first(n);
  for (std::size_t i = 1; i < n; ++i) table[i * 256] = static_cast<std::uint8_t>(i);
  for (std::size_t j = 1; j < n; ++j) {
    table[j] = static_cast<std::uint8_t>(j);
    // The mix is symmetric: entry (i, j) for i < j is entry (j, i).
    for (std::size_t i = 1; i <= j; ++i) {
      const Rgb16& a = palette[i];
      const Rgb16& b = palette[j];
      const std::uint8_t mix = nearest_colour(valid, static_cast<std::uint16_t>((a[0] + b[0]) >> 1),
                                              static_cast<std::uint16_t>((a[1] + b[1]) >> 1),
                                              static_cast<std::uint16_t>((a[2] + b[2]) >> 1));
      table[i * 256 + j] = mix;
      table[j * 256 + i] = mix;
    }
  }
  return table;
}

void ensure_landscape_blend_table(Landscape& landscape) {
  if (!landscape.blend) landscape.blend = build_blend_table(landscape.palette, landscape.palette_count);
}

void set_landscape_blend_table(Landscape& landscape, std::vector<std::uint8_t> table) {
  if (table.size() == kBlendTableSize) landscape.blend = std::move(table);
}

ColourRemap remap_to_landscape_palette(const Landscape& landscape, std::span<const std::uint64_t> colours,
                                       std::size_t count) {
  ColourRemap remap{};
  const std::span<const Rgb16> palette = valid_palette(landscape);
  if (palette.size() < 2) return remap;
  const std::size_t n = std::min({count, colours.size(), remap.size()});
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t e = colours[k];
    remap[k] = nearest_colour(palette, tag::colour_entry_red(e), tag::colour_entry_green(e), tag::colour_entry_blue(e));
  }
  return remap;
}

std::optional<PixelRect> stamp_sprite_on_landscape(Landscape& landscape, const StainBitmap& bitmap,
                                                   const ColourRemap& remap, std::int32_t x, std::int32_t y,
                                                   bool flip_h, bool flip_v, const PixelProtect& protect) {
  ensure_landscape_blend_table(landscape);
  const std::vector<std::uint8_t>& blend = *landscape.blend;
  const std::int64_t x0 = std::int64_t{x >> 6} - bitmap.origin_x;
  const std::int64_t y0 = std::int64_t{y >> 6} - bitmap.origin_y;
  const std::int64_t w = landscape.width;
  const std::int64_t h = landscape.height;
  for (std::int64_t i = std::max<std::int64_t>(0, -y0); i < bitmap.height && y0 + i < h; ++i) {
    const std::int64_t source_row = flip_v ? bitmap.height - 1 - i : i;
    for (std::int64_t j = std::max<std::int64_t>(0, -x0); j < bitmap.width && x0 + j < w; ++j) {
      const auto column = static_cast<std::int32_t>(x0 + j);
      const auto row = static_cast<std::int32_t>(y0 + i);
      if (protect && protect(column, row)) continue;
      const std::size_t s = static_cast<std::size_t>(source_row * bitmap.width + (flip_h ? bitmap.width - 1 - j : j));
      const std::uint64_t p = static_cast<std::uint64_t>(row) * landscape.width + static_cast<std::uint64_t>(column);
      const std::uint32_t keep = s < bitmap.companion.size() ? 255u - bitmap.companion[s] : 255u;
      landscape.shade[p] = static_cast<std::uint8_t>((keep * landscape.shade[p]) >> 8);
      if (s >= bitmap.indices.size() || bitmap.indices[s] == 0) continue;
      const std::uint8_t old = landscape.colour[p];
      const std::uint8_t now = blend[std::size_t{old} * 256 + remap[bitmap.indices[s]]];
      if (now == old) continue;
      landscape.colour[p] = now;
      set_dirty_bit(landscape, p);
    }
  }
  const std::int64_t left = std::max<std::int64_t>(x0, 0);
  const std::int64_t top = std::max<std::int64_t>(y0, 0);
  const std::int64_t right = std::min<std::int64_t>(x0 + bitmap.width, w);
  const std::int64_t bottom = std::min<std::int64_t>(y0 + bitmap.height, h);
  if (right <= left || bottom <= top) return std::nullopt;
  return PixelRect{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(right - left),
                   static_cast<std::uint32_t>(bottom - top)};
}

std::optional<PixelRect> stamp_remapped_sprite(Landscape& landscape, const StainBitmap& bitmap,
                                               std::span<const std::uint64_t> colours, std::size_t count,
                                               std::int32_t x, std::int32_t y, bool flip_h, bool flip_v,
                                               const PixelProtect& protect) {
  const ColourRemap remap = remap_to_landscape_palette(landscape, colours, count);
  return stamp_sprite_on_landscape(landscape, bitmap, remap, x, y, flip_h, flip_v, protect);
}

std::optional<PixelRect> remap_landscape_pixel(Landscape& landscape, std::int32_t x, std::int32_t y,
                                               const PixelProtect& protect, const LandscapeRandom& random) {
  if (!landscape.remap) return std::nullopt;
  if (protect && protect(x >> 6, y >> 6)) return std::nullopt;
  const auto at = locate_pixel(landscape, x, y);
  if (!at) return std::nullopt;
  const std::uint8_t old = landscape.colour[at->index];
  const std::uint8_t now = (*landscape.remap)[old];
  if (now == old) return std::nullopt;
  landscape.colour[at->index] = now;
  set_dirty_bit(landscape, at->index);
  std::uint8_t& shade = landscape.shade[at->index];
  if (shade > 40) shade = static_cast<std::uint8_t>(shade - ((random() & 7) + 6));
  return PixelRect{at->column, at->row, 1, 1};
}

std::optional<PixelRect> darken_landscape_pixel(Landscape& landscape, std::int32_t x, std::int32_t y,
                                                std::uint8_t threshold, const LandscapeRandom& random) {
  const auto at = locate_pixel(landscape, x, y);
  if (!at) return std::nullopt;
  std::uint8_t& shade = landscape.shade[at->index];
  if (shade <= threshold) return std::nullopt;
  // A threshold below 9 could take the shade below 0: it stops at black instead of wrapping.
  const std::uint32_t step = (random() & 3) + 6;
  shade = static_cast<std::uint8_t>(shade > step ? shade - step : 0);
  return PixelRect{at->column, at->row, 1, 1};
}

std::optional<PixelRect> darken_landscape_pixel_80(Landscape& landscape, std::int32_t x, std::int32_t y,
                                                   const LandscapeRandom& random) {
  return darken_landscape_pixel(landscape, x, y, 80, random);
}

}  // namespace tamarack::view
