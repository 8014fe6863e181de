// Redaction of the settings text: the network player, team, login, password and address values,
// found by key path. Scanning is line by line, as the text may not be valid TOML; a value that
// continues past its line (a multi-line string, or an inline table or array written over several
// lines) is followed to its end, so that neither the secret on a later line nor a line inside such
// a value that looks like a table header can slip past.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/report/redact.hpp"
#include "text_classes.hpp"

namespace tamarack::common::report {
namespace {

constexpr std::size_t npos = std::string_view::npos;

struct KeyRule {
  std::string_view placeholder;  // empty: the host rule
};

std::optional<KeyRule> rule_for(std::string_view path) {
  if (path == "net.metaserver.login") return KeyRule{kLoginPlaceholder};
  if (path == "net.metaserver.password") return KeyRule{kSecretPlaceholder};
  if (path == "net.metaserver.host_override") return KeyRule{};
  if (!path.starts_with("net.")) return std::nullopt;
  std::string_view key = path.substr(4);
  // The same keys of the first and third games' tables.
  if (key.starts_with("kel.")) {
    key.remove_prefix(4);
  } else if (key.starts_with("g3.")) {
    key.remove_prefix(3);
  }
  if (key == "name" || key == "player_name") return KeyRule{kPlayerPlaceholder};
  if (key == "team") return KeyRule{kTeamPlaceholder};
  if (key == "address") return KeyRule{};
  return std::nullopt;
}

std::string join_path(std::string_view table, std::string_view key) {
  std::string path(table);
  if (!path.empty()) path.push_back('.');
  path += key;
  return path;
}

// An address value stays when it is a quoted string whose inside is blank or a safe host.
bool host_value_is_kept(std::string_view value) {
  value = trim_space(value);
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front()) return false;
  const std::string_view inside = value.substr(1, value.size() - 2);
  return trim_space(inside).empty() || is_safe_host(inside);
}

// Appended rather than "\"" + text: GCC 12 warns falsely (-Wrestrict) on that at -O3.
std::string quoted(std::string_view placeholder) {
  std::string out(1, '"');
  out.append(placeholder).push_back('"');
  return out;
}

// The first '#' outside a string, npos when none. A string still open at the end runs to the end.
std::size_t find_comment(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '#') return i;
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      if (j >= text.size()) return npos;
      i = j + 1;
    } else if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      if (close == npos) return npos;
      i = close + 1;
    } else {
      ++i;
    }
  }
  return npos;
}

struct Edit {
  std::size_t begin;
  std::size_t end;
  std::string replacement;
};

// Finds where a TOML value ends, across lines where TOML lets it continue, and collects the
// replacements of redacted keys inside inline tables. npos: unterminated or not a value.
class ValueScanner {
 public:
  explicit ValueScanner(std::string_view text) : text_(text) {}

  std::size_t value(std::size_t pos, std::string_view path, std::vector<Edit>& edits) const {
    if (pos >= text_.size()) return npos;
    const std::string_view rest = text_.substr(pos);
    if (rest.starts_with("\"\"\"") || rest.starts_with("'''")) return multi_line_string(pos);
    switch (text_[pos]) {
      case '"':
        return basic_string(pos);
      case '\'':
        return literal_string(pos);
      case '{':
        return inline_table(pos, path, edits);
      case '[':
        return array(pos, path, edits);
      default:
        return bare(pos);
    }
  }

  std::size_t multi_line_string(std::size_t pos) const {
    const char quote = text_[pos];
    std::size_t i = pos + 3;
    while (i < text_.size()) {
      if (quote == '"' && text_[i] == '\\') {
        i += 2;
        continue;
      }
      if (text_[i] == quote && text_.substr(i).starts_with(std::string(3, quote))) {
        // Up to two quotes before the closing three belong to the content.
        std::size_t run = 0;
        while (i + run < text_.size() && text_[i + run] == quote) ++run;
        return i + run;
      }
      ++i;
    }
    return npos;
  }

 private:
  std::size_t basic_string(std::size_t pos) const {
    std::size_t i = pos + 1;
    while (i < text_.size() && text_[i] != '"' && text_[i] != '\n') i += text_[i] == '\\' ? 2 : 1;
    return i < text_.size() && text_[i] == '"' ? i + 1 : npos;
  }

  std::size_t literal_string(std::size_t pos) const {
    std::size_t i = pos + 1;
    while (i < text_.size() && text_[i] != '\'' && text_[i] != '\n') ++i;
    return i < text_.size() && text_[i] == '\'' ? i + 1 : npos;
  }

  std::size_t bare(std::size_t pos) const {
    std::size_t i = pos;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == ',' || c == '}' || c == ']' || c == '#' || c == '=' || is_space(c)) break;
      ++i;
    }
    return i == pos ? npos : i;
  }

  // White space, line ends and comments between the parts of an inline table or array.
  std::size_t skip_trivia(std::size_t pos) const {
    while (pos < text_.size()) {
      if (is_space(text_[pos])) {
        ++pos;
      } else if (text_[pos] == '#') {
        pos = text_.find('\n', pos);
        if (pos == npos) return text_.size();
      } else {
        break;
      }
    }
    return pos;
  }

  // After an item of an inline table or array: past its ',', or at the closing character.
  std::size_t next_item(std::size_t pos, char close) const {
    pos = skip_trivia(pos);
    if (pos >= text_.size()) return npos;
    if (text_[pos] == ',') return pos + 1;
    return text_[pos] == close ? pos : npos;
  }

  std::size_t inline_table(std::size_t pos, std::string_view path, std::vector<Edit>& edits) const {
    ++pos;
    for (;;) {
      pos = skip_trivia(pos);
      if (pos >= text_.size()) return npos;
      if (text_[pos] == '}') return pos + 1;
      const std::size_t key_start = pos;
      while (pos < text_.size() && text_[pos] != '=') {
        const char c = text_[pos];
        if (c == '"' || c == '\'') {
          pos = c == '"' ? basic_string(pos) : literal_string(pos);
          if (pos == npos) return npos;
        } else if (c == '\n' || c == '}' || c == ',' || c == '#') {
          return npos;
        } else {
          ++pos;
        }
      }
      if (pos >= text_.size()) return npos;
      const std::string key = normalize_key_path(text_.substr(key_start, pos - key_start));
      if (key.empty()) return npos;
      const std::string member = join_path(path, key);
      ++pos;
      while (pos < text_.size() && (text_[pos] == ' ' || text_[pos] == '\t')) ++pos;
      const std::size_t value_start = pos;
      if (const auto rule = rule_for(member)) {
        std::vector<Edit> inner;
        pos = value(value_start, {}, inner);
        if (pos == npos) return npos;
        const std::string_view text = text_.substr(value_start, pos - value_start);
        if (!rule->placeholder.empty()) {
          edits.push_back({value_start, pos, quoted(rule->placeholder)});
        } else if (!host_value_is_kept(text)) {
          edits.push_back({value_start, pos, quoted(kIpPlaceholder)});
        }
      } else {
        pos = value(value_start, member, edits);
        if (pos == npos) return npos;
      }
      pos = next_item(pos, '}');
      if (pos == npos) return npos;
    }
  }

  // Inline tables inside an array stand for the array's key, as [[tables]] do.
  std::size_t array(std::size_t pos, std::string_view path, std::vector<Edit>& edits) const {
    ++pos;
    for (;;) {
      pos = skip_trivia(pos);
      if (pos >= text_.size()) return npos;
      if (text_[pos] == ']') return pos + 1;
      pos = value(pos, path, edits);
      if (pos == npos) return npos;
      pos = next_item(pos, ']');
      if (pos == npos) return npos;
    }
  }

  std::string_view text_;
};

struct Line {
  std::size_t begin;        // first byte
  std::size_t content_end;  // before a trailing carriage return
  std::size_t end;          // the line feed, or the end of the text
  bool carriage_return;
};

Line line_at(std::string_view text, std::size_t begin) {
  const std::size_t feed = text.find('\n', begin);
  Line line{begin, 0, feed == npos ? text.size() : feed, false};
  line.carriage_return = line.end > begin && text[line.end - 1] == '\r';
  line.content_end = line.end - (line.carriage_return ? 1 : 0);
  return line;
}

std::string apply_edits(std::string_view text, std::size_t begin, std::size_t end, const std::vector<Edit>& edits) {
  std::string out;
  std::size_t at = begin;
  for (const Edit& edit : edits) {
    out.append(text.substr(at, edit.begin - at));
    out += edit.replacement;
    at = edit.end;
  }
  out.append(text.substr(at, end - at));
  return out;
}

// The line's key, "=", the placeholder in double quotes and the comment, if any.
std::string rewritten(std::string_view before_equals, std::string_view placeholder, std::string_view remainder) {
  std::string out(before_equals);
  out += "= ";
  out += quoted(placeholder);
  if (const std::size_t hash = find_comment(remainder); hash != npos) {
    out.push_back(' ');
    out.append(remainder.substr(hash));
  }
  return out;
}

std::string header_path(std::string_view trimmed) {
  std::string_view inner;
  if (trimmed.starts_with("[[")) {
    inner = trimmed.substr(2);
    inner = inner.substr(0, inner.find("]]"));
  } else {
    inner = trimmed.substr(1);
    inner = inner.substr(0, inner.find(']'));
  }
  return normalize_key_path(inner);
}

class ConfigRedactor {
 public:
  explicit ConfigRedactor(std::string_view text) : text_(text), scanner_(text) {}

  std::string run() {
    std::string out;
    out.reserve(text_.size());
    std::size_t pos = 0;
    for (;;) {
      const Line first = line_at(text_, pos);
      Line last = first;
      out += render(first, last);
      if (last.carriage_return) out.push_back('\r');
      if (last.end >= text_.size()) break;
      out.push_back('\n');
      pos = last.end + 1;
    }
    return out;
  }

 private:
  // The output for the line (and the lines its value runs over, ending at `last`), without the
  // final line's end.
  std::string render(const Line& line, Line& last) {
    const std::string_view content = text_.substr(line.begin, line.content_end - line.begin);
    const std::string_view trimmed = trim_space(content);
    if (trimmed.starts_with('[')) {
      table_ = header_path(trimmed);
      return std::string(content);
    }
    if (trimmed.starts_with('#')) return std::string(content);
    const std::size_t equals = content.find('=');
    if (equals == npos) return std::string(content);
    const std::string key = normalize_key_path(content.substr(0, equals));
    if (key.empty()) return std::string(content);
    const std::string path = table_ ? *table_ + "." + key : key;

    std::size_t value_start = line.begin + equals + 1;
    while (value_start < line.content_end && (text_[value_start] == ' ' || text_[value_start] == '\t')) ++value_start;
    const std::string_view value_text = text_.substr(value_start);
    const bool multi_line_string = value_text.starts_with("\"\"\"") || value_text.starts_with("'''");
    const bool container = value_text.starts_with('{') || value_text.starts_with('[');
    const auto rule = rule_for(path);

    std::vector<Edit> edits;
    std::size_t value_end = npos;
    if (multi_line_string) {
      value_end = scanner_.multi_line_string(value_start);
      // An unclosed multi-line string of a secret runs to the end of the text, as TOML reads it.
      if (value_end == npos && rule) value_end = text_.size();
    } else if (container) {
      value_end = scanner_.value(value_start, rule ? std::string_view{} : std::string_view(path), edits);
    }
    if (value_end == npos || (!multi_line_string && value_end <= line.content_end && rule)) {
      // One line: the plain rules.
      if (!rule) return std::string(content);
      const std::string_view value_part = content.substr(equals + 1);
      const std::string_view value = value_part.substr(0, find_comment(value_part));
      if (rule->placeholder.empty() && host_value_is_kept(value)) return std::string(content);
      return rewritten(content.substr(0, equals), rule->placeholder.empty() ? kIpPlaceholder : rule->placeholder,
                       value_part);
    }

    // The value's last line is the one holding its last byte.
    const std::size_t last_byte = value_end - 1;
    const std::size_t feed_before = last_byte == 0 ? npos : text_.rfind('\n', last_byte - 1);
    last = line_at(text_, feed_before == npos ? 0 : feed_before + 1);
    if (value_end > last.content_end) value_end = last.content_end;
    if (!rule) return apply_edits(text_, line.begin, last.content_end, edits);
    const std::string_view value = text_.substr(value_start, value_end - value_start);
    if (rule->placeholder.empty() && host_value_is_kept(value)) {
      return std::string(text_.substr(line.begin, last.content_end - line.begin));
    }
    return rewritten(content.substr(0, equals), rule->placeholder.empty() ? kIpPlaceholder : rule->placeholder,
                     text_.substr(value_end, last.content_end - value_end));
  }

  std::string_view text_;
  ValueScanner scanner_;
  std::optional<std::string> table_;
};

}  // namespace

std::string normalize_key_path(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    std::string_view part = trim_space(text.substr(start, dot == npos ? npos : dot - start));
    while (!part.empty() && part.front() == '"') part.remove_prefix(1);
    while (!part.empty() && part.back() == '"') part.remove_suffix(1);
    while (!part.empty() && part.front() == '\'') part.remove_prefix(1);
    while (!part.empty() && part.back() == '\'') part.remove_suffix(1);
    if (!part.empty()) {
      if (!out.empty()) out.push_back('.');
      out += ascii_lower(part);
    }
    if (dot == npos) break;
    start = dot + 1;
  }
  return out;
}

std::string redact_config_toml(std::string_view text, const RedactionContext& context) {
  return redact_text(ConfigRedactor(text).run(), context);
}

}  // namespace tamarack::common::report
