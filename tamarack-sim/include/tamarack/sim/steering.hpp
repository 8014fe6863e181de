#pragma once
// Local steering of walking monsters: the obstacles standing in a block of cells ahead of the
// monster, and the point it heads for this tick round them, traced on both sides by recursive
// tangents. All geometry is integer: rounded square roots, 2.14 sines and cosines and 16-bit
// angles.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/monster_header.hpp"

namespace tamarack::sim {

class WorldModel;
struct CellItem;
struct DefinitionSummary;

// The moving monster's steering input.
struct SteeringRequest {
  std::uint32_t flags = 0;
  std::uint32_t flags2 = 0;
  std::int16_t definition = 0;
  std::uint16_t object_id = 0;
  std::uint16_t target_index = 0;  // the monster it heads for (flags bit 0x8)
  std::int16_t ignored_id = 0;     // a thing that is no obstacle (flags bit 0x4000)
  std::int16_t ignored_aux = 0;
  std::int16_t step_height = 0;
  std::int16_t order_word = 0;
  std::uint8_t team = 0;
  std::uint8_t mode = 0;

  friend bool operator==(const SteeringRequest&, const SteeringRequest&) = default;
};

inline constexpr std::uint32_t kSteerToMonster = 0x8;
inline constexpr std::uint32_t kSteerIgnoresObject = 0x4000;
inline constexpr std::uint32_t kSteerNoNearTest = 0x10000000;
inline constexpr std::size_t kObstacleCapacity = 64;

// One circular obstacle. Mode bit 0 selects the mover's second radius; bit 1 keeps the obstacle
// out of the destination test.
struct Obstacle {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint16_t mode = 0;
  std::int16_t radius = 0;
  std::uint16_t object_id = 0;

  friend bool operator==(const Obstacle&, const Obstacle&) = default;
};

// At most 64 obstacles, held in place so that a steering step allocates nothing.
struct ObstacleList {
  std::array<Obstacle, kObstacleCapacity> entries{};
  std::size_t count = 0;

  bool full() const noexcept { return count == kObstacleCapacity; }
  void push(const Obstacle& obstacle) noexcept { entries[count++] = obstacle; }
  std::span<Obstacle> items() noexcept { return {entries.data(), count}; }
  std::span<const Obstacle> items() const noexcept { return {entries.data(), count}; }
};

inline constexpr PathPoint kNoSidePoint{-1, -1};

// What one steering step found; filled from scratch every step.
struct SteeringState {
  ObstacleList obstacles;
  std::array<PathPoint, 2> side_points{kNoSidePoint, kNoSidePoint};
  bool valid = false;
  PathPoint candidate;
  std::array<std::uint16_t, 2> side_obstacles{0xFFFF, 0xFFFF};
  std::array<std::int16_t, 2> radii{};
  bool repeat_contact = false;
};

// The point to head for. The caller keeps the detour fields from tick to tick; a step changes
// them only where it decides anew.
struct SteeringPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int16_t detour_obstacle = -1;
  bool detouring = false;
  bool side_zero = false;

  friend bool operator==(const SteeringPoint&, const SteeringPoint&) = default;
};

// The steering step of a walking monster towards `target` (the path search's point), heading
// `heading`. Without a target the point becomes the monster's own position.
EngineResult<SteeringState> plan_steering(const WorldModel& model, const SteeringRequest& request, std::uint16_t heading,
                                          std::optional<PathPoint> target, SteeringPoint& point);

// The obstacles of the 16 × 16-cell block placed ahead of `self` by its heading, in cell order,
// at most 64. `followed` is the definition of the monster it heads for (0xFFFF none).
EngineResult<ObstacleList> gather_obstacles(const WorldModel& model, const SteeringRequest& request,
                                            const CellItem& self, const DefinitionSummary& definition,
                                            std::uint16_t heading, std::uint16_t followed);

// Local steering from `self` towards `target` round `state.obstacles`, with the mover's radii in
// `state.radii`; fills the rest of the state and writes the point.
EngineResult<void> steer(const WorldModel& model, const SteeringRequest& request, const CellItem& self,
                         const DefinitionSummary& definition, PathPoint target, SteeringPoint& point,
                         SteeringState& state);

// The angle (0x10000 a turn) whose 2.14 sine is nearest to v; 0 outside -16384..16384.
std::int32_t arcsin_angle(std::int32_t v) noexcept;

}  // namespace tamarack::sim
