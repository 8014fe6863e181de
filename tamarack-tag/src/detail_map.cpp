// Detail map and detail texture tags.

#include "tamarack/tag/detail_map.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "tamarack/common/mac_roman.hpp"

namespace tamarack::tag {

namespace {

constexpr std::uint64_t kMapHeaderSize = 256;
constexpr std::uint64_t kWidth = 0;
constexpr std::uint64_t kHeight = 4;
constexpr std::uint64_t kIndexOffset = 8;
constexpr std::uint64_t kIndexExtra = 12;
constexpr std::uint64_t kPairOffset = 16;
constexpr std::uint64_t kPairExtra = 20;
constexpr std::uint64_t kTableOffset = 24;
constexpr std::uint64_t kTableExtra = 28;
constexpr std::uint64_t kTableSize = kDetailMapEntryCount * kDetailMapEntrySize;
constexpr std::size_t kEntryNameAt = 32;
constexpr std::size_t kEntryNameSize = 32;

constexpr std::uint64_t kTextureHeaderSize = 20;
constexpr std::uint64_t kPayloadLengthAt = 16;

constexpr std::uint32_t kTopBit = 0x80000000u;
// Past this many bytes left the up-front size test is not needed: no count can exceed them.
constexpr std::uint64_t kRleCheckLimit = std::uint64_t{1} << 57;
constexpr std::uint64_t kMaxRunBytes = 256;

common::CommonError map_error(std::string message) { return common::CommonError::tag_parse(std::move(message)); }

std::uint32_t map_u32_at(common::Bytes b, std::uint64_t at) { return common::be_or_zero<std::uint32_t>(b, at); }

// Offsets and sizes with the top bit set are refused; the message shows them as negative.
std::int32_t as_signed(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// A stream offset: refused with its top bit set.
CommonResult<std::uint32_t> stream_offset(common::Bytes bytes, std::uint64_t at) {
  const std::uint32_t offset = map_u32_at(bytes, at);
  if ((offset & kTopBit) != 0) return std::unexpected(map_error(fmt::format("dmap: offset {}", as_signed(offset))));
  return offset;
}

}  // namespace

DetailMapEntry detail_map_entry_parse(std::span<const std::uint8_t, kDetailMapEntrySize> entry) {
  DetailMapEntry out;
  std::copy(entry.begin(), entry.end(), out.raw.begin());
  const bool no_texture = std::all_of(entry.begin(), entry.begin() + 4, [](std::uint8_t b) { return b == 0xFF; });
  if (!no_texture) out.texture_id = common::FourCC::from_bytes(entry.data());
  std::copy(entry.begin() + 4, entry.begin() + 8, out.params.begin());
  out.name = common::mac_roman_field(entry.subspan(kEntryNameAt, kEntryNameSize), kEntryNameSize);
  return out;
}

CommonResult<std::vector<std::uint8_t>> detail_map_rle_decode(common::Bytes bytes, std::uint64_t position,
                                                              std::uint64_t count) {
  const std::uint64_t length = bytes.size();
  const std::uint64_t left = position < length ? length - position : 0;
  // Each pair makes at most 256 bytes: refuse a stream that cannot fill its output before the
  // output is allocated.
  if (left < kRleCheckLimit && (left & ~std::uint64_t{1}) * (kMaxRunBytes / 2) < count) {
    return std::unexpected(map_error(fmt::format("dmap: RLE stream at {:#x} cannot produce {} bytes", position, count)));
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
  std::uint64_t written = 0;
  while (written < count) {
    if (position > std::numeric_limits<std::uint64_t>::max() - 2) {
      return std::unexpected(map_error(fmt::format("dmap: RLE stream at {:#x} overflow", position)));
    }
    if (position + 2 > length) {
      return std::unexpected(map_error(fmt::format("dmap: RLE stream at {:#x} ends early", position)));
    }
    const std::uint8_t value = bytes[static_cast<std::size_t>(position)];
    const std::uint64_t run = std::min<std::uint64_t>(std::uint64_t{bytes[static_cast<std::size_t>(position + 1)]} + 1,
                                                      count - written);
    std::memset(out.data() + written, value, static_cast<std::size_t>(run));
    written += run;
    position += 2;
  }
  return out;
}

CommonResult<DetailMap> detail_map_decode(common::Bytes bytes) {
  const std::uint64_t length = bytes.size();
  if (length < kMapHeaderSize) return std::unexpected(map_error("dmap: shorter than its header"));
  DetailMap map;
  map.width = map_u32_at(bytes, kWidth);
  map.height = map_u32_at(bytes, kHeight);
  if (((map.width | map.height) & kTopBit) != 0) {
    return std::unexpected(
        map_error(fmt::format("dmap: size {} x {}", as_signed(map.width), as_signed(map.height))));
  }
  auto table = stream_offset(bytes, kTableOffset);
  if (!table) return std::unexpected(table.error());
  if (length < std::uint64_t{*table} + kTableSize) return std::unexpected(map_error("dmap: entry table past the end"));
  map.entries.reserve(kDetailMapEntryCount);
  for (std::size_t i = 0; i < kDetailMapEntryCount; ++i) {
    map.entries.push_back(
        detail_map_entry_parse(bytes.subspan(*table + i * kDetailMapEntrySize).first<kDetailMapEntrySize>()));
  }

  const std::uint64_t samples = std::uint64_t{map.width} * map.height;
  auto index_offset = stream_offset(bytes, kIndexOffset);
  if (!index_offset) return std::unexpected(index_offset.error());
  auto index_map = detail_map_rle_decode(bytes, *index_offset, samples);
  if (!index_map) return std::unexpected(index_map.error());
  auto pair_offset = stream_offset(bytes, kPairOffset);
  if (!pair_offset) return std::unexpected(pair_offset.error());
  auto pair_map = detail_map_rle_decode(bytes, *pair_offset, samples * 2);
  if (!pair_map) return std::unexpected(pair_map.error());

  map.index_map = std::move(*index_map);
  map.pair_map = std::move(*pair_map);
  map.index_offset = *index_offset;
  map.index_extra = map_u32_at(bytes, kIndexExtra);
  map.pair_offset = *pair_offset;
  map.pair_extra = map_u32_at(bytes, kPairExtra);
  map.table_offset = *table;
  map.table_extra = map_u32_at(bytes, kTableExtra);
  return map;
}

CommonResult<DetailTexture> detail_texture_read(common::Bytes bytes) {
  if (bytes.size() < kTextureHeaderSize) return std::unexpected(map_error("dtex: shorter than its header"));
  // The one little-endian length among the tag fields.
  const std::uint32_t payload_length = common::le_or_zero<std::uint32_t>(bytes, kPayloadLengthAt);
  if ((payload_length & kTopBit) != 0 || kTextureHeaderSize + payload_length > bytes.size()) {
    return std::unexpected(map_error(fmt::format("dtex: {} bytes past the end", as_signed(payload_length))));
  }
  DetailTexture texture;
  std::copy(bytes.begin(), bytes.begin() + 16, texture.header.begin());
  const auto payload = bytes.subspan(kTextureHeaderSize, payload_length);
  texture.payload.assign(payload.begin(), payload.end());
  return texture;
}

CommonResult<DetailImage> detail_texture_decode(const DetailTexture& texture) {
  return detail_codec_decode(texture.payload);
}

}  // namespace tamarack::tag
