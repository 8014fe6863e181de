#pragma once
// Small map grids for the water tests, built cell by cell.

#include <cstdint>

#include "tamarack/tag/mesh.hpp"

namespace tamarack::view::testing {

inline tag::MeshCell water_test_cell(std::int16_t floor, std::uint16_t flags = 0, std::int16_t water = 0,
                                     std::int16_t media = -1) {
  tag::MeshCell cell;
  cell.values[0] = static_cast<std::uint16_t>(floor);
  cell.values[2] = flags;
  cell.values[4] = static_cast<std::uint16_t>(water);
  cell.values[5] = static_cast<std::uint16_t>(media);
  return cell;
}

inline tag::Mesh water_test_mesh(std::uint16_t width, std::uint16_t height, tag::MeshCell fill = water_test_cell(0)) {
  tag::Mesh mesh;
  mesh.cell_width = width;
  mesh.cell_height = height;
  mesh.cells.assign(std::size_t{width} * height, fill);
  return mesh;
}

inline tag::MeshCell& water_test_at(tag::Mesh& mesh, std::uint32_t column, std::uint32_t row) {
  return mesh.cells[std::size_t{row} * mesh.cell_width + column];
}

// A plain xorshift for reproducible test masks and heights.
struct TestNoise {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

}  // namespace tamarack::view::testing
