#include "tamarack/sim/client_calls.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "tamarack/common/log.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/saved_game_players.hpp"
#include "tamarack/sim/world_construction.hpp"

namespace tamarack::sim {
namespace {

// From this gameplay version on the take-over seats the three default sides.
constexpr std::int32_t kTakeOverSeatsSidesAfter = 1841;

PresentPlayer present_side(const SetupPlayer& side) {
  PresentPlayer record;
  record.name = side.name;
  record.colour = side.colour;
  record.second_colour = side.second_colour;
  record.joined_player = side.joined_player;
  record.player_id = side.player_id;
  record.team = side.team_index;
  record.colour_mode = side.colour_mode;
  record.entry_flags = side.entry_flags;
  return record;
}

void put_be(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::vector<std::uint32_t> first_units(const SimWorld& world, std::span<const std::uint32_t> ids) {
  return {ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), order_unit_limit(world.engine)))};
}

constexpr std::uint16_t kAskPairing = 0x08;
constexpr std::uint16_t kFacingGiven = 0x10;
constexpr std::uint16_t kClosedAtFirst = 0x01;
constexpr std::uint16_t kClosedAtLater = 0x03;
constexpr std::uint16_t kCommittedPath = 0x41;
constexpr std::int32_t kClosingDistance = 512;
constexpr std::size_t kKeptWaypoints = 4;
constexpr std::string_view kLocalCommandsTarget = "tamarack_sim::simulation::local_commands";

// The monsters the unit ids name, in list order; ids that name none are dropped.
std::vector<std::uint64_t> monsters_of_units(const EngineWorld& engine, std::span<const std::uint32_t> ids) {
  std::vector<std::uint64_t> out;
  out.reserve(ids.size());
  for (const std::uint32_t id : ids) {
    if (id > 0xFFFF) continue;
    if (const auto m = find_monster_by_id(engine, static_cast<std::uint16_t>(id))) out.push_back(*m);
  }
  return out;
}

std::vector<PathPoint> path_points(std::span<const OrderPoint> points) {
  std::vector<PathPoint> out;
  out.reserve(points.size());
  for (const OrderPoint& p : points) out.push_back(PathPoint{p.x, p.y});
  return out;
}

// Completed by the path planner: a unit's plan is the waypoints as given.
std::vector<PathPoint> plan_unit_path(const EngineWorld&, std::uint64_t, std::span<const PathPoint> waypoints,
                                      std::uint32_t) {
  return {waypoints.begin(), waypoints.end()};
}

MovementHeader starting_header(std::uint16_t options, std::uint16_t facing) {
  return (options & 1) != 0 ? MovementHeader{kFacingGiven, 0, facing} : MovementHeader{};
}
constexpr std::uint16_t kSetupWordsSkipped = kSetupWordsKind;

}  // namespace

std::size_t order_unit_limit(const EngineWorld& engine) noexcept {
  return engine.gameplay_version < 1301 ? kOldGroupOrderUnits : kGroupOrderUnits;
}

void queue_movement(SimWorld& world, LocalMovement movement) {
  const EngineWorld& engine = world.engine;
  if (engine.gameplay_version > kPairingVersion && (movement.header.flags & kAskPairing) != 0) {
    const std::vector<std::uint64_t> monsters = monsters_of_units(engine, movement.unit_ids);
    const std::vector<PathPoint> points = path_points(movement.points);
    const EngineResult<GroupPreview> preview =
        preview_group_targets(engine, monsters, points, movement_order_flags(movement.header));
    if (!preview) {
      common::log::warn(kLocalCommandsTarget, "pairing a local movement: {}", stop_text(preview.error()));
    } else if (preview->pairing) {
      movement.unit_ids = monster_ids_of_indices(engine, *preview->pairing);
      movement.header.flags |= kMovementPaired;
      world.local_commands.emplace_back(
          local::PairedMovement{std::move(movement), preview->centre.x, preview->centre.y});
      return;
    }
  }
  world.local_commands.emplace_back(local::Movement{std::move(movement)});
}

EngineResult<std::optional<LocalMovement>> plan_monster_group_move(SimWorld& world,
                                                                   std::span<const std::uint32_t> unit_ids,
                                                                   const MoveClick& click, std::uint16_t options,
                                                                   std::uint16_t facing, bool strict) {
  const std::vector<std::uint64_t> monsters = monsters_of_units(world.engine, unit_ids);
  if (monsters.empty()) return std::optional<LocalMovement>{};
  MovementHeader header = starting_header(options, facing);
  std::optional<LocalMovement> planned;
  if (click.commit) {
    if ((options & 1) != 0) {
      world.waypoints.clear();
      planned = LocalMovement{{}, {}, header};
    } else if (!world.waypoints.empty()) {
      planned = LocalMovement{{}, std::exchange(world.waypoints, {}), MovementHeader{kCommittedPath, 0, 0}};
    }
  } else {
    std::optional<std::size_t> closing;
    for (std::size_t i = 0; i < world.waypoints.size() && !closing; ++i) {
      const std::int32_t dx = math::wrap_sub_i32(world.waypoints[i].x, click.x);
      const std::int32_t dy = math::wrap_sub_i32(world.waypoints[i].y, click.y);
      if (math::hypot_saturating(dx, dy) < kClosingDistance) closing = i;
    }
    if (closing) {
      header.flags |= *closing == 0 ? kClosedAtFirst : kClosedAtLater;
    } else if (world.waypoints.size() < kKeptWaypoints) {
      world.waypoints.push_back(OrderPoint{click.x, click.y});
    }
    choose_header_formation(world.engine, monsters, header);
    if (closing || !strict) planned = LocalMovement{{}, std::exchange(world.waypoints, {}), header};
  }
  if (planned) {
    planned->unit_ids.assign(unit_ids.begin(), unit_ids.end());
    queue_movement(world, *planned);
  }
  return planned;
}

EngineResult<MovementHeader> movement_header_for_units(const SimWorld& world, std::span<const std::uint32_t> unit_ids,
                                                       std::uint16_t options, std::uint16_t facing) {
  MovementHeader header = options == 1 ? MovementHeader{kFacingGiven, 0, facing} : MovementHeader{};
  choose_header_formation(world.engine, monsters_of_units(world.engine, unit_ids), header);
  return header;
}

void queue_target(SimWorld& world, std::span<const std::uint32_t> attackers, std::span<const std::uint32_t> targets,
                  std::uint16_t flags) {
  local::Target order{{attackers.begin(), attackers.end()}, {targets.begin(), targets.end()}, flags};
  const EngineWorld& engine = world.engine;
  if (engine.gameplay_version > kPairingVersion && targets.size() > 1) {
    const std::vector<std::uint64_t> attacking = monsters_of_units(engine, attackers);
    const std::vector<std::uint64_t> targeted = monsters_of_units(engine, targets);
    if (const auto paired = match_monsters_to_targets(engine, attacking, targeted)) {
      const std::size_t n = std::min(attacking.size(), paired->size());
      order.attackers = monster_ids_of_indices(engine, std::span(attacking).first(n));
      order.targets = monster_ids_of_indices(engine, std::span(*paired).first(n));
      order.flags |= kTargetsPaired;
    }
  }
  world.local_commands.emplace_back(std::move(order));
}

void queue_general_order(SimWorld& world, std::span<const std::uint32_t> unit_ids, std::uint16_t code) {
  world.local_commands.emplace_back(local::GeneralOrder{{unit_ids.begin(), unit_ids.end()}, code});
}

void queue_attack_location(SimWorld& world, std::span<const std::uint32_t> unit_ids, std::int32_t x, std::int32_t y,
                           std::int32_t z, std::uint16_t flags) {
  world.local_commands.emplace_back(
      local::AttackLocation{{unit_ids.begin(), unit_ids.end()}, x, y, z, static_cast<std::int16_t>(flags)});
}

void queue_pick_up(SimWorld& world, std::span<const std::uint32_t> unit_ids, std::uint16_t object_id,
                   std::uint16_t identifier) {
  world.local_commands.emplace_back(local::PickUp{first_units(world, unit_ids), object_id, identifier});
}

void queue_inventory_select(SimWorld& world, std::span<const std::uint32_t> unit_ids, std::uint16_t item,
                            std::int16_t slot) {
  world.local_commands.emplace_back(
      local::InventorySelect{first_units(world, unit_ids), item, static_cast<std::uint16_t>(slot)});
}

void queue_inventory_drop(SimWorld& world, std::span<const std::uint32_t> unit_ids, std::uint16_t item,
                          std::int16_t slot) {
  world.local_commands.emplace_back(
      local::InventoryDrop{first_units(world, unit_ids), item, static_cast<std::uint16_t>(slot)});
}

void queue_alliance_change(SimWorld& world, std::uint16_t team_a, std::uint16_t team_b) {
  std::vector<std::uint8_t> payload(4, 0);
  payload.push_back(static_cast<std::uint8_t>(team_a >> 8));
  payload.push_back(static_cast<std::uint8_t>(team_a));
  payload.push_back(static_cast<std::uint8_t>(team_b >> 8));
  payload.push_back(static_cast<std::uint8_t>(team_b));
  world.local_commands.emplace_back(local::Decoded{decode_command(0, 0, kAllianceChangeKind, payload)});
}

std::size_t queue_scripted_commands(SimWorld& world, CommandScript& script) {
  const std::uint32_t due = world.tick + world.input_delay;
  std::size_t queued = 0;
  while (script.cursor < script.entries.size() && script.entries[script.cursor].first <= due) {
    const auto& [tick, commands] = script.entries[script.cursor];
    for (const DecodedCommand& command : commands) {
      if (command.kind == kSetupWordsSkipped || command.kind == kSyncCheckKind) continue;
      world.local_commands.emplace_back(local::Decoded{command});
      ++queued;
      if (tick < due) ++script.late;
    }
    ++script.cursor;
  }
  return queued;
}

std::optional<UnitOrderState> unit_order_state(const SimWorld& world, std::uint32_t unit_id) {
  const MonsterExtras* extras = world.monster_extras.find(unit_id);
  if (extras == nullptr || !extras->movement_model) return std::nullopt;
  bool under_way = extras->movement_model->mode_copy != 1;
  if ((unit_id & 0xFFFF) != 0) {
    const auto m = find_monster_by_id(world.engine, static_cast<std::uint16_t>(unit_id));
    if (m && (world.engine.monsters[*m].flags & bit(5)) != 0) under_way = true;
  }
  return UnitOrderState{extras, under_way};
}

std::optional<std::uint8_t> terrain_type_at_point(const SimWorld& world, std::int32_t x, std::int32_t y) {
  const Terrain& terrain = world.terrain_copy->width > 0 ? *world.terrain_copy : *world.engine.terrain;
  if (terrain.width <= 0 || terrain.height <= 0) return std::nullopt;
  const std::int32_t cx = x >> 9;
  const std::int32_t cy = y >> 9;
  const std::int32_t column = std::clamp(cx, 0, terrain.width - 1);
  const std::int32_t row = std::clamp(cy, 0, terrain.height - 1);
  const std::size_t cell = static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * static_cast<std::size_t>(terrain.width);
  if (cell >= terrain.cell_words.size()) return std::nullopt;
  const std::uint16_t word = terrain.cell_words[cell];
  const std::int32_t fx = x & 511;
  const std::int32_t fy = y & 511;
  const bool low = ((cx ^ cy) & 1) != 0 ? fy >= 512 - fx : fx >= fy;
  return static_cast<std::uint8_t>(low ? word & 0x0F : (word >> 4) & 0x0F);
}

UnitPathPlans plan_unit_paths(const SimWorld& world, std::span<const std::uint32_t> unit_ids,
                              std::span<const PathPoint> waypoints, std::uint32_t option) {
  UnitPathPlans plans{{}, {waypoints.begin(), waypoints.end()}, option};
  for (const std::uint64_t m : monsters_of_units(world.engine, unit_ids)) {
    plans.units.push_back(UnitPathPlan{m, plan_unit_path(world.engine, m, waypoints, option)});
  }
  return plans;
}

void order_units_to_view_point(SimWorld& world, std::span<const std::uint32_t> unit_ids, const RenderPoint& point) {
  if (world.play_mode == kPlayModeReplay) return;
  const PathPoint target = view_point_to_world(world, point);
  if (unit_ids.empty() || world.monster_extras.empty()) return;
  EngineWorld& engine = world.engine;
  const EngineHooks& hooks = tick_engine_hooks();
  for (const std::uint32_t id : unit_ids) {
    MonsterExtras* extras = world.monster_extras.find(id);
    if (extras == nullptr || extras->vitality <= 0 || extras->engagement_state == kEngagementLeftAlone) continue;
    if (!extras->movement_model) {
      record_engine_error(world, EngineError{fmt::format("a move order for unit {}, which has no movement model", id),
                                             kMoveOrderSite});
      continue;
    }
    std::uint64_t monster = 0;
    while (monster < engine.monsters.size() && engine.monsters[monster].id != id) ++monster;
    if (monster == engine.monsters.size()) {
      record_engine_error(world, EngineError{fmt::format("a move order for unit {}, which has no monster", id),
                                             kMoveOrderSite});
      continue;
    }
    MovementModel& model = *extras->movement_model;
    const std::uint16_t facing = math::math_arctan2(math::wrap_sub_i32(target.x, model.x), math::wrap_sub_i32(target.y, model.y));
    EngineHookContext context{engine, nullptr, world.rng(), nullptr, monster, world.tick};
    const PathPoint path[] = {target};
    set_monster_path(context, hooks, model, path, 0, facing, kNoArrivalAction);
    if (model.mode_copy != 1 || (engine.monsters[monster].flags & bit(5)) != 0) extras->engagement_state = kEngagementMoving;
  }
}

std::vector<ScoringObject> copy_scoring_entries(const SimWorld& world) {
  return world.engine.scoring_objects.objects;
}

std::vector<MarkerEntry> copy_marker_entries(const SimWorld& world) { return world.engine.marker_entries; }

bool offer_input_to_map_actions(SimWorld& world, const InputOffer& input) {
  if (world.engine_error || !world.engine.pending_commands) return true;
  MapActions runner = std::move(*world.engine.pending_commands);
  world.engine.pending_commands.reset();
  const EngineResult<bool> answer = run_input_map_action(runner, input, world.engine, world.rng(), world.tick);
  world.engine.pending_commands = std::move(runner);
  if (!answer) {
    record_engine_error(world, answer.error());
    return true;
  }
  return *answer;
}

void take_over_for_local_play(SimWorld& world, const TakeOverRecord& record) {
  world.play_mode = kPlayModeLocal;
  world.take_over_marker = kPlayModeLocal;
  world.engine.game_mode = kPlayModeLocal;
  // Seating the default sides yields only commands, which the take-over drops; nothing of the
  // world changes there.
  if (world.engine.gameplay_version > kTakeOverSeatsSidesAfter) {
    std::vector<PresentPlayer> sides;
    for (const SetupPlayer& side : default_setup_players(false)) sides.push_back(present_side(side));
    static_cast<void>(player_seat_commands(world.engine, sides, false, static_cast<std::int32_t>(world.tick)));
  }
  std::vector<std::uint8_t> payload;
  payload.reserve(16);
  put_be(payload, record.first, 4);
  put_be(payload, record.second, 4);
  put_be(payload, record.word, 2);
  put_be(payload, 0, 2);
  put_be(payload, record.third, 4);
  world.scheduled_commands[world.tick].push_back(
      undecoded_command(world.tick, kNoCommandPlayer, kResumeCommandKind, std::move(payload)));
}

}  // namespace tamarack::sim
