#pragma once
// Model tags (`mode`): a geometry and frames that choose, for every surface of the geometry,
// which view of its collection sequence to show; and the surface lookups the renderer and model
// effects use to find a surface's bitmap or its animation.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/tag/geometry.hpp"

namespace tamarack::tag {

struct CollectionTag;

inline constexpr std::size_t kModelFrameSize = 64;
inline constexpr std::size_t kModelFrameSelections = 58;
// A selection that hides its surface.
inline constexpr std::uint8_t kSurfaceHidden = 255;

// `value_0` is named by its offset: nothing gives it a meaning.
struct ModelFrame {
  std::uint16_t value_0 = 0;
  // One byte per geometry surface 0..57: the view to show, or kSurfaceHidden.
  std::array<std::uint8_t, kModelFrameSelections> selections{};

  friend bool operator==(const ModelFrame&, const ModelFrame&) = default;
};

// `value_8` and `value_14` are named by their offsets: nothing gives them a meaning.
struct ModelTag {
  std::vector<ModelFrame> frames;
  std::vector<std::uint8_t> bytes;  // the whole tag
  std::uint32_t header_word = 0;
  common::TagId geometry;  // as stored
  std::uint32_t value_8 = 0;
  std::uint16_t frame_count = 0;
  std::uint16_t value_14 = 0;
  // The frame table starts at the sum of these two values.
  std::uint32_t frame_table_a = 0;
  std::uint32_t frame_table_b = 0;

  friend bool operator==(const ModelTag&, const ModelTag&) = default;
};

// "Model data too short: expected >= 16 bytes, got {}". Frames are read up to the frame count,
// stopping at the first that does not lie wholly inside the tag; a tag under 64 bytes has none.
common::CommonResult<ModelTag> model_decode(common::Bytes bytes);

struct SurfaceBitmap {
  bool found = false;
  std::uint64_t index = 0;

  friend bool operator==(const SurfaceBitmap&, const SurfaceBitmap&) = default;
};

// The bitmap of a surface's sequence, on the view the frame selects (view 0 without a frame),
// frame 0. A sequence number past the collection's sequences is given back as the index.
SurfaceBitmap surface_bitmap(const Geometry& geometry, std::size_t surface, const CollectionTag& collection,
                             const ModelFrame* frame);

struct SurfaceAnimation {
  std::vector<std::uint64_t> bitmaps;  // one per frame of the selected view
  std::int16_t ticks_per_frame = 1;

  friend bool operator==(const SurfaceAnimation&, const SurfaceAnimation&) = default;
};

// The bitmaps a surface cycles through on its selected view; absent unless at least two of them
// differ.
std::optional<SurfaceAnimation> surface_animation(const Geometry& geometry, std::size_t surface,
                                                  const CollectionTag& collection, const ModelFrame* frame);

bool geometry_has_animated_surface(const Geometry& geometry, const CollectionTag& collection, const ModelFrame* frame);

}  // namespace tamarack::tag
