#include "tamarack/conf/settings_values.hpp"

#include <fmt/format.h>

namespace tamarack::conf {

std::expected<ColorTriple, std::string> parse_color_triple(TomlItem value, std::string_view key,
                                                           std::string_view example) {
  const auto refused = [&] {
    return std::unexpected(fmt::format("`{}` must be three numbers from 0 to 1, as {}", key, example));
  };
  if (!value.is_array() || value.size() != 3) return refused();
  ColorTriple color{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto number = value.element(i).as_number();
    if (!number || !(*number >= 0.0 && *number <= 1.0)) return refused();
    color[i] = static_cast<float>(*number);
  }
  return color;
}

}  // namespace tamarack::conf
