#include "tamarack/tag/archive_tables.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/mac_roman.hpp"

namespace tamarack::tag {
namespace {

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

CommonResult<std::vector<TagEntry>> read_monolith_rows(ReadSeek& stream, std::uint16_t count) {
  std::vector<TagEntry> out;
  // At most 65535 records: a damaged count reserves address space that is never touched.
  out.reserve(count);
  for (std::uint16_t k = 0; k < count; ++k) {
    auto row = tag_header_read(stream);
    if (!row) return std::unexpected(row.error());
    if (row->game_code != kGameCodeGld2) {
      return std::unexpected(CommonError::tag_parse(fmt::format("Tag header {} has invalid signature: expected 'gld2', got '{}'",
                                                                k, common::fourcc_display(row->game_code))));
    }
    if (row->data_offset < 0) {
      return std::unexpected(CommonError::tag_parse(fmt::format("Tag header {} has negative offset {}", k, row->data_offset)));
    }
    if (row->data_size < 0) {
      return std::unexpected(CommonError::tag_parse(fmt::format("Tag header {} has negative size {}", k, row->data_size)));
    }
    TagEntry& entry = out.emplace_back();
    entry.name = tag_name_text(row->name);
    entry.position = k;
    entry.tag_type = row->tag_type;
    entry.tag_id = row->tag_id;
    entry.data_offset = static_cast<std::uint32_t>(row->data_offset);
    entry.data_size = static_cast<std::uint32_t>(row->data_size);
    entry.header = *row;
  }
  return out;
}

CommonResult<ArchiveTables> read_monolith(ReadSeek& stream, const ArchiveHeader& header) {
  if (auto at = seek_to(stream, kArchiveHeaderSize); !at) return std::unexpected(at.error());
  auto entry_tags = read_entry_tags(stream, header.entry_tag_count);
  if (!entry_tags) return std::unexpected(entry_tags.error());
  auto entries = read_monolith_rows(stream, header.tag_count);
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
    KelTagHeader& row = gor.rows[k];
    TagEntry& entry = tables.entries.emplace_back();
    entry.header = tag_header_from_kel(row, row.data_offset, row.data_size);
    entry.name = std::move(row.name);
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
  std::vector<EntryTag> out;
  // At most 65535 records: a damaged count reserves address space that is never touched.
  out.reserve(count);
  std::array<std::uint8_t, kEntryTagSize> bytes{};
  for (std::uint16_t i = 0; i < count; ++i) {
    if (auto read = stream.read_exact(bytes); !read) return std::unexpected(read.error());
    common::BeCursor in(bytes);
    EntryTag& tag = out.emplace_back();
    std::array<std::uint8_t, 4> id{};
    in.copy_to(id);
    tag.entry_id = FourCC(id);
    in.copy_to(tag.carried);
    in.copy_to(tag.name);
    in.copy_to(tag.title);
  }
  return out;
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
