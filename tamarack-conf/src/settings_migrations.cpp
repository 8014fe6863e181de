#include "tamarack/conf/settings_migrations.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace tamarack::conf {
namespace {

struct OldKeyRow {
  std::string_view old_key;
  std::string_view new_key;
  bool to_kel;  // moves to [display.kel]; otherwise stays in [display]
};

constexpr std::array<OldKeyRow, 5> kOldKeyRows{{
    {"kel_fog", "fog", false},
    {"kel_lighting", "lighting", false},
    {"kel_detail_shadows", "detail_shadows", false},
    {"kel_smoothing", "smoothing", true},
    {"kel_hover_frames", "hover_frames", true},
}};

struct Splice {
  std::size_t begin;
  std::size_t end;
  std::string text;
};

std::string apply_splices(std::string_view text, std::vector<Splice> splices) {
  std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.begin > b.begin; });
  std::string result(text);
  for (const Splice& splice : splices) result.replace(splice.begin, splice.end - splice.begin, splice.text);
  return result;
}

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

bool is_string(const TomlItem& item, std::string_view value) {
  const std::string* text = item.as_string();
  return text && *text == value;
}

// kel_fog switched off under the engine's OpenGL look meant the engine's own fog.
bool means_engine_fog(const TomlItem& old_value, const TomlItem& display) {
  const bool off = is_string(old_value, "off") || old_value.as_bool() == std::optional<bool>(false);
  const auto sampling = display.find("sampling");
  return off && sampling && is_string(*sampling, "linear");
}

// Where the new [display.kel] lines go when that table has no header of its own: just before the
// first header after [display] that is outside the display family, else at the end.
Splice kel_table_splice(std::string_view text, const TomlDocument& document, std::size_t display_header,
                        const std::string& block) {
  for (const TableHeader& header : table_headers(document)) {
    if (header.range.begin <= display_header || header.path.front() == "display") continue;
    const std::size_t line_start = line_bounds(text, header.range.begin, header.range.begin).first;
    if (line_start == text.size()) break;
    return Splice{line_start, line_start, "[display.kel]\n" + block + "\n"};
  }
  const std::string lead = text.ends_with('\n') ? "\n" : "\n\n";
  return Splice{text.size(), text.size(), lead + "[display.kel]\n" + block};
}

}  // namespace

ConfResult<std::optional<MigratedDisplayKeys>> migrate_display_keys(std::string_view text) {
  auto document = parse_toml(text);
  if (!document) return std::nullopt;
  const auto display = document->root().find("display");
  if (!display || !display->is_table() || display->dotted() || display->implicit()) return std::nullopt;
  const auto display_header = display->header_range();
  if (!display_header) return std::nullopt;
  const auto kel = display->find("kel");

  std::vector<Splice> splices;
  std::string kel_block;
  MigratedDisplayKeys migrated;
  for (const OldKeyRow& row : kOldKeyRows) {
    const auto old_value = display->find(row.old_key);
    if (!old_value || !old_value->is_value()) continue;
    const auto range = old_value->value_range();
    if (!range) return std::nullopt;
    const auto [line_start, line_end] = line_bounds(text, range->begin, range->end);
    KeyMigration entry{std::string(row.old_key), std::nullopt};

    if (row.to_kel) {
      splices.push_back(Splice{line_start, line_end, ""});
      if (!(kel && kel->is_table_like() && kel->find(row.new_key))) {
        kel_block += fmt::format("{} = {}\n", row.new_key,
                                 without_line_end(text.substr(range->begin, line_end - range->begin)));
        entry.moved_to = fmt::format("[display.kel] {}", row.new_key);
      }
    } else if (display->find(row.new_key)) {
      splices.push_back(Splice{line_start, line_end, ""});
    } else {
      const std::size_t key_at = text.substr(line_start, range->begin - line_start).find(row.old_key);
      if (key_at == std::string_view::npos) return std::nullopt;
      const std::size_t key_begin = line_start + key_at;
      if (row.old_key == "kel_fog" && means_engine_fog(*old_value, *display)) {
        splices.push_back(Splice{key_begin, range->end, "fog = \"engine\""});
        entry.moved_to = "[display] fog = \"engine\"";
      } else {
        splices.push_back(Splice{key_begin, key_begin + row.old_key.size(), std::string(row.new_key)});
        entry.moved_to = fmt::format("[display] {}", row.new_key);
      }
    }
    migrated.entries.push_back(std::move(entry));
  }
  if (migrated.entries.empty()) return std::nullopt;

  if (!kel_block.empty()) {
    const auto kel_header = kel && kel->is_table() && !kel->implicit() && !kel->dotted() ? kel->header_range()
                                                                                          : std::nullopt;
    if (kel_header) {
      const std::size_t lf = text.find('\n', kel_header->end);
      if (lf != std::string_view::npos) {
        splices.push_back(Splice{lf + 1, lf + 1, kel_block});
      } else {
        splices.push_back(Splice{text.size(), text.size(), "\n" + kel_block});
      }
    } else {
      splices.push_back(kel_table_splice(text, *document, display_header->begin, kel_block));
    }
  }

  migrated.text = apply_splices(text, std::move(splices));
  auto check = parse_toml(migrated.text);
  if (!check) {
    const std::string message = check.error().text();
    const std::size_t first = message.find_first_not_of(" \t\r\n");
    const std::size_t last = message.find_last_not_of(" \t\r\n");
    return std::unexpected(
        ConfError::syntax(first == std::string::npos ? std::string() : message.substr(first, last - first + 1)));
  }
  return migrated;
}

std::optional<std::string> reroot_table_text(std::string_view text, const TablePath& path) {
  auto document = parse_toml(text);
  if (!document) return std::nullopt;
  const std::vector<TableHeader> headers = table_headers(*document);
  const bool keeps_net = path.size() == 1 && path.front() == "display";

  std::string out = header_text(path, false) + "\n";
  std::size_t next_header = 0;
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    const std::size_t lf = text.find('\n', line_start);
    const std::size_t line_end = lf == std::string_view::npos ? text.size() : lf + 1;
    std::optional<std::size_t> header_here;
    while (next_header < headers.size() && headers[next_header].range.begin < line_end) {
      if (headers[next_header].range.begin >= line_start) header_here = next_header;
      ++next_header;
    }
    if (header_here) {
      const TableHeader& header = headers[*header_here];
      std::vector<std::string> keys = header.path;
      if (!(keeps_net && keys.front() == "net")) keys.insert(keys.begin(), path.begin(), path.end());
      out += header_text(keys, header.array);
      out += without_line_end(text.substr(header.range.end, line_end - header.range.end));
    } else {
      out += without_line_end(text.substr(line_start, line_end - line_start));
    }
    out += "\n";
    line_start = line_end;
  }
  if (!parse_toml(out)) return std::nullopt;
  return out;
}

}  // namespace tamarack::conf
