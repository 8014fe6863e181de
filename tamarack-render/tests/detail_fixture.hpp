#pragma once
// Small meshes and block words for the detail terrain tests.

#include <cstdint>

#include "tamarack/render/mesh.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::render::testing {

// width × height cells; cell i has ground height step · i (1/512 units), no flags.
inline tag::Mesh ramp_mesh(std::uint16_t width, std::uint16_t height, std::uint16_t step = 0) {
  tag::Mesh mesh;
  mesh.cell_width = width;
  mesh.cell_height = height;
  mesh.cells.assign(std::size_t{width} * height, tag::MeshCell{});
  for (std::size_t i = 0; i < mesh.cells.size(); ++i) mesh.cells[i].values[0] = static_cast<std::uint16_t>(step * i);
  return mesh;
}

inline BlockFlagGrid uniform_words(std::uint16_t width, std::uint16_t height, std::uint16_t fill) {
  BlockFlagGrid grid;
  grid.width = width;
  grid.height = height;
  grid.values.assign(std::size_t{width} * height, fill);
  return grid;
}

}  // namespace tamarack::render::testing
