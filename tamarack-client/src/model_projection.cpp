#include "tamarack/client/model_projection.hpp"

#include <cmath>

namespace tamarack::client {

ProjectedPoint project_model_point(const ModelPointContext& context, std::uint32_t point_index) {
  const std::array<float, 3> p = context.model_point ? context.model_point(point_index) : std::array<float, 3>{};
  const auto& m = context.view_projection;
  const auto row = [&](int r) { return m[0 + r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r]; };
  float x = row(0);
  float y = row(1);
  const float w = row(3);
  if (std::fabs(w) > 1e-6F && std::fabs(w - 1.0F) > 1e-6F) {
    x /= w;
    y /= w;
  }
  return {(x + 1.0F) * 0.5F * context.width, (1.0F - y) * 0.5F * context.height};
}

}  // namespace tamarack::client
