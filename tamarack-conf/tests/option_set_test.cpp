// The option set as declared: the 148 options in table order with their names and kinds, the
// groups, and the attributes only a few options have.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tamarack/conf/options.hpp"

namespace tamarack::conf {
namespace {

constexpr OptionKind F = OptionKind::Flag;
constexpr OptionKind V = OptionKind::Value;
constexpr OptionKind O = OptionKind::OptionalValue;
constexpr OptionKind L = OptionKind::List;
constexpr OptionKind S = OptionKind::SplitList;

struct Row {
  const char* id;
  const char* long_name;
  const char* value_name;
  OptionKind kind;
};

const Row kTable[] = {
    {"archive", "archive", "ARCHIVE", V},
    {"game", "game", "GAME", V},
    {"kel_data", "kel-data", "DIR", V},
    {"kel_15_wire", "kel-15-wire", "", F},
    {"kel_sprite_cache_status", "kel-sprite-cache-status", "", F},
    {"build_kel_sprite_cache", "build-kel-sprite-cache", "", F},
    {"rebuild_kel_sprite_cache", "rebuild-kel-sprite-cache", "", F},
    {"clear_kel_sprite_cache", "clear-kel-sprite-cache", "", F},
    {"g3_data", "g3-data", "DIR", V},
    {"textures_archive", "textures-archive", "TEXTURES_ARCHIVE", V},
    {"mesh", "mesh", "MESH", V},
    {"plugin", "plugin", "NAME", L},
    {"g3_local", "g3-local", "", F},
    {"unit_draw_log", "unit-draw-log", "FILE", V},
    {"frame_fraction", "frame-fraction", "RATIO", V},
    {"screenshot", "screenshot", "SCREENSHOT", V},
    {"capture_range", "capture-range", "START:END", V},
    {"capture_fps", "capture-fps", "FPS", V},
    {"capture_video", "capture-video", "OUT.mp4", V},
    {"capture_audio", "capture-audio", "OUT.wav", V},
    {"export_menu_music", "export-menu-music", "OUT.wav", V},
    {"music_index", "music-index", "N", V},
    {"film_report", "film-report", "FILE", V},
    {"game_speed", "game-speed", "SPEED", V},
    {"headless", "headless", "", F},
    {"play", "play", "MESH", V},
    {"net_join", "net-join", "HOST:PORT", V},
    {"net_host", "net-host", "PORT", V},
    {"net_coop", "net-coop", "", F},
    {"net_description", "net-description", "FILE", V},
    {"net_map", "net-map", "MESH", V},
    {"net_game_type", "net-game-type", "N", V},
    {"net_time_limit", "net-time-limit", "TICKS", V},
    {"net_players", "net-players", "N", V},
    {"net_start_after", "net-start-after", "SECONDS", V},
    {"net_password", "net-password", "TEXT", V},
    {"net_name", "net-name", "NAME", V},
    {"net_film", "net-film", "PATH", V},
    {"net_orders", "net-orders", "FILM", V},
    {"net_orders_host", "net-orders-host", "PATH", V},
    {"net_load_save", "net-load-save", "FILE", V},
    {"net_save_at", "net-save-at", "TICK", V},
    {"net_save", "net-save", "FILE", V},
    {"net_detach_at", "net-detach-at", "TICK", V},
    {"net_script_every", "net-script-every", "TICKS", V},
    {"net_leave_at", "net-leave-at", "TICK", V},
    {"net_timeout", "net-timeout", "SECONDS", V},
    {"session", "session", "", F},
    {"force_end", "force-end", "win|loss@TICK", V},
    {"session_script", "session-script", "STEP,...", S},
    {"rebuild_first", "rebuild-first", "MESH,...", S},
    {"rebuild_count", "rebuild-count", "N", V},
    {"difficulty", "difficulty", "DIFFICULTY", V},
    {"input_film", "input-film", "FILM", V},
    {"seed", "seed", "SEED", V},
    {"ticks", "ticks", "TICKS", V},
    {"resolution_scale", "resolution-scale", "SCALE", V},
    {"ui_scale", "ui-scale", "SCALE", V},
    {"ui_filter", "ui-filter", "UI_FILTER", V},
    {"menu_art", "menu-art", "VALUE", V},
    {"cutscene_filter", "cutscene-filter", "CUTSCENE_FILTER", V},
    {"cutscene_hd", "cutscene-hd", "CUTSCENE_HD", V},
    {"selection", "selection", "SELECTION", V},
    {"sampling", "sampling", "SAMPLING", V},
    {"fog", "fog", "FOG", V},
    {"fog_opacity", "fog-opacity", "FOG_OPACITY", V},
    {"fog_falloff", "fog-falloff", "FOG_FALLOFF", V},
    {"fog_base", "fog-base", "FOG_BASE", V},
    {"fog_color", "fog-color", "R,G,B", V},
    {"fog_patchiness", "fog-patchiness", "FOG_PATCHINESS", V},
    {"fog_patch_size", "fog-patch-size", "FOG_PATCH_SIZE", V},
    {"fog_speed", "fog-speed", "FOG_SPEED", V},
    {"fog_coverage", "fog-coverage", "FOG_COVERAGE", V},
    {"fog_softness", "fog-softness", "FOG_SOFTNESS", V},
    {"fog_time", "fog-time", "SECONDS", V},
    {"lighting", "lighting", "LIGHTING", V},
    {"lighting_darkness", "lighting-darkness", "FACTOR", V},
    {"lighting_ambient_color", "lighting-ambient-color", "R,G,B", V},
    {"lighting_light_intensity", "lighting-light-intensity", "INTENSITY", V},
    {"reflection_soft_edge", "reflection-soft-edge", "REFLECTION_SOFT_EDGE", V},
    {"water", "water", "WATER", V},
    {"fire", "fire", "FIRE", V},
    {"water_maps", "water-maps", "MESH,...", S},
    {"detail_textures", "detail-textures", "DETAIL_TEXTURES", V},
    {"hd_sprites", "hd-sprites", "HD_SPRITES", V},
    {"enhancement_packs", "enhancement-packs", "PACK,...", S},
    {"enhancement_pack", "enhancement-pack", "NAME", L},
    {"formation_addon", "formation-addon", "AUTO|STOCK|NAME", V},
    {"camera_addon", "camera-addon", "AUTO|STOCK|NAME", V},
    {"metaserver_plugin", "metaserver-plugin", "NAME", V},
    {"metaserver_host", "metaserver-host", "HOST[:PORT]", V},
    {"disabled_plugins", "disabled-plugins", "NAME", L},
    {"detail_shadows", "detail-shadows", "DETAIL_SHADOWS", V},
    {"g3_ragdolls", "g3-ragdolls", "G3_RAGDOLLS", O},
    {"sprite_filter", "sprite-filter", "SPRITE_FILTER", V},
    {"replay", "replay", "REPLAY", V},
    {"frame_budget", "frame-budget", "SECONDS", V},
    {"vsync", "vsync", "VSYNC", V},
    {"ten_bit", "ten-bit", "TEN_BIT", V},
    {"hdr", "hdr", "HDR", V},
    {"fps_cap", "fps-cap", "auto|N|off", V},
    {"fps_report", "fps-report", "SECONDS", V},
    {"hold_at_tick", "hold-at-tick", "TICK", V},
    {"skip_passes", "skip-passes", "PASSES", V},
    {"frame_budget_tick", "frame-budget-tick", "TICK", V},
    {"frame_budget_scan", "frame-budget-scan", "TICKS", V},
    {"frame_budget_wait", "frame-budget-wait", "", F},
    {"frame_budget_overlay", "frame-budget-overlay", "DIALOG", V},
    {"frame_budget_follow", "frame-budget-follow", "UNIT", O},
    {"width", "width", "WIDTH", V},
    {"height", "height", "HEIGHT", V},
    {"zoom", "zoom", "ZOOM", V},
    {"yaw", "yaw", "YAW", V},
    {"pitch", "pitch", "PITCH", V},
    {"target_x", "target-x", "TARGET_X", V},
    {"target_z", "target-z", "TARGET_Z", V},
    {"select_team", "select-team", "SELECT_TEAM", V},
    {"select_unit", "select-unit", "SELECT_UNIT", V},
    {"band_drag", "band-drag", "X0,Y0,X1,Y1", S},
    {"band_drag_ticks", "band-drag-ticks", "N", V},
    {"hover", "hover", "X,Y", S},
    {"caps_lock", "caps-lock", "", F},
    {"scores", "scores", "", F},
    {"key_bindings", "key-bindings", "", F},
    {"command_targets", "command-targets", "ID,...", S},
    {"kel_selection_boxes", "kel-selection-boxes", "", F},
    {"observer", "observer", "X,Y,FACING,ZOOM", S},
    {"view_camera", "view-camera", "TX,TY,TZ,DISTANCE,YAW,PITCH", S},
    {"trigger_obmo", "trigger-obmo", "INDEX", V},
    {"projfx_log", "projfx-log", "FILE", V},
    {"particle_state", "particle-state", "PARTICLE_STATE", V},
    {"place_unit", "place-unit", "UNIT,X,Y", S},
    {"no_units", "no-units", "", F},
    {"mute", "mute", "", F},
    {"master_volume", "master-volume", "MASTER_VOLUME", V},
    {"sound_3d", "3d-sound", "SOUND_3D", V},
    {"reverb", "reverb", "REVERB", V},
    {"debug_sound", "debug-sound", "DEBUG_SOUND", V},
    {"conf", "conf", "FILE", V},
    {"write_default_conf", "write-default-conf", "FILE", V},
    {"hud", "hud", "", F},
    {"hud_click", "hud-click", "X,Y", L},
    {"hud_press", "hud-press", "X,Y", V},
    {"minimap_toggle", "minimap-toggle", "MINIMAP_TOGGLE", S},
    {"translucent_bars", "translucent-bars", "", F},
    {"select_ids", "select-ids", "ID,...", S},
    {"move_click", "move-click", "TICK:X,Y[:shift]", L},
    {"mouse", "mouse", "SCHEDULE", V},

};

std::set<std::string> ids_where(const CommandDef& command, bool (*test)(const OptionDecl&)) {
  std::set<std::string> out;
  for (const OptionDecl& decl : command.options) {
    if (test(decl)) out.insert(decl.id);
  }
  return out;
}

TEST(OptionSet, EveryOptionInTableOrderWithItsNamesAndKind) {
  const CommandDef command = args_command();
  ASSERT_EQ(command.options.size(), std::size(kTable));
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    const OptionDecl& decl = command.options[i];
    const Row& row = kTable[i];
    EXPECT_EQ(decl.id, row.id) << "row " << i + 1;
    EXPECT_EQ(decl.long_name, row.long_name) << row.id;
    EXPECT_EQ(decl.value_name, row.value_name) << row.id;
    EXPECT_EQ(decl.kind, row.kind) << row.id;
    EXPECT_EQ(decl.kind == F, !decl.parse) << row.id;
  }
  const auto count = [&](OptionKind kind) {
    return std::count_if(std::begin(kTable), std::end(kTable), [&](const Row& r) { return r.kind == kind; });
  };
  EXPECT_EQ(count(F), 18);
  EXPECT_EQ(count(V), 111);
  EXPECT_EQ(count(O), 2);
  EXPECT_EQ(count(L), 5);
  EXPECT_EQ(count(S), 12);
}

TEST(OptionSet, CommandGroupsVersionAndDescription) {
  const CommandDef command = args_command();
  EXPECT_EQ(command.name, "tamarack");
  EXPECT_EQ(command.version, "0.1.0");
  EXPECT_EQ(command.about, "Gald II: Duskbinder 3D Client");
  ASSERT_EQ(command.groups.size(), 3u);
  EXPECT_EQ(command.groups[0].id, "Args");
  EXPECT_FALSE(command.groups[0].at_most_one);
  ASSERT_EQ(command.groups[0].members.size(), std::size(kTable));
  for (std::size_t i = 0; i < std::size(kTable); ++i) EXPECT_EQ(command.groups[0].members[i], kTable[i].id);
  EXPECT_EQ(command.groups[1].id, "session_game");
  EXPECT_EQ(command.groups[1].members, (std::vector<std::string>{"play", "replay"}));
  EXPECT_TRUE(command.groups[1].at_most_one);
  EXPECT_EQ(command.groups[2].id, "kel_sprite_cache_cli");
  EXPECT_EQ(command.groups[2].members,
            (std::vector<std::string>{"kel_sprite_cache_status", "build_kel_sprite_cache", "rebuild_kel_sprite_cache",
                                      "clear_kel_sprite_cache"}));
  EXPECT_TRUE(command.groups[2].at_most_one);

  // args_augment adds to what it is given and changes nothing else of it.
  const CommandDef augmented = args_augment(CommandDef{"other", std::string("shown"), {}, {}, {}, {}});
  EXPECT_EQ(augmented.name, "other");
  EXPECT_EQ(augmented.usage_name, "shown");
  EXPECT_EQ(augmented.options.size(), std::size(kTable));
}

TEST(OptionSet, TheAttributesAFewOptionsHave) {
  const CommandDef command = args_command();
  EXPECT_EQ(ids_where(command, [](const OptionDecl& d) { return d.short_name != 0; }),
            (std::set<std::string>{"archive", "mesh"}));
  EXPECT_EQ(command.options[0].short_name, 'a');
  EXPECT_EQ(command.options[10].short_name, 'm');
  EXPECT_EQ(ids_where(command, [](const OptionDecl& d) { return d.hidden; }),
            (std::set<std::string>{"fps_report", "hold_at_tick", "skip_passes"}));
  EXPECT_EQ(ids_where(command, [](const OptionDecl& d) { return d.help.empty(); }),
            (std::set<std::string>{"fps_report", "hold_at_tick", "skip_passes"}));
  EXPECT_EQ(ids_where(command, [](const OptionDecl& d) { return d.allow_leading_minus; }),
            (std::set<std::string>{"fog_base", "fog_speed", "yaw", "pitch", "target_x", "target_z", "observer",
                                   "view_camera", "band_drag", "hover", "hud_click", "hud_press"}));
  EXPECT_EQ(ids_where(command, [](const OptionDecl& d) { return d.default_text.has_value(); }),
            (std::set<std::string>{"archive", "frame_fraction", "capture_fps", "music_index", "game_speed",
                                   "net_players", "net_start_after", "net_timeout", "rebuild_count", "difficulty",
                                   "ticks", "resolution_scale", "sampling", "formation_addon", "camera_addon", "width",
                                   "height", "band_drag_ticks"}));
  for (const OptionDecl& decl : command.options) {
    if (decl.id == "archive" || !decl.default_text) continue;
    const std::map<std::string, std::string> texts{
        {"frame_fraction", "0"},     {"capture_fps", "60"},    {"music_index", "0"},        {"game_speed", "1"},
        {"net_players", "2"},        {"net_start_after", "3"}, {"net_timeout", "600"},      {"rebuild_count", "1"},
        {"difficulty", "0"},         {"ticks", "0"},           {"resolution_scale", "100"}, {"sampling", "software"},
        {"formation_addon", "auto"}, {"camera_addon", "auto"}, {"width", "1280"},           {"height", "720"},
        {"band_drag_ticks", "10"}};
    EXPECT_EQ(*decl.default_text, texts.at(decl.id)) << decl.id;
  }
  for (const OptionDecl& decl : command.options) {
    if (decl.kind == O) {
      EXPECT_EQ(decl.bare_value, decl.id == "g3_ragdolls" ? "on" : "10084") << decl.id;
    } else {
      EXPECT_FALSE(decl.bare_value) << decl.id;
    }
  }
}

TEST(OptionSet, NamedChoicesListTheirWordsInDeclarationOrder) {
  const CommandDef command = args_command();
  const std::map<std::string, std::vector<std::string>> words{
      {"ui_filter", {"sharp", "nearest", "linear", "lanczos2"}},
      {"cutscene_filter", {"sharp", "nearest", "linear", "lanczos2", "fsr1"}},
      {"cutscene_hd", {"on", "off"}},
      {"selection", {"gald2", "kel"}},
      {"sampling", {"software", "linear", "bicubic", "sharp"}},
      {"fog", {"on", "off", "engine"}},
      {"lighting", {"on", "off"}},
      {"reflection_soft_edge", {"on", "off"}},
      {"water", {"enhanced", "off"}},
      {"fire", {"enhanced", "off"}},
      {"detail_textures", {"on", "off"}},
      {"hd_sprites", {"on", "off"}},
      {"detail_shadows", {"on", "off"}},
      {"g3_ragdolls", {"on", "off"}},
      {"sprite_filter", {"sharp", "nearest", "linear", "lanczos2"}},
      {"vsync", {"on", "off"}},
      {"ten_bit", {"on", "off"}},
      {"hdr", {"auto", "on", "off"}},
      {"frame_budget_overlay", {"paused", "hints"}},
      {"sound_3d", {"on", "off"}},
      {"reverb", {"auto", "on", "off"}},
  };
  std::size_t choices = 0;
  for (const OptionDecl& decl : command.options) {
    if (decl.possible_values.empty()) continue;
    ++choices;
    ASSERT_TRUE(words.contains(decl.id)) << decl.id;
    EXPECT_EQ(decl.possible_values, words.at(decl.id)) << decl.id;
  }
  EXPECT_EQ(choices, words.size());
}

TEST(OptionSet, RelationsAsDeclared) {
  const CommandDef command = args_command();
  std::map<std::string, std::vector<std::string>> requires_options;
  std::map<std::string, std::vector<std::string>> conflicts;
  for (const OptionDecl& decl : command.options) {
    if (!decl.requires_options.empty()) requires_options[decl.id] = decl.requires_options;
    if (!decl.conflicts_with.empty()) conflicts[decl.id] = decl.conflicts_with;
    EXPECT_EQ(decl.requires_one_of.has_value(), decl.id == "session") << decl.id;
  }
  const std::vector<std::string> budget{"frame_budget"};
  EXPECT_EQ(requires_options, (std::map<std::string, std::vector<std::string>>{{"capture_range", {"capture_video"}},
                                                                               {"capture_video", {"capture_range"}},
                                                                               {"capture_audio", {"capture_video"}},
                                                                               {"net_coop", {"net_host"}},
                                                                               {"net_description", {"net_host"}},
                                                                               {"net_map", {"net_host"}},
                                                                               {"net_game_type", {"net_host"}},
                                                                               {"net_time_limit", {"net_host"}},
                                                                               {"net_orders_host", {"net_orders"}},
                                                                               {"net_load_save", {"net_host"}},
                                                                               {"net_save_at", {"net_save"}},
                                                                               {"input_film", {"play"}},
                                                                               {"frame_budget_tick", budget},
                                                                               {"frame_budget_scan", budget},
                                                                               {"frame_budget_wait", budget},
                                                                               {"frame_budget_overlay", budget},
                                                                               {"frame_budget_follow", budget}}));
  EXPECT_EQ(conflicts, (std::map<std::string, std::vector<std::string>>{
                           {"play", {"replay"}},
                           {"net_join", {"replay", "play"}},
                           {"net_host", {"replay", "play", "net_join"}},
                           {"session", {"headless", "screenshot"}},
                           {"force_end", {"headless", "screenshot", "film_report", "frame_budget", "replay"}},
                           {"session_script", {"headless", "screenshot", "film_report", "frame_budget"}},
                           {"rebuild_first", {"headless", "screenshot", "session"}}}));
}

}  // namespace
}  // namespace tamarack::conf
