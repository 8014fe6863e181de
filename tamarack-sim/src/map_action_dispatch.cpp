#include "tamarack/sim/map_action_dispatch.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

using common::FourCC;

constexpr MapActionTypeRow type_row(FourCC code, std::int16_t minimum = 0, std::uint8_t flags = 0) noexcept {
  return MapActionTypeRow{code.be(), minimum, flags};
}

constexpr std::array<MapActionTypeRow, 62> kMapActionTypes = {
    type_row("guar"),       type_row("grou"),       type_row("rout"),
    type_row("spup"),       type_row("gene"),       type_row("move"),
    type_row("atta"),       type_row("plat"),       type_row("plmo"),
    type_row("plsc"),       type_row("squa"),       type_row("mung"),
    type_row("endg"),       type_row("tuni"),       type_row("ctrl"),
    type_row("wand"),       type_row("acli"),       type_row("surr"),
    type_row("look"),       type_row("part"),       type_row("snif"),
    type_row("goal"),       type_row("plan"),       type_row("ngty"),
    type_row("pick"),       type_row("lead"),       type_row("obco"),
    type_row("legi"),       type_row("geom"),       type_row("moef"),
    type_row("knot"),       type_row("lock"),       type_row("foll"),
    type_row("mece"),       type_row("sham"),       type_row("suic"),
    type_row("mele"),       type_row("girl"),       type_row("assa"),
    type_row("invi"),       type_row("mean"),       type_row("ligh"),
    type_row("dela"),       type_row("moma"),       type_row("anim"),
    type_row("miss"),       type_row("plyc"),       type_row("math", 1600),
    type_row("quni", 1720), type_row("scor", 1720), type_row("end2", 1720),
    type_row("soun", 0, kPresentationType),
    type_row("obmo", 0, kPresentationType),
    type_row("ambi", 0, kPresentationType),
    type_row("lpgr", 0, kPresentationType),
    type_row("fade", 1600, kPresentationType),
    type_row("uind", 1720, kPresentationType),
    type_row("chic"),       type_row("deer"),       type_row("soar"),
    type_row("peas"),       type_row("bear", 1720),
};

using MapActionHandler = EngineResult<MapActionResult> (*)(MapActions&, std::size_t, MapActionContext&);

// `ambi` is ambience for the presentation alone; the simulation does nothing.
EngineResult<MapActionResult> run_ambience(MapActions&, std::size_t, MapActionContext&) { return 0; }

EngineResult<MapActionResult> run_mission_advance(MapActions& actions, std::size_t index, MapActionContext&) {
  if (map_action_flag(actions, index, "adva")) {
    actions.mission_count = math::wrap_add_i32(actions.mission_count, 1);
  }
  return kMapActionResultSucceeded;
}

// Patch levels below 6 all read as 5 before version 1802.
std::int32_t gameplay_patch_level(std::int32_t version) noexcept {
  const std::int32_t level = math::trunc_div_i32(math::wrap_sub_i32(version, 1000), 100);
  return version < 1802 && level < 6 ? 5 : level;
}

// A test of the game type, the team standing and the gameplay version.
EngineResult<MapActionResult> run_game_type_test(MapActions& actions, std::size_t index, MapActionContext& context) {
  constexpr std::size_t kGameTypeLimit = 10;
  const EngineWorld& engine = context.engine;
  const std::vector<std::int32_t> types = map_action_param_values(actions, index, "type", kParamInt, kGameTypeLimit);
  bool passed = types.empty() || std::ranges::find(types, std::int32_t{engine.game_type}) != types.end();
  const std::int32_t threshold = map_action_param_int(actions, index, "scor", kParamInt).value_or(0);
  if (const auto team = map_action_param_int(actions, index, "team", kParamInt)) {
    passed = false;
    const bool ties = map_action_flag(actions, index, "ties");
    // The standings that share the lead (rank 0); the rest are out of the race.
    for (const TeamStanding& standing : engine.statistics.standings) {
      if (standing.rank != 0) continue;
      if (std::int32_t{standing.team} != *team) {
        if (!ties) return 0;
        continue;
      }
      if (standing.score >= threshold) passed = true;
    }
  }
  if (const auto patch = map_action_param_int(actions, index, "patc", kParamInt)) {
    if (*patch > gameplay_patch_level(engine.gameplay_version)) return 0;
  }
  return passed ? kMapActionResultSucceeded : 0;
}

EngineResult<MapActionResult> run_wander(MapActions& actions, std::size_t index, MapActionContext& context) {
  constexpr std::size_t kWanderSubjectLimit = 126;
  EngineWorld& engine = context.engine;
  // Without a centre and radius nothing is ordered, subjects or not; asked first, as the answer
  // is the same, so that this case reads no list.
  const auto centre = map_action_param_point_at(actions, index, "cent", 0);
  const auto radius = map_action_param_int(actions, index, "radi", kParamDistance);
  if (!centre || !radius) return 0;
  const std::vector<std::int32_t> slots =
      map_action_param_values(actions, index, "subj", kParamMonster, kWanderSubjectLimit);
  std::vector<std::uint64_t> subjects;
  subjects.reserve(slots.size());
  for (const std::int32_t slot : slots) {
    if (const auto monster = find_monster_by_id(engine, static_cast<std::uint16_t>(slot))) subjects.push_back(*monster);
  }
  if (subjects.empty()) return 0;
  const std::int32_t requester = actions.actions[index].id;
  const math::TrigTables& trig = math::trig_tables();
  for (const std::uint64_t subject : subjects) {
    const std::uint32_t a = engine_random(context.rng, kWanderAngleSite);
    const std::uint32_t d = engine_random(context.rng, kWanderDistanceSite);
    if (*radius == 0) return std::unexpected(EngineError{"wander radius 0 (division by zero)", kWanderRadiusSite});
    const std::int32_t distance = math::trunc_rem_i32(static_cast<std::int32_t>(d), *radius);
    const std::size_t step = ((a + 32) >> 6) % 1024;
    const PathPoint destination{
        math::wrap_add_i32(centre->x, math::asr_i32(math::wrap_mul_i32(distance, trig.cosine[step]), 14)),
        math::wrap_add_i32(centre->y, math::asr_i32(math::wrap_mul_i32(distance, trig.sine[step]), 14))};
    const std::uint64_t monster[] = {subject};
    const PathPoint waypoint[] = {destination};
    if (auto ordered = command_monster_group(engine, monster, waypoint, 0, requester, engine.local_player); !ordered) {
      return std::unexpected(std::move(ordered.error()));
    }
  }
  return kMapActionResultSucceeded;
}

struct DispatchRow {
  FourCC type;
  // None while the type's handler has not arrived: it then fails as a type without one.
  MapActionHandler handler = nullptr;
  // The handler's own result gives way to `succeeded`.
  bool always_succeeds = false;
};

// One row per type, in code order.
constexpr std::array<DispatchRow, 50> kDispatchRows = {{
    {"acli"},
    {"ambi", run_ambience},
    {"anim"},
    {"assa", update_assassin_action},
    {"atta", run_attack_action},
    {"chic"},
    {"ctrl", run_unit_control},
    {"dela", update_delay_action},
    {"deer"},
    {"end2", run_end_game_2_action},
    {"endg", run_end_game_action},
    {"fade"},
    {"foll", update_follow_action},
    {"gene", run_general_action},
    {"geom", run_geometry_filter},
    {"girl", update_guerrilla_action},
    {"lead", update_lead_action},
    {"legi", update_legion_action},
    {"ligh"},
    {"look", update_look_action},
    {"lpgr", nullptr, true},
    {"mean"},
    {"mece"},
    {"mele", update_melee_action},
    {"miss", run_mission_advance},
    {"moef"},
    {"moma", update_move_marker_action},
    {"move", run_move_action},
    {"mung", update_munger_action},
    {"ngty", run_game_type_test},
    {"obco", update_object_control_action},
    {"obmo"},
    {"part"},
    {"peas"},
    {"pick", run_pick_action},
    {"plan", run_plan_action},
    {"plat", run_platoon_action},
    {"plmo", run_platoon_movement_action},
    {"plsc", run_platoon_movement_action},
    {"plyc", run_player_count_action},
    {"rout", update_rout_action},
    {"sham", update_shaman_action},
    {"snif", run_sniff_action},
    {"soar"},
    {"soun", nullptr, true},
    {"squa", run_squad_action},
    {"suic", update_suicide_action},
    {"surr", update_surround_action},
    {"tuni", run_test_units},
    {"wand", run_wander},
}};

const DispatchRow* find_dispatch_row(std::uint32_t type_code) noexcept {
  const std::uint8_t first = static_cast<std::uint8_t>(type_code >> 24);
  if (first < 'a' || first > 'w') return nullptr;
  const FourCC type = FourCC::from_be(type_code);
  const auto row = std::ranges::find(kDispatchRows, type, &DispatchRow::type);
  return row == kDispatchRows.end() ? nullptr : &*row;
}

}  // namespace

EngineError map_action_proc_not_implemented(const MapActions& actions, std::size_t index) {
  const MapAction& action = actions.actions[index];
  return EngineError{fmt::format("map action {} (#{}, '{}'): proc not implemented", index, action.id,
                                 map_action_type_text(action)),
                     kProcNotImplementedSite};
}

std::span<const MapActionTypeRow> map_action_types() noexcept { return kMapActionTypes; }

const MapActionTypeRow* find_map_action_type(std::uint32_t type_code) noexcept {
  const auto row = std::ranges::find(kMapActionTypes, type_code, &MapActionTypeRow::type_code);
  return row == kMapActionTypes.end() ? nullptr : &*row;
}

EngineResult<MapActionResult> dispatch_map_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  if (index >= actions.actions.size()) common::broken_invariant("dispatch_map_action: action outside the table");
  const DispatchRow* row = find_dispatch_row(actions.actions[index].type_code);
  // Completed type by type as the handlers arrive; until then the type fails as one without.
  if (row == nullptr || row->handler == nullptr) {
    return std::unexpected(map_action_proc_not_implemented(actions, index));
  }
  EngineResult<MapActionResult> result = row->handler(actions, index, context);
  if (result && row->always_succeeds) return kMapActionResultSucceeded;
  return result;
}

}  // namespace tamarack::sim
