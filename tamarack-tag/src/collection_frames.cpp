// Collection frames, bitmap clones and sequences, and the readers that go straight from the tag
// bytes to a sequence, a frame or a footprint.

#include <algorithm>
#include <map>
#include <tuple>

#include <fmt/core.h>

#include "collection_layout.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/tag/collection.hpp"

namespace tamarack::tag {

using common::Bytes;

using namespace collection_layout;

namespace collection_layout {

std::vector<FrameCompanion> read_frame_companions(Bytes bytes) {
  const std::uint64_t count = u32_at(bytes, kCompanionCount);
  const std::uint64_t table = kCollectionHeaderSize + u32_at(bytes, kCompanionOffset);
  if (count == 0 || table + count * kCompanionRecordSize > bytes.size()) return {};
  std::vector<FrameCompanion> out(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t p = table + kCompanionRecordSize * i;
    out[i] = {u32_at(bytes, p), u32_at(bytes, p + 4), u32_at(bytes, p + 8), u16_at(bytes, p + 12)};
  }
  return out;
}

std::vector<FrameRecord> read_frame_table(Bytes bytes) {
  const std::int32_t count = i32_at(bytes, kFrameCount);
  const std::uint64_t table = kCollectionHeaderSize + non_negative(i32_at(bytes, kFrameOffset));
  if (count <= 0 || table + static_cast<std::uint64_t>(count) * kFrameRecordSize > bytes.size()) return {};
  std::vector<FrameRecord> out(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < out.size(); ++i) {
    const std::uint64_t p = table + kFrameRecordSize * i;
    FrameRecord& f = out[i];
    f.flags = u32_at(bytes, p);
    f.valid = i16_at(bytes, p + 28) >= 0;
    f.bitmap = u16_at(bytes, p + 28);
    f.x = i16_at(bytes, p + 12);
    f.y = i16_at(bytes, p + 14);
  }
  return out;
}

CommonResult<void> resolve_frame_clones(std::vector<FrameRecord>& frames, std::size_t reference_count,
                                        CollectionTag& tag) {
  std::vector<bool> claimed(reference_count, false);
  // Frames placing the same pixels at the same point share one clone.
  std::map<std::tuple<std::uint64_t, std::int16_t, std::int16_t>, std::size_t> clones;
  for (FrameRecord& frame : frames) {
    if (!frame.valid) continue;
    if (frame.bitmap >= reference_count) {
      frame.unresolved = true;
      continue;
    }
    const auto b = static_cast<std::size_t>(frame.bitmap);
    CollectionBitmap& bitmap = tag.bitmaps[b];
    if (!claimed[b]) {
      claimed[b] = true;
      bitmap.origin_x = frame.x;
      bitmap.origin_y = frame.y;
      continue;
    }
    if (frame.x == bitmap.origin_x && frame.y == bitmap.origin_y) continue;
    const auto key = std::make_tuple(bitmap.data_offset, frame.x, frame.y);
    if (auto found = clones.find(key); found != clones.end()) {
      frame.bitmap = found->second;
      continue;
    }
    if (tag.bitmaps.size() - reference_count >= kMaxFrameClones) {
      return std::unexpected(tag_error(
          fmt::format("Collection bitmap instance clone of frame {} exceeds maximum frame clone limit", b)));
    }
    CollectionBitmap clone = bitmap;
    clone.origin_x = frame.x;
    clone.origin_y = frame.y;
    clone.index = tag.bitmaps.size();
    clones.emplace(key, clone.index);
    frame.bitmap = clone.index;
    tag.bitmaps.push_back(std::move(clone));
  }
  tag.bitmap_count = tag.bitmaps.size();
  return {};
}

CommonResult<void> decode_sequences(Bytes bytes, const std::vector<FrameRecord>& frames, CollectionTag& tag) {
  const std::uint64_t n = bytes.size();
  const std::int32_t count = i32_at(bytes, kSequenceCount);
  const std::uint64_t table = kCollectionHeaderSize + non_negative(i32_at(bytes, kSequenceOffset));
  if (count <= 0 || table + static_cast<std::uint64_t>(count) * kSequenceReferenceSize > n) return {};
  std::uint64_t total_slots = 0;
  for (std::uint64_t j = 0; j < static_cast<std::uint64_t>(count); ++j) {
    const std::uint64_t ref = table + kSequenceReferenceSize * j;
    const std::int32_t offset = i32_at(bytes, ref + 64);
    if (offset < 0) continue;
    const std::uint64_t block = kCollectionHeaderSize + static_cast<std::uint64_t>(offset);
    if (block + kSequenceHeaderSize > n) continue;

    CollectionSequence seq;
    seq.name = name_at(bytes, ref, 32);
    seq.index = static_cast<std::size_t>(j);
    seq.flags = u32_at(bytes, block);
    seq.scale_high = u16_at(bytes, block + 4);
    seq.scale_low = u16_at(bytes, block + 6);
    seq.scale_whole = std::max<std::int16_t>(i16_at(bytes, block + 4), 1);
    seq.views = std::max<std::int16_t>(i16_at(bytes, block + 8), 0);
    seq.frames = std::max<std::int16_t>(i16_at(bytes, block + 10), 0);
    seq.ticks_per_frame = std::max<std::int16_t>(i16_at(bytes, block + 12), 1);
    seq.key_frame = u16_at(bytes, block + 14);
    seq.loop_frame = u16_at(bytes, block + 16);
    for (std::uint64_t k = 0; k < 4; ++k) seq.key_words[k] = u16_at(bytes, block + 40 + 2 * k);
    seq.key_z = u32_at(bytes, block + 48);

    const std::uint64_t views = static_cast<std::uint64_t>(seq.views);
    const std::uint64_t frame_count = static_cast<std::uint64_t>(seq.frames);
    const std::uint64_t entry_size = kFrameEntryFixedSize + 2 * views;
    const std::uint64_t entries = block + kSequenceHeaderSize;
    if (entries + frame_count * entry_size > n) {
      return std::unexpected(tag_error(fmt::format("Collection sequence {} frame table exceeds tag size", j)));
    }
    // A sequence without views still costs its frames.
    const std::uint64_t slots = views == 0 ? frame_count : frame_count * views;
    total_slots += slots;
    if (total_slots > kMaxSequenceSlots) {
      return std::unexpected(tag_error(fmt::format("Collection sequence {} exceeds maximum total sequence slots", j)));
    }

    seq.frame_companions.resize(static_cast<std::size_t>(frame_count));
    for (std::uint64_t f = 0; f < frame_count; ++f) seq.frame_companions[f] = u16_at(bytes, entries + f * entry_size);

    const auto slot_count = static_cast<std::size_t>(views * frame_count);
    std::vector<std::uint32_t> slot_flags(slot_count, 0);
    std::vector<bool> missing(slot_count, true);
    seq.slot_bitmaps.assign(slot_count, 0);
    seq.slot_unresolved.assign(slot_count, false);
    // The whole frame table was checked to lie inside the tag above.
    // (An offset, not a pointer: with no frames it may lie past the end of the tag.)
    const std::uint64_t records = entries + kFrameEntryFixedSize;
    std::size_t slot = 0;
    for (std::uint64_t v = 0; v < views; ++v) {
      for (std::uint64_t f = 0; f < frame_count; ++f, ++slot) {
        const std::uint8_t* at = bytes.data() + records + f * entry_size + 2 * v;
        const auto k = static_cast<std::int16_t>((at[0] << 8) | at[1]);
        if (k < 0 || static_cast<std::size_t>(k) >= frames.size()) continue;
        const FrameRecord& frame = frames[static_cast<std::size_t>(k)];
        slot_flags[slot] = frame.flags;
        if (!frame.valid) continue;
        missing[slot] = false;
        seq.slot_bitmaps[slot] = frame.bitmap;
        seq.slot_unresolved[slot] = frame.unresolved;
      }
    }
    tag.slot_frame_flags.push_back(std::move(slot_flags));
    tag.slot_missing.push_back(std::move(missing));
    tag.sequences.push_back(std::move(seq));
  }
  return {};
}

}  // namespace collection_layout

namespace {

// Where a sequence's 64-byte header begins, when its reference is readable: the light readers
// share these conditions.
struct SequenceTable {
  std::uint64_t table = 0;
  std::uint64_t count = 0;
};

std::optional<SequenceTable> light_sequence_table(Bytes bytes) {
  if (bytes.size() < kLightHeaderSize) return std::nullopt;
  const std::int32_t count = i32_at(bytes, kSequenceCount);
  const std::int32_t offset = i32_at(bytes, kSequenceOffset);
  if (count < 0 || offset < 0) return std::nullopt;
  return SequenceTable{kCollectionHeaderSize + static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(count)};
}

bool table_fits(Bytes bytes, const SequenceTable& t) {
  return t.table + t.count * kSequenceReferenceSize <= bytes.size();
}

// Sign-extends the scaled key coordinate: the integer part of a 16.16 value times the scale
// factor, keeping the 16.16 result's integer part.
std::int16_t scaled_key(std::int32_t coordinate, std::int32_t scale10) {
  const std::int32_t product = math::wrap_mul_i32(math::asr_i32(coordinate, 16), scale10);
  return static_cast<std::int16_t>(static_cast<std::uint32_t>(product) >> 16);
}

// What the raw readers find for one slot: the frame-record index it names and the frame table.
struct RawSlot {
  std::int16_t frame_index = 0;
  std::int32_t frame_count = 0;
  std::uint64_t frame_table = 0;
};

// Follows sequence `s`'s reference to the frame-record index of (view, frame), first reduced
// modulo the sequence's counts when `reduce` is set. Nothing when any step leaves the tag.
std::optional<RawSlot> raw_slot(Bytes bytes, std::int32_t s, std::int32_t view, std::int32_t frame, bool reduce) {
  const std::uint64_t n = bytes.size();
  const auto t = light_sequence_table(bytes);
  if (!t || s < 0 || static_cast<std::uint64_t>(s) >= t->count) return std::nullopt;
  const std::uint64_t ref = t->table + kSequenceReferenceSize * static_cast<std::uint64_t>(s);
  if (!common::range_fits(n, ref, kSequenceReferenceSize)) return std::nullopt;
  const std::int32_t offset = i32_at(bytes, ref + 64);
  if (offset < 0) return std::nullopt;
  const std::uint64_t block = kCollectionHeaderSize + static_cast<std::uint64_t>(offset);
  if (!common::range_fits(n, block, 12)) return std::nullopt;
  const std::int16_t views = i16_at(bytes, block + 8);
  const std::int16_t frames = i16_at(bytes, block + 10);
  if (views <= 0 || frames <= 0) return std::nullopt;
  if (reduce) {
    frame = math::trunc_rem_i32(frame, frames);
    view = math::trunc_rem_i32(view, views);
    if (frame < 0 || view < 0) return std::nullopt;
  }
  const std::uint64_t entry = block + kSequenceHeaderSize +
                              static_cast<std::uint64_t>(frame) * (kFrameEntryFixedSize + 2 * static_cast<std::uint64_t>(views));
  const auto index = common::read_be<std::int16_t>(bytes, entry + kFrameEntryFixedSize + 2 * static_cast<std::uint64_t>(view));
  if (!index) return std::nullopt;
  const std::int32_t frame_offset = i32_at(bytes, kFrameOffset);
  const std::int32_t frame_count = i32_at(bytes, kFrameCount);
  if (frame_offset < 0 || frame_count <= 0) return std::nullopt;
  return RawSlot{*index, frame_count, kCollectionHeaderSize + static_cast<std::uint64_t>(frame_offset)};
}

std::uint64_t isqrt_rounded(std::uint32_t q) {
  const std::uint64_t r = math::isqrt_u64(q);
  return q - r * r > r ? r + 1 : r;
}

}  // namespace

CommonResult<std::vector<SequenceHeader>> collection_sequences_decode(Bytes bytes) {
  const auto t = light_sequence_table(bytes);
  if (!t) return std::unexpected(tag_error("collection header truncated"));
  if (!table_fits(bytes, *t)) return std::unexpected(tag_error("collection sequence references out of range"));
  std::vector<SequenceHeader> out;
  out.reserve(static_cast<std::size_t>(t->count));
  for (std::uint64_t i = 0; i < t->count; ++i) {
    const std::int32_t offset = i32_at(bytes, t->table + kSequenceReferenceSize * i + 64);
    if (offset < 0) return std::unexpected(tag_error(fmt::format("sequence {} header offset invalid", i)));
    const std::uint64_t block = kCollectionHeaderSize + static_cast<std::uint64_t>(offset);
    if (block + kSequenceHeaderSize > bytes.size()) {
      return std::unexpected(tag_error(fmt::format("sequence {} header out of range", i)));
    }
    const auto scale10 = static_cast<std::int32_t>(u32_at(bytes, block + 4) * 10u);
    SequenceHeader h;
    h.flags = u32_at(bytes, block);
    h.views = u16_at(bytes, block + 8);
    h.frames = u16_at(bytes, block + 10);
    h.ticks_per_frame = u16_at(bytes, block + 12);
    h.key_frame = u16_at(bytes, block + 14);
    h.loop_frame = u16_at(bytes, block + 16);
    h.value_36 = u16_at(bytes, block + 36);
    h.value_38 = u16_at(bytes, block + 38);
    h.key_x = scaled_key(i32_at(bytes, block + 40), scale10);
    h.key_y = scaled_key(i32_at(bytes, block + 44), scale10);
    h.key_z = scaled_key(i32_at(bytes, block + 48), scale10);
    out.push_back(h);
  }
  return out;
}

std::optional<SequenceSummary> sequence_summary(Bytes bytes, std::int32_t sequence) {
  const auto t = light_sequence_table(bytes);
  if (!t || sequence < 0 || static_cast<std::uint64_t>(sequence) >= t->count || !table_fits(bytes, *t)) {
    return std::nullopt;
  }
  const std::uint64_t ref = t->table + kSequenceReferenceSize * static_cast<std::uint64_t>(sequence);
  const std::int32_t offset = i32_at(bytes, ref + 64);
  if (offset < 0) return std::nullopt;
  const std::uint64_t block = kCollectionHeaderSize + static_cast<std::uint64_t>(offset);
  if (block + kSequenceHeaderSize > bytes.size()) return std::nullopt;
  return SequenceSummary{name_at(bytes, ref, 32), std::max<std::int16_t>(i16_at(bytes, block + 10), 0),
                         std::max<std::int16_t>(i16_at(bytes, block + 12), 1)};
}

CommonResult<std::vector<std::vector<FrameFootprint>>> sequence_footprints(Bytes bytes) {
  const std::uint64_t n = bytes.size();
  const auto truncated = [] { return std::unexpected(tag_error("collection truncated")); };
  const auto t = light_sequence_table(bytes);
  const std::int32_t bitmap_offset = i32_at(bytes, kBitmapOffset);
  const std::int32_t frame_count = i32_at(bytes, kFrameCount);
  const std::int32_t frame_offset = i32_at(bytes, kFrameOffset);
  if (!t || bitmap_offset < 0 || frame_count < 0 || frame_offset < 0 || !table_fits(bytes, *t)) return truncated();
  const bool index_at_10 = (u32_at(bytes, kFlags) & 1u) != 0;
  const std::uint64_t frame_table = kCollectionHeaderSize + static_cast<std::uint64_t>(frame_offset);
  const std::uint64_t bitmap_table = kCollectionHeaderSize + static_cast<std::uint64_t>(bitmap_offset);

  std::vector<std::vector<FrameFootprint>> out;
  out.reserve(static_cast<std::size_t>(t->count));
  // Sequences without views read no frame entries, so only this keeps many references to one
  // such header from expanding a small tag into gigabytes of footprints.
  std::uint64_t total_footprints = 0;
  for (std::uint64_t s = 0; s < t->count; ++s) {
    const std::int32_t offset = i32_at(bytes, t->table + kSequenceReferenceSize * s + 64);
    if (offset < 0) return truncated();
    const std::uint64_t block = kCollectionHeaderSize + static_cast<std::uint64_t>(offset);
    if (!common::range_fits(n, block, 12)) return truncated();
    const std::int32_t views = i16_at(bytes, block + 8);
    const std::uint64_t frames = non_negative(i16_at(bytes, block + 10));
    const std::uint64_t entry_size = kFrameEntryFixedSize + 2 * non_negative(views);
    const std::uint64_t entries = block + kSequenceHeaderSize;
    if (views >= 1 && entries + frames * entry_size > n) return truncated();
    total_footprints += frames;
    if (total_footprints > kMaxSequenceSlots) {
      return std::unexpected(tag_error(fmt::format("Collection sequence {} exceeds maximum total sequence slots", s)));
    }

    const std::int32_t half = views < 3 ? views : views / 2 + 1;
    const std::int32_t mirror_span = 2 * half + (views % 2 != 0 ? 1 : 0);
    const auto s10 = static_cast<std::int32_t>(u32_at(bytes, block + 4) * 10u);
    const bool mirrored = (u32_at(bytes, block) & 1u) != 0;

    std::vector<FrameFootprint> footprints(static_cast<std::size_t>(frames));
    for (std::uint64_t f = 0; f < frames && views >= 1; ++f) {
      std::int64_t min_d = 0, max_d = 0, first_d = 0, sum_dy = 0;
      for (std::int32_t j = 0; j < views; ++j) {
        const bool mirror_view = mirrored && j >= half;
        const std::int32_t view = mirror_view ? std::max(mirror_span - (j + 2), 0) : j;
        const std::int16_t raw_index =
            i16_at(bytes, entries + f * entry_size + kFrameEntryFixedSize + 2 * static_cast<std::uint64_t>(view));
        const std::uint64_t record_index = raw_index < 0 || raw_index >= frame_count ? 0 : static_cast<std::uint64_t>(raw_index);
        const std::uint64_t record = frame_table + kFrameRecordSize * record_index;
        if (!common::range_fits(n, record, index_at_10 ? 28 : 30)) return truncated();
        const std::int16_t g = i16_at(bytes, record + (index_at_10 ? 10 : 28));
        const std::int16_t x = i16_at(bytes, record + 12);
        const std::int16_t y = i16_at(bytes, record + 14);
        std::uint16_t px = u16_at(bytes, record + 24);
        const std::int16_t py = i16_at(bytes, record + 26);
        if (mirror_view && g != -1) {
          if (g < 0) return truncated();
          const std::uint64_t width_at = bitmap_table + kBitmapReferenceSize * static_cast<std::uint64_t>(g) + 76;
          if (!common::range_fits(n, width_at, 2)) return truncated();
          px = static_cast<std::uint16_t>(u16_at(bytes, width_at) - px);
        }
        const std::int64_t d = std::int64_t{static_cast<std::int16_t>(px)} - x;
        if (j == 0) {
          min_d = max_d = first_d = d;
        } else {
          min_d = std::min(min_d, d);
          max_d = std::max(max_d, d);
        }
        sum_dy += std::int64_t{py} - y;
      }
      const std::int64_t first = math::wrap_mul_i64(first_d, s10) >> 16;
      const std::int64_t half_width =
          math::trunc_div_i64((math::wrap_mul_i64(max_d, s10) >> 16) - (math::wrap_mul_i64(min_d, s10) >> 16), 2);
      const auto q = static_cast<std::uint32_t>(
          static_cast<std::uint64_t>(math::wrap_mul_i64(half_width - first, half_width + first)));
      const std::int64_t height = -(math::trunc_div_i64(math::wrap_mul_i64(sum_dy, s10), views) >> 16);
      footprints[f] = {static_cast<std::uint16_t>(isqrt_rounded(q)), static_cast<std::int16_t>(first),
                       static_cast<std::int16_t>(height)};
    }
    out.push_back(std::move(footprints));
  }
  return out;
}

const CollectionBitmap* collection_slot_bitmap(const CollectionTag& tag, std::size_t sequence, std::uint32_t view,
                                               std::uint32_t frame) {
  if (sequence >= tag.sequences.size()) return nullptr;
  const CollectionSequence& seq = tag.sequences[sequence];
  if (seq.views <= 0 || seq.frames <= 0) return nullptr;
  const auto frames = static_cast<std::uint64_t>(seq.frames);
  const auto views = static_cast<std::uint64_t>(seq.views);
  const std::uint64_t slot = frame % frames + frames * (view % views);
  if (slot >= seq.slot_bitmaps.size()) return nullptr;
  if (slot < seq.slot_unresolved.size() && seq.slot_unresolved[slot]) return nullptr;
  const std::uint64_t index = seq.slot_bitmaps[slot];
  if (index >= tag.bitmap_count || index >= tag.bitmaps.size()) return nullptr;
  return &tag.bitmaps[index];
}

const CollectionBitmap* collection_frame_companion(const CollectionTag& tag, std::size_t sequence,
                                                   std::uint32_t frame_counter) {
  if (sequence >= tag.sequences.size()) return nullptr;
  const CollectionSequence& seq = tag.sequences[sequence];
  if (seq.frames <= 0) return nullptr;
  const std::uint64_t i = frame_counter % static_cast<std::uint64_t>(seq.frames);
  if (i >= seq.frame_companions.size()) return nullptr;
  const auto c = static_cast<std::int16_t>(seq.frame_companions[i]);
  if (c < 0 || static_cast<std::size_t>(c) >= tag.frame_companions.size()) return nullptr;
  const auto b = static_cast<std::int16_t>(tag.frame_companions[static_cast<std::size_t>(c)].bitmap_index);
  if (b < 0 || static_cast<std::size_t>(b) >= tag.bitmap_count || static_cast<std::size_t>(b) >= tag.bitmaps.size()) {
    return nullptr;
  }
  return &tag.bitmaps[static_cast<std::size_t>(b)];
}

std::optional<RawSequenceFrame> raw_sequence_frame(Bytes bytes, std::int32_t sequence, std::int32_t view,
                                                   std::int32_t frame) {
  const auto slot = raw_slot(bytes, sequence, view, frame, true);
  if (!slot || slot->frame_index < 0 || slot->frame_index >= slot->frame_count) return std::nullopt;
  const std::uint64_t record = slot->frame_table + kFrameRecordSize * static_cast<std::uint64_t>(slot->frame_index);
  if (!common::range_fits(bytes.size(), record, 30)) return std::nullopt;
  const std::int16_t bitmap = i16_at(bytes, record + 28);
  if (bitmap < 0 || bitmap >= i32_at(bytes, kBitmapCount)) return std::nullopt;
  return RawSequenceFrame{bitmap, u16_at(bytes, record + 12), u16_at(bytes, record + 14)};
}

std::int64_t collection_frame_bitmap_index(Bytes bytes, const CollectionTag& tag, std::int32_t sequence,
                                           std::int32_t column) {
  const auto slot = raw_slot(bytes, sequence, 0, 0, false);
  if (!slot) return -1;
  // A swatch falls back to the first frame record rather than failing.
  const std::uint64_t index =
      slot->frame_index < 0 || slot->frame_index >= slot->frame_count ? 0 : static_cast<std::uint64_t>(slot->frame_index);
  const std::uint64_t record = slot->frame_table + kFrameRecordSize * index;
  if (!common::range_fits(bytes.size(), record, 30)) return -1;
  const std::uint16_t bitmap = u16_at(bytes, record + 28);
  if ((bitmap & 0x8000u) != 0 || std::int64_t{bitmap} >= i32_at(bytes, kBitmapCount) || bitmap >= tag.bitmaps.size()) {
    return -1;
  }
  const CollectionBitmap& b = tag.bitmaps[bitmap];
  const auto pixels = b.pixel_bytes();
  if (column < 0 || column >= b.width || static_cast<std::size_t>(column) >= pixels.size()) return -1;
  const std::uint8_t colour = pixels[static_cast<std::size_t>(column)];
  if (colour >= tag.colour_table.size()) return -1;
  const std::uint64_t entry = tag.colour_table[colour];
  return static_cast<std::int64_t>(entry & 0xFFFFFFFFFFFFull);
}

std::uint32_t step_sequence_frame(FrameStepper& stepper, const CollectionSequence& sequence) {
  if (sequence.frames <= 0 || stepper.ticks_per_frame <= 0) return 0;
  stepper.counter = stepper.counter < stepper.ticks_per_frame ? stepper.counter + 1 : 1;
  if (stepper.counter < stepper.ticks_per_frame) return 0;
  const std::int32_t frames = sequence.frames;
  bool wrapped = false;
  std::int32_t next = 0;
  if (stepper.reverse) {
    next = math::wrap_sub_i32(stepper.frame, 1);
    if (next < 0) {
      next = frames - 1;
      wrapped = true;
    }
  } else {
    next = math::wrap_add_i32(stepper.frame, 1);
    if (next >= frames) {
      next = sequence.loop_frame;
      wrapped = true;
    }
  }
  stepper.frame = std::clamp(next, 0, frames - 1);
  return kFrameAdvanced | (next == sequence.key_frame ? kKeyFrameReached : 0u) | (wrapped ? kSequenceWrapped : 0u);
}

SequenceScaleAndKeyPoint sequence_scale_and_key_point(Bytes header) {
  // Each value is read only when the slice reaches its end.
  return {u32_at(header, 4), i32_at(header, 40), i32_at(header, 44), i32_at(header, 48)};
}

}  // namespace tamarack::tag
