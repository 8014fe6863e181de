#pragma once
// Ordered archive sets, oldest first: a lookup visits the newest archive first, so a later
// archive overrides an earlier one. Lookups never fail loudly: absence and read failures give
// nothing and the caller reports what it missed.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tamarack/tag/archive.hpp"

namespace tamarack::tag {

using ArchiveRef = std::shared_ptr<const TagArchive>;

struct TagKey {
  FourCC tag_type;
  TagId tag_id;
};

// The archives of one game's set, in load order (oldest first).
struct TagSet {
  std::vector<ArchiveRef> archives;
};

// Shared references to archives in load order, taken from a set or assembled from several.
struct TagSetRefs {
  std::vector<ArchiveRef> archives;

  static TagSetRefs from(const TagSet& set) { return TagSetRefs{set.archives}; }
};

// What a catalogue shows of a map without decoding it: header words at 76 and 548 and the
// optional tag ids at 140, 144, 148, 156, 160, 176, 252, 256, 260, 264 and 492.
// `word_548` is named by its offset: nothing gives it a meaning.
struct MapSummary {
  std::uint32_t flags = 0;
  std::uint32_t word_548 = 0;
  std::array<std::optional<TagId>, 11> tag_ids{};

  friend bool operator==(const MapSummary&, const MapSummary&) = default;
};

// Opens each path through the process-wide provider as a Reader archive; a path that does not
// open or read as an archive is left out.
TagSet archives_open_paths(const std::vector<std::string>& paths);

// The newest readable copy: a copy whose read fails gives way to an older one.
std::optional<std::vector<std::uint8_t>> tag_set_find(const TagSet& set, FourCC tag_type, TagId tag_id);
// First the key in the newest archive that holds `anchor`, then tag_set_find.
std::optional<std::vector<std::uint8_t>> tag_set_find_near(const TagSet& set, FourCC tag_type, TagId tag_id,
                                                           TagKey anchor);

bool tag_set_refs_find(const TagSetRefs& refs, FourCC tag_type, TagId tag_id) noexcept;
// The newest archive holding the key decides; a failed read gives nothing, without older copies.
std::optional<std::vector<std::uint8_t>> tag_set_refs_read(const TagSetRefs& refs, FourCC tag_type, TagId tag_id);
// The first 1024 bytes (fewer for a shorter tag) of the newest mesh with that id.
std::optional<std::vector<std::uint8_t>> tag_set_refs_load_entry(const TagSetRefs& refs, TagId mesh_id);
// The big-endian word at byte 128 of the newest collection with that id.
std::optional<std::uint32_t> tag_set_refs_collection_word(const TagSetRefs& refs, TagId collection_id);
// The newest mesh's summary and its row header's byte_3.
std::optional<std::pair<MapSummary, std::uint8_t>> tag_set_refs_mesh_summary(const TagSetRefs& refs, TagId mesh_id);

}  // namespace tamarack::tag
