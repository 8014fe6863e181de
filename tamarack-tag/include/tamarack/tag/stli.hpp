#pragma once
// String lists (`stli`): the interface's texts, read into decoded strings or kept as Mac Roman
// byte lines for the font code, which draws those bytes directly.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

// Decoded strings in tag order; an empty list is valid.
using StringList = std::vector<std::string>;
// Mac Roman byte strings, not decoded, in tag order.
using ByteString = std::vector<std::uint8_t>;
using ByteStringList = std::vector<ByteString>;

// The offset table (2-byte entries, then 4-byte entries); a tag that holds neither is cut at
// NUL, LF and CR. Never fails.
StringList string_list_decode(std::span<const std::uint8_t> bytes);

// The first game's lists: version 1 is cut at NUL, LF and CR; any other version fails with
// "KEL stli '{id}': version {version}, the KEL 1.5 reader knows 1".
common::CommonResult<ByteStringList> kel_string_list_decode(common::TagId tag_id, std::uint16_t version,
                                                            std::span<const std::uint8_t> bytes);

// The non-empty pieces between NUL, LF and CR bytes, in order. Shared by the string-list
// readers, the HUD and the dialog runtime's string caches.
ByteStringList split_string_list_lines(std::span<const std::uint8_t> bytes);
// The string-list readers' name for the same cut.
inline ByteStringList string_list_split(std::span<const std::uint8_t> bytes) { return split_string_list_lines(bytes); }

// Dialog item texts: the bytes before the first zero byte, cut at LF (no empty lines) and at CR
// (empty lines kept; CR LF is one break), each line unescaped.
ByteStringList dialog_text_decode(std::span<const std::uint8_t> bytes);

// `|r` becomes CR LF; every other `|` pair is copied unchanged. Same length as the input.
ByteString string_line_unescape(std::span<const std::uint8_t> line);

// Cut at every CR (empty pieces kept), each piece unescaped; one trailing empty piece dropped.
ByteStringList string_list_lines(std::span<const std::uint8_t> bytes);

// The entry at `index`, or the empty string past the end.
std::string string_list_get(const StringList& list, std::uint64_t index);
ByteString string_list_get(const ByteStringList& list, std::uint64_t index);

}  // namespace tamarack::tag
