#pragma once
// A small map with a pond for the water renderer's tests: dry ground one unit high around a
// sunken pond whose cells carry the media height and both media triangles.

#include <cstdint>

#include "tamarack/render/mesh.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::render::testing {

inline constexpr std::uint16_t kPondFlags = kCellMediaVertex | kCellLeftMedia | kCellRightMedia;

// W × H cells; the pond covers columns [c0, c1) and rows [r0, r1), its bed 0, its water 1.5 units.
inline tag::Mesh pond_mesh(std::uint16_t width, std::uint16_t height, std::uint32_t c0, std::uint32_t c1,
                           std::uint32_t r0, std::uint32_t r1) {
  tag::Mesh mesh;
  mesh.cell_width = width;
  mesh.cell_height = height;
  mesh.cells.resize(std::size_t{width} * height);
  for (std::uint32_t j = 0; j < height; ++j) {
    for (std::uint32_t i = 0; i < width; ++i) {
      tag::MeshCell& cell = mesh.cells[std::size_t{j} * width + i];
      cell.values[5] = 0xffff;  // no media index
      if (i >= c0 && i < c1 && j >= r0 && j < r1) {
        cell.values[0] = 0;
        cell.values[2] = kPondFlags;
        cell.values[4] = 768;
      } else {
        cell.values[0] = 512;
      }
    }
  }
  return mesh;
}

}  // namespace tamarack::render::testing
