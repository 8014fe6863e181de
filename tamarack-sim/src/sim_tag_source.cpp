#include "tamarack/sim/sim_tag_source.hpp"

#include "tamarack/tag/tag_set.hpp"

namespace tamarack::sim {

void MemoryTagSource::add(common::TagId class_code, common::TagId id, TagBytes bytes) {
  tags_.insert_or_assign({class_code, id}, std::move(bytes));
}

bool MemoryTagSource::remove(common::TagId class_code, common::TagId id) { return tags_.erase({class_code, id}) != 0; }

std::optional<TagBytes> MemoryTagSource::fetch(common::TagId class_code, common::TagId id) const {
  const auto found = tags_.find({class_code, id});
  if (found == tags_.end()) return std::nullopt;
  return found->second;
}

ArchiveTagSource::ArchiveTagSource(tag::TagSet archives) : archives_(std::make_unique<tag::TagSet>(std::move(archives))) {}
ArchiveTagSource::~ArchiveTagSource() = default;
ArchiveTagSource::ArchiveTagSource(ArchiveTagSource&&) noexcept = default;
ArchiveTagSource& ArchiveTagSource::operator=(ArchiveTagSource&&) noexcept = default;

std::optional<TagBytes> ArchiveTagSource::fetch(common::TagId class_code, common::TagId id) const {
  return tag::tag_set_find(*archives_, class_code, id);
}

std::optional<TagBytes> read_world_tag(const SimTagSource& source, const MonsTagSettings& settings,
                                       common::TagId class_code, common::TagId id) {
  std::optional<TagBytes> bytes = source.fetch(class_code, id);
  if (!bytes || class_code != kClassMonster) return bytes;
  return adjust_mons_tag(settings, *bytes);
}

}  // namespace tamarack::sim
