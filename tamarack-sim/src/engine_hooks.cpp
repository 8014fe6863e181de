#include "tamarack/sim/engine_hooks.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/hook_bodies.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/monster_modes.hpp"

namespace tamarack::sim {
namespace {

constexpr std::int32_t kSlowedFirstVersion = 1301;

// One type serves both bindings: the tick's and the one the hook bodies and the combat code
// pass on.
class TickEngineHooks final : public EngineHooks {
 public:
  MonsterFlagWords monster_flag_words(EngineHookContext& context) const override {
    Monster& m = context.monster_record();
    return MonsterFlagWords{m.flags, m.flags2};
  }

  EngineResult<ModeStart> hook_monster_attack(EngineHookContext& context, MonsterActionState& state, std::uint8_t mode,
                                              std::uint8_t source, std::uint8_t value) const override {
    return sim::hook_monster_attack(context, state, mode, source, value);
  }

  EngineResult<void> trigger_map_action(EngineHookContext& context, std::int16_t identifier) const override {
    const std::optional<std::size_t> index = find_map_action(context.pending, identifier);
    if (!index) return {};
    MapActionContext actions_context{context.world, context.rng, static_cast<std::int32_t>(context.tick)};
    return activate_map_action(*context.pending, true, *index, actions_context, 0);
  }

  std::uint8_t walking_mode(EngineHookContext& context) const override {
    const std::uint32_t flags = context.monster_record().flags;
    if ((flags & bit(31)) == 0) return 0;
    return (flags & bit(3)) != 0 ? 6 : 1;
  }

  bool slowed_by_flag(EngineHookContext& context) const override {
    if (context.world.gameplay_version < kSlowedFirstVersion) return false;
    return (context.monster_record().flags2 & bit(10)) != 0;
  }

  void set_mode_value(EngineHookContext& context, std::uint8_t value) const override {
    context.monster_record().mode_state = value;
  }

  EngineResult<void> track_target(EngineHookContext& context, MonsterActionState& state) const override {
    return sim::track_target(context, *this, state);
  }

  bool triggers_map_actions(EngineHookContext& context) const override {
    return (context.monster_record().flags & bit(1)) != 0;
  }

  void clear_waypoint_flags(EngineHookContext& context) const override {
    context.monster_record().flags &= ~(bit(1) | bit(12));
  }

  EngineResult<void> plan_path(EngineHookContext& context, MonsterActionState& state) const override {
    return sim::plan_path(context, *this, state);
  }

  bool walk_blocked(EngineHookContext& context) const override {
    return (context.monster_record().body.object_flags & bit(23)) != 0;
  }

  EngineResult<std::uint32_t> collide_step(EngineHookContext& context, MonsterActionState& state,
                                           const Terrain* terrain) const override {
    return collide_monster_step(context.world, context.monster, state, terrain);
  }

  EngineResult<bool> retarget(EngineHookContext& context, MonsterActionState& state) const override {
    return sim::retarget(context, *this, state);
  }

  EngineResult<void> next_mode(EngineHookContext& context, MonsterActionState& state) const override {
    return sim::next_mode(context, *this, state);
  }

  EngineResult<void> start_attack(EngineHookContext& context, MonsterActionState& state) const override {
    return sim::start_attack(context, *this, state);
  }

  EngineResult<void> finish_move(EngineHookContext& context, MonsterActionState& state,
                                 std::uint32_t collision) const override {
    return sim::finish_move(context, *this, state, collision);
  }
};

const TickEngineHooks kTickHooks;

}  // namespace

Monster& EngineHookContext::monster_record() const {
  if (monster >= world.monsters.size()) common::broken_invariant("engine hook on a monster past the list");
  return world.monsters[monster];
}

const EngineHooks& tick_engine_hooks() noexcept { return kTickHooks; }

std::optional<std::size_t> find_map_action(const MapActions* pending, std::int16_t identifier) noexcept {
  if (pending == nullptr) return std::nullopt;
  return find_map_action_by_id(*pending, identifier);
}

const MonsterDefinition& monster_definition(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("definition of a monster past the list");
  const std::uint64_t index = world.monsters[monster].definition_index;
  if (index >= world.definitions.size()) common::broken_invariant("monster with a definition past the list");
  return world.definitions[index];
}

std::span<const SequenceEntry> sequence_table_entry(const EngineWorld& world, common::TagId collection) noexcept {
  const SequenceTable* table = world.sequence_tables.find(collection);
  return table == nullptr ? std::span<const SequenceEntry>{} : std::span<const SequenceEntry>(*table);
}

}  // namespace tamarack::sim
