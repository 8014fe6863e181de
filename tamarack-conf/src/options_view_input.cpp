// The frame size, camera overrides, and the scripted selection and mouse input of headless renders.

#include "option_set.hpp"

namespace tamarack::conf::option_set {
namespace {

OptionDecl split(OptionDecl decl) { return with_kind(std::move(decl), OptionKind::SplitList); }

void declare_view_options(Declarations& out) {
  out.push_back(with_default(value("width", "", ranged<std::uint32_t>(), "Window/frame width"), default_texts().width));
  out.push_back(
      with_default(value("height", "", ranged<std::uint32_t>(), "Window/frame height"), default_texts().height));
  out.push_back(value("zoom", "", read_f32,
                      "Camera distance (zoom) override; any camera override switches from the authentic map-start "
                      "observer camera to the legacy orbit camera"));
  out.push_back(with_leading_minus(value("yaw", "", read_f32, "Camera yaw override in radians")));
  out.push_back(with_leading_minus(value("pitch", "", read_f32, "Camera pitch override in radians")));
  out.push_back(with_leading_minus(value("target_x", "", read_f32, "Camera target X override")));
  out.push_back(with_leading_minus(value("target_z", "", read_f32, "Camera target Z override")));
  out.push_back(with_leading_minus(split(
      value("observer", "X,Y,FACING,ZOOM", read_f32,
            "Engine observer: location X,Y in cells, facing in radians and zoom, at the map-start height and pitch"))));
  out.push_back(with_leading_minus(split(
      value("view_camera", "TX,TY,TZ,DISTANCE,YAW,PITCH", read_f32,
            "Headless: draw the frame from this camera, shake included, as a screenshot's text file records it"))));
}

void declare_input_options(Declarations& out) {
  out.push_back(value("select_team", "", ranged<std::uint8_t>(),
                      "Pre-select every unit of this team (e.g. 0) before headless rendering"));
  out.push_back(value("select_unit", "", read_text,
                      "Pre-select every unit with this unit tag ID (e.g. wari) before headless rendering"));
  out.push_back(with_leading_minus(split(value(
      "band_drag", "X0,Y0,X1,Y1", read_f32,
      "Headless: drive a left-button drag from (X0,Y0) to (X1,Y1) pixels through the selection state machine (one "
      "30 Hz poll per step, see --band-drag-ticks) and render the last poll: the band rectangle if the drag reached "
      "the band state, and the selection it made"))));
  out.push_back(with_default(value("band_drag_ticks", "N", ranged<std::uint32_t>(),
                                   "Headless: polls the --band-drag cursor takes from the press to the end point"),
                             default_texts().band_drag_ticks));
  out.push_back(with_leading_minus(split(value(
      "hover", "X,Y", read_f32,
      "Headless: the pointer rests at pixel (X,Y); the monster under it is hovered (update_selection's 250 ms hover "
      "refresh) and draws its frame at 0xaaaa"))));
  out.push_back(split(value("command_targets", "ID,...", ranged<std::uint32_t>(),
                            "Headless: these units are the targets of a command just given (object flag 0x40000000, "
                            "highlighted for 7 ticks)")));
  out.push_back(split(value("place_unit", "UNIT,X,Y", read_text,
                            "Headless: move the first unit with this unit tag (e.g. wam1) to world X,Y (512 units per "
                            "cell) on the ground before rendering")));
  out.push_back(split(value("select_ids", "ID,...", ranged<std::uint32_t>(),
                            "Headless, or a window's --frame-budget: select these units, in this selection order (the "
                            "order the move markers read)")));
  out.push_back(with_kind(
      value("move_click", "TICK:X,Y[:shift]", read_text,
            "Headless: a ground click of the selection after TICK ticks (the engine's order tick), at pixel X,Y "
            "(picked with the headless camera) or at `world=X,Y` (engine world units, the engine's picked point); "
            "`:shift` holds the waypoint modifier. Sends the move command and makes the move markers; repeatable"),
      OptionKind::List));
  out.push_back(value("mouse", "SCHEDULE", read_text,
                      "Headless: mouse input through the selection state machine, as a scripted input: "
                      "`TICK:click=BUTTON@X/Y` or `TICK:drag=BUTTON@X0/Y0-X1/Y1/N`, BUTTON `left` or `right`, "
                      "`;`-separated, pixels in the window. As the original engine polls them, the press is in the "
                      "poll of tick TICK + 2, the N steps follow one per poll, and the release comes one poll later; "
                      "the release's orders are carried out"));
}

}  // namespace

void declare_view_and_input_options(Declarations& out) {
  declare_view_options(out);
  declare_input_options(out);
}

}  // namespace tamarack::conf::option_set
