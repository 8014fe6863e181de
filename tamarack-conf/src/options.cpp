// The command-line parser of the client: the one place that uses CLI11. Our own scan reads the
// arguments in order (names, values, repetitions, help and version), so that errors come in
// command-line order with the wording of the rest of the client; CLI11 then binds the scanned
// options and checks the relations between them.

#include "tamarack/conf/options.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tamarack/common/invariant.hpp"
#include "tamarack/common/utf8.hpp"

namespace tamarack::conf {
namespace fs = std::filesystem;

// ---- Errors ---------------------------------------------------------------------------------

std::string_view cli_error_kind_description(CliErrorKind kind) {
  switch (kind) {
    case CliErrorKind::InvalidValue:
      return "one of the values isn't valid for an argument";
    case CliErrorKind::ValueValidation:
      return "invalid value for one of the arguments";
    case CliErrorKind::UnknownArgument:
      return "unexpected argument found";
    case CliErrorKind::MissingValue:
      return "a value is required for an argument but none was supplied";
    case CliErrorKind::ArgumentConflict:
      return "an argument cannot be used with one or more of the other specified arguments";
    case CliErrorKind::MissingRequiredArgument:
      return "one or more required arguments were not provided";
    case CliErrorKind::ArgumentGivenTwice:
      return "an argument was provided more than once";
    case CliErrorKind::InvalidUtf8:
      return "invalid UTF-8 was detected in one or more arguments";
    case CliErrorKind::DisplayHelp:
      return "help was requested";
    case CliErrorKind::DisplayVersion:
      return "version was requested";
  }
  return "invalid command line";
}

CliError CliError::ready_message(std::string message) {
  return CliError{CliErrorKind::ValueValidation, std::move(message)};
}

int CliError::exit_status() const { return to_standard_output() ? 0 : 2; }

bool CliError::to_standard_output() const {
  return kind == CliErrorKind::DisplayHelp || kind == CliErrorKind::DisplayVersion;
}

namespace {

const std::string& usage_name(const CommandDef& command) {
  return command.usage_name ? *command.usage_name : command.name;
}

CliError usage_error(const CommandDef& command, CliErrorKind kind, std::string_view message) {
  return CliError{kind, fmt::format("error: {}\n\nUsage: {} [OPTIONS]\n\nFor more information, try '--help'.\n",
                                    message, usage_name(command))};
}

// "--ui-scale <SCALE>" as messages name an option.
std::string option_display(const OptionDecl& decl) {
  std::string out = "--" + decl.long_name;
  if (decl.kind == OptionKind::OptionalValue) {
    out += fmt::format(" [<{}>]", decl.value_name);
  } else if (!decl.value_name.empty()) {
    out += fmt::format(" <{}>", decl.value_name);
  }
  return out;
}

}  // namespace

// ---- Help -----------------------------------------------------------------------------------

std::string command_help(const CommandDef& command) {
  std::string out = fmt::format("{}\n\nUsage: {} [OPTIONS]\n\nOptions:\n", command.about, usage_name(command));
  for (const OptionDecl& decl : command.options) {
    if (decl.hidden) continue;
    const std::string names =
        (decl.short_name ? fmt::format("-{}, ", decl.short_name) : std::string("    ")) + option_display(decl);
    std::string help = decl.help;
    if (decl.default_text) help += fmt::format(" [default: {}]", *decl.default_text);
    if (!decl.possible_values.empty()) {
      help += fmt::format(" [possible values: {}]", fmt::join(decl.possible_values, ", "));
    }
    out += fmt::format("  {}\n          {}\n", names, help);
  }
  out += "  -h, --help\n          Print help\n  -V, --version\n          Print version\n";
  return out;
}

// ---- Matches --------------------------------------------------------------------------------

const OptionMatch* ArgMatches::find(std::string_view id) const {
  const auto it = matches_.find(id);
  return it == matches_.end() ? nullptr : &it->second;
}

bool ArgMatches::given_on_command_line(std::string_view id) const {
  const OptionMatch* match = find(id);
  return match && match->source == ValueSource::CommandLine;
}

std::optional<OptionMatch> ArgMatches::take(std::string_view id) {
  const auto it = matches_.find(id);
  if (it == matches_.end()) return std::nullopt;
  OptionMatch match = std::move(it->second);
  matches_.erase(it);
  return match;
}

namespace {

bool repeatable(const OptionDecl& decl) { return decl.kind == OptionKind::List || decl.kind == OptionKind::SplitList; }

// A token that the command line reads as an option name rather than as a value.
bool looks_like_option(std::string_view token) { return token.size() > 1 && token.front() == '-'; }

std::vector<std::string_view> split_at_commas(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

CliError value_error(const CommandDef& command, const OptionDecl& decl, std::string_view text,
                     const ValueRefusal& why) {
  if (why.kind == CliErrorKind::InvalidUtf8) {
    return usage_error(command, why.kind, "invalid UTF-8 was detected in one or more arguments");
  }
  if (!why.possible_values.empty()) {
    return usage_error(command, why.kind,
                       fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", text, option_display(decl),
                                   fmt::join(why.possible_values, ", ")));
  }
  return usage_error(command, why.kind,
                     fmt::format("invalid value '{}' for '{}': {}", text, option_display(decl), why.reason));
}

// The arguments read in order: every option's typed values, and the names of the options given,
// once for each time, for CLI11.
struct Scan {
  std::map<std::string, OptionMatch, std::less<>> given;
  std::vector<std::string> tokens;
};

class Scanner {
 public:
  Scanner(const CommandDef& command, std::span<const std::string> args) : command_(command), args_(args) {}

  std::expected<Scan, CliError> run() {
    for (i_ = 0; i_ < args_.size(); ++i_) {
      const std::string& token = args_[i_];
      if (token == "--") {
        // Everything after it would be a positional argument, and the client takes none.
        if (i_ + 1 < args_.size()) return fail(CliErrorKind::UnknownArgument, unexpected(args_[i_ + 1]));
        break;
      }
      if (token == "-h" || token == "--help")
        return std::unexpected(CliError{CliErrorKind::DisplayHelp, command_help(command_)});
      if (token == "-V" || token == "--version") {
        return std::unexpected(
            CliError{CliErrorKind::DisplayVersion, fmt::format("{} {}\n", command_.name, command_.version)});
      }
      if (auto error = option(token)) return std::unexpected(std::move(*error));
    }
    return std::move(scan_);
  }

 private:
  static std::string unexpected(std::string_view token) { return fmt::format("unexpected argument '{}' found", token); }

  std::unexpected<CliError> fail(CliErrorKind kind, std::string_view message) const {
    return std::unexpected(usage_error(command_, kind, message));
  }

  const OptionDecl* by_long(std::string_view name) const {
    for (const OptionDecl& decl : command_.options) {
      if (decl.long_name == name) return &decl;
    }
    return nullptr;
  }

  const OptionDecl* by_short(char name) const {
    for (const OptionDecl& decl : command_.options) {
      if (decl.short_name != 0 && decl.short_name == name) return &decl;
    }
    return nullptr;
  }

  // One option with its value, when it takes one; an error ends the scan.
  std::optional<CliError> option(const std::string& token) {
    const OptionDecl* decl = nullptr;
    std::optional<std::string> joined;
    std::string_view shown = token;
    if (token.starts_with("--")) {
      const std::size_t eq = token.find('=');
      shown = std::string_view(token).substr(0, eq);
      decl = by_long(shown.substr(2));
      if (eq != std::string::npos) joined = token.substr(eq + 1);
    } else if (looks_like_option(token)) {
      decl = by_short(token[1]);
      if (decl && token.size() > 2) joined = token.substr(token[2] == '=' ? 3 : 2);
    }
    if (decl == nullptr) return usage_error(command_, CliErrorKind::UnknownArgument, unexpected(shown));

    auto [entry, first] = scan_.given.try_emplace(decl->id);
    if (!first && !repeatable(*decl)) {
      return usage_error(command_, CliErrorKind::ArgumentGivenTwice,
                         fmt::format("the argument '{}' cannot be used multiple times", option_display(*decl)));
    }
    OptionMatch& match = entry->second;
    match.source = ValueSource::CommandLine;
    const std::string name = "--" + decl->long_name;

    if (decl->kind == OptionKind::Flag) {
      if (joined) {
        return usage_error(command_, CliErrorKind::UnknownArgument,
                           fmt::format("unexpected value '{}' for '{}' found; no more were expected", *joined, name));
      }
      match.values.emplace_back(true);
      scan_.tokens.push_back(name);
      return std::nullopt;
    }

    std::string text;
    if (joined) {
      text = std::move(*joined);
    } else if (i_ + 1 < args_.size() && (decl->allow_leading_minus || !looks_like_option(args_[i_ + 1]))) {
      text = args_[++i_];
    } else if (decl->kind != OptionKind::OptionalValue) {
      return usage_error(command_, CliErrorKind::MissingValue,
                         fmt::format("a value is required for '{}' but none was supplied", option_display(*decl)));
    }
    if (decl->kind == OptionKind::OptionalValue && text.empty() && decl->bare_value) text = *decl->bare_value;

    const std::vector<std::string_view> pieces =
        decl->kind == OptionKind::SplitList ? split_at_commas(text) : std::vector<std::string_view>{text};
    for (const std::string_view piece : pieces) {
      auto parsed = decl->parse(piece);
      if (!parsed) return value_error(command_, *decl, piece, parsed.error());
      match.values.push_back(std::move(*parsed));
    }
    scan_.tokens.push_back(name);
    return std::nullopt;
  }

  const CommandDef& command_;
  std::span<const std::string> args_;
  std::size_t i_ = 0;
  Scan scan_;
};

std::string display_names(const CommandDef& command, const std::vector<std::string>& ids) {
  std::vector<std::string> names;
  for (const std::string& id : ids) {
    const auto it = std::find_if(command.options.begin(), command.options.end(),
                                 [&](const OptionDecl& decl) { return decl.id == id; });
    names.push_back("--" + (it == command.options.end() ? id : it->long_name));
  }
  return fmt::format("{}", fmt::join(names, " or "));
}

// The relations between the options given: CLI11's requirements and exclusions (each group that
// allows one member is exclusions between its members), then a group of which one member must
// be given, which CLI11 cannot say.
std::optional<CliError> check_relations(const CommandDef& command, const Scan& scan) {
  CLI::App app{command.about, command.name};
  app.set_help_flag();
  std::map<std::string, CLI::Option*, std::less<>> by_id;
  for (const OptionDecl& decl : command.options) {
    const std::string name = "--" + decl.long_name;
    // The values are read already: CLI11 sees each option given as a name alone.
    by_id[decl.id] = app.add_flag(name);
  }
  for (const OptionDecl& decl : command.options) {
    for (const std::string& other : decl.requires_options) by_id.at(decl.id)->needs(by_id.at(other));
    for (const std::string& other : decl.conflicts_with) {
      by_id.at(decl.id)->excludes(by_id.at(other));
      by_id.at(other)->excludes(by_id.at(decl.id));
    }
  }
  for (const OptionGroup& group : command.groups) {
    if (!group.at_most_one) continue;
    for (const std::string& a : group.members) {
      for (const std::string& b : group.members) {
        if (a != b) by_id.at(a)->excludes(by_id.at(b));
      }
    }
  }
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(scan.tokens.rbegin(), scan.tokens.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::RequiresError& e) {
    return usage_error(command, CliErrorKind::MissingRequiredArgument, e.what());
  } catch (const CLI::ExcludesError& e) {
    return usage_error(command, CliErrorKind::ArgumentConflict, e.what());
  } catch (const CLI::Error& e) {
    // The scan let nothing through that CLI11 could refuse otherwise.
    common::broken_invariant(fmt::format("the option parser refused scanned arguments: {}", e.what()));
  }

  for (const OptionDecl& decl : command.options) {
    if (!decl.requires_one_of || !scan.given.contains(decl.id)) continue;
    const auto group = std::find_if(command.groups.begin(), command.groups.end(),
                                    [&](const OptionGroup& g) { return g.id == *decl.requires_one_of; });
    if (group == command.groups.end()) continue;
    const bool met = std::any_of(group->members.begin(), group->members.end(),
                                 [&](const std::string& id) { return scan.given.contains(id); });
    if (!met) {
      return usage_error(command, CliErrorKind::MissingRequiredArgument,
                         fmt::format("--{} requires {}", decl.long_name, display_names(command, group->members)));
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<ArgMatches, CliError> match_args(CommandDef command, std::span<const std::string> arguments) {
  std::span<const std::string> options = arguments;
  if (!arguments.empty()) {
    const std::string program = fs::path(arguments.front()).filename().string();
    if (!command.usage_name && !program.empty() && common::is_valid_utf8(program)) command.usage_name = program;
    options = arguments.subspan(1);
  }
  auto scan = Scanner(command, options).run();
  if (!scan) return std::unexpected(std::move(scan.error()));
  if (auto error = check_relations(command, *scan)) return std::unexpected(std::move(*error));

  ArgMatches matches;
  for (const OptionDecl& decl : command.options) {
    if (auto given = scan->given.find(decl.id); given != scan->given.end()) {
      matches.set(decl.id, std::move(given->second));
      continue;
    }
    OptionMatch match;
    if (decl.kind == OptionKind::Flag) {
      match.values.emplace_back(false);
    } else if (decl.default_text) {
      auto parsed = decl.parse(*decl.default_text);
      if (!parsed) {
        common::broken_invariant(fmt::format("the default '{}' of --{} does not read: {}", *decl.default_text,
                                             decl.long_name, parsed.error().reason));
      }
      match.values.push_back(std::move(*parsed));
    } else {
      continue;
    }
    matches.set(decl.id, std::move(match));
  }
  return matches;
}

// ---- Entry points -----------------------------------------------------------------------------

CliError format_args_error(const CliError& error) { return usage_error(args_command(), error.kind, error.text); }

namespace {

std::expected<Args, CliError> parse_args(std::span<const std::string> arguments) {
  auto matches = match_args(args_command(), arguments);
  if (!matches) return std::unexpected(std::move(matches.error()));
  auto args = args_from_matches(*matches);
  if (!args) return std::unexpected(format_args_error(args.error()));
  return args;
}

}  // namespace

std::expected<Args, CliError> args_parse_at_start(std::span<const std::string> arguments) {
  return parse_args(arguments);
}

std::expected<Args, CliError> args_parse_at_start_alt(const std::vector<std::string>& arguments) {
  return parse_args(std::span<const std::string>(arguments));
}

Args args_parse_for_kel_headless(std::span<const std::string> arguments) {
  auto args = parse_args(arguments);
  if (args) return std::move(*args);
  const CliError& error = args.error();
  std::FILE* stream = error.to_standard_output() ? stdout : stderr;
  std::fputs(error.text.c_str(), stream);
  std::fflush(stream);
  std::exit(error.exit_status());
}

}  // namespace tamarack::conf
