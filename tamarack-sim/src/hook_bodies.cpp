#include "tamarack/sim/hook_bodies.hpp"

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_tick.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/monster_modes.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/path_planning.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/spatial_grid.hpp"

namespace tamarack::sim {
namespace {

constexpr std::int32_t kSlowedVariantVersion = 1300;
constexpr std::int32_t kVariantRuleWordVersion = 1601;
constexpr std::int32_t kVariantBit31Version = 1709;
constexpr std::int32_t kPathKeptVersion = 1301;
constexpr std::int32_t kPathKeptUnstoppedVersion = 1601;
constexpr std::uint32_t kRouteLogCode = 352;
constexpr std::uint32_t kBlockWarningSite = 43;
constexpr std::int16_t kRedecisionTicks = 15;
constexpr std::uint64_t kBlockDelayOffset = 77;
constexpr std::int32_t kMaxBlockableDuration = 25;
constexpr std::int16_t kBlockCountdownLimit = 10;

const Monster& body_monster_at(const EngineWorld& world, std::uint64_t index) {
  if (index >= world.monsters.size()) common::broken_invariant("engine hook reaches a monster past the list");
  return world.monsters[index];
}

// Records a started mode as the hook bodies do: with the velocities cleared.
EngineResult<void> start_recorded(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                                  std::uint8_t mode, std::uint8_t source, std::uint8_t value) {
  if (auto started = start_and_record(context, hooks, state, mode, source, value); !started) return started;
  clear_velocities(state);
  return {};
}

// The monster's walking mode (6 or 1 for a monster that walks by standing, else 4) with value
// 19; a blocked walker is not started.
EngineResult<void> start_walking_mode(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  const Monster& m = context.monster_record();
  std::uint8_t source = 0;
  if (m.motion_mode == 4) source = 1;
  if (m.motion_mode == 5) source = static_cast<std::uint8_t>(2 * ((m.flags2 >> 10) & 1));
  std::uint8_t mode = 4;
  if ((m.flags & bit(31)) != 0) mode = (m.flags & bit(3)) != 0 ? 6 : 1;
  if (mode == 4 && (m.body.object_flags & bit(23)) != 0) return {};
  if (auto started = start_recorded(context, hooks, state, mode, source, 19); !started) return started;
  if (mode == 1) stop_walk(context, hooks, state);
  return {};
}

// The byte after the flags byte of the owner's player slot (1: the computer plays it); none for
// an owner past the slots.
std::optional<std::uint8_t> owner_slot_computer_byte(const EngineWorld& world, std::int16_t owner) {
  const auto& slots = world.players_record.slots;
  if (owner < 0 || static_cast<std::size_t>(owner) >= slots.size()) return std::nullopt;
  return slots[static_cast<std::size_t>(owner)].colour_mode;
}

}  // namespace

EngineResult<void> track_target(EngineHookContext& context, const EngineHooks&, MonsterActionState& state) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  const DefinitionTraits traits = definition_traits(monster_definition(world, i));
  if ((traits.tracking & 0x04) != 0) {
    const auto distance = follow_tracked_target(world, i, state);
    if (!distance) return std::unexpected(distance.error());
    update_slowed_flag(world, i, *distance);
  }
  Monster& m = context.monster_record();
  if (world.gameplay_version > kSlowedVariantVersion && (m.flags2 & bit(10)) != 0 && m.motion_mode == 4) {
    m.mode_state = 19;
    state.value_copy = 19;
    return {};
  }
  if ((traits.tracking & 0x04) != 0 && m.motion_mode == 4 && m.mode_state == 19) {
    if (variant_19_ends(world.gameplay_version, traits.rule_word)) {
      m.mode_state = 0;
      state.value_copy = 0;
    }
  }
  return {};
}

bool variant_19_ends(std::int32_t gameplay_version, std::uint32_t rule_word) noexcept {
  const std::int32_t v = gameplay_version;
  return (v > kVariantBit31Version && (rule_word & bit(31)) != 0) ||
         (v >= kVariantRuleWordVersion && v <= kVariantBit31Version && (rule_word & bit(29)) == 0);
}

EngineResult<void> plan_path(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  context.monster_record().flags &= ~bit(18);
  const auto request = build_path_request(context.world, context.monster, &state);
  if (!request) return std::unexpected(request.error());
  auto route = plan_route(context, state, *request);
  if (!route) return std::unexpected(route.error());
  if (!*route) return {};
  MonsterFlagWords words = hooks.monster_flag_words(context);
  words.flags = (words.flags & ~bit(7)) | ((*route)->keep_walking ? bit(7) : 0);
  words.flags2 = (words.flags2 & ~bit(20)) | ((*route)->second_flag ? bit(20) : 0);
  if (context.world.path_records) {
    PathRecord record;
    record.points = std::move((*route)->points);
    record.extra_word = (*route)->extra_word;
    record.monster_index = context.monster;
    record.x = state.x;
    record.y = state.y;
    record.target_x = state.target_x;
    record.target_y = state.target_y;
    record.terrain_type = state.terrain_type;
    record.tick = context.tick;
    record.code = kRouteLogCode;
    record.order_marker = state.route_marker;
    record.keep_walking = (*route)->keep_walking ? 1 : 0;
    record.second_flag = (*route)->second_flag ? 1 : 0;
    context.world.path_records->push_back(std::move(record));
  }
  return {};
}

std::int16_t redecision_delay(const EngineWorld& world, std::uint64_t monster) {
  const std::int16_t owner = body_monster_at(world, monster).owner;
  if ((world.game_options & bit(7)) == 0 || owner == -1) return kRedecisionTicks;
  const std::optional<std::uint8_t> computer = owner_slot_computer_byte(world, owner);
  if (!computer || *computer != 1) return kRedecisionTicks;
  switch (world.setup_words[0]) {
    case 0:
      return 45;
    case 1:
      return 30;
    default:
      return kRedecisionTicks;
  }
}

EngineResult<bool> retarget(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  {
    const Monster& m = context.monster_record();
    if ((m.flags & bit(0)) != 0 && (m.flags & bit(3)) != 0) {
      const AttackAiState* record = attack_ai_record(world, i);
      const std::uint64_t target =
          record != nullptr && record->target >= 0 ? static_cast<std::uint64_t>(record->target) : i;
      const Monster& t = body_monster_at(world, target);
      const MonsterDefinition& definition = monster_definition(world, i);
      const bool goes_on = (t.flags & bit(30)) == 0 &&
                           ((definition_traits(definition).pursuit & 0x04) != 0 || definition.monster_class != 0 ||
                            (monster_definition(world, target).flags & bit(3)) == 0);
      if (!goes_on) {
        context.monster_record().flags &= ~(bit(0) | bit(3) | bit(4));
        if (auto started = start_recorded(context, hooks, state, 1, 0, 0); !started) {
          return std::unexpected(started.error());
        }
        stop_walk(context, hooks, state);
      }
    }
  }
  const Monster& m = context.monster_record();
  const bool decides = (m.motion_mode == 4 || m.motion_mode == 6) && (m.flags & bit(19)) == 0 &&
                       (m.flags & (bit(0) | bit(3))) != 0 && state.countdown <= 0;
  if (!decides) return false;
  context.monster_record().flags &= ~bit(16);
  if ((context.monster_record().flags & bit(17)) == 0) {
    const auto attack = choose_attack(world, i, kAttackChoiceLead, motion_point_of(state));
    if (!attack) return std::unexpected(attack.error());
    bool begun = false;
    if (*attack != kNoAttackChoice) {
      const auto began = begin_attack(context, state, static_cast<std::uint16_t>(*attack), 0);
      if (!began) return std::unexpected(began.error());
      begun = *began;
    }
    state.countdown = redecision_delay(world, i);
    if (begun) {
      Monster& now = context.monster_record();
      now.flags &= ~bit(20);
      now.flags2 = (now.flags2 & ~(bit(5) | bit(15))) | bit(15);
      return true;
    }
    context.monster_record().flags &= ~bit(29);
    if (context.monster_record().motion_mode == 6) {
      bool keeps_distance = false;
      const std::uint32_t flags = context.monster_record().flags;
      if ((flags & bit(0)) != 0 && (flags & bit(3)) != 0 && (flags & bit(19)) == 0) {
        const auto again = choose_attack(world, i, kAttackChoiceCheck, motion_point_of(state));
        if (!again) return std::unexpected(again.error());
        if (*again != kNoAttackChoice) {
          const auto record = get_monster_attack_definition(world, i, static_cast<std::uint16_t>(*again));
          if (!record) return std::unexpected(record.error());
          std::optional<AttackProjectileEntry> projectile;
          if (record->kind != kAttackKindEmpty) {
            auto entry = attack_projectile(world, *record);
            if (!entry) return std::unexpected(entry.error());
            projectile = *entry;
          }
          if (projectile && (projectile->flags & kProjectileBlockable) != 0) {
            const auto value = attack_ai_check(world, i, state);
            if (!value) return std::unexpected(value.error());
            keeps_distance = *value == 0;
          }
        }
      }
      Monster& now = context.monster_record();
      if (!keeps_distance) now.flags |= bit(5);
      now.flags &= ~bit(7);
    }
  }
  Monster& now = context.monster_record();
  now.flags2 = (now.flags2 & ~0x8020u) | 0x20u;
  return false;
}

EngineResult<void> next_mode(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  const std::int32_t version = world.gameplay_version;
  {
    Monster& m = context.monster_record();
    if ((m.flags & bit(24)) != 0) {
      bool carry_on = false;
      if ((m.flags2 & bit(18)) != 0) {
        if (!state.path.empty() && version >= kPathKeptVersion) {
          m.flags = (m.flags & 0x7E5FEFC0u) | 0x1022u;
          m.flags2 &= ~(bit(18) | bit(21));
          carry_on = true;
        }
      } else if (!state.path.empty() && version >= kPathKeptUnstoppedVersion) {
        carry_on = true;
      }
      if (!carry_on) {
        if ((m.flags2 & bit(26)) != 0) {
          m.flags2 &= ~(bit(18) | bit(26));
          m.flags = (m.flags & 0xFE7FFFDFu) | 0x800020u;
          return start_walking_mode(context, hooks, state);
        }
        if (auto ended = end_attack(world, i); !ended) return ended;
        stop_walk(context, hooks, state);
        Monster& now = context.monster_record();
        now.flags &= ~(bit(0) | bit(3) | bit(23) | bit(24));
        now.flags2 &= ~(bit(18) | bit(26));
        if (auto started = start_recorded(context, hooks, state, 1, 0, 0); !started) return started;
        Monster& after = context.monster_record();
        after.flags &= ~(bit(5) | bit(7));
        after.flags2 &= ~bit(20);
        state.route_pending = 0;
        return {};
      }
    }
  }

  {
    const Monster& m = context.monster_record();
    if (m.team == world.winner && monster_definition(world, i).monster_class != 5 && (m.flags & bit(25)) == 0) {
      if (auto started = start_recorded(context, hooks, state, 2, 2, 0); !started) return started;
      state.path.clear();
      Monster& now = context.monster_record();
      now.flags &= ~(bit(5) | bit(7));
      now.flags2 &= ~bit(20);
      return {};
    }
  }

  if ((context.monster_record().flags & bit(14)) != 0) return start_walking_mode(context, hooks, state);

  const DefinitionTraits traits = definition_traits(monster_definition(world, i));
  if ((context.monster_record().flags & bit(0)) != 0) {
    Monster& m = context.monster_record();
    const bool had_bit_20 = (m.flags & bit(20)) != 0;
    if (had_bit_20 && m.motion_mode != 4 && m.motion_mode != 5) {
      m.flags = (m.flags & ~(bit(5) | bit(7) | bit(14))) | bit(5);
    }
    if ((traits.approach & 0x08) == 0) {
      if (had_bit_20) return start_walking_mode(context, hooks, state);
      return start_recorded(context, hooks, state, 6, 0, 0);
    }
    const AttackAiState* record = attack_ai_record(world, i);
    const bool friendly = record != nullptr && record->target >= 0 &&
                          monsters_are_friendly(world, i, static_cast<std::uint64_t>(record->target));
    if (record != nullptr && record->target != -1 && ((m.flags & bit(29)) != 0 || friendly)) {
      return start_recorded(context, hooks, state, 6, 0, 0);
    }
    m.flags = (m.flags & ~bit(7)) | bit(5);
    return start_walking_mode(context, hooks, state);
  }

  if (state.path_index < state.path.size()) {
    Monster& m = context.monster_record();
    m.flags &= ~(bit(0) | bit(5) | bit(7) | bit(14));
    if (m.motion_mode != 4 && m.motion_mode != 5) m.flags |= bit(5);
    return start_walking_mode(context, hooks, state);
  }
  MotionPoint reference;
  reference.x = state.x;
  reference.y = state.y;
  reference.facing = state.facing;
  reference.heading = state.heading;
  const auto target = attack_ai_pick_target(world, i, kTargetSearchFriends, reference);
  if (!target) return std::unexpected(target.error());
  if (*target < 0) return start_monster_mode(context, hooks, state, 1, 0, 0);
  const auto plan = attack_ai_plan(world, i, static_cast<std::uint64_t>(*target), kEngageAlertComrades);
  if (!plan) return std::unexpected(plan.error());
  if (!*plan) return start_monster_mode(context, hooks, state, 1, 0, 0);
  context.monster_record().flags &= ~bit(7);
  if ((traits.tracking & 0x01) != 0) return start_monster_mode(context, hooks, state, 1, 0, 0);
  context.monster_record().flags |= bit(5);
  return start_walking_mode(context, hooks, state);
}

std::int32_t attack_duration(const EngineWorld& world, std::uint64_t monster) {
  const Monster& m = body_monster_at(world, monster);
  const std::span<const SequenceEntry> table = sequence_table_entry(world, m.body.collection_id);
  if (table.empty()) return 0;
  const SequenceEntry& entry = m.body.sequence_index < table.size() ? table[m.body.sequence_index] : table[0];
  return std::int32_t{entry.frames} * entry.ticks_per_frame;
}

EngineResult<void> block_warning(EngineHookContext& context, const EngineHooks& hooks, std::uint64_t target,
                                 std::int32_t duration) {
  EngineWorld& world = context.world;
  const Monster& t = body_monster_at(world, target);
  const MonsterDefinition& target_definition = monster_definition(world, target);
  const AttackAiState* target_record = attack_ai_record(world, target);
  const bool can_block = definition_sequences(target_definition).sequence_9 != kNoSequenceWord &&
                         target_record != nullptr && target_record->target >= 0 &&
                         static_cast<std::uint64_t>(target_record->target) == context.monster && t.motion_mode == 6 &&
                         duration >= 1 && duration <= kMaxBlockableDuration;
  if (!can_block) return {};
  if (target >= world.monster_motion_records.size() || !world.monster_motion_records[target]) {
    return std::unexpected(EngineError{fmt::format("monster {}: the block warning to {} without its mover",
                                                   context.monster_record().id, t.id),
                                       kBlockWarningSite});
  }
  MovementModel warned = std::move(*world.monster_motion_records[target]);
  world.monster_motion_records[target].reset();
  EngineResult<void> result;
  if (warned.countdown < kBlockCountdownLimit) {
    std::int32_t delay = 30;
    if (target_definition.raw.size() > kBlockDelayOffset &&
        (definition_traits(target_definition).approach & 0x80) != 0) {
      delay = 30 + std::max<std::int32_t>(static_cast<std::int8_t>(target_definition.raw[kBlockDelayOffset]), -29);
    }
    warned.countdown = static_cast<std::int16_t>(warned.countdown + delay);
    EngineHookContext warned_context = context.bound_to(target);
    result = start_monster_mode(warned_context, hooks, warned, 9, 2, static_cast<std::uint8_t>(duration + 4));
  }
  world.monster_motion_records[target] = std::move(warned);
  return result;
}

EngineResult<void> start_attack(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  const std::uint8_t value = context.monster_record().mode_state;
  const auto attack = get_monster_attack_definition(world, i, static_cast<std::uint16_t>(static_cast<std::int8_t>(value)));
  if (!attack) return std::unexpected(attack.error());
  if (auto started = start_recorded(context, hooks, state, 8, 2, value); !started) return started;
  stop_walk(context, hooks, state);
  {
    Monster& m = context.monster_record();
    if ((m.flags & bit(23)) != 0) m.flags = (m.flags & ~(bit(23) | bit(24))) | bit(24);
  }
  if (attack->kind == kAttackKindEmpty) return {};
  const auto entry = attack_projectile(world, *attack);
  if (!entry) return std::unexpected(entry.error());
  const std::optional<AttackProjectileEntry>& projectile = *entry;
  const Monster& m = context.monster_record();
  const AttackAiState* record = attack_ai_record(world, i);
  if (!projectile || (projectile->flags & 0x20) == 0 || (m.flags & bit(3)) == 0 || (m.flags & bit(4)) != 0 ||
      (attack->flags & kAttackPointInFront) != 0 || record == nullptr || record->target < 0) {
    return {};
  }
  const auto target = static_cast<std::uint64_t>(record->target);
  return block_warning(context, hooks, target, attack_duration(world, i));
}

EngineResult<void> finish_move(EngineHookContext& context, const EngineHooks&, MonsterActionState& state,
                               std::uint32_t collision) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  // The hook's own callback for touched class-6 objects is completed with the world-side object
  // operations; without it such a touch counts as touching nothing to act on.
  if (auto finished = finish_monster_step(world, i, state, collision, context.rng, nullptr); !finished) {
    return std::unexpected(finished.error());
  }
  const Monster& m = context.monster_record();
  if ((monster_definition(world, i).flags & bit(15)) != 0 && (m.body.sequence_flags & kSequenceEndReached) != 0) {
    set_monster_position(world, i, state.x, state.y);
    Monster& now = context.monster_record();
    now.facing = state.facing;
    velocities_to_body(state, now.body);
    return update_monster_visibility(world, i);
  }
  return {};
}

}  // namespace tamarack::sim
