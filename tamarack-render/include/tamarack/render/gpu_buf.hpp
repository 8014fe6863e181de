#pragma once
// A GPU buffer for a list of fixed-size records that the renderers upload every frame. It grows
// by powers of two when a frame brings more records than it holds, never shrinks, and refuses
// (logging why) when the device cannot hold the list; the caller then draws nothing from it
// for that frame. Also the offscreen targets of headless runs and the read-back of a rendered
// frame into tightly packed bytes.

#include "tamarack/render/gpu/objects.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tamarack::render {

// The record-size-agnostic core; use GrowableBuffer<Record>.
class GrowableBytes {
 public:
  GrowableBytes(gpu::Device& device, std::uint64_t record_size, std::uint64_t initial_capacity,
                std::uint64_t minimum_capacity, gpu::BufferUsage usage, std::string label);

  // Writes `count` records of `bytes` at offset 0, growing first when needed. False (with the
  // count 0) when the device cannot hold them.
  bool upload(gpu::Device& device, gpu::Queue& queue, std::span<const std::uint8_t> bytes, std::uint64_t count,
              std::string_view label, std::uint64_t minimum_capacity);

  // Makes room for `count` records (0 counts as 1) without writing, growing by the same rule;
  // false when the device cannot hold them. A grown buffer is a new one: work recorded with the
  // old one keeps it.
  bool reserve(gpu::Device& device, std::uint64_t count);

  const gpu::Buffer& buffer() const { return buffer_; }
  std::uint64_t capacity() const { return capacity_; }
  std::uint64_t minimum_capacity() const { return minimum_capacity_; }
  std::uint32_t count() const { return count_; }
  gpu::BufferUsage usage() const { return usage_; }
  const std::string& label() const { return label_; }

 private:
  bool grow(gpu::Device& device, std::uint64_t count);

  std::uint64_t record_size_;
  std::string label_;
  gpu::Buffer buffer_;
  std::uint64_t capacity_ = 0;
  std::uint64_t minimum_capacity_ = 1;
  std::uint32_t count_ = 0;
  gpu::BufferUsage usage_;
};

template <typename Record>
  requires std::is_trivially_copyable_v<Record>
class GrowableBuffer {
 public:
  GrowableBuffer(gpu::Device& device, std::uint64_t initial_capacity, std::uint64_t minimum_capacity,
                 gpu::BufferUsage usage, std::string label)
      : bytes_(device, sizeof(Record), initial_capacity, minimum_capacity, usage, std::move(label)) {}

  bool upload(gpu::Device& device, gpu::Queue& queue, std::span<const Record> records, std::string_view label,
              std::uint64_t minimum_capacity) {
    return bytes_.upload(device, queue,
                         {reinterpret_cast<const std::uint8_t*>(records.data()), records.size_bytes()}, records.size(),
                         label, minimum_capacity);
  }

  const gpu::Buffer& buffer() const { return bytes_.buffer(); }
  std::uint64_t capacity() const { return bytes_.capacity(); }
  std::uint32_t count() const { return bytes_.count(); }
  gpu::BufferUsage usage() const { return bytes_.usage(); }
  const std::string& label() const { return bytes_.label(); }

 private:
  GrowableBytes bytes_;
};

// The slot stride of a ring of small uniform blocks addressed by dynamic offsets: `block` bytes
// rounded up to the device's minimum uniform-buffer offset alignment (0 counts as 1).
std::uint32_t uniform_slot_stride(const gpu::Device& device, std::uint32_t block);

// ---- offscreen targets and read-back ----

// Rows of a texture copied into a buffer: copies need rows 256-byte aligned.
struct ReadbackRowLayout {
  std::uint32_t unpadded_bytes_per_row = 0;
  std::uint32_t padded_bytes_per_row = 0;

  friend bool operator==(const ReadbackRowLayout&, const ReadbackRowLayout&) = default;
};

// Absent when a row does not fit 32 bits (or the format has no texel size).
std::optional<ReadbackRowLayout> readback_row_layout(std::uint32_t width, gpu::TextureFormat format);
std::optional<ReadbackRowLayout> readback_row_layout(const gpu::Texture& texture);

struct OffscreenTextures {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  gpu::Texture color;
  gpu::TextureView color_view;
  gpu::TextureView color_view_as;  // in the view format asked for
  gpu::TextureView depth_view;     // Depth32Float; the view keeps its texture
};

// A colour and depth pair of the size given, clamped to 1 ..= the device's largest 2D size.
// Labels: `label` + " Color Texture" and + " Depth Texture".
OffscreenTextures create_offscreen_textures(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                            gpu::TextureFormat color_format, gpu::TextureFormat view_format,
                                            gpu::TextureUsage extra_color_usage, gpu::TextureUsage extra_depth_usage,
                                            std::string_view label);

// A map-read buffer that holds the target's padded rows; reusable frame after frame.
gpu::Buffer create_readback_buffer(gpu::Device& device, const OffscreenTextures& target, std::string label);

class ReadbackError {
 public:
  enum class Kind : unsigned char { ChannelClosed, MapFailed, RangeFailed, BufferSizeOverflow };

  static ReadbackError channel_closed() { return {Kind::ChannelClosed, {}}; }
  static ReadbackError map_failed(std::string map_error) { return {Kind::MapFailed, std::move(map_error)}; }
  static ReadbackError range_failed(std::string message) { return {Kind::RangeFailed, std::move(message)}; }
  static ReadbackError buffer_size_overflow() { return {Kind::BufferSizeOverflow, {}}; }

  Kind kind() const { return kind_; }
  // The device's map error or the range failure's text.
  const std::string& detail() const { return detail_; }
  // "GPU readback channel closed", "GPU readback map failed: {}", "GPU readback range failed: {}",
  // "GPU readback buffer size overflow".
  std::string message() const;

  friend bool operator==(const ReadbackError&, const ReadbackError&) = default;

 private:
  ReadbackError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

// Copies the target's colour texture into `buffer` at the end of the caller's encoder (the
// frame), submits, waits, and leaves in `out` height rows of width texels, top row first, in the
// texture's own format. The encoder is dropped unsubmitted when the rows do not fit.
std::expected<void, ReadbackError> read_back_texture(const OffscreenTextures& target, gpu::Device& device,
                                                     gpu::Queue& queue, gpu::CommandEncoder encoder,
                                                     gpu::Buffer& buffer, std::vector<std::uint8_t>& out);

}  // namespace tamarack::render
