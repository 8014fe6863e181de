#include "tamarack/sim/monster_attacks.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/artifact_switch.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/carried_use.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/monster_commands.hpp"
#include "tamarack/sim/monster_damage.hpp"
#include "tamarack/sim/monster_modes.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/world_geometry.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {
namespace {

using math::asr_i32;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

// First flag word.
constexpr std::uint32_t kAttackerRepeats = 0x1;
constexpr std::uint32_t kAttackerTargetsMonster = 0x8;
constexpr std::uint32_t kAttackerTargetsPoint = 0x10;
constexpr std::uint32_t kAttackerTargetBits = 0x18;
constexpr std::uint32_t kAttackerInFront = 0x1000;
constexpr std::uint32_t kAttackerReleased = 0x2000;
constexpr std::uint32_t kAttackerFallBack = 0x8000;
constexpr std::uint32_t kAttackerAimFailed = 0x10000;
constexpr std::uint32_t kAttackerNoSecondTry = 0x200000;
constexpr std::uint32_t kAttackerQueuedBit = 0x800000;
// Second flag word.
constexpr std::uint32_t kAttackerTargetMoving = 0x1;
constexpr std::uint32_t kAttackerClearsThird = 0x4;
constexpr std::uint32_t kAttackerKeepsDirectTarget = 0x400;
constexpr std::uint32_t kAttackerReleaseMark = 0x8000;
constexpr std::uint32_t kAttackerHeldRelease = 0x40000;
constexpr std::uint32_t kAttackerQueuedSource = 0x4000000;
// Third flag word.
constexpr std::uint32_t kAttackerDirectBlocked = 0x80;
constexpr std::uint32_t kTargetBlocksDirect = 0x1000;

constexpr std::uint16_t kAttackNoIndex = 0xFFFF;
constexpr std::uint16_t kAttackNoTarget = 0xFFFF;
constexpr std::uint8_t kAttackerHasAttacked = 0x80;
constexpr std::uint64_t kAmmunitionMaximumAt = 532;
constexpr std::uint64_t kAmmunitionProjectileAt = 492;
constexpr std::uint64_t kCloseRangeByteAt = 82;
constexpr std::uint8_t kAttackingMode = 7;
constexpr std::uint8_t kAfterThrowMode = 6;
constexpr std::uint8_t kSetArgument = 2;

std::int32_t attack_cos(std::uint16_t angle) noexcept { return trig_table().cosine[trig_index(angle)]; }
std::int32_t attack_sin(std::uint16_t angle) noexcept { return trig_table().sine[trig_index(angle)]; }

EngineError attack_monster_error(const Monster& m, std::string_view text, std::uint32_t site) {
  return EngineError{fmt::format("monster {}: {}", m.id, text), site};
}

// The rounded root of dx² + dy², the sum taken in 32 bits.
std::int32_t attack_flat_distance(std::int32_t dx, std::int32_t dy) {
  const auto sum = static_cast<std::uint32_t>(wrap_add_i32(wrap_mul_i32(dx, dx), wrap_mul_i32(dy, dy)));
  return static_cast<std::int32_t>(rounded_root(sum));
}

// The monster's ammunition maximum: the 'mons' word at 532 of a tag longer than 533 bytes.
std::int32_t attack_ammunition_maximum(const MonsterDefinition& definition) noexcept {
  return definition.raw.size() > kAmmunitionMaximumAt + 1 ? definition_tag_be16(definition, kAmmunitionMaximumAt) : 0;
}

// The re-switch after a throw, with the mover back in its slot meanwhile (a change of definition
// works on the model there).
EngineResult<void> attack_carried_settle(EngineWorld& world, std::uint64_t monster, MovementModel& mover, EngineRng rng) {
  auto& slots = world.monster_motion_records;
  if (slots.size() <= monster) slots.resize(monster + 1);
  slots[monster] = std::move(mover);
  EngineWorldHost host(world, rng);
  auto settled = reswitch_after_hand_change(world, monster, host);
  if (slots[monster]) {
    mover = std::move(*slots[monster]);
    slots[monster].reset();
  }
  return settled;
}

// What a launch made: the new projectile's id, and whether one was made.
struct AttackLaunched {
  std::uint32_t projectile = 0;
  bool made = false;
};

// The world side makes the projectile with the whole world: the pending map actions and the
// mover go to it for the call and come back.
EngineResult<AttackLaunched> attack_launch_projectile(EngineHookContext& context, MovementModel& mover,
                                                      const ProjectileRequest& request) {
  if (context.host == nullptr) {
    return std::unexpected(attack_monster_error(context.monster_record(), "a projectile launch without a world",
                                                kLaunchWithoutWorldSite));
  }
  std::optional<MapActions> pending;
  if (context.pending != nullptr) pending = std::move(*context.pending);
  std::optional<MovementModel> state = std::move(mover);
  DetachedRun run{context.world, context.rng, pending, 0, context.monster, state};
  auto made = context.host->create_projectile(run, request);
  if (context.pending != nullptr && pending) *context.pending = std::move(*pending);
  if (state) mover = std::move(*state);
  if (!made) return std::unexpected(std::move(made.error()));
  return AttackLaunched{made->value_or(0), made->has_value()};
}

}  // namespace

std::int16_t current_attack_index(const Monster& m) noexcept {
  if (m.motion_mode != kAttackTurnMode && m.motion_mode != kAttackReleaseMode) return -1;
  return static_cast<std::int16_t>(static_cast<std::int8_t>(m.mode_state));
}

namespace {

// Whether the current attack repeats at its target (first flag word 0x1, or an attack at the
// point in front).
EngineResult<bool> attack_repeats(const EngineWorld& world, std::uint64_t monster) {
  const Monster& m = world.monsters[monster];
  if ((m.flags & kAttackerRepeats) != 0) return true;
  const auto current = get_monster_attack_definition(world, monster, static_cast<std::uint16_t>(current_attack_index(m)));
  if (!current) return std::unexpected(std::move(current.error()));
  return current->kind != kAttackKindEmpty && (current->flags & kAttackPointInFront) != 0;
}

// What one run of an attack step carries from stage to stage.
struct AttackRun {
  EngineHookContext& context;
  MovementModel& mover;
  std::uint64_t monster;
  std::uint16_t attack_index;
  AttackStep step;
  AttackDefinition attack;
  AttackRecoveryWords recovery;
  std::int32_t ammunition_maximum = 0;
  std::optional<AttackProjectileEntry> entry;
  bool projectile_attack = false;
  std::uint16_t sequence = 0;

  Monster& m() const { return context.monster_record(); }
  AttackAiState& record() const { return attack_ai_state_mut(context.world, monster); }
};

EngineResult<bool> attack_finish(AttackRun& run, bool released) {
  const auto recovered = add_attack_recovery(run.context, run.mover, run.attack, run.recovery);
  if (!recovered) return std::unexpected(std::move(recovered.error()));
  return finish_monster_attack(run.context.world, run.monster, static_cast<std::int16_t>(run.mover.attack_word),
                               run.attack.flags, run.attack.flags2, true, *recovered, released);
}

// The begin is committed: the mover faces the shot, the aim is stored and the attack animation
// starts.
EngineResult<bool> attack_commit_begin(AttackRun& run, std::uint16_t facing, std::uint16_t elevation,
                                       std::int16_t flight_time) {
  // The turn of the attacking mode aims at the ordered facing: both face the shot.
  run.mover.facing = facing;
  run.mover.heading = facing;
  run.m().flags &= ~(kAttackerReleased | kAttackerFallBack);
  AttackAiState& record = run.record();
  record.flight_time = flight_time;
  record.elevation = elevation;
  if (auto started = start_monster_mode(run.context, tick_engine_hooks(), run.mover, kAttackingMode, kSetArgument,
                                        static_cast<std::uint8_t>(run.attack_index));
      !started) {
    return std::unexpected(std::move(started.error()));
  }
  return attack_finish(run, false);
}

// The release: the projectile leaves from `origin` toward `point` with the facing and elevation
// given (step Forced turns them at random first).
EngineResult<bool> attack_release(AttackRun& run, std::uint16_t facing, std::uint16_t elevation, const WorldPoint& origin,
                                  const WorldPoint& point) {
  EngineWorld& world = run.context.world;
  const EngineRng rng = run.context.rng;
  const bool forced = run.step == AttackStep::Forced;
  run.record().aim_point = PathPoint{};

  bool released = false;
  bool skipped = (run.m().flags & kAttackerReleased) != 0;
  if (!skipped) skipped = engine_random(rng, kAttackSkipDrawSite) < run.attack.skip_chance;
  if (!skipped) {
    const AttackAiState& record = run.record();
    auto factor = static_cast<std::int32_t>(static_cast<std::int16_t>(record.velocity_factor));
    const std::uint16_t t = static_cast<std::uint16_t>(record.target);
    const std::int16_t carried = record.object_in_hand;
    Monster& m = run.m();
    m.flags |= kAttackerReleased;
    m.flags2 &= ~kAttackerReleaseMark;
    const std::uint32_t parent = (run.attack.flags & kAttackCarriedProjectile) != 0
                                     ? static_cast<std::uint32_t>(static_cast<std::int32_t>(carried))
                                     : m.body.model_handle;

    std::uint16_t target = kAttackNoTarget;
    bool launch = run.attack.kind == kAttackKindProjectile && run.entry.has_value();
    common::TagId projectile = run.attack.projectile_id;
    bool ammunition_shot = false;
    if (forced) {
      const std::int32_t half = factor >> 1;
      if (half != 0) {
        const auto drawn = engine_random_modulo(rng, kForcedFactorDrawSite, half);
        if (!drawn) return std::unexpected(std::move(drawn.error()));
        factor = half + *drawn;
      }
      elevation = static_cast<std::uint16_t>(elevation + 4096 - (engine_random(rng, kForcedElevationDrawSite) & 0x1FFF));
      facing = static_cast<std::uint16_t>(facing + 4096 - (engine_random(rng, kForcedFacingDrawSite) & 0x1FFF));
      if ((run.attack.flags & kAttackCountsShots) != 0) {
        ammunition_shot = true;
        const MonsterDefinition& definition = monster_definition(world, run.monster);
        const std::optional<common::TagId> ammunition = read_tag_ref(definition.raw, kAmmunitionProjectileAt);
        launch = ammunition.has_value();
        if (ammunition) {
          if (world.tag_tables.projectiles.find(*ammunition) == nullptr) {
            return std::unexpected(attack_monster_error(
                run.m(), fmt::format("ammunition projectile {} is not in the catalog", common::fourcc_display(*ammunition)),
                kAmmunitionNotInCatalogSite));
          }
          projectile = *ammunition;
        }
      }
    } else if ((m.flags & kAttackerFallBack) == 0) {
      if ((m.flags & kAttackerTargetBits) == kAttackerTargetsMonster) target = t;
      if (!run.projectile_attack) target = static_cast<std::uint16_t>(run.monster);
      if (run.projectile_attack && run.entry && (run.entry->flags & kProjectileDirectFire) != 0 &&
          (m.flags & kAttackerTargetsPoint) == 0 && t != kAttackNoTarget && t < world.monsters.size() &&
          world.monsters[t].id != 0 && (m.flags2 & kAttackerKeepsDirectTarget) != 0) {
        target = t;
      }
    }
    {
      const Monster& now = run.m();
      if (run.entry && (run.entry->flags & kProjectileLightning) != 0 && (now.flags & kAttackerFallBack) != 0 &&
          (now.flags & kAttackerTargetsMonster) != 0) {
        target = kAttackNoTarget;
      }
    }

    const std::int32_t h = asr_i32(wrap_mul_i32(factor, attack_cos(elevation)), 14);
    std::array<std::int16_t, 3> direction{
        static_cast<std::int16_t>(asr_i32(wrap_mul_i32(h, attack_cos(facing)), 14)),
        static_cast<std::int16_t>(asr_i32(wrap_mul_i32(h, attack_sin(facing)), 14)),
        static_cast<std::int16_t>(asr_i32(wrap_mul_i32(factor, attack_sin(elevation)), 14))};

    if (run.attack.inaccuracy != 0) {
      const auto skill = monster_attack_level(world, run.monster);
      if (!skill) return std::unexpected(std::move(skill.error()));
      const std::int32_t e = run.attack.inaccuracy -
                             static_cast<std::int16_t>(wrap_mul_i32(*skill, run.attack.accuracy_skill_step));
      if (e > 0) {
        const auto c = static_cast<std::uint32_t>(2 * e + 1);
        for (const std::uint32_t site : {kAttackInaccuracyXDrawSite, kAttackInaccuracyYDrawSite, kAttackInaccuracyZDrawSite}) {
          const auto error = static_cast<std::int32_t>((engine_random(rng, site) * c) >> 16) - e;
          const std::size_t k = site - kAttackInaccuracyXDrawSite;
          direction[k] = static_cast<std::int16_t>(direction[k] + error);
        }
      }
    }

    AttackLaunched launched;
    if (launch) {
      ProjectileRequest request;
      request.definition = projectile;
      request.point = origin;
      request.parent_object = parent;
      request.target_point = point;
      request.flags = kRequestTargetPoint;
      request.direction = direction;
      request.facing = facing;
      request.elevation = elevation;
      request.ownership = 256;
      request.owner = static_cast<std::uint16_t>(run.monster);
      request.parent_record = kNoRequestIndex;
      request.target = target;
      const auto made = attack_launch_projectile(run.context, run.mover, request);
      if (!made) return std::unexpected(std::move(made.error()));
      launched = *made;
    }
    const bool keeps_counter = ammunition_shot && world.gameplay_version >= 1301;

    const auto used = spend_carried_charge(world, run.monster, static_cast<std::uint8_t>(current_attack_index(run.m())));
    if (!used) return std::unexpected(std::move(used.error()));
    if (*used || (run.attack.flags & kAttackCarriedProjectile) != 0) {
      const auto thrown = release_launched_object(world, run.monster, launched.made,
                                                  static_cast<std::int32_t>(launched.projectile));
      if (!thrown) return std::unexpected(std::move(thrown.error()));
      if (*thrown) {
        if (auto started = start_monster_mode(run.context, tick_engine_hooks(), run.mover, kAfterThrowMode, kSetArgument, 0);
            !started) {
          return std::unexpected(std::move(started.error()));
        }
      }
      if (auto settled = attack_carried_settle(world, run.monster, run.mover, rng); !settled) {
        return std::unexpected(std::move(settled.error()));
      }
    }

    AttackAiState& after = run.record();
    if ((run.attack.flags & kAttackCountsShots) != 0) {
      if (run.attack.shot_step >= 0) {
        after.shot_counter = static_cast<std::uint8_t>(after.shot_counter - 1);
      } else if (after.shot_counter == 0 && !keeps_counter) {
        after.shot_counter = static_cast<std::uint8_t>(-run.attack.shot_step);
      }
    }
    after.engine_value |= kAttackerHasAttacked;
    const std::int32_t ammunition = after.charge;
    if (run.attack.ammunition_cost > 0) {
      after.charge = static_cast<std::int16_t>(std::max(ammunition - run.attack.ammunition_cost, 0));
    } else if (run.attack.ammunition_cost < 0 && ammunition < run.ammunition_maximum) {
      after.charge = static_cast<std::int16_t>(std::min(ammunition - run.attack.ammunition_cost, run.ammunition_maximum));
    }
    Monster& now = run.m();
    now.flags2 &= ~0x08000200u;
    now.flags &= (now.flags & kAttackerTargetsMonster) != 0 ? ~0x10u : ~0x19u;
    released = true;
  }

  Monster& m = run.m();
  if ((m.flags2 & kAttackerHeldRelease) != 0 && released) {
    m.flags2 &= ~kAttackerHeldRelease;
    m.flags = (m.flags & ~0x103Bu) | 0x1022u;
  }
  return attack_finish(run, released);
}

// The fall-back release: the stored elevation and the mover's own facing.
EngineResult<bool> attack_fall_back(AttackRun& run, const WorldPoint& origin, const WorldPoint& point) {
  const std::uint16_t elevation = run.record().elevation;
  return attack_release(run, run.mover.facing, elevation, origin, point);
}

// An attack at the point in front of the monster, at the attack's range.
EngineResult<bool> attack_in_front(AttackRun& run) {
  EngineWorld& world = run.context.world;
  run.m().flags |= kAttackerInFront;
  const std::uint16_t facing = run.mover.facing;
  const std::uint32_t sequence = run.step == AttackStep::Begin ? run.sequence : run.m().body.sequence_index;
  const WorldPoint origin = monster_key_point_position(world, run.monster, run.mover.x, run.mover.y, sequence, facing);
  WorldPoint point{wrap_add_i32(origin.x, asr_i32(wrap_mul_i32(run.attack.maximum_range, attack_cos(facing)), 14)),
                   wrap_add_i32(origin.y, asr_i32(wrap_mul_i32(run.attack.maximum_range, attack_sin(facing)), 14)), origin.z};
  const Terrain* terrain = world.terrain.get();
  const std::int32_t width = terrain != nullptr ? terrain->width : 0;
  const std::int32_t height = terrain != nullptr ? terrain->height : 0;
  if (point.x >= 0 && point.y >= 0 && std::int64_t{point.x} < std::int64_t{width} * 512 &&
      std::int64_t{point.y} < std::int64_t{height} * 512) {
    point.z = surface_height_at(world, point.x, point.y, HeightKind::Surface);
  }
  if (run.step != AttackStep::Begin) {
    if (run.projectile_attack) return attack_fall_back(run, origin, point);
    return attack_release(run, facing, 0, origin, point);
  }
  if (run.projectile_attack) {
    promote_queued_target(world, run.monster);
    return false;
  }
  return attack_commit_begin(run, run.mover.heading, 0, 0);
}

// The point a projectile attack aims at: the target point, or the target monster at three
// quarters of its height (or its key point), led by its motion.
EngineResult<WorldPoint> attack_target_point(AttackRun& run) {
  EngineWorld& world = run.context.world;
  const std::uint64_t i = run.monster;
  const AttackAiState* record = attack_ai_record(world, i);
  const Monster& m = run.m();
  WorldPoint point;
  if ((m.flags & kAttackerTargetsPoint) != 0) {
    if (record != nullptr) point = WorldPoint{record->target_point.x, record->target_point.y, record->target_point_height};
  } else {
    const std::int16_t t = record != nullptr ? record->target : -1;
    if (t < 0 || static_cast<std::uint64_t>(t) >= world.monsters.size()) {
      return std::unexpected(attack_monster_error(m, "no target +0x62", kAttackWithoutTargetSite));
    }
    const Monster& target = world.monsters[static_cast<std::uint64_t>(t)];
    point = static_cast<std::uint64_t>(t) == i ? WorldPoint{run.mover.x, run.mover.y, target.body.height}
                                               : WorldPoint{target.x, target.y, target.body.height};
    const std::span<const SequenceEntry> table = sequence_table_entry(world, target.body.collection_id);
    if ((run.attack.flags & kAttackAimsAtKeyPoint) != 0) {
      if (const auto key = sequence_key_point(target.body, table)) point.z = wrap_sub_i32(point.z, (*key)[2]);
    } else if (!table.empty()) {
      const SequenceEntry& entry = table[target.body.sequence_index < table.size() ? target.body.sequence_index : 0];
      const std::int32_t span = asr_i32(wrap_mul_i32(entry.key_values[2] - entry.key_values[1], target.body.scale), 8);
      point.z = wrap_add_i32(point.z, wrap_mul_i32(span / 4, 3));
    }
    std::int32_t lead = 0;
    if ((run.attack.flags & kAttackLeadsTarget) != 0 && record != nullptr &&
        ((m.flags & kAttackerTargetsMonster) == 0 || (target.flags2 & kAttackerTargetMoving) != 0)) {
      lead = record->flight_time;
    }
    if (lead > 0) {
      const auto dx = static_cast<std::int16_t>(target.body.motion_value_a & 0xFFFF);
      const auto dy = static_cast<std::int16_t>(static_cast<std::uint32_t>(target.body.motion_value_a) >> 16);
      point.x = wrap_add_i32(point.x, wrap_mul_i32(lead, dx));
      point.y = wrap_add_i32(point.y, wrap_mul_i32(lead, dy));
    }
  }
  if (run.entry && (run.entry->flags & kProjectileLightning) != 0 && (m.flags & kAttackerTargetsMonster) != 0) {
    if (run.step == AttackStep::Release) {
      const PathPoint stored = record != nullptr ? record->aim_point : PathPoint{};
      if ((m.flags & kAttackerFallBack) != 0 && stored.x != 0 && stored.y != 0) {
        point.x = stored.x;
        point.y = stored.y;
      }
    } else if (run.step == AttackStep::Begin) {
      run.record().aim_point = PathPoint{point.x, point.y};
    }
  }
  return point;
}

// Steps 13 to 17 of a projectile attack at a target: point, facing, aim, then the begin's
// commit or the release.
EngineResult<bool> attack_at_target(AttackRun& run) {
  EngineWorld& world = run.context.world;
  const std::uint64_t i = run.monster;
  auto aimed = attack_target_point(run);
  if (!aimed) return std::unexpected(std::move(aimed.error()));
  WorldPoint point = *aimed;

  const std::int32_t dx = wrap_sub_i32(point.x, run.mover.x);
  const std::int32_t dy = wrap_sub_i32(point.y, run.mover.y);
  std::uint16_t facing = dx != 0 || dy != 0 ? math::math_arctan2(dx, dy) : run.mover.facing;
  const std::uint32_t sequence = run.step == AttackStep::Begin ? run.sequence : run.m().body.sequence_index;
  const WorldPoint origin = monster_key_point_position(world, i, run.mover.x, run.mover.y, sequence, facing);
  if (run.step == AttackStep::Release && (point.x != origin.x || point.y != origin.y)) {
    facing = math::math_arctan2(wrap_sub_i32(point.x, origin.x), wrap_sub_i32(point.y, origin.y));
  }

  const AttackProjectileEntry& entry = *run.entry;
  const AttackProjectileValues values{entry.projectile, entry.flags, entry.speed, entry.damage_radius_low,
                                      entry.damage_radius_delta};
  AttackAim aim;
  if ((entry.flags & kProjectileDirectFire) != 0) {
    aim = AttackAim{0, true, 0};
    if ((run.attack.flags & kAttackPointInFront) == 0) {
      const Monster& m = run.m();
      const AttackAiState* record = attack_ai_record(world, i);
      const std::int16_t t = record != nullptr ? record->target : -1;
      const bool blocked = (m.flags & kAttackerTargetsMonster) != 0 && (m.flags3 & kAttackerDirectBlocked) != 0 &&
                           t >= 0 && static_cast<std::uint64_t>(t) < world.monsters.size() &&
                           (world.monsters[static_cast<std::uint64_t>(t)].flags3 & kTargetBlocksDirect) != 0;
      if (attack_flat_distance(dx, dy) > run.attack.maximum_range || blocked) aim.good = false;
    }
  } else {
    const WorldPoint position{run.mover.x, run.mover.y, run.m().body.height};
    const AttackAimValues attack_values{run.attack.flags, run.attack.velocity_factor, run.attack.velocity_factor_spread};
    auto solved = aim_attack(run.context, i, run.step, attack_values, values, position, origin, point);
    if (!solved) return std::unexpected(std::move(solved.error()));
    aim = *solved;
  }

  const std::uint32_t before = run.m().flags;
  if (!aim.good) {
    run.m().flags |= kAttackerAimFailed;
    const bool fires_anyway = (run.attack.flags & kAttackFiresOnFailedAim) != 0;
    if (run.step == AttackStep::Release) {
      if (!fires_anyway || (before & (kAttackerNoSecondTry | kAttackerFallBack)) != 0) return attack_fall_back(run, origin, point);
      return attack_release(run, facing, aim.elevation, origin, point);
    }
    if (!fires_anyway || (before & kAttackerNoSecondTry) != 0) {
      promote_queued_target(world, i);
      return false;
    }
  } else if (run.step == AttackStep::Release) {
    if ((before & kAttackerFallBack) != 0) return attack_fall_back(run, origin, point);
    return attack_release(run, facing, aim.elevation, origin, point);
  }

  if ((entry.flags & kProjectileDirectFire) == 0) {
    const auto clear = check_line_of_fire(run.context, run.mover, run.attack.flags, values, origin, point, aim.elevation);
    if (!clear) return std::unexpected(std::move(clear.error()));
    if (!*clear) {
      promote_queued_target(world, i);
      return false;
    }
  }
  return attack_commit_begin(run, facing, aim.elevation, aim.flight_time);
}

}  // namespace

AttackRecoveryWords definition_recovery_words(const MonsterDefinition&) noexcept { return AttackRecoveryWords{}; }

EngineResult<bool> execute_monster_attack(EngineHookContext& context, MovementModel& mover, std::uint16_t attack_index,
                                          AttackStep step) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  if (i >= world.monsters.size()) common::broken_invariant("execute_monster_attack: monster past the list");
  if (attack_index == kAttackNoIndex) return false;

  const auto found = get_monster_attack_definition(world, i, attack_index);
  if (!found) return std::unexpected(found.error());
  if (found->kind == kAttackKindEmpty) return std::unexpected(attack_monster_error(world.monsters[i], "sub_51c420 without attacks", kAttackWithoutAttacksSite));
  const MonsterDefinition& definition = monster_definition(world, i);
  AttackRun run{context, mover, i, attack_index, step, *found, definition_recovery_words(definition),
                attack_ammunition_maximum(definition)};

  {
    Monster& m = run.m();
    const AttackAiState* record = attack_ai_record(world, i);
    const bool self_attack =
        ((m.flags & kAttackerTargetsMonster) != 0 && record != nullptr && record->target == static_cast<std::int16_t>(i)) ||
        (run.attack.flags & kAttackPointInFront) != 0;
    if ((m.flags2 & kAttackerClearsThird) != 0) {
      m.flags3 &= ~0x30200000u;
      m.flags2 &= ~0x1Cu;
    }
    if (step == AttackStep::Forced && (m.flags & kAttackerReleased) != 0) return false;

    if ((run.attack.flags & kAttackCarriedProjectile) != 0 && record != nullptr && record->object_in_hand != -1) {
      const auto carried = set_carried_attack(world, i, attack_index);
      if (!carried) return std::unexpected(carried.error());
      run.attack.projectile_id = *carried;
      run.attack.kind = kAttackKindProjectile;
    }

    auto entry = attack_projectile(world, run.attack);
    if (!entry) return std::unexpected(std::move(entry.error()));
    run.entry = *entry;
    if (run.entry && !self_attack) {
      if (step == AttackStep::Begin && (run.m().flags & kAttackerTargetBits) == 0) return false;
      run.projectile_attack = true;
    } else {
      run.m().flags &= ~kAttackerFallBack;
    }
  }

  std::array<std::int16_t, 4> offered{};
  std::uint32_t count = 0;
  for (const AttackSequencePair& pair : run.attack.pairs) {
    if ((pair.mask & 1) != 0 && pair.sequence != -1) offered[count++] = pair.sequence;
  }
  const std::uint32_t drawn = engine_random(context.rng, kAttackSequenceDrawSite);
  run.sequence = count != 0 ? static_cast<std::uint16_t>(offered[drawn % count]) : 0;

  if (step == AttackStep::Begin) {
    std::int32_t factor = run.attack.velocity_factor;
    if (run.attack.velocity_factor_spread > 0) {
      const std::uint32_t r = engine_random(context.rng, kAttackSpreadDrawSite);
      factor += static_cast<std::int32_t>((static_cast<std::uint32_t>(run.attack.velocity_factor_spread) * r) >> 16);
    }
    run.record().velocity_factor = static_cast<std::uint16_t>(factor);
  }

  if (run.projectile_attack && step != AttackStep::Forced && (run.m().flags & kAttackerTargetBits) != 0) {
    return attack_at_target(run);
  }
  return attack_in_front(run);
}

EngineResult<bool> add_attack_recovery(EngineHookContext& context, MovementModel& mover,
                                       const AttackDefinition& attack, const AttackRecoveryWords& recovery) {
  const std::uint64_t i = context.monster;
  if (context.monster_record().id == 0) return false;
  if ((attack.flags2 & kAttack2NoRecovery) != 0) return true;
  std::int32_t added = 0;
  if (recovery.switch_byte == 0) {
    const auto skill = monster_attack_level(context.world, i);
    if (!skill) return std::unexpected(skill.error());
    const std::uint32_t r = engine_random(context.rng, kRecoveryDrawSite);
    added = wrap_add_i32(wrap_sub_i32(attack.recovery, wrap_mul_i32(*skill, attack.recovery_skill_step)),
                         static_cast<std::int32_t>((r * 3) >> 15));
  } else {
    std::int32_t extra = 0;
    if (recovery.high > recovery.low) {
      const std::uint32_t r = engine_random(context.rng, kRecoveryPairDrawSite);
      extra = static_cast<std::int32_t>((static_cast<std::int64_t>(recovery.high - recovery.low) * r) >> 16);
    }
    const auto skill = monster_attack_level(context.world, i);
    if (!skill) return std::unexpected(skill.error());
    added = wrap_add_i32(extra, wrap_sub_i32(attack.recovery, wrap_mul_i32(*skill, attack.recovery_skill_step)));
  }
  mover.countdown = static_cast<std::int16_t>(static_cast<std::uint16_t>(mover.countdown) + static_cast<std::uint32_t>(added));
  return true;
}

EngineResult<bool> finish_monster_attack(EngineWorld& world, std::uint64_t monster, std::int16_t repeat_counter,
                                         std::uint16_t attack_flags, std::uint16_t flags2, bool went_ahead,
                                         bool recovery_answer, bool released) {
  if (monster >= world.monsters.size()) common::broken_invariant("finish_monster_attack: monster past the list");
  {
    const Monster& m = world.monsters[monster];
    const AttackAiState* record = attack_ai_record(world, monster);
    const std::int16_t t = record != nullptr ? record->target : -1;
    if (went_ahead && (m.flags & kAttackerTargetsMonster) != 0 && t >= 0 &&
        static_cast<std::uint64_t>(t) < world.monsters.size()) {
      const auto target = static_cast<std::uint64_t>(t);
      const std::int16_t other = world.monsters[target].team;
      if (other != m.team && monsters_are_friendly(world, monster, target)) {
        const bool spared = (attack_flags & kAttackSparesAlliance) != 0 && (flags2 & kAttack2SparesAlliance) != 0 &&
                            world.gameplay_version >= 1300;
        if (!spared) apply_alliance_command(world, m.team, other, false);
      }
    }
  }
  if (recovery_answer && released) {
    const Monster& m = world.monsters[monster];
    if (current_attack_index(m) == -1) {
      promote_queued_target(world, monster);
    } else {
      const auto repeats = attack_repeats(world, monster);
      if (!repeats) return std::unexpected(std::move(repeats.error()));
      const std::uint32_t flags = world.monsters[monster].flags;
      if (!(*repeats && repeat_counter >= 2 && (flags & kAttackerFallBack) == 0)) promote_queued_target(world, monster);
    }
  }
  return went_ahead;
}

void promote_queued_target(EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.attack_ai_records.size() || monster >= world.monsters.size()) return;
  AttackAiState& record = world.attack_ai_records[monster];
  if (record.ordered_target == -1) return;
  record.target = record.ordered_target;
  record.ordered_target = -1;
  Monster& m = world.monsters[monster];
  m.flags = (m.flags & ~kAttackerQueuedBit) | ((m.flags2 & kAttackerQueuedSource) != 0 ? kAttackerQueuedBit : 0u);
  m.flags2 &= ~kAttackerQueuedSource;
}

bool update_close_range_flag(EngineWorld& world, std::uint64_t monster, std::int32_t distance) {
  if (monster >= world.monsters.size()) common::broken_invariant("update_close_range_flag: monster past the list");
  const MonsterDefinition& definition = monster_definition(world, monster);
  // The definition reader has not named the gate byte yet: until it does the gate reads clear.
  return apply_close_range_flag(world, monster, distance, false, definition_traits(definition).rule_word);
}

bool apply_close_range_flag(EngineWorld& world, std::uint64_t monster, std::int32_t distance, bool gate,
                            std::uint32_t definition_word) {
  if (!gate) return false;
  const MonsterDefinition& definition = monster_definition(world, monster);
  const std::int32_t c =
      definition.raw.size() > kCloseRangeByteAt ? static_cast<std::int8_t>(definition.raw[kCloseRangeByteAt]) : 0;
  const std::int32_t version = world.gameplay_version;
  Monster& m = world.monsters[monster];
  const bool near = distance < c * 512;
  const bool applies = version < 1601 || (version <= 1709 && (definition_word & 0x20000000u) != 0) ||
                       (version >= 1710 && (definition_word & 0x80000000u) == 0) ||
                       (m.flags & kAttackerTargetsMonster) != 0 || distance < c * 128;
  if (near && applies) {
    m.flags2 |= kAttackerKeepsDirectTarget;
  } else if (m.motion_mode != 15 && m.motion_mode != 16) {
    m.flags2 &= ~kAttackerKeepsDirectTarget;
  }
  return true;
}

EngineResult<void> run_engine_model_step(EngineHookContext& context, MovementModel* mover) {
  if (mover == nullptr) return std::unexpected(EngineError{"sub_5178b0 without the engine model", kEngineModelStepSite});
  return tick_engine_hooks().next_mode(context, *mover);
}

EngineResult<void> tick_attack_release(EngineHookContext& context, MovementModel& mover) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  if ((context.monster_record().body.sequence_flags & kSequenceKeyFrame) != 0) {
    const std::int16_t current = current_attack_index(context.monster_record());
    const auto index = static_cast<std::uint16_t>(current);  // -1 is the no-attack index 0xFFFF
    if (auto released = execute_monster_attack(context, mover, index, AttackStep::Release); !released) {
      return std::unexpected(std::move(released.error()));
    }
  }
  const Monster& m = context.monster_record();
  if (m.id == 0 || (m.body.sequence_flags & kSequenceFinished) == 0) return {};
  if (current_attack_index(m) != -1 && (m.flags & kAttackerFallBack) == 0) {
    const auto repeats = attack_repeats(world, i);
    if (!repeats) return std::unexpected(std::move(repeats.error()));
    if (*repeats) {
      const std::uint16_t old = mover.attack_word;
      mover.attack_word = static_cast<std::uint16_t>(old - 1);
      if (old >= 2 && old <= 0x8000) {
        context.monster_record().flags &= ~kAttackerReleased;
        return {};
      }
    }
  }
  if (auto stepped = run_engine_model_step(context, &mover); !stepped) return stepped;
  Monster& now = context.monster_record();
  if ((now.flags2 & kAttackerHeldRelease) != 0) {
    now.flags &= ~0x19u;
    now.flags2 &= ~kAttackerHeldRelease;
  }
  return {};
}

EngineResult<void> tick_attack_countdown(EngineHookContext& context, MovementModel& mover) {
  Monster& m = context.monster_record();
  m.mode_state = static_cast<std::uint8_t>(m.mode_state - 1);
  if (static_cast<std::int8_t>(m.mode_state) >= 0) return {};
  return run_engine_model_step(context, &mover);
}

EngineResult<void> tick_engine_model_step(EngineHookContext& context, MovementModel& mover) {
  if ((context.monster_record().body.sequence_flags & kSequenceFinished) == 0) return {};
  return run_engine_model_step(context, &mover);
}

}  // namespace tamarack::sim
