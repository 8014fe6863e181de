#pragma once
// Reading textures back to the CPU: for screenshots, thumbnails and tests. Blocks until the GPU
// has done the work submitted so far.

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/render_error.hpp"

#include <cstdint>
#include <vector>

namespace tamarack::render::gpu {

// Tight rows of `size` texels (mip level and origin from `source`), in the texture's own
// format; Depth32Float gives its 4-byte floats.
RenderResult<std::vector<std::uint8_t>> read_texture(Device& device, const ImageCopyTexture& source, Extent3d size);

// Mip 0, layer 0 of an 8-bit RGBA or BGRA texture (sRGB or not) as RGBA bytes.
RenderResult<Snapshot> capture_snapshot(Device& device, const Texture& texture);

// Buffer contents once the GPU is done with them (the buffer needs COPY_SRC).
RenderResult<std::vector<std::uint8_t>> read_buffer(Device& device, const Buffer& buffer, std::uint64_t offset,
                                                   std::uint64_t size);

}  // namespace tamarack::render::gpu
