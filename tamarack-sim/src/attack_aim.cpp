#include "tamarack/sim/attack_aim.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/line_of_fire.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/steering.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_geometry.hpp"

namespace tamarack::sim {

namespace {

using math::asr_i32;
using math::trunc_div_i32;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

// State flags (the first flag word) the check reads and writes.
constexpr std::uint32_t kAimAvoidsFriendsBit = 0x4;
constexpr std::uint32_t kAimTargetsMonster = 0x8;
constexpr std::uint32_t kAimTargetsPoint = 0x10;
constexpr std::uint32_t kAimStepping = 0x80;
constexpr std::uint32_t kAimSidestepSides = 0x60000;
// Status flags (the second flag word).
constexpr std::uint32_t kAimSteppedLeft = 0x40;
constexpr std::uint32_t kAimSkipFirstLine = 0x200;
constexpr std::uint32_t kAimLineFlag = 0x8000000;

constexpr std::int32_t kScanRadiusNear = 768;
constexpr std::int32_t kScanRadiusFar = 2048;
constexpr std::int32_t kSidestepMargin = 85;
constexpr std::uint16_t kCellItemUncounted = 0x200;

std::int32_t aim_cos(std::int32_t angle) noexcept {
  return trig_table().cosine[trig_index(static_cast<std::uint16_t>(angle))];
}
std::int32_t aim_sin(std::int32_t angle) noexcept {
  return trig_table().sine[trig_index(static_cast<std::uint16_t>(angle))];
}

// A 32-bit wrapping sum of squares, read as unsigned.
std::uint32_t aim_squares(std::int32_t a, std::int32_t b, std::int32_t c = 0) noexcept {
  return static_cast<std::uint32_t>(
      wrap_add_i32(wrap_add_i32(wrap_mul_i32(a, a), wrap_mul_i32(b, b)), wrap_mul_i32(c, c)));
}

EngineError projectile_not_loaded(const EngineWorld& world, std::uint64_t monster, common::TagId projectile,
                                  std::uint32_t site) {
  return EngineError{fmt::format("monster {}: projectile {} not loaded", world.monsters.at(monster).id,
                                 common::fourcc_display(projectile)),
                     site};
}

const ProjectileAppearance* projectile_object(const EngineWorld& world, common::TagId projectile) {
  const auto* found = world.tag_tables.appearances.find(projectile);
  return found != nullptr ? found->get() : nullptr;
}

std::int16_t object_gravity(const ProjectileAppearance& object) noexcept {
  return static_cast<std::int16_t>(object.physics[1]);
}

// Completed when the definition reader names the trajectory-check byte: until then no monster
// checks the path of a straight shot.
std::uint8_t trajectory_check_bit(const EngineWorld&, std::uint64_t) { return 0; }

// (The radius of the monster's current sequence × its scale) >> 8; 0 without a sequence in the
// table.
std::int16_t shooter_radius(const EngineWorld& world, const Monster& m) {
  if (m.body.sequence_index == kNoSequenceIndex) return 0;
  const SequenceTable* table = world.sequence_tables.find(m.body.collection_id);
  if (table == nullptr || m.body.sequence_index >= table->size()) return 0;
  return static_cast<std::int16_t>(asr_i32(wrap_mul_i32((*table)[m.body.sequence_index].key_values[0], m.body.scale), 8));
}

// The falling shot: the low arc unless asked for the high one or it takes no time; out of reach,
// the elevation of the longest throw and the aimed point pulled in to where it lands.
AttackAim falling_aim(std::uint16_t attack_flags, std::int32_t speed, std::int32_t g, std::int32_t dx,
                      std::int32_t dy, std::int32_t dz, std::int32_t flat, const WorldPoint& origin,
                      WorldPoint& aimed) {
  const std::int32_t r = wrap_add_i32(wrap_mul_i32(speed, speed), wrap_mul_i32(dz, g));
  const std::int32_t g2 = wrap_mul_i32(g, g);
  const std::int32_t d = wrap_sub_i32(wrap_mul_i32(r, r), wrap_mul_i32(g2, static_cast<std::int32_t>(aim_squares(dz, flat))));
  if (d >= 0) {
    const auto v = static_cast<std::int32_t>(rounded_root(static_cast<std::uint64_t>(d)));
    std::optional<std::int32_t> t2;
    const std::int32_t low = trunc_div_i32(wrap_mul_i32(wrap_sub_i32(r, v), 2), g2);
    if (low > 0 && (attack_flags & kAttackHighArc) == 0) {
      t2 = low;
    } else if (const std::int32_t high = trunc_div_i32(wrap_mul_i32(wrap_add_i32(r, v), 2), g2); high >= 0) {
      t2 = high;
    }
    if (t2) {
      const auto t = static_cast<std::int32_t>(rounded_root(static_cast<std::uint64_t>(*t2)));
      std::uint16_t elevation = 0;
      if (speed != 0 && t != 0) {
        const std::int32_t fall = asr_i32(wrap_mul_i32(wrap_mul_i32(t, g), t), 1);
        const std::int32_t z = trunc_div_i32(math::wrap_shl_i32(wrap_sub_i32(dz, fall), 14), wrap_mul_i32(t, speed));
        elevation = static_cast<std::uint16_t>(arcsin_angle(std::clamp(z, -0x4000, 0x4000)));
      }
      return AttackAim{elevation, true, static_cast<std::int16_t>(t)};
    }
  }
  const std::int32_t a = math::sim_arctan2(dx, dy);
  const std::int32_t half = math::sim_arctan2(math::wrap_neg_i32(dz), flat) / 2;
  const std::int32_t across = asr_i32(wrap_mul_i32(speed, aim_cos(half)), 14);
  const std::int32_t up = asr_i32(wrap_mul_i32(speed, aim_sin(half)), 14);
  const std::int32_t w = math::wrap_neg_i32(trunc_div_i32(wrap_mul_i32(wrap_mul_i32(across, 2), up), g));
  aimed.x = wrap_add_i32(origin.x, asr_i32(wrap_mul_i32(w, aim_cos(a)), 14));
  aimed.y = wrap_add_i32(origin.y, asr_i32(wrap_mul_i32(w, aim_sin(a)), 14));
  return AttackAim{static_cast<std::uint16_t>(half), false, 0};
}

}  // namespace

EngineResult<AttackAim> aim_attack(EngineHookContext& context, std::uint64_t monster, AttackStep,
                                   const AttackAimValues& attack, const AttackProjectileValues& projectile,
                                   const WorldPoint& position, const WorldPoint& origin, WorldPoint& aimed) {
  EngineWorld& world = context.world;
  const ProjectileAppearance* object = projectile_object(world, projectile.projectile);
  if (object == nullptr) return std::unexpected(projectile_not_loaded(world, monster, projectile.projectile, kAimNotLoadedSite));

  if ((object->object_flags() & kObjectFliesStraight) != 0) {
    const std::int32_t w = math::hypot_saturating(wrap_sub_i32(aimed.x, position.x), wrap_sub_i32(aimed.y, position.y));
    return AttackAim{0, true, static_cast<std::int16_t>(trunc_div_i32(w, attack.velocity_factor))};
  }
  const std::int32_t factor = attack.spread / 2 + attack.velocity_factor;
  const auto speed = static_cast<std::int16_t>(asr_i32(wrap_mul_i32(factor, projectile.speed), 8));
  const std::int16_t gravity = object_gravity(*object);

  if ((attack.flags & kAttackThrownAim) != 0) {
    const ThrownAim thrown = solve_thrown_aim(position, origin, aimed, attack.flags, static_cast<std::int16_t>(factor),
                                              projectile.speed, gravity);
    switch (thrown.code) {
      case 1:
        attack_ai_state_mut(world, monster).velocity_factor = thrown.velocity_factor;
        return AttackAim{thrown.elevation, true, thrown.flight_time};
      case 2: return AttackAim{thrown.elevation, false, 0};
      case 3:
        return std::unexpected(EngineError{
            fmt::format("monster {}: a thrown aim with no flight time (idiv by 0)", world.monsters.at(monster).id),
            kThrownAimNoTimeSite});
      default: break;
    }
  }

  const std::int32_t dx = wrap_sub_i32(aimed.x, origin.x);
  const std::int32_t dy = wrap_sub_i32(aimed.y, origin.y);
  const std::int32_t dz = wrap_sub_i32(aimed.z, origin.z);
  const auto flat = static_cast<std::int32_t>(rounded_root(aim_squares(dx, dy)));
  if (gravity < 0) return falling_aim(attack.flags, speed, gravity, dx, dy, dz, flat, origin, aimed);

  const auto elevation = static_cast<std::uint16_t>(math::sim_arctan2(flat, dz));
  const auto time = static_cast<std::int16_t>(
      speed != 0 ? trunc_div_i32(static_cast<std::int32_t>(rounded_root(aim_squares(dx, dy, dz))), speed) : 0);
  if ((trajectory_check_bit(world, monster) & 1) == 0) return AttackAim{elevation, true, time};
  const auto blocked = trajectory_test(world, origin, aimed, elevation, 1, gravity);
  if (!blocked) return std::unexpected(blocked.error());
  if (*blocked) return AttackAim{elevation, false, time};
  const auto hits = line_test(world, origin, aimed, elevation, 0);
  if (!hits) return std::unexpected(hits.error());
  return AttackAim{elevation, !hits->first && !hits->second, time};
}

EngineResult<bool> check_line_of_fire(EngineHookContext& context, MonsterActionState& mover, std::uint16_t attack_flags,
                                      const AttackProjectileValues& projectile, const WorldPoint& origin,
                                      const WorldPoint& aimed, std::uint16_t elevation) {
  EngineWorld& world = context.world;
  const std::uint64_t shooter = context.monster;
  const ProjectileAppearance* object = projectile_object(world, projectile.projectile);
  if (object == nullptr) {
    return std::unexpected(projectile_not_loaded(world, shooter, projectile.projectile, kLineOfFireNotLoadedSite));
  }
  const bool straight = (object->object_flags() & kObjectFliesStraight) != 0;

  if ((world.monsters.at(shooter).flags2 & kAimSkipFirstLine) == 0) {
    const std::uint8_t flag = (world.monsters[shooter].flags2 & kAimLineFlag) != 0 ? 1 : 0;
    const auto hits = line_test(world, origin, aimed, elevation, flag);
    if (!hits) return std::unexpected(hits.error());
    if (hits->first || hits->second) return false;
  }

  if (!straight && (projectile.flags & kProjectileLightning) == 0) {
    const auto blocked =
        trajectory_test(world, origin, aimed, elevation, trajectory_check_bit(world, shooter) & 1, object_gravity(*object));
    if (!blocked) return std::unexpected(blocked.error());
    if (*blocked) return false;
  }

  const std::int16_t radius = shooter_radius(world, world.monsters[shooter]);
  const std::uint16_t toward = math::math_arctan2(wrap_sub_i32(aimed.x, origin.x), wrap_sub_i32(aimed.y, origin.y));
  const WorldPoint start{wrap_sub_i32(origin.x, asr_i32(wrap_mul_i32(radius, aim_cos(toward)), 14)),
                         wrap_sub_i32(origin.y, asr_i32(wrap_mul_i32(radius, aim_sin(toward)), 14)), origin.z};
  const bool scan_attack_flag = (attack_flags & kAttackScanFlag) != 0;
  const bool scan_projectile_flag = (projectile.flags & kProjectileScanFlag) != 0;
  const std::int32_t scan_radius = (world.monsters[shooter].flags & kAimTargetsPoint) != 0 ? kScanRadiusNear : kScanRadiusFar;
  // The scan starts behind the shooter: its own shape is left out, else every shooter would stand
  // in its own way.
  const auto hit = monster_scan(world, shooter, start, aimed, scan_radius, elevation, !straight, scan_attack_flag,
                                scan_projectile_flag);
  if (!hit) return std::unexpected(hit.error());
  const auto hostile = [&](const ScanHit& h) { return h.is_monster && !monsters_are_friendly(world, shooter, h.monster); };

  if (*hit && !hostile(**hit)) {
    const ScanHit& blocker = **hit;
    Monster& m = world.monsters[shooter];
    if (blocker.is_monster && world.monsters.at(blocker.monster).motion_mode == 4) {
      give_engine_order(world, shooter, kOrderWaitForFriend, m.x, m.y);
      return false;
    }
    const std::uint16_t direction =
        math::math_arctan2(wrap_sub_i32(blocker.position.x, mover.x), wrap_sub_i32(blocker.position.y, mover.y));
    std::int32_t d = static_cast<std::uint16_t>(direction - mover.facing);
    if (d > 0x8000) d -= 0x10000;
    if (std::abs(d) > 0x4000) return false;
    const std::int32_t step = std::int32_t{radius} + blocker.size + kSidestepMargin;
    bool left = false;
    if ((m.flags & kAimSidestepSides) != 0) {
      left = (m.flags2 & kAimSteppedLeft) != 0;
    } else {
      left = d > 0;
      m.flags2 = left ? m.flags2 | kAimSteppedLeft : m.flags2 & ~kAimSteppedLeft;
    }
    mover.facing = static_cast<std::uint16_t>(left ? direction - 0x4000 : direction + 0x4000);
    mover.remaining = static_cast<std::int16_t>(step);
    mover.target_x = wrap_add_i32(mover.x, asr_i32(wrap_mul_i32(step, aim_cos(mover.facing)), 14));
    mover.target_y = wrap_add_i32(mover.y, asr_i32(wrap_mul_i32(step, aim_sin(mover.facing)), 14));
    m.flags = (m.flags & ~kAimStepping) | kAimSidestepSides;
    const std::uint8_t already_moving = mover.mode_copy == 4 ? 1 : 0;
    if (auto moved = start_monster_mode(context, tick_engine_hooks(), mover, 4, 2, already_moving); !moved) {
      return std::unexpected(moved.error());
    }
    return false;
  }

  const std::uint32_t flags = world.monsters[shooter].flags;
  if ((flags & (kAimTargetsMonster | kAimTargetsPoint)) == kAimTargetsMonster && (flags & kAimAvoidsFriendsBit) == 0) {
    std::optional<std::uint64_t> target;
    if (shooter < world.attack_ai_records.size() && world.attack_ai_records[shooter].target >= 0) {
      target = static_cast<std::uint64_t>(world.attack_ai_records[shooter].target);
    }
    const auto back = monster_scan(world, target, aimed, origin, kScanRadiusFar, elevation, !straight, scan_attack_flag,
                                   scan_projectile_flag);
    if (!back) return std::unexpected(back.error());
    if (*back && !hostile(**back)) {
      world.monsters[shooter].flags &= ~kAimAvoidsFriendsBit;
      return false;
    }
  }

  if ((attack_flags & kAttackAvoidsFriends) != 0) {
    const auto [own, enemy] =
        team_weights_near(world, shooter, projectile.damage_radius_low, projectile.damage_radius_delta, aimed);
    if (enemy < 3u * own) {
      const bool avoids = (world.monsters[shooter].flags & kAimAvoidsFriendsBit) != 0;
      if (avoids) give_engine_order(world, shooter, kOrderSpareFriends, world.monsters[shooter].x, world.monsters[shooter].y);
      return avoids;
    }
  }
  return true;
}

std::pair<std::uint32_t, std::uint32_t> team_weights_near(const EngineWorld& world, std::uint64_t monster,
                                                          std::int16_t a, std::int16_t b, const WorldPoint& point) {
  const std::int32_t e = (std::int32_t{static_cast<std::int16_t>(a + b)} + 512) >> 9;
  const std::int32_t last_column = world.terrain->width - 1;
  const std::int32_t last_row = world.terrain->height - 1;
  const std::int32_t x0 = std::clamp((point.x >> 9) - e, 0, std::max(last_column, 0));
  const std::int32_t x1 = std::clamp((point.x >> 9) + e, 0, std::max(last_column, 0));
  const std::int32_t y0 = std::clamp((point.y >> 9) - e, 0, std::max(last_row, 0));
  const std::int32_t y1 = std::clamp((point.y >> 9) + e, 0, std::max(last_row, 0));
  const std::int16_t team = world.monsters.at(monster).team;
  std::uint32_t own = 0;
  std::uint32_t enemy = 0;
  for (std::uint64_t i = 0; i < world.monsters.size(); ++i) {
    const Monster& m = world.monsters[i];
    const std::int32_t cx = m.x >> 9;
    const std::int32_t cy = m.y >> 9;
    if (m.id == 0 || cx < x0 || cx > x1 || cy < y0 || cy > y1) continue;
    if ((monster_cell_item(world, i).flags & kCellItemUncounted) != 0) continue;
    const auto weight = static_cast<std::uint32_t>(std::int32_t{m.area_weight});
    if (m.team != team && !teams_are_allied(world, team, m.team)) {
      enemy += weight;
    } else {
      own += weight;
    }
  }
  return {own, enemy};
}

// Completed by the thrown-aim solver: until then no thrown aim is handled here, and the aim
// goes on as for any other falling shot.
ThrownAim solve_thrown_aim(const WorldPoint&, const WorldPoint&, const WorldPoint&, std::uint16_t, std::int16_t,
                           std::int16_t, std::int16_t) {
  return ThrownAim{};
}

EngineResult<bool> trajectory_test(const EngineWorld& world, const WorldPoint& origin, const WorldPoint& aimed,
                                   std::uint16_t elevation, std::uint8_t check_bit, std::int16_t gravity) {
  return attack_path_blocked_by_terrain(world, origin, aimed, elevation, check_bit != 0, gravity);
}

EngineResult<LineHits> line_test(const EngineWorld& world, const WorldPoint& origin, const WorldPoint& aimed,
                                 std::uint16_t elevation, std::uint8_t flag) {
  const auto hits = attack_path_hits_model(world, origin, aimed, elevation, flag != 0);
  if (!hits) return std::unexpected(hits.error());
  return LineHits{hits->first, hits->second};
}

EngineResult<std::optional<ScanHit>> monster_scan(const EngineWorld& world, std::optional<std::uint64_t> ignored,
                                                  const WorldPoint& from, const WorldPoint& to, std::int32_t radius,
                                                  std::uint16_t elevation, bool arcs, bool attack_flag,
                                                  bool projectile_flag) {
  const ObstacleHit hit = first_obstacle_on_path(world, ignored, from, to, radius, elevation, arcs, attack_flag,
                                                 projectile_flag ? 1 : 0);
  if (!hit.found) return std::optional<ScanHit>();
  const ObstacleShape& shape = hit.shape;
  ScanHit found;
  found.position = WorldPoint{shape.x, shape.y, shape.base_height};
  found.size = shape.radius;
  found.is_monster = shape.kind == kCellItemMonster && shape.word_c >= 0 &&
                     static_cast<std::uint64_t>(shape.word_c) < world.monsters.size();
  found.monster = found.is_monster ? static_cast<std::uint64_t>(shape.word_c) : 0;
  return std::optional<ScanHit>(found);
}

// Completed by the attack AI's orders.
void give_engine_order(EngineWorld&, std::uint64_t, std::uint16_t, std::int32_t, std::int32_t) {}

}  // namespace tamarack::sim
