#include "tamarack/sim/damage_states.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/monster_damage.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/monster_removal.hpp"
#include "tamarack/sim/object_snapshot.hpp"
#include "tamarack/sim/projectile_groups.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/terrain_height.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kStateNoHealFlag = 0x04000000;  // state_flags: a held monster that does not recover
constexpr std::uint32_t kStateStriking = 0x800000;
constexpr std::uint32_t kStateStruck = 0x1000000;
constexpr std::uint32_t kStateRemoved = 0x40000000;
constexpr std::uint8_t kStateExcitedFlag = 0x02;
constexpr std::uint32_t kStateDeathSpawnFlags = 0x10;
constexpr std::uint64_t kStateKillExcitementOffset = 442;
constexpr std::uint64_t kStateFirstDeathOffset = 404;
constexpr std::uint64_t kStateSecondDeathOffset = 420;
constexpr std::int32_t kStateHeldLossDivisor = 75;
constexpr std::int32_t kStateFrameByteVersion = 1600;
constexpr std::uint8_t kStateRepeatAction = 2;
constexpr std::uint16_t kStateStrikeKind = 3;
constexpr std::uint16_t kStateNoRow = 0xFFFF;

bool state_timer_out(const MovementModel& model) noexcept { return model.countdown < 0; }

std::int16_t state_signed_id(const Monster& m) noexcept { return static_cast<std::int16_t>(m.id); }

// The engine-model step: the reset of the monster's action by the hooks. The landed step always
// has the model in hand, so it never declines (which would be code 136).
EngineResult<void> state_reset_action(EngineHookContext& context, MovementModel& model) {
  return tick_engine_hooks().next_mode(context, model);
}

// The unit row of a monster by index (0xFFFF for none or one past the statistics list).
std::uint16_t state_unit_row(const EngineWorld& world, std::int32_t monster) noexcept {
  const auto& rows = world.statistics.monster_entries;
  if (monster < 0 || static_cast<std::size_t>(monster) >= rows.size()) return kStateNoRow;
  return static_cast<std::uint16_t>(rows[static_cast<std::size_t>(monster)]);
}

std::uint16_t state_holder_row(EngineWorld& world, std::uint64_t monster) {
  const AttackAiState& record = attack_ai_state_mut(world, monster);
  if (world.gameplay_version >= kHeldByRowVersion) return record.held_by;
  return state_unit_row(world, record.threat);
}

bool state_holds_objects(const AttackAiState& record) noexcept {
  if (record.object_in_hand != -1) return true;
  const auto slots = static_cast<std::size_t>(std::clamp<int>(record.inventory_count, 0, 9));
  return std::any_of(record.inventory.begin(), record.inventory.begin() + static_cast<std::ptrdiff_t>(slots),
                     [](std::int16_t item) { return item != -1; });
}

// Held recovery: at or above L the monster is done being held once the timer runs out.
EngineResult<void> state_held_recovers(EngineHookContext& context, MovementModel& model, std::int32_t limit) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  {
    Monster& m = context.monster_record();
    if (m.body.vitality < limit && (m.flags & kStateNoHealFlag) == 0) {
      m.body.vitality = std::min(limit, math::wrap_add_i32(m.body.vitality, limit / kStateHeldLossDivisor));
      return spawn_effect_group(context, model, kHeldEffectGroup);
    }
  }
  if (auto spawned = spawn_effect_group(context, model, kHeldEffectGroup); !spawned) return spawned;
  if (!state_timer_out(model)) return {};
  if (auto reset = state_reset_action(context, model); !reset) return reset;
  attack_ai_state_mut(world, i).held_by = kStateNoRow;
  if (world.gameplay_version > kStateFrameByteVersion) {
    Monster& m = context.monster_record();
    if (m.body.ticks_per_frame == 0) {
      const std::span<const SequenceEntry> table = sequence_table_entry(world, m.body.collection_id);
      std::int32_t per_frame = 1;
      if (m.body.sequence_index < table.size()) per_frame = std::max<std::int32_t>(1, table[m.body.sequence_index].ticks_per_frame);
      m.body.ticks_per_frame = static_cast<std::uint8_t>(per_frame);
      model.frame_counter = m.body.ticks_per_frame;
    }
  }
  return {};
}

// The held monster's loss of a 75th of its maximum vitality, credited to its holder.
EngineResult<void> state_held_loses(EngineHookContext& context, MovementModel& model) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  const std::uint16_t holder = state_holder_row(world, i);
  const Monster& before = context.monster_record();
  const std::int32_t loss = before.body.maximum_vitality / kStateHeldLossDivisor;
  if ((world.game_options & kOptionNoHeldStatistics) == 0) {
    MonsterStatistic statistic;
    statistic.source_row = holder;
    statistic.monster = i;
    statistic.value = static_cast<std::int16_t>(std::min(loss, before.body.vitality));
    statistic.credit_attacker = 1;
    record_monster_statistic(world, statistic);
  }
  Monster& m = context.monster_record();
  m.body.vitality = math::wrap_sub_i32(m.body.vitality, loss);
  if (m.body.vitality < 0) m.body.vitality = -1;
  return spawn_effect_group(context, model, kHeldEffectGroup);
}

// The held monster's death once its vitality is gone and its timer ran out.
EngineResult<void> state_held_dies(EngineHookContext& context, MovementModel& model) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  if (auto spawned = spawn_effect_group(context, model, kHeldEffectGroup); !spawned) return spawned;
  if (!state_timer_out(model)) return {};

  const MonsterDefinition& definition = monster_definition(world, i);
  const auto excitement = static_cast<std::int16_t>(definition_tag_be16(definition, kStateKillExcitementOffset));
  const std::int32_t kill_excitement = excitement < 0 ? -std::int32_t{excitement} : excitement;
  const common::Bytes raw(definition.raw);
  std::optional<common::TagId> group = read_tag_ref(raw, kStateSecondDeathOffset);
  if (!group) group = read_tag_ref(raw, kStateFirstDeathOffset);

  const std::int16_t a = attack_ai_state_mut(world, i).threat;
  if (a >= 0 && static_cast<std::size_t>(a) < world.monsters.size()) {
    const Monster& attacker = world.monsters[static_cast<std::size_t>(a)];
    if (attacker.id != 0 && (attacker.flags & kStateRemoved) == 0 && attacker.team != context.monster_record().team) {
      AttackAiState& record = attack_ai_state_mut(world, static_cast<std::uint64_t>(a));
      record.excitement = static_cast<std::uint8_t>(std::min(255, record.excitement + kill_excitement));
      record.engine_value |= kStateExcitedFlag;
    }
  }
  if (group) {
    if (auto spawned = spawn_effect_group(context, model, *group, kStateDeathSpawnFlags); !spawned) return spawned;
  }
  if (state_holds_objects(attack_ai_state_mut(world, i))) {
    return std::unexpected(EngineError{
        fmt::format("kill_monster: monster {} drops an inventory", state_signed_id(context.monster_record())),
        kHeldDiesWithInventorySite});
  }
  return kill_monster(context, find_monster_map_record(world, i));
}

// T + d along g, with the table's cosine and sine.
std::pair<std::int32_t, std::int32_t> state_point_along(std::int32_t x, std::int32_t y, std::int32_t d,
                                                        std::uint16_t g) noexcept {
  const std::size_t k = trig_index(g);
  const math::TrigTables& t = trig_table();
  return {math::wrap_add_i32(x, math::wrap_mul_i32(d, t.cosine[k]) >> 14),
          math::wrap_add_i32(y, math::wrap_mul_i32(d, t.sine[k]) >> 14)};
}

}  // namespace

EngineResult<void> spawn_effect_group(EngineHookContext& context, const MovementModel& model, common::TagId tag,
                                      std::uint32_t spawn_flags) {
  EngineWorld& world = context.world;
  if (!world.tag_tables.projectile_groups.contains(tag)) return {};
  const std::uint64_t i = context.monster;
  const Monster& m = context.monster_record();
  GroupRequest request;
  request.flags = spawn_flags;
  request.group = tag;
  request.source_object = m.body.model_handle;
  request.point = WorldPoint{model.x, model.y, m.body.height};
  request.likeness = monster_model_instance(world, i, model.x, model.y, model.facing);
  EngineWorldHost host(world, context.rng);
  return new_projectile_group(host, request);
}

// Completed by the attack AI's reader of the definition fields, which brings the recovery
// fraction; until then no definition has one.
std::int16_t definition_recovery_fraction(const MonsterDefinition&) noexcept { return 0; }

EngineResult<void> tick_held(EngineHookContext& context, MovementModel& model) {
  return tick_held(context, model, definition_recovery_fraction(monster_definition(context.world, context.monster)));
}

EngineResult<void> tick_held(EngineHookContext& context, MovementModel& model, std::int16_t fraction) {
  const Monster& m = context.monster_record();
  if (fraction != 0) {
    const std::int32_t limit = math::wrap_mul_i32(fraction, m.body.maximum_vitality) >> 8;
    return state_held_recovers(context, model, limit);
  }
  if (m.body.vitality >= 0) return state_held_loses(context, model);
  return state_held_dies(context, model);
}

EngineResult<void> tick_stunned(EngineHookContext& context, MovementModel& model) {
  if (auto spawned = spawn_effect_group(context, model, kStunnedEffectGroup); !spawned) return spawned;
  if (!state_timer_out(model)) return {};
  if (context.world.gameplay_version >= kStunRecoveryVersion) {
    const EngineHooks& hooks = tick_engine_hooks();
    switch (context.monster_record().recovery_mode) {
      case 1:
        return start_monster_mode(context, hooks, model, 13, kStateRepeatAction, 22);
      case 2:
        return start_monster_mode(context, hooks, model, 14, kStateRepeatAction, 24);
      default:
        break;
    }
  }
  return state_reset_action(context, model);
}

EngineResult<void> tick_mode_13(EngineHookContext& context, MovementModel& model) {
  if (context.monster_record().mode_state != 21) return {};
  if (auto spawned = spawn_effect_group(context, model, kModeThirteenEffectGroup); !spawned) return spawned;
  if (state_timer_out(model)) context.monster_record().mode_state = 22;
  return {};
}

EngineResult<void> tick_mode_14(EngineHookContext& context, MovementModel& model) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  const auto modifiers = monster_damage_modifiers(world, i);
  if (!modifiers) return std::unexpected(modifiers.error());
  const std::int32_t scale = (*modifiers)[5];
  if (auto spawned = spawn_effect_group(context, model, kModeFourteenEffectGroup); !spawned) return spawned;
  if (!state_timer_out(model)) return {};
  switch (context.monster_record().mode_state) {
    case 23: {
      context.monster_record().mode_state = 24;
      const std::uint32_t r = engine_random(context.rng, kModeFourteenTimerSite);
      const auto ticks = static_cast<std::int32_t>(((r * 210u) >> 16) + 150u);
      model.countdown = static_cast<std::int16_t>(math::wrap_mul_i32(ticks, scale) >> 8);
      return {};
    }
    case 24:
      if (auto faded = fade_object(world, i, 0, 30); !faded) return faded;
      if (auto spawned = spawn_effect_group(context, model, kModeFourteenEndGroup); !spawned) return spawned;
      context.monster_record().mode_state = 25;
      model.countdown = 30;
      return {};
    case 25:
      return state_reset_action(context, model);
    default:
      return {};
  }
}

EngineResult<void> tick_damage_state(EngineHookContext& context, MovementModel& model, std::uint8_t mode) {
  switch (mode) {
    case 11:
      return tick_held(context, model);
    case 12:
      return tick_stunned(context, model);
    case 13:
      return tick_mode_13(context, model);
    case 14:
      return tick_mode_14(context, model);
    default:
      return {};
  }
}

EngineResult<void> strike_hook(EngineHookContext& context, MovementModel& model) {
  context.monster_record().flags |= kStateStriking;
  const auto attack = choose_attack(context.world, context.monster, kStateStrikeKind, motion_point_of(model));
  if (!attack) return std::unexpected(attack.error());
  if (*attack != kNoAttackChoice) {
    const auto began = begin_attack(context, model, static_cast<std::uint16_t>(*attack), 0);
    if (!began) return std::unexpected(began.error());
    context.monster_record().flags |= kStateStruck;
  }
  context.monster_record().flags &= ~kStateStriking;
  return {};
}

HarassApproach harass_approach_point(std::int32_t x, std::int32_t y, const HarassTarget& target,
                                     std::uint16_t action_word) noexcept {
  const math::TrigTables& t = trig_table();
  const std::int32_t dx = math::wrap_sub_i32(x, target.x);
  const std::int32_t dy = math::wrap_sub_i32(y, target.y);
  const std::size_t f = trig_index(target.facing);
  const std::int32_t dot = math::wrap_add_i32(math::wrap_mul_i32(dx, t.cosine[f]), math::wrap_mul_i32(dy, t.sine[f]));
  HarassApproach order;
  if (dot < 0) {
    if (target.hold == 1) {
      order.kind = 4;
      order.second_word = 0;
      order.range = target.range;
      order.x = target.x;
      order.y = target.y;
      return order;
    }
    std::uint16_t b = math::math_arctan2(dx, dy);
    if ((action_word & 1) != 0) b = static_cast<std::uint16_t>(b + 0x1000);
    const auto g = static_cast<std::uint16_t>(b - 0x800);
    const auto [px, py] = state_point_along(target.x, target.y, target.range, g);
    order.kind = 6;
    order.second_word = 1;
    order.x = px;
    order.y = py;
    order.facing = static_cast<std::uint16_t>(g ^ 0x8000);
    return order;
  }
  const std::uint16_t bearing = math::math_arctan2(dx, dy);
  std::uint16_t a = target.facing;
  if (static_cast<std::uint16_t>(bearing - target.facing) < 0x4000) a = static_cast<std::uint16_t>(a + 0x1000);
  const auto g = static_cast<std::uint16_t>(a + 0x3000);
  const std::int32_t d = std::max<std::int32_t>(0xC00, std::int32_t{target.range} + target.second_range + 0x400);
  const auto [px, py] = state_point_along(target.x, target.y, d, g);
  order.kind = 3;
  order.second_word = 1;
  order.x = px;
  order.y = py;
  order.facing = g;
  return order;
}

EngineError timid_reach_zero_error() {
  return EngineError{"girl timd: an enemy group of reach 0", kTimidReachZeroSite};
}

}  // namespace tamarack::sim
