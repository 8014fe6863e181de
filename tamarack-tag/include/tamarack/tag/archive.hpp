#pragma once
// A loaded tag archive: its tables, an index from (class, id) to the first row with that key,
// the source its bytes are read from, and the archives attached to it as extra files.
//
// An archive never changes once built and may be read from many threads at once; only an
// archive reading one shared stream takes a lock, for one seek and one read.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tamarack/common/file_access.hpp"
#include "tamarack/tag/archive_tables.hpp"

namespace tamarack::tag {

using common::FileAccess;

// Where an archive's bytes come from.
class TagSource {
 public:
  enum class Kind : std::uint8_t { Memory, Reader, Provider };

  // Bytes held in memory.
  static TagSource bytes(std::vector<std::uint8_t> data);
  // One open stream, shared by every read behind a lock.
  static TagSource reader(std::unique_ptr<ReadSeek> stream);
  // A path reopened through `provider` for each read; the provider must outlive the source.
  static TagSource provider(const FileAccess& provider, std::string path);

  TagSource(TagSource&&) noexcept;
  TagSource& operator=(TagSource&&) noexcept;
  ~TagSource();

  Kind kind() const noexcept { return static_cast<Kind>(state_.index()); }
  // The in-memory bytes of a Memory source (empty for the others).
  std::span<const std::uint8_t> memory() const noexcept;
  // The path of a Provider source (empty for the others).
  std::string_view path() const noexcept;

  // Bytes [offset, offset + size) of the tag named `name`, judged against `total_size` (the
  // length measured at open) for file sources and against the buffer for memory. A zero size
  // never touches the source.
  CommonResult<std::vector<std::uint8_t>> read(std::string_view name, std::uint64_t offset, std::uint64_t size,
                                               std::uint64_t total_size) const;

 private:
  struct Reader;
  struct Provider {
    const FileAccess* access;
    std::string path;
  };
  explicit TagSource(std::variant<std::vector<std::uint8_t>, std::unique_ptr<Reader>, Provider> state);

  std::variant<std::vector<std::uint8_t>, std::unique_ptr<Reader>, Provider> state_;
};

// Open-addressing map from (class, id) to the first entry with that key; a lookup allocates
// nothing. Slots hold a position and a hash check, not the key: a lookup compares the key of the
// one entry it lands on, which its caller reads next anyway, and the table stays small.
class TagIndex {
 public:
  TagIndex() = default;
  explicit TagIndex(std::span<const TagEntry> entries);

  // The position in `entries`, which must be the entries the index was built over.
  std::optional<std::size_t> find(std::span<const TagEntry> entries, FourCC tag_type, TagId tag_id) const noexcept;

 private:
  struct Slot {
    std::uint32_t check;
    std::uint32_t position_plus_one;  // 0 marks an empty slot
  };
  std::vector<Slot> slots_;
  unsigned shift_ = 64;
};

// A second- or third-game loose tag: its header and data.
struct LooseTag {
  TagHeader header;
  std::vector<std::uint8_t> data;
};

// A first-game loose tag: its parsed header and data.
struct KelLooseTag {
  KelTagHeader header;
  std::vector<std::uint8_t> data;
};

class TagArchive {
 public:
  TagArchive(TagArchive&&) noexcept = default;
  TagArchive& operator=(TagArchive&&) noexcept = default;
  ~TagArchive() = default;

  const std::vector<EntryTag>& entry_tags() const noexcept { return entry_tags_; }
  const std::vector<TagEntry>& entries() const noexcept { return entries_; }
  const std::vector<TagArchive>& extra_files() const noexcept { return extra_files_; }
  const TagSource& source() const noexcept { return source_; }
  const ArchiveHeader& header() const noexcept { return header_; }
  // The source's length: measured when the file was opened, or the in-memory size.
  std::uint64_t total_size() const noexcept { return total_size_; }
  ArchiveOrigin origin() const noexcept { return origin_; }
  const TagIndex& index() const noexcept { return index_; }

 private:
  TagArchive(ArchiveTables tables, TagSource source, std::uint64_t total_size);

  friend CommonResult<TagArchive> archive_from_reader(std::unique_ptr<ReadSeek> stream);
  friend CommonResult<TagArchive> archive_open_on_demand(const FileAccess& provider, const std::string& path);
  friend CommonResult<TagArchive> loose_archive_build(std::string_view name, std::vector<LooseTag> tags);
  friend TagArchive kel_loose_archive_build(std::string_view name, std::vector<KelLooseTag> tags);
  friend TagArchive archive_overlay(TagArchive base, std::vector<TagArchive> others);

  std::vector<EntryTag> entry_tags_;
  std::vector<TagEntry> entries_;
  std::vector<TagArchive> extra_files_;
  TagSource source_;
  TagIndex index_;
  ArchiveHeader header_;
  std::uint64_t total_size_ = 0;
  ArchiveOrigin origin_ = ArchiveOrigin::Monolith;
};

// Constructors.

// Measures the stream's length, reads its tables and keeps the stream for later reads.
CommonResult<TagArchive> archive_from_reader(std::unique_ptr<ReadSeek> stream);
// `provider.open(path)`, then archive_from_reader; .gor files are accepted too.
CommonResult<TagArchive> monolith_archive_open(const FileAccess& provider, const std::string& path);
// Reads the tables and closes the file; every tag read reopens it through the provider.
CommonResult<TagArchive> archive_open_on_demand(const FileAccess& provider, const std::string& path);

// The joined payload size of loose tags with these data sizes: "too many tags: {}" above 65535
// tags, "monolith tag payload size overflow", "monolith archive too large: {} bytes" above
// 2147483647 bytes.
CommonResult<std::uint64_t> loose_archive_payload(std::span<const std::uint64_t> data_sizes);
// One in-memory archive of loose tags, their data joined in the given order.
CommonResult<TagArchive> loose_archive_build(std::string_view name, std::vector<LooseTag> tags);
TagArchive kel_loose_archive_build(std::string_view name, std::vector<KelLooseTag> tags);

// Attaches `others` to `base` as extra files: a later archive of `others` overrides an earlier
// one, and all of them override `base`, through a single index.
TagArchive archive_overlay(TagArchive base, std::vector<TagArchive> others);

// Reads.

// The entry's bytes from the source its file_index selects; "tag '{}': no file {}" when there is
// no such extra file.
CommonResult<std::vector<std::uint8_t>> read_tag_bytes(const TagArchive& archive, const TagEntry& entry);
// The entry's range from this archive's own source, whatever its file_index.
CommonResult<std::vector<std::uint8_t>> tag_source_read(const TagArchive& archive, const TagEntry& entry);
// The first min(data_size, limit) bytes of the entry.
CommonResult<std::vector<std::uint8_t>> tag_entry_load(const TagArchive& archive, const TagEntry& entry,
                                                       std::uint64_t limit);

// Lookups.

const TagEntry* archive_find_entry(const TagArchive& archive, FourCC tag_type, TagId tag_id) noexcept;
// The first entry of the class named exactly `name`, else the first whose name differs only in
// ASCII letter case.
const TagEntry* archive_find_entry_by_name(const TagArchive& archive, FourCC tag_type, std::string_view name) noexcept;
std::vector<const TagEntry*> archive_entries_of_type(const TagArchive& archive, FourCC tag_type);
// Entries of the class whose link_id is the owner's id, or whose link_id is 0 and whose own id is
// the owner's.
std::vector<const TagEntry*> archive_entries_linked(const TagArchive& archive, FourCC tag_type, TagId owner);

}  // namespace tamarack::tag
