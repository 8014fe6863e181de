#include "tamarack/sim/fire.hpp"

#include <algorithm>
#include <array>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/explosions.hpp"
#include "tamarack/sim/monster_damage.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {

namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

constexpr std::int32_t kFireCellSize = 512;
constexpr std::uint32_t kMonsterWarnedOfFire = 0x20;
constexpr std::uint32_t kMonsterFireOrderBlocked = 0x80000000u;
constexpr std::size_t kFireModifierIndex = 4;
constexpr std::uint16_t kFireOrderWord = 0xFFFF;

// Burn tables by terrain type 0..15.
constexpr std::array<std::uint16_t, 16> kFireIgnitionTable = {
    0, 0, 0, 0, 65535, 65535, 65535, 65535, 65535, 65535, 0, 65535, 65535, 65535, 65535, 65535};
constexpr std::array<std::uint16_t, 16> kFireSpreadTable = {
    0, 0, 0, 0, 32768, 0, 32768, 0, 0, 32768, 0, 32768, 0, 0, 32768, 32768};

std::uint16_t fire_table_mean(const std::array<std::uint16_t, 16>& table, std::uint16_t word) noexcept {
  const std::uint32_t sum = std::uint32_t{table[(word >> 4) & 0xF]} + table[word & 0xF];
  return static_cast<std::uint16_t>(sum >> 1);
}

bool fire_map_has_cells(const Terrain& terrain) noexcept { return terrain.width > 0 && terrain.height > 0; }

// The linear index of the cell, each coordinate clamped into the map (which has cells).
std::size_t fire_clamped_cell(const Terrain& terrain, std::int32_t x, std::int32_t y) noexcept {
  const std::int32_t cx = std::clamp(x, 0, terrain.width - 1);
  const std::int32_t cy = std::clamp(y, 0, terrain.height - 1);
  return static_cast<std::size_t>(cy) * static_cast<std::size_t>(terrain.width) + static_cast<std::size_t>(cx);
}

std::uint16_t fire_cell_word(const Terrain& terrain, std::int32_t x, std::int32_t y) noexcept {
  const std::size_t at = fire_clamped_cell(terrain, x, y);
  return at < terrain.cell_words.size() ? terrain.cell_words[at] : std::uint16_t{0};
}

// Whether an obstructing model stands in any cell of the 3 x 3 block around (x, y).
bool fire_shielded_by_model(const Terrain& terrain, std::int32_t x, std::int32_t y) noexcept {
  for (std::int32_t dy = -1; dy <= 1; ++dy) {
    for (std::int32_t dx = -1; dx <= 1; ++dx) {
      const std::size_t at = fire_clamped_cell(terrain, wrap_add_i32(x, dx), wrap_add_i32(y, dy));
      if (at < terrain.model_owners.size() && terrain.model_owners[at] != -1) return true;
    }
  }
  return false;
}

std::int32_t fire_clamp_to_map(std::int32_t v, std::int32_t cells) noexcept {
  const std::int32_t last = wrap_sub_i32(wrap_mul_i32(cells, kFireCellSize), 1);
  if (v < 0) return 0;
  return v > last ? last : v;
}

std::int32_t fire_cell_centre(std::int32_t cell) noexcept {
  return wrap_add_i32(wrap_mul_i32(cell, kFireCellSize), kFireCellSize / 2);
}

// A flame takes the first free slot, else is appended while the list has room.
void place_flame(std::vector<FireEffect>& effects, const FireEffect& flame) {
  const auto free = std::ranges::find(effects, kFlameFree, &FireEffect::kind);
  if (free != effects.end()) {
    *free = flame;
  } else if (effects.size() < kMaxFireEffects) {
    effects.push_back(flame);
  }
}

// A monster next to a new fire keeps away from it: the warning flag, and a one-point order to
// the cell beyond its own (its own position when it stands in the burning cell).
EngineResult<void> warn_monsters_of_fire(EngineWorld& world, std::int32_t x, std::int32_t y) {
  std::vector<MonsterNearCell> near;
  monsters_near_cell(world, x, y, near);
  const Terrain& terrain = *world.terrain;
  for (const MonsterNearCell& entry : near) {
    const EngineResult<std::int16_t> modifier = monster_fire_modifier(&world, entry.monster);
    if (!modifier) return std::unexpected(modifier.error());
    if (*modifier < 1) continue;
    Monster& m = world.monsters[entry.monster];
    m.flags |= kMonsterWarnedOfFire;
    if (entry.monster >= world.monster_motion_records.size()) continue;
    const std::optional<MovementModel>& model = world.monster_motion_records[entry.monster];
    if (!model || model->mode_copy != 0 || (m.flags & kMonsterFireOrderBlocked) != 0) continue;
    if (entry.dx < -1 || entry.dx > 1 || entry.dy < -1 || entry.dy > 1) continue;
    const PathPoint away{fire_clamp_to_map(wrap_add_i32(m.x, entry.dx * kFireCellSize), terrain.width),
                         fire_clamp_to_map(wrap_add_i32(m.y, entry.dy * kFireCellSize), terrain.height)};
    world.movement_orders.push_back(MovementOrder{{away}, entry.monster, 0, model->final_facing, kFireOrderWord});
  }
  return {};
}

void drop_trailing_free_cells(std::vector<FireCell>& cells) {
  while (!cells.empty() && !cells.back().used()) cells.pop_back();
}

void drop_trailing_free_flames(std::vector<FireEffect>& effects) {
  while (!effects.empty() && effects.back().kind == kFlameFree) effects.pop_back();
}

// A ground flame has faded: its cell's fire is out, and the monsters near it are warned once more.
EngineResult<void> put_out_fire_cell(EngineWorld& world, const FireEffect& flame) {
  const std::int32_t cx = math::asr_i32(flame.x, 9);
  const std::int32_t cy = math::asr_i32(flame.y, 9);
  const auto cell = std::ranges::find_if(world.fire_cells, [&](const FireCell& c) {
    return c.used() && c.x == cx && c.y == cy;
  });
  if (cell == world.fire_cells.end()) return {};
  std::vector<MonsterNearCell> near;
  monsters_near_cell(world, cx, cy, near);
  for (const MonsterNearCell& entry : near) {
    const EngineResult<std::int16_t> modifier = monster_fire_modifier(&world, entry.monster);
    if (!modifier) return std::unexpected(modifier.error());
    if (*modifier >= 1) world.monsters[entry.monster].flags |= kMonsterWarnedOfFire;
  }
  cell->in_use = 0;
  drop_trailing_free_cells(world.fire_cells);
  return {};
}

// The share of a phase that has passed, scaled to 0..65535.
std::uint16_t flame_ramp(std::int16_t step, std::int16_t ticks) noexcept {
  const auto share = static_cast<std::uint16_t>(wrap_mul_i32(step, 65536) / ticks);
  return static_cast<std::uint16_t>((std::uint32_t{share} * 65535u) >> 16);
}

}  // namespace

tag::DamageDefinition fire_damage_definition() noexcept {
  tag::DamageDefinition definition;
  definition.values = {kDamageTypeFire, 0x5000, 64, 32, 256, 256, 0, 0};
  return definition;
}

std::uint16_t fire_ignition_chance(std::uint16_t cell_word) noexcept {
  return fire_table_mean(kFireIgnitionTable, cell_word);
}

std::uint16_t fire_spread_chance(std::uint16_t cell_word) noexcept {
  return fire_table_mean(kFireSpreadTable, cell_word);
}

FireRecord fire_record_from_source(std::uint64_t source, std::int32_t cell_x, std::int32_t cell_y,
                                   std::uint16_t spread_chance) noexcept {
  return FireRecord{cell_x,
                    cell_y,
                    spread_chance,
                    static_cast<std::uint16_t>(source),
                    static_cast<std::uint16_t>(source >> 16),
                    static_cast<std::uint16_t>(source >> 32)};
}

EngineResult<void> start_fire_at_cell(EngineWorld& world, EngineRng rng, const FireRecord& record) {
  if (!fire_map_has_cells(*world.terrain)) return {};
  const std::size_t at = fire_clamped_cell(*world.terrain, record.x, record.y);
  if (at < world.terrain->cell_words.size() && (world.terrain->cell_words[at] & kFireBurnMark) == 0) {
    world.terrain.mut().cell_words[at] |= kFireBurnMark;
  }

  const FireCell cell{1,
                      static_cast<std::int16_t>(record.x),
                      static_cast<std::int16_t>(record.y),
                      record.spread_chance,
                      record.owner_word,
                      record.owner_index,
                      record.owner_id};
  const auto free = std::ranges::find_if(world.fire_cells, [](const FireCell& c) { return !c.used(); });
  if (free != world.fire_cells.end()) {
    *free = cell;
  } else if (world.fire_cells.size() < kMaxFireCells) {
    world.fire_cells.push_back(cell);
  } else {
    return {};
  }

  if (EngineResult<void> warned = warn_monsters_of_fire(world, record.x, record.y); !warned) return warned;

  const auto burn_ticks = static_cast<std::int32_t>(((engine_random(rng, kFireBurnTicksSite) * 120u) >> 16) + 90u);
  FireEffect flame;
  flame.x = fire_cell_centre(record.x);
  flame.y = fire_cell_centre(record.y);
  flame.z = static_cast<std::int16_t>(surface_height_at(world, flame.x, flame.y, HeightKind::Ground));
  flame.burn_ticks = burn_ticks;
  flame.grow_ticks = kFlameGrowTicks;
  flame.fade_ticks = kFlameFadeTicks;
  flame.kind = kFlameGround;
  flame.variant = static_cast<std::uint8_t>((engine_random(rng, kGroundFlameSite) * 5u) >> 16);
  place_flame(world.fire_effects, flame);

  FireEffect upper = flame;
  upper.z = wrap_add_i32(flame.z, kUpperFlameHeight);
  upper.kind = kFlameUpper;
  upper.variant = static_cast<std::uint8_t>((engine_random(rng, kUpperFlameSite) * 3u) >> 16);
  place_flame(world.fire_effects, upper);
  return {};
}

EngineResult<void> ignite_cell_from_source(EngineWorld& world, EngineRng rng, std::uint64_t source,
                                           std::int32_t cell_x, std::int32_t cell_y) {
  const Terrain& terrain = *world.terrain;
  if (!fire_map_has_cells(terrain)) return {};
  const std::uint16_t word = fire_cell_word(terrain, cell_x, cell_y);
  if ((word & kFireBurnMark) != 0 || fire_shielded_by_model(terrain, cell_x, cell_y)) return {};
  if (engine_random(rng, kFireIgnitionSite) > fire_ignition_chance(word)) return {};
  return start_fire_at_cell(world, rng, fire_record_from_source(source, cell_x, cell_y, kObjectFireChance));
}

void queue_fire_cell(EngineWorld& world, EngineRng rng, std::vector<FireRecord>& queue, const FireCell& fire,
                     std::int32_t x, std::int32_t y) {
  const Terrain& terrain = *world.terrain;
  if (queue.size() >= kMaxQueuedFireCells) return;
  if (x < 0 || y < 0 || x >= terrain.width || y >= terrain.height) return;
  if ((fire_cell_word(terrain, x, y) & kFireBurnMark) != 0 || fire_shielded_by_model(terrain, x, y)) return;
  if (engine_random(rng, kFireQueueSite) >= fire.spread_chance) return;
  const std::uint16_t chance =
      fire.spread_chance < kFireGenerationLoss ? std::uint16_t{0}
                                               : static_cast<std::uint16_t>(fire.spread_chance - kFireGenerationLoss);
  const auto queued = std::ranges::find_if(queue, [&](const FireRecord& r) { return r.x == x && r.y == y; });
  if (queued != queue.end()) {
    queued->spread_chance = std::max(queued->spread_chance, chance);
    return;
  }
  queue.push_back(FireRecord{x, y, chance, fire.owner_word, fire.owner_index, fire.owner_id});
}

EngineResult<void> ignite_queued_fire_cell(EngineWorld& world, EngineRng rng, const FireRecord& record) {
  const Terrain& terrain = *world.terrain;
  const std::uint16_t chance =
      fire_map_has_cells(terrain) ? fire_spread_chance(fire_cell_word(terrain, record.x, record.y)) : std::uint16_t{0};
  if (engine_random(rng, kFireSpreadSite) > chance) return {};
  return start_fire_at_cell(world, rng, record);
}

bool fire_spread_timer_step(EngineWorld& world, EngineRng rng) {
  FireSpreadTimer& timer = world.fire_spread_timer;
  if (timer.running != 1) return false;
  const std::int32_t old = timer.countdown;
  timer.countdown = wrap_sub_i32(old, 1);
  if (old > 1) return false;
  timer.countdown = static_cast<std::int32_t>(((engine_random(rng, kFireTimerSite) * 150u) >> 16) + 120u);
  return true;
}

EngineResult<void> advance_fire_effects(EngineWorld& world) {
  for (std::size_t i = 0; i < world.fire_effects.size(); ++i) {
    FireEffect& flame = world.fire_effects[i];
    if (flame.kind == kFlameFree) continue;
    switch (flame.phase) {
      case kFlameGrowing:
        flame.step = math::wrap_add_i16(flame.step, 1);
        if (flame.step < flame.grow_ticks) {
          flame.intensity = flame_ramp(flame.step, flame.grow_ticks);
        } else {
          flame.phase = kFlameBurning;
          flame.step = 0;
          flame.intensity = kFlameBurningIntensity;
        }
        break;
      case kFlameBurning:
        flame.intensity = kFlameBurningIntensity;
        if (flame.burn_ticks != -1) {
          flame.burn_ticks = wrap_sub_i32(flame.burn_ticks, 1);
          if (flame.burn_ticks < 0) {
            flame.phase = kFlameFading;
            flame.step = 0;
          }
        }
        break;
      case kFlameFading:
        flame.step = math::wrap_add_i16(flame.step, 1);
        if (flame.step < flame.fade_ticks) {
          const auto left = static_cast<std::uint16_t>(
              65535u - static_cast<std::uint16_t>(wrap_mul_i32(flame.step, 65536) / flame.fade_ticks));
          flame.intensity = static_cast<std::uint16_t>((std::uint32_t{left} * 65535u) >> 16);
        } else {
          if (flame.kind == kFlameGround) {
            const FireEffect ended = flame;
            if (EngineResult<void> out = put_out_fire_cell(world, ended); !out) return out;
          }
          world.fire_effects[i].kind = kFlameFree;
        }
        break;
      default: break;
    }
  }
  drop_trailing_free_flames(world.fire_effects);
  return {};
}

bool cell_has_fire(const EngineWorld& world, std::int32_t cell_x, std::int32_t cell_y) noexcept {
  return std::ranges::any_of(world.fire_cells,
                             [&](const FireCell& c) { return c.used() && c.x == cell_x && c.y == cell_y; });
}

EngineResult<std::int16_t> monster_fire_modifier(const EngineWorld* world, std::uint64_t monster) {
  if (world == nullptr) return std::int16_t{0};
  const EngineResult<DamageModifiers> modifiers = monster_damage_modifiers(*world, monster);
  if (!modifiers) return std::unexpected(modifiers.error());
  return (*modifiers)[kFireModifierIndex];
}

void monsters_near_cell(const EngineWorld& world, std::int32_t cell_x, std::int32_t cell_y,
                        std::vector<MonsterNearCell>& out) {
  out.clear();
  const Terrain& terrain = *world.terrain;
  if (!fire_map_has_cells(terrain)) return;
  const std::int32_t x0 = std::clamp(wrap_sub_i32(cell_x, 2), 0, terrain.width - 1);
  const std::int32_t x1 = std::clamp(wrap_add_i32(cell_x, 2), 0, terrain.width - 1);
  const std::int32_t y0 = std::clamp(wrap_sub_i32(cell_y, 2), 0, terrain.height - 1);
  const std::int32_t y1 = std::clamp(wrap_add_i32(cell_y, 2), 0, terrain.height - 1);
  std::vector<std::uint64_t> found;
  monsters_in_cells(world, x0, y0, x1 - x0 + 1, y1 - y0 + 1, found);
  out.reserve(found.size());
  for (const std::uint64_t i : found) {
    const Monster& m = world.monsters[i];
    out.push_back(MonsterNearCell{i, wrap_sub_i32(math::asr_i32(m.x, 9), cell_x),
                                  wrap_sub_i32(math::asr_i32(m.y, 9), cell_y)});
  }
}

EngineResult<void> apply_fire_damage(SimWorld& world, std::uint32_t tick, std::uint32_t attacker,
                                     const WorldPoint& point) {
  const EngineResult<GroupReport> burnt =
      area_damage(world, tick, kFireDamageId, fire_damage_definition(), attacker, point);
  if (!burnt) return std::unexpected(burnt.error());
  return {};
}

}  // namespace tamarack::sim
