#include "tamarack/conf/option_readers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "tamarack/common/ascii_case.hpp"
#include "tamarack/common/game_speed_label.hpp"
#include "tamarack/common/unicode_space.hpp"
#include "tamarack/conf/option_arguments.hpp"

namespace tamarack::conf {
namespace {

std::unexpected<ConfError> refused(std::string reason) { return std::unexpected(ConfError::value(std::move(reason))); }

constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <class T>
ConfResult<T> read_unsigned(std::string_view text) {
  if (text.empty()) return refused(std::string(kEmptyInteger));
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (!all_digits(digits)) return refused(std::string(kInvalidDigit));
  T value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) return refused(std::string(kTooLarge));
  return value;
}

// The float reading without the sign handling of from_chars: one optional "+" is allowed, and a
// number beyond the range reads as infinity (or zero below it), as the standard reading does.
template <class T>
ConfResult<T> read_floating(std::string_view text) {
  if (text.empty()) return refused("cannot parse float from empty string");
  const auto invalid = [] { return refused("invalid float literal"); };
  std::string_view body = text;
  if (body.front() == '+') body.remove_prefix(1);
  // from_chars knows "nan(chars)", "0x" forms do not read in the general format anyway.
  const bool signed_twice = body.size() != text.size() && !body.empty() && (body.front() == '+' || body.front() == '-');
  if (body.empty() || signed_twice || body.find('(') != std::string_view::npos) return invalid();
  if (body.front() == '-' && (body.size() == 1 || body[1] == '-' || body[1] == '+')) return invalid();
  T value{};
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (end != body.data() + body.size()) return invalid();
  if (ec == std::errc::invalid_argument) return invalid();
  if (ec == std::errc::result_out_of_range) {
    // The exponent's sign tells an overflow from an underflow.
    const std::size_t e = body.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
    const bool negative = body.front() == '-';
    value = tiny ? T{0} : std::numeric_limits<T>::infinity();
    if (negative) value = -value;
  }
  return value;
}

std::string_view trimmed(std::string_view text) { return common::trim_unicode_white_space(text); }

std::optional<float> finite_float(std::string_view text) {
  const auto value = read_float(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return *value;
}

}  // namespace

// ---- Numbers --------------------------------------------------------------------------------

ConfResult<float> read_float(std::string_view text) { return read_floating<float>(text); }
ConfResult<double> read_double(std::string_view text) { return read_floating<double>(text); }
ConfResult<std::uint32_t> read_tick(std::string_view text) { return read_unsigned<std::uint32_t>(text); }
ConfResult<std::uint64_t> read_machine_word(std::string_view text) { return read_unsigned<std::uint64_t>(text); }

namespace {

ConfResult<std::int64_t> read_i64(std::string_view text) {
  if (text.empty()) return refused(std::string(kEmptyInteger));
  std::string_view digits = text;
  const bool negative = digits.front() == '-';
  if (negative || digits.front() == '+') digits.remove_prefix(1);
  if (!all_digits(digits)) return refused(std::string(kInvalidDigit));
  std::int64_t value = 0;
  // from_chars reads the minus sign itself, so the digits are read with it.
  const char* first = negative ? digits.data() - 1 : digits.data();
  const auto [end, ec] = std::from_chars(first, digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) return refused(std::string(negative ? kTooSmall : kTooLarge));
  return value;
}

}  // namespace

ConfResult<std::int64_t> read_ranged_integer(std::string_view text, std::int64_t lower, std::int64_t upper) {
  const auto value = read_i64(text);
  if (value && (*value < lower || *value > upper)) {
    return refused(fmt::format("{} is not in {}..={}", *value, lower, upper));
  }
  return value;
}

ConfResult<std::int32_t> read_i32(std::string_view text) {
  const auto value = read_i64(text);
  if (!value) return std::unexpected(value.error());
  if (*value > std::numeric_limits<std::int32_t>::max()) return refused(std::string(kTooLarge));
  if (*value < std::numeric_limits<std::int32_t>::min()) return refused(std::string(kTooSmall));
  return static_cast<std::int32_t>(*value);
}

// ---- Named choices ----------------------------------------------------------------------------

std::string_view value_word(OnOff value) { return value == OnOff::On ? "on" : "off"; }

std::string_view value_word(AutoOnOff value) {
  switch (value) {
    case AutoOnOff::Auto:
      return "auto";
    case AutoOnOff::On:
      return "on";
    case AutoOnOff::Off:
      break;
  }
  return "off";
}

std::string_view value_word(FogMode value) {
  switch (value) {
    case FogMode::On:
      return "on";
    case FogMode::Off:
      return "off";
    case FogMode::Engine:
      break;
  }
  return "engine";
}

std::string_view value_word(EnhancedMode value) { return value == EnhancedMode::Enhanced ? "enhanced" : "off"; }

std::string_view value_word(SamplingMode value) {
  switch (value) {
    case SamplingMode::Software:
      return "software";
    case SamplingMode::Linear:
      return "linear";
    case SamplingMode::Bicubic:
      return "bicubic";
    case SamplingMode::Sharp:
      break;
  }
  return "sharp";
}

std::string_view value_word(ScaleFilter value) {
  switch (value) {
    case ScaleFilter::Sharp:
      return "sharp";
    case ScaleFilter::Nearest:
      return "nearest";
    case ScaleFilter::Linear:
      return "linear";
    case ScaleFilter::Lanczos2:
      break;
  }
  return "lanczos2";
}

std::string_view value_word(CutsceneFilter value) {
  switch (value) {
    case CutsceneFilter::Sharp:
      return "sharp";
    case CutsceneFilter::Nearest:
      return "nearest";
    case CutsceneFilter::Linear:
      return "linear";
    case CutsceneFilter::Lanczos2:
      return "lanczos2";
    case CutsceneFilter::Fsr1:
      break;
  }
  return "fsr1";
}

std::string_view value_word(SelectionStyle value) { return value == SelectionStyle::Gald2 ? "gald2" : "kel"; }

std::string_view value_word(BudgetOverlay value) { return value == BudgetOverlay::Paused ? "paused" : "hints"; }

// ---- Own value syntaxes -------------------------------------------------------------------------

ConfResult<std::int16_t> parse_game_speed_arg(std::string_view text) {
  auto level = common::parse_game_speed(text);
  if (!level) return refused(std::move(level.error()));
  return *level;
}

ConfResult<common::GameKind> parse_game_arg(std::string_view text) {
  if (const auto game = common::parse_game_name(text)) return *game;
  return refused(fmt::format("unknown game '{}' (expected duskbinder, kel, or gald3)", text));
}

std::optional<MenuArt> menu_art_from_text(std::string_view text) {
  if (trimmed(text).empty()) return std::nullopt;
  if (text == "800x600") return MenuArt{MenuArt::Kind::Frame800x600, {}};
  if (text == "stock") return MenuArt{MenuArt::Kind::Stock, {}};
  return MenuArt{MenuArt::Kind::Plugin, std::string(text)};
}

ConfResult<MenuArt> parse_menu_art_arg(std::string_view text) {
  if (auto art = menu_art_from_text(text)) return std::move(*art);
  return refused(R"(expected "800x600", "stock", or an interface plugin name)");
}

ConfResult<Rgb> parse_rgb_arg(std::string_view text) {
  std::vector<float> values;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    auto value = read_float(trimmed(piece));
    if (!value) return refused(fmt::format("{}: {}", piece, value.error().text()));
    values.push_back(*value);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  const bool in_range = std::all_of(values.begin(), values.end(), [](float v) { return v >= 0.0f && v <= 1.0f; });
  if (values.size() != 3 || !in_range) return refused("three numbers from 0 to 1, as R,G,B");
  return Rgb{values[0], values[1], values[2]};
}

ConfResult<float> parse_unit_interval_arg(std::string_view text) {
  const auto value = read_float(trimmed(text));
  if (value && *value >= 0.0f && *value <= 1.0f) return *value;
  return refused("a number from 0 to 1");
}

ConfResult<float> parse_positive_unit_arg(std::string_view text) {
  const auto value = read_float(trimmed(text));
  if (value && *value > 0.0f && *value <= 1.0f) return *value;
  return refused("a number above 0, up to 1");
}

ConfResult<ForceEnd> parse_force_end_arg(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos) return refused("win@TICK or loss@TICK");
  const std::string_view kind = text.substr(0, at);
  if (kind != "win" && kind != "loss") return refused(fmt::format("{}: win or loss", kind));
  const std::string_view tick_text = text.substr(at + 1);
  const auto tick = read_tick(tick_text);
  if (!tick) return refused(fmt::format("{}: {}", tick_text, tick.error().text()));
  return ForceEnd{kind == "win", *tick};
}

ConfResult<SessionScriptStep> parse_session_script_step_arg(std::string_view text) {
  using Kind = SessionScriptStep::Kind;
  static constexpr std::array<std::pair<std::string_view, Kind>, 8> kPlain{{
      {"tutorial", Kind::Tutorial},
      {"quit", Kind::Quit},
      {"intro", Kind::Intro},
      {"restart", Kind::Restart},
      {"next", Kind::Next},
      {"skip", Kind::Skip},
      {"menu", Kind::Menu},
      {"fail-next-load", Kind::FailNextLoad},
  }};
  static constexpr std::array<std::pair<std::string_view, Kind>, 4> kTicked{{
      {"pause", Kind::Pause},
      {"pause-restart", Kind::PauseRestart},
      {"pause-quit", Kind::PauseQuit},
      {"pause-resume", Kind::PauseResume},
  }};
  const std::size_t at = text.find('@');
  std::optional<std::uint32_t> tick;
  if (at != std::string_view::npos) {
    const std::string_view tick_text = text.substr(at + 1);
    const auto read = read_tick(tick_text);
    if (!read) return refused(fmt::format("{}: {}", tick_text, read.error().text()));
    tick = *read;
  }
  const std::string_view name = text.substr(0, at);
  const auto& names = tick ? std::span<const std::pair<std::string_view, Kind>>(kTicked)
                           : std::span<const std::pair<std::string_view, Kind>>(kPlain);
  for (const auto& [word, kind] : names) {
    if (name == word) return SessionScriptStep{kind, tick.value_or(0)};
  }
  return refused(fmt::format("{}: no such step", text));
}

ConfResult<AddonChoice> parse_addon_choice_arg(std::string_view text) {
  if (trimmed(text).empty()) return refused(R"(expected "auto", "stock", or a type-6 add-on plugin name)");
  return addon_selector(text);
}

ConfResult<std::string> parse_non_empty_name_arg(std::string_view text) {
  const std::string_view name = trimmed(text);
  if (name.empty()) return refused("expected a non-empty plugin name");
  return std::string(name);
}

ConfResult<float> parse_resolution_scale_arg(std::string_view text) {
  const std::string_view scale = trimmed(text);
  if (common::ascii_equal_ignore_case(scale, "native")) return 1.0f;
  if (scale.ends_with('%')) {
    const auto value = finite_float(trimmed(scale.substr(0, scale.size() - 1)));
    if (value && *value >= 25.0f && *value <= 200.0f) return *value / 100.0f;
  } else if (const auto value = finite_float(scale)) {
    if (*value >= 0.25f && *value <= 2.0f) return *value;
    if (*value >= 25.0f && *value <= 200.0f) return *value / 100.0f;
  }
  return refused(
      fmt::format("invalid resolution scale '{}': expected 25..=200 (optional '%'), 0.25..=2.0, or 'native'", text));
}

ConfResult<FpsCap> parse_fps_cap_arg(std::string_view text) {
  const std::string_view cap = trimmed(text);
  if (cap == "0" || cap == "off") return FpsCap{FpsCap::Kind::Off, 0};
  if (cap == "auto") return FpsCap{FpsCap::Kind::Auto, 0};
  if (const auto fps = read_tick(cap)) return FpsCap{FpsCap::Kind::Fixed, *fps};
  return refused(fmt::format("{}: auto, off or frames a second", cap));
}

ConfResult<std::uint32_t> parse_capture_fps_arg(std::string_view text) {
  constexpr std::uint32_t kStep = 30;
  const auto fps = read_tick(text);
  if (!fps) return refused(fmt::format("invalid --capture-fps '{}': {}", text, fps.error().text()));
  if (*fps == 0 || *fps % kStep != 0) {
    return refused(fmt::format("invalid --capture-fps '{}': must be a positive multiple of {}", text, kStep));
  }
  return *fps;
}

ConfResult<TickRange> parse_capture_range_arg(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos)
    return refused(fmt::format("invalid --capture-range '{}': expected START:END", text));
  const std::string_view start_text = text.substr(0, colon);
  const std::string_view end_text = text.substr(colon + 1);
  const auto start = read_tick(start_text);
  if (!start) return refused(fmt::format("invalid --capture-range start '{}': {}", start_text, start.error().text()));
  const auto end = read_tick(end_text);
  if (!end) return refused(fmt::format("invalid --capture-range end '{}': {}", end_text, end.error().text()));
  if (*start > *end) {
    return refused(fmt::format("invalid --capture-range '{}': START ({}) must be <= END ({})", text, *start, *end));
  }
  return TickRange{*start, *end};
}

ConfResult<UiScaleSetting> parse_ui_scale_setting(std::string_view text) {
  static constexpr std::array<std::uint16_t, 8> kLevels{100, 125, 150, 175, 200, 250, 300, 400};
  const std::string lower = common::ascii_lowercase(text);
  if (lower == "768p") return UiScaleSetting{UiScaleSetting::Kind::Layout768p, 100};
  if (lower == "native") return UiScaleSetting{};
  std::string_view number = lower;
  const bool percent = number.ends_with('%');
  if (percent || number.ends_with('x')) number.remove_suffix(1);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  const bool read = !number.empty() && ec == std::errc() && end == number.data() + number.size();
  if (read) {
    if (!percent && value <= 4.0) value *= 100.0;
    for (const std::uint16_t level : kLevels) {
      if (value == level) {
        return level == 100 ? UiScaleSetting{} : UiScaleSetting{UiScaleSetting::Kind::Level, level};
      }
    }
  }
  return refused("expected native, 768p or a level: 1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4 (or in percent: 100, 125, ...)");
}

}  // namespace tamarack::conf
