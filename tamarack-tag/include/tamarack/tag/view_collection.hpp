#pragma once
// A collection as the view side holds it for drawing: the tag's bytes, the decoded tag and one
// slot per bitmap with its pixels normalised once, so that dialogs, the HUD and billboards look
// up a sequence's frame and get a bitmap with its registration point. It is the art the
// interface canvas draws.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/tag/canvas.hpp"
#include "tamarack/tag/collection.hpp"

namespace tamarack::tag {

// One decoded bitmap. Pixels are three bytes each: presence (1 when present), colour index,
// transparency 0 (opaque) to 15 (16-bit bitmaps only; 0 otherwise).
struct BitmapSlot {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // 8-bit bitmap: colour index 0 is its transparent colour and it has no transparency levels.
  bool opaque = false;
};

// Nothing when the index is past the bitmap headers or its pixels do not decode.
std::optional<BitmapSlot> fill_bitmap_slot(const CollectionTag& tag, std::span<const std::uint8_t> bytes,
                                           std::size_t bitmap_index);

class Collection;

struct CollectionSprite {
  const BitmapSlot* slot = nullptr;
  std::uint64_t bitmap = 0;
  std::int16_t registration_x = 0;
  std::int16_t registration_y = 0;
};

// 0 for a negative sequence or one past the last.
std::uint16_t sequence_view_count(const Collection& collection, std::int32_t sequence);
std::uint16_t sequence_frame_count(const Collection& collection, std::int32_t sequence);

// View -1 takes `frame` as a counter over all views and frames of the sequence. Nothing when the
// frame does not exist or its bitmap did not decode.
std::optional<CollectionSprite> lookup_collection_sprite(const Collection& collection, std::int32_t sequence,
                                                         std::int32_t view, std::int32_t frame);

class Collection final : public CollectionArt {
 public:
  Collection(std::vector<std::uint8_t> bytes, CollectionTag tag);

  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
  const CollectionTag& tag() const noexcept { return tag_; }
  // One per bitmap of the decoded tag, in bitmap order; empty where the bitmap did not decode.
  // Bitmaps whose references name one block share one slot.
  const std::vector<std::shared_ptr<const BitmapSlot>>& bitmap_slots() const noexcept { return slots_; }

  std::uint16_t sequence_frame_count(std::int32_t sequence) const override;
  std::optional<SpriteView> lookup_sprite(std::int32_t sequence, std::int32_t view, std::int32_t frame) const override;
  // The palette: red in the lowest byte.
  ColourTable colour_table() const override { return tag_.palette; }

 private:
  std::vector<std::uint8_t> bytes_;
  CollectionTag tag_;
  std::vector<std::shared_ptr<const BitmapSlot>> slots_;
};

// Nothing (and the bytes are released) when the collection does not decode.
std::optional<Collection> open_collection(std::vector<std::uint8_t> bytes);

}  // namespace tamarack::tag
