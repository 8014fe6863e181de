#include "tamarack/sim/step_handlers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/decision_trace.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_services.hpp"
#include "tamarack/sim/hook_bodies.hpp"
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/monster_modes.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/pick_up.hpp"
#include "tamarack/sim/terrain_height.hpp"

namespace tamarack::sim {
namespace {

using math::wrap_sub_i32;

constexpr std::uint32_t kNoTargetSite = 117;
constexpr std::uint32_t kTargetWithoutMoverSite = 118;
constexpr std::uint32_t kPickUpWithoutPointSite = 348;
constexpr std::int32_t kReleaseInSpecialModesVersion = 1501;
constexpr std::int32_t kKeepsBit28Version = 1511;
constexpr std::uint32_t kReplayFlags = kSequenceRestart | kSequenceStartFrame;
constexpr std::uint64_t kAttackCountWord = 136;
constexpr std::uint32_t kDecisionTarget = 4;
constexpr std::int32_t kQuarterTurn = 0x4000;

// The object the monster means to pick up: both 0 without a record.
std::pair<std::uint16_t, std::uint16_t> pickup_target(const EngineWorld& world, std::uint64_t monster) {
  const AttackAiState* record = attack_ai_record(world, monster);
  if (record == nullptr) return {0, 0};
  return {static_cast<std::uint16_t>(record->pick_up_target.object), static_cast<std::uint16_t>(record->pick_up_target.serial)};
}

// The pick-up target's object as the carried-object lists hold it: object id and identifier.
EngineResult<PickUpCandidate> pickup_candidate(const EngineWorld& world, std::uint64_t monster, std::uint16_t object,
                                               std::uint16_t identifier) {
  return find_carried_object(world, monster, static_cast<std::int16_t>(object), static_cast<std::int16_t>(identifier),
                             world.projectile_list.records.view(), world.converted_projectiles);
}

const WorldReference* find_reference(std::span<const WorldReference> references, std::uint16_t identifier,
                                     std::uint16_t kind) {
  const auto found = std::find_if(references.begin(), references.end(), [&](const WorldReference& r) {
    return r.identifier == identifier && r.kind == kind && r.status != kWorldReferenceGone;
  });
  return found == references.end() ? nullptr : &*found;
}

// Decreases the mode value on a finished play; next_mode once it is no longer positive.
EngineResult<bool> count_down_plays(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  Monster& m = context.monster_record();
  if ((m.body.sequence_flags & kSequenceFinished) == 0) return false;
  m.mode_state = static_cast<std::uint8_t>(m.mode_state - 1);
  if (static_cast<std::int8_t>(m.mode_state) > 0) return false;
  if (auto next = hooks.next_mode(context, state); !next) return std::unexpected(next.error());
  return true;
}

// Whether one of the definition's first attacks (as many as its count word names, at most four)
// fires a blockable projectile: such a monster stands still on an odd draw.
EngineResult<bool> wander_vetoed(EngineWorld& world, std::uint64_t monster) {
  const MonsterDefinition& definition = monster_definition(world, monster);
  if (definition.raw.size() < kAttackCountWord + 2) return false;
  const auto count = static_cast<std::int16_t>(definition_tag_be16(definition, kAttackCountWord));
  if (count <= 0) return false;
  const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(count), 4, definition.attacks.size()});
  for (std::size_t k = 0; k < n; ++k) {
    const auto attack = get_monster_attack_definition(world, monster, static_cast<std::uint16_t>(k));
    if (!attack) return std::unexpected(attack.error());
    if (attack->kind == kAttackKindEmpty) continue;
    const auto projectile = attack_projectile(world, *attack);
    if (!projectile) return std::unexpected(projectile.error());
    if (*projectile && ((*projectile)->flags & kProjectileBlockable) != 0) return true;
  }
  return false;
}

}  // namespace

bool within_pick_up_reach(const MonsterActionState& state, std::int32_t x, std::int32_t y) noexcept {
  return math::hypot_saturating(wrap_sub_i32(x, state.x), wrap_sub_i32(y, state.y)) <= kPickUpReach;
}

EngineResult<void> count_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  const auto ended = count_down_plays(context, hooks, state);
  if (!ended) return std::unexpected(ended.error());
  return {};
}

EngineResult<void> repeat_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  if ((context.monster_record().body.sequence_flags & kSequenceFinished) == 0) return {};
  const auto ended = count_down_plays(context, hooks, state);
  if (!ended) return std::unexpected(ended.error());
  if (*ended) return {};
  const std::uint32_t r = engine_random(context.rng, 50);
  Monster& m = context.monster_record();
  const std::span<const SequenceEntry> table = sequence_table_entry(context.world, m.body.collection_id);
  return set_object_sequence_at(m.body, table, m.body.sequence_index, 256 + static_cast<std::int32_t>(r >> 8),
                                kReplayFlags, context.rng);
}

EngineResult<void> pickup_action_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                                      std::span<const WorldReference> references) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  if ((context.monster_record().body.sequence_flags & kSequenceKeyFrame) != 0) {
    const auto [identifier, kind] = pickup_target(world, i);
    const WorldReference* object = find_reference(references, identifier, kind);
    if (object != nullptr && within_pick_up_reach(state, object->x, object->y)) {
      EngineWorldHost host(world, context.rng);
      const auto taken = could_pick_up(world, i, static_cast<std::int16_t>(identifier), static_cast<std::int16_t>(kind), host);
      if (!taken) return std::unexpected(taken.error());
      if (*taken != 0 && hooks.triggers_map_actions(context) && state.arrival_action != kNoArrivalAction) {
        if (auto triggered = hooks.trigger_map_action(context, static_cast<std::int16_t>(state.arrival_action));
            !triggered) {
          return triggered;
        }
      }
    }
  }
  if ((context.monster_record().body.sequence_flags & kSequenceFinished) != 0) return hooks.next_mode(context, state);
  return {};
}

EngineResult<void> pickup_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                               std::span<const WorldReference> references) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  context.monster_record().flags2 &= ~bit(18);
  const auto [identifier, kind] = pickup_target(world, i);
  const auto carried = pickup_candidate(world, i, identifier, kind);
  if (!carried) return std::unexpected(carried.error());
  std::uint32_t decision = 0;
  if (carried->kind != kPickUpNotAvailable) {
    const auto chosen = choose_object_to_pick_up(world, i, *carried);
    if (!chosen) return std::unexpected(chosen.error());
    decision = *chosen;
  }
  if (decision != 0) {
    const WorldReference* object = find_reference(references, identifier, kind);
    if (object == nullptr) {
      return std::unexpected(EngineError{
          fmt::format("monster {}: a pick-up's object without a point", context.monster_record().id),
          kPickUpWithoutPointSite});
    }
    const std::int32_t x = object->x;
    const std::int32_t y = object->y;
    if (auto tracked = hooks.track_target(context, state); !tracked) return tracked;
    context.monster_record().flags &= ~bit(5);
    const auto done = head_toward(context, hooks, state, x, y);
    if (!done) return std::unexpected(done.error());
    if (!*done) return pickup_arrival(context, hooks, state, x, y);
    return {};
  }
  context.monster_record().flags &= ~bit(14);
  if (auto next = hooks.next_mode(context, state); !next) return next;
  context.monster_record().flags |= bit(5);
  if ((context.monster_record().flags & bit(0)) != 0) return follow_target_step(context, hooks, state);
  return follow_path_step(context, hooks, state);
}

EngineResult<void> pickup_arrival(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                                  std::int32_t x, std::int32_t y) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  context.monster_record().flags &= ~(bit(14) | bit(17));
  const auto [identifier, kind] = pickup_target(world, i);
  const auto carried = pickup_candidate(world, i, identifier, kind);
  if (!carried) return std::unexpected(carried.error());
  if (carried->kind != kPickUpNotAvailable) {
    const auto decision = choose_object_to_pick_up(world, i, *carried);
    if (!decision) return std::unexpected(decision.error());
    if (*decision != 0 && within_pick_up_reach(state, x, y)) {
      if (auto started = start_and_record(context, hooks, state, 10, 0, 0); !started) return started;
      clear_velocities(state);
      return {};
    }
  }
  return hooks.next_mode(context, state);
}

EngineResult<void> countdown_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  AttackAiState& record = attack_ai_state_mut(world, i);
  record.countdown = math::wrap_sub_i16(record.countdown, 1);
  if (record.countdown <= 0) {
    Monster& m = context.monster_record();
    if (world.gameplay_version < kKeepsBit28Version) m.flags &= ~bit(28);
    m.flags2 &= ~(bit(3) | bit(8));
    if (m.motion_mode >= 11 && m.motion_mode <= 14 && world.gameplay_version >= kReleaseInSpecialModesVersion) {
      release_attack_state(world, i);
      return {};
    }
    if (auto next = hooks.next_mode(context, state); !next) return next;
    release_attack_state(world, i);
    return {};
  }
  if (context.monster_record().motion_mode != 1) return {};

  if ((context.monster_record().flags & bit(3)) != 0) {
    reset_mode_flags(context.monster_record());
    attack_ai_state_mut(world, i).target = -1;
  }
  bool wanders = true;
  if ((engine_random(context.rng, 79) & 1) != 0) {
    const auto vetoed = wander_vetoed(world, i);
    if (!vetoed) return std::unexpected(vetoed.error());
    wanders = !*vetoed;
  }
  const std::uint32_t direction = engine_random(context.rng, 81);
  const std::size_t row = ((direction + 32) >> 6) & 0x3FF;
  const std::int32_t offset_x = trig_table().cosine[row] >> 5;
  const std::int32_t offset_y = trig_table().sine[row] >> 5;
  const PathPoint point{math::wrap_add_i32(state.x, offset_x), math::wrap_add_i32(state.y, offset_y)};
  const Terrain& terrain = *world.terrain;
  const std::int32_t height = interpolate_surface_height(
      static_cast<std::uint64_t>(std::max(terrain.width, 0)), static_cast<std::uint64_t>(std::max(terrain.height, 0)),
      point.x, point.y, HeightKind::Ground, terrain.width, terrain.heights, terrain.vertex_flags);

  if (wanders) {
    const auto facing = static_cast<std::uint16_t>(engine_random(context.rng, 80));
    if (offset_x == 0 && offset_y == 0) return {};
    state.path.assign(1, point);
    state.path_index = 0;
    state.route_marker = -1;
    state.path_loops = false;
    state.path_ping_pong = false;
    Monster& m = context.monster_record();
    m.flags = (m.flags & ~0x18A0u) | 0x1020u;
    state.final_facing = facing;
    return reset_monster_motion(world, i, std::span<const PathPoint>(&point, 1), 1);
  }
  context.monster_record().flags2 &= ~bit(18);
  state.path.clear();
  attack_ai_state_mut(world, i).ordered_target = -1;
  face_point(world, i, 0, WorldPoint{point.x, point.y, height});
  return {};
}

EngineResult<void> follow_target_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  const auto distance = follow_tracked_target(world, i, state);
  if (!distance) return std::unexpected(distance.error());
  context.monster_record().flags2 &= ~bit(18);
  const auto value = attack_ai_check(world, i, state);
  if (!value) return std::unexpected(value.error());
  const std::int32_t d = *distance;
  const std::int32_t v = *value;

  const AttackAiState* record = attack_ai_record(world, i);
  const bool targets_itself = record != nullptr && record->target >= 0 && static_cast<std::uint64_t>(record->target) == i;
  PathPoint point;
  bool headings_differ = false;
  if ((context.monster_record().flags & bit(4)) != 0) {
    if (record != nullptr) point = record->stored_point;
  } else {
    if (record == nullptr || record->target < 0) {
      return std::unexpected(
          EngineError{fmt::format("monster {}: no target", context.monster_record().id), kNoTargetSite});
    }
    const auto t = static_cast<std::uint64_t>(record->target);
    if (t >= world.monsters.size()) common::broken_invariant("followed target past the monster list");
    const Monster& target = world.monsters[t];
    point = PathPoint{target.x, target.y};
    if (t != i && (world.game_options & bit(21)) == 0) {
      if (const std::optional<PathPoint> lead = intercept_point(world, t, Mover{state.x, state.y, state.speed})) {
        point = *lead;
      }
    }
    if (target.motion_mode == 4) {
      if (t >= world.monster_motion_records.size() || !world.monster_motion_records[t]) {
        return std::unexpected(EngineError{fmt::format("monster {}: target without a mover", context.monster_record().id),
                                           kTargetWithoutMoverSite});
      }
      const std::int32_t apart = static_cast<std::int16_t>(state.heading - world.monster_motion_records[t]->heading);
      headings_differ = (apart < 0 ? -apart : apart) >= kQuarterTurn;
    }
  }
  if (decision_trace_enabled()) decision_trace_push(DecisionRecord{kDecisionTarget, v, i, point.x, point.y});

  if (context.monster_record().mode_state == 18 || context.monster_record().mode_state == 19) {
    update_slowed_flag(world, i, d);
  }

  const MonsterDefinition& definition = monster_definition(world, i);
  const DefinitionTraits traits = definition_traits(definition);
  const std::int16_t monster_class = definition.monster_class;
  const std::uint16_t turn_sequence = definition_sequences(definition).sequence_5;
  std::uint8_t mode = 4;
  if (v < 0 && (context.monster_record().flags & bit(31)) == 0) {
    const auto approach = approach_target(world, i, point);
    if (!approach) return std::unexpected(approach.error());
    point = *approach;
    context.monster_record().flags |= bit(20);
  } else {
    Monster& m = context.monster_record();
    if (!targets_itself && point != PathPoint{state.x, state.y}) {
      state.heading = math::math_arctan2(wrap_sub_i32(point.x, state.x), wrap_sub_i32(point.y, state.y));
    }
    const bool ready_at_range = (traits.tracking & 0x40) != 0 && d >= traits.range_b;
    if (v < 0) {
      mode = monster_class == 0 && (m.flags & bit(2)) == 0 && ready_at_range ? 6 : 4;
    } else {
      const std::uint8_t f = v == 0 && monster_class == 1 && ((m.flags & bit(16)) == 0 || headings_differ) ? 6 : 4;
      mode = f;
      if ((m.flags & bit(2)) == 0) {
        if (monster_class == 0) mode = ready_at_range ? 6 : f;
        if (monster_class == 1) mode = (traits.approach & 0x40) == 0 || traits.range_a < d ? 6 : f;
      }
    }
    if ((m.flags & bit(19)) != 0) {
      m.flags2 &= ~(bit(9) | bit(27));
      m.flags &= ~(bit(0) | bit(3) | bit(4));
      mode = turn_sequence != kNoSequenceWord ? 5 : 4;
    }
    m.flags &= ~(bit(19) | bit(20));
  }

  if (auto tracked = hooks.track_target(context, state); !tracked) return tracked;
  context.monster_record().flags &= ~bit(5);
  if (mode == 5 || mode == 6) return start_monster_mode(context, hooks, state, mode, 0, 0);
  const auto done = head_toward(context, hooks, state, point.x, point.y);
  if (!done) return std::unexpected(done.error());
  if (*done) return {};
  Monster& m = context.monster_record();
  m.flags2 &= ~(bit(9) | bit(27));
  m.flags &= ~bit(4);
  if ((m.flags & bit(3)) == 0) m.flags &= ~bit(0);
  if ((m.flags & bit(3)) != 0) {
    if (auto started = start_monster_mode(context, hooks, state, 6, 0, 0); !started) return started;
    Monster& now = context.monster_record();
    now.flags = (now.flags & ~bit(7)) | bit(0);
    return {};
  }
  if (auto advanced = advance_waypoint(context, hooks, state); !advanced) return advanced;
  Monster& now = context.monster_record();
  if ((now.flags & bit(5)) != 0) now.flags &= ~bit(7);
  return {};
}

}  // namespace tamarack::sim
