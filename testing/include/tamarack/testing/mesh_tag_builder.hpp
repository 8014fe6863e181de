#pragma once
// Builds synthetic map tags (`mesh`) for tests and benchmarks: the 1024-byte header with its
// section offsets and counts filled in, then the sections in a fixed order. Header fields can be
// overwritten afterwards to damage a tag on purpose.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::testing {

struct MeshMarkerSpec {
  std::int16_t marker_type = 0;
  std::int16_t palette_index = -1;
  std::uint16_t identifier = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::uint32_t flags = 0;
  std::uint16_t minimum_difficulty = 0;
  std::uint16_t older_pair_first = 0;
  std::uint16_t older_pair_second = 0;
  std::uint16_t value_28 = 0;
  std::uint16_t newer_pair_first = 0;
  std::uint16_t newer_pair_second = 0;
};

class MeshTagBuilder {
 public:
  static constexpr std::size_t kHeader = 1024;

  // A grid of submesh_w × 32 by submesh_h × 32 cells, all zero.
  MeshTagBuilder(std::uint16_t submesh_w, std::uint16_t submesh_h)
      : submesh_w_(submesh_w),
        submesh_h_(submesh_h),
        cell_width_(std::size_t{submesh_w} * 32),
        cells_(cell_width_ * submesh_h * 32) {}

  MeshTagBuilder& cell(std::size_t x, std::size_t y, std::array<std::uint16_t, 6> values) {
    cells_.at(y * cell_width_ + x) = values;
    return *this;
  }
  MeshTagBuilder& heights(std::size_t x, std::size_t y, std::int16_t first, std::int16_t second = 0,
                          std::uint16_t flags = 0) {
    return cell(x, y, {static_cast<std::uint16_t>(first), 0, flags, 0, static_cast<std::uint16_t>(second), 0});
  }
  // A palette entry naming a four-character tag; `value` fills the first two carried bytes.
  MeshTagBuilder& palette_entry(std::uint16_t marker_type, std::string_view tag, std::uint16_t value = 0) {
    ByteBuilder b;
    b.u16(marker_type).u16(0).field(tag, 4).u16(value).pad_to(32);
    palette_.push_back(std::move(b).bytes());
    return *this;
  }
  MeshTagBuilder& marker(const MeshMarkerSpec& m) {
    ByteBuilder b;
    b.u32(m.flags).i16(m.marker_type).i16(m.palette_index).u16(m.identifier).u16(m.minimum_difficulty);
    b.i32(m.x).i32(m.y).i32(m.height).u16(m.older_pair_first).u16(m.older_pair_second).u16(m.value_28).u16(0);
    b.u16(m.newer_pair_first).u16(m.newer_pair_second).pad_to(64);
    markers_.push_back(std::move(b).bytes());
    return *this;
  }
  // The span section's stream of signed 16-bit crossings.
  MeshTagBuilder& span(std::vector<std::int16_t> values) {
    span_ = std::move(values);
    return *this;
  }
  MeshTagBuilder& lod(std::vector<std::uint16_t> values) {
    lod_ = std::move(values);
    return *this;
  }
  // A 64-byte connector record: the values from its start, `count_field` at byte 62.
  MeshTagBuilder& connector(const std::vector<std::uint16_t>& values, std::uint16_t count_field) {
    ByteBuilder b;
    for (std::uint16_t v : values) b.u16(v);
    b.pad_to(62).u16(count_field);
    connectors_.push_back(std::move(b).bytes());
    return *this;
  }
  // The map-action section as built by the test, with the action count the header states.
  MeshTagBuilder& actions(std::int32_t count, std::vector<std::uint8_t> section) {
    action_count_ = count;
    actions_ = std::move(section);
    return *this;
  }
  // Overwrites header bytes after everything else is laid out.
  MeshTagBuilder& header_u16(std::size_t at, std::uint16_t v) {
    return header_bytes(at, {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  }
  MeshTagBuilder& header_u32(std::size_t at, std::uint32_t v) {
    return header_bytes(at, {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  }
  MeshTagBuilder& header_bytes(std::size_t at, std::vector<std::uint8_t> bytes) {
    patches_.emplace_back(at, std::move(bytes));
    return *this;
  }

  std::vector<std::uint8_t> build() const {
    ByteBuilder b;
    b.zeros(kHeader);
    b.set_u16(8, submesh_w_).set_u16(10, submesh_h_);
    const auto here = [&] { return static_cast<std::uint32_t>(b.size() - kHeader); };

    b.set_u32(12, here()).set_u32(16, static_cast<std::uint32_t>(cells_.size() * 12));
    for (const auto& cell : cells_) {
      for (std::uint16_t v : cell) b.u16(v);
    }
    b.set_u32(36, static_cast<std::uint32_t>(palette_.size())).set_u32(40, here());
    for (const auto& entry : palette_) b.raw(entry);
    b.set_u32(52, static_cast<std::uint32_t>(markers_.size())).set_u32(56, here());
    for (const auto& m : markers_) b.raw(m);
    b.set_u32(192, here()).set_u32(196, static_cast<std::uint32_t>(span_.size() * 2));
    for (std::int16_t v : span_) b.i16(v);
    b.set_u32(204, here()).set_u32(208, static_cast<std::uint32_t>(lod_.size() * 2));
    for (std::uint16_t v : lod_) b.u16(v);
    b.set_u32(284, static_cast<std::uint32_t>(connectors_.size())).set_u32(288, here());
    for (const auto& c : connectors_) b.raw(c);
    b.set_u32(128, static_cast<std::uint32_t>(action_count_)).set_u32(132, here());
    b.set_u32(136, static_cast<std::uint32_t>(actions_.size()));
    b.raw(actions_);

    std::vector<std::uint8_t> out = std::move(b).bytes();
    for (const auto& [at, bytes] : patches_) {
      for (std::size_t i = 0; i < bytes.size(); ++i) out.at(at + i) = bytes[i];
    }
    return out;
  }

 private:
  std::uint16_t submesh_w_;
  std::uint16_t submesh_h_;
  std::size_t cell_width_;
  std::vector<std::array<std::uint16_t, 6>> cells_;
  std::vector<std::vector<std::uint8_t>> palette_;
  std::vector<std::vector<std::uint8_t>> markers_;
  std::vector<std::int16_t> span_;
  std::vector<std::uint16_t> lod_;
  std::vector<std::vector<std::uint8_t>> connectors_;
  std::int32_t action_count_ = 0;
  std::vector<std::uint8_t> actions_;
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> patches_;
};

}  // namespace tamarack::testing
