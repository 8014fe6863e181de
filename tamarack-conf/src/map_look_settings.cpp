#include "tamarack/conf/map_look_settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "tamarack/conf/toml_patch.hpp"

namespace tamarack::conf {

namespace {

// How one key of a table is read into a record: nothing on success, else the problem.
template <class Record>
struct KeyRule {
  std::string_view key;
  std::function<std::optional<std::string>(Record&, TomlItem)> read;
};

// Reads a value with `get` (which gives nothing for a value it refuses) into the field.
template <class Record, class Field, class Get>
KeyRule<Record> typed_key(std::string_view key, Field Record::*field, Get get, std::string_view must_be) {
  return {key, [key, field, get, must_be](Record& record, TomlItem value) -> std::optional<std::string> {
            const auto read = get(value);
            if (!read) return fmt::format("`{}` must be {}", key, must_be);
            record.*field = *read;
            return std::nullopt;
          }};
}

// A number (an integer or a float) into a double or an optional double.
template <class Record, class Field>
KeyRule<Record> number_key(std::string_view key, Field Record::*field) {
  return typed_key(key, field, [](TomlItem value) { return value.as_number(); }, "a number");
}

template <class Record>
KeyRule<Record> bool_key(std::string_view key, bool Record::*field) {
  return typed_key(key, field, [](TomlItem value) { return value.as_bool(); }, "true or false");
}

template <class Record>
KeyRule<Record> color_key(std::string_view key, std::optional<ColorTriple> Record::*field, std::string_view example) {
  return {key, [key, field, example](Record& record, TomlItem value) -> std::optional<std::string> {
            auto color = parse_color_triple(value, key, example);
            if (!color) return color.error().text();
            record.*field = *color;
            return std::nullopt;
          }};
}

// N numbers, each at least `minimum` when one is given.
template <std::size_t N>
std::optional<std::array<double, N>> numbers(TomlItem value, std::optional<double> minimum = std::nullopt) {
  if (!value.is_array() || value.size() != N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const auto number = value.element(i).as_number();
    if (!number || (minimum && !(*number >= *minimum))) return std::nullopt;
    out[i] = *number;
  }
  return out;
}

KeyRule<WaterSettings> water_triple_key(std::string_view key, WaterTriple WaterSettings::*field,
                                        std::optional<double> maximum, std::string_view must_be) {
  const auto get = [maximum](TomlItem value) -> std::optional<WaterTriple> {
    auto triple = numbers<3>(value, 0.0);
    if (triple && maximum && !std::all_of(triple->begin(), triple->end(), [&](double v) { return v <= *maximum; })) {
      return std::nullopt;
    }
    return triple;
  };
  return typed_key(key, field, get, must_be);
}

template <class Record>
class LayeredReader {
 public:
  LayeredReader(std::string_view name, const std::vector<KeyRule<Record>>& rules, std::vector<std::string>& warnings)
      : name_(name), rules_(rules), warnings_(warnings) {}

  void warn(std::string_view table, std::string_view problem) {
    warnings_.push_back(fmt::format("[{}] {}", table, problem));
  }

  // A sub-table by key; a value where a table belongs is reported and passed over.
  std::optional<TomlItem> sub_table(TomlItem parent, std::string_view key, std::string_view parent_name) {
    const auto item = parent.find(key);
    if (!item) return std::nullopt;
    if (item->is_table_like()) return item;
    warn(parent_name, fmt::format("`{}` must be a table", key));
    return std::nullopt;
  }

  // The per-map table of a fog or lighting text: [map.<tag>] or [kel.map.<tag>].
  std::optional<TomlItem> map_table(TomlItem root, MapGame game, std::string_view tag, std::string& table_name) {
    std::optional<TomlItem> parent = root;
    std::string parent_name(name_);
    if (game == MapGame::Kel) {
      parent = sub_table(*parent, "kel", parent_name);
      parent_name += ".kel";
    }
    if (parent) parent = sub_table(*parent, "map", parent_name);
    parent_name += ".map";
    if (!parent) return std::nullopt;
    table_name = fmt::format("{}.{}", parent_name, tag);
    return sub_table(*parent, tag, parent_name);
  }

  // Lays the table's keys over the record; `skip` names an entry that is not a key (a sub-table).
  void apply(Record& record, TomlItem table, std::string_view table_name, std::string_view skip = {}) {
    for (const TomlEntry entry : entries(table)) {
      if (!skip.empty() && entry.key == skip) continue;
      const KeyRule<Record>* rule = nullptr;
      for (const KeyRule<Record>& candidate : rules_) {
        if (candidate.key == entry.key) rule = &candidate;
      }
      if (!rule) {
        warn(table_name, fmt::format("unknown key `{}`", entry.key));
        continue;
      }
      if (auto problem = rule->read(record, entry.item)) warn(table_name, *problem);
    }
  }

  // The user's text parsed; a text that is not TOML is reported and reads as no table.
  std::optional<TomlDocument> user_document(std::string_view text) {
    auto document = parse_toml(text);
    if (document) return std::move(*document);
    warn(name_, fmt::format("not TOML: {}", document.error().description));
    return std::nullopt;
  }

 private:
  std::string_view name_;
  const std::vector<KeyRule<Record>>& rules_;
  std::vector<std::string>& warnings_;
};

// The shipped table's text, parsed once: it always parses.
const TomlDocument& shipped_document(std::string_view table) {
  if (table == "fog") {
    static const TomlDocument fog = std::move(*parse_toml(shipped_table_text({"fog"})));
    return fog;
  }
  if (table == "lighting") {
    static const TomlDocument lighting = std::move(*parse_toml(shipped_table_text({"lighting"})));
    return lighting;
  }
  static const TomlDocument water = std::move(*parse_toml(shipped_table_text({"water"})));
  return water;
}

const std::vector<KeyRule<FogSettings>>& fog_rules() {
  using F = FogSettings;
  static const std::vector<KeyRule<F>> rules = {
      number_key<F>("opacity", &F::opacity),       number_key<F>("falloff", &F::falloff),
      number_key<F>("base", &F::base),             number_key<F>("patchiness", &F::patchiness),
      number_key<F>("patch_size", &F::patch_size), number_key<F>("speed", &F::speed),
      number_key<F>("coverage", &F::coverage),     number_key<F>("softness", &F::softness),
      color_key<F>("color", &F::color, "[0.28, 0.38, 0.32]"),
  };
  return rules;
}

const std::vector<KeyRule<LightingSettings>>& lighting_rules() {
  using L = LightingSettings;
  static const std::vector<KeyRule<L>> rules = {
      number_key<L>("darkness", &L::darkness),
      color_key<L>("ambient_color", &L::ambient_color, "[0.25, 0.32, 0.45]"),
      number_key<L>("light_intensity", &L::light_intensity),
  };
  return rules;
}

const std::vector<KeyRule<WaterSettings>>& water_rules() {
  using W = WaterSettings;
  static const std::vector<KeyRule<W>> rules = {
      {"color_mode",
       [](W& water, TomlItem value) -> std::optional<std::string> {
         const std::string* mode = value.as_string();
         if (mode && *mode == "map") {
           water.color_mode = WaterColorMode::Map;
         } else if (mode && *mode == "color") {
           water.color_mode = WaterColorMode::Color;
         } else {
           return std::string("`color_mode` must be \"map\" or \"color\"");
         }
         return std::nullopt;
       }},
      number_key<W>("color_scale", &W::color_scale),
      number_key<W>("color_radius", &W::color_radius),
      water_triple_key("water_color", &W::water_color, 1.0, "three numbers from 0 to 1"),
      bool_key<W>("physical", &W::physical),
      number_key<W>("meters_per_cell", &W::meters_per_cell),
      water_triple_key("pure_absorption", &W::pure_absorption, std::nullopt, "three numbers of at least 0"),
      number_key<W>("turbidity", &W::turbidity),
      water_triple_key("dissolved_absorption", &W::dissolved_absorption, std::nullopt,
                       "three numbers of at least 0"),
      number_key<W>("turbidity_absorption", &W::turbidity_absorption),
      number_key<W>("backscatter_ratio", &W::backscatter_ratio),
      bool_key<W>("scatter_tint", &W::scatter_tint),
      number_key<W>("bed_blur", &W::bed_blur),
      number_key<W>("shore_swash", &W::shore_swash),
      number_key<W>("min_depth", &W::min_depth),
      bool_key<W>("refraction", &W::refraction),
      number_key<W>("refraction_strength", &W::refraction_strength),
      bool_key<W>("ripples", &W::ripples),
      number_key<W>("ripple_strength", &W::ripple_strength),
      number_key<W>("ripple_damping", &W::ripple_damping),
      bool_key<W>("wind_ripples", &W::wind_ripples),
      number_key<W>("ripple_wind_scale", &W::ripple_wind_scale),
      number_key<W>("ripple_calm", &W::ripple_calm),
      number_key<W>("ripple_min_wavelength", &W::ripple_min_wavelength),
      number_key<W>("ripple_max_wavelength", &W::ripple_max_wavelength),
      bool_key<W>("gusts", &W::gusts),
      number_key<W>("gust_scale", &W::gust_scale),
      number_key<W>("gust_strength", &W::gust_strength),
      number_key<W>("gust_speed", &W::gust_speed),
      bool_key<W>("shelter", &W::shelter),
      bool_key<W>("river_bed", &W::river_bed),
      bool_key<W>("wet_sand", &W::wet_sand),
      number_key<W>("wet_height", &W::wet_height),
      number_key<W>("wet_darken", &W::wet_darken),
      number_key<W>("wet_specular", &W::wet_specular),
      {"wet_distance",
       [](W& water, TomlItem value) -> std::optional<std::string> {
         const auto number = value.as_number();
         if (!number || !(*number <= 2.0)) return std::string("`wet_distance` must be a number of at most 2");
         water.wet_distance = *number;
         return std::nullopt;
       }},
      water_triple_key("absorption", &W::absorption, std::nullopt, "three numbers of at least 0"),
      number_key<W>("shallow_tint", &W::shallow_tint),
      number_key<W>("deep_max", &W::deep_max),
      number_key<W>("surface_opacity", &W::surface_opacity),
      number_key<W>("shore_fade", &W::shore_fade),
      number_key<W>("surface_fade", &W::surface_fade),
      number_key<W>("wave_depth", &W::wave_depth),
      number_key<W>("swell", &W::swell),
      number_key<W>("normal_strength", &W::normal_strength),
      number_key<W>("reflection_strength", &W::reflection_strength),
      number_key<W>("reflection_distortion", &W::reflection_distortion),
      number_key<W>("reflection_blur", &W::reflection_blur),
      number_key<W>("reflection_min", &W::reflection_min),
      number_key<W>("fresnel_power", &W::fresnel_power),
      number_key<W>("specular", &W::specular),
      number_key<W>("glint_sparkle", &W::glint_sparkle),
      number_key<W>("glint_facet", &W::glint_facet),
      number_key<W>("glint_lifetime", &W::glint_lifetime),
      number_key<W>("glint_size", &W::glint_size),
      number_key<W>("shininess", &W::shininess),
      number_key<W>("sheen_tint", &W::sheen_tint),
      number_key<W>("light_fit_min_r2", &W::light_fit_min_r2),
      {"light_fallback",
       [](W& water, TomlItem value) -> std::optional<std::string> {
         const std::string* text = value.as_string();
         if (text && *text == "off") {
           water.light_fallback.reset();
           return std::nullopt;
         }
         auto angles = numbers<2>(value);
         if (!angles) return std::string("`light_fallback` must be [elevation, azimuth] in degrees or \"off\"");
         water.light_fallback = *angles;
         return std::nullopt;
       }},
      {"light_direction",
       [](W& water, TomlItem value) -> std::optional<std::string> {
         auto direction = numbers<3>(value);
         if (!direction) return std::string("`light_direction` must be three numbers");
         water.light_direction = *direction;
         return std::nullopt;
       }},
  };
  return rules;
}

}  // namespace

LookSettings<MapFog> read_map_fog(std::string_view user_fog_text, MapGame game, std::string_view mesh_tag) {
  LookSettings<MapFog> out{};
  LayeredReader<FogSettings> reader("fog", fog_rules(), out.warnings);
  const auto user = reader.user_document(user_fog_text);
  for (const TomlDocument* document : {&shipped_document("fog"), user ? &*user : nullptr}) {
    if (!document) continue;
    if (auto defaults = reader.sub_table(document->root(), "default", "fog")) {
      reader.apply(out.value.settings, *defaults, "fog.default");
    }
    std::string table_name;
    if (auto table = reader.map_table(document->root(), game, mesh_tag, table_name)) {
      out.value.map_table = true;
      reader.apply(out.value.settings, *table, table_name);
    }
  }
  return out;
}

LookSettings<std::optional<LightingSettings>> read_map_lighting(std::string_view user_lighting_text, MapGame game,
                                                                std::string_view mesh_tag) {
  LookSettings<std::optional<LightingSettings>> out{};
  LayeredReader<LightingSettings> reader("lighting", lighting_rules(), out.warnings);
  const auto user = reader.user_document(user_lighting_text);
  for (const TomlDocument* document : {&shipped_document("lighting"), user ? &*user : nullptr}) {
    if (!document) continue;
    std::string table_name;
    if (auto table = reader.map_table(document->root(), game, mesh_tag, table_name)) {
      if (!out.value) out.value.emplace();
      reader.apply(*out.value, *table, table_name);
    }
  }
  return out;
}

LookSettings<WaterSettings> read_map_water(std::string_view user_water_text, std::string_view mesh_tag) {
  LookSettings<WaterSettings> out{};
  LayeredReader<WaterSettings> reader("water", water_rules(), out.warnings);
  const auto user = reader.user_document(user_water_text);
  for (const TomlDocument* document : {&shipped_document("water"), user ? &*user : nullptr}) {
    if (!document) continue;
    reader.apply(out.value, document->root(), "water", "map");
    std::string table_name;
    if (auto table = reader.map_table(document->root(), MapGame::Gald2, mesh_tag, table_name)) {
      reader.apply(out.value, *table, table_name);
    }
  }
  return out;
}

}  // namespace tamarack::conf
