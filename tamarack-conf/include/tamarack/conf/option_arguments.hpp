#pragma once
// Keys of [display], [display.g3] and [sound] that are the command line's own options written
// into the settings file. Each key the user set becomes an option argument (the option and a
// value text); start-up puts these before the real command line, so that the option parser checks
// every value and the command line wins.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/conf/option_values.hpp"
#include "tamarack/conf/toml_reader.hpp"

namespace tamarack::conf {

struct OptionArgument {
  // The option's identifier in the option parser ("sound_3d" for --3d-sound).
  std::string reported_name;
  std::string option;  // "--3d-sound"
  std::string value;
  friend bool operator==(const OptionArgument&, const OptionArgument&) = default;
};

struct OptionArguments {
  std::vector<OptionArgument> arguments;
  // "`{key}` must be what {option} takes" for a value that has no option text.
  std::vector<std::string> messages;
};

// Each takes the table's own text (its keys at the root, as table_text cuts it out); a text that
// is not TOML gives nothing at all. Keys are read in the rows' fixed order.
OptionArguments display_option_arguments(std::string_view table_text);
OptionArguments sound_option_arguments(std::string_view table_text);
OptionArguments g3_option_arguments(std::string_view table_text);

// A string as it is; an integer in decimal; a float in plain decimal notation with the fewest
// digits that read back the same ("100", "0.25"); a boolean as "on" or "off"; a list of strings
// joined by ","; nothing for anything else.
std::optional<std::string> option_value_text(TomlItem item);

// Trimmed; "auto" (any case) or an empty text is Auto, "stock" (any case) Stock, anything else
// names the plugin.
AddonChoice addon_selector(std::string_view text);

}  // namespace tamarack::conf
