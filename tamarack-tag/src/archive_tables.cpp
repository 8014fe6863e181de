#include "tamarack/tag/archive_tables.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fmt/core.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/mac_roman.hpp"

namespace tamarack::tag {
namespace {

using common::IoError;
using common::SeekFrom;

constexpr std::uint64_t kGorHeaderSize = 64;
// A .gor row's data must lie between the file's 128-byte prefix and its table.
constexpr std::uint64_t kGorDataStart = 128;

std::expected<void, CommonError> seek_to(ReadSeek& stream, std::uint64_t position) {
  if (auto at = stream.seek(SeekFrom::Start, static_cast<std::int64_t>(position)); !at) {
    return std::unexpected(at.error());
  }
  return {};
}

GorHeader gor_header_from_bytes(std::span<const std::uint8_t> bytes) {
  common::BeCursor in(bytes);
  GorHeader h;
  h.archive_type = in.u16();
  h.version = in.u16();
  in.copy_to(h.name);
  h.checksum = in.u32();
  h.table_offset = in.u32();
  h.tag_count = in.u16();
  h.row_size = in.u16();
  h.word_48 = in.u16();
  return h;
}

using Row = std::span<const std::uint8_t, kTagHeaderSize>;

// A big-endian field of a row; its place is checked against the row's size when compiling.
template <typename T, std::size_t At>
  requires(At + sizeof(T) <= kTagHeaderSize)
T row_field(Row row) noexcept {
  std::make_unsigned_t<T> value;
  std::memcpy(&value, row.data() + At, sizeof value);
  if constexpr (std::endian::native == std::endian::little && sizeof value > 1) value = std::byteswap(value);
  return static_cast<T>(value);
}

// Four bytes of a row as a code, in one load.
template <std::size_t At>
  requires(At + 4 <= kTagHeaderSize)
FourCC row_code(Row row) noexcept {
  std::array<std::uint8_t, 4> bytes;
  std::memcpy(bytes.data(), row.data() + At, bytes.size());
  return FourCC(bytes);
}

// Serves the fixed-size records of a table through one large buffer, so that a table costs a
// few reads instead of one per record. It never reads past the table, leaving the stream where
// record-by-record reads would, and reports a failed read or the end of the stream at the first
// record it cuts short, after every whole record before it.
class RecordReader {
 public:
  RecordReader(ReadSeek& stream, std::uint64_t table_size) noexcept : stream_(stream), unread_(table_size) {}

  // The next `size` bytes of the table (at most the buffer's size).
  CommonResult<common::Bytes> next(std::size_t size) { return run(size, 1); }

  // The next whole records of `size` bytes, at least one and at most `count` of them.
  CommonResult<common::Bytes> run(std::size_t size, std::size_t count) {
    if (end_ - begin_ < size && !refill(size)) return std::unexpected(*failure_);
    const std::size_t bytes = std::min((end_ - begin_) / size, count) * size;
    const common::Bytes records(buffer_.data() + begin_, bytes);
    begin_ += bytes;
    return records;
  }

 private:
  // Reads as much of the rest of the table as the buffer holds; false when fewer than `size`
  // bytes could be buffered.
  [[gnu::noinline]] bool refill(std::size_t size) {
    if (failure_) return false;
    const std::size_t left = end_ - begin_;
    std::memmove(buffer_.data(), buffer_.data() + begin_, left);
    begin_ = 0;
    end_ = left;
    const std::size_t target = left + static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - left, unread_));
    while (end_ < target) {
      auto n = stream_.read(std::span(buffer_.data() + end_, target - end_));
      if (!n) {
        if (n.error().kind() == IoError::Kind::Os && n.error().os_code() == EINTR) continue;
        failure_ = n.error();
        break;
      }
      if (*n == 0) {
        failure_ = IoError::unexpected_eof();
        break;
      }
      end_ += *n;
      unread_ -= *n;
    }
    return end_ >= size;
  }

  ReadSeek& stream_;
  std::uint64_t unread_;
  std::optional<IoError> failure_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::array<std::uint8_t, 65536> buffer_;  // filled before it is read
};

CommonResult<std::vector<EntryTag>> read_entry_tag_records(RecordReader& in, std::uint16_t count) {
  std::vector<EntryTag> out;
  // At most 65535 records: a damaged count reserves address space that is never touched.
  out.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    auto bytes = in.next(kEntryTagSize);
    if (!bytes) return std::unexpected(bytes.error());
    const std::uint8_t* b = bytes->data();
    EntryTag& tag = out.emplace_back();
    tag.entry_id = FourCC::from_bytes(b);
    std::copy_n(b + 4, tag.carried.size(), tag.carried.begin());
    std::copy_n(b + 16, tag.name.size(), tag.name.begin());
    std::copy_n(b + 48, tag.title.size(), tag.title.begin());
  }
  return out;
}

CommonResult<std::vector<TagEntry>> read_monolith_rows(RecordReader& in, std::uint16_t count) {
  std::vector<TagEntry> out;
  // At most 65535 records: a damaged count reserves address space that is never touched.
  out.reserve(count);
  for (std::size_t k = 0; k < count;) {
    auto run = in.run(kTagHeaderSize, count - k);
    if (!run) return std::unexpected(run.error());
    for (std::size_t at = 0; at < run->size(); at += kTagHeaderSize, ++k) {
      const Row row(run->data() + at, kTagHeaderSize);
      const FourCC game_code = row_code<60>(row);
      if (game_code != kGameCodeGld2) {
        return std::unexpected(CommonError::tag_parse(fmt::format(
            "Tag header {} has invalid signature: expected 'gld2', got '{}'", k, common::fourcc_display(game_code))));
      }
      const auto data_offset = row_field<std::int32_t, 44>(row);
      const auto data_size = row_field<std::int32_t, 48>(row);
      if (data_offset < 0) {
        return std::unexpected(CommonError::tag_parse(fmt::format("Tag header {} has negative offset {}", k, data_offset)));
      }
      if (data_size < 0) {
        return std::unexpected(CommonError::tag_parse(fmt::format("Tag header {} has negative size {}", k, data_size)));
      }
      // The name first, decoded straight into its entry (a rare name with other letters takes a
      // call): the other fields are loaded after it, so that nothing is held across that call.
      TagEntry& entry = out.emplace_back(row.subspan<4, 32>());
      entry.position = k;
      entry.header.link_id = row_field<std::uint32_t, 52>(row);
      entry.header.game_code = kGameCodeGld2;
      entry.header.word_0 = row_field<std::uint16_t, 0>(row);
      entry.header.version = row_field<std::uint16_t, 56>(row);
      entry.header.byte_2 = row[2];
      entry.header.byte_3 = row[3];
      entry.header.byte_58 = row[58];
      entry.header.byte_59 = row[59];
      entry.tag_type = row_code<36>(row);
      entry.tag_id = row_code<40>(row);
      entry.data_offset = row_field<std::uint32_t, 44>(row);
      entry.data_size = row_field<std::uint32_t, 48>(row);
    }
  }
  return out;
}

CommonResult<ArchiveTables> read_monolith(ReadSeek& stream, const ArchiveHeader& header) {
  if (auto at = seek_to(stream, kArchiveHeaderSize); !at) return std::unexpected(at.error());
  // Entry tags and rows lie back to back: one reader serves both.
  RecordReader in(stream, std::uint64_t{header.entry_tag_count} * kEntryTagSize +
                              std::uint64_t{header.tag_count} * kTagHeaderSize);
  auto entry_tags = read_entry_tag_records(in, header.entry_tag_count);
  if (!entry_tags) return std::unexpected(entry_tags.error());
  auto entries = read_monolith_rows(in, header.tag_count);
  if (!entries) return std::unexpected(entries.error());
  return ArchiveTables{std::move(*entry_tags), std::move(*entries), header, ArchiveOrigin::Monolith};
}

CommonResult<ArchiveTables> build_gor(GorArchive gor) {
  const GorHeader& head = gor.probe.head;
  if (!gor_rows_hold_data(gor)) {
    // Such a table points at tags stored as separate files, not inside this one.
    return std::unexpected(CommonError::tag_parse(
        fmt::format("'{}' indexes loose tags (tags/Local) and holds no tag data", gor.probe.name)));
  }
  ArchiveTables tables;
  tables.origin = ArchiveOrigin::Gor;
  tables.entries.reserve(gor.rows.size());
  for (std::size_t k = 0; k < gor.rows.size(); ++k) {
    const KelTagHeader& row = gor.rows[k];
    TagEntry& entry = tables.entries.emplace_back();
    entry.header = tag_row_fields(tag_header_from_kel(row, row.data_offset, row.data_size));
    entry.name = row.name;
    entry.position = k;
    entry.tag_type = row.tag_type;
    entry.tag_id = row.tag_id;
    entry.data_offset = row.data_offset;
    entry.data_size = row.data_size;
  }
  ArchiveHeader& h = tables.header;
  // The name is re-encoded as UTF-8, cut to 31 bytes so that a terminating zero always fits.
  const std::string& name = gor.probe.name;
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 31), h.name.begin());
  h.checksum = head.checksum;
  h.word_108 = head.word_48;
  h.archive_size = head.table_offset;
  h.game_code = kGameCodeGald;
  h.archive_type = head.archive_type;
  h.version = head.version;
  h.tag_count = static_cast<std::uint16_t>(tables.entries.size());
  return tables;
}

}  // namespace

CommonResult<std::vector<EntryTag>> read_entry_tags(ReadSeek& stream, std::uint16_t count) {
  RecordReader in(stream, std::uint64_t{count} * kEntryTagSize);
  return read_entry_tag_records(in, count);
}

bool gor_rows_hold_data(const GorArchive& gor) noexcept {
  return std::all_of(gor.rows.begin(), gor.rows.end(), [&](const KelTagHeader& row) {
    const std::uint64_t end = std::uint64_t{row.data_offset} + row.data_size;
    return row.data_offset >= kGorDataStart && end <= gor.probe.head.table_offset;
  });
}

CommonResult<std::optional<GorProbe>> gor_header_probe(ReadSeek& stream) {
  auto length = stream.seek(SeekFrom::End, 0);
  if (!length) return std::unexpected(length.error());
  if (*length < kGorHeaderSize) return std::nullopt;
  if (auto at = seek_to(stream, 0); !at) return std::unexpected(at.error());
  std::array<std::uint8_t, kGorHeaderSize> bytes{};
  if (auto read = stream.read_exact(bytes); !read) return std::unexpected(read.error());
  GorHeader head = gor_header_from_bytes(bytes);
  const std::uint64_t table_end = std::uint64_t{head.table_offset} + std::uint64_t{head.tag_count} * kTagHeaderSize;
  if (head.table_offset < kGorHeaderSize || head.row_size != kTagHeaderSize || table_end != *length) {
    return std::nullopt;
  }
  std::string name = common::mac_roman_field(head.name, head.name.size());
  return GorProbe{head, std::move(name), *length};
}

CommonResult<std::optional<GorArchive>> gor_archive_read(ReadSeek& stream) {
  auto probe = gor_header_probe(stream);
  if (!probe) return std::unexpected(probe.error());
  if (!*probe) return std::nullopt;
  if (auto at = seek_to(stream, (*probe)->head.table_offset); !at) return std::unexpected(at.error());
  // The probe proved that the table fills the rest of the file, so this is bounded by its size.
  std::vector<std::uint8_t> table(std::size_t{(*probe)->head.tag_count} * kTagHeaderSize);
  if (auto read = stream.read_exact(table); !read) return std::unexpected(read.error());
  GorArchive out{std::move(**probe), {}};
  out.rows.reserve(out.probe.head.tag_count);
  for (std::size_t at = 0; at < table.size(); at += kTagHeaderSize) {
    auto row = kel_tag_header_parse(std::span(table).subspan(at, kTagHeaderSize));
    if (!row) return std::unexpected(row.error());
    out.rows.push_back(std::move(*row));
  }
  return out;
}

CommonResult<ArchiveTables> archive_read_tables(ReadSeek& stream) {
  if (auto at = seek_to(stream, 0); !at) return std::unexpected(at.error());
  auto header = read_tag_archive_header(stream);
  if (header && (header->game_code == kGameCodeGld2 || header->game_code == kGameCodeDng2)) {
    return read_monolith(stream, *header);
  }
  auto gor = gor_archive_read(stream);
  if (!gor) return std::unexpected(gor.error());
  if (*gor) return build_gor(std::move(**gor));
  if (!header) return std::unexpected(header.error());
  if (auto at = seek_to(stream, kArchiveHeaderSize); !at) return std::unexpected(at.error());
  return std::unexpected(CommonError::invalid_magic("dng2 or gld2", common::fourcc_display(header->game_code)));
}

}  // namespace tamarack::tag
