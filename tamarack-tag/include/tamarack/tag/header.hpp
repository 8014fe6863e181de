#pragma once
// The on-disk records of tag files: archive headers, tag-table rows and the entry tags that list
// an archive's maps, with their readers and the text rule of their name fields.

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "tamarack/common/error.hpp"
#include "tamarack/common/file_access.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

using common::CommonError;
using common::CommonResult;
using common::FourCC;
using common::ReadSeek;
using common::TagId;

inline constexpr std::size_t kArchiveHeaderSize = 128;
inline constexpr std::size_t kTagHeaderSize = 64;
inline constexpr std::size_t kEntryTagSize = 112;

// The two game codes of a monolithic archive and the code of every row in it.
inline constexpr FourCC kGameCodeGld2 = FourCC("gld2");
inline constexpr FourCC kGameCodeDng2 = FourCC("dng2");
// The first game's row signature.
inline constexpr FourCC kGameCodeGald = FourCC("gald");

// Bytes 0-127 of a monolithic archive (synthesized for .gor files and in-memory archives).
// `word_108` and `word_120` are named by their offsets: nothing gives them a meaning.
struct ArchiveHeader {
  std::uint16_t archive_type = 0;
  std::uint16_t version = 0;
  std::array<std::uint8_t, 32> name{};
  std::array<std::uint8_t, 64> description{};
  std::uint16_t entry_tag_count = 0;
  std::uint16_t tag_count = 0;
  // The stored checksums, read big-endian; carried, never verified.
  std::uint32_t checksum = 0;
  std::uint32_t word_108 = 0;
  std::uint32_t archive_size = 0;
  std::uint32_t header_checksum = 0;
  std::uint32_t word_120 = 0;
  FourCC game_code;

  friend bool operator==(const ArchiveHeader&, const ArchiveHeader&) = default;
};

// One 112-byte entry tag (the writer lists an archive's maps with them).
struct EntryTag {
  std::array<std::uint8_t, 32> name{};
  std::array<std::uint8_t, 64> title{};
  TagId entry_id;
  std::array<std::uint8_t, 12> carried{};

  friend bool operator==(const EntryTag&, const EntryTag&) = default;
};

// A 64-byte tag-table row of a monolithic archive, or the head of a loose tag file.
// The fields named by their offsets (`word_0`, `byte_2`, ...) are carried: nothing gives them a
// meaning.
struct TagHeader {
  std::array<std::uint8_t, 32> name{};
  FourCC tag_type;
  TagId tag_id;
  std::int32_t data_offset = 0;
  std::int32_t data_size = 0;
  std::uint32_t link_id = 0;
  FourCC game_code;
  std::uint16_t word_0 = 0;
  std::uint16_t version = 0;
  std::uint8_t byte_2 = 0;
  std::uint8_t byte_3 = 0;
  std::uint8_t byte_58 = 0;
  std::uint8_t byte_59 = 0;

  friend bool operator==(const TagHeader&, const TagHeader&) = default;
};

// A parsed 64-byte first-game row (.gor tables and the first game's loose tag files).
// `word_56` is named by its offset: nothing gives it a meaning.
struct KelTagHeader {
  std::string name;  // the name text
  std::array<std::uint8_t, 32> raw_name{};
  FourCC tag_type;
  TagId tag_id;
  std::uint32_t data_offset = 0;
  std::uint32_t data_size = 0;
  std::uint32_t word_56 = 0;
  std::array<std::uint16_t, 4> words{};  // bytes 40-47; the second is the tag's version

  friend bool operator==(const KelTagHeader&, const KelTagHeader&) = default;
};

// The text of a tag's name: held in place up to 31 bytes (every name the games write), else on
// the heap, so that opening an archive allocates nothing per tag.
class TagName {
 public:
  TagName() noexcept : bytes_{} {}
  TagName(std::string_view text);  // NOLINT(google-explicit-constructor): names are assigned text
  TagName(const std::string& text) : TagName(std::string_view(text)) {}  // NOLINT(google-explicit-constructor)
  TagName(const char* text) : TagName(std::string_view(text)) {}         // NOLINT(google-explicit-constructor)
  TagName(const TagName& other);
  TagName(TagName&& other) noexcept;
  TagName& operator=(const TagName& other);
  TagName& operator=(TagName&& other) noexcept;
  ~TagName() {
    if (on_heap()) release();
  }

  // The text of a 32-byte name field (tag_name_text), decoded without a temporary string.
  // Inline: archive readers build one a row.
  TagName(std::span<const std::uint8_t, 32> field) {  // NOLINT(google-explicit-constructor): entries are built in place
    if (!take_ascii(field)) take_decoded(field);
  }

  std::string_view view() const noexcept {
    if (on_heap()) return {heap_pointer(), heap_size()};
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_[kSizeAt]};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
  std::string str() const { return std::string(view()); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }

  friend bool operator==(const TagName& a, const TagName& b) noexcept { return a.view() == b.view(); }
  template <typename Text>
    requires std::convertible_to<const Text&, std::string_view>
  friend bool operator==(const TagName& a, const Text& b) noexcept {
    return a.view() == std::string_view(b);
  }

 private:
  static constexpr std::size_t kSizeAt = 31;  // the last byte: the length in place, or kOnHeap
  static constexpr std::uint8_t kOnHeap = 0xFF;

  bool on_heap() const noexcept { return bytes_[kSizeAt] == kOnHeap; }

  // Holds the field as it is when its text is plain ASCII (which Mac OS Roman leaves unchanged)
  // of at most 31 bytes: both halves are scanned at once for the first zero byte and for bytes
  // of 0x80 and above before it. False, with nothing held, otherwise.
  bool take_ascii(std::span<const std::uint8_t, 32> field) noexcept {
#if defined(__SSE2__)
    using Half = char __attribute__((vector_size(16)));
    Half low;
    Half high;
    std::memcpy(&low, field.data(), sizeof low);
    std::memcpy(&high, field.data() + 16, sizeof high);
    const Half zero{};
    const auto zeros = static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(low == zero)) |
                       (static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(high == zero)) << 16);
    const auto top_bits = static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(low)) |
                          (static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(high)) << 16);
    const auto length = static_cast<unsigned>(std::countr_zero(zeros));  // 32 without a zero byte
    if (length > kSizeAt || (top_bits & ((1u << length) - 1)) != 0) return false;
    std::memcpy(bytes_.data(), &low, sizeof low);
    std::memcpy(bytes_.data() + 16, &high, sizeof high);
    bytes_[kSizeAt] = static_cast<std::uint8_t>(length);
    return true;
#else
    (void)field;
    return false;
#endif
  }
  // Holds the field's decoded text (tag_name_text); slow, for names with other letters.
  void take_decoded(std::span<const std::uint8_t, 32> field);
  const char* heap_pointer() const noexcept;
  std::size_t heap_size() const noexcept;
  void release() noexcept;

  // Not cleared by the field constructor, which writes all of it (or its size byte first).
  alignas(8) std::array<std::uint8_t, 32> bytes_;
};

std::ostream& operator<<(std::ostream& out, const TagName& name);

// The fields of a tag-table row that an entry keeps besides its name, key and range, so that no
// entry holds its row twice. Those named by their offsets are carried, as in TagHeader.
struct TagRowFields {
  std::uint32_t link_id = 0;
  FourCC game_code;
  std::uint16_t word_0 = 0;
  std::uint16_t version = 0;
  std::uint8_t byte_2 = 0;
  std::uint8_t byte_3 = 0;
  std::uint8_t byte_58 = 0;
  std::uint8_t byte_59 = 0;

  friend bool operator==(const TagRowFields&, const TagRowFields&) = default;
};

// The row fields of a row header.
TagRowFields tag_row_fields(const TagHeader& row) noexcept;

// One tag of a loaded archive.
struct TagEntry {
  TagName name;
  std::uint64_t position = 0;  // row in its table
  TagRowFields header;
  FourCC tag_type;
  TagId tag_id;
  std::uint32_t data_offset = 0;
  std::uint32_t data_size = 0;
  // 0: the archive's own source; N: its N-th extra file.
  std::uint32_t file_index = 0;

  friend bool operator==(const TagEntry&, const TagEntry&) = default;
};

// Name fields: the bytes before the first zero byte, as Mac OS Roman.
std::string tag_name_text(std::span<const std::uint8_t, 32> name);
std::string archive_name_text(const ArchiveHeader& header);
std::string archive_description_text(const ArchiveHeader& header);

// The 128-byte header from the stream's current position; a short file fails with the stream's
// end-of-file error.
CommonResult<ArchiveHeader> read_tag_archive_header(ReadSeek& stream);
// The same from the start of a file opened directly with the operating system (folders that are
// listed outside the file-access provider).
CommonResult<ArchiveHeader> read_tag_archive_header_file(const std::string& path);
// Decodes a header from at least 128 bytes.
ArchiveHeader archive_header_from_bytes(std::span<const std::uint8_t, kArchiveHeaderSize> bytes);

CommonResult<TagHeader> tag_header_read(ReadSeek& stream);
// Parses 64 bytes at `cursor` and moves it on by 64; with fewer left, fails with the end-of-file
// error and moves the cursor to the end.
CommonResult<TagHeader> tag_header_parse(std::span<const std::uint8_t> bytes, std::size_t& cursor);

// "KEL tag header needs 64 bytes, got {}", or InvalidMagic expecting "gald" at bytes 60-63.
CommonResult<KelTagHeader> kel_tag_header_parse(std::span<const std::uint8_t> bytes);

// The row header a .gor row or a first-game loose tag carries once loaded, with its data at
// `data_offset` and `data_size`.
TagHeader tag_header_from_kel(const KelTagHeader& row, std::uint32_t data_offset, std::uint32_t data_size);

}  // namespace tamarack::tag
