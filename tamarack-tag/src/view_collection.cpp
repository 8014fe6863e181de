#include "tamarack/tag/view_collection.hpp"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "collection_layout.hpp"
#include "tamarack/common/bytes.hpp"

namespace tamarack::tag {

using common::Bytes;

namespace {

constexpr std::uint64_t kMinSequenceBytes = 136;
constexpr std::uint64_t kSequenceCount = 128;
constexpr std::uint64_t kSequenceTable = 132;
constexpr std::uint64_t kSequenceReferenceBytes = 128;
// Absolute offsets of a sequence reference's block offset and of the block's view and frame
// counts (sections start after the 320-byte header).
constexpr std::uint64_t kReferenceBlockOffset = 384;
constexpr std::uint64_t kBlockViews = 328;
constexpr std::uint64_t kBlockFrames = 330;

// Sequences are numbered by their place in the reference table, as the sprite lookups read
// them; the decoded list (in table order) leaves skipped references out, so it is searched by
// each one's index.
const CollectionSequence* find_sequence(const CollectionTag& tag, std::int32_t sequence) noexcept {
  if (sequence < 0) return nullptr;
  const auto wanted = static_cast<std::size_t>(sequence);
  const auto found = std::lower_bound(tag.sequences.begin(), tag.sequences.end(), wanted,
                                      [](const CollectionSequence& s, std::size_t index) { return s.index < index; });
  return found != tag.sequences.end() && found->index == wanted ? &*found : nullptr;
}

// A running frame counter split into a view and a frame, read straight from the tag's bytes.
std::optional<std::pair<std::int32_t, std::int32_t>> split_frame_counter(Bytes bytes, std::int32_t sequence,
                                                                          std::int32_t counter) {
  if (bytes.size() < kMinSequenceBytes) return std::nullopt;
  const std::int32_t count = common::be_or_zero<std::int32_t>(bytes, kSequenceCount);
  const std::int32_t table = common::be_or_zero<std::int32_t>(bytes, kSequenceTable);
  if (table < 0 || sequence < 0 || sequence >= count) return std::nullopt;
  const std::uint64_t reference = std::uint64_t(table) + std::uint64_t(sequence) * kSequenceReferenceBytes;
  const auto block = common::read_be<std::int32_t>(bytes, reference + kReferenceBlockOffset);
  if (!block || *block < 0) return std::nullopt;
  const auto views = common::read_be<std::int16_t>(bytes, std::uint64_t(*block) + kBlockViews);
  const auto frames = common::read_be<std::int16_t>(bytes, std::uint64_t(*block) + kBlockFrames);
  if (!views || !frames || *views < 1 || *frames < 1) return std::nullopt;
  const std::int32_t slots = std::int32_t{*views} * *frames;
  const std::int32_t t = ((counter % slots) + slots) % slots;
  return std::pair{t / *frames, t % *frames};
}

// The slot of a bitmap whose block the raw reader found.
BitmapSlot slot_from_block(const CollectionTag& tag, Bytes bytes, std::size_t bitmap_index,
                           const collection_layout::RawBitmapBlock& block) {
  // Only presence, the colour index and, for 16-bit bitmaps, the transparency level are kept.
  const bool wide = (tag.bitmaps[bitmap_index].flags & bitmap_flag::kPixels16) != 0;
  BitmapSlot slot;
  slot.width = block.width;
  slot.height = block.height;
  slot.opaque = !wide;
  slot.pixels.resize(static_cast<std::size_t>(block.pixel_count()) * kBitmapPixelBytes);
  collection_layout::decode_bitmap_pixel_records(block.data(bytes), block.width, block.height, block.bytes_per_row,
                                                 block.flags, wide, slot.pixels);
  return slot;
}

bool has_bitmap(const CollectionTag& tag, std::size_t bitmap_index) {
  return bitmap_index < tag.bitmap_count && bitmap_index < tag.bitmaps.size();
}

}  // namespace

std::optional<BitmapSlot> fill_bitmap_slot(const CollectionTag& tag, Bytes bytes, std::size_t bitmap_index) {
  if (!has_bitmap(tag, bitmap_index)) return std::nullopt;
  const auto block = collection_layout::raw_bitmap_block(bytes, bitmap_index);
  if (!block) return std::nullopt;
  return slot_from_block(tag, bytes, bitmap_index, *block);
}

Collection::Collection(std::vector<std::uint8_t> bytes, CollectionTag tag) : bytes_(std::move(bytes)), tag_(std::move(tag)) {
  // A slot depends only on where its block lies and on whether the bitmap is 16-bit, so bitmaps
  // that agree on both share one slot: many references to one large block cost one conversion.
  std::map<std::tuple<std::uint64_t, std::uint64_t, bool>, std::shared_ptr<const BitmapSlot>> converted;
  slots_.reserve(tag_.bitmaps.size());
  for (std::size_t i = 0; i < tag_.bitmaps.size(); ++i) {
    const auto block = has_bitmap(tag_, i) ? collection_layout::raw_bitmap_block(bytes_, i) : std::nullopt;
    if (!block) {
      slots_.emplace_back();
      continue;
    }
    const std::tuple key{block->start, block->end, (tag_.bitmaps[i].flags & bitmap_flag::kPixels16) != 0};
    auto& slot = converted[key];
    if (!slot) slot = std::make_shared<const BitmapSlot>(slot_from_block(tag_, bytes_, i, *block));
    slots_.push_back(slot);
  }
}

std::uint16_t Collection::sequence_frame_count(std::int32_t sequence) const {
  return tag::sequence_frame_count(*this, sequence);
}

std::optional<SpriteView> Collection::lookup_sprite(std::int32_t sequence, std::int32_t view, std::int32_t frame) const {
  const auto sprite = lookup_collection_sprite(*this, sequence, view, frame);
  if (!sprite) return std::nullopt;
  const BitmapSlot& slot = *sprite->slot;
  return SpriteView{BitmapView{static_cast<std::int32_t>(slot.width), static_cast<std::int32_t>(slot.height), slot.pixels,
                               slot.opaque},
                    sprite->registration_x, sprite->registration_y};
}

std::optional<Collection> open_collection(std::vector<std::uint8_t> bytes) {
  auto tag = collection_decode(bytes);
  if (!tag) return std::nullopt;
  return Collection(std::move(bytes), std::move(*tag));
}

std::uint16_t sequence_view_count(const Collection& collection, std::int32_t sequence) {
  const CollectionSequence* s = find_sequence(collection.tag(), sequence);
  return s ? static_cast<std::uint16_t>(s->views) : 0;
}

std::uint16_t sequence_frame_count(const Collection& collection, std::int32_t sequence) {
  const CollectionSequence* s = find_sequence(collection.tag(), sequence);
  return s ? static_cast<std::uint16_t>(s->frames) : 0;
}

std::optional<CollectionSprite> lookup_collection_sprite(const Collection& collection, std::int32_t sequence,
                                                         std::int32_t view, std::int32_t frame) {
  const Bytes bytes = collection.bytes();
  if (view == -1) {
    const auto split = split_frame_counter(bytes, sequence, frame);
    if (!split) return std::nullopt;
    std::tie(view, frame) = *split;
  }
  const auto record = raw_sequence_frame(bytes, sequence, view, frame);
  if (!record) return std::nullopt;
  const auto index = static_cast<std::uint64_t>(record->bitmap_index);
  const auto& slots = collection.bitmap_slots();
  if (index >= slots.size() || !slots[index]) return std::nullopt;
  return CollectionSprite{slots[index].get(), index, static_cast<std::int16_t>(record->origin_x),
                          static_cast<std::int16_t>(record->origin_y)};
}

}  // namespace tamarack::tag
