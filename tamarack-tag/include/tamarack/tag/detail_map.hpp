#pragma once
// Ground detail of base-game maps: the detail map tag (`dmap`), which assigns detail textures to
// the landscape with one sample per mesh cell through a 128-entry table and two run-length coded
// sample streams, and the detail texture tag (`dtex`), a header around one detail-codec picture.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/tag/detail_codec.hpp"

namespace tamarack::tag {

inline constexpr std::size_t kDetailMapEntryCount = 128;
inline constexpr std::size_t kDetailMapEntrySize = 64;

struct DetailMapEntry {
  std::string name;
  std::array<std::uint8_t, kDetailMapEntrySize> raw{};
  std::optional<common::TagId> texture_id;  // absent for FF FF FF FF
  std::array<std::uint8_t, 4> params{};     // byte 0 is the texture's scale

  friend bool operator==(const DetailMapEntry&, const DetailMapEntry&) = default;
};

struct DetailMap {
  std::uint32_t width = 0;   // samples per row
  std::uint32_t height = 0;  // rows
  std::vector<std::uint8_t> index_map;  // width x height entry indices, row-major
  std::vector<std::uint8_t> pair_map;   // width x height x 2 entry indices
  std::vector<DetailMapEntry> entries;  // 128, in table order
  std::uint32_t index_offset = 0;
  std::uint32_t index_extra = 0;
  std::uint32_t pair_offset = 0;
  std::uint32_t pair_extra = 0;
  std::uint32_t table_offset = 0;
  std::uint32_t table_extra = 0;
};

struct DetailTexture {
  std::array<std::uint8_t, 16> header{};
  std::vector<std::uint8_t> payload;  // one detail-codec stream
};

CommonResult<DetailMap> detail_map_decode(common::Bytes bytes);

// Never fails; 0xFF 0xFF 0xFF 0xFF followed by 60 zero bytes makes the empty entry.
DetailMapEntry detail_map_entry_parse(std::span<const std::uint8_t, kDetailMapEntrySize> entry);

// Exactly `count` bytes from the (value, run length - 1) pairs at `position`. A stream that
// cannot make `count` bytes from what is left fails before anything is allocated.
CommonResult<std::vector<std::uint8_t>> detail_map_rle_decode(common::Bytes bytes, std::uint64_t position,
                                                              std::uint64_t count);

CommonResult<DetailTexture> detail_texture_read(common::Bytes bytes);
CommonResult<DetailImage> detail_texture_decode(const DetailTexture& texture);

}  // namespace tamarack::tag
