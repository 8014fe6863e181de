#include "tamarack/sim/unit_control_action.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/engine_services.hpp"
#include "tamarack/sim/inventory_commands.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/movement_commands.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/pick_up.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/sim/visibility.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;

// The codes a `ctrl` action may carry, its own and those of linked actions.
constexpr std::array<FourCC, 65> kUnitControlCodes = {
    "_all", "_map", "acer", "acin", "acmp", "acoa", "acod", "acoe", "acof", "acos", "acot", "amm+", "ammo",
    "blam", "cnba", "debg", "deer", "dele", "deoa", "deod", "deof", "deos", "deta", "dnat", "elim", "exp+",
    "expe", "fade", "hdcf", "hefr", "heig", "igno", "inhi", "insi", "invi", "kill", "lhfr", "majk", "mamb",
    "mana", "moen", "name", "nena", "ngtf", "onii", "otcl", "otim", "otsi", "otxt", "plyr", "prer", "proj",
    "rein", "remo", "rhfr", "smht", "subj", "swit", "tain", "team", "tran", "trsi", "unco", "user", "visi"};

bool unit_control_code_accepted(FourCC code) { return std::ranges::find(kUnitControlCodes, code) != kUnitControlCodes.end(); }

// Bits the action sets.
constexpr std::uint32_t kUnitControlUserBit = 0x08000000;       // state flags
constexpr std::uint32_t kUnitControlNeutralBit = 0x10000000;    // state flags
constexpr std::uint32_t kUnitControlReleasedBit = 0x20000000;   // behaviour flags
constexpr std::uint32_t kUnitControlUncontrolled = 0x80002;     // behaviour flags
constexpr std::uint32_t kUnitControlMagicBits = 0x1C;           // behaviour flags
constexpr std::uint32_t kUnitControlDrawingKeep = 0xCFDFFFFF;   // drawing flags
constexpr std::uint32_t kUnitControlDrawingMagic = 0x10200000;  // drawing flags
constexpr std::uint32_t kUnitControlTranslucent = 0x10000000;   // drawing flags
constexpr std::uint8_t kUnitControlAmmunitionChanged = 0x80;
constexpr std::uint8_t kUnitControlExperienceChanged = 0x02;
constexpr std::uint8_t kUnitControlNameChanged = 0x01;
constexpr std::uint8_t kUnitControlUnitShownEvent = 20;
constexpr std::size_t kUnitControlSubjectLimit = 400;
constexpr std::size_t kUnitControlManaOffset = 532;
constexpr std::uint8_t kUnitControlTransitionTicks = 30;

// A flag counts by its presence, whatever its kind and count.
const MapActionParam* unit_control_flag(const MapActions& actions, std::size_t index, FourCC code) {
  return find_map_action_param(actions, index, kParamAnyCount, code, false, 0);
}

// A flag's value: its first value byte; absent when the flag is; false without a value.
std::optional<bool> unit_control_flag_value(const MapActions& actions, std::size_t index, FourCC code) {
  const MapActionParam* p = unit_control_flag(actions, index, code);
  if (p == nullptr) return std::nullopt;
  return !p->values.empty() && (p->values[0] & 0xFF) != 0;
}

EngineError unit_control_error(const MapActions& actions, std::size_t index, std::string text, std::uint32_t code) {
  return EngineError{fmt::format("map action {} (#{}, 'ctrl'): {}", actions.actions[index].id, index, text), code};
}

Monster& unit_control_monster(EngineWorld& engine, std::uint64_t monster) {
  if (monster >= engine.monsters.size()) common::broken_invariant("unit control: monster past the list");
  return engine.monsters[monster];
}

// The kill and removal code reach the map actions only through the world's slot. The update has
// taken the record out of that slot for the handler, so the slot simply stays empty while the
// units go and nothing reached from the deaths sees a map action. When the handler works on the
// very record the world holds (an execution outside the update), that record is swapped for an
// empty one meanwhile and must still be in its slot to be put back.
template <typename Step>
EngineResult<void> unit_control_with_actions_aside(MapActions& actions, EngineWorld& engine, const char* restored,
                                                   Step&& step) {
  std::optional<MapActions>& slot = engine.pending_commands;
  const bool own = slot.has_value() && &*slot == &actions;
  std::optional<MapActions> held;
  if (own) {
    held = std::exchange(actions, empty_map_actions());
  } else {
    held = std::exchange(slot, std::nullopt);
  }
  EngineResult<void> result = step();
  if (own) {
    if (!slot) common::broken_invariant(restored);
    *slot = std::move(*held);
  } else {
    slot = std::move(held);  // a record stored meanwhile is dropped
  }
  return result;
}

// The statistics side of the neutral bit: set with the released bit and the unit regrouped, or
// cleared and the unit put back in its owner's row.
void unit_control_set_neutral(EngineWorld& engine, std::uint64_t monster, bool neutral) {
  Monster& m = unit_control_monster(engine, monster);
  const bool is_neutral = (m.flags & kUnitControlNeutralBit) != 0;
  if (neutral && !is_neutral) {
    m.flags |= kUnitControlNeutralBit;
    m.flags2 |= kUnitControlReleasedBit;
    release_monster_entry(engine.statistics, monster, static_cast<std::int16_t>(m.body.vitality));
  } else if (!neutral && is_neutral) {
    m.flags &= ~kUnitControlNeutralBit;
    restore_monster_entry(engine, monster);
  }
}

// Vitality moved by the whole part of a 16.16 amount, taken away or given back, kept within 1 and
// the maximum (both read as 16-bit).
void unit_control_shift_vitality(Monster& m, std::int32_t amount, bool take) {
  const std::int32_t v = static_cast<std::int16_t>(m.body.vitality);
  const std::int32_t most = static_cast<std::int16_t>(m.body.maximum_vitality);
  std::int32_t next = take ? v - (amount >> 8) : v + (amount >> 8);
  next = std::min(next, most);
  m.body.vitality = std::max(next, 1);
}

EngineResult<void> unit_control_give(MapActionContext& context, std::uint64_t monster, std::int16_t player) {
  EngineWorld& engine = context.engine;
  const auto& slots = engine.players_record.slots;
  const Monster& m = unit_control_monster(engine, monster);
  const auto team = static_cast<std::int8_t>(m.team & 0xFF);
  if (slots[static_cast<std::size_t>(player)].team == team) return detach_monster(engine, monster, player, 0);
  return change_owner_with_mover(context, monster, player, 0);
}

// `deta` t for one monster: to its team's designated player (t = 0) or to the t-th other player
// of its team without slot bit 0x04.
EngineResult<void> unit_control_detach(const MapActions& actions, std::size_t index, MapActionContext& context,
                                       std::uint64_t monster, std::int32_t t) {
  EngineWorld& engine = context.engine;
  const auto& slots = engine.players_record.slots;
  const auto& teams = engine.players_record.teams;
  const auto team = static_cast<std::int8_t>(unit_control_monster(engine, monster).team & 0xFF);
  if (team < 0 || static_cast<std::size_t>(team) >= teams.size()) {
    return std::unexpected(
        unit_control_error(actions, index, fmt::format("'deta' on a subject of team {}", std::int32_t{team}), kUnitControlTeamWithoutEntry));
  }
  const std::int16_t designated = teams[static_cast<std::size_t>(team)].captain;
  if (t == 0) {
    if (designated < 0) {
      return std::unexpected(unit_control_error(actions, index, fmt::format("'deta' to player {}", designated),
                                                kUnitControlNegativeDesignated));
    }
    if (static_cast<std::size_t>(designated) >= slots.size()) return {};
    return unit_control_give(context, monster, designated);
  }
  if (t < 0) return {};
  std::int32_t seen = 0;
  for (std::size_t p = 0; p < slots.size(); ++p) {
    if (static_cast<std::int64_t>(p) == designated || slots[p].team != team || (slots[p].flags & 0x04) != 0) continue;
    if (++seen == t) return unit_control_give(context, monster, static_cast<std::int16_t>(p));
  }
  return {};
}

}  // namespace

UnitControlFlagMasks unit_control_flag_masks(std::int32_t gameplay_version, const MapActions& actions,
                                             std::size_t index) {
  UnitControlFlagMasks masks;
  const auto apply = [&](FourCC code, std::uint32_t& and_mask, std::uint32_t& or_mask, std::uint32_t bit) {
    const std::optional<bool> value = unit_control_flag_value(actions, index, code);
    if (!value) return;
    and_mask &= ~bit;
    if (*value) or_mask |= bit;
  };
  apply("user", masks.and1, masks.or1, kUnitControlUserBit);
  apply("dnat", masks.and2, masks.or2, 0x08);
  apply("cnba", masks.and2, masks.or2, 0x10);
  if (gameplay_version >= 1801) {
    apply("ngtf", masks.and2, masks.or2, 0x800);
    apply("mamb", masks.and2, masks.or2, 0x1000);
    apply("hdcf", masks.and2, masks.or2, 0x2000);
  }
  if (unit_control_flag_value(actions, index, "igno") == false) {
    masks.and2 &= ~0x02u;
    const bool keeps_bit_3 = unit_control_flag_value(actions, index, "dnat") == true || gameplay_version < 1301;
    if (!keeps_bit_3) masks.and2 &= ~0x08u;
  }
  return masks;
}

EngineResult<void> kill_units_keeping_map_actions(MapActions& actions, std::size_t index, MapActionContext& context,
                                                  std::span<const std::uint64_t> units, std::int32_t kill_value) {
  if (index >= actions.actions.size()) common::broken_invariant("kill_units_keeping_map_actions: action past the table");
  const bool record = context.engine.gameplay_version >= 1511 && unit_control_flag(actions, index, "dele") != nullptr;
  const std::int32_t cause = kill_value != 0 ? kUnitControlKillCause : kUnitControlQuietKillCause;
  const std::int16_t id = actions.actions[index].id;
  return unit_control_with_actions_aside(actions, context.engine, "map actions restored after kill_monsters", [&] {
    return kill_listed_monsters(context, units, cause, record ? 1 : 0, index, id);
  });
}

MapActionHandlerResult run_unit_control(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;
  const std::int32_t version = engine.gameplay_version;

  // Only the known codes, linked ones included.
  for (const MapActionParamRef& ref : map_action_param_refs(actions, index, kParamAnyCount, false, FourCC(), false, 0)) {
    const FourCC code = actions.actions[ref.action].params[ref.param].code;
    if (!unit_control_code_accepted(code)) {
      return std::unexpected(unit_control_error(
          actions, index, fmt::format("parameter '{}' not implemented", common::fourcc_display(code)),
          kUnitControlUnknownParameter));
    }
  }

  std::vector<std::uint16_t> ids;
  for (const std::int32_t value : map_action_param_values(actions, index, FourCC("subj"), kParamMonster,
                                                          kUnitControlSubjectLimit)) {
    ids.push_back(static_cast<std::uint16_t>(value));
  }

  // Markers raised; the last raise gives the elevation of the units shown below.
  std::int32_t elevation = -1;
  if (const MapActionParam* heig = find_map_action_param(actions, index, 0, FourCC("heig"), true, kParamDistance);
      heig != nullptr && !heig->values.empty()) {
    const std::int32_t a = heig->values[0];
    const bool ranged = heig->count >= 2 && heig->values.size() >= 2 && heig->values[1] != a;
    const std::int32_t span = ranged ? math::wrap_sub_i32(heig->values[1], a) : 0;
    for (const std::uint16_t id : ids) {
      std::int32_t h = a;
      if (ranged) {
        const auto r = static_cast<std::int32_t>(engine_random(context.rng, kUnitControlHeightSite) & 0xFFFF);
        h = math::wrap_add_i32(a, r % span);
      }
      const EngineResult<bool> has = get_marker_by_identifier(engine, id);
      if (!has) return std::unexpected(has.error());
      if (!*has) continue;
      const RaisedMarker raised = raise_unit_marker(engine, id, h);
      if (version >= 1301) {
        const std::int32_t top = math::wrap_add_i32(raised.z, raised.raised);
        elevation = math::wrap_sub_i32(top, surface_height_at(engine, raised.x, raised.y, HeightKind::Surface));
      }
    }
  }

  // The style of showing and hiding.
  std::int32_t mode = -1;
  if (unit_control_flag(actions, index, "blam") != nullptr) {
    mode = 1;
  } else if (unit_control_flag(actions, index, "moen") != nullptr) {
    mode = 0;
  }
  if (unit_control_flag(actions, index, "tain") != nullptr) mode = 2;
  const bool fade = unit_control_flag(actions, index, "fade") != nullptr;
  const auto style_of = [](std::int32_t m) { return static_cast<std::uint16_t>(m); };
  const std::int16_t local_team = local_player_team(engine);

  if (unit_control_flag(actions, index, "visi") != nullptr) {
    const std::uint16_t style = style_of(fade && version >= 1511 ? 3 : mode);
    const bool notify = unit_control_flag(actions, index, "rein") != nullptr;
    for (const std::uint16_t id : ids) {
      const EngineResult<MadeVisible> shown =
          make_monster_visible(engine, id, style, context.rng, static_cast<std::uint32_t>(context.tick));
      if (!shown) return std::unexpected(shown.error());
      if (!shown->made_visible) continue;
      Monster& m = unit_control_monster(engine, shown->monster);
      if (elevation != -1) m.altitude = static_cast<std::int16_t>(elevation);
      if (notify && m.team == local_team) engine.game_events.push_back(kUnitControlUnitShownEvent);
    }
  }
  if (unit_control_flag(actions, index, "invi") != nullptr) {
    const std::uint16_t style = style_of(fade ? 3 : mode);
    for (const std::uint16_t id : ids) {
      if (auto hidden = make_monster_invisible(engine, id, style, context.rng, 0); !hidden) {
        return std::unexpected(hidden.error());
      }
    }
  }

  const std::vector<std::uint64_t> units = resolve_bare_monster_ids(engine, ids);

  if (unit_control_flag(actions, index, "elim") != nullptr && !units.empty()) {
    const std::int16_t team = unit_control_monster(engine, units.front()).team;
    if (auto ended = eliminate_team(engine, team, context.rng); !ended) return std::unexpected(ended.error());
    return kMapActionResultSucceeded;
  }

  if (const MapActionParam* proj = find_map_action_param(actions, index, 0, FourCC("proj"), true, kParamObject)) {
    EngineWorldHost host(engine, context.rng);
    const std::size_t values = std::min<std::size_t>(static_cast<std::size_t>(proj->count), proj->values.size());
    for (std::size_t k = 0; k < values && k < units.size(); ++k) {
      const auto picked = pick_up_by_identifier(engine, units[k], static_cast<std::int16_t>(proj->values[k]), host);
      if (!picked) return std::unexpected(picked.error());
    }
  }

  const UnitControlFlagMasks masks = unit_control_flag_masks(version, actions, index);
  const std::optional<bool> ignore = unit_control_flag_value(actions, index, "igno");
  for (const std::uint64_t u : units) {
    Monster& m = unit_control_monster(engine, u);
    m.flags = (m.flags & masks.and1) | masks.or1;
    m.flags2 = (m.flags2 & masks.and2) | masks.or2;
    if (ignore) unit_control_set_neutral(engine, u, *ignore);
  }

  if (const std::optional<bool> uncontrolled = unit_control_flag_value(actions, index, "unco")) {
    for (const std::uint64_t u : units) {
      Monster& m = unit_control_monster(engine, u);
      if (*uncontrolled) {
        m.flags2 |= kUnitControlUncontrolled;
      } else {
        m.flags2 &= ~kUnitControlUncontrolled;
      }
      if (version <= 1600) {
        m.flags = *uncontrolled ? (m.flags | kUnitControlNeutralBit) : (m.flags & ~kUnitControlNeutralBit);
      } else {
        unit_control_set_neutral(engine, u, *uncontrolled);
      }
    }
  }

  if (const MapActionParam* remo = find_map_action_param(actions, index, kParamAnyCount, FourCC("remo"), true, kParamFlag);
      remo != nullptr) {
    for (std::size_t k = 0; k < units.size(); ++k) {
      const auto removed = unit_control_remove_object(engine, units[k], FourCC::from_be(static_cast<std::uint32_t>(k)));
      if (!removed) return std::unexpected(removed.error());
    }
  }

  if (const std::optional<std::int32_t> first = map_action_param_int(actions, index, "hefr", kParamFixed)) {
    const std::int32_t base = *first >> 8;
    const std::optional<std::int32_t> second = map_action_param_value_at(actions, index, FourCC("hefr"), kParamFixed, 1);
    const std::int32_t range = second ? (math::wrap_sub_i32(*second, *first) >> 8) : 0;
    for (const std::uint64_t u : units) {
      std::int32_t f = base;
      if (range > 0) {
        const auto r = static_cast<std::int32_t>(engine_random(context.rng, kUnitControlVitalitySite));
        f = math::wrap_add_i32(f, math::wrap_mul_i32(r, range) >> 16);
      }
      Monster& m = unit_control_monster(engine, u);
      const auto scaled = static_cast<std::uint32_t>(math::wrap_mul_i32(f, m.body.maximum_vitality)) >> 8;
      m.body.vitality = static_cast<std::int16_t>(static_cast<std::uint16_t>(scaled));
    }
  }

  if (const std::optional<std::int32_t> ammo = map_action_param_int(actions, index, "ammo", kParamInt)) {
    for (const std::uint64_t u : units) {
      AttackAiState& record = attack_ai_state_mut(engine, u);
      record.consumed_count = static_cast<std::int8_t>(static_cast<std::uint8_t>(*ammo));
      record.carried_flags |= kUnitControlAmmunitionChanged;
    }
  }

  if (version >= 1301) {
    if (const std::optional<std::int32_t> swit = map_action_param_int(actions, index, "swit", kParamField)) {
      EngineWorldHost host(engine, context.rng);
      for (const std::uint64_t u : units) {
        const auto swapped = unit_control_swap_object(engine, u, FourCC::from_be(static_cast<std::uint32_t>(*swit)), host);
        if (!swapped) return std::unexpected(swapped.error());
      }
    }
    if (const std::optional<std::int32_t> more = map_action_param_int(actions, index, "amm+", kParamInt)) {
      for (const std::uint64_t u : units) {
        AttackAiState& record = attack_ai_state_mut(engine, u);
        // An 8-bit wrapping sum, whatever the map's value.
        const auto sum = static_cast<std::int8_t>(static_cast<std::uint8_t>(
            static_cast<std::uint8_t>(record.consumed_count) + static_cast<std::uint8_t>(*more)));
        record.consumed_count = sum < 1 ? std::int8_t{0} : sum;
        record.carried_flags |= kUnitControlAmmunitionChanged;
      }
    }
    if (version >= 1511) {
      if (const std::optional<std::int32_t> more = map_action_param_int(actions, index, "exp+", kParamInt)) {
        for (const std::uint64_t u : units) {
          AttackAiState& record = attack_ai_state_mut(engine, u);
          const std::int64_t sum = std::int64_t{record.experience} + *more;
          record.experience = static_cast<std::uint8_t>(std::clamp<std::int64_t>(sum, 0, 255));
          record.carried_flags |= kUnitControlExperienceChanged;
        }
      }
    }
    if (const std::optional<std::int32_t> mana = map_action_param_int(actions, index, "mana", kParamFixed)) {
      // The limit carries over: a unit gets at most the smallest maximum of those before it.
      std::int32_t m = std::max(*mana, 0) >> 8;
      for (const std::uint64_t u : units) {
        // 0 for a tag too short to hold the maximum, or no maximum: the mana is left.
        const auto most = static_cast<std::int16_t>(definition_tag_be16(monster_definition(engine, u), kUnitControlManaOffset));
        if (most == 0) continue;
        m = std::min<std::int32_t>(m, most);
        attack_ai_state_mut(engine, u).charge = static_cast<std::int16_t>(m);
      }
    }
    if (const std::optional<std::int32_t> loss = map_action_param_int(actions, index, "lhfr", kParamFixed)) {
      for (const std::uint64_t u : units) unit_control_shift_vitality(unit_control_monster(engine, u), *loss, true);
    }
    if (const std::optional<std::int32_t> gain = map_action_param_int(actions, index, "rhfr", kParamFixed)) {
      for (const std::uint64_t u : units) unit_control_shift_vitality(unit_control_monster(engine, u), *gain, false);
    }
  }

  if (const std::optional<std::int32_t> name = map_action_param_int(actions, index, "nena", kParamInt)) {
    for (const std::uint64_t u : units) {
      AttackAiState& record = attack_ai_state_mut(engine, u);
      record.name_index = static_cast<std::uint8_t>(*name);
      record.carried_flags |= kUnitControlNameChanged;
    }
  }
  if (const std::optional<std::int32_t> experience = map_action_param_int(actions, index, "expe", kParamInt)) {
    for (const std::uint64_t u : units) {
      AttackAiState& record = attack_ai_state_mut(engine, u);
      record.experience = static_cast<std::uint8_t>(*experience);
      record.carried_flags |= kUnitControlExperienceChanged;
    }
  }

  if (const std::optional<bool> magic = unit_control_flag_value(actions, index, "majk")) {
    for (const std::uint64_t u : units) {
      Monster& m = unit_control_monster(engine, u);
      if (*magic) {
        m.flags2 |= kUnitControlMagicBits;
        std::uint32_t drawing = (m.body.object_flags & kUnitControlDrawingKeep) + kUnitControlDrawingMagic;
        if (m.team != local_team) drawing += kUnitControlTranslucent;
        m.body.object_flags = drawing;
      } else {
        m.flags2 &= ~kUnitControlMagicBits;
        m.body.object_flags &= kUnitControlDrawingKeep;
      }
    }
  }
  if (const std::optional<bool> translucent = unit_control_flag_value(actions, index, "tran")) {
    for (const std::uint64_t u : units) {
      Monster& m = unit_control_monster(engine, u);
      m.body.object_flags =
          *translucent ? (m.body.object_flags | kUnitControlTranslucent) : (m.body.object_flags & ~kUnitControlTranslucent);
    }
  }
  if (const std::optional<bool> toward = unit_control_flag_value(actions, index, "onii")) {
    const std::uint8_t target = *toward ? 5 : 6;
    const std::uint8_t opposite = *toward ? 6 : 5;
    for (const std::uint64_t u : units) {
      Monster& m = unit_control_monster(engine, u);
      if (m.transition_state == target) continue;
      m.transition_progress = m.transition_state == opposite
                                  ? static_cast<std::uint8_t>(kUnitControlTransitionTicks - m.transition_progress)
                                  : std::uint8_t{0};
      m.transition_duration = kUnitControlTransitionTicks;
      m.transition_state = target;
    }
  }

  const std::optional<std::int32_t> kill =
      version >= 1301 ? map_action_param_int(actions, index, "kill", kParamInt) : std::nullopt;
  if (unit_control_flag(actions, index, "dele") != nullptr && !(kill && version >= 1511)) {
    const auto deleted = unit_control_with_actions_aside(actions, engine, "map actions restored after ctrl dele", [&] {
      for (const std::uint64_t u : units) {
        const Monster& m = unit_control_monster(engine, u);
        if (m.id == 0) continue;
        MonsterStatistic loss;
        loss.monster = u;
        loss.value = static_cast<std::int16_t>(m.body.vitality);
        loss.killed = 1;
        loss.hit_flags = m.flags2 & 0x2800;
        loss.no_team_credit = m.flags2 & 0x1000;
        loss.credit_attacker = 1;
        record_monster_statistic(engine, loss);
        if (auto removed = remove_monster(engine, u, context.rng, 0); !removed) return removed;
      }
      return EngineResult<void>{};
    });
    if (!deleted) return std::unexpected(deleted.error());
  }

  const auto player_count = engine.players_record.slots.size();
  const std::optional<std::int32_t> player =
      version >= 1721 ? map_action_param_int(actions, index, "plyr", kParamInt) : std::nullopt;
  if (player && *player >= 0 && static_cast<std::size_t>(*player) < player_count) {
    for (const std::uint64_t u : units) {
      if (auto given = unit_control_give(context, u, static_cast<std::int16_t>(*player)); !given) {
        return std::unexpected(given.error());
      }
    }
  } else if (const std::optional<std::int32_t> t = map_action_param_int(actions, index, "deta", kParamInt)) {
    for (const std::uint64_t u : units) {
      if (auto given = unit_control_detach(actions, index, context, u, *t); !given) return std::unexpected(given.error());
    }
  }

  if (kill) {
    if (auto killed = kill_units_keeping_map_actions(actions, index, context, units, *kill); !killed) {
      return std::unexpected(killed.error());
    }
  }

  if (version >= 1511) {
    if (const std::optional<std::int32_t> floor = map_action_param_int(actions, index, "smht", kParamInt)) {
      for (const std::uint64_t u : units) {
        Monster& m = unit_control_monster(engine, u);
        const std::int32_t ground = surface_height_at(engine, m.x, m.y, HeightKind::Surface);
        m.body.height = std::max(*floor, ground);
        m.altitude = static_cast<std::int16_t>(math::wrap_sub_i32(m.body.height, ground));
      }
    }
  }
  return kMapActionResultSucceeded;
}

}  // namespace tamarack::sim
