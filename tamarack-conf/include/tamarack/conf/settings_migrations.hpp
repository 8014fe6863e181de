#pragma once
// Settings written for older layouts carried into the one settings file as text, keeping the
// user's lines: five old [display] keys renamed or moved to [display.kel], and an old stand-alone
// settings file put under one table so that several of them join into one document.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/conf/conf_error.hpp"
#include "tamarack/conf/toml_patch.hpp"

namespace tamarack::conf {

// One old key handled: where it went ("[display] fog", "[display] fog = \"engine\"",
// "[display.kel] smoothing"), or nothing when it was dropped because its new key was set.
struct KeyMigration {
  std::string old_key;
  std::optional<std::string> moved_to;
  friend bool operator==(const KeyMigration&, const KeyMigration&) = default;
};

struct MigratedDisplayKeys {
  std::string text;
  std::vector<KeyMigration> entries;  // at least one, in the order of the old-key rows
};

// kel_fog, kel_lighting and kel_detail_shadows become fog, lighting and detail_shadows of
// [display] (kel_fog off with sampling "linear" becomes fog = "engine"); kel_smoothing and
// kel_hover_frames move to [display.kel] as smoothing and hover_frames, a comment after the value
// moving along. Nothing when there is nothing to convert or the text has a shape this does not
// handle (not TOML, no [display] header of its own, a key written with escapes); an error with the
// reader's message when the converted text would not be TOML.
ConfResult<std::optional<MigratedDisplayKeys>> migrate_display_keys(std::string_view text);

// The whole text under the table `path`: root keys under its header, every header `[x]` as
// `[path.x]` (for the path display an old `[net]` stays `[net]`), every line ending with a single
// line feed. Nothing when the text, or the result, is not TOML.
std::optional<std::string> reroot_table_text(std::string_view text, const TablePath& path);

}  // namespace tamarack::conf
