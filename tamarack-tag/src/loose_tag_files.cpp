#include "tamarack/tag/loose_tag_files.hpp"

#include <algorithm>
#include <cstdio>

#include "tamarack/common/path_components.hpp"
#include "tamarack/common/utf8.hpp"
#include "tamarack/tag/name_order.hpp"

namespace tamarack::tag {
namespace {

// Version-control and archive-tool folders hold no tags; ".256" is the collections' folder.
bool skips_sub_folder(std::string_view path) {
  const auto name = common::path_file_name(path);
  if (!name || name->empty() || !common::is_valid_utf8(*name)) return false;
  if (*name == "__MACOSX") return true;
  return name->front() == '.' && *name != ".256";
}

}  // namespace

std::vector<std::string> list_loose_tag_files(std::string_view folder) {
  const common::FileAccess& provider = common::file_access();
  std::vector<std::string> out;
  if (!provider.exists(folder) || provider.is_file(folder)) return out;
  for (const std::string& sub : provider.read_dir(folder)) {
    if (!provider.exists(sub) || provider.is_file(sub) || skips_sub_folder(sub)) continue;
    for (std::string& path : provider.read_dir(sub)) {
      if (provider.is_file(path) && !is_system_junk_file(path)) out.push_back(std::move(path));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool is_system_junk_file(std::string_view path) noexcept {
  const auto name = common::path_file_name(path);
  if (!name || !common::is_valid_utf8(*name)) return false;
  return *name == ".DS_Store" || name->starts_with("._") || ascii_equal_ignore_case(*name, "desktop.ini") ||
         ascii_equal_ignore_case(*name, "thumbs.db");
}

void write_stderr_line(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  // One stdio call holds the stream's lock for the whole line.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tamarack::tag
