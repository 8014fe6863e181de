#include "tamarack/tag/data_folder.hpp"

#include <filesystem>

#include "tamarack/common/file_access.hpp"
#include "tamarack/tag/archive_tables.hpp"
#include "tamarack/tag/g3_tag_set.hpp"
#include "tamarack/tag/name_order.hpp"
#include "tamarack/tag/set_paths.hpp"

namespace tamarack::tag {
namespace {

namespace fs = std::filesystem;

// The checks ask the operating system directly, following links; what cannot be examined is
// neither a folder nor a file.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

fs::path under(std::string_view folder, std::string_view relative) { return fs::path(folder) / relative; }

// Nothing for a root or a single relative name: the folder then stays as picked.
std::optional<std::string> parent_of(std::string_view folder) {
  fs::path path(folder);
  if (!path.has_filename()) path = path.parent_path();  // a trailing separator
  if (!path.has_relative_path()) return std::nullopt;
  fs::path parent = path.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent.string();
}

bool detects(std::optional<std::string_view> folder, GameKind game) {
  return folder && detect_game_data(*folder) == game;
}

std::string normalize_gald2(std::string_view folder, const std::optional<std::string>& parent) {
  if (is_file(under(folder, "tags/small install"))) return std::string(folder);
  if (detect_game_data(folder) != GameKind::Gald2 && parent) {
    if (is_file(under(folder, "small install")) || detects(*parent, GameKind::Gald2)) return *parent;
  }
  return std::string(folder);
}

std::string normalize_gald3(std::string_view folder, const std::optional<std::string>& parent) {
  if (detect_game_data(folder) == GameKind::Gald3 || is_file(under(folder, "tags/small.tag"))) return std::string(folder);
  if (parent && (detects(*parent, GameKind::Gald3) || is_file(under(folder, "small.tag")))) return *parent;
  return std::string(folder);
}

}  // namespace

bool g3_small_tag_present(std::string_view folder) {
  return is_g3_tag_archive(common::path_join(common::path_join(folder, "tags"), "small.tag"));
}

std::optional<GameKind> detect_game_data(std::string_view folder) {
  if (g3_small_tag_present(folder)) return GameKind::Gald3;
  const common::FileAccess& provider = common::file_access();
  const std::string tags = common::path_join(folder, "tags");
  if (!provider.exists(tags) || provider.is_file(tags)) return std::nullopt;
  std::vector<std::string> files;
  for (std::string& path : provider.read_dir(tags)) {
    if (provider.is_file(path)) files.push_back(std::move(path));
  }
  for (const std::string& path : files) {
    auto stream = provider.open(path);
    if (!stream) continue;
    const auto header = read_tag_archive_header(**stream);
    if (header && (header->game_code == kGameCodeGld2 || header->game_code == kGameCodeDng2)) return GameKind::Gald2;
  }
  for (const std::string& path : files) {
    const auto extension = file_extension(path);
    if (!extension || !ascii_equal_ignore_case(*extension, "gor")) continue;
    auto stream = provider.open(path);
    if (!stream) continue;
    const auto gor = gor_archive_read(**stream);
    if (gor && *gor) return GameKind::Kel;
  }
  return std::nullopt;
}

std::optional<DataFolderVerdict> check_game_data(GameKind game, const std::optional<std::string>& folder) {
  if (!folder || folder->empty()) return std::nullopt;
  if (!is_folder(*folder)) return DataFolderVerdict{false, "Folder does not exist"};
  if (!is_folder(under(*folder, "tags"))) return DataFolderVerdict{false, "Missing tags/ folder"};
  switch (game) {
    case GameKind::Gald2:
      if (is_file(under(*folder, "tags/small install"))) return DataFolderVerdict{true, "Valid Gald II data"};
      return DataFolderVerdict{false, "Missing tags/small install"};
    case GameKind::Kel:
      if (detect_game_data(*folder) == GameKind::Kel) return DataFolderVerdict{true, "Valid KEL data"};
      return DataFolderVerdict{false, "Missing KEL tag archives (tags/*.gor)"};
    case GameKind::Gald3:
      if (detect_game_data(*folder) == GameKind::Gald3) return DataFolderVerdict{true, "Valid Gald III data"};
      if (is_file(under(*folder, "tags/small.tag"))) {
        return DataFolderVerdict{false, "tags/small.tag is not a valid Gald III tag archive"};
      }
      return DataFolderVerdict{false, "Missing tags/small.tag"};
  }
  return std::nullopt;
}

std::string normalize_game_data_folder(GameKind game, std::string_view folder) {
  const std::optional<std::string> parent = parent_of(folder);
  switch (game) {
    case GameKind::Gald2:
      return normalize_gald2(folder, parent);
    case GameKind::Kel:
      if (detect_game_data(folder) != GameKind::Kel && detects(parent, GameKind::Kel)) return *parent;
      return std::string(folder);
    case GameKind::Gald3:
      return normalize_gald3(folder, parent);
  }
  return std::string(folder);
}

}  // namespace tamarack::tag
