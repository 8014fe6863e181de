#pragma once
// The enhanced water's wind ripples from the game's wind: a ripple speed, how directional the
// ripples are and the direction they run, plus a log line composed whenever the wind changes.

#include <cstdint>
#include <optional>
#include <string>

namespace tamarack::view {

// The simulation's wind: 16.16 fixed-point world units per tick.
struct GameWind {
  std::uint32_t present = 0;  // 1 when there is a wind
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;

  friend bool operator==(const GameWind&, const GameWind&) = default;
};

struct WindRippleState {
  bool first_message = false;                  // the pending message is the first one composed
  std::optional<std::string> pending_message;  // taken and logged by the water renderer
  GameWind last_wind;
  float metres_per_cell = 0.0f;
  float ripple_speed_base = 0.0f;  // [water] ripple_calm
  float ripple_speed_gain = 0.0f;  // [water] ripple_wind_scale
  bool reported = false;
};

struct WindRipples {
  double speed = 0.0;        // metres per second
  double directional = 0.0;  // 0..1
  double angle = 0.0;        // radians, the direction the wind blows toward in render x/z
};

WindRipples update_wind_ripples(WindRippleState& state, const GameWind& wind);

}  // namespace tamarack::view
