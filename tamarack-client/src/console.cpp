#include "tamarack/client/console.hpp"

#include <algorithm>
#include <numeric>

#include "tamarack/math/wrapping.hpp"

namespace tamarack::client {
namespace {

using LineBytes = std::span<const std::uint8_t>;

LineBytes cut_at_nul(LineBytes text) {
  const auto nul = std::find(text.begin(), text.end(), std::uint8_t{0});
  return text.first(static_cast<std::size_t>(nul - text.begin()));
}

std::uint8_t style_byte_at(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  return index < bytes.size() ? bytes[index] : 0;
}

void erase_style_byte(std::vector<std::uint8_t>& bytes, std::size_t index) {
  if (index < bytes.size()) bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(index));
}

void insert_style_front(std::vector<std::uint8_t>& bytes, std::size_t line_count_before, std::uint8_t value) {
  // Keep the list aligned with its lines: missing bytes before the insertion read as 0 anyway.
  if (bytes.size() > line_count_before) bytes.resize(line_count_before);
  bytes.insert(bytes.begin(), value);
}

bool is_console_white(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

LineBytes trim_console_white(LineBytes text) {
  while (!text.empty() && is_console_white(text.back())) text = text.first(text.size() - 1);
  return text;
}

void remove_feed_entry(Console& console, std::size_t index) {
  console.feed.erase(console.feed.begin() + static_cast<std::ptrdiff_t>(index));
  erase_style_byte(console.feed_style, index);
  erase_style_byte(console.feed_status, index);
}

// Makes room in the feed for a text of n bytes: oldest entries go first.
void trim_feed_for(Console& console, std::uint64_t n) {
  while (!console.feed.empty()) {
    const std::uint64_t used = std::accumulate(console.feed.begin(), console.feed.end(), std::uint64_t{0},
                                               [](std::uint64_t sum, const ConsoleLine& line) {
                                                 return sum + line.text.size() + 1;
                                               });
    if (n + used <= kConsoleFeedBytes && console.feed.size() < console.feed_max_entries) break;
    remove_feed_entry(console, console.feed.size() - 1);
  }
}

std::uint64_t console_fitting_bytes(const ConsoleFont& font, LineBytes text, std::int32_t width) {
  return tag::font_measure_text_box(font.font, tag::kBaseStyle, text, width, tag::kTextWrap, font.font_spec).end;
}

// Whether a merged system row ends a sentence, so that the next line starts a row of its own.
bool ends_sentence(const ConsoleText& text) {
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    const std::uint8_t c = *it;
    if (is_console_white(c) || c == '"' || c == '\'' || c == ')' || c == 0xD3 || c == 0xD5) continue;
    return c == '.' || c == '!' || c == '?' || c == 0xC9;
  }
  return false;
}

void append_text(ConsoleText& to, LineBytes bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

}  // namespace

void console_push_line(Console& console, std::int16_t kind, std::span<const std::uint8_t> text, std::uint8_t style,
                       std::uint32_t stamp) {
  const LineBytes cut = cut_at_nul(text);
  if (cut.size() >= kConsoleFeedBytes) return;
  trim_feed_for(console, cut.size());

  if (console.backlog.size() >= kConsoleBacklogLines) {
    console.backlog.erase(console.backlog.begin());
    erase_style_byte(console.backlog_style, 0);
  }
  const LineBytes kept = cut.first(std::min(cut.size(), kConsoleBacklogBytes));
  console.backlog_style.resize(console.backlog.size());
  console.backlog.push_back({ConsoleText(kept.begin(), kept.end()), 0, kind});
  console.backlog_style.push_back(style);

  insert_style_front(console.feed_style, console.feed.size(), style);
  insert_style_front(console.feed_status, console.feed.size(), 0);
  console.feed.insert(console.feed.begin(), ConsoleLine{ConsoleText(cut.begin(), cut.end()), stamp, kind});
  ++console.changes;
}

std::uint64_t console_push_wrapped(Console& console, const ConsoleFont& font, std::int16_t kind,
                                   std::span<const std::uint8_t> text, std::uint8_t style, std::int32_t width,
                                   std::uint32_t stamp) {
  LineBytes rest = cut_at_nul(text);
  rest = rest.first(std::min(rest.size(), kConsoleWrappedBytes));
  const std::int32_t line_width = kind == kSystemLine ? width : width - kConsoleNameColumn;
  std::uint64_t count = 0;
  while (true) {
    const std::uint64_t fit = console_fitting_bytes(font, rest, line_width);
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(fit, rest.size()));
    if (take == 0 && !rest.empty()) take = 1;
    LineBytes piece = rest.first(take);
    while (!piece.empty() && piece.back() == ' ') piece = piece.first(piece.size() - 1);
    console_push_line(console, kind, piece, style, stamp);
    ++count;
    rest = rest.subspan(take);
    while (!rest.empty() && rest.front() == ' ') rest = rest.subspan(1);
    if (rest.empty()) return count;
  }
}

void console_push_status(Console& console, std::span<const std::uint8_t> prefix, std::span<const std::uint8_t> text,
                         std::uint32_t stamp) {
  const LineBytes cut = cut_at_nul(text);
  if (cut.size() >= kConsoleFeedBytes) return;
  if (!console.feed.empty()) {
    const ConsoleLine& newest = console.feed.front();
    if (style_byte_at(console.feed_status, 0) != 0 && newest.kind == kSystemLine && newest.stamp == stamp &&
        std::ranges::equal(newest.text, cut)) {
      return;
    }
  }
  for (std::size_t i = 0; i < console.feed.size(); ++i) {
    const ConsoleLine& line = console.feed[i];
    if (style_byte_at(console.feed_status, i) == 1 && line.kind == kSystemLine && line.text.size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), line.text.begin())) {
      remove_feed_entry(console, i);
      break;
    }
  }
  trim_feed_for(console, cut.size());
  insert_style_front(console.feed_style, console.feed.size(), 0);
  insert_style_front(console.feed_status, console.feed.size(), 1);
  console.feed.insert(console.feed.begin(), ConsoleLine{ConsoleText(cut.begin(), cut.end()), stamp, kSystemLine});
  ++console.changes;
}

void console_restore_backlog(Console& console, std::vector<ConsoleLine> lines) {
  if (lines.size() > kConsoleBacklogLines) lines.resize(kConsoleBacklogLines);
  console.backlog = std::move(lines);
  console.backlog_style.assign(console.backlog.size(), 0);
  ++console.changes;
}

void console_expire_feed(Console& console, std::int32_t now, std::int32_t display_ticks) {
  for (std::size_t i = 0; i < console.feed.size(); ++i) {
    const std::int32_t stamp = static_cast<std::int32_t>(console.feed[i].stamp);
    const std::int32_t over = math::wrap_add_i32(math::wrap_add_i32(stamp, display_ticks), kConsoleFadeTicks);
    if (now > over) {
      console.feed.resize(i);
      if (console.feed_style.size() > i) console.feed_style.resize(i);
      if (console.feed_status.size() > i) console.feed_status.resize(i);
      ++console.changes;
      return;
    }
  }
}

std::vector<ConsoleText> wrap_text_rows(const ConsoleFont& font, std::span<const std::uint8_t> text,
                                        std::int32_t width) {
  const std::int32_t line_height = static_cast<std::int32_t>(font.font.base.ascent) + font.font.base.descent;
  const std::int32_t usable = width - 2 * (line_height / 5);
  std::vector<ConsoleText> rows;
  LineBytes rest = text;
  while (!rest.empty()) {
    const std::uint64_t fit = console_fitting_bytes(font, rest, usable);
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(fit, rest.size()));
    if (take == 0) take = 1;
    const LineBytes piece = trim_console_white(rest.first(take));
    if (!piece.empty()) rows.emplace_back(piece.begin(), piece.end());
    rest = rest.subspan(take);
  }
  return rows;
}

std::vector<ConsoleRow> console_backlog_rows(const Console& console, const ConsoleFont& font, std::int32_t width) {
  std::vector<ConsoleRow> rows;
  for (std::size_t i = console.backlog.size(); i-- > 0;) {
    const ConsoleLine& line = console.backlog[i];
    const std::uint8_t style = style_byte_at(console.backlog_style, i);
    if (line.kind != kSystemLine) {
      rows.push_back({line.text, line.stamp, line.kind, style});
      continue;
    }
    auto pieces = wrap_text_rows(font, line.text, width);
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      rows.push_back({std::move(*it), line.stamp, kSystemLine, style});
    }
  }
  return rows;
}

std::vector<ConsoleRow> console_feed_rows(const Console& console, const ConsoleFont& font, std::int32_t width) {
  struct Merged {
    ConsoleRow row;
    std::uint8_t status = 0;
  };
  std::vector<Merged> merged;
  for (std::size_t i = console.feed.size(); i-- > 0;) {
    const ConsoleLine& entry = console.feed[i];
    const std::uint8_t status = style_byte_at(console.feed_status, i);
    if (entry.kind == kSystemLine && status == 0) {
      auto latest = std::find_if(merged.rbegin(), merged.rend(), [](const Merged& m) {
        return m.row.kind == kSystemLine && m.status == 0;
      });
      if (latest != merged.rend() && latest->row.stamp == entry.stamp && !ends_sentence(latest->row.text)) {
        ConsoleText& text = latest->row.text;
        text.resize(trim_console_white(text).size());
        text.push_back(' ');
        append_text(text, entry.text);
      } else {
        merged.push_back({{entry.text, entry.stamp, kSystemLine, 0}, 0});
      }
      continue;
    }
    merged.push_back({{entry.text, entry.stamp, entry.kind, style_byte_at(console.feed_style, i)}, status});
  }
  std::vector<ConsoleRow> rows;
  for (Merged& m : merged) {
    if (m.row.kind != kSystemLine) {
      rows.push_back(std::move(m.row));
      continue;
    }
    for (auto& piece : wrap_text_rows(font, m.row.text, width)) {
      rows.push_back({std::move(piece), m.row.stamp, m.row.kind, m.row.style});
    }
  }
  std::ranges::reverse(rows);
  return rows;
}

std::optional<ConsoleText> alliance_message(const tag::ByteStringList& strings, const AllianceEvent& event,
                                            std::uint16_t local_team, bool has_local_team,
                                            std::span<const AllianceTeam> team_table,
                                            std::span<const AlliancePlayer> player_table) {
  if (has_local_team && event.first_team == local_team) return std::nullopt;
  const ConsoleText& template_text = tag::string_list_get(strings, (event.formed ^ 1u) & 0xFFu) ;
  const auto team_name = [&](std::uint16_t team) -> ConsoleText {
    if (team >= 0x8000 || team >= team_table.size()) return {};
    const AllianceTeam& entry = team_table[team];
    if (entry.player < 0 || static_cast<std::size_t>(entry.player) >= player_table.size()) return {};
    const AlliancePlayer& player = player_table[static_cast<std::size_t>(entry.player)];
    return entry.name_selector < 2 ? player.first_name : player.second_name;
  };
  const ConsoleText first = team_name(event.first_team);
  const ConsoleText second = has_local_team && event.second_team == local_team ? tag::string_list_get(strings, 2)
                                                                               : team_name(event.second_team);
  ConsoleText message;
  int replaced = 0;
  for (std::size_t i = 0; i < template_text.size(); ++i) {
    if (template_text[i] == '%' && i + 1 < template_text.size() && template_text[i + 1] == 's') {
      if (replaced == 0) append_text(message, first);
      if (replaced == 1) append_text(message, second);
      ++replaced;
      ++i;
      continue;
    }
    message.push_back(template_text[i]);
  }
  return message;
}

}  // namespace tamarack::client
