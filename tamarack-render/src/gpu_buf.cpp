#include "tamarack/render/gpu_buf.hpp"

#include "tamarack/common/channel.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/common/log.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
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

bool GrowableBytes::reserve(gpu::Device& device, std::uint64_t count) {
  count = std::max<std::uint64_t>(count, 1);
  if (buffer_ && capacity_ >= count) return true;
  return grow(device, count);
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

std::uint32_t uniform_slot_stride(const gpu::Device& device, std::uint32_t block) {
  const std::uint32_t alignment = std::max<std::uint32_t>(device.limits().min_uniform_buffer_offset_alignment, 1);
  return (block + alignment - 1) / alignment * alignment;
}

// ---- offscreen targets and read-back ----

std::optional<ReadbackRowLayout> readback_row_layout(std::uint32_t width, gpu::TextureFormat format) {
  const std::uint64_t texel = gpu::texel_size(format);
  const std::uint64_t unpadded = std::uint64_t{width} * texel;
  if (texel == 0 || unpadded > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const std::uint64_t padded = unpadded % 256 == 0 ? unpadded : (unpadded & ~std::uint64_t{0xFF}) + 256;
  if (padded > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return ReadbackRowLayout{static_cast<std::uint32_t>(unpadded), static_cast<std::uint32_t>(padded)};
}

std::optional<ReadbackRowLayout> readback_row_layout(const gpu::Texture& texture) {
  return readback_row_layout(texture.size().width, texture.format());
}

OffscreenTextures create_offscreen_textures(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                            gpu::TextureFormat color_format, gpu::TextureFormat view_format,
                                            gpu::TextureUsage extra_color_usage, gpu::TextureUsage extra_depth_usage,
                                            std::string_view label) {
  const std::uint32_t largest = std::max<std::uint32_t>(device.limits().max_texture_dimension_2d, 1);
  OffscreenTextures t;
  t.width = std::clamp<std::uint32_t>(width, 1, largest);
  t.height = std::clamp<std::uint32_t>(height, 1, largest);

  gpu::TextureDescriptor color;
  color.label = fmt::format("{} Color Texture", label);
  color.size = {t.width, t.height, 1};
  color.format = color_format;
  color.usage = extra_color_usage | gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc;
  if (view_format != color_format) color.view_formats = {view_format};
  t.color = device.create_texture(color);
  t.color_view = t.color.create_view();
  gpu::TextureViewDescriptor as;
  as.format = view_format;
  t.color_view_as = t.color.create_view(as);

  gpu::TextureDescriptor depth;
  depth.label = fmt::format("{} Depth Texture", label);
  depth.size = {t.width, t.height, 1};
  depth.format = gpu::TextureFormat::Depth32Float;
  depth.usage = extra_depth_usage | gpu::TextureUsage::RenderAttachment;
  t.depth_view = device.create_texture(depth).create_view();
  return t;
}

gpu::Buffer create_readback_buffer(gpu::Device& device, const OffscreenTextures& target, std::string label) {
  const auto layout = readback_row_layout(target.color);
  if (!layout) common::broken_invariant("offscreen row layout fits in u32");
  return device.create_buffer({std::move(label), std::uint64_t{layout->padded_bytes_per_row} * target.height,
                               gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
}

std::string ReadbackError::message() const {
  switch (kind_) {
    case Kind::ChannelClosed: return "GPU readback channel closed";
    case Kind::MapFailed: return fmt::format("GPU readback map failed: {}", detail_);
    case Kind::RangeFailed: return fmt::format("GPU readback range failed: {}", detail_);
    case Kind::BufferSizeOverflow: return "GPU readback buffer size overflow";
  }
  return {};
}

namespace {

std::string map_status_text(gpu::MapStatus status) {
  switch (status) {
    case gpu::MapStatus::Success: return "success";
    case gpu::MapStatus::ValidationError: return "validation error";
    case gpu::MapStatus::Aborted: return "mapping aborted";
    case gpu::MapStatus::DeviceLost: return "device lost";
  }
  return "unknown map status";
}

}  // namespace

std::expected<void, ReadbackError> read_back_texture(const OffscreenTextures& target, gpu::Device& device,
                                                     gpu::Queue& queue, gpu::CommandEncoder encoder,
                                                     gpu::Buffer& buffer, std::vector<std::uint8_t>& out) {
  const auto layout = readback_row_layout(target.color);
  if (!layout) return std::unexpected(ReadbackError::buffer_size_overflow());  // the encoder goes unsubmitted

  encoder.copy_texture_to_buffer({target.color}, {buffer, {0, layout->padded_bytes_per_row, target.height}},
                                 {target.width, target.height, 1});
  queue.submit(encoder.finish());

  auto [sender, receiver] = common::make_channel<gpu::MapStatus>();
  auto shared_sender = std::make_shared<common::ChannelSender<gpu::MapStatus>>(std::move(sender));
  buffer.map_async(gpu::MapMode::Read, 0, buffer.size(),
                   [shared_sender](gpu::MapStatus status) { shared_sender->send(status); });
  shared_sender.reset();  // the callback holds the only sender now
  device.poll(true);

  const auto status = receiver.receive();
  if (!status) return std::unexpected(ReadbackError::channel_closed());
  if (*status != gpu::MapStatus::Success) return std::unexpected(ReadbackError::map_failed(map_status_text(*status)));

  const std::span<std::uint8_t> mapped = buffer.get_mapped_range();
  if (mapped.empty() && buffer.size() != 0) {
    buffer.unmap();  // keeps the buffer usable for the next frame
    return std::unexpected(ReadbackError::range_failed(fmt::format("{} is not mapped", buffer.label())));
  }
  const std::size_t unpadded = layout->unpadded_bytes_per_row;
  const std::size_t padded = layout->padded_bytes_per_row;
  out.clear();
  out.reserve(unpadded * target.height);
  if (padded == unpadded) {
    out.insert(out.end(), mapped.begin(),
               mapped.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(mapped.size(), unpadded * target.height)));
  } else {
    const std::size_t rows = std::min<std::size_t>(target.height, mapped.size() / padded);
    for (std::size_t r = 0; r < rows; ++r) {
      const auto row = mapped.subspan(r * padded, unpadded);
      out.insert(out.end(), row.begin(), row.end());
    }
  }
  buffer.unmap();
  return {};
}

}  // namespace tamarack::render
