#include "option_set.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "tamarack/common/data_dirs.hpp"
#include "tamarack/common/invariant.hpp"

namespace tamarack::conf {
namespace option_set {
namespace {

// The 148 options in the order they are declared, listed by help and laid out in Args.
constexpr std::array<std::string_view, 148> kOptionOrder{
    "archive",
    "game",
    "kel_data",
    "kel_15_wire",
    "kel_sprite_cache_status",
    "build_kel_sprite_cache",
    "rebuild_kel_sprite_cache",
    "clear_kel_sprite_cache",
    "g3_data",
    "textures_archive",
    "mesh",
    "plugin",
    "g3_local",
    "unit_draw_log",
    "frame_fraction",
    "screenshot",
    "capture_range",
    "capture_fps",
    "capture_video",
    "capture_audio",
    "export_menu_music",
    "music_index",
    "film_report",
    "game_speed",
    "headless",
    "play",
    "net_join",
    "net_host",
    "net_coop",
    "net_description",
    "net_map",
    "net_game_type",
    "net_time_limit",
    "net_players",
    "net_start_after",
    "net_password",
    "net_name",
    "net_film",
    "net_orders",
    "net_orders_host",
    "net_load_save",
    "net_save_at",
    "net_save",
    "net_detach_at",
    "net_script_every",
    "net_leave_at",
    "net_timeout",
    "session",
    "force_end",
    "session_script",
    "rebuild_first",
    "rebuild_count",
    "difficulty",
    "input_film",
    "seed",
    "ticks",
    "resolution_scale",
    "ui_scale",
    "ui_filter",
    "menu_art",
    "cutscene_filter",
    "cutscene_hd",
    "selection",
    "sampling",
    "fog",
    "fog_opacity",
    "fog_falloff",
    "fog_base",
    "fog_color",
    "fog_patchiness",
    "fog_patch_size",
    "fog_speed",
    "fog_coverage",
    "fog_softness",
    "fog_time",
    "lighting",
    "lighting_darkness",
    "lighting_ambient_color",
    "lighting_light_intensity",
    "reflection_soft_edge",
    "water",
    "fire",
    "water_maps",
    "detail_textures",
    "hd_sprites",
    "enhancement_packs",
    "enhancement_pack",
    "formation_addon",
    "camera_addon",
    "metaserver_plugin",
    "metaserver_host",
    "disabled_plugins",
    "detail_shadows",
    "g3_ragdolls",
    "sprite_filter",
    "replay",
    "frame_budget",
    "vsync",
    "ten_bit",
    "hdr",
    "fps_cap",
    "fps_report",
    "hold_at_tick",
    "skip_passes",
    "frame_budget_tick",
    "frame_budget_scan",
    "frame_budget_wait",
    "frame_budget_overlay",
    "frame_budget_follow",
    "width",
    "height",
    "zoom",
    "yaw",
    "pitch",
    "target_x",
    "target_z",
    "select_team",
    "select_unit",
    "band_drag",
    "band_drag_ticks",
    "hover",
    "caps_lock",
    "scores",
    "key_bindings",
    "command_targets",
    "kel_selection_boxes",
    "observer",
    "view_camera",
    "trigger_obmo",
    "projfx_log",
    "particle_state",
    "place_unit",
    "no_units",
    "mute",
    "master_volume",
    "sound_3d",
    "reverb",
    "debug_sound",
    "conf",
    "write_default_conf",
    "hud",
    "hud_click",
    "hud_press",
    "minimap_toggle",
    "translucent_bars",
    "select_ids",
    "move_click",
    "mouse",
};

// Numbers as default texts: integers plainly, floats in their shortest form ("3" for 3.0).
template <class T>
std::string number_text(T number) {
  return fmt::format("{}", number);
}

}  // namespace

const DefaultTexts& default_texts() {
  // Built by the first caller; concurrent first callers wait for that one build.
  static const DefaultTexts texts = [] {
    DefaultTexts t;
    t.archive = (common::gald2_data_dir() / "tags" / "small install").string();
    t.capture_fps = number_text(60);
    t.music_index = number_text(0);
    t.net_players = number_text(2);
    t.net_start_after = number_text(3.0);
    t.net_timeout = number_text(600.0);
    t.rebuild_count = number_text(1);
    t.difficulty = number_text(0);
    t.ticks = number_text(0);
    t.width = number_text(1280);
    t.height = number_text(720);
    t.frame_fraction = number_text(0.0);
    t.band_drag_ticks = number_text(10);
    return t;
  }();
  return texts;
}

Parsed read_path(std::string_view text) { return std::any(std::filesystem::path(std::string(text))); }

Parsed read_text(std::string_view text) {
  if (!common::is_valid_utf8(text)) return refusal(CliErrorKind::InvalidUtf8);
  return std::any(std::string(text));
}

namespace {

template <class T>
Parsed read_number(std::string_view text, ConfResult<T> (*read)(std::string_view)) {
  if (!common::is_valid_utf8(text)) return refusal(CliErrorKind::InvalidUtf8);
  const auto value = read(text);
  if (!value) return refusal(CliErrorKind::ValueValidation, value.error().text());
  return std::any(*value);
}

}  // namespace

Parsed read_f32(std::string_view text) { return read_number(text, read_float); }
Parsed read_f64(std::string_view text) { return read_number(text, read_double); }
Parsed read_usize(std::string_view text) { return read_number(text, read_machine_word); }

OptionDecl flag(std::string id, std::string help) {
  OptionDecl decl;
  decl.long_name = id;
  std::replace(decl.long_name.begin(), decl.long_name.end(), '_', '-');
  decl.id = std::move(id);
  decl.help = std::move(help);
  decl.kind = OptionKind::Flag;
  return decl;
}

OptionDecl value(std::string id, std::string value_name, OptionValueParser parse, std::string help) {
  OptionDecl decl = flag(std::move(id), std::move(help));
  decl.kind = OptionKind::Value;
  if (value_name.empty()) {
    value_name = decl.id;
    for (char& c : value_name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  decl.value_name = std::move(value_name);
  decl.parse = std::move(parse);
  return decl;
}

OptionDecl with_kind(OptionDecl decl, OptionKind kind) {
  decl.kind = kind;
  return decl;
}

OptionDecl with_default(OptionDecl decl, std::string text) {
  decl.default_text = std::move(text);
  return decl;
}

OptionDecl with_leading_minus(OptionDecl decl) {
  decl.allow_leading_minus = true;
  return decl;
}

OptionDecl with_requires(OptionDecl decl, std::vector<std::string> ids) {
  decl.requires_options = std::move(ids);
  return decl;
}

OptionDecl with_conflicts(OptionDecl decl, std::vector<std::string> ids) {
  decl.conflicts_with = std::move(ids);
  return decl;
}

OptionDecl hidden(OptionDecl decl) {
  decl.hidden = true;
  decl.help.clear();
  return decl;
}

}  // namespace option_set

CommandDef args_augment(CommandDef command) {
  using namespace option_set;
  Declarations declared;
  declare_game_data_options(declared);
  declare_capture_options(declared);
  declare_network_options(declared);
  declare_session_options(declared);
  declare_look_options(declared);
  declare_plugin_options(declared);
  declare_pacing_options(declared);
  declare_view_and_input_options(declared);
  declare_hud_and_sound_options(declared);
  if (declared.size() != kOptionOrder.size()) {
    common::broken_invariant(fmt::format("{} options declared, {} in the table", declared.size(), kOptionOrder.size()));
  }

  OptionGroup all{"Args", {}, false};
  for (const std::string_view id : kOptionOrder) {
    const auto it = std::find_if(declared.begin(), declared.end(), [&](const OptionDecl& d) { return d.id == id; });
    if (it == declared.end()) common::broken_invariant(fmt::format("option `{}` is not declared", id));
    command.options.push_back(std::move(*it));
    all.members.emplace_back(id);
  }
  command.groups.push_back(std::move(all));
  command.groups.push_back(OptionGroup{"session_game", {"play", "replay"}, true});
  command.groups.push_back(OptionGroup{
      "kel_sprite_cache_cli",
      {"kel_sprite_cache_status", "build_kel_sprite_cache", "rebuild_kel_sprite_cache", "clear_kel_sprite_cache"},
      true});
  command.version = "0.1.0";
  command.about = "Gald II: Duskbinder 3D Client";
  return command;
}

CommandDef args_command() { return args_augment(CommandDef{"tamarack", std::nullopt, {}, {}, {}, {}}); }

}  // namespace tamarack::conf
