#include "tamarack/tag/header.hpp"

#include <bit>
#include <cstring>
#include <ostream>

#include <fmt/core.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/mac_roman.hpp"
#include "tamarack/common/utf8.hpp"

namespace tamarack::tag {
namespace {

FourCC fourcc_at(common::BeCursor& in) {
  std::array<std::uint8_t, 4> b{};
  in.copy_to(b);
  return FourCC(b);
}

// Decodes a row from exactly 64 bytes.
TagHeader tag_header_from_bytes(std::span<const std::uint8_t> bytes) {
  common::BeCursor in(bytes);
  TagHeader h;
  h.word_0 = in.u16();
  h.byte_2 = in.u8();
  h.byte_3 = in.u8();
  in.copy_to(h.name);
  h.tag_type = fourcc_at(in);
  h.tag_id = fourcc_at(in);
  h.data_offset = in.i32();
  h.data_size = in.i32();
  h.link_id = in.u32();
  h.version = in.u16();
  h.byte_58 = in.u8();
  h.byte_59 = in.u8();
  h.game_code = fourcc_at(in);
  return h;
}

}  // namespace

TagName::TagName(std::string_view text) {
  if (text.size() <= kSizeAt) {
    std::memcpy(bytes_.data(), text.data(), text.size());
    bytes_[kSizeAt] = static_cast<std::uint8_t>(text.size());
    return;
  }
  char* copy = new char[text.size()];
  std::memcpy(copy, text.data(), text.size());
  const std::uint64_t size = text.size();
  std::memcpy(bytes_.data(), &copy, sizeof copy);
  std::memcpy(bytes_.data() + 8, &size, sizeof size);
  bytes_[kSizeAt] = kOnHeap;
}

TagName::TagName(const TagName& other) : bytes_(other.bytes_) {
  if (other.on_heap()) {
    bytes_[kSizeAt] = 0;
    *this = TagName(other.view());
  }
}

TagName::TagName(TagName&& other) noexcept : bytes_(other.bytes_) { other.bytes_[kSizeAt] = 0; }

TagName& TagName::operator=(const TagName& other) {
  if (this != &other) *this = TagName(other);
  return *this;
}

TagName& TagName::operator=(TagName&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = other.bytes_;
    other.bytes_[kSizeAt] = 0;
  }
  return *this;
}

void TagName::release() noexcept {
  if (on_heap()) delete[] heap_pointer();
  bytes_[kSizeAt] = 0;
}

const char* TagName::heap_pointer() const noexcept {
  const char* pointer = nullptr;
  std::memcpy(&pointer, bytes_.data(), sizeof pointer);
  return pointer;
}

std::size_t TagName::heap_size() const noexcept {
  std::uint64_t size = 0;
  std::memcpy(&size, bytes_.data() + 8, sizeof size);
  return static_cast<std::size_t>(size);
}

void TagName::take_decoded(std::span<const std::uint8_t, 32> field) {
  bytes_[kSizeAt] = 0;  // nothing held yet
  *this = TagName(std::string_view(tag_name_text(field)));
}

std::ostream& operator<<(std::ostream& out, const TagName& name) { return out << name.view(); }

TagRowFields tag_row_fields(const TagHeader& row) noexcept {
  return {row.link_id, row.game_code, row.word_0, row.version, row.byte_2, row.byte_3, row.byte_58, row.byte_59};
}

std::string tag_name_text(std::span<const std::uint8_t, 32> name) { return common::mac_roman_field(name, name.size()); }

std::string archive_name_text(const ArchiveHeader& header) {
  return common::mac_roman_field(header.name, header.name.size());
}

std::string archive_description_text(const ArchiveHeader& header) {
  return common::mac_roman_field(header.description, header.description.size());
}

ArchiveHeader archive_header_from_bytes(std::span<const std::uint8_t, kArchiveHeaderSize> bytes) {
  common::BeCursor in(bytes);
  ArchiveHeader h;
  h.archive_type = in.u16();
  h.version = in.u16();
  in.copy_to(h.name);
  in.copy_to(h.description);
  h.entry_tag_count = in.u16();
  h.tag_count = in.u16();
  h.checksum = in.u32();
  h.word_108 = in.u32();
  h.archive_size = in.u32();
  h.header_checksum = in.u32();
  h.word_120 = in.u32();
  h.game_code = fourcc_at(in);
  return h;
}

CommonResult<ArchiveHeader> read_tag_archive_header(ReadSeek& stream) {
  std::array<std::uint8_t, kArchiveHeaderSize> bytes{};
  if (auto read = stream.read_exact(bytes); !read) return std::unexpected(read.error());
  return archive_header_from_bytes(bytes);
}

CommonResult<ArchiveHeader> read_tag_archive_header_file(const std::string& path) {
  auto stream = common::open_file_stream(path);
  if (!stream) return std::unexpected(stream.error());
  return read_tag_archive_header(**stream);
}

CommonResult<TagHeader> tag_header_read(ReadSeek& stream) {
  std::array<std::uint8_t, kTagHeaderSize> bytes{};
  if (auto read = stream.read_exact(bytes); !read) return std::unexpected(read.error());
  return tag_header_from_bytes(bytes);
}

CommonResult<TagHeader> tag_header_parse(std::span<const std::uint8_t> bytes, std::size_t& cursor) {
  if (!common::range_fits(bytes.size(), cursor, kTagHeaderSize)) {
    cursor = bytes.size();
    return std::unexpected(CommonError::unexpected_eof());
  }
  TagHeader h = tag_header_from_bytes(bytes.subspan(cursor, kTagHeaderSize));
  cursor += kTagHeaderSize;
  return h;
}

CommonResult<KelTagHeader> kel_tag_header_parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kTagHeaderSize) {
    return std::unexpected(CommonError::tag_parse(fmt::format("KEL tag header needs 64 bytes, got {}", bytes.size())));
  }
  common::BeCursor in(bytes.first(kTagHeaderSize));
  KelTagHeader h;
  in.copy_to(h.raw_name);
  h.tag_type = fourcc_at(in);
  h.tag_id = fourcc_at(in);
  for (auto& word : h.words) word = in.u16();
  h.data_offset = in.u32();
  h.data_size = in.u32();
  h.word_56 = in.u32();
  const FourCC signature = fourcc_at(in);
  if (signature != kGameCodeGald) {
    const auto& b = signature.bytes();
    return std::unexpected(CommonError::invalid_magic(
        "gald", common::utf8_lossy(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()))));
  }
  h.name = tag_name_text(h.raw_name);
  return h;
}

TagHeader tag_header_from_kel(const KelTagHeader& row, std::uint32_t data_offset, std::uint32_t data_size) {
  TagHeader h;
  h.name = row.raw_name;
  h.tag_type = row.tag_type;
  h.tag_id = row.tag_id;
  h.data_offset = static_cast<std::int32_t>(data_offset);
  h.data_size = static_cast<std::int32_t>(data_size);
  h.link_id = row.word_56;
  h.game_code = kGameCodeGald;
  h.version = row.words[1];
  return h;
}

}  // namespace tamarack::tag
