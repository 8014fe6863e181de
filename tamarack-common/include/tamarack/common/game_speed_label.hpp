#pragma once
// The labels of the twelve game speeds, as users write them: 0, 1/16, 1/8, 1/4, 1/2, 1, 2, 4, 8,
// 16, 32 and 64 times normal speed, each the index of the simulation's speed table (5 is normal).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tamarack::common {

// The level of a label such as 1/4 or 2x (one trailing lower-case x is dropped; nothing is
// trimmed), or the message
// "`{text}` is not a game speed: use 0, 1/16, 1/8, 1/4, 1/2, 1, 2, 4, 8, 16, 32 or 64".
std::expected<std::int16_t, std::string> parse_game_speed(std::string_view text);

}  // namespace tamarack::common
