#include "tamarack/common/game_speed_label.hpp"

#include <iterator>

#include <fmt/format.h>

namespace tamarack::common {
namespace {

constexpr std::string_view kSpeedLabels[] = {"0", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16", "32", "64"};

}  // namespace

std::expected<std::int16_t, std::string> parse_game_speed(std::string_view text) {
  std::string_view label = text;
  if (label.ends_with('x')) label.remove_suffix(1);
  for (std::size_t level = 0; level < std::size(kSpeedLabels); ++level) {
    if (label == kSpeedLabels[level]) return static_cast<std::int16_t>(level);
  }
  return std::unexpected(
      fmt::format("`{}` is not a game speed: use 0, 1/16, 1/8, 1/4, 1/2, 1, 2, 4, 8, 16, 32 or 64", text));
}

}  // namespace tamarack::common
