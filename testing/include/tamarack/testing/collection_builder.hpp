#pragma once
// Builds collection tags (class `.256`) for tests: colour table, hue changes, bitmaps (plain or
// row-run pixel data), frames, frame companions and sequences, laid out after the 320-byte header
// with every count and offset filled in. `Layout` tells where each part landed so a test can
// damage a chosen field afterwards.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::testing {

class CollectionBuilder {
 public:
  static constexpr std::size_t kHeaderSize = 320;

  struct Colour {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    std::uint16_t flags = 0;
  };

  struct Bitmap {
    std::string name;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::int16_t bytes_per_row = 0;
    std::uint16_t flags = 0;
    std::vector<std::uint8_t> data;  // pixel data, after the row table
    std::uint16_t key_76 = 0;
    std::uint16_t key_78 = 0;
    // Replace what the reference says (damaged tags); the block is still written.
    std::optional<std::int32_t> block_offset;
    std::optional<std::int32_t> block_size;
    // The reference names the block of an earlier bitmap (its stored offset, and its size unless
    // `block_size` says otherwise); no block of its own is written.
    std::optional<std::size_t> same_block_as;
  };

  struct Frame {
    std::uint32_t flags = 0;
    std::int16_t bitmap = 0;  // at 28; negative: none
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t bitmap_at_10 = 0;
    std::uint16_t point_x = 0;  // at 24
    std::int16_t point_y = 0;   // at 26
  };

  struct Companion {
    std::uint32_t value_0 = 0;
    std::uint32_t value_4 = 0;
    std::uint32_t value_8 = 0;
    std::uint16_t bitmap = 0;
  };

  struct Sequence {
    std::string name;
    std::uint32_t flags = 0;
    std::uint32_t scale = 0x10000;
    std::int16_t views = 1;
    std::int16_t frames = 1;
    std::int16_t ticks_per_frame = 1;
    std::uint16_t key_frame = 0;
    std::uint16_t loop_frame = 0;
    std::uint16_t value_36 = 0;
    std::uint16_t value_38 = 0;
    std::int32_t key_x = 0;
    std::int32_t key_y = 0;
    std::int32_t key_z = 0;
    std::vector<std::uint16_t> companions;             // per frame; missing ones are 0
    std::vector<std::vector<std::int16_t>> records;    // records[frame][view]; missing ones are 0
    std::optional<std::int32_t> block_offset;          // replaces the reference's offset
  };

  struct HueChange {
    std::string name;
    std::array<std::uint8_t, 32> mask{};
    std::uint16_t word_64 = 0;
    std::uint16_t word_66 = 0;
    std::uint16_t word_100 = 0;
    std::uint16_t reference_hue = 0;
    std::uint16_t flags = 0;

    HueChange& cover(std::size_t entry) {
      mask[entry / 8] = static_cast<std::uint8_t>(mask[entry / 8] | (1u << (entry % 8)));
      return *this;
    }
  };

  // Absolute positions in the built tag.
  struct Layout {
    std::size_t colour_section = 0;
    std::size_t hue_changes = 0;
    std::size_t bitmap_references = 0;
    std::size_t frames = 0;
    std::size_t companions = 0;
    std::size_t sequence_references = 0;
    std::vector<std::size_t> bitmap_blocks;
    std::vector<std::size_t> sequence_blocks;
  };

  CollectionBuilder& flags(std::uint32_t v) { flags_ = v; return *this; }
  CollectionBuilder& header_6(std::int16_t v) { header_6_ = v; return *this; }
  // The colour section always holds 256 entries (so the palette reads it); `colours` fills the
  // first ones and the count says how many the table has.
  CollectionBuilder& colours(std::vector<Colour> c) {
    colours_ = std::move(c);
    colour_count_ = static_cast<std::int32_t>(colours_.size());
    return *this;
  }
  CollectionBuilder& colour_count(std::int32_t v) { colour_count_ = v; return *this; }
  // No colour section at all: the palette falls back by tag size and the colour table is empty.
  CollectionBuilder& without_colour_section() { colour_section_ = false; return *this; }
  CollectionBuilder& palette_from_table(bool v) { palette_from_table_ = v; return *this; }

  std::size_t add_bitmap(Bitmap b) { bitmaps_.push_back(std::move(b)); return bitmaps_.size() - 1; }
  std::size_t add_frame(Frame f) { frames_.push_back(f); return frames_.size() - 1; }
  std::size_t add_companion(Companion c) { companions_.push_back(c); return companions_.size() - 1; }
  std::size_t add_sequence(Sequence s) { sequences_.push_back(std::move(s)); return sequences_.size() - 1; }
  std::size_t add_hue_change(HueChange h) { hue_changes_.push_back(h); return hue_changes_.size() - 1; }

  // An 8-bit plain bitmap from its rows of colour indices.
  static Bitmap plain8(std::string name, std::int16_t width, std::int16_t height, std::vector<std::uint8_t> pixels,
                       std::uint16_t flags = 0) {
    Bitmap b{std::move(name), width, height, 0, flags, std::move(pixels)};
    return b;
  }
  // A 16-bit plain bitmap.
  static Bitmap plain16(std::string name, std::int16_t width, std::int16_t height,
                        std::span<const std::uint16_t> pixels, std::uint16_t flags = 0) {
    Bitmap b{std::move(name), width, height, 0, static_cast<std::uint16_t>(flags | 0x0010), {}};
    for (std::uint16_t p : pixels) {
      b.data.push_back(static_cast<std::uint8_t>(p >> 8));
      b.data.push_back(static_cast<std::uint8_t>(p));
    }
    return b;
  }

  // One row of row-run data: runs of (start, end) columns and the pixels they use in order.
  struct RunRow {
    std::vector<std::pair<std::int16_t, std::int16_t>> runs;
    std::vector<std::uint16_t> pixels;
    std::optional<std::int16_t> pixel_count;  // defaults to pixels.size()
  };
  // Row-run pixel data: 16-bit pixels when `wide`, else bytes, padded to an even count per row
  // when `pad_odd` (flag 0x0040).
  static std::vector<std::uint8_t> row_runs(std::span<const RunRow> rows, bool wide = false, bool pad_odd = false) {
    ByteBuilder out;
    for (const RunRow& row : rows) {
      const auto count = row.pixel_count.value_or(static_cast<std::int16_t>(row.pixels.size()));
      out.i16(static_cast<std::int16_t>(row.runs.size())).i16(count);
      for (const auto& [start, end] : row.runs) out.i16(start).i16(end);
      for (std::uint16_t p : row.pixels) {
        if (wide) {
          out.u16(p);
        } else {
          out.u8(static_cast<std::uint8_t>(p));
        }
      }
      if (!wide && pad_odd && row.pixels.size() % 2 != 0) out.u8(0);
    }
    return std::move(out).bytes();
  }
  // Row runs covering the non-zero colour indices of an 8-bit picture.
  static std::vector<std::uint8_t> row_runs_from_picture(std::int16_t width, std::int16_t height,
                                                         std::span<const std::uint8_t> pixels, bool pad_odd = false) {
    std::vector<RunRow> rows(static_cast<std::size_t>(height));
    for (std::int16_t y = 0; y < height; ++y) {
      RunRow& row = rows[static_cast<std::size_t>(y)];
      std::int16_t x = 0;
      while (x < width) {
        while (x < width && pixels[static_cast<std::size_t>(y * width + x)] == 0) ++x;
        const std::int16_t start = x;
        while (x < width && pixels[static_cast<std::size_t>(y * width + x)] != 0) {
          row.pixels.push_back(pixels[static_cast<std::size_t>(y * width + x)]);
          ++x;
        }
        if (x > start) row.runs.emplace_back(start, x);
      }
    }
    return row_runs(rows, false, pad_odd);
  }

  std::vector<std::uint8_t> build(Layout* layout = nullptr) const {
    Layout at;
    ByteBuilder out;
    out.zeros(kHeaderSize);
    at.colour_section = out.size();
    if (colour_section_) {
      out.i32(colour_count_).zeros(28);
      for (std::size_t i = 0; i < 256; ++i) {
        const Colour c = i < colours_.size() ? colours_[i] : Colour{};
        out.u16(c.red).u16(c.green).u16(c.blue).u16(c.flags);
      }
    }
    at.hue_changes = out.size();
    for (const HueChange& h : hue_changes_) {
      const std::size_t p = out.size();
      out.field(h.name, 64).u16(h.word_64).u16(h.word_66).raw(h.mask).u16(h.word_100).u16(h.reference_hue).u16(h.flags);
      out.pad_to(p + 128);
    }
    at.bitmap_references = out.size();
    for (const Bitmap& b : bitmaps_) {
      // Block offset and size are patched in once the blocks are placed.
      out.field(b.name, 32).zeros(32).u32(0).u32(0).zeros(4).u16(b.key_76).u16(b.key_78).zeros(48);
    }
    at.frames = out.size();
    for (const Frame& f : frames_) {
      const std::size_t p = out.size();
      out.u32(f.flags).zeros(6).i16(f.bitmap_at_10).i16(f.x).i16(f.y).zeros(8).u16(f.point_x).i16(f.point_y).i16(f.bitmap);
      out.pad_to(p + 64);
    }
    at.companions = out.size();
    for (const Companion& c : companions_) {
      out.u32(c.value_0).u32(c.value_4).u32(c.value_8).u16(c.bitmap).zeros(18);
    }
    at.sequence_references = out.size();
    for (const Sequence& seq : sequences_) out.field(seq.name, 32).zeros(32).u32(0).zeros(60);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> stored;  // per bitmap: block offset and size
    for (std::size_t i = 0; i < bitmaps_.size(); ++i) {
      const Bitmap& b = bitmaps_[i];
      const std::size_t ref = at.bitmap_references + 128 * i;
      if (b.same_block_as && *b.same_block_as < i) {
        at.bitmap_blocks.push_back(at.bitmap_blocks[*b.same_block_as]);
        const auto [offset, size] = stored[*b.same_block_as];
        stored.emplace_back(offset, b.block_size ? static_cast<std::uint32_t>(*b.block_size) : size);
      } else {
        const std::size_t block = out.size();
        at.bitmap_blocks.push_back(block);
        out.i16(b.width).i16(b.height).i16(b.bytes_per_row).u16(b.flags).zeros(40);
        out.zeros(4 * static_cast<std::size_t>(b.height < 0 ? 0 : b.height)).raw(b.data);
        stored.emplace_back(
            static_cast<std::uint32_t>(b.block_offset.value_or(static_cast<std::int32_t>(block - kHeaderSize))),
            static_cast<std::uint32_t>(b.block_size.value_or(static_cast<std::int32_t>(out.size() - block))));
      }
      out.set_u32(ref + 64, stored.back().first).set_u32(ref + 68, stored.back().second);
    }
    for (std::size_t i = 0; i < sequences_.size(); ++i) {
      const Sequence& s = sequences_[i];
      const std::size_t block = out.size();
      at.sequence_blocks.push_back(block);
      out.u32(s.flags).u32(s.scale).i16(s.views).i16(s.frames).i16(s.ticks_per_frame).u16(s.key_frame).u16(s.loop_frame);
      out.zeros(18).u16(s.value_36).u16(s.value_38).i32(s.key_x).i32(s.key_y).i32(s.key_z).zeros(12);
      const std::size_t views = s.views < 0 ? 0 : static_cast<std::size_t>(s.views);
      for (std::size_t f = 0; f < static_cast<std::size_t>(s.frames < 0 ? 0 : s.frames); ++f) {
        out.u16(f < s.companions.size() ? s.companions[f] : 0).zeros(44);
        for (std::size_t v = 0; v < views; ++v) {
          out.i16(f < s.records.size() && v < s.records[f].size() ? s.records[f][v] : 0);
        }
      }
      const std::size_t ref = at.sequence_references + 128 * i;
      out.set_u32(ref + 64, static_cast<std::uint32_t>(s.block_offset.value_or(static_cast<std::int32_t>(block - kHeaderSize))));
    }

    const auto offset_of = [](std::size_t absolute) { return static_cast<std::uint32_t>(absolute - kHeaderSize); };
    out.set_u32(0, flags_);
    out.set_u16(6, static_cast<std::uint16_t>(header_6_));
    out.set_u32(64, colour_section_ && palette_from_table_ ? 1 : 0);
    out.set_u32(68, colour_section_ ? offset_of(at.colour_section) : 0xFFFFFFFFu);
    out.set_u32(80, static_cast<std::uint32_t>(hue_changes_.size())).set_u32(84, offset_of(at.hue_changes));
    out.set_u32(96, static_cast<std::uint32_t>(bitmaps_.size())).set_u32(100, offset_of(at.bitmap_references));
    out.set_u32(112, static_cast<std::uint32_t>(frames_.size())).set_u32(116, offset_of(at.frames));
    out.set_u32(128, static_cast<std::uint32_t>(sequences_.size())).set_u32(132, offset_of(at.sequence_references));
    out.set_u32(144, static_cast<std::uint32_t>(companions_.size())).set_u32(148, offset_of(at.companions));
    if (layout) *layout = std::move(at);
    return std::move(out).bytes();
  }

 private:
  std::uint32_t flags_ = 0;
  std::int16_t header_6_ = 1;
  bool colour_section_ = true;
  bool palette_from_table_ = true;
  std::vector<Colour> colours_;
  std::int32_t colour_count_ = 0;
  std::vector<HueChange> hue_changes_;
  std::vector<Bitmap> bitmaps_;
  std::vector<Frame> frames_;
  std::vector<Companion> companions_;
  std::vector<Sequence> sequences_;
};

// Builds landscape collections: the colour section at offset 0, then the section references,
// then each section's 256 x 256 bytes 52 bytes into its data, then the optional remap table.
struct LandscapeBuilder {
  std::uint32_t colour_count = 0;
  std::vector<std::array<std::uint16_t, 3>> colours;
  std::vector<std::vector<std::uint8_t>> sections;  // 65536 bytes each
  std::optional<std::array<std::uint8_t, 256>> remap;

  std::vector<std::uint8_t> build() const {
    ByteBuilder out;
    out.zeros(CollectionBuilder::kHeaderSize);
    out.u32(colour_count).zeros(28);
    for (std::size_t i = 0; i < 256; ++i) {
      const auto c = i < colours.size() ? colours[i] : std::array<std::uint16_t, 3>{};
      out.u16(c[0]).u16(c[1]).u16(c[2]).u16(0);
    }
    const std::size_t table = out.size();
    out.zeros(128 * sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
      out.set_u32(table + 128 * i + 64, static_cast<std::uint32_t>(out.size() - CollectionBuilder::kHeaderSize));
      out.zeros(52).raw(sections[i]);
    }
    out.set_u32(96, static_cast<std::uint32_t>(sections.size()));
    out.set_u32(100, static_cast<std::uint32_t>(table - CollectionBuilder::kHeaderSize));
    if (remap) {
      out.set_u32(176, 1).set_u32(180, static_cast<std::uint32_t>(out.size() - CollectionBuilder::kHeaderSize));
      out.raw(*remap);
    }
    return std::move(out).bytes();
  }
};

}  // namespace tamarack::testing
