// How a run looks: scale and filters, the interface art, cutscenes, sampling, fog, lighting,
// reflections, water, fire, detail textures and sprites.

#include "option_set.hpp"

namespace tamarack::conf::option_set {
namespace {

void declare_scale_and_filter_options(Declarations& out) {
  out.push_back(with_default(
      value("resolution_scale", "SCALE", own(parse_resolution_scale_arg),
            "3D scene resolution scale: 25..=200 (optional '%'), 0.25..=2.0, or 'native' (default: 100). Scales only "
            "the 3D world and resamples bilinearly before rendering crisp native-resolution 2D HUD and menus"),
      "100"));
  out.push_back(value(
      "ui_scale", "SCALE", own(parse_ui_scale_setting),
      "Interface scale. `native` (default, parity): the engine's interface at the window's resolution. A zoom level "
      "(developer option, not parity, as 1.8.5's Pixel Zoom): 1, 1.25, 1.5, 1.75, 2, 2.5, 3 or 4, or in percent "
      "(150), lowered while the window can't hold a 640x480 interface. `768p` (developer option, not parity): the "
      "interface is laid out on a round(w/s)x768 screen, s = height/768. Scaled, the world view keeps the full "
      "resolution. Ctrl + and Ctrl - change the level in a window and save it to the settings file's [display] "
      "ui_zoom, used when this flag is absent; headless runs ignore the saved level"));
  out.push_back(choice<ScaleFilter>(
      "ui_filter", kScaleFilterValues,
      "Upscale filter of a scaled interface: sharp (the default of 768p; sharp bilinear: even texel blocks, "
      "antialiased seams), nearest, linear or lanczos2 (the default of a zoom level; separable Lanczos-2, 4x4 texels: "
      "smooth edges with a slight sharpening ring). At the menus it wins over menu_filter for this run"));
  out.push_back(value("menu_art", "VALUE", own(parse_menu_art_arg),
                      "Gald II interface plugin: 800x600, stock, or the file name of any installed type-5 interface "
                      "plugin (e.g. 'My Interface'). Wins over [interface] menu_art for this run"));
  out.push_back(choice<CutsceneFilter>(
      "cutscene_filter", kCutsceneFilterValues,
      "Upscale filter of the cutscenes, apart from the menus': fsr1 (AMD FidelityFX Super Resolution 1, EASU then "
      "RCAS), sharp, lanczos2, linear or nearest. Wins over the interface file's cutscene_filter (default fsr1) for "
      "this run"));
  out.push_back(choice<OnOff>(
      "cutscene_hd", kOnOffValues,
      "Whether a cutscene plays the HD film scripts/upscale-cutscenes.sh made of it "
      "($XDG_DATA_HOME/tamarack/cutscenes-hd/<name>.ivf, with the .smk's sound) when there is one with the .smk's "
      "frame count: on or off. Wins over the interface file's cutscene_hd (default true) for this run"));
  out.push_back(choice<SelectionStyle>(
      "selection", kSelectionStyleValues,
      "How The Ashen Thrones selects units and orders them: gald2 (Gald II 1.8.5's rules) or kel (KEL 1.5's). Wins "
      "over the interface file's selection (default gald2) for this run"));
  out.push_back(with_default(
      choice<SamplingMode>(
          "sampling", kSamplingModeValues,
          "How the world's textures are sampled: software (the default, the engine's software renderer: no mip "
          "levels, unfiltered sprites and models, the landscape's two-pixel filtered spans), linear (the engine's "
          "OpenGL renderer: GL_LINEAR and mip chains, the original engine's OpenGL look), bicubic (not parity: "
          "Catmull-Rom on landscape and models, Lanczos-2 on sprites) or sharp (not parity: even texel blocks, "
          "antialiased seams). bicubic and sharp act while a texture is magnified; minified they are linear"),
      "software"));
}

void declare_fog_and_lighting_options(Declarations& out) {
  constexpr std::string_view kFogTable = "With --fog on, in place of the [fog] table: ";
  const auto fog_value = [&](std::string id, std::string value_name, OptionValueParser parse, std::string_view help) {
    return value(std::move(id), std::move(value_name), std::move(parse), fmt::format("{}{}", kFogTable, help));
  };
  out.push_back(choice<FogMode>(
      "fog", kFogModeValues,
      "Draw the 3D fog of a map with a fog density, in either game: on (height fog with drifting patches), off, or "
      "engine (the engine's fog: Gald II's veil by depth, as the original engine draws it; none in The Ashen Thrones, "
      "as KEL 1.5). Without this option it follows --sampling: engine with linear, which stays the engine's picture, "
      "on otherwise"));
  out.push_back(fog_value("fog_opacity", "", read_f32,
                          "the fog's opacity looking straight down at its base height, 0 to below 1"));
  out.push_back(fog_value("fog_falloff", "", read_f32,
                          "the height over which the fog thins to about a third, as a share of the map's lowest to "
                          "high ground"));
  out.push_back(with_leading_minus(
      fog_value("fog_base", "", read_f32, "the fog's base, in cells above the map's lowest ground")));
  out.push_back(fog_value("fog_color", "R,G,B", own(parse_rgb_arg), "fog colour, each 0 to 1"));
  out.push_back(fog_value("fog_patchiness", "", read_f32, "how patchy the fog is, 0 for even, up to 1 for clear gaps"));
  out.push_back(fog_value("fog_patch_size", "", read_f32, "patch size, in cells"));
  out.push_back(
      with_leading_minus(fog_value("fog_speed", "", read_f32, "how fast the patches drift, in cells per second")));
  out.push_back(fog_value("fog_coverage", "", own(parse_unit_interval_arg),
                          "the share of the ground under the patches, 0 to 1; lower for separate patches with clear "
                          "ground between"));
  out.push_back(fog_value("fog_softness", "", own(parse_positive_unit_arg),
                          "how soft a patch's edge is, above 0 up to 1: small for defined banks, 0.5 for wisps"));
  out.push_back(value("fog_time", "SECONDS", read_f32,
                      "With --fog on: where the patches' clock stands. A window starts here and runs on with the wall "
                      "clock; a headless frame stands here, by default the tick's time, so the same frame gives the "
                      "same picture. A screenshot's reproducing line sets it"));
  out.push_back(choice<OnOff>("lighting", kOnOffValues,
                              "Real-time lighting, in either game: on (the default; maps without a [lighting] table "
                              "stay unlit) or off"));
  out.push_back(value("lighting_darkness", "FACTOR", read_f32,
                      "With --lighting on: darkness factor for ambient light (lower means darker ambient)"));
  out.push_back(value("lighting_ambient_color", "R,G,B", own(parse_rgb_arg),
                      "With --lighting on: ambient light tint, each 0 to 1 as R,G,B (e.g. 0.25,0.32,0.45)"));
  out.push_back(value("lighting_light_intensity", "INTENSITY", read_f32,
                      "With --lighting on: point light intensity for projectiles and fire effects"));
}

void declare_water_fire_and_sprite_options(Declarations& out) {
  out.push_back(choice<OnOff>(
      "reflection_soft_edge", kOnOffValues,
      "Fade a reflection over a few pixels where the dry shore is drawn over it (not parity): on or off. Without this "
      "option it follows --sampling: off with linear, as the original engine draws it, on otherwise"));
  out.push_back(choice<EnhancedMode>(
      "water", kEnhancedModeValues,
      "Not parity: how the water is drawn. enhanced: the terrain under the water seen through it, a surface with wind "
      "waves, reflections through the waves and the sun's glint; off (the default): the engine's look"));
  out.push_back(choice<EnhancedMode>(
      "fire", kEnhancedModeValues,
      "Not parity: fire & explosion shader enhancement (Gald II and Gald III). enhanced: HDR core glow, bloom, heat "
      "ripple, embers, and world firelight; off (the default): the engine's look"));
  out.push_back(with_kind(value("water_maps", "MESH,...", read_text,
                                "With --water enhanced: only the maps of these mesh ids (e.g. 85tl) draw it, the "
                                "others the engine's water. Without it every map with water does. The web page's "
                                "presets use it for the Raza water demo"),
                          OptionKind::SplitList));
  out.push_back(choice<OnOff>(
      "detail_textures", kOnOffValues,
      "Draw a plugin's detail textures on the landscape (dmap and dtex tags; stock maps have none): on or off. "
      "Independent of --sampling: detail draws with every sampling, the software look too (the engine's software "
      "renderer has none). Without this option: detail_textures in the settings file, else off"));
  out.push_back(choice<OnOff>("hd_sprites", kOnOffValues,
                              "Substitute a plugin's high-resolution sprite collections (d256 tags): on or off. "
                              "Without this option: hd_sprites in the settings file, else off"));
}

}  // namespace

void declare_look_options(Declarations& out) {
  declare_scale_and_filter_options(out);
  declare_fog_and_lighting_options(out);
  declare_water_fire_and_sprite_options(out);

  // Declared after the plugin options, with the rest of the sprite and shadow look.
  out.push_back(choice<OnOff>(
      "detail_shadows", kOnOffValues,
      "The Ashen Thrones: draw Gald II 1.8.5's detail shadows under its objects (on, the default) or KEL 1.5's shadow "
      "bitmaps (off). Gald II always draws its detail shadows, as 1.8.5 does"));
  OptionDecl ragdolls = choice<OnOff>(
      "g3_ragdolls", kOnOffValues,
      "Opt-in client-side ragdoll death physics for Gald III: on (or true, or bare --g3-ragdolls) or off (or false, "
      "the default). Wins over [display.g3] ragdolls in the settings file",
      true_false_aliases());
  ragdolls.kind = OptionKind::OptionalValue;
  ragdolls.bare_value = "on";
  out.push_back(std::move(ragdolls));
  out.push_back(choice<ScaleFilter>(
      "sprite_filter", kScaleFilterValues,
      "How in-game sprites are sampled while magnified, instead of what --sampling says (developer option, not "
      "parity): linear (the engine's GL_LINEAR), sharp (even texel blocks, antialiased seams), nearest or lanczos2 "
      "(4x4 texels, smooth edges with a slight ring). Minified sprites keep the engine's mip blend in every mode"));
}

}  // namespace tamarack::conf::option_set
