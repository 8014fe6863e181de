#pragma once
// Path and name helpers the per-game archive sets share.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamarack::tag {

// The name a plugin is chosen by: its file name cut to 31 bytes, as is when ASCII, else decoded
// as Mac OS Roman up to the first zero byte. Nothing for a path without a file name.
std::optional<std::string> mac_file_name(std::string_view path);

// The text after the last dot of the path's file name; nothing when the name has no dot other
// than a leading one, or when the path has no file name.
std::optional<std::string_view> file_extension(std::string_view path) noexcept;
// The file name without its extension (the whole name when it has none); nothing when the path
// has no file name.
std::optional<std::string_view> file_stem(std::string_view path) noexcept;

// Yes for the empty text and for any text holding "http:", "www.", ".com" or ".net" (exact case).
bool looks_like_web_address(std::string_view bytes) noexcept;

// folder/name when the process-wide provider reports it as a file.
std::optional<std::string> existing_file_in(std::string_view folder, std::string_view name);

// Puts the international install archives of `data_folder`/tags that exist and are not listed
// yet at the front of `paths`, small before large.
void install_archives_first(std::vector<std::string>& paths, std::string_view data_folder);

}  // namespace tamarack::tag
