#include "tamarack/conf/progress_text.hpp"

#include <fmt/format.h>

#include "tamarack/common/canonical_path.hpp"
#include "tamarack/common/file_access.hpp"
#include "tamarack/common/path_components.hpp"
#include "tamarack/conf/settings_write.hpp"

namespace tamarack::conf {

ConfResult<ProgressRead> read_progress_text(const std::filesystem::path& path,
                                            const std::filesystem::path& data_folder) {
  auto stream = common::open_file_stream(path.string());
  if (stream) {
    auto text = (*stream)->read_to_string();
    if (!text) return std::unexpected(ConfError::io(text.error().text()));
    return ProgressRead(std::move(*text));
  }
  if (!stream.error().is_not_found()) return std::unexpected(ConfError::io(stream.error().text()));
  const std::filesystem::path preferences = data_folder / "preferences" / "game 2";
  auto bytes = common::file_access().read(preferences.string());
  if (!bytes) return ProgressRead(NoProgress{});
  return ProgressRead(GamePreferences{std::move(*bytes)});
}

ConfResult<void> write_progress_text(const std::filesystem::path& path, const std::filesystem::path& game_folder,
                                     std::string_view text) {
  const std::filesystem::path target = common::lenient_canonical_path(path);
  const std::filesystem::path game = common::lenient_canonical_path(game_folder);
  if (common::path_starts_with(target.string(), game.string())) {
    return std::unexpected(
        ConfError(ConfError::Kind::Refused, fmt::format("won't write {} into the game directory", path.string())));
  }
  auto written = write_file_replacing(path, "txt.tmp", text);
  if (!written) return std::unexpected(ConfError::io(written.error().text()));
  return {};
}

}  // namespace tamarack::conf
