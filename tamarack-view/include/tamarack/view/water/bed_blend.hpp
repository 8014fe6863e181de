#pragma once
// Inside the bed's working box: the ragged bed outline, the weight with which the bed covers each
// pixel, the depth guide (shallow to deep bed colours) and the corrections of the quilted texture
// towards it. Lists are over the box, row-major.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/tag/mesh.hpp"
#include "tamarack/view/water/bed_mask.hpp"

namespace tamarack::view {

// Signed distance to the region's edge (positive inside) moved 3 px out, plus twice the noise.
std::vector<float> bed_shape(std::span<const std::uint8_t> region_b, std::span<const float> noise, std::uint32_t bw,
                             std::uint32_t bh);
std::vector<std::uint8_t> core_mask(std::span<const float> shape, std::span<const std::uint8_t> rim_b);
// 0 on the rim; else (shape + 2) / 4 clamped to 0..1, at least 0.75 on painted water.
std::vector<float> blend_weights(std::span<const float> shape, std::span<const std::uint8_t> rim_b,
                                 std::span<const std::uint8_t> paint_b);

struct BedDepthColours {
  BedColour shallow{};  // 1.04 × the mean of the brighter half of the patch means
  BedColour deep{};     // 0.8 × the mean of all patch means
};
BedDepthColours bed_depth_colours(std::span<const BedRgb8> patches);

// Smoothstep of depth / 2 from the shallow to the deep colour, then blurred with sigma 12.
std::vector<BedColour> depth_guide(const tag::Mesh& mesh, const BedBox& box, const BedDepthColours& colours);

// Adds half of (guide − texture) at sigma-24 blur to the needed pixels, then keeps 0.75 of every
// pixel's detail above a sigma-2 blur, clamped to 0..255.
void correct_bed_texture(std::span<BedColour> texture, std::span<const BedColour> guide,
                         std::span<const std::uint8_t> need_mask, std::size_t bw, std::size_t bh);

}  // namespace tamarack::view
