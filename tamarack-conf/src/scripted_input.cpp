#include "tamarack/conf/scripted_input.hpp"

#include <fmt/format.h>

#include "tamarack/common/unicode_space.hpp"
#include "tamarack/conf/option_readers.hpp"

namespace tamarack::conf {
namespace {

std::unexpected<ConfError> script_refused(std::string text) { return std::unexpected(ConfError::value(std::move(text))); }

// The text before and after the first `separator`, or nothing without one.
std::optional<std::pair<std::string_view, std::string_view>> cut(std::string_view text, char separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, at), text.substr(at + 1)};
}

std::string_view script_trimmed(std::string_view text) { return common::trim_unicode_white_space(text); }

// X,Y of two signed 32-bit integers split at the first comma, blanks around each ignored.
ConfResult<std::pair<std::int32_t, std::int32_t>> integer_pair(std::string_view text) {
  const auto halves = cut(text, ',');
  if (!halves) return script_refused(fmt::format("expected X,Y, got {}", text));
  const auto x = read_i32(script_trimmed(halves->first));
  if (!x) return std::unexpected(x.error());
  const auto y = read_i32(script_trimmed(halves->second));
  if (!y) return std::unexpected(y.error());
  return std::pair{*x, *y};
}

ConfResult<PixelPoint> float_pair(std::string_view x_text, std::string_view y_text) {
  const auto x = read_float(x_text);
  if (!x) return std::unexpected(x.error());
  const auto y = read_float(y_text);
  if (!y) return std::unexpected(y.error());
  return PixelPoint{*x, *y};
}

ConfResult<MouseEntry> mouse_entry(std::string_view entry) {
  const auto fail = [&](std::string_view what) { return script_refused(fmt::format("--mouse {}: {}", entry, what)); };
  const auto tick_and_rest = cut(entry, ':');
  if (!tick_and_rest) return fail("no tick");
  const auto tick = read_tick(tick_and_rest->first);
  if (!tick) return std::unexpected(tick.error());
  const auto event_and_rest = cut(tick_and_rest->second, '=');
  if (!event_and_rest) return fail("no event");
  const auto button_and_position = cut(event_and_rest->second, '@');
  if (!button_and_position) return fail("no position");
  const auto [button_text, position] = *button_and_position;
  MouseEntry out;
  out.tick = *tick;
  if (button_text == "left") {
    out.button = MouseButton::Left;
  } else if (button_text == "right") {
    out.button = MouseButton::Right;
  } else {
    return fail(fmt::format("unknown button {}", button_text));
  }
  const std::string_view event = event_and_rest->first;
  if (event == "click") {
    const auto x_y = cut(position, '/');
    if (!x_y) return fail("X/Y");
    const auto point = float_pair(x_y->first, x_y->second);
    if (!point) return std::unexpected(point.error());
    out.event = MouseClickAt{point->x, point->y};
    return out;
  }
  if (event != "drag") return fail(fmt::format("unknown event {}", event));
  // X0/Y0-X1/Y1/N: the "-" that ends Y0 is the first one after Y0's own sign.
  const auto x0_rest = cut(position, '/');
  const std::size_t dash = x0_rest ? x0_rest->second.find('-', 1) : std::string_view::npos;
  if (dash == std::string_view::npos) return fail("X0/Y0-X1/Y1/N");
  const std::string_view y0_text = x0_rest->second.substr(0, dash);
  const auto x1_rest = cut(x0_rest->second.substr(dash + 1), '/');
  const auto y1_steps = x1_rest ? cut(x1_rest->second, '/') : std::nullopt;
  if (!y1_steps || y1_steps->second.find('/') != std::string_view::npos) return fail("X0/Y0-X1/Y1/N");
  const auto from = float_pair(x0_rest->first, y0_text);
  if (!from) return std::unexpected(from.error());
  const auto to = float_pair(x1_rest->first, y1_steps->first);
  if (!to) return std::unexpected(to.error());
  const auto steps = read_tick(y1_steps->second);
  if (!steps) return std::unexpected(steps.error());
  out.event = MouseDrag{from->x, from->y, to->x, to->y, *steps};
  return out;
}

}  // namespace

ConfResult<MoveClick> read_move_click(std::string_view text) {
  const auto tick_and_rest = cut(text, ':');
  if (!tick_and_rest) return script_refused(fmt::format("--move-click {}: no point", text));
  const auto tick = read_tick(tick_and_rest->first);
  if (!tick) return std::unexpected(tick.error());
  MoveClick click;
  click.tick = *tick;
  std::string_view point = tick_and_rest->second;
  if (const auto point_and_modifier = cut(point, ':')) {
    if (point_and_modifier->second != "shift") {
      return script_refused(fmt::format("--move-click {}: unknown modifier {}", text, point_and_modifier->second));
    }
    click.shift = true;
    point = point_and_modifier->first;
  }
  if (point.starts_with("world=")) {
    const auto world = integer_pair(point.substr(6));
    if (!world) return std::unexpected(world.error());
    click.point = WorldUnitsPoint{world->first, world->second};
    return click;
  }
  const auto x_y = cut(point, ',');
  if (!x_y) return script_refused(fmt::format("--move-click {}: X,Y", text));
  const auto pixel = float_pair(script_trimmed(x_y->first), script_trimmed(x_y->second));
  if (!pixel) return std::unexpected(pixel.error());
  click.point = *pixel;
  return click;
}

ConfResult<std::vector<MouseEntry>> read_mouse_schedule(std::string_view text) {
  std::vector<MouseEntry> entries;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    const std::string_view entry = script_trimmed(text.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    auto read = mouse_entry(entry);
    if (!read) return std::unexpected(read.error());
    entries.push_back(std::move(*read));
  }
  return entries;
}

ConfResult<HudClick> read_hud_click(std::string_view text) {
  HudClick click;
  std::string_view point = text;
  if (const auto tick_and_point = cut(text, ':')) {
    const auto tick = read_tick(tick_and_point->first);
    if (!tick) return std::unexpected(tick.error());
    click.tick = *tick;
    point = tick_and_point->second;
  }
  const auto x_y = integer_pair(point);
  if (!x_y) return std::unexpected(x_y.error());
  click.x = x_y->first;
  click.y = x_y->second;
  return click;
}

ConfResult<HudClick> read_hud_press(std::string_view text) {
  const auto x_y = integer_pair(text);
  if (!x_y) return std::unexpected(x_y.error());
  return HudClick{std::nullopt, x_y->first, x_y->second};
}

ConfResult<std::array<float, 4>> read_band_drag(const std::vector<float>& values) {
  if (values.size() != 4) return script_refused(fmt::format("--band-drag takes X0,Y0,X1,Y1, got {} values", values.size()));
  return std::array<float, 4>{values[0], values[1], values[2], values[3]};
}

ConfResult<PlaceUnit> read_place_unit(const std::vector<std::string>& values) {
  if (values.size() != 3) return script_refused(fmt::format("--place-unit takes UNIT,X,Y, got {} values", values.size()));
  const auto point = float_pair(values[1], values[2]);
  if (!point) return std::unexpected(point.error());
  return PlaceUnit{values[0], point->x, point->y};
}

}  // namespace tamarack::conf
