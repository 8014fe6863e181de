#include "tamarack/sim/tick_preparation.hpp"

#include <algorithm>
#include <utility>

#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/network_control.hpp"
#include "tamarack/sim/render_space.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint16_t kTakenOver = 2;
constexpr std::size_t kMonsterIds = 0x10000;

bool skipped(const BodyRecord& body) noexcept {
  return body.model_state == kModelStateNoBody || static_cast<std::int32_t>(body.model_handle) < 0;
}

template <typename Record>
FlightSnapshot handoff_snapshot(const Record& record, std::uint16_t flight_word) {
  FlightSnapshot s;
  s.x = record.x;
  s.y = record.y;
  s.z = record.z;
  s.scale = record.body.scale;
  s.collection = record.body.collection_id;
  s.word_c = flight_word;
  s.block = model_state_block(record.body);
  return s;
}

// The (record id, position) pairs of `ids`, sorted by id as a signed number, then position.
void sorted_keys(std::vector<std::pair<std::int32_t, std::uint64_t>>& keys) {
  std::sort(keys.begin(), keys.end());
}

void insert_change_records(FlightRecordTable& table, const std::vector<ProjectileRecord>& records) {
  table.key_scratch.clear();
  for (std::uint64_t i = 0; i < records.size(); ++i) {
    table.key_scratch.emplace_back(static_cast<std::int32_t>(records[i].id), i);
  }
  sorted_keys(table.key_scratch);
  for (const auto& [id, at] : table.key_scratch) {
    const ProjectileRecord& record = records[at];
    if (skipped(record.body)) continue;
    FlightSnapshot s = handoff_snapshot(record, record.solid_words[1]);
    s.word_a = record.object;
    s.word_b = record.solid_words[0];
    s.word_d = record.solid_word;
    table.insert(record.body.model_handle, s, true);
  }
}

void insert_free_records(FlightRecordTable& table, const std::vector<GroupRecord>& records) {
  table.key_scratch.clear();
  for (std::uint64_t i = 0; i < records.size(); ++i) {
    if (records[i].link < 0) table.key_scratch.emplace_back(static_cast<std::int32_t>(records[i].id), i);
  }
  sorted_keys(table.key_scratch);
  for (const auto& [id, at] : table.key_scratch) {
    const GroupRecord& record = records[at];
    if (skipped(record.body)) continue;
    FlightSnapshot s;
    s.x = record.x;
    s.y = record.y;
    s.z = record.body.height;
    s.scale = record.body.scale;
    s.collection = record.body.collection_id;
    s.word_c = static_cast<std::uint16_t>(record.value);
    s.block = model_state_block(record.body);
    table.insert(record.body.model_handle, s, true);
  }
}

void insert_monsters(SimWorld& world, FlightRecordTable& table) {
  const std::vector<Monster>& monsters = world.engine.monsters;
  if (table.monster_by_id.size() < kMonsterIds) table.monster_by_id.assign(kMonsterIds, 0);
  for (std::size_t i = 0; i < monsters.size(); ++i) {
    const std::uint16_t id = monsters[i].id;
    if (id == 0 || table.monster_by_id[id] != 0) continue;
    table.monster_by_id[id] = static_cast<std::uint32_t>(i + 1);
    table.ids_set.push_back(id);
  }
  if (world.monster_extras.empty()) return;
  for (const Monster& walked : monsters) {
    if (walked.id == 0 || walked.body.model_state == kModelStateNoBody) continue;
    const MonsterExtras* extras = world.monster_extras.find(walked.id);
    if (extras == nullptr) continue;
    const Monster& found = monsters[table.monster_by_id[walked.id] - 1];
    FlightSnapshot s;
    if (extras->movement_model) {
      const MovementModel& model = *extras->movement_model;
      s.x = model.x;
      s.y = model.y;
      s.word_a = model.facing;
      s.word_b = static_cast<std::uint16_t>(model.speed);
      s.word_c = model.heading;
    } else {
      const PathPoint at = view_point_to_world(world, extras->render_position);
      s.x = at.x;
      s.y = at.y;
    }
    s.z = found.body.height;
    s.scale = walked.body.scale;
    s.collection = found.body.collection_id;
    s.block = model_state_block(found.body);
    table.insert(found.body.model_handle, s, false);
  }
}

void schedule_local_commands(SimWorld& world, std::uint32_t tick, const TickServices& services) {
  std::vector<LocalCommand> taken = std::exchange(world.local_commands, {});
  for (LocalCommand& entry : taken) {
    auto [summary, command] = convert_local_command(std::move(entry));
    if (!world.engine_error && world.engine.pending_commands) {
      MapActions runner = std::move(*world.engine.pending_commands);
      world.engine.pending_commands.reset();
      const EngineResult<OfferAnswer> answer =
          services.offer_command_to_map_actions(runner, summary, world.engine, world.rng(), tick);
      world.engine.pending_commands = std::move(runner);
      if (!answer) {
        record_engine_error(world, answer.error());
      } else if (*answer == OfferAnswer::Consumed) {
        continue;
      }
    }
    command.tick = tick + world.input_delay;
    command.player = static_cast<std::uint8_t>(world.engine.local_player);
    if (world.film_commands) world.film_commands->push_back(command);
    world.scheduled_commands[command.tick].push_back(std::move(command));
  }
}

void queue_setup_announcement(SimWorld& world) {
  const std::array<std::uint16_t, 20>& words =
      world.alt_setup_selected != 0 ? world.alt_setup_words : world.engine.formation_params;
  DecodedCommand command;
  command.kind = kSetupWordsKind;
  command.raw_kind = kSetupWordsKind;
  command.payload = TypedPayload{kSetupWordsKind, WordListPayload{{words.begin(), words.end()}}};
  command.raw_payload = encode_command_payload(command.payload).value_or(std::vector<std::uint8_t>{});
  world.local_commands.emplace_back(local::Decoded{std::move(command)});
}

}  // namespace

void rebuild_flight_records(SimWorld& world) {
  FlightRecordTable table = std::move(world.engine.flight_records);
  table.clear();
  insert_change_records(table, world.front.projectile_list.records);
  for (const ConvertedProjectile& record : world.engine.converted_projectiles) {
    if (skipped(record.body)) continue;
    table.insert(record.body.model_handle, handoff_snapshot(record, record.solid_word), true);
  }
  insert_free_records(table, world.engine.group_records.records);
  insert_monsters(world, table);
  world.engine.flight_records = std::move(table);
}

std::uint64_t prepare_tick(SimWorld& world, const TickServices& services) {
  const std::uint32_t tick = world.tick;
  if (world.control_queue && world.play_mode == kPlayModeNetworked && tick >= world.granted_tick &&
      world.out_of_sync_reports.empty() && (world.engine.world_flags & kWorldOutOfSync) == 0) {
    report_out_of_sync(world, kDeadlineFile, kDeadlineLine);
  }
  rebuild_flight_records(world);
  if (world.take_over_marker != kTakenOver) {
    world.engine.gameplay_version = std::min(world.engine.gameplay_version, kClampedGameplayVersion);
  }
  if (world.command_script) {
    CommandScript script = std::move(*world.command_script);
    world.command_script.reset();
    services.feed_command_script(world, script);
    world.command_script = std::move(script);
  }
  if (world.play_mode == kPlayModeReplay) {
    world.local_commands.clear();
  } else if (world.play_mode != kPlayModeNetworked) {
    schedule_local_commands(world, tick, services);
  }
  if (tick != 0 && tick % kCheckpointTicks == 0) world.rng_checkpoint = RngCheckpoint{world.rng_state, tick};
  refresh_solid_objects(world);
  const std::uint64_t executed = services.execute_commands(world, tick);
  world.commands_executed_total += executed;
  const bool announce = std::exchange(world.announce_setup, 0) != 0;
  if (announce && world.play_mode != kPlayModeReplay) queue_setup_announcement(world);
  return executed;
}

}  // namespace tamarack::sim
