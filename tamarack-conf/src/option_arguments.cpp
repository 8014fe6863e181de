#include "tamarack/conf/option_arguments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "tamarack/common/shortest_digits.hpp"
#include "tamarack/common/unicode_space.hpp"

namespace tamarack::conf {

namespace {

struct KeyRow {
  std::string_view key;
  std::string_view reported_name;
  std::string_view option;
};

constexpr std::array<KeyRow, 18> kDisplayRows{{
    {"ui_filter", "ui_filter", "--ui-filter"},
    {"ui_scale", "ui_scale", "--ui-scale"},
    {"resolution_scale", "resolution_scale", "--resolution-scale"},
    {"sprite_filter", "sprite_filter", "--sprite-filter"},
    {"sampling", "sampling", "--sampling"},
    {"lighting", "lighting", "--lighting"},
    {"fog", "fog", "--fog"},
    {"detail_shadows", "detail_shadows", "--detail-shadows"},
    {"water", "water", "--water"},
    {"water_maps", "water_maps", "--water-maps"},
    {"fire", "fire", "--fire"},
    {"detail_textures", "detail_textures", "--detail-textures"},
    {"hd_sprites", "hd_sprites", "--hd-sprites"},
    {"enhancement_packs", "enhancement_packs", "--enhancement-packs"},
    {"vsync", "vsync", "--vsync"},
    {"ten_bit", "ten_bit", "--ten-bit"},
    {"hdr", "hdr", "--hdr"},
    {"fps_cap", "fps_cap", "--fps-cap"},
}};

constexpr std::array<KeyRow, 2> kSoundRows{{
    {"sound_3d", "sound_3d", "--3d-sound"},
    {"reverb", "reverb", "--reverb"},
}};

constexpr std::array<KeyRow, 1> kG3Rows{{
    {"ragdolls", "g3_ragdolls", "--g3-ragdolls"},
}};

OptionArguments arguments_of(std::string_view table_text, std::span<const KeyRow> rows) {
  OptionArguments result;
  auto document = parse_toml(table_text);
  if (!document) return result;
  for (const KeyRow& row : rows) {
    const auto item = document->root().find(row.key);
    if (!item || (item->is_array() && item->size() == 0)) continue;
    auto value = option_value_text(*item);
    if (!value) {
      result.messages.push_back(fmt::format("`{}` must be what {} takes", row.key, row.option));
      continue;
    }
    result.arguments.push_back(
        OptionArgument{std::string(row.reported_name), std::string(row.option), std::move(*value)});
  }
  return result;
}

// The shortest digits that read back as the same number, laid out without an exponent: past
// 2^53 they are padded with zeros ("1e23" is 1 and 23 zeros), never written out exactly.
std::string plain_decimal(double value) {
  if (!std::isfinite(value)) return fmt::format("{}", value);
  const common::ShortestDigits shortest = common::shortest_digits(value);
  const std::string& digits = shortest.digits;
  const int point = shortest.point;
  const int length = static_cast<int>(digits.size());
  std::string out = shortest.negative ? "-" : "";
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= length) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

}  // namespace

OptionArguments display_option_arguments(std::string_view table_text) { return arguments_of(table_text, kDisplayRows); }

OptionArguments sound_option_arguments(std::string_view table_text) { return arguments_of(table_text, kSoundRows); }

OptionArguments g3_option_arguments(std::string_view table_text) { return arguments_of(table_text, kG3Rows); }

std::optional<std::string> option_value_text(TomlItem item) {
  switch (item.type()) {
    case TomlType::String:
      return *item.as_string();
    case TomlType::Integer:
      return fmt::format("{}", *item.as_integer());
    case TomlType::Float:
      return plain_decimal(*item.as_float());
    case TomlType::Boolean:
      return std::string(*item.as_bool() ? "on" : "off");
    case TomlType::Array: {
      std::string joined;
      for (std::size_t i = 0; i < item.size(); ++i) {
        const std::string* text = item.element(i).as_string();
        if (!text) return std::nullopt;
        if (i) joined.push_back(',');
        joined += *text;
      }
      return joined;
    }
    default:
      return std::nullopt;
  }
}

AddonChoice addon_selector(std::string_view text) {
  const std::string_view trimmed = common::trim_unicode_white_space(text);
  if (trimmed.empty() || ascii_iequals(trimmed, "auto")) return AddonChoice{};
  if (ascii_iequals(trimmed, "stock")) return AddonChoice{AddonChoice::Kind::Stock, {}};
  return AddonChoice{AddonChoice::Kind::Plugin, std::string(trimmed)};
}

}  // namespace tamarack::conf
