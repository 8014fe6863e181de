#pragma once
// List builders the third game's ragdoll solver uses to link its bodies to the skinned model:
// spheres around chosen bodies, the real segments of a point chain, and the bodies' poses as
// matrices for skinning.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tamarack/view/g3/ragdoll/rig.hpp"
#include "tamarack/view/vec.hpp"

namespace tamarack::view {

struct ConnectorSphere {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float radius = 0.0f;

  friend bool operator==(const ConnectorSphere&, const ConnectorSphere&) = default;
};

// A point of a chain; bit 0 of `flags` marks it valid.
struct ChainPoint {
  std::uint8_t flags = 0;
  Vec3 position;
};

struct BodyPose {
  Quat orientation;
  Vec3 position;
};

// Per listed body (indices past either list skipped) its position with radius
// 1.45 × radius clamped to [0.18, 0.26] × size; without the clamp when size is NaN.
std::vector<ConnectorSphere> connector_spheres(std::span<const std::uint64_t> bodies, std::span<const Vec3> positions,
                                               std::span<const float> radii, float size);
// (i, i + 1) for each neighbouring pair of valid points that differ.
std::vector<std::pair<std::uint64_t, std::uint64_t>> connector_segments(std::span<const ChainPoint> chain);
// The rotation of each pose's quaternion (normalised; the identity when degenerate) with its
// position as the fourth column.
std::vector<Mat4> pose_matrices(std::span<const BodyPose> poses);

}  // namespace tamarack::view
