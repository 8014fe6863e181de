#pragma once
// The interface's logical size on the current window: the games' interfaces were drawn for
// 640x480 and 800x600 screens, so on a large window they are drawn smaller and scaled up. Every
// resize computes a new UiScale; the interface scaling pass and the input code use it.

#include <cstdint>

#include "tamarack/conf/option_values.hpp"

namespace tamarack::client {

struct UiScale {
  std::uint32_t physical_width = 1;
  std::uint32_t physical_height = 1;
  std::uint32_t logical_width = 1;
  std::uint32_t logical_height = 1;
  double scale_factor = 1.0;  // window pixels per logical pixel
  bool level_mode = false;    // a level other than 100 is in force
  std::uint16_t level = 100;

  friend bool operator==(const UiScale&, const UiScale&) = default;
};

// The logical size for a window. Native: the window's size. "768p": 768 logical rows. A level:
// of the levels 400, 300, 250, 200, 175, 150, 125 that fit the window (the smaller of width / 640
// and height / 480, in percent), the one nearest the preferred level by |L² - m²|, the first of
// equal ones; none fitting, or 100, is native. A size of 0 counts as 1.
UiScale compute_ui_scale(const conf::UiScaleSetting& setting, std::uint32_t width, std::uint32_t height);

struct LogicalPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const LogicalPoint&, const LogicalPoint&) = default;
};

// A window point (a mouse position) in logical interface pixels. In level mode the point is
// clamped to the window first; in the 768p mode it is not.
LogicalPoint ui_point_to_logical(const UiScale& scale, float x, float y);

}  // namespace tamarack::client
