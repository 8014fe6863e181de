#pragma once
// A TOML 1.1 reader that keeps where everything stands in the text: each table's keys in
// document order, each item's type, the byte range of every value and table header, and how each
// table came to be (a header of its own, implied by a sub-table's header, made by dotted keys, or
// written inline). Settings are edited as byte splices from these ranges (see toml_patch.hpp), so
// the reader never rewrites a document.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tamarack::conf {

// The bytes [begin, end) of a document's text.
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

enum class TomlType : std::uint8_t {
  String,
  Integer,
  Float,
  Boolean,
  OffsetDateTime,
  LocalDateTime,
  LocalDate,
  LocalTime,
  Array,
  InlineTable,
  Table,          // a standard table: with a header, implied by a sub-table's header, or dotted
  ArrayOfTables,  // the tables of [[double bracket]] headers
};

// The name of a type as messages show it: "string", "integer", "float", "boolean", "datetime"
// (all four date and time types), "array", "inline table", "table", "array of tables".
std::string_view toml_type_name(TomlType type);

struct TomlDate {
  int year = 0;
  int month = 0;
  int day = 0;
  friend bool operator==(const TomlDate&, const TomlDate&) = default;
};

struct TomlTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;
  // Digits written after the decimal point (at most 9 are kept; more precision is cut off).
  std::uint8_t fraction_digits = 0;
  friend bool operator==(const TomlTime&, const TomlTime&) = default;
};

// One of the four date and time types: an offset date-time has all three parts, a local
// date-time date and time, a local date only the date, a local time only the time.
struct TomlDateTime {
  std::optional<TomlDate> date;
  std::optional<TomlTime> time;
  std::optional<int> offset_minutes;  // east of UTC
  bool offset_is_z = false;           // the offset was written "Z"
  friend bool operator==(const TomlDateTime&, const TomlDateTime&) = default;
};

// RFC 3339 text: "1979-05-27T07:32:00.5-07:00", "07:32:00", "1979-05-27"; seconds are always
// written, the fraction with the digits it was written with.
std::string to_string(const TomlDateTime& value);

struct TomlError {
  std::string description;  // what is wrong, without a position
  std::size_t offset = 0;   // byte offset in the text
  std::size_t line = 1;     // 1-based
  std::size_t column = 1;   // 1-based, in characters
  // "TOML parse error at line {}, column {}: {}".
  std::string text() const;
};

class TomlDocument;
struct TomlEntry;
namespace detail {
struct TomlTree;
}

// A view of one item of a parsed document; valid while its document lives.
class TomlItem {
 public:
  TomlType type() const;

  // A value in the patching sense: anything but a standard table or an array of tables (arrays
  // and inline tables included).
  bool is_value() const;
  bool is_table() const { return type() == TomlType::Table; }
  bool is_inline_table() const { return type() == TomlType::InlineTable; }
  bool is_array() const { return type() == TomlType::Array; }
  bool is_array_of_tables() const { return type() == TomlType::ArrayOfTables; }
  bool is_datetime() const;
  // A standard or an inline table.
  bool is_table_like() const { return is_table() || is_inline_table(); }

  const std::string* as_string() const;
  std::optional<std::int64_t> as_integer() const;
  std::optional<double> as_float() const;
  // An integer or a float, as a double.
  std::optional<double> as_number() const;
  std::optional<bool> as_bool() const;
  const TomlDateTime* as_datetime() const;

  // Entries of a table (standard or inline) in document order; elements of an array or an array
  // of tables. Zero for anything else.
  std::size_t size() const;
  TomlEntry entry(std::size_t index) const;
  TomlItem element(std::size_t index) const;
  // The entry of a table by its key (exact bytes).
  std::optional<TomlItem> find(std::string_view key) const;

  // A value's own text (a string with its quotes, an array with its brackets), without the
  // spaces and comment around it. Nothing for standard tables and arrays of tables.
  std::optional<ByteRange> value_range() const;
  // From "[" to the closing bracket of the header line of a standard table or of an element of
  // an array of tables; nothing for a table without a header line of its own.
  std::optional<ByteRange> header_range() const;
  // The table exists only because a sub-table's header names it.
  bool implicit() const;
  // The table exists only through dotted keys (a.b = 1), in a standard or an inline table.
  bool dotted() const;

  friend bool operator==(const TomlItem& a, const TomlItem& b) {
    return a.tree_ == b.tree_ && a.node_ == b.node_;
  }

 private:
  friend class TomlDocument;
  friend struct detail::TomlTree;
  TomlItem(const detail::TomlTree* tree, std::uint32_t node) : tree_(tree), node_(node) {}

  const detail::TomlTree* tree_;
  std::uint32_t node_;
};

struct TomlEntry {
  std::string_view key;  // the key's value (escapes resolved)
  ByteRange key_range;   // the key as written, where it first made this entry
  TomlItem item;
};

// Iteration over a table's entries: for (const TomlEntry& e : entries(table)).
class TomlEntries {
 public:
  class iterator {
   public:
    using value_type = TomlEntry;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(TomlItem table, std::size_t index) : table_(table), index_(index) {}
    TomlEntry operator*() const { return table_->entry(index_); }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++index_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    std::optional<TomlItem> table_;
    std::size_t index_ = 0;
  };
  explicit TomlEntries(TomlItem table) : table_(table) {}
  iterator begin() const { return iterator(table_, 0); }
  iterator end() const { return iterator(table_, table_.size()); }

 private:
  TomlItem table_;
};

inline TomlEntries entries(TomlItem table) { return TomlEntries(table); }

class TomlDocument {
 public:
  TomlDocument(TomlDocument&&) noexcept;
  TomlDocument& operator=(TomlDocument&&) noexcept;
  ~TomlDocument();

  // The root table. Items stay valid when the document is moved.
  TomlItem root() const;

 private:
  friend std::expected<TomlDocument, TomlError> parse_toml(std::string_view text);
  explicit TomlDocument(std::unique_ptr<detail::TomlTree> tree);
  std::unique_ptr<detail::TomlTree> tree_;
};

// Parses a whole document. Damaged input gives an error, never a crash; nesting of arrays and
// inline tables is limited to keep the reader's stack bounded.
std::expected<TomlDocument, TomlError> parse_toml(std::string_view text);

}  // namespace tamarack::conf
