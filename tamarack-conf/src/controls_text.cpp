#include "tamarack/conf/controls_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "tamarack/common/file_access.hpp"
#include "tamarack/common/unicode_space.hpp"
#include "tamarack/conf/binding_presets.hpp"
#include "tamarack/conf/settings_file.hpp"
#include "tamarack/conf/settings_values.hpp"
#include "tamarack/conf/toml_reader.hpp"

namespace tamarack::conf {
namespace {

constexpr std::string_view kBasePresets = R"(["right_handed", "left_handed"])";
constexpr std::string_view kKelPresets = R"(["kel_right_handed", "kel_left_handed"])";

// Where a value stands: its own text, or a table's header (the first element's for an array of
// tables). Tables made by dotted keys or implied by a sub-table have no position.
std::optional<std::size_t> item_line(std::string_view text, TomlItem item) {
  std::optional<ByteRange> range = item.value_range();
  if (!range) range = item.header_range();
  if (!range && item.is_array_of_tables() && item.size() > 0) range = item.element(0).header_range();
  if (!range) return std::nullopt;
  return line_of_offset(text, range->begin);
}

// A list of names as the messages show it: ["a", "b"].
std::string quoted_list(std::span<const std::string_view> names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted_text(names[i]);
  }
  out += ']';
  return out;
}

class WarningSink {
 public:
  WarningSink(std::string_view text, std::string_view source) : text_(text), source_(source) {}

  void add(std::optional<std::size_t> line, std::string message) {
    warnings_.push_back(ControlsWarning{line, std::string(source_), std::move(message)});
  }
  void add(TomlItem at, std::string message) { add(item_line(text_, at), std::move(message)); }

  std::vector<ControlsWarning> take() { return std::move(warnings_); }

 private:
  std::string_view text_;
  std::string_view source_;
  std::vector<ControlsWarning> warnings_;
};

void apply_preset(Bindings& bindings, TomlItem value, std::optional<std::string_view> user_prefix, WarningSink& sink) {
  const std::string* name = value.as_string();
  if (name == nullptr) {
    sink.add(value, "`preset` must be a string");
    return;
  }
  if (!user_prefix) {
    sink.add(value, "`preset` is only allowed in a user file");
    return;
  }
  const std::string_view prefix = *user_prefix;
  const bool first_game_text = !prefix.empty();
  const std::string full_name = name->starts_with(prefix) ? *name : std::string(prefix) + *name;
  const bool first_game_name = full_name.starts_with("kel_");
  if (first_game_name == first_game_text) {
    if (auto preset = preset_bindings(full_name)) {
      bindings = std::move(*preset);
      return;
    }
  }
  sink.add(value, fmt::format("unknown preset {} (expected one of {})", quoted_text(*name),
                              first_game_text ? kKelPresets : kBasePresets));
}

// One entry of [bindings]: every element is read, so that every bad one is reported; the new
// list replaces the action's only when all of them were good.
void apply_binding(Bindings& bindings, Action action, const TomlEntry& entry, WarningSink& sink) {
  std::vector<TomlItem> elements;
  if (entry.item.is_array()) {
    elements.reserve(entry.item.size());
    for (std::size_t i = 0; i < entry.item.size(); ++i) elements.push_back(entry.item.element(i));
  } else {
    elements.push_back(entry.item);
  }
  std::vector<KeyChord> chords;
  bool bad = false;
  for (const TomlItem& element : elements) {
    const std::string* chord_text = element.as_string();
    if (chord_text == nullptr) {
      sink.add(element, fmt::format("`{}`: bindings must be strings; keeping the default", entry.key));
      bad = true;
      continue;
    }
    const auto chord = parse_key_chord(*chord_text);
    if (!chord) {
      sink.add(element, fmt::format("`{}`: {}; keeping the default", entry.key, chord.error().text()));
      bad = true;
      continue;
    }
    if (std::find(chords.begin(), chords.end(), *chord) == chords.end()) chords.push_back(*chord);
  }
  if (!bad) bindings.map[action] = std::move(chords);
}

void apply_option(ControlOptions& options, const TomlEntry& entry, WarningSink& sink) {
  if (const auto field = bool_option_field(entry.key)) {
    if (const auto value = entry.item.as_bool()) {
      options.*(*field) = *value;
    } else {
      sink.add(entry.item, fmt::format("option `{}` must be true or false; keeping the default", entry.key));
    }
    return;
  }
  const std::string* text = entry.item.as_string();
  const ChoiceOptionResult result = set_choice_option(options, entry.key, text != nullptr ? *text : std::string_view{});
  switch (result.outcome) {
    case ChoiceOptionResult::Outcome::Set: return;
    case ChoiceOptionResult::Outcome::BadValue: {
      const std::string written = quoted_text(text != nullptr ? std::string_view(*text) : toml_type_name(entry.item.type()));
      sink.add(entry.item, fmt::format("option `{}`: bad value {} (expected one of {}); keeping the default", entry.key,
                                       written, quoted_list(result.allowed)));
      return;
    }
    case ChoiceOptionResult::Outcome::NotAChoice: sink.add(entry.item, fmt::format("unknown option `{}`", entry.key)); return;
  }
}

}  // namespace

std::string ControlsWarning::text() const {
  if (line) return fmt::format("{}:{}: {}", source, *line, message);
  return fmt::format("{}: {}", source, message);
}

std::vector<ControlsWarning> apply_controls_text(Bindings& bindings, std::string_view text, std::string_view source,
                                                 std::optional<std::string_view> user_prefix) {
  WarningSink sink(text, source);
  const auto document = parse_toml(text);
  if (!document) {
    sink.add(line_of_offset(text, document.error().offset),
             fmt::format("TOML syntax error: {}", common::trim_unicode_white_space(document.error().description)));
    return sink.take();
  }
  const TomlItem root = document->root();

  if (const auto preset = root.find("preset")) apply_preset(bindings, *preset, user_prefix, sink);

  for (const TomlEntry& entry : entries(root)) {
    if (entry.key != "preset" && entry.key != "bindings" && entry.key != "options") {
      sink.add(entry.item, fmt::format("unknown top-level entry `{}` (expected [bindings] or [options])", entry.key));
    }
  }

  if (const auto table = root.find("bindings")) {
    if (!table->is_table()) {
      sink.add(*table, "`bindings` must be a table");
    } else {
      for (const TomlEntry& entry : entries(*table)) {
        if (const auto action = action_from_config_key(entry.key)) {
          apply_binding(bindings, *action, entry, sink);
        } else {
          sink.add(entry.item, fmt::format("unknown action `{}`", entry.key));
        }
      }
    }
  }

  if (const auto table = root.find("options")) {
    if (!table->is_table()) {
      sink.add(*table, "`options` must be a table");
    } else {
      for (const TomlEntry& entry : entries(*table)) apply_option(bindings.options, entry, sink);
    }
  }
  return sink.take();
}

std::vector<ControlsWarning> binding_conflicts(const Bindings& bindings, std::string_view source) {
  std::map<KeyChord, std::vector<Action>> actions_by_chord;
  for (const auto& [action, chords] : bindings.map) {
    for (const KeyChord& chord : chords) {
      std::vector<Action>& actions = actions_by_chord[chord];
      if (actions.empty() || actions.back() != action) actions.push_back(action);
    }
  }
  std::vector<ControlsWarning> warnings;
  for (const auto& [chord, actions] : actions_by_chord) {
    if (actions.size() < 2) continue;
    std::string keys;
    for (const Action action : actions) {
      if (!keys.empty()) keys += ", ";
      keys += action_config_key(action);
    }
    warnings.push_back(ControlsWarning{std::nullopt, std::string(source),
                                       fmt::format("`{}` is bound to several actions: {}", key_chord_text(chord), keys)});
  }
  return warnings;
}

namespace {

LoadedBindings load_over(Bindings start, std::string_view text, std::string_view source, std::string_view user_prefix) {
  LoadedBindings loaded{std::move(start), {}};
  loaded.warnings = apply_controls_text(loaded.bindings, text, source, user_prefix);
  auto conflicts = binding_conflicts(loaded.bindings, source);
  loaded.warnings.insert(loaded.warnings.end(), std::make_move_iterator(conflicts.begin()),
                         std::make_move_iterator(conflicts.end()));
  return loaded;
}

}  // namespace

LoadedBindings load_bindings_from_text(std::string_view text, std::string_view source) {
  return load_over(default_bindings(), text, source, kBaseGameUser);
}

LoadedBindings load_kel_bindings_from_text(std::string_view text, std::string_view source) {
  return load_over(kel_default_bindings(), text, source, kFirstGameUser);
}

ControlBindingsFile read_control_bindings(const std::optional<std::filesystem::path>& conf_path, bool non_interactive) {
  const auto path = settings_path_for(conf_path, non_interactive);
  if (!path) return {default_bindings(), std::nullopt, {}};
  auto stream = common::open_file_stream(path->string());
  auto text = stream ? (*stream)->read_to_string() : std::unexpected(stream.error());
  if (!text) {
    ControlsWarning warning{std::nullopt, path->string(),
                            fmt::format("cannot read settings file: {}; using the defaults", text.error().text())};
    return {default_bindings(), std::nullopt, {std::move(warning)}};
  }
  const std::string table = settings_user_table_text(*text, {"controls"});
  LoadedBindings loaded = load_bindings_from_text(table, path->string());
  return {std::move(loaded.bindings), *path, std::move(loaded.warnings)};
}

ControlBindingsFile load_control_bindings(const std::optional<std::filesystem::path>& conf_path, bool non_interactive) {
  ControlBindingsFile loaded = read_control_bindings(conf_path, non_interactive);
  for (const ControlsWarning& warning : loaded.warnings) fmt::print(stderr, "controls: {}\n", warning.text());
  return loaded;
}

}  // namespace tamarack::conf
