#pragma once
// The light effects' lookup of one texture-stack frame: the frame's image is decoded and queued
// for upload once, and later lookups of the same frame give the same slot from a cache.

#include "tamarack/common/fourcc.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tamarack::tag {
struct TagSet;
struct TextureStack;
}  // namespace tamarack::tag

namespace tamarack::client {

struct TextureStackFrameSlot {
  std::uint32_t index = 0;  // in the upload list
  std::uint8_t shift = 0;   // 0..16
  friend bool operator==(const TextureStackFrameSlot&, const TextureStackFrameSlot&) = default;
};

// A decoded frame image waiting for the GPU: width x height RGBA.
struct TextureStackUpload {
  std::uint16_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TextureStackLookup {
  // Found frames only: a frame that gave nothing is looked at again next time.
  std::map<std::pair<common::TagId, std::uint16_t>, TextureStackFrameSlot> slots;
  // Every stack looked up, an absent or undecodable tag as null, so its tag is read once.
  std::map<common::TagId, std::shared_ptr<const tag::TextureStack>> stacks;
  const tag::TagSet* archives = nullptr;
  std::vector<TextureStackUpload>* uploads = nullptr;
};

// Frame values with bit 0x8000 set name no frame.
inline constexpr std::uint16_t kNoTextureStackFrame = 0x8000;

// The smallest n up to 15 with first << n reaching second, else 16; 0 for a zero first.
std::uint8_t texture_stack_size_shift(std::uint16_t first, std::uint16_t second) noexcept;

// The frame's slot, or none when the tag, the frame or its image is missing or broken. A frame is
// one stack of the tag; its image is the stack's first layer, whose width and height give the
// shift.
std::optional<TextureStackFrameSlot> texture_stack_frame_slot(TextureStackLookup& context, common::TagId id,
                                                              std::uint16_t frame);

}  // namespace tamarack::client
