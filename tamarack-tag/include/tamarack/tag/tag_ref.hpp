#pragma once
// Optional tag references inside tags: a four-byte id kept as stored, present or absent by one
// of two rules (each field's decoder says which).

#include <optional>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

using common::FourCC;
using common::TagId;

// Plain rule: absent when the 32-bit value is 0 or 0xFFFFFFFF.
constexpr bool tag_ref_is_present(const TagId& id) noexcept {
  return id.be() != 0 && id.be() != 0xFFFFFFFFu;
}

// Printable rule: present by the plain rule and every byte in 0x20..0x7E (byte order does not
// matter to it).
constexpr bool tag_ref_is_valid(const TagId& id) noexcept {
  if (!tag_ref_is_present(id)) return false;
  for (std::uint8_t b : id.bytes()) {
    if (b < 0x20 || b > 0x7E) return false;
  }
  return true;
}

constexpr std::optional<TagId> plain_tag_ref(const TagId& id) noexcept {
  return tag_ref_is_present(id) ? std::optional<TagId>(id) : std::nullopt;
}

constexpr std::optional<TagId> printable_tag_ref(const TagId& id) noexcept {
  return tag_ref_is_valid(id) ? std::optional<TagId>(id) : std::nullopt;
}

// The four bytes at `offset` of a tag as an id, kept as stored; zero when they do not fit.
constexpr TagId tag_id_at(common::Bytes bytes, std::uint64_t offset) noexcept {
  return TagId::from_be(common::be_or_zero<std::uint32_t>(bytes, offset));
}

constexpr std::optional<TagId> plain_tag_ref_at(common::Bytes bytes, std::uint64_t offset) noexcept {
  return plain_tag_ref(tag_id_at(bytes, offset));
}

constexpr std::optional<TagId> printable_tag_ref_at(common::Bytes bytes, std::uint64_t offset) noexcept {
  return printable_tag_ref(tag_id_at(bytes, offset));
}

}  // namespace tamarack::tag
