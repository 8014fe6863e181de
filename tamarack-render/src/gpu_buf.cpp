#include "tamarack/render/gpu_buf.hpp"

#include "tamarack/common/log.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <vector>

namespace tamarack::render {

namespace {

// a * b, or nothing when it does not fit 64 bits.
std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::nullopt;
  return a * b;
}

// GPU copies move whole 4-byte words; records of other sizes get a padded tail.
std::uint64_t whole_words(std::uint64_t bytes) { return (bytes + 3) / 4 * 4; }

}  // namespace

GrowableBytes::GrowableBytes(gpu::Device& device, std::uint64_t record_size, std::uint64_t initial_capacity,
                             std::uint64_t minimum_capacity, gpu::BufferUsage usage, std::string label)
    : record_size_(std::max<std::uint64_t>(record_size, 1)),
      label_(std::move(label)),
      minimum_capacity_(std::max<std::uint64_t>(minimum_capacity, 1)),
      usage_(usage | gpu::BufferUsage::CopyDst) {
  const std::uint64_t initial = std::max<std::uint64_t>(initial_capacity, 1);
  const auto size = checked_mul(initial, record_size_);
  if (size && *size <= device.limits().max_buffer_size) {
    buffer_ = device.create_buffer({label_, whole_words(*size), usage_});
    capacity_ = initial;
  }
}

bool GrowableBytes::grow(gpu::Device& device, std::uint64_t count) {
  const std::uint64_t max_size = device.limits().max_buffer_size;
  const std::uint64_t limit = max_size / record_size_;
  if (limit == 0 || limit < count) return false;
  const std::uint64_t wanted = std::max({std::min(minimum_capacity_, limit), count, capacity_});
  // The next power of two, when there is one in 64 bits; the limit caps it either way.
  std::uint64_t capacity = wanted > (std::uint64_t{1} << 63) ? limit : std::bit_ceil(wanted);
  capacity = std::max(std::min(capacity, limit), count);
  const auto size = checked_mul(capacity, record_size_);
  if (!size || *size > max_size) return false;
  buffer_ = device.create_buffer({label_, whole_words(*size), usage_});  // the old one goes once unused
  capacity_ = capacity;
  return true;
}

bool GrowableBytes::upload(gpu::Device& device, gpu::Queue& queue, std::span<const std::uint8_t> bytes,
                           std::uint64_t count, std::string_view label, std::uint64_t minimum_capacity) {
  label_ = std::string(label);
  minimum_capacity_ = std::max<std::uint64_t>(minimum_capacity, 1);
  count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
  if (count == 0) return true;
  if (!buffer_ || capacity_ < count) {
    if (!grow(device, count)) {
      count_ = 0;
      common::log::error("tamarack_render::gpu_buf", "GPU buffer '{}' failed to grow for {} elements ({} B each)", label_,
                         count, record_size_);
      return false;
    }
  }
  const auto needed = checked_mul(count, record_size_);
  if (!needed || buffer_.size() < *needed || bytes.size() < *needed) {
    count_ = 0;
    return false;
  }
  if (*needed % 4 == 0) {
    queue.write_buffer(buffer_, 0, bytes.first(*needed));
  } else {
    std::vector<std::uint8_t> padded(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*needed));
    padded.resize(whole_words(*needed), 0);
    queue.write_buffer(buffer_, 0, padded);
  }
  return true;
}

}  // namespace tamarack::render
