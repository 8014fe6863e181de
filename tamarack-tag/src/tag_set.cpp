#include "tamarack/tag/tag_set.hpp"

#include <ranges>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/file_access.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/tag/tag_ref.hpp"

namespace tamarack::tag {
namespace {

constexpr FourCC kMeshTagType = FourCC("mesh");
constexpr FourCC kCollection = FourCC(".256");
constexpr std::uint64_t kCollectionWordEnd = 132;
constexpr std::array<std::uint64_t, 11> kSummaryTagIdOffsets = {140, 144, 148, 156, 160, 176, 252, 256, 260, 264, 492};

std::optional<std::vector<std::uint8_t>> read_from(const TagArchive& archive, FourCC tag_type, TagId tag_id) {
  const TagEntry* entry = archive_find_entry(archive, tag_type, tag_id);
  if (entry == nullptr) return std::nullopt;
  auto bytes = read_tag_bytes(archive, *entry);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The newest archive holding the key, with its entry.
std::optional<std::pair<const TagArchive*, const TagEntry*>> newest_holder(const std::vector<ArchiveRef>& archives,
                                                                           FourCC tag_type, TagId tag_id) noexcept {
  for (const ArchiveRef& archive : std::views::reverse(archives)) {
    if (const TagEntry* entry = archive_find_entry(*archive, tag_type, tag_id)) return std::pair(archive.get(), entry);
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> newest_prefix(const TagSetRefs& refs, FourCC tag_type, TagId tag_id,
                                                       std::uint64_t limit) {
  const auto holder = newest_holder(refs.archives, tag_type, tag_id);
  if (!holder) return std::nullopt;
  auto bytes = tag_entry_load(*holder->first, *holder->second, limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

TagSet archives_open_paths(const std::vector<std::string>& paths) {
  const common::FileAccess& provider = common::file_access();
  TagSet set;
  for (const std::string& path : paths) {
    auto archive = monolith_archive_open(provider, path);
    if (archive) set.archives.push_back(std::make_shared<const TagArchive>(std::move(*archive)));
  }
  return set;
}

std::optional<std::vector<std::uint8_t>> tag_set_find(const TagSet& set, FourCC tag_type, TagId tag_id) {
  for (const ArchiveRef& archive : std::views::reverse(set.archives)) {
    if (auto bytes = read_from(*archive, tag_type, tag_id)) return bytes;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> tag_set_find_near(const TagSet& set, FourCC tag_type, TagId tag_id,
                                                           TagKey anchor) {
  if (const auto preferred = newest_holder(set.archives, anchor.tag_type, anchor.tag_id)) {
    if (auto bytes = read_from(*preferred->first, tag_type, tag_id)) return bytes;
  }
  return tag_set_find(set, tag_type, tag_id);
}

bool tag_set_refs_find(const TagSetRefs& refs, FourCC tag_type, TagId tag_id) noexcept {
  return newest_holder(refs.archives, tag_type, tag_id).has_value();
}

std::optional<std::vector<std::uint8_t>> tag_set_refs_read(const TagSetRefs& refs, FourCC tag_type, TagId tag_id) {
  const auto holder = newest_holder(refs.archives, tag_type, tag_id);
  if (!holder) return std::nullopt;
  auto bytes = read_tag_bytes(*holder->first, *holder->second);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::vector<std::uint8_t>> tag_set_refs_load_entry(const TagSetRefs& refs, TagId mesh_id) {
  return newest_prefix(refs, kMeshTagType, mesh_id, kMeshHeaderSize);
}

std::optional<std::uint32_t> tag_set_refs_collection_word(const TagSetRefs& refs, TagId collection_id) {
  const auto bytes = newest_prefix(refs, kCollection, collection_id, kCollectionWordEnd);
  if (!bytes || bytes->size() < kCollectionWordEnd) return std::nullopt;
  return common::read_be<std::uint32_t>(*bytes, 128);
}

std::optional<std::pair<MapSummary, std::uint8_t>> tag_set_refs_mesh_summary(const TagSetRefs& refs, TagId mesh_id) {
  const auto holder = newest_holder(refs.archives, kMeshTagType, mesh_id);
  if (!holder) return std::nullopt;
  const auto bytes = tag_entry_load(*holder->first, *holder->second, kMeshHeaderSize);
  if (!bytes || bytes->size() < kMeshHeaderSize) return std::nullopt;
  MapSummary summary;
  summary.flags = common::be_or_zero<std::uint32_t>(*bytes, 76);
  summary.word_548 = common::be_or_zero<std::uint32_t>(*bytes, 548);
  for (std::size_t i = 0; i < kSummaryTagIdOffsets.size(); ++i) {
    summary.tag_ids[i] = plain_tag_ref(FourCC::from_bytes(bytes->data() + kSummaryTagIdOffsets[i]));
  }
  return std::pair(summary, holder->second->header.byte_3);
}

}  // namespace tamarack::tag
