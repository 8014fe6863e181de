#include "tamarack/conf/toml_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tamarack/common/utf8.hpp"

namespace tamarack::conf {

namespace detail {

struct TomlNode {
  TomlType type = TomlType::Table;
  bool implicit = false;
  bool dotted = false;
  bool has_range = false;
  bool has_header = false;
  ByteRange range;
  ByteRange header;
  std::int64_t integer = 0;
  double number = 0.0;
  bool boolean = false;
  std::string text;
  // Tables: entry indices in document order. Arrays and arrays of tables: element node indices.
  std::vector<std::uint32_t> items;
};

struct TomlEntryData {
  std::string key;
  ByteRange key_range;
  std::uint32_t node = 0;
};

struct TomlTree {
  std::vector<TomlNode> nodes;
  std::vector<TomlEntryData> entries;
  // Date and time values, found through their node's `integer`; kept apart so that nodes stay
  // small.
  std::vector<TomlDateTime> datetimes;
  // (table node, key) -> entry index; only ever looked up, never walked, so its order is moot.
  std::unordered_map<std::string, std::uint32_t> index;

  static std::string index_key(std::uint32_t table, std::string_view key) {
    std::string out(sizeof table, '\0');
    std::memcpy(out.data(), &table, sizeof table);
    out.append(key);
    return out;
  }

  std::optional<std::uint32_t> find_entry(std::uint32_t table, std::string_view key) const {
    auto it = index.find(index_key(table, key));
    if (it == index.end()) return std::nullopt;
    return it->second;
  }

  TomlItem item(std::uint32_t node) const { return TomlItem(this, node); }
};

}  // namespace detail

using detail::TomlEntryData;
using detail::TomlNode;
using detail::TomlTree;

namespace {

constexpr int kMaxNesting = 128;

// Thrown inside the parser only; parse_toml turns it into a TomlError.
struct ParseFailure {
  std::size_t offset;
  std::string description;
};

[[noreturn]] void fail(std::size_t offset, std::string description) {
  throw ParseFailure{offset, std::move(description)};
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_bare_key_char(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
bool is_control(int c) { return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7F; }

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

struct KeyPart {
  std::string name;
  ByteRange range;
};

std::string shown_key(const std::vector<KeyPart>& keys, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out.push_back('.');
    out += keys[i].name;
  }
  return out;
}

class Parser {
 public:
  Parser(std::string_view text, TomlTree& tree) : t_(text), tree_(tree) {}

  void run() {
    check_encoding();
    if (t_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    // About one node and one entry a line: reserving keeps the arrays from being moved over and
    // over while a settings file is read (capped, so that a huge text reserves nothing huge).
    const auto lines = static_cast<std::size_t>(std::count(t_.begin(), t_.end(), '\n'));
    const std::size_t expected = std::min<std::size_t>(lines + 8, 4096);
    tree_.nodes.reserve(expected);
    tree_.entries.reserve(expected);
    tree_.index.reserve(expected);
    section_ = new_node(TomlType::Table);
    for (;;) {
      skip_ws();
      if (eof()) break;
      const int c = peek();
      if (c == '#') {
        skip_comment();
        expect_line_end();
      } else if (c == '\n' || c == '\r') {
        consume_newline();
      } else if (c == '[') {
        parse_header();
      } else {
        parse_keyval(section_, false, 0);
        expect_line_end();
      }
    }
  }

 private:
  std::string_view t_;
  TomlTree& tree_;
  std::size_t pos_ = 0;
  std::uint32_t section_ = 0;

  bool eof() const { return pos_ >= t_.size(); }
  int peek(std::size_t ahead = 0) const {
    return pos_ + ahead < t_.size() ? static_cast<unsigned char>(t_[pos_ + ahead]) : -1;
  }

  void check_encoding() {
    std::size_t at = 0;
    while (at < t_.size()) {
      // Most settings text is ASCII: only the other bytes need decoding.
      if (static_cast<unsigned char>(t_[at]) < 0x80) {
        ++at;
        continue;
      }
      std::string_view rest = t_.substr(at);
      if (!common::next_code_point(rest)) fail(at, "invalid UTF-8");
      at = t_.size() - rest.size();
    }
  }

  std::uint32_t new_node(TomlType type) {
    if (tree_.nodes.size() >= std::numeric_limits<std::uint32_t>::max()) fail(pos_, "document too large");
    tree_.nodes.push_back(TomlNode{});
    tree_.nodes.back().type = type;
    return static_cast<std::uint32_t>(tree_.nodes.size() - 1);
  }

  void add_entry(std::uint32_t table, const KeyPart& key, std::uint32_t node) {
    const auto id = static_cast<std::uint32_t>(tree_.entries.size());
    tree_.entries.push_back(TomlEntryData{key.name, key.range, node});
    tree_.nodes[table].items.push_back(id);
    tree_.index.emplace(TomlTree::index_key(table, key.name), id);
  }

  std::optional<std::uint32_t> child(std::uint32_t table, const std::string& key) const {
    auto entry = tree_.find_entry(table, key);
    if (!entry) return std::nullopt;
    return tree_.entries[*entry].node;
  }

  // ---- white space, comments, line ends

  void skip_ws() {
    while (peek() == ' ' || peek() == '\t') ++pos_;
  }

  void skip_comment() {
    if (peek() != '#') return;
    ++pos_;
    while (!eof()) {
      const int c = peek();
      if (c == '\n' || c == '\r') return;
      if (is_control(c)) fail(pos_, "control character in a comment");
      ++pos_;
    }
  }

  void consume_newline() {
    if (peek() == '\n') {
      ++pos_;
    } else if (peek() == '\r' && peek(1) == '\n') {
      pos_ += 2;
    } else {
      fail(pos_, "carriage return without a line feed");
    }
  }

  // After a key/value pair or a header: blanks, an optional comment, then a line end or the end.
  void expect_line_end() {
    skip_ws();
    skip_comment();
    if (eof()) return;
    if (peek() == '\n' || peek() == '\r') {
      consume_newline();
      return;
    }
    fail(pos_, "expected a line end");
  }

  // Inside arrays and inline tables: blanks, comments and line ends.
  void skip_ws_comments_newlines() {
    for (;;) {
      skip_ws();
      if (peek() == '#') {
        skip_comment();
      } else if (peek() == '\n' || peek() == '\r') {
        consume_newline();
      } else {
        return;
      }
    }
  }

  // ---- keys

  std::vector<KeyPart> parse_key() {
    std::vector<KeyPart> keys;
    for (;;) {
      skip_ws();
      keys.push_back(parse_simple_key());
      skip_ws();
      if (peek() != '.') return keys;
      ++pos_;
    }
  }

  KeyPart parse_simple_key() {
    KeyPart key;
    key.range.begin = pos_;
    const int c = peek();
    if (c == '"') {
      key.name = parse_basic_string();
    } else if (c == '\'') {
      key.name = parse_literal_string();
    } else {
      while (is_bare_key_char(peek())) ++pos_;
      if (pos_ == key.range.begin) fail(pos_, "expected a key");
      key.name.assign(t_.substr(key.range.begin, pos_ - key.range.begin));
    }
    key.range.end = pos_;
    return key;
  }

  // ---- tables

  void parse_header() {
    const std::size_t start = pos_;
    const bool array = peek(1) == '[';
    pos_ += array ? 2 : 1;
    std::vector<KeyPart> keys = parse_key();
    if (peek() != ']') fail(pos_, "expected `]` after a table name");
    ++pos_;
    if (array) {
      if (peek() != ']') fail(pos_, "expected `]]` after an array of tables name");
      ++pos_;
    }
    const ByteRange header{start, pos_};
    expect_line_end();
    section_ = define_header(keys, array, header);
  }

  std::uint32_t define_header(const std::vector<KeyPart>& keys, bool array, ByteRange header) {
    std::uint32_t table = 0;  // the root
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
      const KeyPart& key = keys[i];
      auto found = child(table, key.name);
      if (!found) {
        const std::uint32_t made = new_node(TomlType::Table);
        tree_.nodes[made].implicit = true;
        add_entry(table, key, made);
        table = made;
        continue;
      }
      const TomlNode& node = tree_.nodes[*found];
      if (node.type == TomlType::Table) {
        table = *found;
      } else if (node.type == TomlType::ArrayOfTables) {
        table = node.items.back();
      } else {
        fail(key.range.begin, fmt::format("`{}` is not a table and cannot be extended", shown_key(keys, i + 1)));
      }
    }
    const KeyPart& last = keys.back();
    auto found = child(table, last.name);
    if (!array) {
      if (!found) {
        const std::uint32_t made = new_node(TomlType::Table);
        set_header(made, header);
        add_entry(table, last, made);
        return made;
      }
      TomlNode& node = tree_.nodes[*found];
      if (node.type == TomlType::Table && node.implicit) {
        node.implicit = false;
        set_header(*found, header);
        return *found;
      }
      fail(header.begin, fmt::format("`{}` is defined twice", shown_key(keys, keys.size())));
    }
    if (found && tree_.nodes[*found].type != TomlType::ArrayOfTables) {
      fail(header.begin, fmt::format("`{}` is already defined and is not an array of tables",
                                     shown_key(keys, keys.size())));
    }
    std::uint32_t array_node = 0;
    if (found) {
      array_node = *found;
    } else {
      array_node = new_node(TomlType::ArrayOfTables);
      add_entry(table, last, array_node);
    }
    const std::uint32_t element = new_node(TomlType::Table);
    set_header(element, header);
    tree_.nodes[array_node].items.push_back(element);
    return element;
  }

  void set_header(std::uint32_t node, ByteRange header) {
    tree_.nodes[node].has_header = true;
    tree_.nodes[node].header = header;
  }

  // ---- key/value pairs

  void parse_keyval(std::uint32_t table, bool in_inline, int depth) {
    std::vector<KeyPart> keys = parse_key();
    if (peek() != '=') fail(pos_, "expected `=` after a key");
    ++pos_;
    skip_ws();
    const std::uint32_t value = parse_value(depth);
    insert(table, keys, value, in_inline);
  }

  void insert(std::uint32_t table, const std::vector<KeyPart>& keys, std::uint32_t value, bool in_inline) {
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
      const KeyPart& key = keys[i];
      auto found = child(table, key.name);
      if (!found) {
        const std::uint32_t made = new_node(in_inline ? TomlType::InlineTable : TomlType::Table);
        tree_.nodes[made].dotted = true;
        add_entry(table, key, made);
        table = made;
        continue;
      }
      TomlNode& node = tree_.nodes[*found];
      const bool same_kind = node.type == (in_inline ? TomlType::InlineTable : TomlType::Table);
      if (same_kind && node.dotted) {
        table = *found;
      } else if (!in_inline && node.type == TomlType::Table && node.implicit) {
        // A table so far only named by sub-table headers takes its keys from dotted keys; from
        // now on it counts as defined.
        node.implicit = false;
        node.dotted = true;
        table = *found;
      } else {
        fail(key.range.begin,
             fmt::format("`{}` is already defined and cannot take dotted keys", shown_key(keys, i + 1)));
      }
    }
    const KeyPart& last = keys.back();
    if (child(table, last.name)) fail(last.range.begin, fmt::format("duplicate key `{}`", shown_key(keys, keys.size())));
    add_entry(table, last, value);
  }

  // ---- values

  std::uint32_t parse_value(int depth) {
    if (depth > kMaxNesting) fail(pos_, "values are nested too deeply");
    const std::size_t start = pos_;
    const int c = peek();
    std::uint32_t node = 0;
    if (c == '"') {
      std::string text = t_.substr(pos_).starts_with("\"\"\"") ? parse_multiline_string('"') : parse_basic_string();
      node = new_node(TomlType::String);
      tree_.nodes[node].text = std::move(text);
    } else if (c == '\'') {
      std::string text = t_.substr(pos_).starts_with("'''") ? parse_multiline_string('\'') : parse_literal_string();
      node = new_node(TomlType::String);
      tree_.nodes[node].text = std::move(text);
    } else if (c == '[') {
      node = parse_array(depth);
    } else if (c == '{') {
      node = parse_inline_table(depth);
    } else if (c == 't' || c == 'f') {
      node = parse_bool();
    } else if (is_digit(c) || c == '+' || c == '-' || c == 'i' || c == 'n') {
      node = parse_number_or_datetime();
    } else {
      fail(pos_, "expected a value");
    }
    TomlNode& made = tree_.nodes[node];
    made.has_range = true;
    made.range = ByteRange{start, pos_};
    return node;
  }

  std::uint32_t parse_bool() {
    const std::string_view rest = t_.substr(pos_);
    bool value = false;
    if (rest.starts_with("true")) {
      value = true;
      pos_ += 4;
    } else if (rest.starts_with("false")) {
      pos_ += 5;
    } else {
      fail(pos_, "expected a value");
    }
    if (is_bare_key_char(peek())) fail(pos_, "expected a value");
    const std::uint32_t node = new_node(TomlType::Boolean);
    tree_.nodes[node].boolean = value;
    return node;
  }

  // The elements of an array or the pairs of an inline table, between the opening bracket and
  // `close`: blanks, comments and line ends may stand anywhere between them, and a comma may
  // follow the last one.
  template <class Item>
  void parse_list(char close, const char* expected, Item item) {
    ++pos_;
    for (;;) {
      skip_ws_comments_newlines();
      if (peek() == close) break;
      item();
      skip_ws_comments_newlines();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == close) break;
      fail(pos_, expected);
    }
    ++pos_;
  }

  std::uint32_t parse_array(int depth) {
    const std::uint32_t node = new_node(TomlType::Array);
    parse_list(']', "expected `,` or `]` in an array", [&] {
      const std::uint32_t element = parse_value(depth + 1);
      tree_.nodes[node].items.push_back(element);
    });
    return node;
  }

  std::uint32_t parse_inline_table(int depth) {
    const std::uint32_t node = new_node(TomlType::InlineTable);
    parse_list('}', "expected `,` or `}` in an inline table", [&] { parse_keyval(node, true, depth + 1); });
    return node;
  }

  // ---- strings

  void append_code_point(std::string& out, char32_t cp, std::size_t at) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail(at, "escape is not a Unicode scalar value");
    common::append_utf8(out, cp);
  }

  char32_t hex_digits(std::size_t count, std::size_t escape_at) {
    char32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const int c = peek();
      if (!is_hex_digit(c)) fail(escape_at, "invalid escape sequence");
      value = value * 16 + static_cast<char32_t>(hex_value(c));
      ++pos_;
    }
    return value;
  }

  // At the backslash of an escape in a basic string.
  void parse_escape(std::string& out) {
    const std::size_t at = pos_;
    ++pos_;
    const int c = peek();
    ++pos_;
    switch (c) {
      case 'b': out.push_back('\b'); return;
      case 't': out.push_back('\t'); return;
      case 'n': out.push_back('\n'); return;
      case 'f': out.push_back('\f'); return;
      case 'r': out.push_back('\r'); return;
      case 'e': out.push_back('\x1B'); return;
      case '"': out.push_back('"'); return;
      case '\\': out.push_back('\\'); return;
      case 'x': append_code_point(out, hex_digits(2, at), at); return;
      case 'u': append_code_point(out, hex_digits(4, at), at); return;
      case 'U': append_code_point(out, hex_digits(8, at), at); return;
      default: fail(at, "invalid escape sequence");
    }
  }

  std::string parse_basic_string() {
    const std::size_t start = pos_;
    ++pos_;
    std::string out;
    for (;;) {
      if (eof()) fail(start, "unterminated string");
      const int c = peek();
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c == '\\') {
        parse_escape(out);
        continue;
      }
      if (c == '\n' || c == '\r') fail(pos_, "line end in a single-line string");
      if (is_control(c)) fail(pos_, "control character in a string");
      out.push_back(static_cast<char>(c));
      ++pos_;
    }
  }

  std::string parse_literal_string() {
    const std::size_t start = pos_;
    ++pos_;
    const std::size_t body = pos_;
    for (;;) {
      if (eof()) fail(start, "unterminated string");
      const int c = peek();
      if (c == '\'') break;
      if (c == '\n' || c == '\r') fail(pos_, "line end in a single-line string");
      if (is_control(c)) fail(pos_, "control character in a string");
      ++pos_;
    }
    std::string out(t_.substr(body, pos_ - body));
    ++pos_;
    return out;
  }

  // A newline right after the opening delimiter is not part of the string.
  void skip_first_newline() {
    if (peek() == '\n') {
      ++pos_;
    } else if (peek() == '\r' && peek(1) == '\n') {
      pos_ += 2;
    }
  }

  // At a run of `quote` characters inside a multi-line string: true when the run closes the
  // string (one or two quotes just before the closing three belong to the string).
  bool closing_run(char quote, std::string& out) {
    std::size_t run = 0;
    while (peek(run) == quote) ++run;
    if (run < 3) {
      out.append(run, quote);
      pos_ += run;
      return false;
    }
    if (run > 5) fail(pos_ + 5, "too many quotes at the end of a multi-line string");
    out.append(run - 3, quote);
    pos_ += run;
    return true;
  }

  // A line end inside a multi-line string, kept as written.
  void take_newline(std::string& out) {
    if (peek() == '\r') {
      if (peek(1) != '\n') fail(pos_, "carriage return without a line feed");
      out.append("\r\n");
      pos_ += 2;
    } else {
      out.push_back('\n');
      ++pos_;
    }
  }

  // A multi-line string: basic (quote '"', with escapes) or literal (quote '\'').
  std::string parse_multiline_string(char quote) {
    const std::size_t start = pos_;
    pos_ += 3;
    skip_first_newline();
    std::string out;
    for (;;) {
      if (eof()) fail(start, "unterminated multi-line string");
      const int c = peek();
      if (c == quote) {
        if (closing_run(quote, out)) return out;
      } else if (c == '\\' && quote == '"') {
        if (!skip_line_ending_backslash()) parse_escape(out);
      } else if (c == '\n' || c == '\r') {
        take_newline(out);
      } else if (is_control(c)) {
        fail(pos_, "control character in a string");
      } else {
        out.push_back(static_cast<char>(c));
        ++pos_;
      }
    }
  }

  // A backslash that ends its line (blanks may follow it) swallows the line end and all blanks
  // and line ends after it.
  bool skip_line_ending_backslash() {
    std::size_t ahead = 1;
    while (peek(ahead) == ' ' || peek(ahead) == '\t') ++ahead;
    const int c = peek(ahead);
    if (c != '\n' && c != '\r') return false;
    pos_ += ahead;
    for (;;) {
      skip_ws();
      if (peek() == '\n' || peek() == '\r') {
        consume_newline();
      } else {
        return true;
      }
    }
  }

  // ---- numbers, dates and times

  bool digits_at(std::size_t ahead, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (!is_digit(peek(ahead + i))) return false;
    }
    return true;
  }

  int read_digits(std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      value = value * 10 + (peek() - '0');
      ++pos_;
    }
    return value;
  }

  // The end of a value: what may follow it on its line, in an array or in an inline table.
  bool at_value_end() const {
    const int c = peek();
    return c == -1 || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' ||
           c == '}' || c == '#';
  }

  std::uint32_t parse_number_or_datetime() {
    if (digits_at(0, 4) && peek(4) == '-') return parse_datetime();
    if (digits_at(0, 2) && peek(2) == ':') return parse_local_time();
    return parse_number();
  }

  TomlTime parse_time(std::size_t start) {
    TomlTime time;
    if (!digits_at(0, 2) || peek(2) != ':' || !digits_at(3, 2)) fail(start, "invalid time");
    time.hour = read_digits(2);
    ++pos_;
    time.minute = read_digits(2);
    if (peek() == ':') {
      if (!digits_at(1, 2)) fail(start, "invalid time");
      ++pos_;
      time.second = read_digits(2);
      if (peek() == '.') {
        ++pos_;
        if (!is_digit(peek())) fail(start, "invalid time");
        std::uint32_t scale = 100000000;
        while (is_digit(peek())) {
          if (time.fraction_digits < 9) {
            time.nanosecond += static_cast<std::uint32_t>(peek() - '0') * scale;
            scale /= 10;
            ++time.fraction_digits;
          }
          ++pos_;
        }
      }
    }
    if (time.hour > 23 || time.minute > 59 || time.second > 60) fail(start, "invalid time");
    return time;
  }

  std::uint32_t datetime_node(TomlType type, const TomlDateTime& value) {
    const std::uint32_t node = new_node(type);
    tree_.nodes[node].integer = static_cast<std::int64_t>(tree_.datetimes.size());
    tree_.datetimes.push_back(value);
    return node;
  }

  std::uint32_t parse_local_time() {
    const std::size_t start = pos_;
    TomlDateTime value;
    value.time = parse_time(start);
    if (!at_value_end()) fail(start, "invalid time");
    return datetime_node(TomlType::LocalTime, value);
  }

  std::uint32_t parse_datetime() {
    const std::size_t start = pos_;
    TomlDateTime value;
    if (!digits_at(5, 2) || peek(7) != '-' || !digits_at(8, 2)) fail(start, "invalid date");
    TomlDate date;
    date.year = read_digits(4);
    ++pos_;
    date.month = read_digits(2);
    ++pos_;
    date.day = read_digits(2);
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > days_in_month(date.year, date.month)) {
      fail(start, "invalid date");
    }
    value.date = date;
    const int sep = peek();
    const bool time_follows =
        sep == 'T' || sep == 't' || (sep == ' ' && digits_at(1, 2) && peek(3) == ':');
    TomlType type = TomlType::LocalDate;
    if (time_follows) {
      ++pos_;
      value.time = parse_time(start);
      type = TomlType::LocalDateTime;
      const int z = peek();
      if (z == 'Z' || z == 'z') {
        ++pos_;
        value.offset_minutes = 0;
        value.offset_is_z = true;
        type = TomlType::OffsetDateTime;
      } else if (z == '+' || z == '-') {
        if (!digits_at(1, 2) || peek(3) != ':' || !digits_at(4, 2)) fail(start, "invalid date-time offset");
        ++pos_;
        const int hours = read_digits(2);
        ++pos_;
        const int minutes = read_digits(2);
        if (hours > 23 || minutes > 59) fail(start, "invalid date-time offset");
        value.offset_minutes = (z == '-' ? -1 : 1) * (hours * 60 + minutes);
        type = TomlType::OffsetDateTime;
      }
    }
    if (!at_value_end()) fail(start, "invalid date-time");
    return datetime_node(type, value);
  }

  std::uint32_t parse_number() {
    const std::size_t start = pos_;
    while (is_bare_key_char(peek()) || peek() == '+' || peek() == '.') ++pos_;
    const std::string_view token = t_.substr(start, pos_ - start);
    if (!at_value_end() || token.empty()) fail(start, "expected a value");

    std::string_view body = token;
    const bool negative = body.front() == '-';
    const bool signed_text = body.front() == '+' || negative;
    if (signed_text) body.remove_prefix(1);

    if (body == "inf" || body == "nan") {
      const std::uint32_t node = new_node(TomlType::Float);
      double value = body == "inf" ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
      tree_.nodes[node].number = negative ? -value : value;
      return node;
    }

    if (!signed_text && body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
      const int base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
      const std::string digits = digit_run(body.substr(2), start, base);
      std::uint64_t value = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
      if (ec != std::errc() || end != digits.data() + digits.size() ||
          value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        fail(start, "integer out of range");
      }
      const std::uint32_t node = new_node(TomlType::Integer);
      tree_.nodes[node].integer = static_cast<std::int64_t>(value);
      return node;
    }

    // Decimal: an integer part without leading zeros, then an optional fraction and exponent.
    std::size_t i = 0;
    auto run_end = [&](std::size_t from) {
      std::size_t j = from;
      while (j < body.size() && (is_digit(body[j]) || body[j] == '_')) ++j;
      return j;
    };
    const std::size_t int_end = run_end(0);
    const std::string int_digits = digit_run(body.substr(0, int_end), start, 10);
    if (int_digits.size() > 1 && int_digits[0] == '0') fail(start, "leading zero in a number");
    i = int_end;
    bool is_float = false;
    std::string number = negative ? "-" : "";
    number += int_digits;
    if (i < body.size() && body[i] == '.') {
      const std::size_t frac_end = run_end(i + 1);
      number += '.';
      number += digit_run(body.substr(i + 1, frac_end - i - 1), start, 10);
      i = frac_end;
      is_float = true;
    }
    bool negative_exponent = false;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
      ++i;
      number += 'e';
      if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
        negative_exponent = body[i] == '-';
        number += body[i];
        ++i;
      }
      const std::size_t exp_end = run_end(i);
      number += digit_run(body.substr(i, exp_end - i), start, 10);
      i = exp_end;
      is_float = true;
    }
    if (i != body.size()) fail(start, "invalid number");

    if (!is_float) {
      std::int64_t value = 0;
      auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
      if (ec != std::errc() || end != number.data() + number.size()) fail(start, "integer out of range");
      const std::uint32_t node = new_node(TomlType::Integer);
      tree_.nodes[node].integer = value;
      return node;
    }
    double value = 0.0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc::result_out_of_range) {
      // Too large becomes infinity, too small zero, keeping the sign.
      value = negative_exponent ? 0.0 : std::numeric_limits<double>::infinity();
      if (negative) value = -value;
    } else if (ec != std::errc() || end != number.data() + number.size()) {
      fail(start, "invalid number");
    }
    const std::uint32_t node = new_node(TomlType::Float);
    tree_.nodes[node].number = value;
    return node;
  }

  // Digits with single underscores between them; gives the digits alone.
  static std::string digit_run(std::string_view text, std::size_t at, int base) {
    std::string out;
    bool last_digit = false;
    for (const char ch : text) {
      if (ch == '_') {
        if (!last_digit) fail(at, "invalid number");
        last_digit = false;
        continue;
      }
      const bool ok = base == 16 ? is_hex_digit(ch) : base == 8 ? (ch >= '0' && ch <= '7')
                                                   : base == 2 ? (ch == '0' || ch == '1')
                                                               : is_digit(ch);
      if (!ok) fail(at, "invalid number");
      out.push_back(ch);
      last_digit = true;
    }
    if (!last_digit) fail(at, "invalid number");
    return out;
  }
};

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  offset = std::min(offset, text.size());
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset; ++i) {
    // Count characters: continuation bytes of UTF-8 sequences do not start one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return {line, column};
}

}  // namespace

std::string_view toml_type_name(TomlType type) {
  switch (type) {
    case TomlType::String: return "string";
    case TomlType::Integer: return "integer";
    case TomlType::Float: return "float";
    case TomlType::Boolean: return "boolean";
    case TomlType::OffsetDateTime:
    case TomlType::LocalDateTime:
    case TomlType::LocalDate:
    case TomlType::LocalTime: return "datetime";
    case TomlType::Array: return "array";
    case TomlType::InlineTable: return "inline table";
    case TomlType::Table: return "table";
    case TomlType::ArrayOfTables: return "array of tables";
  }
  return "value";
}

std::string to_string(const TomlDateTime& value) {
  std::string out;
  if (value.date) out += fmt::format("{:04}-{:02}-{:02}", value.date->year, value.date->month, value.date->day);
  if (value.time) {
    if (value.date) out.push_back('T');
    out += fmt::format("{:02}:{:02}:{:02}", value.time->hour, value.time->minute, value.time->second);
    if (value.time->fraction_digits > 0) {
      std::string digits = fmt::format("{:09}", value.time->nanosecond);
      out.push_back('.');
      out.append(digits, 0, value.time->fraction_digits);
    }
  }
  if (value.offset_minutes) {
    if (value.offset_is_z) {
      out.push_back('Z');
    } else {
      const int minutes = *value.offset_minutes;
      const int magnitude = minutes < 0 ? -minutes : minutes;
      out += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }
  }
  return out;
}

std::string TomlError::text() const {
  return fmt::format("TOML parse error at line {}, column {}: {}", line, column, description);
}

// ---- TomlItem

namespace {
const TomlNode& node_of(const TomlTree* tree, std::uint32_t node) { return tree->nodes[node]; }
}  // namespace

TomlType TomlItem::type() const { return node_of(tree_, node_).type; }

bool TomlItem::is_value() const {
  const TomlType t = type();
  return t != TomlType::Table && t != TomlType::ArrayOfTables;
}

bool TomlItem::is_datetime() const {
  const TomlType t = type();
  return t == TomlType::OffsetDateTime || t == TomlType::LocalDateTime || t == TomlType::LocalDate ||
         t == TomlType::LocalTime;
}

const std::string* TomlItem::as_string() const {
  const TomlNode& n = node_of(tree_, node_);
  return n.type == TomlType::String ? &n.text : nullptr;
}

std::optional<std::int64_t> TomlItem::as_integer() const {
  const TomlNode& n = node_of(tree_, node_);
  if (n.type != TomlType::Integer) return std::nullopt;
  return n.integer;
}

std::optional<double> TomlItem::as_float() const {
  const TomlNode& n = node_of(tree_, node_);
  if (n.type != TomlType::Float) return std::nullopt;
  return n.number;
}

std::optional<double> TomlItem::as_number() const {
  const TomlNode& n = node_of(tree_, node_);
  if (n.type == TomlType::Float) return n.number;
  if (n.type == TomlType::Integer) return static_cast<double>(n.integer);
  return std::nullopt;
}

std::optional<bool> TomlItem::as_bool() const {
  const TomlNode& n = node_of(tree_, node_);
  if (n.type != TomlType::Boolean) return std::nullopt;
  return n.boolean;
}

const TomlDateTime* TomlItem::as_datetime() const {
  if (!is_datetime()) return nullptr;
  return &tree_->datetimes[static_cast<std::size_t>(node_of(tree_, node_).integer)];
}

std::size_t TomlItem::size() const {
  const TomlNode& n = node_of(tree_, node_);
  switch (n.type) {
    case TomlType::Table:
    case TomlType::InlineTable:
    case TomlType::Array:
    case TomlType::ArrayOfTables: return n.items.size();
    default: return 0;
  }
}

TomlEntry TomlItem::entry(std::size_t index) const {
  const TomlEntryData& e = tree_->entries[node_of(tree_, node_).items.at(index)];
  return TomlEntry{e.key, e.key_range, TomlItem(tree_, e.node)};
}

TomlItem TomlItem::element(std::size_t index) const { return TomlItem(tree_, node_of(tree_, node_).items.at(index)); }

std::optional<TomlItem> TomlItem::find(std::string_view key) const {
  if (!is_table_like()) return std::nullopt;
  auto entry_index = tree_->find_entry(node_, key);
  if (!entry_index) return std::nullopt;
  return TomlItem(tree_, tree_->entries[*entry_index].node);
}

std::optional<ByteRange> TomlItem::value_range() const {
  const TomlNode& n = node_of(tree_, node_);
  if (!n.has_range) return std::nullopt;
  return n.range;
}

std::optional<ByteRange> TomlItem::header_range() const {
  const TomlNode& n = node_of(tree_, node_);
  if (!n.has_header) return std::nullopt;
  return n.header;
}

bool TomlItem::implicit() const { return node_of(tree_, node_).implicit; }
bool TomlItem::dotted() const { return node_of(tree_, node_).dotted; }

// ---- TomlDocument

TomlDocument::TomlDocument(std::unique_ptr<TomlTree> tree) : tree_(std::move(tree)) {}
TomlDocument::TomlDocument(TomlDocument&&) noexcept = default;
TomlDocument& TomlDocument::operator=(TomlDocument&&) noexcept = default;
TomlDocument::~TomlDocument() = default;

TomlItem TomlDocument::root() const { return TomlItem(tree_.get(), 0); }

std::expected<TomlDocument, TomlError> parse_toml(std::string_view text) {
  auto tree = std::make_unique<TomlTree>();
  try {
    Parser(text, *tree).run();
  } catch (const ParseFailure& failure) {
    const auto [line, column] = line_and_column(text, failure.offset);
    return std::unexpected(TomlError{failure.description, failure.offset, line, column});
  } catch (const std::bad_alloc&) {
    return std::unexpected(TomlError{"document too large", 0, 1, 1});
  }
  return TomlDocument(std::move(tree));
}

}  // namespace tamarack::conf
