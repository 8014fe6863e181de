#include "tamarack/client/app/runs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "tamarack/common/io_error.hpp"

namespace tamarack::client::app {
namespace {

// A run that this build cannot make yet.
ClientError missing_run(std::string_view run) {
  return ClientError(fmt::format("{} is not available in this build yet", run));
}

}  // namespace

InterfaceSettings load_interface_config(const std::optional<std::filesystem::path>& /*conf*/, bool /*headless*/) {
  // Completed by the interface settings reader.
  return InterfaceSettings{};
}

void save_control_bar() {
  // Completed by the control bar: it has no state to save yet.
}

ClientResult<void> start_film_report(const std::filesystem::path& path) {
  // Completed by the film report, which installs its writer on the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return std::unexpected(ClientError::with_backtrace(
        fmt::format("cannot create the film report {}: {}", path.string(), common::IoError::last_os_error().text())));
  }
  ::close(fd);
  return {};
}

std::filesystem::path find_kel_film(const std::string& replay, const std::optional<std::filesystem::path>& /*kel_folder*/) {
  // Completed by the first game's recordings, which also look names up among them.
  return std::filesystem::path(replay);
}

ClientResult<void> export_menu_music(const conf::Args& /*args*/, const std::filesystem::path& /*path*/) {
  return std::unexpected(missing_run("the menu-music export (--export-menu-music)"));
}

ClientResult<void> build_sprite_cache(const conf::Args& /*args*/) {
  return std::unexpected(missing_run("the first game's sprite cache"));
}

ClientResult<void> run_g3_front_end(const conf::Args& /*args*/, const std::filesystem::path& /*folder*/) {
  return std::unexpected(missing_run("Gald III"));
}

ClientResult<void> run_g3_net_front_end(const conf::Args& /*args*/, const std::filesystem::path& /*folder*/) {
  return std::unexpected(missing_run("a Gald III network game"));
}

ClientResult<void> run_kel_front_end(const conf::Args& /*args*/, const std::filesystem::path& /*folder*/) {
  return std::unexpected(missing_run("The Ashen Thrones"));
}

ClientResult<void> kel_net_game_run(const conf::Args& /*args*/, const std::filesystem::path& /*folder*/) {
  return std::unexpected(missing_run("a network game of The Ashen Thrones"));
}

ClientResult<PreparedSession> prepare_base_session(const conf::Args& /*args*/, const InterfaceSettings& /*interface*/) {
  return std::unexpected(missing_run("loading a Gald II map"));
}

ClientResult<PreparedSession> prepare_session(const conf::Args& /*args*/, const InterfaceSettings& /*interface*/,
                                              const NetGameRecord& /*net_game*/) {
  return std::unexpected(missing_run("loading a Gald II map"));
}

ClientResult<void> run_headless(conf::Args /*args*/, PreparedSession /*session*/) {
  return std::unexpected(missing_run("a headless run"));
}

ClientResult<void> net_game_entry(conf::Args /*args*/, bool host) {
  return std::unexpected(missing_run(host ? "hosting a headless network game" : "joining a headless network game"));
}

ClientResult<NetGameRecord> net_host_run(conf::Args /*args*/) {
  return std::unexpected(missing_run("hosting a network game (--net-host)"));
}

ClientResult<NetGameRecord> net_join_run(conf::Args /*args*/) {
  return std::unexpected(missing_run("joining a network game (--net-join)"));
}

}  // namespace tamarack::client::app
