#pragma once
// The films store's "recordings" folder: its films listed with their tag ids, and a film written
// into it under a file name and tag id. A film is a loose tag file: its 64-byte tag header carries
// the id. A film name is one file name inside the folder, never a path leading out of it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/client/app/recording_store.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::client::app {

// The films of the folder, in file-name order; files that are not films (no whole tag header)
// and a missing folder give nothing.
std::vector<ListedFilm> list_films(const std::filesystem::path& recordings);

// Whether `name` is a plain file name: not empty, not "." or "..", no separator or NUL.
bool is_film_file_name(std::string_view name);

// Writes the film root/"recordings"/name (replacing it whole) with the tag id in its header; the
// written path, or the error's text.
std::expected<std::filesystem::path, std::string> store_film_file(const std::filesystem::path& root,
                                                                  const std::string& name, common::TagId tag_id,
                                                                  std::span<const std::uint8_t> bytes);

// The store's folder operations over the real folder and clock.
FilmStoreAccess film_folder_access();

}  // namespace tamarack::client::app
