#include "tamarack/conf/toml_patch.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "tamarack/common/utf8.hpp"
#include "tamarack/conf/shipped_settings.hpp"

namespace tamarack::conf {

namespace {

bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

template <class T, class Format>
std::string list_text(const std::vector<T>& items, Format format) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += format(items[i]);
  }
  out += "]";
  return out;
}

// Where walking a table path from the root ends.
struct PathWalk {
  bool refused = false;
  // The table reached when every key named a standard table; nothing when one is missing or an
  // array of tables.
  std::optional<TomlItem> target;
};

PathWalk walk_path(const TomlDocument& document, const TablePath& path) {
  TomlItem table = document.root();
  for (const std::string& key : path) {
    auto next = table.find(key);
    if (!next || next->is_array_of_tables()) return {};
    if (!next->is_table() || next->dotted()) return PathWalk{true, std::nullopt};
    table = *next;
  }
  return PathWalk{false, table};
}

bool starts_with_path(const std::vector<std::string>& path, const TablePath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

struct TomlSplice {
  std::size_t begin;
  std::size_t end;
  std::string text;
};

}  // namespace

std::string dotted_path(const TablePath& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out.push_back('.');
    out += path[i];
  }
  return out;
}

std::string key_text(std::string_view key) {
  if (is_bare_key(key)) return std::string(key);
  return quote_string(key);
}

std::string quote_string(std::string_view text) {
  std::string out = "\"";
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view before = rest;
    const auto cp = common::next_code_point(rest);
    const std::string_view raw = before.substr(0, before.size() - rest.size());
    if (cp && *cp == '"') {
      out += "\\\"";
    } else if (cp && *cp == '\\') {
      out += "\\\\";
    } else if (cp && (*cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F))) {
      out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(*cp));
    } else {
      out += raw;
    }
  }
  out += "\"";
  return out;
}

std::string value_text(const PatchValue& value) {
  struct Visitor {
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(std::int64_t v) const { return fmt::format("{}", v); }
    std::string operator()(double v) const { return fmt::format("{:.2f}", v); }
    std::string operator()(const std::string& v) const { return quote_string(v); }
    std::string operator()(const std::vector<std::int64_t>& v) const {
      return list_text(v, [](std::int64_t i) { return fmt::format("{}", i); });
    }
    std::string operator()(const std::vector<std::string>& v) const {
      return list_text(v, [](const std::string& s) { return quote_string(s); });
    }
  };
  return std::visit(Visitor{}, value);
}

std::string header_text(const std::vector<std::string>& keys, bool array) {
  std::string out = array ? "[[" : "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out.push_back('.');
    out += key_text(keys[i]);
  }
  out += array ? "]]" : "]";
  return out;
}

std::pair<std::size_t, std::size_t> line_bounds(std::string_view text, std::size_t start, std::size_t end) {
  start = std::min(start, text.size());
  end = std::min(end, text.size());
  std::size_t line_start = 0;
  if (start > 0) {
    const std::size_t lf = text.rfind('\n', start - 1);
    if (lf != std::string_view::npos) line_start = lf + 1;
  }
  const std::size_t lf = text.find('\n', end);
  const std::size_t line_end = lf == std::string_view::npos ? text.size() : lf + 1;
  return {line_start, line_end};
}

std::vector<TableHeader> table_headers(const TomlDocument& document) {
  // An explicit stack: a header with many dotted keys nests tables deeply, and the walk must not
  // follow that depth on the call stack.
  struct Frame {
    TomlItem table;
    std::ptrdiff_t parent;
    std::string_view key;
    bool array_element;
  };
  std::vector<Frame> frames{Frame{document.root(), -1, {}, false}};
  std::vector<std::size_t> pending{0};
  std::vector<TableHeader> headers;
  while (!pending.empty()) {
    const std::size_t index = pending.back();
    pending.pop_back();
    const Frame frame = frames[index];
    const auto range = frame.table.header_range();
    const bool counts = frame.array_element || (!frame.table.implicit() && !frame.table.dotted());
    if (range && counts) {
      TableHeader header;
      header.range = *range;
      header.array = frame.array_element;
      for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(index); frames[at].parent >= 0; at = frames[at].parent) {
        header.path.emplace_back(frames[at].key);
      }
      std::reverse(header.path.begin(), header.path.end());
      headers.push_back(std::move(header));
    }
    for (const TomlEntry entry : entries(frame.table)) {
      if (entry.item.is_table()) {
        frames.push_back(Frame{entry.item, static_cast<std::ptrdiff_t>(index), entry.key, false});
        pending.push_back(frames.size() - 1);
      } else if (entry.item.is_array_of_tables()) {
        for (std::size_t i = 0; i < entry.item.size(); ++i) {
          frames.push_back(Frame{entry.item.element(i), static_cast<std::ptrdiff_t>(index), entry.key, true});
          pending.push_back(frames.size() - 1);
        }
      }
    }
  }
  std::stable_sort(headers.begin(), headers.end(),
                   [](const TableHeader& a, const TableHeader& b) { return a.range.begin < b.range.begin; });
  return headers;
}

std::optional<std::string> table_text(std::string_view text, const TablePath& path) {
  auto document = parse_toml(text);
  if (!document) return std::string(text);
  if (walk_path(*document, path).refused) return std::nullopt;
  const std::vector<TableHeader> headers = table_headers(*document);

  std::string out;
  out.reserve(text.size());
  std::size_t next_header = 0;
  std::optional<std::size_t> current;
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    const std::size_t lf = text.find('\n', line_start);
    const std::size_t line_end = lf == std::string_view::npos ? text.size() : lf + 1;
    while (next_header < headers.size() && headers[next_header].range.begin < line_end) current = next_header++;
    std::string_view content = text.substr(line_start, line_end - line_start);
    std::string_view ending;
    if (content.ends_with("\r\n")) {
      ending = "\r\n";
    } else if (content.ends_with('\n')) {
      ending = "\n";
    }
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);

    if (!current) {
      if (path.empty()) out += content;
    } else {
      const TableHeader& header = headers[*current];
      if (starts_with_path(header.path, path)) {
        const bool header_line = header.range.begin >= line_start;
        if (!header_line) {
          out += content;
        } else if (header.path.size() > path.size()) {
          out += header_text(std::vector<std::string>(header.path.begin() + static_cast<std::ptrdiff_t>(path.size()),
                                                      header.path.end()),
                             header.array);
        }
      }
    }
    out += ending;
    line_start = line_end;
  }
  return out;
}

std::string shipped_table_text(const TablePath& path) {
  return table_text(shipped_settings_text(), path).value_or(std::string());
}

namespace {

// Where the line of the first header below `path` starts (a header of one of its sub-tables or
// arrays of tables), if there is one.
std::optional<std::size_t> first_sub_table_line(const TomlDocument& document, std::string_view text,
                                                const TablePath& path) {
  for (const TableHeader& header : table_headers(document)) {
    if (header.path.size() <= path.size() || !std::equal(path.begin(), path.end(), header.path.begin())) continue;
    const std::size_t lf = text.rfind('\n', header.range.begin == 0 ? 0 : header.range.begin - 1);
    return header.range.begin == 0 || lf == std::string_view::npos ? 0 : lf + 1;
  }
  return std::nullopt;
}

}  // namespace

ConfResult<std::string> patch_table(std::string_view text, const TablePath& path, const std::vector<PatchEdit>& edits) {
  auto document = parse_toml(text);
  if (!document) return std::unexpected(ConfError::syntax(document.error().description));
  const PathWalk walk = walk_path(*document, path);
  if (walk.refused) {
    return std::unexpected(
        ConfError(ConfError::Kind::Unpatchable,
                  fmt::format("`{}` is written inline or with dotted keys; left as it is", dotted_path(path))));
  }
  const std::optional<TomlItem>& target = walk.target;
  const bool has_place = target && !target->implicit() && target->header_range();

  std::vector<TomlSplice> splices;
  std::string block;
  for (const PatchEdit& edit : edits) {
    const auto existing = target ? target->find(edit.key) : std::nullopt;
    if (existing && !existing->is_value())
      return std::unexpected(ConfError(ConfError::Kind::Unpatchable, fmt::format("`{}` is a table", edit.key)));
    if (existing && has_place) {
      const auto range = existing->value_range();
      if (!range) return std::unexpected(ConfError(ConfError::Kind::Unpatchable, "a value without a place"));
      splices.push_back(TomlSplice{range->begin, range->end, value_text(edit.value)});
    } else {
      block += key_text(edit.key) + " = " + value_text(edit.value) + "\n";
    }
  }

  if (!block.empty()) {
    if (has_place) {
      const std::size_t lf = text.find('\n', target->header_range()->end);
      if (lf != std::string_view::npos) {
        splices.push_back(TomlSplice{lf + 1, lf + 1, block});
      } else {
        const std::string lead = text.ends_with('\n') ? "" : "\n";
        splices.push_back(TomlSplice{text.size(), text.size(), lead + block});
      }
    } else if (const auto first_sub = first_sub_table_line(*document, text, path)) {
      // A table read after its own sub-table would have its keys read as the sub-table's, so the
      // new header goes in front of the first sub-table rather than at the end.
      splices.push_back(TomlSplice{*first_sub, *first_sub, header_text(path, false) + "\n" + block + "\n"});
    } else {
      std::string separator = "\n\n";
      if (text.empty() || (text.size() >= 2 && text.ends_with("\n\n"))) {
        separator.clear();
      } else if (text.ends_with('\n')) {
        separator = "\n";
      }
      splices.push_back(TomlSplice{text.size(), text.size(), separator + header_text(path, false) + "\n" + block});
    }
  }

  std::stable_sort(splices.begin(), splices.end(), [](const TomlSplice& a, const TomlSplice& b) { return a.begin > b.begin; });
  std::string result(text);
  for (const TomlSplice& splice : splices) result.replace(splice.begin, splice.end - splice.begin, splice.text);

  auto check = parse_toml(result);
  if (!check) return std::unexpected(ConfError::syntax(check.error().description));
  return result;
}

}  // namespace tamarack::conf
