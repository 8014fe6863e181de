#include "tamarack/client/app/run_telemetry.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "tamarack/client/crash_report/archive_digests.hpp"
#include "tamarack/client/crash_report/context.hpp"
#include "tamarack/client/crash_report/telemetry.hpp"
#include "tamarack/common/environment.hpp"
#include "tamarack/common/report/helpers.hpp"
#include "tamarack/common/report/redact.hpp"
#include "tamarack/common/user_data_dir.hpp"
#include "tamarack/conf/run_kind.hpp"
#include "tamarack/conf/settings_file.hpp"
#include "tamarack/conf/settings_write.hpp"

namespace tamarack::client::app {
namespace {

namespace fs = std::filesystem;
namespace report = common::report;

// The look shared by the two modern presets: enhanced water on listed maps, lighting and fog on,
// the interface through Lanczos-2, sprites sharp, software sampling and the 200 % scale class.
bool modern_look(const conf::SettingsSummary& s) {
  return s.lighting && s.fog == 0 && s.water == 1 && s.detail_shadows && s.sampling == 0 && s.ui_filter == 0 &&
         s.sprite_filter == 0 && s.ui_scale == 5;
}

}  // namespace

std::string_view run_mode_name(const conf::Args& args) {
  if (conf::is_headless_run(args)) return "headless";
  if (args.net_host) return "multiplayer_host";
  if (args.net_join) return "multiplayer_join";
  if (args.replay) return "film_replay";
  if (conf::runs_menus(args)) return "menu";
  return "solo";
}

std::string_view graphics_preset(const conf::SettingsSummary& s) {
  if (modern_look(s) && !s.detail_textures && !s.hd_sprites) return "modern_retro";
  if (modern_look(s) && s.detail_textures && s.hd_sprites) return "emberhold_hd";
  // "768p" is not a scale percentage: like a missing value it has no band.
  const bool no_scale_band = s.ui_scale == 0 || s.ui_scale == 8;
  if (!s.lighting && s.fog == 1 && s.water == 1 && !s.detail_shadows && !s.detail_textures && !s.hd_sprites &&
      s.sampling == 1 && s.ui_filter == 3 && s.sprite_filter == 1 && no_scale_band) {
    return "original";
  }
  return "custom";
}

std::optional<std::string> graphics_preset_of_file(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  const auto text = conf::read_settings_text(*path);
  if (!text) return std::nullopt;
  const auto summary = conf::settings_display_table(*text);
  if (!summary) return std::nullopt;
  return std::string(graphics_preset(*summary));
}

report::RenderFlags render_flags(const conf::Args& args) {
  report::RenderFlags flags;
  const auto enhanced = [](const std::optional<conf::EnhancedMode>& mode) {
    return std::string(mode == conf::EnhancedMode::Enhanced ? "enhanced" : "off");
  };
  flags.water = enhanced(args.water);
  flags.fire = enhanced(args.fire);
  if (!args.fog) {
    flags.fog = "auto";
  } else {
    flags.fog = *args.fog == conf::FogMode::On ? "on" : *args.fog == conf::FogMode::Off ? "off" : "engine";
  }
  flags.hdr = args.hdr == conf::AutoOnOff::On ? "on" : args.hdr == conf::AutoOnOff::Off ? "off" : "auto";
  const double percent = std::round(static_cast<double>(args.resolution_scale) * 100.0);
  flags.resolution_scale = static_cast<std::uint32_t>(std::isnan(percent) ? 100.0 : std::clamp(percent, 25.0, 200.0));
  flags.vsync = args.vsync == conf::OnOff::On;
  return flags;
}

ArchiveFolders archive_folders(const GameChoice& choice, const conf::Args& args) {
  if (choice.game != common::GameKind::Gald2) {
    if (!choice.folder) return {};
    return {*choice.folder / "tags", *choice.folder / "plugins"};
  }
  ArchiveFolders folders;
  const fs::path tags = args.archive.parent_path();
  if (!tags.empty()) folders.tags = tags;
  if (const fs::path game = tags.parent_path(); !game.empty()) folders.plugins = game / "plugins";
  return folders;
}

void init_run_telemetry(const conf::Args& args) {
  const GameChoice choice = resolve_game_choice(args);
  const std::string_view mode = run_mode_name(args);
  const auto preset = graphics_preset_of_file(args.conf ? args.conf : conf::default_settings_path());
  std::vector<std::string> plugins = args.plugin;
  plugins.insert(plugins.end(), args.enhancement_packs.begin(), args.enhancement_packs.end());
  plugins.insert(plugins.end(), args.enhancement_pack.begin(), args.enhancement_pack.end());
  std::vector<std::string> command_line =
      report::report_cli_args(common::process_arguments(), report::RedactionContext::from_env());

  crash_report::set_unattended_run(conf::is_headless_run(args));
  {
    crash_report::CrashContextCell& cell = crash_report::crash_context();
    const std::lock_guard lock(cell.mutex);
    crash_report::CrashContext& context = cell.value;
    context.settings_path = conf::settings_file_path();
    context.session.game = std::string(game_name(choice.game));
    context.session.mode = std::string(mode);
    context.session.graphics_preset = preset;
    context.session.render_flags = render_flags(args);
    context.session.cli_args = std::move(command_line);
  }

  const ArchiveFolders folders = archive_folders(choice, args);
  const auto user_data = common::user_data_dir();
  crash_report::DigestJob job;
  job.plugin_names = std::move(plugins);
  if (user_data) job.cache_path = report::crash_dir(*user_data) / "archive-digests.json";
  job.tags_dir = folders.tags;
  job.plugins_dir = folders.plugins;
  job.generation = crash_report::next_digest_generation();
  crash_report::start_archive_digests(std::move(job));
  crash_report::write_last_session();
}

}  // namespace tamarack::client::app
