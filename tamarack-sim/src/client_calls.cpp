#include "tamarack/sim/client_calls.hpp"

#include <utility>

#include <fmt/format.h>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/monster_movement.hpp"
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

}  // namespace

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
  PendingCommands runner = std::move(*world.engine.pending_commands);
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
