#pragma once
// Folders of loose tag files that override a game's archives: which files in them are read, and
// how the files that are no tags are reported. Loose tags never fail a set: a file that cannot be
// read or parsed is skipped with a warning line on the standard error stream.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/error.hpp"
#include "tamarack/common/file_access.hpp"

namespace tamarack::tag {

// The files of the folder's sub-folders (files lying directly in the folder are not read),
// sorted by the bytes of their paths. Hidden sub-folders (except ".256") and "__MACOSX" are
// skipped, and so are the operating systems' junk files.
std::vector<std::string> list_loose_tag_files(std::string_view folder);

// ".DS_Store", names beginning with "._", and "desktop.ini" or "thumbs.db" in any letter case.
bool is_system_junk_file(std::string_view path) noexcept;

// Writes the text and a line break with one call, so that lines written from several threads
// never interleave.
void write_stderr_line(std::string_view text);

// Reads and parses the loose tags of `folder` in listing order. A file that does not read gives
// "warning: skipping unreadable loose tag '{}': {}", one that `parse` rejects
// "warning: skipping non-tag file in {place} '{}': {}"; either is then skipped.
template <typename Tag, typename Parse>
std::vector<Tag> read_loose_tags(std::string_view folder, std::string_view place, Parse parse) {
  std::vector<Tag> out;
  for (const std::string& path : list_loose_tag_files(folder)) {
    auto bytes = common::file_access().read(path);
    if (!bytes) {
      write_stderr_line("warning: skipping unreadable loose tag '" + path + "': " +
                        common::CommonError(bytes.error()).to_string());
      continue;
    }
    auto tag = parse(*bytes);
    if (!tag) {
      write_stderr_line("warning: skipping non-tag file in " + std::string(place) + " '" + path + "': " +
                        tag.error().to_string());
      continue;
    }
    out.push_back(std::move(*tag));
  }
  return out;
}

}  // namespace tamarack::tag
