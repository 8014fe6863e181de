#pragma once
// Reads an archive file's tables (headers and tag rows, never tag data) from a seekable stream:
// monolithic archives of the second and third games and the first game's .gor archives.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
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

// Open-addressing map from (class, id) to the first entry with that key; a lookup allocates
// nothing. Slots hold positions and a hash check, not keys: a lookup compares the key of the one
// entry it lands on, which its caller reads next anyway.
class TagIndex {
 public:
  TagIndex() = default;
  // Empty, with room for `capacity` entries.
  explicit TagIndex(std::size_t capacity);
  explicit TagIndex(std::span<const TagEntry> entries);

  // Adds entries[position], the next entry after those added before, unless an earlier entry
  // holds its key: the first row of a key wins. Inline: readers call it once a row.
  void add(std::span<const TagEntry> entries, std::size_t position) noexcept {
    const TagEntry& entry = entries[position];
    const std::uint64_t key = key_of(entry);
    const std::size_t mask = slots_.size() - 1;
    const auto check = check_of(key);
    ++size_;
    for (std::size_t at = slot_of(key);; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.position_plus_one == 0) {
        slot = Slot{check, static_cast<std::uint32_t>(position + 1)};
        return;
      }
      // A later row of a key stops at the earlier one's slot.
      if (slot.check == check && key_of(entries[slot.position_plus_one - 1]) == key) return;
    }
  }
  // The position in `entries`, which must be the entries the index was built over.
  std::optional<std::size_t> find(std::span<const TagEntry> entries, FourCC tag_type, TagId tag_id) const noexcept;
  // How many entries were added.
  std::size_t size() const noexcept { return size_; }

 private:
  struct Slot {
    std::uint32_t check;
    std::uint32_t position_plus_one;  // 0 marks an empty slot
  };

  static std::uint64_t key_of(const TagEntry& entry) noexcept {
    return (std::uint64_t{entry.tag_type.be()} << 32) | entry.tag_id.be();
  }
  std::size_t slot_of(std::uint64_t key) const noexcept {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  static std::uint32_t check_of(std::uint64_t key) noexcept {
    return static_cast<std::uint32_t>((key * 0xC2B2AE3D27D4EB4Full) >> 32);
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  unsigned shift_ = 64;
};

struct ArchiveTables {
  std::vector<EntryTag> entry_tags;
  std::vector<TagEntry> entries;  // table order
  ArchiveHeader header;
  ArchiveOrigin origin = ArchiveOrigin::Monolith;
  // Over `entries` when the reader built it as it read them; empty otherwise.
  TagIndex index;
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
