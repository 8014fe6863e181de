#pragma once
// A GPU buffer for a list of fixed-size records that the renderers upload every frame. It grows
// by powers of two when a frame brings more records than it holds, never shrinks, and refuses
// (logging why) when the device cannot hold the list; the caller then draws nothing from it
// for that frame.

#include "tamarack/render/gpu/objects.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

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

}  // namespace tamarack::render
