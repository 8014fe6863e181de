#pragma once
// The checks first-game tag decoders share: their error form, which puts the tag kind in front
// of the message, and the bounds check of one section against the tag's data.

#include <cstdint>
#include <string_view>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"

namespace tamarack::tag {

// TagParse "KEL {kind}: {message}".
common::CommonError kel_tag_error(std::string_view kind, std::string_view message);

// Reads the section's offset and size (u32 each) at `position` and checks that the size is
// `count` records of `record_size` bytes and that the section ends within `data_size` bytes.
// "table at +{position}: {size} bytes for {count} records of {record_size}" or
// "table at +{position} ({offset}+{size}) past the data ({data_size})" (position and the second
// message's numbers in hexadecimal), under `kind`.
common::CommonResult<void> kel_table_check(std::string_view kind, common::Bytes tag, std::uint64_t position,
                                           std::uint64_t count, std::uint64_t record_size, std::uint64_t data_size);

}  // namespace tamarack::tag
