#pragma once
// Fixed-layout big-endian reads of tag bytes that several simulation parts share.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tamarack::sim {

// The first 40 bytes as twenty big-endian 16-bit values ('form' info, formation parameters);
// none when fewer than 40 bytes are given.
std::optional<std::array<std::uint16_t, 20>> decode_be16_table(std::span<const std::uint8_t> bytes) noexcept;

// A scenery object's placement record joined with its 'obje' tag.
struct ObjectRecord {
  std::uint32_t id = 0;
  std::int32_t sum_value = 0;
  std::uint16_t kind = 0;
  std::array<std::int16_t, 10> values{};
  std::int16_t extra = 0;
  std::int16_t record_value = 0;
  std::optional<std::uint32_t> first_ref;
  std::optional<std::uint32_t> second_ref;

  friend bool operator==(const ObjectRecord&, const ObjectRecord&) = default;
};

// Needs at least 54 bytes of record and 50 of object tag, else none.
std::optional<ObjectRecord> decode_object_record(std::span<const std::uint8_t> record,
                                                 std::span<const std::uint8_t> object_tag) noexcept;

// Packs the 16-bit words at bytes 100 (bits 0-15) and 102 (bits 32-47) with a flag in bit 16
// (byte 223 is 1 in a tag of at least 224 bytes); fields past the end read 0.
std::uint64_t tag_word_pair(std::span<const std::uint8_t> tag) noexcept;

}  // namespace tamarack::sim
