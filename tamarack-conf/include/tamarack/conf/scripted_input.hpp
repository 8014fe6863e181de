#pragma once
// The small languages of the scripted input options, which the option parser keeps as text and
// the headless run reads when it takes them up: ground clicks (--move-click), the mouse schedule
// (--mouse), clicks and a held button on the HUD bars (--hud-click, --hud-press), and the values
// of --band-drag and --place-unit. Each reader is pure; a refusal is a Value error with the text
// the run reports.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tamarack/conf/conf_error.hpp"

namespace tamarack::conf {

// A point in window pixels, picked through the headless camera.
struct PixelPoint {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// A point in the engine's world units, used as the picked point.
struct WorldUnitsPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const WorldUnitsPoint&, const WorldUnitsPoint&) = default;
};

// A ground click of the selection after `tick` ticks; shift holds the waypoint modifier.
struct MoveClick {
  std::uint32_t tick = 0;
  std::variant<PixelPoint, WorldUnitsPoint> point;
  bool shift = false;
  friend bool operator==(const MoveClick&, const MoveClick&) = default;
};

// TICK:X,Y or TICK:world=X,Y, then optionally ":shift". The text after the first colon is the
// point (and modifier). Refusals name the whole value: "--move-click {}: no point", "--move-click
// {}: unknown modifier {}", "--move-click {}: X,Y" (a pixel point without a comma); a world point
// without a comma is "expected X,Y, got {}" (the text after "world="); a number that does not read
// gives the number reader's reason.
ConfResult<MoveClick> read_move_click(std::string_view text);

enum class MouseButton : std::uint8_t { Left, Right };

struct MouseClickAt {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const MouseClickAt&, const MouseClickAt&) = default;
};

struct MouseDrag {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
  std::uint32_t steps = 0;
  friend bool operator==(const MouseDrag&, const MouseDrag&) = default;
};

// One entry of the mouse schedule: TICK:click=BUTTON@X/Y or TICK:drag=BUTTON@X0/Y0-X1/Y1/N.
struct MouseEntry {
  std::uint32_t tick = 0;
  MouseButton button = MouseButton::Left;
  std::variant<MouseClickAt, MouseDrag> event;
  friend bool operator==(const MouseEntry&, const MouseEntry&) = default;
};

// Entries separated by ";", each trimmed, empty ones skipped. Refusals name the entry: "--mouse
// {}: no tick", "--mouse {}: no event", "--mouse {}: no position", "--mouse {}: unknown button {}",
// "--mouse {}: unknown event {}", and for a position of another shape "--mouse {}: X/Y" or
// "--mouse {}: X0/Y0-X1/Y1/N"; a number that does not read gives the number reader's reason.
ConfResult<std::vector<MouseEntry>> read_mouse_schedule(std::string_view text);

// A click on the HUD bars: before rendering, or in the input poll of `tick`.
struct HudClick {
  std::optional<std::uint32_t> tick;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const HudClick&, const HudClick&) = default;
};

// X,Y or TICK:X,Y: signed 32-bit pixels split at the first comma, blanks around each ignored;
// "expected X,Y, got {}" without a comma.
ConfResult<HudClick> read_hud_click(std::string_view text);
// X,Y alone (the held button has no tick).
ConfResult<HudClick> read_hud_press(std::string_view text);

// The four numbers of --band-drag: "--band-drag takes X0,Y0,X1,Y1, got {} values" otherwise.
ConfResult<std::array<float, 4>> read_band_drag(const std::vector<float>& values);

// --place-unit's unit tag and world X, Y (floats, 512 units a cell): "--place-unit takes UNIT,X,Y,
// got {} values" for another count.
struct PlaceUnit {
  std::string unit;
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const PlaceUnit&, const PlaceUnit&) = default;
};
ConfResult<PlaceUnit> read_place_unit(const std::vector<std::string>& values);

}  // namespace tamarack::conf
