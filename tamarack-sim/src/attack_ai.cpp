#include "tamarack/sim/attack_ai.hpp"

#include <algorithm>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/monster_attacks.hpp"

namespace tamarack::sim {

namespace {

// The offset of the 'mons' word holding the maximum charge; the tag must reach past it.
constexpr std::uint64_t kAttackAiMaximumChargeOffset = 532;
constexpr std::uint16_t kAttackAiConsumedCountFlag = 0x10;
constexpr std::uint16_t kAttackAiNeedsObjectFlag = 0x20;
constexpr std::uint16_t kAttackAiForcedFlag = 0x80;

}  // namespace

AttackAiState& attack_ai_state_mut(EngineWorld& world, std::uint64_t monster) {
  if (world.attack_ai_records.size() <= monster) {
    world.attack_ai_records.resize(std::max<std::uint64_t>(monster + 1, world.monsters.size()));
  }
  return world.attack_ai_records[monster];
}

const AttackAiState* attack_ai_record(const EngineWorld& world, std::uint64_t monster) noexcept {
  return monster < world.attack_ai_records.size() ? &world.attack_ai_records[monster] : nullptr;
}

const AttackAiState& attack_ai_view(const EngineWorld& world, std::uint64_t monster) noexcept {
  static const AttackAiState fresh{};
  const AttackAiState* record = attack_ai_record(world, monster);
  return record != nullptr ? *record : fresh;
}

std::uint64_t attack_ai_definition_index(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("attack_ai_definition_index: monster past the list");
  const AttackAiState* record = attack_ai_record(world, monster);
  if (record != nullptr && record->definition_override) return *record->definition_override;
  return world.monsters[monster].definition_index;
}

void clear_engagement(EngineWorld& world, std::uint64_t monster) {
  AttackAiState& record = attack_ai_state_mut(world, monster);
  if (record.event_active == 1) {
    world.engine_events.push_back(WorldEvent{0, MonsterLocalGroupOff{static_cast<std::uint32_t>(monster)}});
  }
  record.event_active = 0;
}

WorldPoint attack_aim_point(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("attack_aim_point: monster past the list");
  const Monster& m = world.monsters[monster];
  std::int16_t offset = 0;
  const SequenceTable* table = world.sequence_tables.find(m.body.collection_id);
  if (table != nullptr && !table->empty() && m.body.sequence_index != kNoSequenceIndex) {
    const SequenceEntry& entry = m.body.sequence_index < table->size() ? (*table)[m.body.sequence_index] : (*table)[0];
    const std::int32_t product = math::wrap_mul_i32(entry.key_values[2], m.body.scale);
    offset = static_cast<std::int16_t>(static_cast<std::uint32_t>(product) >> 8);
  }
  return WorldPoint{m.x, m.y, math::wrap_sub_i32(m.body.height, offset)};
}

bool attack_is_usable(const EngineWorld& world, std::uint64_t monster, const AttackDefinition& attack) {
  const AttackAiState& record = attack_ai_view(world, monster);
  if ((attack.flags & kAttackAiNeedsObjectFlag) != 0 && record.object_in_hand == -1) return false;
  if ((attack.flags & kAttackAiConsumedCountFlag) != 0) {
    if (attack.switch_sense >= 0) {
      if (record.consumed_count == 0) return false;
    } else if (record.consumed_count != 0 && (attack.flags & kAttackAiForcedFlag) == 0) {
      return false;
    }
  }
  const std::int32_t c = record.charge;
  const std::int32_t k = attack.charge_needed;
  if (k > 0 && c < k) return false;
  if (k >= 0) return true;
  // 0 when the tag ends before the word.
  const std::int32_t maximum =
      static_cast<std::int16_t>(definition_tag_be16(monster_definition(world, monster), kAttackAiMaximumChargeOffset));
  return maximum + k >= c;
}

// Each question below is completed by the attack AI of the combat code.

EngineResult<bool> attack_ai_engaged_step(EngineWorld&, std::uint64_t, MovementModel&) { return false; }

EngineResult<bool> begin_attack(EngineHookContext& context, MonsterActionState& state, std::uint16_t attack, std::uint8_t) {
  return execute_monster_attack(context, state, attack, AttackStep::Begin);
}

EngineResult<void> end_attack(EngineWorld&, std::uint64_t) { return {}; }

// Without a tracked target every distance test takes its far branch.
EngineResult<std::int32_t> follow_tracked_target(EngineWorld&, std::uint64_t, const MonsterActionState&) {
  return std::int32_t{0x7FFF};
}

void release_attack_state(EngineWorld&, std::uint64_t) {}

EngineResult<void> flush_pending_order(EngineWorld& world, std::uint64_t monster) {
  return take_pending_move(world, monster);
}

EngineResult<PathPoint> approach_target(EngineWorld&, std::uint64_t, PathPoint target) { return target; }

}  // namespace tamarack::sim
