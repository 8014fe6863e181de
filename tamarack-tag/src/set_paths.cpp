#include "tamarack/tag/set_paths.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "tamarack/common/file_access.hpp"
#include "tamarack/common/mac_roman.hpp"
#include "tamarack/common/path_components.hpp"

namespace tamarack::tag {

std::optional<std::string> mac_file_name(std::string_view path) {
  const auto file_name = common::path_file_name(path);
  if (!file_name) return std::nullopt;
  const std::string_view cut = file_name->substr(0, 31);
  if (std::all_of(cut.begin(), cut.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(cut);
  }
  return common::mac_roman_decode_cstr(
      std::span(reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size()));
}

namespace {

// Where the extension's dot sits in a file name; a leading dot starts a hidden name instead.
std::optional<std::size_t> extension_dot(std::string_view file_name) noexcept {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

}  // namespace

std::optional<std::string_view> file_extension(std::string_view path) noexcept {
  const auto name = common::path_file_name(path);
  if (!name) return std::nullopt;
  const auto dot = extension_dot(*name);
  if (!dot) return std::nullopt;
  return name->substr(*dot + 1);
}

std::optional<std::string_view> file_stem(std::string_view path) noexcept {
  const auto name = common::path_file_name(path);
  if (!name) return std::nullopt;
  const auto dot = extension_dot(*name);
  return dot ? name->substr(0, *dot) : *name;
}

bool looks_like_web_address(std::string_view bytes) noexcept {
  if (bytes.empty()) return true;
  constexpr std::array<std::string_view, 4> kMarks = {"http:", "www.", ".com", ".net"};
  return std::any_of(kMarks.begin(), kMarks.end(), [&](std::string_view mark) { return bytes.find(mark) != bytes.npos; });
}

std::optional<std::string> existing_file_in(std::string_view folder, std::string_view name) {
  std::string path = common::path_join(folder, name);
  if (!common::file_access().is_file(path)) return std::nullopt;
  return path;
}

void install_archives_first(std::vector<std::string>& paths, std::string_view data_folder) {
  const std::string tags = common::path_join(data_folder, "tags");
  std::vector<std::string> front;
  for (const std::string_view name : {"international small install", "international large install"}) {
    auto path = existing_file_in(tags, name);
    if (!path) continue;
    const bool listed = std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return common::path_equal(p, *path); });
    if (!listed) front.push_back(std::move(*path));
  }
  paths.insert(paths.begin(), std::make_move_iterator(front.begin()), std::make_move_iterator(front.end()));
}

}  // namespace tamarack::tag
