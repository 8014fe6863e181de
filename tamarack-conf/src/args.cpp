// The options record filled from a parse's matches, field by field in table order.

#include <fmt/format.h>

#include <array>
#include <typeinfo>

#include "tamarack/common/invariant.hpp"
#include "tamarack/conf/options.hpp"

namespace tamarack::conf {
namespace fs = std::filesystem;

namespace {

// Takes the fields out of the matches; the first field that needs a value and has none is
// remembered and ends the conversion.
class Taker {
 public:
  explicit Taker(ArgMatches& matches) : matches_(matches) {}

  bool flag(std::string_view id) {
    const auto match = matches_.take(id);
    return match && !match->values.empty() && stored_as<bool>(match->values.front(), id);
  }

  template <class T>
  std::optional<T> optional(std::string_view id) {
    const auto match = matches_.take(id);
    if (!match || match->values.empty()) return std::nullopt;
    return stored_as<T>(match->values.front(), id);
  }

  template <class T>
  std::vector<T> list(std::string_view id) {
    return optional_list<T>(id).value_or(std::vector<T>{});
  }

  // Absent when the option did not occur at all; present, maybe empty, when it did.
  template <class T>
  std::optional<std::vector<T>> optional_list(std::string_view id) {
    const auto match = matches_.take(id);
    if (!match) return std::nullopt;
    std::vector<T> out;
    for (const std::any& value : match->values) out.push_back(stored_as<T>(value, id));
    return out;
  }

  template <class T>
  void required(std::string_view id, T& field) {
    auto value = optional<T>(id);
    if (value) {
      field = std::move(*value);
    } else if (!missing_) {
      missing_ = std::string(id);
    }
  }

  const std::optional<std::string>& missing() const { return missing_; }

 private:
  template <class T>
  static T stored_as(const std::any& value, std::string_view id) {
    if (const T* typed = std::any_cast<T>(&value)) return *typed;
    common::broken_invariant(
        fmt::format("Mismatch between definition and access of `{}`. Could not downcast to {}, "
                    "need to downcast to {}",
                    id, typeid(T).name(), value.type().name()));
  }

  ArgMatches& matches_;
  std::optional<std::string> missing_;
};

}  // namespace

std::expected<Args, CliError> args_from_matches(ArgMatches& matches) {
  Args a;
  Taker t(matches);
  t.required("archive", a.archive);
  a.game = t.optional<common::GameKind>("game");
  a.kel_data = t.optional<fs::path>("kel_data");
  a.kel_15_wire = t.flag("kel_15_wire");
  a.kel_sprite_cache_status = t.flag("kel_sprite_cache_status");
  a.build_kel_sprite_cache = t.flag("build_kel_sprite_cache");
  a.rebuild_kel_sprite_cache = t.flag("rebuild_kel_sprite_cache");
  a.clear_kel_sprite_cache = t.flag("clear_kel_sprite_cache");
  a.g3_data = t.optional<fs::path>("g3_data");
  a.textures_archive = t.optional<fs::path>("textures_archive");
  a.mesh = t.optional<std::string>("mesh");
  a.plugin = t.list<std::string>("plugin");
  a.g3_local = t.flag("g3_local");

  a.unit_draw_log = t.optional<fs::path>("unit_draw_log");
  t.required("frame_fraction", a.frame_fraction);
  a.screenshot = t.optional<fs::path>("screenshot");
  a.capture_range = t.optional<TickRange>("capture_range");
  t.required("capture_fps", a.capture_fps);
  a.capture_video = t.optional<fs::path>("capture_video");
  a.capture_audio = t.optional<fs::path>("capture_audio");
  a.export_menu_music = t.optional<fs::path>("export_menu_music");
  t.required("music_index", a.music_index);
  a.film_report = t.optional<fs::path>("film_report");
  t.required("game_speed", a.game_speed);
  a.headless = t.flag("headless");
  a.play = t.optional<std::string>("play");

  a.net_join = t.optional<std::string>("net_join");
  a.net_host = t.optional<std::uint16_t>("net_host");
  a.net_coop = t.flag("net_coop");
  a.net_description = t.optional<fs::path>("net_description");
  a.net_map = t.optional<std::string>("net_map");
  a.net_game_type = t.optional<std::int16_t>("net_game_type");
  a.net_time_limit = t.optional<std::int32_t>("net_time_limit");
  t.required("net_players", a.net_players);
  t.required("net_start_after", a.net_start_after);
  a.net_password = t.optional<std::string>("net_password");
  a.net_name = t.optional<std::string>("net_name");
  a.net_film = t.optional<fs::path>("net_film");
  a.net_orders = t.optional<fs::path>("net_orders");
  a.net_orders_host = t.optional<fs::path>("net_orders_host");
  a.net_load_save = t.optional<fs::path>("net_load_save");
  a.net_save_at = t.optional<std::uint32_t>("net_save_at");
  a.net_save = t.optional<fs::path>("net_save");
  a.net_detach_at = t.optional<std::uint32_t>("net_detach_at");
  a.net_script_every = t.optional<std::uint32_t>("net_script_every");
  a.net_leave_at = t.optional<std::uint32_t>("net_leave_at");
  t.required("net_timeout", a.net_timeout);

  a.session = t.flag("session");
  a.force_end = t.optional<ForceEnd>("force_end");
  a.session_script = t.list<SessionScriptStep>("session_script");
  a.rebuild_first = t.list<std::string>("rebuild_first");
  t.required("rebuild_count", a.rebuild_count);
  t.required("difficulty", a.difficulty);
  a.input_film = t.optional<fs::path>("input_film");
  a.seed = t.optional<std::uint32_t>("seed");
  t.required("ticks", a.ticks);

  t.required("resolution_scale", a.resolution_scale);
  a.ui_scale = t.optional<UiScaleSetting>("ui_scale");
  a.ui_filter = t.optional<ScaleFilter>("ui_filter");
  a.menu_art = t.optional<MenuArt>("menu_art");
  a.cutscene_filter = t.optional<CutsceneFilter>("cutscene_filter");
  a.cutscene_hd = t.optional<OnOff>("cutscene_hd");
  a.selection = t.optional<SelectionStyle>("selection");
  t.required("sampling", a.sampling);

  a.fog = t.optional<FogMode>("fog");
  a.fog_opacity = t.optional<float>("fog_opacity");
  a.fog_falloff = t.optional<float>("fog_falloff");
  a.fog_base = t.optional<float>("fog_base");
  a.fog_color = t.optional<Rgb>("fog_color");
  a.fog_patchiness = t.optional<float>("fog_patchiness");
  a.fog_patch_size = t.optional<float>("fog_patch_size");
  a.fog_speed = t.optional<float>("fog_speed");
  a.fog_coverage = t.optional<float>("fog_coverage");
  a.fog_softness = t.optional<float>("fog_softness");
  a.fog_time = t.optional<float>("fog_time");
  a.lighting = t.optional<OnOff>("lighting");
  a.lighting_darkness = t.optional<float>("lighting_darkness");
  a.lighting_ambient_color = t.optional<Rgb>("lighting_ambient_color");
  a.lighting_light_intensity = t.optional<float>("lighting_light_intensity");

  a.reflection_soft_edge = t.optional<OnOff>("reflection_soft_edge");
  a.water = t.optional<EnhancedMode>("water");
  a.fire = t.optional<EnhancedMode>("fire");
  a.water_maps = t.list<std::string>("water_maps");
  a.detail_textures = t.optional<OnOff>("detail_textures");
  a.hd_sprites = t.optional<OnOff>("hd_sprites");

  a.enhancement_packs = t.list<std::string>("enhancement_packs");
  a.enhancement_pack = t.list<std::string>("enhancement_pack");
  t.required("formation_addon", a.formation_addon);
  t.required("camera_addon", a.camera_addon);
  a.metaserver_plugin = t.optional<std::string>("metaserver_plugin");
  a.metaserver_host = t.optional<std::string>("metaserver_host");
  a.disabled_plugins = t.list<std::string>("disabled_plugins");
  a.detail_shadows = t.optional<OnOff>("detail_shadows");
  a.g3_ragdolls = t.optional<OnOff>("g3_ragdolls");
  a.sprite_filter = t.optional<ScaleFilter>("sprite_filter");
  a.replay = t.optional<fs::path>("replay");

  a.frame_budget = t.optional<float>("frame_budget");
  a.vsync = t.optional<OnOff>("vsync");
  a.ten_bit = t.optional<OnOff>("ten_bit");
  a.hdr = t.optional<AutoOnOff>("hdr");
  a.fps_cap = t.optional<FpsCap>("fps_cap");
  a.fps_report = t.optional<float>("fps_report");
  a.hold_at_tick = t.optional<std::uint32_t>("hold_at_tick");
  a.skip_passes = t.optional<std::string>("skip_passes");
  a.frame_budget_tick = t.optional<std::uint32_t>("frame_budget_tick");
  a.frame_budget_scan = t.optional<std::uint32_t>("frame_budget_scan");
  a.frame_budget_wait = t.flag("frame_budget_wait");
  a.frame_budget_overlay = t.optional<BudgetOverlay>("frame_budget_overlay");
  a.frame_budget_follow = t.optional<std::uint32_t>("frame_budget_follow");

  t.required("width", a.width);
  t.required("height", a.height);
  a.zoom = t.optional<float>("zoom");
  a.yaw = t.optional<float>("yaw");
  a.pitch = t.optional<float>("pitch");
  a.target_x = t.optional<float>("target_x");
  a.target_z = t.optional<float>("target_z");

  a.select_team = t.optional<std::uint8_t>("select_team");
  a.select_unit = t.optional<std::string>("select_unit");
  a.band_drag = t.optional_list<float>("band_drag");
  t.required("band_drag_ticks", a.band_drag_ticks);
  a.hover = t.optional_list<float>("hover");
  a.caps_lock = t.flag("caps_lock");
  a.scores = t.flag("scores");
  a.key_bindings = t.flag("key_bindings");
  a.command_targets = t.optional_list<std::uint32_t>("command_targets");
  a.kel_selection_boxes = t.flag("kel_selection_boxes");
  a.observer = t.optional_list<float>("observer");
  a.view_camera = t.optional_list<float>("view_camera");
  a.trigger_obmo = t.optional<std::uint64_t>("trigger_obmo");
  a.projfx_log = t.optional<fs::path>("projfx_log");
  a.particle_state = t.optional<fs::path>("particle_state");
  a.place_unit = t.optional_list<std::string>("place_unit");
  a.no_units = t.flag("no_units");

  a.mute = t.flag("mute");
  a.master_volume = t.optional<float>("master_volume");
  a.sound_3d = t.optional<OnOff>("sound_3d");
  a.reverb = t.optional<AutoOnOff>("reverb");
  a.debug_sound = t.optional<std::string>("debug_sound");
  a.conf = t.optional<fs::path>("conf");
  a.write_default_conf = t.optional<fs::path>("write_default_conf");
  a.hud = t.flag("hud");
  a.hud_click = t.list<std::string>("hud_click");
  a.hud_press = t.optional<std::string>("hud_press");
  a.minimap_toggle = t.list<std::uint32_t>("minimap_toggle");
  a.translucent_bars = t.flag("translucent_bars");
  a.select_ids = t.optional_list<std::uint32_t>("select_ids");
  a.move_click = t.list<std::string>("move_click");
  a.mouse = t.optional<std::string>("mouse");

  if (t.missing()) {
    return std::unexpected(CliError{CliErrorKind::MissingRequiredArgument,
                                    fmt::format("the following required argument was not provided: {}", *t.missing())});
  }
  return a;
}

std::optional<std::string> net_test_aid_refusal(const Args& args, common::GameKind game) {
  std::string_view network;
  switch (game) {
    case common::GameKind::Gald2:
      return std::nullopt;
    case common::GameKind::Kel:
      network = "a KEL network game";
      break;
    case common::GameKind::Gald3:
      network = "a Gald III network game";
      break;
  }
  const std::array<std::pair<std::string_view, bool>, 4> aids{{
      {"--net-orders", args.net_orders.has_value()},
      {"--net-load-save", args.net_load_save.has_value()},
      {"--net-save-at", args.net_save_at.has_value()},
      {"--net-detach-at", args.net_detach_at.has_value()},
  }};
  for (const auto& [option, given] : aids) {
    if (given) return fmt::format("{} is Gald II's: {} has no such aid", option, network);
  }
  return std::nullopt;
}

}  // namespace tamarack::conf
