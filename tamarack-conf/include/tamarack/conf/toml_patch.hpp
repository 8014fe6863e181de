#pragma once
// Settings documents edited as text: one table cut out so that it reads as a document of its own,
// and one table's keys set by replacing only the bytes of their values (or adding lines), so that
// everything else the user wrote — comments, blank lines, key order, spacing, quoting, line ends —
// stays as it was. Nothing here prints; failures come back as texts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tamarack/conf/conf_error.hpp"
#include "tamarack/conf/toml_reader.hpp"

namespace tamarack::conf {

// The keys naming a table from the root: {"display", "kel"} is [display.kel].
using TablePath = std::vector<std::string>;

// The value of one key to be written. Alternatives in this order: Bool, Integer, Float, String,
// IntegerList, StringList.
using PatchValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::int64_t>,
                                std::vector<std::string>>;

struct PatchEdit {
  std::string key;
  PatchValue value;
};

struct TableHeader {
  std::vector<std::string> path;
  ByteRange range;  // from "[" to the closing bracket
  bool array = false;
  friend bool operator==(const TableHeader&, const TableHeader&) = default;
};

// The path's keys joined by "." as messages name a table ("display.kel"), without quoting.
std::string dotted_path(const TablePath& path);

// A bare key when it is made only of ASCII letters, digits, "-" and "_" (and is not empty),
// otherwise quote_string of it.
std::string key_text(std::string_view key);
// A basic string: quotes and backslashes escaped, control characters (below U+0020 and U+007F
// to U+009F) as \uXXXX, everything else as it is.
std::string quote_string(std::string_view text);
// true/false, decimal integers, floats with exactly two decimals ("1.00"), quoted strings, and
// lists as "[a, b]".
std::string value_text(const PatchValue& value);
// "[a.b]", or "[[a.b]]" for an element of an array of tables.
std::string header_text(const std::vector<std::string>& keys, bool array);

// The start of the line holding `start`, and the offset just after the line feed that ends the
// line holding `end` (the text's length when no line feed follows).
std::pair<std::size_t, std::size_t> line_bounds(std::string_view text, std::size_t start, std::size_t end);

// Every header line of the document (standard tables with a header of their own and elements of
// arrays of tables), ordered by position.
std::vector<TableHeader> table_headers(const TomlDocument& document);

// The table's text with its keys at the root and its sub-tables under headers relative to it;
// every other line is blank, so the result has exactly the text's lines and line numbers. A text
// that is not TOML comes back whole (its reader reports the error where it lies); nothing when
// a table of the path is written inline, through dotted keys or as a plain value.
std::optional<std::string> table_text(std::string_view text, const TablePath& path);

// table_text of the shipped settings text; empty when that gives nothing.
std::string shipped_table_text(const TablePath& path);

// Sets the keys of one table: a value that is there has its own characters replaced (the key's
// spelling, the spaces and a comment after it stay); a missing key gets a line just under the
// table's header; a missing table is appended at the end. The result is parsed again before it
// is returned. Errors: the reader's description when the text (or the result) is not TOML,
// "`{path}` is written inline or with dotted keys; left as it is", "`{key}` is a table", and
// "a value without a place".
ConfResult<std::string> patch_table(std::string_view text, const TablePath& path, const std::vector<PatchEdit>& edits);

}  // namespace tamarack::conf
