#include "tamarack/client/app/film_folder.hpp"

#include <algorithm>
#include <array>
#include <fstream>

#include <fmt/format.h>

#include "tamarack/common/atomic_write.hpp"
#include "tamarack/tag/header.hpp"

namespace tamarack::client::app {
namespace {

namespace fs = std::filesystem;

// Where a tag header keeps its tag id.
constexpr std::size_t kTagIdOffset = 40;

}  // namespace

std::vector<ListedFilm> list_films(const fs::path& recordings) {
  std::vector<ListedFilm> films;
  std::error_code ec;
  fs::directory_iterator it(recordings, ec);
  if (ec) return films;
  for (const fs::directory_entry& entry : it) {
    std::error_code kind_ec;
    if (!entry.is_regular_file(kind_ec)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::array<std::uint8_t, tag::kTagHeaderSize> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()))) continue;
    std::size_t cursor = 0;
    auto header = tag::tag_header_parse(head, cursor);
    if (!header) continue;
    films.push_back({entry.path().filename().string(), header->tag_id});
  }
  std::sort(films.begin(), films.end(), [](const ListedFilm& a, const ListedFilm& b) { return a.name < b.name; });
  return films;
}

bool is_film_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::expected<fs::path, std::string> store_film_file(const fs::path& root, const std::string& name,
                                                     common::TagId tag_id, std::span<const std::uint8_t> bytes) {
  if (!is_film_file_name(name)) {
    return std::unexpected(fmt::format("the film name {:?} is not a file name in the recordings folder", name));
  }
  if (bytes.size() < tag::kTagHeaderSize) {
    return std::unexpected(fmt::format("a film of {} bytes has no tag header", bytes.size()));
  }
  std::vector<std::uint8_t> film(bytes.begin(), bytes.end());
  const auto id = tag_id.bytes();
  std::copy(id.begin(), id.end(), film.begin() + kTagIdOffset);
  const fs::path path = root / "recordings" / name;
  if (auto written = common::write_file_atomically(path, std::move(film)); !written) {
    return std::unexpected(written.error().text());
  }
  return path;
}

FilmStoreAccess film_folder_access() {
  FilmStoreAccess access;
  access.list_films = list_films;
  access.store_film_file = store_film_file;
  return access;
}

}  // namespace tamarack::client::app
