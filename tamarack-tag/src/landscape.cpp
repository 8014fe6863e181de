// Landscape collections: whole-map colour and shading planes and the shading table.

#include "tamarack/tag/landscape.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/core.h>

#include "collection_layout.hpp"

namespace tamarack::tag {

using common::Bytes;

namespace {

using namespace collection_layout;

constexpr std::uint64_t kLandscapeMinimum = 1344;
constexpr std::uint64_t kPaletteMinimum = 2400;
constexpr std::uint64_t kRemapPresent = 176;
constexpr std::uint64_t kRemapOffset = 180;
constexpr std::uint64_t kSectionPixelStart = 52;  // within a section's data
constexpr std::uint64_t kBlockBytes = std::uint64_t{kLandscapeBlockSize} * kLandscapeBlockSize;
constexpr std::uint32_t kMaxPlaneSide = 0xFFFFFF;
constexpr std::uint32_t kLandscapeTopBit = 0x80000000u;

// Copies one 256 x 256 block into a plane whose rows are `stride` bytes.
void copy_block(Bytes bytes, std::uint64_t from, std::vector<std::uint8_t>& plane, std::uint64_t to,
                std::uint64_t stride) {
  for (std::uint64_t row = 0; row < kLandscapeBlockSize; ++row) {
    std::memcpy(plane.data() + to + row * stride, bytes.data() + from + row * kLandscapeBlockSize, kLandscapeBlockSize);
  }
}

}  // namespace

CommonResult<LandscapeCollection> decode_landscape_collection(Bytes bytes, std::uint32_t submesh_width,
                                                              std::uint32_t submesh_height) {
  const std::uint64_t n = bytes.size();
  if (n < kLandscapeMinimum) {
    return std::unexpected(
        tag_error(fmt::format(".256 tag data too small: expected >= {} bytes, got {}", kLandscapeMinimum, n)));
  }
  const std::uint32_t section_count = u32_at(bytes, kBitmapCount);
  if (section_count == 0 || section_count > kLandscapeMaxSections) {
    return std::unexpected(tag_error("Invalid section count in .256 tag"));
  }
  const std::uint32_t table_offset = u32_at(bytes, kBitmapOffset);
  if ((table_offset & kLandscapeTopBit) != 0) return std::unexpected(tag_error("Invalid section offset in .256 tag"));
  if (n < kPaletteMinimum) return std::unexpected(tag_error("Palette offset exceeds file size"));

  LandscapeCollection out;
  const std::uint32_t colour_count = std::min<std::uint32_t>(u32_at(bytes, kCollectionHeaderSize), 256);
  out.colours.resize(colour_count);
  for (std::uint64_t i = 0; i < colour_count; ++i) {
    const std::uint64_t e = kCollectionHeaderSize + kColourEntriesStart + 8 * i;
    out.colours[i] = {u16_at(bytes, e), u16_at(bytes, e + 2), u16_at(bytes, e + 4)};
  }
  const std::vector<std::uint64_t> sections = landscape_section_offsets(bytes, section_count, table_offset);

  if (std::uint64_t{submesh_width} * submesh_height > kLandscapeMaxSubmeshes) {
    return std::unexpected(
        tag_error(fmt::format("Invalid landscape submesh dimensions {}x{}", submesh_width, submesh_height)));
  }
  if (submesh_width > kMaxPlaneSide) {
    return std::unexpected(tag_error(fmt::format("Landscape width overflow for submesh_w={}", submesh_width)));
  }
  if (submesh_height > kMaxPlaneSide) {
    return std::unexpected(tag_error(fmt::format("Landscape height overflow for submesh_h={}", submesh_height)));
  }

  out.width = submesh_width * kLandscapeBlockSize;
  out.height = submesh_height * kLandscapeBlockSize;
  const std::uint64_t area = std::uint64_t{submesh_width} * submesh_height * kBlockBytes;
  out.pixels.assign(static_cast<std::size_t>(area), 0);
  out.shading.assign(static_cast<std::size_t>(area), 255);
  const std::uint64_t stride = out.width;
  const auto usable = [&](std::uint64_t s) { return s < sections.size() && common::range_fits(n, sections[s], kBlockBytes); };
  for (std::uint64_t y = 0; y < submesh_height; ++y) {
    for (std::uint64_t x = 0; x < submesh_width; ++x) {
      const std::uint64_t k = y * submesh_width + x;
      const std::uint64_t to = y * kLandscapeBlockSize * stride + x * kLandscapeBlockSize;
      if (usable(2 * k)) copy_block(bytes, sections[2 * k], out.pixels, to, stride);
      if (usable(2 * k + 1)) copy_block(bytes, sections[2 * k + 1], out.shading, to, stride);
    }
  }

  const std::uint32_t remap_offset = u32_at(bytes, kRemapOffset);
  const std::uint64_t remap_at = kCollectionHeaderSize + remap_offset;
  if (u32_at(bytes, kRemapPresent) != 0 && (remap_offset & kLandscapeTopBit) == 0 && common::range_fits(n, remap_at, 256)) {
    std::array<std::uint8_t, 256> remap{};
    std::memcpy(remap.data(), bytes.data() + remap_at, remap.size());
    out.remap = remap;
  }
  return out;
}

std::vector<std::uint64_t> landscape_section_offsets(Bytes bytes, std::uint32_t section_count,
                                                     std::uint32_t table_offset) {
  const std::uint64_t n = bytes.size();
  const std::uint64_t table = kCollectionHeaderSize + std::uint64_t{table_offset};
  if (n < table) return {};
  const std::uint64_t count = std::min<std::uint64_t>(section_count, (n - table) / kBitmapReferenceSize);
  std::vector<std::uint64_t> offsets;
  offsets.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto offset = common::read_be<std::uint32_t>(bytes, table + kBitmapReferenceSize * i + 64);
    if (!offset) break;
    offsets.push_back(kCollectionHeaderSize + kSectionPixelStart + *offset);
  }
  return offsets;
}

std::vector<Rgb16> landscape_shading_table(std::uint32_t levels, std::span<const Rgb16> colours, std::size_t colour_count,
                                           const LandscapeShadingParams& params) {
  std::vector<Rgb16> table(std::size_t{levels} * 256);
  if (levels == 0) return table;
  const std::size_t n = std::min({colour_count, colours.size(), std::size_t{256}});
  const std::int64_t last = std::int64_t{levels} - 1;
  const std::int64_t split = (last * std::int64_t{params.split}) >> 16;
  for (std::int64_t i = 0; i < std::int64_t{levels}; ++i) {
    std::int64_t h = 0;
    const Rgb16* target = nullptr;
    if (i > split) {
      h = (i - split) * params.light_intensity / (last - split);
      target = &params.light_colour;
    } else {
      h = split == 0 ? 0 : params.dark_intensity * (split - i) / split;
      target = &params.dark_colour;
    }
    const std::int64_t weight = static_cast<std::int16_t>(h);
    for (std::size_t j = 0; j < n; ++j) {
      Rgb16& out = table[static_cast<std::size_t>(i) * 256 + j];
      for (std::size_t c = 0; c < 3; ++c) {
        const std::int64_t v = ((*target)[c] * weight + colours[j][c] * (256 - weight)) >> 8;
        // Values past the top saturate; below zero they keep their low 16 bits as computed.
        out[c] = v > 0xFFFE ? 0xFFFF : static_cast<std::uint16_t>(v);
      }
    }
  }
  return table;
}

std::vector<std::uint8_t> landscape_colours_rgb8(std::span<const Rgb16> colours) {
  std::vector<std::uint8_t> out;
  out.reserve(colours.size() * 3);
  for (const Rgb16& c : colours) {
    for (std::uint16_t v : c) out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

}  // namespace tamarack::tag
