// Texture and buffer read-back through a mapped staging buffer.

#include "tamarack/render/gpu/readback.hpp"

#include <fmt/core.h>

#include <cstring>

namespace tamarack::render::gpu {

namespace {

// Copies `size` bytes of `source` into a fresh mappable buffer with `record`, waits, and gives
// the mapped bytes to `take`.
std::optional<RenderError> map_copy(Device& device, std::uint64_t size,
                                    const std::function<void(CommandEncoder&, Buffer&)>& record,
                                    const std::function<void(std::span<const std::uint8_t>)>& take) {
  if (device.is_lost()) return RenderError::device_lost("the GPU device is lost");
  // A submission or mapping that fails without a validation error failed in the driver, or
  // because the device went away meanwhile.
  auto failed = [&](std::string message) {
    return device.is_lost() ? RenderError::device_lost(std::move(message)) : RenderError::backend(std::move(message));
  };
  device.push_error_scope(ErrorFilter::Validation);
  Buffer staging = device.create_buffer({"Readback Staging", (size + 3) / 4 * 4, BufferUsage::MapRead | BufferUsage::CopyDst});
  CommandEncoder encoder = device.create_command_encoder("Readback");
  record(encoder, staging);
  const SubmissionIndex index = device.queue().submit(encoder.finish());
  if (auto error = device.pop_error_scope()) return RenderError::validation(std::move(error->message));
  if (index == 0) return failed("the read-back could not be submitted");
  std::optional<MapStatus> status;
  staging.map_async(MapMode::Read, 0, staging.size(), [&](MapStatus s) { status = s; });
  device.poll(true, index);
  if (!status) device.poll(true);
  if (status != MapStatus::Success) return failed("the read-back buffer could not be mapped");
  take(staging.get_mapped_range(0, size));
  staging.unmap();
  return std::nullopt;
}

}  // namespace

RenderResult<std::vector<std::uint8_t>> read_texture(Device& device, const ImageCopyTexture& source, Extent3d size) {
  if (!source.texture) return std::unexpected(RenderError::invalid_argument("read_texture of an empty texture handle"));
  const std::uint32_t texel = texel_size(source.texture.format());
  const std::uint64_t row = static_cast<std::uint64_t>(size.width) * texel;
  const std::uint64_t padded = (row + 255) / 256 * 256;
  const std::uint64_t rows = static_cast<std::uint64_t>(size.height) * size.depth_or_array_layers;
  if (row == 0 || rows == 0) return std::vector<std::uint8_t>{};
  if (padded > 0xFFFFFFFFu) return std::unexpected(RenderError::invalid_argument("read_texture rows do not fit 32 bits"));
  std::vector<std::uint8_t> out;
  auto problem = map_copy(
      device, padded * rows,
      [&](CommandEncoder& encoder, Buffer& staging) {
        encoder.copy_texture_to_buffer(source, {staging, {0, static_cast<std::uint32_t>(padded), size.height}}, size);
      },
      [&](std::span<const std::uint8_t> bytes) {
        out.resize(row * rows);
        for (std::uint64_t y = 0; y < rows && y * padded + row <= bytes.size(); ++y) {
          std::memcpy(out.data() + y * row, bytes.data() + y * padded, row);
        }
      });
  if (problem) return std::unexpected(std::move(*problem));
  return out;
}

RenderResult<Snapshot> capture_snapshot(Device& device, const Texture& texture) {
  if (!texture) return std::unexpected(RenderError::invalid_argument("capture_snapshot of an empty texture handle"));
  const TextureFormat format = texture.format();
  const bool bgra = format == TextureFormat::Bgra8Unorm || format == TextureFormat::Bgra8UnormSrgb;
  const bool rgba = format == TextureFormat::Rgba8Unorm || format == TextureFormat::Rgba8UnormSrgb;
  if (!bgra && !rgba) {
    return std::unexpected(RenderError::invalid_argument(
        fmt::format("capture_snapshot needs an 8-bit RGBA or BGRA texture, not {}", format_name(format))));
  }
  const Extent3d size = texture.size();
  auto bytes = read_texture(device, {texture}, {size.width, size.height, 1});
  if (!bytes) return std::unexpected(bytes.error());
  Snapshot snapshot{size.width, size.height, std::move(*bytes)};
  if (bgra) {
    for (std::size_t i = 0; i + 3 < snapshot.rgba.size(); i += 4) std::swap(snapshot.rgba[i], snapshot.rgba[i + 2]);
  }
  return snapshot;
}

RenderResult<std::vector<std::uint8_t>> read_buffer(Device& device, const Buffer& buffer, std::uint64_t offset,
                                                   std::uint64_t size) {
  if (!buffer) return std::unexpected(RenderError::invalid_argument("read_buffer of an empty buffer handle"));
  std::vector<std::uint8_t> out;
  auto problem = map_copy(
      device, size,
      [&](CommandEncoder& encoder, Buffer& staging) { encoder.copy_buffer_to_buffer(buffer, offset, staging, 0, size); },
      [&](std::span<const std::uint8_t> bytes) { out.assign(bytes.begin(), bytes.end()); });
  if (problem) return std::unexpected(std::move(*problem));
  return out;
}

}  // namespace tamarack::render::gpu
