#include "tamarack/tag/model.hpp"

#include <algorithm>
#include <functional>

#include "tamarack/tag/collection.hpp"
#include "tag_length.hpp"

namespace tamarack::tag {

using common::BeCursor;
using common::Bytes;
using common::CommonResult;

namespace {

constexpr std::size_t kModelMinSize = 16;
constexpr std::size_t kModelFramesMinSize = 64;

ModelFrame read_frame(Bytes record) {
  ModelFrame frame;
  frame.value_0 = common::be_or_zero<std::uint16_t>(record, 0);
  std::copy_n(record.begin() + 2, kModelFrameSelections, frame.selections.begin());
  return frame;
}

// What a surface shows: its sequence number and the view its frame selects.
struct SurfaceChoice {
  const CollectionSequence* sequence = nullptr;  // null when the number is past the sequences
  std::int16_t sequence_index = 0;
  std::uint8_t view = 0;
};

// Nothing for a surface past the list, without a sequence, or hidden by the frame.
std::optional<SurfaceChoice> surface_choice(const Geometry& geometry, std::size_t surface,
                                            const CollectionTag& collection, const ModelFrame* frame) {
  if (surface >= geometry.surfaces.size()) return std::nullopt;
  const std::int16_t s = geometry.surfaces[surface].sequence_index;
  const std::uint8_t view = frame != nullptr && surface < kModelFrameSelections ? frame->selections[surface] : 0;
  if (s < 0 || view == kSurfaceHidden) return std::nullopt;
  SurfaceChoice choice{nullptr, s, view};
  if (static_cast<std::size_t>(s) < collection.sequences.size()) {
    choice.sequence = &collection.sequences[static_cast<std::size_t>(s)];
  }
  return choice;
}

// A slot that exists and names a bitmap the collection resolved: a frame that named a bitmap past
// the reference count must not be taken for the clone that happens to sit at that index.
bool usable_slot(const CollectionSequence& sequence, std::uint64_t slot) {
  if (slot >= sequence.slot_bitmaps.size()) return false;
  return slot >= sequence.slot_unresolved.size() || !sequence.slot_unresolved[slot];
}

}  // namespace

CommonResult<ModelTag> model_decode(Bytes bytes) {
  if (auto error = below_minimum(bytes, kModelMinSize, "Model data")) return std::unexpected(std::move(*error));
  ModelTag model;
  BeCursor head(bytes);
  model.header_word = head.u32();
  model.geometry = common::TagId::from_be(head.u32());
  model.value_8 = head.u32();
  model.frame_count = head.u16();
  model.value_14 = head.u16();
  model.frame_table_a = common::be_or_zero<std::uint32_t>(bytes, 28);
  model.frame_table_b = common::be_or_zero<std::uint32_t>(bytes, 52);
  if (bytes.size() >= kModelFramesMinSize) {
    const std::uint64_t table = std::uint64_t{model.frame_table_a} + model.frame_table_b;
    for (std::uint64_t i = 0; i < model.frame_count; ++i) {
      auto record = common::sub_bytes(bytes, table + kModelFrameSize * i, kModelFrameSize);
      if (!record) break;
      model.frames.push_back(read_frame(*record));
    }
  }
  model.bytes.assign(bytes.begin(), bytes.end());
  return model;
}

SurfaceBitmap surface_bitmap(const Geometry& geometry, std::size_t surface, const CollectionTag& collection,
                             const ModelFrame* frame) {
  const auto choice = surface_choice(geometry, surface, collection, frame);
  if (!choice) return {};
  const auto s = static_cast<std::uint64_t>(choice->sequence_index);
  if (choice->sequence == nullptr) return {true, s};
  const CollectionSequence& sequence = *choice->sequence;
  if (sequence.views == 0 || sequence.frames == 0) return {false, s};
  const std::uint64_t view = choice->view % static_cast<std::uint64_t>(sequence.views);
  const std::uint64_t slot = view * static_cast<std::uint64_t>(sequence.frames);
  if (!usable_slot(sequence, slot)) return {false, view};
  return {true, sequence.slot_bitmaps[slot]};
}

std::optional<SurfaceAnimation> surface_animation(const Geometry& geometry, std::size_t surface,
                                                  const CollectionTag& collection, const ModelFrame* frame) {
  const auto choice = surface_choice(geometry, surface, collection, frame);
  if (!choice || choice->sequence == nullptr) return std::nullopt;
  const CollectionSequence& sequence = *choice->sequence;
  if (sequence.frames < 2 || sequence.views == 0) return std::nullopt;
  const auto frames = static_cast<std::uint64_t>(sequence.frames);
  const std::uint64_t first = frames * (choice->view % static_cast<std::uint64_t>(sequence.views));
  SurfaceAnimation animation;
  for (std::uint64_t k = 0; k < frames; ++k) {
    if (usable_slot(sequence, first + k)) animation.bitmaps.push_back(sequence.slot_bitmaps[first + k]);
  }
  const bool varies = std::adjacent_find(animation.bitmaps.begin(), animation.bitmaps.end(),
                                         std::not_equal_to<>()) != animation.bitmaps.end();
  if (!varies) return std::nullopt;
  animation.ticks_per_frame = std::max<std::int16_t>(sequence.ticks_per_frame, 1);
  return animation;
}

bool geometry_has_animated_surface(const Geometry& geometry, const CollectionTag& collection, const ModelFrame* frame) {
  for (std::size_t i = 0; i < geometry.surfaces.size(); ++i) {
    if (surface_animation(geometry, i, collection, frame)) return true;
  }
  return false;
}

}  // namespace tamarack::tag
