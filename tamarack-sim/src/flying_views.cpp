#include "tamarack/sim/flying_views.hpp"

#include <cmath>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/float_convert.hpp"
#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kViewFlag17 = 1u << 17;
constexpr std::uint32_t kViewFlag18 = 1u << 18;

std::uint16_t flight_angle(std::int32_t dx, std::int32_t dy) noexcept { return math::math_arctan2(dx, dy); }

}  // namespace

std::uint16_t flight_pitch(std::int32_t vx, std::int32_t vy, std::int32_t vz) noexcept {
  const double squared = static_cast<double>(vx) * vx + static_cast<double>(vy) * vy;
  return flight_angle(math::saturate_i32(std::sqrt(squared)), vz);
}

FlyingObjectView flight_view_record(const RenderTransform& transform, std::uint8_t kind, const BodyRecord& model,
                                    const WorldPoint& point, const std::array<std::int16_t, 3>& velocity,
                                    std::uint16_t facing, std::uint16_t second_word, std::uint32_t flag_word) {
  const std::int32_t vx = velocity[0];
  const std::int32_t vy = velocity[1];
  const std::int32_t vz = velocity[2];
  FlyingObjectView view;
  view.model = model;
  view.point = point;
  view.view = world_to_view(transform, point.x, point.y);
  view.view.height = math::wrap_mul_i32(point.z, 128);
  view.flag_word = flag_word;
  view.velocity = velocity;
  view.facing = facing;
  view.second_word = second_word;
  view.heading = (vx != 0 || vy != 0) ? flight_angle(vx, vy) : facing;
  view.pitch = flight_pitch(vx, vy, vz);
  view.flag_17 = (flag_word & kViewFlag17) != 0;
  view.flag_18 = (flag_word & kViewFlag18) != 0;
  view.kind = kind;
  return view;
}

FlyingObjectView flying_record_view(const RenderTransform& transform, const ProjectileRecord& record) {
  const BodyRecord model = record.body.model_state == kModelStateNoBody ? BodyRecord{} : record.body;
  const std::array<std::int16_t, 3> velocity{static_cast<std::int16_t>(record.velocity[0]),
                                             static_cast<std::int16_t>(record.velocity[1]),
                                             static_cast<std::int16_t>(record.velocity[2])};
  FlyingObjectView view =
      flight_view_record(transform, kViewFlyingRecord, model, WorldPoint{record.x, record.y, record.z}, velocity,
                         record.facing, record.solid_word, record.flags);
  view.record_word = (std::uint32_t{record.state} << 9) | record.flags;
  view.id = record.id;
  view.key = record.body.serial_word;
  view.definition = record.tag_id.be();
  view.record_value = static_cast<std::uint32_t>(record.serial);
  return view;
}

}  // namespace tamarack::sim
