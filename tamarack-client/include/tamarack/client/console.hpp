#pragma once
// The in-game console: the messages shown to the player over the game view (the feed, newest
// first, faded out by the HUD after a while) and the backlog of the last ten lines, which never
// expires. It stores and lays texts out; the HUD draws the rows. Texts are Mac Roman bytes,
// measured with the HUD's font. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/tag/font.hpp"
#include "tamarack/tag/stli.hpp"
#include "tamarack/tag/text_layout.hpp"

namespace tamarack::client {

using ConsoleText = std::vector<std::uint8_t>;

// Kind -1: a system or status line; otherwise the index of the player who sent the chat line.
inline constexpr std::int16_t kSystemLine = -1;

struct ConsoleLine {
  ConsoleText text;
  std::uint32_t stamp = 0;  // game tick; backlog lines hold 0
  std::int16_t kind = kSystemLine;
  friend bool operator==(const ConsoleLine&, const ConsoleLine&) = default;
};

struct ConsoleRow {
  ConsoleText text;
  std::uint32_t stamp = 0;
  std::int16_t kind = kSystemLine;
  std::uint8_t style = 0;
  friend bool operator==(const ConsoleRow&, const ConsoleRow&) = default;
};

// The byte lists run beside their line lists, index for index; a missing byte reads as 0.
struct Console {
  std::vector<ConsoleLine> feed;     // newest first
  std::vector<ConsoleLine> backlog;  // oldest first, at most 10
  std::vector<std::uint8_t> feed_style;
  std::vector<std::uint8_t> feed_status;  // 1 for a status line
  std::vector<std::uint8_t> backlog_style;
  std::uint64_t feed_max_entries = 6;
  // Moves once per call that changed anything: the HUD lays the rows out again only then.
  std::uint64_t changes = 0;
};

// The font the console measures with.
struct ConsoleFont {
  const tag::Font& font;
  const tag::FontSpec& font_spec;
};

inline constexpr std::uint64_t kConsoleFeedBytes = 4096;
inline constexpr std::size_t kConsoleBacklogLines = 10;
inline constexpr std::size_t kConsoleBacklogBytes = 255;
inline constexpr std::size_t kConsoleWrappedBytes = 1023;
// Player lines are drawn after a column holding the player's name.
inline constexpr std::int32_t kConsoleNameColumn = 140;
// How long a feed entry fades after its display time is over.
inline constexpr std::int32_t kConsoleFadeTicks = 14;

// Posts one line to the feed and the backlog. A text (cut at its first NUL) of 4096 bytes or
// more changes nothing.
void console_push_line(Console& console, std::int16_t kind, std::span<const std::uint8_t> text, std::uint8_t style,
                       std::uint32_t stamp);
// Posts a text as the lines it takes at the panel width (less the name column for a player line);
// the number of lines posted. An empty text posts one empty line.
std::uint64_t console_push_wrapped(Console& console, const ConsoleFont& font, std::int16_t kind,
                                   std::span<const std::uint8_t> text, std::uint8_t style, std::int32_t width,
                                   std::uint32_t stamp);
// Posts a status line ("Name: value") to the feed only, replacing the earlier status line that
// starts with `prefix`; the same text at the same stamp again changes nothing.
void console_push_status(Console& console, std::span<const std::uint8_t> prefix, std::span<const std::uint8_t> text,
                         std::uint32_t stamp);
// The given lines become the backlog (the first ten of them), every style 0.
void console_restore_backlog(Console& console, std::vector<ConsoleLine> lines);
// Drops the feed entries older than display_ticks plus the fade.
void console_expire_feed(Console& console, std::int32_t now, std::int32_t display_ticks);

// Rows in reverse reading order: the last row of the newest line first.
std::vector<ConsoleRow> console_backlog_rows(const Console& console, const ConsoleFont& font, std::int32_t width);
std::vector<ConsoleRow> console_feed_rows(const Console& console, const ConsoleFont& font, std::int32_t width);
// A text wrapped at `width` less a margin on each side, in reading order; whitespace-only pieces
// give no row.
std::vector<ConsoleText> wrap_text_rows(const ConsoleFont& font, std::span<const std::uint8_t> text,
                                        std::int32_t width);

struct AllianceEvent {
  std::uint16_t first_team = 0;
  std::uint16_t second_team = 0;
  std::uint8_t formed = 0;  // 1 formed, 0 broken
};
struct AllianceTeam {
  std::int16_t player = -1;
  std::uint8_t name_selector = 0;  // below 2 the player's first text, else the second
};
struct AlliancePlayer {
  ConsoleText first_name;
  ConsoleText second_name;
};

// The console text for an alliance formed or broken; none when the local team formed or broke
// it. The names come from other players: "%s" is replaced as text, never used as a format.
std::optional<ConsoleText> alliance_message(const tag::ByteStringList& strings, const AllianceEvent& event,
                                            std::uint16_t local_team, bool has_local_team,
                                            std::span<const AllianceTeam> team_table,
                                            std::span<const AlliancePlayer> player_table);

}  // namespace tamarack::client
