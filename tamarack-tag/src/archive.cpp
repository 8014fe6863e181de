#include "tamarack/tag/archive.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <unordered_set>

#include <fmt/core.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/tag/name_order.hpp"

namespace tamarack::tag {
namespace {

using common::IoError;

// A C++ mutex stays usable after a failure while held, so the failure is recorded next to it
// and every later read refuses the stream, whose position and buffer may be half-updated.
constexpr std::string_view kPoisonText = "poisoned lock: another task failed inside";

constexpr std::uint64_t key_of(FourCC tag_type, TagId tag_id) noexcept {
  return (std::uint64_t{tag_type.be()} << 32) | tag_id.be();
}

CommonResult<std::vector<std::uint8_t>> reader_read_range(ReadSeek& stream, std::uint64_t offset, std::uint64_t size) {
  if (auto at = stream.seek(common::SeekFrom::Start, static_cast<std::int64_t>(offset)); !at) {
    return std::unexpected(at.error());
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  if (auto read = stream.read_exact(out); !read) return std::unexpected(read.error());
  return out;
}

CommonError file_range_error(std::string_view name, std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
  return CommonError::tag_parse(fmt::format("tag '{}' range [{}..+{}] exceeds archive size {}", name, offset, size, total));
}

// The archive whose own source holds the entry's bytes.
CommonResult<const TagArchive*> archive_of_entry(const TagArchive& archive, const TagEntry& entry) {
  if (entry.file_index == 0) return &archive;
  if (entry.file_index > archive.extra_files().size()) {
    return std::unexpected(CommonError::tag_parse(fmt::format("tag '{}': no file {}", entry.name, entry.file_index)));
  }
  return &archive.extra_files()[entry.file_index - 1];
}

}  // namespace

struct TagSource::Reader {
  std::mutex mutex;
  bool poisoned = false;
  std::unique_ptr<ReadSeek> stream;
};

TagSource::TagSource(std::variant<std::vector<std::uint8_t>, std::unique_ptr<Reader>, Provider> state)
    : state_(std::move(state)) {}
TagSource::TagSource(TagSource&&) noexcept = default;
TagSource& TagSource::operator=(TagSource&&) noexcept = default;
TagSource::~TagSource() = default;

TagSource TagSource::bytes(std::vector<std::uint8_t> data) { return TagSource(std::move(data)); }

TagSource TagSource::reader(std::unique_ptr<ReadSeek> stream) {
  auto state = std::make_unique<Reader>();
  state->stream = std::move(stream);
  return TagSource(std::move(state));
}

TagSource TagSource::provider(const FileAccess& access, std::string path) {
  return TagSource(Provider{&access, std::move(path)});
}

std::span<const std::uint8_t> TagSource::memory() const noexcept {
  const auto* data = std::get_if<std::vector<std::uint8_t>>(&state_);
  return data != nullptr ? std::span<const std::uint8_t>(*data) : std::span<const std::uint8_t>();
}

std::string_view TagSource::path() const noexcept {
  const auto* provider = std::get_if<Provider>(&state_);
  return provider != nullptr ? std::string_view(provider->path) : std::string_view();
}

CommonResult<std::vector<std::uint8_t>> TagSource::read(std::string_view name, std::uint64_t offset, std::uint64_t size,
                                                        std::uint64_t total_size) const {
  if (size == 0) return std::vector<std::uint8_t>();
  if (const auto* data = std::get_if<std::vector<std::uint8_t>>(&state_)) {
    if (!common::range_fits(data->size(), offset, size)) {
      return std::unexpected(CommonError::tag_parse(
          fmt::format("tag '{}' range [{}..{}] exceeds archive size {}", name, offset, offset + size, data->size())));
    }
    const auto begin = data->begin() + static_cast<std::ptrdiff_t>(offset);
    return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(size));
  }
  if (!common::range_fits(total_size, offset, size)) return std::unexpected(file_range_error(name, offset, size, total_size));
  if (const auto* provider = std::get_if<Provider>(&state_)) {
    auto stream = provider->access->open(provider->path);
    if (!stream) return std::unexpected(stream.error());
    return reader_read_range(**stream, offset, size);
  }
  Reader& reader = *std::get<std::unique_ptr<Reader>>(state_);
  const std::lock_guard lock(reader.mutex);
  if (reader.poisoned) {
    return std::unexpected(CommonError::tag_parse(fmt::format("failed to lock archive reader: {}", kPoisonText)));
  }
  try {
    return reader_read_range(*reader.stream, offset, size);
  } catch (const std::exception& failure) {
    reader.poisoned = true;
    return std::unexpected(IoError::custom(IoError::Kind::Other, failure.what()));
  } catch (...) {
    reader.poisoned = true;
    return std::unexpected(IoError::custom(IoError::Kind::Other, "archive read failed"));
  }
}

namespace {

std::size_t index_slot(std::uint64_t key, unsigned shift) noexcept {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
}

std::uint32_t index_check(std::uint64_t key) noexcept {
  return static_cast<std::uint32_t>((key * 0xC2B2AE3D27D4EB4Full) >> 32);
}

}  // namespace

TagIndex::TagIndex(std::span<const TagEntry> entries) {
  if (entries.empty()) return;
  // At most three quarters full, so probe runs stay short while the table stays small.
  unsigned bits = 3;
  while ((std::size_t{3} << bits) < entries.size() * 4) ++bits;
  shift_ = 64 - bits;
  slots_.assign(std::size_t{1} << bits, Slot{0, 0});
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t position = 0; position < entries.size(); ++position) {
    const std::uint64_t key = key_of(entries[position].tag_type, entries[position].tag_id);
    const std::uint32_t check = index_check(key);
    for (std::size_t at = index_slot(key, shift_);; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.position_plus_one == 0) {
        slot = Slot{check, static_cast<std::uint32_t>(position + 1)};
        break;
      }
      // The first row of a key wins: a later duplicate stops at the earlier one's slot.
      if (slot.check == check) {
        const TagEntry& earlier = entries[slot.position_plus_one - 1];
        if (key_of(earlier.tag_type, earlier.tag_id) == key) break;
      }
    }
  }
}

std::optional<std::size_t> TagIndex::find(std::span<const TagEntry> entries, FourCC tag_type, TagId tag_id) const noexcept {
  if (slots_.empty()) return std::nullopt;
  const std::uint64_t key = key_of(tag_type, tag_id);
  const std::uint32_t check = index_check(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = index_slot(key, shift_);; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.position_plus_one == 0) return std::nullopt;
    if (slot.check != check) continue;
    const std::size_t position = slot.position_plus_one - 1;
    const TagEntry& entry = entries[position];
    if (key_of(entry.tag_type, entry.tag_id) == key) return position;
  }
}

TagArchive::TagArchive(ArchiveTables tables, TagSource source, std::uint64_t total_size)
    : entry_tags_(std::move(tables.entry_tags)),
      entries_(std::move(tables.entries)),
      source_(std::move(source)),
      index_(entries_),
      header_(tables.header),
      total_size_(total_size),
      origin_(tables.origin) {}

CommonResult<TagArchive> archive_from_reader(std::unique_ptr<ReadSeek> stream) {
  auto length = stream->seek(common::SeekFrom::End, 0);
  if (!length) return std::unexpected(length.error());
  auto tables = archive_read_tables(*stream);
  if (!tables) return std::unexpected(tables.error());
  return TagArchive(std::move(*tables), TagSource::reader(std::move(stream)), *length);
}

CommonResult<TagArchive> monolith_archive_open(const FileAccess& provider, const std::string& path) {
  auto stream = provider.open(path);
  if (!stream) return std::unexpected(stream.error());
  return archive_from_reader(std::move(*stream));
}

CommonResult<TagArchive> archive_open_on_demand(const FileAccess& provider, const std::string& path) {
  auto stream = provider.open(path);
  if (!stream) return std::unexpected(stream.error());
  auto length = (*stream)->seek(common::SeekFrom::End, 0);
  if (!length) return std::unexpected(length.error());
  auto tables = archive_read_tables(**stream);
  if (!tables) return std::unexpected(tables.error());
  return TagArchive(std::move(*tables), TagSource::provider(provider, path), *length);
}

CommonResult<std::uint64_t> loose_archive_payload(std::span<const std::uint64_t> data_sizes) {
  if (data_sizes.size() > std::numeric_limits<std::uint16_t>::max()) {
    return std::unexpected(CommonError::tag_parse(fmt::format("too many tags: {}", data_sizes.size())));
  }
  std::uint64_t payload = 0;
  for (const std::uint64_t size : data_sizes) {
    if (size > std::numeric_limits<std::uint64_t>::max() - payload) {
      return std::unexpected(CommonError::tag_parse("monolith tag payload size overflow"));
    }
    payload += size;
  }
  if (payload > std::uint64_t{std::numeric_limits<std::int32_t>::max()}) {
    return std::unexpected(CommonError::tag_parse(fmt::format("monolith archive too large: {} bytes", payload)));
  }
  return payload;
}

namespace {

// Joins the tags' data into one buffer and builds their entries; `header_of(tag, offset, size)`
// gives each entry's row header.
template <typename Tag, typename HeaderOf>
std::pair<std::vector<TagEntry>, std::vector<std::uint8_t>> join_loose_tags(std::vector<Tag>& tags, HeaderOf header_of) {
  std::uint64_t payload = 0;
  for (const Tag& tag : tags) payload += tag.data.size();
  std::vector<std::uint8_t> buffer;
  buffer.reserve(static_cast<std::size_t>(payload));
  std::vector<TagEntry> entries;
  entries.reserve(tags.size());
  for (std::size_t k = 0; k < tags.size(); ++k) {
    Tag& tag = tags[k];
    const auto offset = static_cast<std::uint32_t>(buffer.size());
    const auto size = static_cast<std::uint32_t>(tag.data.size());
    buffer.insert(buffer.end(), tag.data.begin(), tag.data.end());
    std::vector<std::uint8_t>().swap(tag.data);
    const TagHeader row = header_of(tag, offset, size);
    TagEntry& entry = entries.emplace_back();
    entry.name = TagName(row.name);
    entry.position = k;
    entry.header = tag_row_fields(row);
    entry.tag_type = row.tag_type;
    entry.tag_id = row.tag_id;
    entry.data_offset = offset;
    entry.data_size = size;
  }
  return {std::move(entries), std::move(buffer)};
}

ArchiveHeader in_memory_header(std::string_view name, std::uint64_t payload, std::size_t count, FourCC game_code) {
  ArchiveHeader h;
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 31), h.name.begin());
  h.archive_size = static_cast<std::uint32_t>(payload);
  h.game_code = game_code;
  h.tag_count = static_cast<std::uint16_t>(count);
  return h;
}

}  // namespace

CommonResult<TagArchive> loose_archive_build(std::string_view name, std::vector<LooseTag> tags) {
  std::vector<std::uint64_t> sizes;
  sizes.reserve(tags.size());
  for (const LooseTag& tag : tags) sizes.push_back(tag.data.size());
  auto payload = loose_archive_payload(sizes);
  if (!payload) return std::unexpected(payload.error());
  auto [entries, buffer] = join_loose_tags(tags, [](const LooseTag& tag, std::uint32_t offset, std::uint32_t size) {
    TagHeader h = tag.header;
    h.data_offset = static_cast<std::int32_t>(offset);
    h.data_size = static_cast<std::int32_t>(size);
    h.game_code = kGameCodeGld2;
    return h;
  });
  ArchiveTables tables{{}, std::move(entries), in_memory_header(name, *payload, tags.size(), kGameCodeDng2),
                       ArchiveOrigin::Monolith};
  return TagArchive(std::move(tables), TagSource::bytes(std::move(buffer)), *payload);
}

TagArchive kel_loose_archive_build(std::string_view name, std::vector<KelLooseTag> tags) {
  auto [entries, buffer] = join_loose_tags(tags, [](const KelLooseTag& tag, std::uint32_t offset, std::uint32_t size) {
    return tag_header_from_kel(tag.header, offset, size);
  });
  const std::uint64_t payload = buffer.size();
  ArchiveTables tables{{}, std::move(entries), in_memory_header(name, payload, tags.size(), kGameCodeGald),
                       ArchiveOrigin::KelLoose};
  return TagArchive(std::move(tables), TagSource::bytes(std::move(buffer)), payload);
}

TagArchive archive_overlay(TagArchive base, std::vector<TagArchive> others) {
  // Each archive of `others` is followed by its own nested files, so its number + N addresses
  // its N-th nested file.
  std::vector<std::uint32_t> numbers;
  numbers.reserve(others.size());
  std::uint64_t next = base.extra_files_.size() + 1;
  std::size_t total = base.entries_.size();
  for (const TagArchive& other : others) {
    numbers.push_back(static_cast<std::uint32_t>(next));
    next += other.extra_files_.size() + 1;
    total += other.entries_.size();
  }

  std::vector<TagEntry> merged;
  merged.reserve(total);
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(total);
  std::vector<std::uint64_t> taken;
  for (std::size_t i = others.size(); i-- > 0;) {
    taken.clear();
    for (const TagEntry& entry : others[i].entries_) {
      const std::uint64_t key = key_of(entry.tag_type, entry.tag_id);
      if (seen.contains(key)) continue;
      TagEntry& copy = merged.emplace_back(entry);
      copy.file_index += numbers[i];
      taken.push_back(key);
    }
    seen.insert(taken.begin(), taken.end());
  }
  for (TagEntry& entry : base.entries_) {
    if (!seen.contains(key_of(entry.tag_type, entry.tag_id))) merged.push_back(std::move(entry));
  }

  for (TagArchive& other : others) {
    std::vector<TagArchive> nested = std::move(other.extra_files_);
    other.extra_files_.clear();
    base.extra_files_.push_back(std::move(other));
    for (TagArchive& file : nested) base.extra_files_.push_back(std::move(file));
  }
  base.entries_ = std::move(merged);
  base.index_ = TagIndex(base.entries_);
  return base;
}

CommonResult<std::vector<std::uint8_t>> tag_source_read(const TagArchive& archive, const TagEntry& entry) {
  return archive.source().read(entry.name, entry.data_offset, entry.data_size, archive.total_size());
}

CommonResult<std::vector<std::uint8_t>> read_tag_bytes(const TagArchive& archive, const TagEntry& entry) {
  auto owner = archive_of_entry(archive, entry);
  if (!owner) return std::unexpected(owner.error());
  return tag_source_read(**owner, entry);
}

CommonResult<std::vector<std::uint8_t>> tag_entry_load(const TagArchive& archive, const TagEntry& entry,
                                                       std::uint64_t limit) {
  auto owner = archive_of_entry(archive, entry);
  if (!owner) return std::unexpected(owner.error());
  const std::uint64_t size = std::min<std::uint64_t>({entry.data_size, limit, 0xFFFFFFFFu});
  return (*owner)->source().read(entry.name, entry.data_offset, size, (*owner)->total_size());
}

const TagEntry* archive_find_entry(const TagArchive& archive, FourCC tag_type, TagId tag_id) noexcept {
  const auto position = archive.index().find(archive.entries(), tag_type, tag_id);
  return position ? &archive.entries()[*position] : nullptr;
}

const TagEntry* archive_find_entry_by_name(const TagArchive& archive, FourCC tag_type, std::string_view name) noexcept {
  const auto& entries = archive.entries();
  const auto exact = std::find_if(entries.begin(), entries.end(), [&](const TagEntry& e) {
    return e.tag_type == tag_type && e.name == name;
  });
  if (exact != entries.end()) return &*exact;
  const auto folded = std::find_if(entries.begin(), entries.end(), [&](const TagEntry& e) {
    return e.tag_type == tag_type && ascii_equal_ignore_case(e.name, name);
  });
  return folded != entries.end() ? &*folded : nullptr;
}

std::vector<const TagEntry*> archive_entries_of_type(const TagArchive& archive, FourCC tag_type) {
  std::vector<const TagEntry*> out;
  for (const TagEntry& entry : archive.entries()) {
    if (entry.tag_type == tag_type) out.push_back(&entry);
  }
  return out;
}

std::vector<const TagEntry*> archive_entries_linked(const TagArchive& archive, FourCC tag_type, TagId owner) {
  std::vector<const TagEntry*> out;
  for (const TagEntry& entry : archive.entries()) {
    if (entry.tag_type != tag_type) continue;
    const std::uint32_t link = entry.header.link_id;
    if (link == owner.be() || (link == 0 && entry.tag_id == owner)) out.push_back(&entry);
  }
  return out;
}

}  // namespace tamarack::tag
