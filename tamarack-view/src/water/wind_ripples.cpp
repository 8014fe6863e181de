#include "tamarack/view/water/wind_ripples.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

namespace tamarack::view {
namespace {

bool wind_changed(const GameWind& last, const GameWind& now) {
  const bool was = last.present == 1;
  const bool is = now.present == 1;
  if (was != is) return true;
  return is && (last.x != now.x || last.y != now.y || last.z != now.z);
}

std::string wind_debug_text(const GameWind& wind) {
  if (wind.present != 1) return "None";
  return fmt::format("Some([{}, {}, {}])", wind.x, wind.y, wind.z);
}

}  // namespace

WindRipples update_wind_ripples(WindRippleState& state, const GameWind& wind) {
  double angle = 0.0;
  double wind_speed = 0.0;
  if (wind.present == 1) {
    const double wx = static_cast<double>(wind.x) / 65536.0;
    const double wy = static_cast<double>(wind.y) / 65536.0;
    angle = std::atan2(wy, -wx);  // render x runs against map x
    wind_speed = static_cast<double>(state.metres_per_cell) * (std::hypot(wx, wy) * 30.0) / 512.0;
  }
  const double speed = std::max(static_cast<double>(state.ripple_speed_gain), 0.0) * wind_speed +
                       std::max(static_cast<double>(state.ripple_speed_base), 0.0);
  const double t = std::min(1.0, std::max(0.0, 2.0 * wind_speed));
  const double directional = t * t * (3.0 - 2.0 * t);
  if (!state.reported || wind_changed(state.last_wind, wind)) {
    state.first_message = !state.reported;
    state.reported = true;
    state.pending_message = fmt::format(
        "--water enhanced wind ripples: game wind {} (16.16 world units per tick) = {:.2f} m/s toward {:.0f} deg "
        "(render x/z), ripples for {:.2f} m/s, {:.0f}% directional",
        wind_debug_text(wind), wind_speed, angle * 57.29577951308232, speed, directional * 100.0);
    state.last_wind = wind;
  }
  return {speed, directional, angle};
}

}  // namespace tamarack::view
