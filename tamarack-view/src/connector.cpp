#include "tamarack/view/connector.hpp"

#include <algorithm>
#include <cmath>

namespace tamarack::view {

std::vector<ConnectorSphere> connector_spheres(std::span<const std::uint64_t> bodies, std::span<const Vec3> positions,
                                               std::span<const float> radii, float size) {
  std::vector<ConnectorSphere> out;
  out.reserve(bodies.size());
  for (const std::uint64_t k : bodies) {
    if (k >= positions.size() || k >= radii.size()) continue;
    const float r = 1.45f * radii[k];
    const float radius = std::isnan(size) ? r : std::min(std::max(r, 0.18f * size), 0.26f * size);
    out.push_back({positions[k].x, positions[k].y, positions[k].z, radius});
  }
  return out;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> connector_segments(std::span<const ChainPoint> chain) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    const ChainPoint& a = chain[i];
    const ChainPoint& b = chain[i + 1];
    if ((a.flags & 1) == 0 || (b.flags & 1) == 0) continue;
    // A NaN coordinate compares unequal, so such a pair counts as a segment.
    if (a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z) continue;
    out.emplace_back(i, i + 1);
  }
  return out;
}

std::vector<Mat4> pose_matrices(std::span<const BodyPose> poses) {
  std::vector<Mat4> out;
  out.reserve(poses.size());
  for (const BodyPose& p : poses) out.push_back(quat_pose_matrix(p.orientation, p.position));
  return out;
}

}  // namespace tamarack::view
