#include "tamarack/conf/settings_summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "tamarack/common/ascii_case.hpp"
#include "tamarack/common/unicode_space.hpp"
#include "tamarack/conf/settings_values.hpp"
#include "tamarack/conf/toml_reader.hpp"

namespace tamarack::conf {
namespace {

// A table of the walk, when it is a standard table.
std::optional<TomlItem> sub_table(const std::optional<TomlItem>& table, std::string_view key) {
  if (!table) return std::nullopt;
  auto item = table->find(key);
  if (!item || !item->is_table()) return std::nullopt;
  return item;
}

std::optional<TomlItem> value_of(const std::optional<TomlItem>& table, std::string_view key) {
  if (!table) return std::nullopt;
  return table->find(key);
}

// The string value lower-cased, optionally trimmed first.
std::optional<std::string> word(const std::optional<TomlItem>& item, bool trim = false) {
  if (!item) return std::nullopt;
  const std::string* text = item->as_string();
  if (!text) return std::nullopt;
  return common::ascii_lowercase(trim ? common::trim_unicode_white_space(*text) : std::string_view(*text));
}

bool switch_value(const std::optional<TomlItem>& item, bool fallback) {
  if (!item) return fallback;
  if (const auto flag = item->as_bool()) return *flag;
  if (const auto text = word(item)) {
    if (*text == "on" || *text == "true") return true;
    if (*text == "off" || *text == "false") return false;
  }
  return fallback;
}

bool bool_only(const std::optional<TomlItem>& item, bool fallback) {
  if (!item) return fallback;
  return item->as_bool().value_or(fallback);
}

// The position of `text` in `words` plus `first`, or the fallback.
template <std::size_t N>
std::uint8_t word_class(const std::optional<TomlItem>& item, const std::string_view (&words)[N], std::uint8_t first,
                        std::uint8_t fallback) {
  if (const auto text = word(item)) {
    for (std::size_t i = 0; i < N; ++i) {
      if (*text == words[i]) return static_cast<std::uint8_t>(first + i);
    }
  }
  return fallback;
}

// [sign] digits, saturating at the 64-bit range.
std::optional<std::int64_t> signed_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

// [sign] digits [. digits], or [sign] . digits: no exponent, no other forms.
std::optional<double> decimal_number(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  const std::size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : body.substr(point + 1);
  const auto digits = [](std::string_view part) {
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  };
  if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) return std::nullopt;
  return std::strtod(std::string(text).c_str(), nullptr);
}

std::uint8_t fps_class(std::int64_t fps) {
  if (fps <= 90) return 1;
  if (fps <= 132) return 2;
  if (fps <= 192) return 3;
  return 4;
}

std::uint8_t fps_cap_class(const std::optional<TomlItem>& item) {
  if (!item) return 0;
  if (const auto number = item->as_integer()) return fps_class(*number);
  const auto text = word(item, true);
  if (!text) return 0;
  if (*text == "auto" || *text == "+" || *text == "-") return 0;
  if (*text == "off") return 5;
  if (const auto number = signed_integer(*text)) return fps_class(*number);
  return 0;
}

// A number of at most 10 is a factor.
double as_percent(double value) { return value <= 10.0 ? std::round(value * 100.0) : std::round(value); }

std::uint8_t ui_scale_value_class(const std::optional<TomlItem>& item) {
  if (!item) return 0;
  if (const auto number = item->as_integer()) return ui_scale_class(static_cast<double>(*number));
  if (const auto number = item->as_float()) return ui_scale_class(as_percent(*number));
  auto text = word(item, true);
  if (!text) return 0;
  while (!text->empty() && text->back() == '%') text->pop_back();
  if (*text == "768p") return 8;
  if (*text == "native") return 0;
  if (const auto number = signed_integer(*text)) return ui_scale_class(as_percent(static_cast<double>(*number)));
  if (const auto number = decimal_number(*text)) return ui_scale_class(as_percent(*number));
  return 0;
}

std::uint16_t resolution_scale_value(const std::optional<TomlItem>& item) {
  constexpr std::uint16_t kDefault = 100;
  if (!item) return kDefault;
  if (const std::string* text = item->as_string()) return parse_resolution_scale(*text).value_or(kDefault);
  if (const auto number = item->as_integer()) return resolution_scale_from_integer(*number).value_or(kDefault);
  if (const auto number = item->as_float()) {
    double percent = *number;
    if (!std::isfinite(percent)) return kDefault;
    if (percent >= 0.25 && percent <= 2.0) {
      percent *= 100.0;
    } else if (!(percent >= 25.0 && percent <= 200.0)) {
      return kDefault;
    }
    return static_cast<std::uint16_t>(std::clamp(std::round(percent), 25.0, 200.0));
  }
  return kDefault;
}

std::uint16_t volume_value(const std::optional<TomlItem>& item) {
  if (!item) return 100;
  const auto number = item->as_number();
  if (!number || std::isnan(*number)) return 100;
  return static_cast<std::uint16_t>(std::round(std::clamp(*number, 0.0, 1.5) * 100.0));
}

// The words of the fields with a choice of names, in class order.
constexpr std::string_view kSampling[] = {"linear", "bicubic", "sharp"};
constexpr std::string_view kUiFilter[] = {"sharp", "linear", "nearest"};
constexpr std::string_view kSpriteFilter[] = {"sharp", "linear", "lanczos2", "nearest"};
constexpr std::string_view kCutsceneFilter[] = {"sharp", "lanczos2", "linear", "nearest"};
constexpr std::uint8_t kUnknown = 0xFF;

}  // namespace

std::uint8_t ui_scale_class(double percent) {
  if (std::isnan(percent)) return 0;
  if (percent <= 112) return 1;
  if (percent <= 137) return 2;
  if (percent <= 162) return 3;
  if (percent <= 187) return 4;
  if (percent <= 225) return 5;
  if (percent <= 275) return 6;
  return 7;
}

std::expected<SettingsSummary, std::string> settings_display_table(std::string_view settings_text) {
  auto document = parse_toml(settings_text);
  if (!document) return std::unexpected(document.error().text());
  const std::optional<TomlItem> root = document->root();
  const auto display = sub_table(root, "display");
  const auto kel = sub_table(display, "kel");
  const auto g3 = sub_table(display, "g3");
  const auto sound = sub_table(root, "sound");
  const auto interface = sub_table(root, "interface");

  SettingsSummary s;
  if (const auto art = value_of(interface, "menu_art"); art && art->as_string()) {
    const std::string name = common::ascii_lowercase(common::trim_unicode_white_space(*art->as_string()));
    if (name == "stock") {
      s.menu_art = SummaryMenuArt::Stock;
    } else if (!name.empty() && name != "800x600") {
      s.menu_art = SummaryMenuArt::Plugin;
      s.menu_art_plugin = *art->as_string();
    }
  }
  s.resolution_scale = resolution_scale_value(value_of(display, "resolution_scale"));
  s.volume = volume_value(value_of(sound, "volume"));
  s.fullscreen = bool_only(value_of(interface, "fullscreen"), true);
  s.lighting = switch_value(value_of(display, "lighting"), true);
  if (const auto fire = value_of(display, "fire"); fire && fire->as_bool()) {
    s.fire = *fire->as_bool() ? 1 : 0;
  } else if (const auto text = word(fire)) {
    s.fire = (*text == "on" || *text == "true" || *text == "enhanced") ? 1 : 0;
  }
  s.detail_textures = switch_value(value_of(display, "detail_textures"), false);
  s.hd_sprites = switch_value(value_of(display, "hd_sprites"), false);
  s.detail_shadows = switch_value(value_of(display, "detail_shadows"), true);
  s.vsync = switch_value(value_of(display, "vsync"), false);
  s.ten_bit = switch_value(value_of(display, "ten_bit"), true);
  s.sound_3d = switch_value(value_of(sound, "sound_3d"), true);
  s.sound_rules = word(value_of(kel, "sound_rules")) == "kel" ? 1 : 0;
  s.control_bar = bool_only(value_of(interface, "control_bar"), true);
  s.cutscene_hd = bool_only(value_of(interface, "cutscene_hd"), true);
  s.status_bar = word(value_of(interface, "status_bar")) == "fit_width" ? 1 : 0;
  s.kel_selection = word(value_of(interface, "selection")) == "kel";
  s.smoothing = switch_value(value_of(kel, "smoothing"), true);
  s.sprite_interpolation = switch_value(value_of(kel, "sprite_interpolation"), true);
  s.hover_frames = switch_value(value_of(kel, "hover_frames"), true);
  s.ragdolls = switch_value(value_of(g3, "ragdolls"), false);

  s.sampling = word_class(value_of(display, "sampling"), kSampling, 1, 0);
  const bool linear = s.sampling == 1;
  const auto fog = value_of(display, "fog");
  s.fog = linear ? 1 : 0;
  if (fog && fog->as_bool()) {
    s.fog = *fog->as_bool() ? 0 : 2;
  } else if (const auto text = word(fog)) {
    if (*text == "on") s.fog = 0;
    if (*text == "engine") s.fog = 1;
    if (*text == "off") s.fog = 2;
  }
  const auto water = value_of(display, "water");
  if ((water && water->as_bool() == true) || word(water) == "enhanced") {
    const auto maps = value_of(display, "water_maps");
    s.water = maps && maps->is_array() && maps->size() > 0 ? 1 : 2;
  }
  const auto hdr = value_of(display, "hdr");
  if (hdr && hdr->as_bool()) {
    s.hdr = *hdr->as_bool() ? 1 : 2;
  } else if (const auto text = word(hdr)) {
    s.hdr = *text == "on" ? 1 : *text == "off" ? 2 : 0;
  }
  const auto reverb = value_of(sound, "reverb");
  if (reverb && reverb->as_bool()) {
    s.reverb = *reverb->as_bool() ? 1 : 2;
  } else if (const auto text = word(reverb)) {
    s.reverb = (*text == "on" || *text == "true") ? 1 : (*text == "off" || *text == "false") ? 2 : 0;
  }
  s.ui_filter = word_class(value_of(display, "ui_filter"), kUiFilter, 1, 0);
  s.sprite_filter = word_class(value_of(display, "sprite_filter"), kSpriteFilter, 0, kUnknown);
  if (s.sprite_filter == kUnknown) s.sprite_filter = linear ? 1 : 0;
  s.cutscene_filter = word_class(value_of(interface, "cutscene_filter"), kCutsceneFilter, 1, 0);
  s.fps_cap = fps_cap_class(value_of(display, "fps_cap"));
  s.ui_scale = ui_scale_value_class(value_of(display, "ui_scale"));
  return s;
}

}  // namespace tamarack::conf
