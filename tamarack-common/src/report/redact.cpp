#include "tamarack/common/report/redact.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "ip_text.hpp"
#include "tamarack/common/utf8.hpp"
#include "text_classes.hpp"

#ifndef TAMARACK_REPORT_SERVICE_HOST
#define TAMARACK_REPORT_SERVICE_HOST "reports.tamarack.invalid"
#endif

namespace tamarack::common::report {
namespace {

// ---- Context ---------------------------------------------------------------------------------

// Trailing separators go, except after a drive colon ("C:\" stays whole).
std::string trim_trailing_separators(std::string value) {
  std::size_t end = value.size();
  while (end > 0 && (value[end - 1] == '/' || value[end - 1] == '\\')) --end;
  if (end == value.size()) return value;
  if (end > 0 && value[end - 1] == ':') return value;
  value.resize(end);
  return value;
}

void add_unique(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// Longest first, then ascending bytes, duplicates removed: a longer path (an application-data
// folder inside the home folder) must be replaced before the shorter one that contains it.
std::vector<std::string> sorted_candidates(std::vector<std::string> list) {
  std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() > b.size();
    return a < b;
  });
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

// ---- Pass 1: folder paths ----------------------------------------------------------------------

std::string replace_whole_path(std::string_view text, std::string_view needle, bool folded) {
  if (needle.empty() || needle.size() > text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = i + needle.size();
    if (end <= text.size() && bytes_equal(text.substr(i, needle.size()), needle, folded) &&
        (i == 0 || !is_word(text[i - 1])) && (end == text.size() || is_path_boundary(text[end]))) {
      out += kHomePlaceholder;
      i = end;
      continue;
    }
    copy_char(text, i, out);
  }
  return out;
}

std::string replaced(std::string_view text, char from, std::string_view to) {
  std::string out;
  for (const char c : text) {
    if (c == from) {
      out += to;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string redact_folder_paths(std::string text, const RedactionContext& context) {
  std::vector<std::string> candidates = context.app_data_dirs;
  candidates.insert(candidates.end(), context.home_dirs.begin(), context.home_dirs.end());
  for (const std::string& path : sorted_candidates(std::move(candidates))) {
    const bool windows_style = (path.size() >= 2 && path[1] == ':') || path.find('\\') != std::string::npos;
    text = replace_whole_path(text, path, windows_style);
    if (!windows_style) continue;
    // The same folder as JSON or escaped text writes it, and with either separator.
    const std::string doubled = replaced(path, '\\', "\\\\");
    const std::string forward = replaced(path, '\\', "/");
    const std::string backward = replaced(path, '/', "\\");
    const std::string backward_doubled = replaced(backward, '\\', "\\\\");
    for (const std::string* form : {&doubled, &forward, &backward}) {
      if (*form != path) text = replace_whole_path(text, *form, true);
    }
    if (backward_doubled != path && backward_doubled != backward) text = replace_whole_path(text, backward_doubled, true);
  }
  return text;
}

// ---- Pass 2: user folders in the standard layouts ---------------------------------------------

// The user segment after a matched prefix: appends prefix and placeholder and returns where
// scanning resumes, or 0 when the segment is empty.
std::size_t replace_user_segment(std::string_view text, std::size_t start, std::size_t after_prefix, std::string& out) {
  if (text.substr(after_prefix).starts_with(kUserPlaceholder)) {
    out.append(text.substr(start, after_prefix - start + kUserPlaceholder.size()));
    return after_prefix + kUserPlaceholder.size();
  }
  std::size_t end = after_prefix;
  while (end < text.size() && !is_segment_delimiter(text[end])) ++end;
  if (end == after_prefix) return 0;
  out.append(text.substr(start, after_prefix - start));
  out += kUserPlaceholder;
  return end;
}

std::size_t home_layout(std::string_view text, std::size_t i, std::string& out) {
  const std::string_view rest = text.substr(i);
  std::size_t prefix = 0;
  if (rest.starts_with("/home/")) {
    prefix = 6;
  } else if (rest.starts_with("/Users/")) {
    prefix = 7;
  } else {
    return 0;
  }
  if (i > 0) {
    const char before = text[i - 1];
    if (is_alnum(before) || before == '-' || before == '.' || before == '_') return 0;
    // "file:///home/..." counts; "x//home/..." does not.
    if (before == '/' && !(i >= 3 && text.substr(i - 3, 3) == "://")) return 0;
  }
  if (i + prefix >= text.size()) return 0;
  return replace_user_segment(text, i, i + prefix, out);
}

// A separator of a drive path: "\\" (escaped), "\" or "/"; its length, 0 when none.
std::size_t drive_separator(std::string_view text, std::size_t at) {
  if (text.substr(at).starts_with("\\\\")) return 2;
  if (at < text.size() && (text[at] == '\\' || text[at] == '/')) return 1;
  return 0;
}

std::size_t drive_layout(std::string_view text, std::size_t i, std::string& out) {
  if (text.size() - i < 10 || !is_alpha(text[i]) || text[i + 1] != ':') return 0;
  if (i > 0 && is_word(text[i - 1])) return 0;
  std::size_t at = i + 2;
  std::size_t sep = drive_separator(text, at);
  if (sep == 0) return 0;
  at += sep;
  if (at + 5 > text.size() || !bytes_equal(text.substr(at, 5), "users", true)) return 0;
  at += 5;
  sep = drive_separator(text, at);
  if (sep == 0) return 0;
  at += sep;
  if (at >= text.size()) return 0;
  return replace_user_segment(text, i, at, out);
}

std::string redact_user_folders(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = home_layout(text, i, out);
    if (next == 0) next = drive_layout(text, i, out);
    if (next != 0) {
      i = next;
      continue;
    }
    copy_char(text, i, out);
  }
  return out;
}

// ---- Pass 3: user names as path components ----------------------------------------------------

std::string redact_user_name(std::string_view text, std::string_view name) {
  if (text.size() < name.size() + 1) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (i > 0 && (text[i - 1] == '/' || text[i - 1] == '\\')) {
      const std::size_t end = i + name.size();
      if (end <= text.size() && bytes_equal(text.substr(i, name.size()), name, text[i - 1] == '\\') &&
          (end == text.size() || is_path_boundary(text[end]))) {
        out += kUserPlaceholder;
        i = end;
        continue;
      }
    }
    copy_char(text, i, out);
  }
  return out;
}

// ---- Pass 4: network option values ------------------------------------------------------------

struct NetOption {
  std::string_view name;
  std::string_view placeholder;  // empty: the host rule
};

constexpr std::array<NetOption, 5> kNetOptions{{
    {"--net-join", {}},
    {"--net-host", {}},
    {"--metaserver-host", {}},
    {"--net-password", kSecretPlaceholder},
    {"--net-name", kPlayerPlaceholder},
}};

const NetOption* find_option_at(std::string_view text, std::size_t i) {
  const std::size_t left = text.size() - i;
  if (left < 10) return nullptr;
  if (i > 0 && is_alnum(text[i - 1])) return nullptr;
  for (const NetOption& option : kNetOptions) {
    if (option.name.size() > left || text.substr(i, option.name.size()) != option.name) continue;
    const std::size_t after = i + option.name.size();
    if (after < text.size() && (text[after] == '\t' || text[after] == ' ' || text[after] == '=')) return &option;
    return nullptr;
  }
  return nullptr;
}

void append_option_value(std::string& out, const NetOption& option, std::string_view value) {
  if (value.empty()) return;
  if (!option.placeholder.empty()) {
    out += option.placeholder;
  } else if (is_safe_host(value)) {
    out += value;
  } else {
    out += kIpPlaceholder;
  }
}

std::string redact_net_options(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const NetOption* option = find_option_at(text, i);
    if (option == nullptr) {
      copy_char(text, i, out);
      continue;
    }
    out += option->name;
    i += option->name.size();
    if (text[i] == '=') {
      out.push_back('=');
      ++i;
    } else {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) out.push_back(text[i++]);
    }
    if (i >= text.size()) break;
    if (text[i] == '"' || text[i] == '\'') {
      const char quote = text[i];
      out.push_back(quote);
      const std::size_t start = i + 1;
      const std::size_t close = text.find(quote, start);
      const std::size_t end = close == std::string_view::npos ? text.size() : close;
      append_option_value(out, *option, text.substr(start, end - start));
      if (close != std::string_view::npos) out.push_back(quote);
      i = close == std::string_view::npos ? end : close + 1;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !is_value_delimiter(text[end])) ++end;
    append_option_value(out, *option, text.substr(i, end - i));
    i = end;
  }
  return out;
}

// ---- Pass 5: IPv6 addresses --------------------------------------------------------------------

bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The longest text an IPv6 address can have: eight groups, or six and a dotted IPv4 tail.
constexpr std::size_t kIpv6TextMax = 45;

// Scanning facts that hold for every start inside one stretch of text, kept so that a hostile
// text (a run of '[' or of "a.") is scanned once, not once per position.
struct Ipv6Scan {
  std::size_t close = 0;        // the first ']' at or after the last lookup, npos for none
  std::size_t token_end = 0;    // where the current token stops
  std::size_t shortest = 0;     // the token end once trailing '.' and single ':' are dropped
  bool word_after = false;      // the token is stopped by a word character
};

// "[addr]" or "[addr%zone]": the position after ']' when handled (written to out), else 0.
std::size_t bracketed_ipv6(std::string_view text, std::size_t i, std::string& out, Ipv6Scan& scan) {
  if (scan.close != std::string_view::npos && scan.close <= i) scan.close = text.find(']', i + 1);
  const std::size_t close = scan.close;
  if (close == std::string_view::npos) return 0;
  std::string_view inner = text.substr(i + 1, close - i - 1);
  inner = inner.substr(0, inner.find('%'));
  if (inner.size() > kIpv6TextMax) return 0;
  const auto address = parse_ipv6(inner);
  if (!address) return 0;
  if (is_ipv6_loopback(*address)) {
    out.append(text.substr(i, close + 1 - i));
  } else {
    out += kBracketedIpPlaceholder;
  }
  return close + 1;
}

bool droppable_end(std::string_view text, std::size_t start, std::size_t end) {
  const char last = text[end - 1];
  return last == '.' || (last == ':' && !(end - start >= 2 && text[end - 2] == ':'));
}

// A bare address token starting at i: the position after it when handled, else 0. The token is
// tried whole, then with its last character dropped while that is a '.' or a ':' not ending "::".
std::size_t bare_ipv6(std::string_view text, std::size_t i, std::string& out, Ipv6Scan& scan) {
  if (i > 0 && (is_word(text[i - 1]) || text[i - 1] == ':')) return 0;
  if (i >= scan.token_end) {
    std::size_t end = i;
    while (end < text.size() && (is_hex_digit(text[end]) || text[end] == ':' || text[end] == '.')) ++end;
    scan.token_end = end;
    scan.word_after = end < text.size() && is_word(text[end]);
    while (end > i + 1 && droppable_end(text, i, end)) --end;
    scan.shortest = end;
  }
  if (scan.word_after) return 0;
  // Lengths past the longest address cannot parse, and have at least the colons of the shorter.
  const std::size_t longest = std::min(scan.token_end, i + kIpv6TextMax);
  if (longest < scan.shortest) return 0;
  for (std::size_t end = longest; end > i && end >= scan.shortest; --end) {
    const std::string_view token = text.substr(i, end - i);
    const auto colons = static_cast<std::size_t>(std::count(token.begin(), token.end(), ':'));
    if (colons < 2) return 0;
    // "cafe::beef" and "std::io"-like words are not addresses.
    const bool word_like = colons == 2 && token.find("::") != std::string_view::npos && !token.starts_with("::") &&
                           !token.ends_with("::") && std::none_of(token.begin(), token.end(), is_digit);
    const auto address = word_like ? std::nullopt : parse_ipv6(token);
    if (address) {
      if (is_ipv6_loopback(*address)) {
        out += token;
      } else {
        out += kIpPlaceholder;
      }
      return end;
    }
  }
  return 0;
}

std::string redact_ipv6(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Ipv6Scan scan;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = 0;
    if (text[i] == '[') {
      next = bracketed_ipv6(text, i, out, scan);
    } else if (is_hex_digit(text[i]) || text[i] == ':') {
      next = bare_ipv6(text, i, out, scan);
    }
    if (next != 0) {
      i = next;
      continue;
    }
    copy_char(text, i, out);
  }
  return out;
}

// ---- Pass 6: IPv4 addresses --------------------------------------------------------------------

std::size_t ipv4_token(std::string_view text, std::size_t i, std::string& out) {
  if (i > 0 && (text[i - 1] == '.' || is_alnum(text[i - 1]))) return 0;
  std::size_t end = i;
  while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
  if (end < text.size() && is_alpha(text[end])) return 0;
  std::string_view token = text.substr(i, end - i);
  while (token.ends_with('.')) token.remove_suffix(1);
  if (std::count(token.begin(), token.end(), '.') != 3) return 0;
  const auto address = parse_ipv4(token);
  if (!address) return 0;
  if ((*address)[0] == 127) {
    out += token;
  } else {
    out += kIpPlaceholder;
  }
  return i + token.size();
}

std::string redact_ipv4(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t next = is_digit(text[i]) ? ipv4_token(text, i, out) : 0;
    if (next != 0) {
      i = next;
      continue;
    }
    copy_char(text, i, out);
  }
  return out;
}

std::optional<std::string> env_lookup(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string_view report_service_host() { return TAMARACK_REPORT_SERVICE_HOST; }

RedactionContext RedactionContext::from_env() { return from_lookup(env_lookup); }

RedactionContext RedactionContext::from_lookup(const std::function<std::optional<std::string>(const char*)>& lookup) {
  RedactionContext context;
  const auto read = [&](const char* name) -> std::optional<std::string> {
    auto value = lookup(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
  };
  const auto add_dirs = [&](std::vector<std::string>& list, const char* name) {
    if (auto value = read(name)) {
      std::string trimmed = trim_trailing_separators(std::move(*value));
      if (trimmed.size() >= 2) add_unique(list, std::move(trimmed));
    }
  };
  add_dirs(context.home_dirs, "HOME");
  add_dirs(context.home_dirs, "USERPROFILE");
  add_dirs(context.app_data_dirs, "APPDATA");
  add_dirs(context.app_data_dirs, "LOCALAPPDATA");
  for (const char* name : {"USERNAME", "USER"}) {
    if (auto value = read(name); value && value->size() >= 3) add_unique(context.user_names, std::move(*value));
  }
  return context;
}

std::string redact_text(std::string_view text, const RedactionContext& context) {
  std::string out = redact_folder_paths(std::string(text), context);
  out = redact_user_folders(out);
  for (const std::string& name : sorted_candidates(context.user_names)) out = redact_user_name(out, name);
  out = redact_net_options(out);
  out = redact_ipv6(out);
  return redact_ipv4(out);
}

bool is_safe_host(std::string_view value) {
  std::string_view rest = trim_space(value);
  if (rest.empty()) return false;
  if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  std::string_view host = rest;
  if (rest.starts_with('[') && rest.find(']') != std::string_view::npos) {
    host = rest.substr(1, rest.find(']') - 1);
  } else if (std::count(rest.begin(), rest.end(), ':') == 1) {
    host = rest.substr(0, rest.find(':'));
  }
  const std::string lower = ascii_lower(host);
  if (lower == "localhost" || lower == ascii_lower(report_service_host())) return true;
  if (const auto v4 = parse_ipv4(lower)) return (*v4)[0] == 127;
  if (const auto v6 = parse_ipv6(lower)) return is_ipv6_loopback(*v6);
  return false;
}

std::vector<std::string> redact_args(const std::vector<std::string>& args, const RedactionContext& context) {
  std::vector<std::string> out;
  out.reserve(args.size());
  const NetOption* expected = nullptr;
  for (const std::string& arg : args) {
    if (expected != nullptr) {
      if (!expected->placeholder.empty()) {
        out.emplace_back(expected->placeholder);
      } else {
        out.emplace_back(is_safe_host(arg) ? arg : std::string(kIpPlaceholder));
      }
      expected = nullptr;
      continue;
    }
    const auto exact = std::find_if(kNetOptions.begin(), kNetOptions.end(),
                                    [&](const NetOption& option) { return arg == option.name; });
    if (exact != kNetOptions.end()) {
      out.push_back(arg);
      expected = &*exact;
      continue;
    }
    const auto with_value = std::find_if(kNetOptions.begin(), kNetOptions.end(), [&](const NetOption& option) {
      return arg.size() > option.name.size() && arg.starts_with(option.name) && arg[option.name.size()] == '=';
    });
    if (with_value != kNetOptions.end()) {
      const std::string_view value = std::string_view(arg).substr(with_value->name.size() + 1);
      if (with_value->placeholder.empty() && is_safe_host(value)) {
        out.push_back(arg);
      } else {
        const std::string_view placeholder =
            with_value->placeholder.empty() ? kIpPlaceholder : with_value->placeholder;
        out.push_back(std::string(with_value->name) + "=" + std::string(placeholder));
      }
      continue;
    }
    out.push_back(redact_text(arg, context));
  }
  return out;
}

}  // namespace tamarack::common::report
