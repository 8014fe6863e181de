#include "tamarack/sim/world_phases.hpp"

#include <algorithm>
#include <array>

#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/monster_creation.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {

namespace {

constexpr std::int32_t kCellSize = 512;
constexpr std::uint32_t kFireDamageTicks = 8;

// The film report's dumps and lines of the lightning phase ("A", "U", "L ...", "S ...") go to the
// film report writer of the map-action code, which writes nothing until it is built.

// The next record to handle: the smallest key above `key` (the first in list order among equal
// keys), so that records are handled in ascending key order whatever their list order.
template <typename List>
std::optional<std::size_t> first_with_key_above(const List& list, std::int16_t key) {
  std::optional<std::size_t> next;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].order_key > key && (!next || list[i].order_key < list[*next].order_key)) next = i;
  }
  return next;
}

void with_environment_source(SimWorld& world, std::int32_t source, std::int16_t weapon, auto&& act) {
  world.damage_source = DamageSource{kDamageSourceEnvironment, source, weapon};
  act();
  world.damage_source = DamageSource{};
}

void strike(SimWorld& world, std::uint32_t tick, const BoltResult& bolt, const TickServices& services) {
  for (const WorldPoint& point : bolt.strikes) {
    if ((bolt.flags & kBoltDamages) != 0) {
      with_environment_source(world, -1, -1, [&] {
        services.apply_explosion_damage(world, tick, bolt.explosion_id, bolt.parameters, point);
      });
    }
    if ((bolt.flags & kBoltStains) != 0 && bolt.stain_type != kNoStainType) {
      add_mesh_stain(world, tick, static_cast<std::uint32_t>(bolt.stain_word), static_cast<std::int16_t>(bolt.stain_type),
                     point);
    }
  }
}

bool carries(const BodyRecord& body, const TimedHitEntry& entry) noexcept {
  return body.model_handle == static_cast<std::uint32_t>(entry.target_handle) && body.serial_word == entry.target_sub_id;
}

bool intact_object(const SceneryObject& object, const TimedHitEntry& entry) noexcept {
  return object.excluded == 0 && carries(object.body, entry) && object.body.model_state != kModelStateNoBody;
}

std::optional<std::size_t> find_active_sequence(const std::vector<TimedHitSequence>& list, std::int16_t key) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].order_key == key && list[i].active != 0) return i;
  }
  return std::nullopt;
}

void run_sequence_entries(SimWorld& world, std::uint32_t tick, std::int16_t key, const TickServices& services) {
  for (std::size_t index = 0;; ++index) {
    const auto at = find_active_sequence(world.timed_hits, key);
    if (!at) return;
    TimedHitSequence& sequence = world.timed_hits[*at];
    if (index >= sequence.entries.size()) {
      sequence.active = 0;
      if (sequence.counter >= sequence.duration) world.timed_hits.erase(world.timed_hits.begin() + *at);
      return;
    }
    TimedHitEntry& entry = sequence.entries[index];
    if (std::int32_t{entry.time} >= std::int32_t{sequence.counter}) continue;
    const HitRequest request{sequence.parameters, timed_hit_fade(entry.time, sequence.duration), kTimedHitWord};
    const std::optional<TimedHitTarget> target = resolve_timed_hit_target(world, entry);
    entry.time = kTimedHitDone;
    if (target) {
      const EngineResult<void> hit = services.apply_timed_hit(world, tick, *target, request);
      if (!hit) record_engine_error(world, hit.error());
    }
  }
}

std::uint16_t cell_word_at(const Terrain& terrain, std::int32_t x, std::int32_t y) noexcept {
  if (terrain.width <= 0 || terrain.height <= 0) return 0;
  const std::int32_t cx = std::clamp(x, 0, terrain.width - 1);
  const std::int32_t cy = std::clamp(y, 0, terrain.height - 1);
  const auto at = static_cast<std::size_t>(cy) * static_cast<std::size_t>(terrain.width) + static_cast<std::size_t>(cx);
  return at < terrain.cell_words.size() ? terrain.cell_words[at] : std::uint16_t{0};
}

}  // namespace

void run_lightning_phase(SimWorld& world, std::uint32_t tick, const TickServices& services) {
  std::int16_t key = -1;
  while (!world.engine.lightning_bolts.empty()) {
    const auto next = first_with_key_above(world.engine.lightning_bolts, key);
    if (!next) return;
    key = world.engine.lightning_bolts[*next].order_key;
    const std::optional<BoltResult> bolt = services.advance_lightning_bolt(world.engine, *next);
    if (bolt) strike(world, tick, *bolt, services);
  }
}

std::int16_t timed_hit_fade(std::int16_t time, std::uint16_t duration) noexcept {
  if (duration == 0) return 256;
  const std::int32_t t = time;
  const std::int32_t fade = 256 - ((t - (t >> 2)) * 256) / std::int32_t{duration};
  return fade > 0 ? static_cast<std::int16_t>(fade) : std::int16_t{0};
}

std::optional<TimedHitTarget> resolve_timed_hit_target(const SimWorld& world, const TimedHitEntry& entry) {
  const EngineWorld& engine = world.engine;
  if (entry.target_kind == kTimedHitObject && entry.target_index < engine.objects.size() &&
      intact_object(engine.objects[entry.target_index], entry)) {
    return TimedHitTarget{kTimedHitObject, entry.target_index, entry.target_id};
  }
  if (entry.target_kind == kTimedHitUnit) {
    const MonsterExtras* extras = world.monster_extras.find(entry.target_id);
    if (extras != nullptr && extras->has_movement_model() && extras->monster_index < engine.monsters.size()) {
      const Monster& monster = engine.monsters[extras->monster_index];
      if (monster.id == entry.target_id && carries(monster.body, entry)) {
        if (monster.body.model_state == kModelStateNoBody) return std::nullopt;
        return TimedHitTarget{kTimedHitUnit, extras->monster_index, entry.target_id};
      }
    }
  }
  for (std::uint64_t i = 0; i < engine.monsters.size(); ++i) {
    const Monster& monster = engine.monsters[i];
    if (monster.id == 0 || !carries(monster.body, entry)) continue;
    if (world.monster_extras.contains(monster.id) && monster.body.model_state != kModelStateNoBody) {
      return TimedHitTarget{kTimedHitUnit, i, monster.id};
    }
    return std::nullopt;
  }
  for (std::uint64_t i = 0; i < engine.objects.size(); ++i) {
    if (intact_object(engine.objects[i], entry)) return TimedHitTarget{kTimedHitObject, i, entry.target_id};
  }
  const std::vector<ProjectileRecord>& listed = world.front.projectile_list.records;
  for (std::uint64_t i = 0; i < listed.size(); ++i) {
    if (listed[i].state != kProjectileInactive && carries(listed[i].body, entry)) {
      return TimedHitTarget{kTimedHitChangeRecord, i, listed[i].sequence_number};
    }
  }
  for (std::uint64_t i = 0; i < engine.converted_projectiles.size(); ++i) {
    if (carries(engine.converted_projectiles[i].body, entry)) {
      return TimedHitTarget{kTimedHitHandoff, i, entry.target_id};
    }
  }
  for (std::uint64_t i = 0; i < engine.map_items.size(); ++i) {
    if (carries(engine.map_items[i].body, entry)) return TimedHitTarget{kTimedHitItem, i, entry.target_id};
  }
  return std::nullopt;
}

void run_timed_hit_phase(SimWorld& world, std::uint32_t tick, const TickServices& services) {
  const bool had_sequences = !world.timed_hits.empty();
  std::int16_t key = -1;
  while (const auto next = first_with_key_above(world.timed_hits, key)) {
    TimedHitSequence& sequence = world.timed_hits[*next];
    key = sequence.order_key;
    sequence.counter = static_cast<std::uint16_t>(sequence.counter + sequence.step);
    sequence.active = 1;
    run_sequence_entries(world, tick, key, services);
  }
  if (had_sequences) refresh_solid_objects(world);
}

std::uint16_t fire_chance(std::uint16_t cell_word) noexcept {
  static constexpr std::array<std::uint16_t, 16> kCatch = {0, 0, 0, 0, 0x8000, 0, 0x8000, 0,
                                                          0, 0x8000, 0, 0x8000, 0, 0, 0x8000, 0x8000};
  const std::uint32_t sum = std::uint32_t{kCatch[cell_word & 0xF]} + kCatch[(cell_word >> 4) & 0xF];
  return static_cast<std::uint16_t>(sum >> 1);
}

void run_fire_phase(SimWorld& world, std::uint32_t tick, const TickServices& services) {
  const EngineResult<bool> spreads = services.start_fire_step(world.engine, world.rng());
  if (!spreads) {
    record_engine_error(world, spreads.error());
    return;
  }
  std::vector<FireProposal> proposals;
  for (std::size_t j = 0; j < world.engine.fire_cells.size(); ++j) {
    const FireCell cell = world.engine.fire_cells[j];
    if (cell.active == 0) continue;
    if (j % kFireDamageTicks == tick % kFireDamageTicks) {
      WorldPoint point{cell.x * kCellSize + kCellSize / 2, cell.y * kCellSize + kCellSize / 2, 0};
      point.z = surface_height_at(world.engine, point.x, point.y, HeightKind::Surface);
      EngineResult<void> burnt;
      with_environment_source(world, cell.source_word, static_cast<std::int16_t>(cell.damage_word), [&] {
        burnt = services.apply_fire_damage(world, tick, cell.damage_word, point);
      });
      if (!burnt) {
        record_engine_error(world, burnt.error());
        return;
      }
    }
    if (*spreads) {
      const std::int32_t x = cell.x;
      const std::int32_t y = cell.y;
      services.propose_fire_spread(world.engine, world.rng(), proposals, j, x - 1, y);
      services.propose_fire_spread(world.engine, world.rng(), proposals, j, x + 1, y);
      services.propose_fire_spread(world.engine, world.rng(), proposals, j, x, y - 1);
      services.propose_fire_spread(world.engine, world.rng(), proposals, j, x, y + 1);
    }
  }
  if (proposals.empty() && world.engine.fire_cells_to_finish.empty()) return;
  collect_monster_extras(world.engine.monsters, world.monster_extras, world.engine.monster_motion_records);
  bool failed = false;
  for (const FireProposal& proposal : proposals) {
    const std::uint16_t chance = fire_chance(cell_word_at(*world.engine.terrain, proposal.x, proposal.y));
    const auto draw = static_cast<std::uint16_t>(engine_random(world.rng(), kFireSpreadSite));
    if (chance < draw) continue;
    const EngineResult<void> lit = services.ignite_fire_cell(world.engine, world.rng(), proposal);
    if (!lit) {
      record_engine_error(world, lit.error());
      failed = true;
      break;
    }
  }
  if (!failed) {
    const EngineResult<void> finished = services.finish_fire_step(world.engine);
    if (!finished) record_engine_error(world, finished.error());
  }
  rekey_monster_extras(world);
  process_pending_constructions(world);
}

}  // namespace tamarack::sim
