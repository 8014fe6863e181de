#pragma once
// Game data folders for the set tests: archives that carry a marker tag naming the file they came
// from, so that a merged set shows which file won.

#include <string>
#include <string_view>

#include "archive_fixtures.hpp"
#include "tamarack/common/path_components.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::tag::fixtures {

inline constexpr FourCC kMarkType = FourCC("stli");
inline constexpr TagId kMarkId = TagId("mark");

inline testing::TestTag mark_tag(std::string_view marker, std::string id = "mark") {
  return make_tag("stli", std::move(id), marker);
}

// A monolithic archive of the given type holding the marker tag.
inline ByteVec marked_archive(std::string_view marker, std::uint16_t archive_type = 1) {
  return testing::MonolithBuilder().archive_type(archive_type).tag(mark_tag(marker)).bytes();
}

// A first-game archive holding the marker tag.
inline ByteVec marked_gor(std::string_view marker, std::uint32_t checksum = 0) {
  return testing::GorBuilder().checksum(checksum).tag(mark_tag(marker)).bytes();
}

// The marker the merged archive reads for the key.
inline std::string mark_of(const CommonResult<TagArchive>& archive, TagId id = kMarkId) {
  if (!archive) return "error: " + archive.error().to_string();
  return read_key(*archive, kMarkType, id);
}

// The file names of paths.
inline std::vector<std::string> file_names(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& path : paths) out.emplace_back(*common::path_file_name(path));
  return out;
}

}  // namespace tamarack::tag::fixtures
