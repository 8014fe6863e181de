#include "tamarack/tag/stli.hpp"

#include <optional>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/mac_roman.hpp"
#include "tamarack/tag/kel_version.hpp"

namespace tamarack::tag {

using common::Bytes;

namespace {

constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint64_t kMaxTableCount = 4095;

bool is_separator(std::uint8_t byte) noexcept { return byte == kNul || byte == kLf || byte == kCr; }

std::uint64_t table_value(Bytes bytes, std::uint64_t offset, std::uint64_t width) noexcept {
  return width == 2 ? common::be_or_zero<std::uint16_t>(bytes, offset) : common::be_or_zero<std::uint32_t>(bytes, offset);
}

// The strings of an offset table with `width`-byte entries, or nothing when the table is not
// valid for that width.
std::optional<StringList> offset_table_strings(Bytes bytes, std::uint64_t width) {
  const std::uint64_t size = bytes.size();
  if (size < width) return std::nullopt;
  const std::uint64_t count = table_value(bytes, 0, width);
  if (count < 1 || count > kMaxTableCount) return std::nullopt;
  const std::uint64_t header = width * (count + 1);
  if (size < header) return std::nullopt;

  std::vector<std::uint64_t> offsets;
  offsets.reserve(count + 1);
  std::uint64_t previous = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t offset = table_value(bytes, width * (i + 1), width);
    if (offset < previous || offset < header || offset > size) return std::nullopt;
    offsets.push_back(offset);
    previous = offset;
  }
  if (offsets.front() != header) return std::nullopt;
  offsets.push_back(size);

  StringList strings;
  strings.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t length = offsets[i + 1] - offsets[i];
    strings.push_back(common::mac_roman_field(bytes.subspan(offsets[i], length), length));
  }
  return strings;
}

}  // namespace

StringList string_list_decode(Bytes bytes) {
  if (bytes.empty()) return {};
  for (std::uint64_t width : {2u, 4u}) {
    if (auto strings = offset_table_strings(bytes, width)) return std::move(*strings);
  }
  StringList strings;
  for (const auto& line : split_string_list_lines(bytes)) strings.push_back(common::mac_roman_decode(line));
  return strings;
}

common::CommonResult<ByteStringList> kel_string_list_decode(common::TagId tag_id, std::uint16_t version, Bytes bytes) {
  if (version != kKelTagVersion) return std::unexpected(kel_version_error("stli", tag_id, version));
  return split_string_list_lines(bytes);
}

ByteStringList split_string_list_lines(Bytes bytes) {
  ByteStringList lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && !is_separator(bytes[i])) continue;
    if (i > start) lines.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(i));
    start = i + 1;
  }
  return lines;
}

ByteStringList dialog_text_decode(Bytes bytes) {
  std::size_t length = 0;
  while (length < bytes.size() && bytes[length] != kNul) ++length;
  ByteStringList lines;
  ByteString line;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte == kLf) {
      // Consecutive LFs make no empty entries.
      if (!line.empty()) lines.push_back(string_line_unescape(line));
      line.clear();
    } else if (byte == kCr) {
      lines.push_back(string_line_unescape(line));
      line.clear();
      if (i + 1 < length && bytes[i + 1] == kLf) ++i;
    } else {
      line.push_back(byte);
    }
  }
  if (!line.empty()) lines.push_back(string_line_unescape(line));
  return lines;
}

ByteString string_line_unescape(Bytes line) {
  ByteString out(line.begin(), line.end());
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '|') continue;
    if (out[i + 1] == 'r') {
      out[i] = kCr;
      out[i + 1] = kLf;
    }
    ++i;
  }
  return out;
}

ByteStringList string_list_lines(Bytes bytes) {
  ByteStringList lines;
  if (bytes.empty()) return lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != kCr) continue;
    lines.push_back(string_line_unescape(bytes.subspan(start, i - start)));
    start = i + 1;
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

std::string string_list_get(const StringList& list, std::uint64_t index) {
  return index < list.size() ? list[index] : std::string();
}

ByteString string_list_get(const ByteStringList& list, std::uint64_t index) {
  return index < list.size() ? list[index] : ByteString();
}

}  // namespace tamarack::tag
