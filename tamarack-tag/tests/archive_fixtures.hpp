#pragma once
// Small helpers the archive tests share: opening built bytes as archives and reading results.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tamarack/common/file_access.hpp"
#include "tamarack/tag/archive.hpp"
#include "tamarack/testing/tag_archive_builder.hpp"

namespace tamarack::tag::fixtures {

using ByteVec = std::vector<std::uint8_t>;

inline ByteVec bytes_of(std::string_view text) { return ByteVec(text.begin(), text.end()); }

inline testing::TestTag make_tag(std::string type, std::string id, std::string_view data, std::string name = {}) {
  testing::TestTag tag;
  tag.type = std::move(type);
  tag.id = std::move(id);
  tag.data = bytes_of(data);
  tag.name = name.empty() ? tag.type + ":" + tag.id : std::move(name);
  return tag;
}

inline testing::TestTag make_tag(std::string type, std::string id, ByteVec data) {
  testing::TestTag tag;
  tag.type = std::move(type);
  tag.id = std::move(id);
  tag.data = std::move(data);
  tag.name = tag.type + ":" + tag.id;
  return tag;
}

// Reads archive tables through a stream over the bytes.
inline CommonResult<ArchiveTables> tables_of(const ByteVec& bytes) {
  common::MemoryReadSeek stream(bytes);
  return archive_read_tables(stream);
}

// A Reader archive over the bytes; the test fails when they do not open.
inline TagArchive open_bytes(ByteVec bytes) {
  auto archive = archive_from_reader(std::make_unique<common::MemoryReadSeek>(std::move(bytes)));
  // GoogleTest reports an escaping exception as the test's failure.
  if (!archive) throw std::runtime_error(archive.error().to_string());
  return std::move(*archive);
}

inline std::string text_of(const CommonResult<ByteVec>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "error: " + bytes.error().to_string();
}

inline std::string error_text(const CommonResult<ByteVec>& bytes) {
  return bytes ? std::string("(no error)") : bytes.error().to_string();
}

// The entry with the key, read whole.
inline std::string read_key(const TagArchive& archive, FourCC type, TagId id) {
  const TagEntry* entry = archive_find_entry(archive, type, id);
  if (entry == nullptr) return "(absent)";
  return text_of(read_tag_bytes(archive, *entry));
}

}  // namespace tamarack::tag::fixtures
