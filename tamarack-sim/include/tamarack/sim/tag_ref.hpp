#pragma once
// The one rule for a tag reference inside tag bytes: four bytes kept in file order, where
// 0 and 0xFFFFFFFF name no tag.

#include <cstdint>
#include <optional>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::sim {

// The id at `offset` .. `offset` + 3 as stored; none for 0, all ones, or bytes past the end.
std::optional<common::TagId> read_tag_ref(common::Bytes bytes, std::uint64_t offset) noexcept;

// The id at `offset` with no test for an absent value (0 when the bytes do not reach it).
common::TagId read_tag_id(common::Bytes bytes, std::uint64_t offset) noexcept;

// Whether an id names a tag by the reference rule.
constexpr bool tag_ref_present(common::TagId id) noexcept { return id.be() != 0 && id.be() != 0xFFFFFFFFu; }

}  // namespace tamarack::sim
