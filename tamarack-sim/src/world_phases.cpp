#include "tamarack/sim/world_phases.hpp"

#include <algorithm>
#include <array>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/explosion_targets.hpp"
#include "tamarack/sim/monster_creation.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {

namespace {

constexpr std::int32_t kCellSize = 512;
constexpr std::uint32_t kFireDamageTicks = 8;

// The film report's dumps and lines of the lightning phase ("A", "U", "L ...", "S ...") go to the
// film report writer of the map-action code, which writes nothing until it is built.

// The record with the smallest key above `after`: a phase walks its list by key this way, so that
// each record is handled once, in increasing order, however the list changes meanwhile.
template <typename T, typename Key>
std::optional<std::size_t> first_above(const std::vector<T>& list, Key T::*key, std::int32_t after) {
  std::optional<std::size_t> next;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].*key > after && (!next || list[i].*key < list[*next].*key)) next = i;
  }
  return next;
}

// An environmental damage source naming the owner (0xFFFF in all three words: none).
DamageSource environment_source(std::uint16_t owner_word, std::uint16_t owner_index, std::uint16_t owner_id) {
  DamageSource source;
  source.kind = kDamageSourceEnvironment;
  source.owner_word = owner_word;
  source.owner_index = owner_index;
  source.owner_id = owner_id;
  return source;
}

void strike(SimWorld& world, std::uint32_t tick, const BoltResult& bolt, const TickServices& services) {
  for (const WorldPoint& point : bolt.strikes) {
    if ((bolt.flags & kBoltDamages) != 0) {
      world.damage_source = environment_source(0xFFFF, 0xFFFF, 0xFFFF);
      services.apply_explosion_damage(world, tick, bolt.explosion_id, bolt.parameters, 0, 0, 0, point);
      world.damage_source = DamageSource{};
    }
    if ((bolt.flags & kBoltStains) != 0 && bolt.stain_type != kNoStainType) {
      add_mesh_stain(world, tick, static_cast<std::uint32_t>(bolt.stain_word), static_cast<std::int16_t>(bolt.stain_type),
                     point);
    }
  }
}

std::optional<std::size_t> explosion_in_slot(const std::vector<ExpandingExplosion>& list, std::uint16_t slot) {
  const auto found = std::ranges::find(list, slot, &ExpandingExplosion::slot);
  if (found == list.end()) return std::nullopt;
  return static_cast<std::size_t>(found - list.begin());
}

// Damages the victims the radius has reached, one by one; a hit may start or push out explosions,
// so the record is looked up again by its slot after each.
void reach_victims(SimWorld& world, std::uint32_t tick, std::uint16_t slot, const TickServices& services) {
  std::vector<TargetRef> found;
  for (std::size_t index = 0;; ++index) {
    const auto at = explosion_in_slot(world.expanding_explosions, slot);
    if (!at) return;
    ExpandingExplosion& explosion = world.expanding_explosions[*at];
    if (index >= explosion.victims.size()) {
      if (explosion.current_radius >= explosion.final_radius) {
        world.expanding_explosions.erase(world.expanding_explosions.begin() + static_cast<std::ptrdiff_t>(*at));
      }
      return;
    }
    ExplosionVictim& victim = explosion.victims[index];
    if (victim.distance == kVictimHit || std::int32_t{victim.distance} >= explosion.current_radius) continue;
    const std::int32_t distance = victim.distance;
    victim.distance = kVictimHit;
    const std::optional<TargetRef> target = resolve_victim(world, explosion.source, victim, found);
    if (!target) continue;
    const auto falloff = static_cast<std::uint16_t>(explosion_falloff(distance, explosion.final_radius));
    const DamageRequest request{explosion.source, explosion.definition, explosion.definition_id, explosion.attacker,
                                explosion.x, explosion.y, explosion.z, kExpandingHitSite, falloff};
    const EngineResult<GroupReport> hit = services.damage_target(world, tick, *target, request);
    if (!hit) record_engine_error(world, hit.error());
  }
}

}  // namespace

void run_lightning_phase(SimWorld& world, std::uint32_t tick, const TickServices& services) {
  std::int32_t id = -1;
  while (!world.engine.lightning_bolts.empty()) {
    const auto next = first_above(world.engine.lightning_bolts, &LightningBolt::bolt_id, id);
    if (!next) return;
    id = world.engine.lightning_bolts[*next].bolt_id;
    const std::optional<BoltResult> bolt = services.advance_lightning_bolt(world.engine, *next);
    if (bolt) strike(world, tick, *bolt, services);
  }
}

std::optional<TargetRef> resolve_victim(const SimWorld& world, const DamageSource& source, const ExplosionVictim& victim,
                                       std::vector<TargetRef>& scratch) {
  scratch.clear();
  gather_targets(world, source, TargetFilter::object(victim.kind, victim.id, victim.index), scratch);
  if (scratch.empty() || scratch.front().object_id != victim.object_id || scratch.front().key != victim.key) {
    return std::nullopt;
  }
  return scratch.front();
}

void run_expanding_explosions_phase(SimWorld& world, std::uint32_t tick, const TickServices& services) {
  const bool had_explosions = !world.expanding_explosions.empty();
  std::int32_t slot = -1;
  while (const auto next = first_above(world.expanding_explosions, &ExpandingExplosion::slot, slot)) {
    ExpandingExplosion& explosion = world.expanding_explosions[*next];
    slot = explosion.slot;
    explosion.current_radius = math::wrap_add_i16(explosion.current_radius, explosion.definition.expansion_rate());
    explosion.done_this_tick = 1;
    reach_victims(world, tick, explosion.slot, services);
  }
  if (had_explosions) refresh_solid_objects(world);
}

void run_fire_phase(SimWorld& world, std::uint32_t tick, const TickServices& services) {
  const EngineResult<bool> spreads = services.start_fire_step(world.engine, world.rng());
  if (!spreads) {
    record_engine_error(world, spreads.error());
    return;
  }
  std::vector<FireRecord> queue;
  for (std::size_t j = 0; j < world.engine.fire_cells.size(); ++j) {
    const FireCell cell = world.engine.fire_cells[j];
    if (!cell.used()) continue;
    if (j % kFireDamageTicks == tick % kFireDamageTicks) {
      WorldPoint point{cell.x * kCellSize + kCellSize / 2, cell.y * kCellSize + kCellSize / 2, 0};
      point.z = static_cast<std::int16_t>(surface_height_at(world.engine, point.x, point.y, HeightKind::Ground));
      world.damage_source = environment_source(cell.owner_word, cell.owner_index, cell.owner_id);
      const EngineResult<void> burnt = services.apply_fire_damage(world, tick, cell.owner_id, point);
      world.damage_source = DamageSource{};
      if (!burnt) {
        record_engine_error(world, burnt.error());
        return;
      }
    }
    if (*spreads) {
      const std::int32_t x = cell.x;
      const std::int32_t y = cell.y;
      services.propose_fire_spread(world.engine, world.rng(), queue, cell, x - 1, y);
      services.propose_fire_spread(world.engine, world.rng(), queue, cell, x + 1, y);
      services.propose_fire_spread(world.engine, world.rng(), queue, cell, x, y - 1);
      services.propose_fire_spread(world.engine, world.rng(), queue, cell, x, y + 1);
    }
  }
  if (queue.empty() && world.engine.fire_effects.empty()) return;
  collect_monster_extras(world.engine.monsters, world.monster_extras, world.engine.monster_motion_records);
  bool failed = false;
  for (const FireRecord& record : queue) {
    const EngineResult<void> lit = services.ignite_fire_cell(world.engine, world.rng(), record);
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
