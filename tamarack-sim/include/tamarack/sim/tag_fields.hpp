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

// A scenery object's placement record joined with its 'obje' tag. Only the id, the kind and the
// two references have a known role; the other fields are named by the bytes they come from.
struct ObjectRecord {
  std::uint32_t id = 0;          // record bytes 0..3
  std::int32_t sum_value = 0;    // object tag i16 at 12 plus i16 at 14
  std::uint16_t kind = 0;        // record bytes 42..43
  std::array<std::int16_t, 10> values{};  // object tag i16 at 0 (its flag word), then 16, 18, ..., 32
  std::int16_t extra = 0;        // object tag i16 at 48
  std::int16_t record_value = 0; // record i16 at 52
  std::optional<std::uint32_t> first_ref;   // record u32 at 24
  std::optional<std::uint32_t> second_ref;  // record u32 at 28

  friend bool operator==(const ObjectRecord&, const ObjectRecord&) = default;
};

// Needs at least 54 bytes of record and 50 of object tag, else none.
std::optional<ObjectRecord> decode_object_record(std::span<const std::uint8_t> record,
                                                 std::span<const std::uint8_t> object_tag) noexcept;

// Packs the 16-bit words at bytes 100 (bits 0-15) and 102 (bits 32-47) with a flag in bit 16
// (byte 223 is 1 in a tag of at least 224 bytes); fields past the end read 0.
std::uint64_t tag_word_pair(std::span<const std::uint8_t> tag) noexcept;

}  // namespace tamarack::sim
