#pragma once
// Reads an archive file's tables (headers and tag rows, never tag data) from a seekable stream:
// monolithic archives of the second and third games and the first game's .gor archives.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/tag/header.hpp"

namespace tamarack::tag {

// Where an archive's tables came from.
enum class ArchiveOrigin : std::uint8_t {
  Monolith = 0,  // a monolithic file, or built from second- or third-game loose tags
  Gor = 1,       // a first-game .gor file
  KelLoose = 2,  // built from first-game loose tags
};

struct ArchiveTables {
  std::vector<EntryTag> entry_tags;
  std::vector<TagEntry> entries;  // table order
  ArchiveHeader header;
  ArchiveOrigin origin = ArchiveOrigin::Monolith;
};

// Bytes 0-63 of a .gor archive.
struct GorHeader {
  std::uint16_t archive_type = 0;
  std::uint16_t version = 0;
  std::array<std::uint8_t, 32> name{};
  std::uint32_t checksum = 0;
  std::uint32_t table_offset = 0;
  std::uint16_t tag_count = 0;
  std::uint16_t row_size = 0;
  std::uint16_t word_48 = 0;
};

struct GorProbe {
  GorHeader head;
  std::string name;      // the head's name text
  std::uint64_t length;  // the stream's length
};

struct GorArchive {
  GorProbe probe;
  std::vector<KelTagHeader> rows;
};

// A .gor head is one whose table, of 64-byte rows from `table_offset` (at least 64), ends the
// file exactly. Nothing (not a .gor) otherwise; seek and read failures are errors.
CommonResult<std::optional<GorProbe>> gor_header_probe(ReadSeek& stream);
// The probe and the table's rows; the first row that does not parse fails the read.
CommonResult<std::optional<GorArchive>> gor_archive_read(ReadSeek& stream);

// Every row's data lies between the file's 128-byte prefix and its table; a table that points
// elsewhere indexes loose tag files instead of holding tags.
bool gor_rows_hold_data(const GorArchive& gor) noexcept;

// `count` 112-byte entry tags from the stream's position.
CommonResult<std::vector<EntryTag>> read_entry_tags(ReadSeek& stream, std::uint16_t count);

// Monolithic first, then .gor, else InvalidMagic expecting "dng2 or gld2". Tag ranges are not
// compared with the file's length here: reading a tag checks its range.
CommonResult<ArchiveTables> archive_read_tables(ReadSeek& stream);

}  // namespace tamarack::tag
