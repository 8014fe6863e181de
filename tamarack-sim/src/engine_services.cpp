#include "tamarack/sim/engine_services.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/damage_reactions.hpp"
#include "tamarack/sim/monster_deaths.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/world_geometry.hpp"

namespace tamarack::sim {
namespace {

using math::trunc_div_i32;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

constexpr std::int32_t kFarthestIntercept = 10239;
constexpr std::int32_t kMostInterceptTicks = 300;


// The ground around the target lets it be led: no model nearby, and at most three cells it may
// enter.
bool open_to_intercept(const EngineWorld& engine, const Monster& target) {
  const Terrain& t = *engine.terrain;
  const auto bound = [](std::int32_t v, std::int32_t size) { return std::clamp<std::int64_t>(v, 0, std::int64_t{size} - 1); };
  if (t.width <= 0 || t.height <= 0) return true;
  const std::int32_t column = target.x >> 9;
  const std::int32_t row = target.y >> 9;
  int entered = 0;
  for (std::int64_t r = bound(row - 2, t.height); r <= bound(row + 2, t.height); ++r) {
    for (std::int64_t c = bound(column - 2, t.width); c <= bound(column + 2, t.width); ++c) {
      const auto at = static_cast<std::size_t>(c + r * t.width);
      if (at < t.model_owners.size() && t.model_owners[at] != -1) return false;
      const std::uint16_t word = at < t.cell_words.size() ? t.cell_words[at] : 0;
      const unsigned low = word & 0xF;
      const unsigned high = (word >> 4) & 0xF;
      if (((target.terrain_mask >> low) & 1u) != 0 || ((target.terrain_mask >> high) & 1u) != 0) {
        if (++entered > 3) return false;
      }
    }
  }
  return true;
}

std::int32_t halved(std::int32_t v) { return v - v / 2; }

}  // namespace

std::optional<common::TagId> mons_projectile_group_ref(common::Bytes mons, const TagTables& tables) {
  const auto ref = read_tag_ref(mons, 516);
  if (!ref || tables.projectile_groups.empty() || !tables.projectile_groups.contains(*ref)) return std::nullopt;
  return ref;
}

std::optional<WorldPoint> monster_aim_point(const EngineWorld& engine, std::uint16_t monster) {
  if ((monster & 0x8000) != 0 || monster >= engine.monsters.size()) return std::nullopt;
  const Monster& m = engine.monsters[monster];
  std::int32_t key_height = 0;
  const SequenceTable* table = engine.sequence_tables.find(m.body.collection_id);
  if (m.body.sequence_index != kNoSequenceIndex && table != nullptr && !table->empty()) {
    const SequenceEntry& entry = m.body.sequence_index < table->size() ? (*table)[m.body.sequence_index] : (*table)[0];
    const auto scaled = [&](std::int16_t key) {
      return static_cast<std::int16_t>(static_cast<std::uint32_t>(wrap_mul_i32(m.body.scale, key)) >> 8);
    };
    key_height = (std::int32_t{scaled(entry.key_values[1])} + scaled(entry.key_values[2])) >> 1;
  }
  return WorldPoint{m.x, m.y, wrap_add_i32(m.body.height, key_height)};
}

std::optional<PathPoint> intercept_point(const EngineWorld& engine, std::uint64_t target, const Mover& mover) {
  if (target >= engine.monsters.size()) common::broken_invariant("intercept_point: target past the monster list");
  const Monster& t = engine.monsters[target];
  const auto motion = static_cast<std::uint32_t>(t.body.motion_value_a);
  const std::int32_t vx = static_cast<std::int16_t>(motion & 0xFFFF);
  const std::int32_t vy = static_cast<std::int16_t>(motion >> 16);
  if (vx == 0 && vy == 0) return std::nullopt;
  const std::int32_t dx = wrap_sub_i32(t.x, mover.x);
  const std::int32_t dy = wrap_sub_i32(t.y, mover.y);
  if (std::abs(std::int64_t{dx}) > kFarthestIntercept || std::abs(std::int64_t{dy}) > kFarthestIntercept) return std::nullopt;
  if (!open_to_intercept(engine, t)) return std::nullopt;

  const std::int32_t hx = halved(vx);
  const std::int32_t hy = halved(vy);
  if (hx == 0 && hy == 0) return std::nullopt;
  const std::int32_t u = mover.speed;
  const std::int32_t a = wrap_sub_i32(wrap_add_i32(wrap_mul_i32(hx, hx), wrap_mul_i32(hy, hy)), wrap_mul_i32(u, u));
  if (a == 0) return std::nullopt;
  const std::int32_t px = dx >> 3;
  const std::int32_t py = dy >> 3;
  const std::int32_t b = wrap_mul_i32(2, wrap_add_i32(wrap_mul_i32(px, hx), wrap_mul_i32(py, hy)));
  const std::int32_t c = wrap_add_i32(wrap_mul_i32(px, px), wrap_mul_i32(py, py));
  const std::int32_t disc = wrap_sub_i32(wrap_mul_i32(b, b), wrap_mul_i32(wrap_mul_i32(4, a), c));
  if (disc < 0) return std::nullopt;
  const auto square = static_cast<std::uint64_t>(disc);
  std::uint64_t root = math::isqrt_u64(square);
  if (square - root * root > root) root += 1;
  const auto d = static_cast<std::int32_t>(root);
  const std::int32_t two_a = wrap_mul_i32(2, a);
  const std::int32_t t1 = trunc_div_i32(wrap_sub_i32(d, b), two_a);
  const std::int32_t t2 = trunc_div_i32(wrap_sub_i32(math::wrap_neg_i32(d), b), two_a);
  std::int32_t ticks = t2;
  if (t1 >= 0) ticks = static_cast<std::uint32_t>(t1) < static_cast<std::uint32_t>(t2) ? t1 : t2;
  if (ticks <= 0) return std::nullopt;
  const std::int32_t n = std::min(wrap_mul_i32(8, ticks), kMostInterceptTicks);
  return PathPoint{clamp_to_map(wrap_add_i32(t.x, wrap_mul_i32(n, hx)), engine.grid_width),
                   clamp_to_map(wrap_add_i32(t.y, wrap_mul_i32(n, hy)), engine.grid_height)};
}

void link_model_to_marker(EngineWorld& engine, std::uint64_t model, std::int16_t marker) {
  if (marker == 0) return;
  auto key = static_cast<std::uint16_t>(marker);
  for (std::uint64_t i = 0; i < engine.model_records.size(); ++i) {
    if (i == model) continue;
    const std::uint16_t other = engine.model_records[i].model_key;
    if (other != 0 && other == key) key = static_cast<std::uint16_t>(engine.model_key_counter | 0x8000);
  }
  if (model < engine.model_records.size()) engine.model_records[model].model_key = key;
}

std::optional<common::TagId> collection_core(const EngineWorld& engine, common::TagId collection) {
  if (engine.collection_cores.empty()) return std::nullopt;
  const common::TagId* core = engine.collection_cores.find(collection);
  return core ? std::optional<common::TagId>(*core) : std::nullopt;
}

void init_wind_state(WindState& wind, EngineRng rng, std::uint32_t site) {
  if (wind.period_range() > 0) {
    const auto d = static_cast<std::int32_t>(engine_random(rng, site));
    wind.countdown() = wrap_add_i32(wind.base_period(), wrap_mul_i32(d, wind.period_range()) >> 16);
  } else {
    wind.countdown() = wind.base_period();
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const std::int32_t range = wind.vector_range(k) >> 8;
    std::int32_t offset = 0;
    if (range > 0) {
      const auto d = static_cast<std::int32_t>(engine_random(rng, 479 + static_cast<std::uint32_t>(k)));
      offset = (wrap_mul_i32(d, range) >> 8) & ~0xFF;
    }
    wind.current_vector(k) = wrap_add_i32(wind.base_vector(k), offset) & ~0xFF;
  }
}

EngineResult<void> change_owner_with_mover(MapActionContext& context, std::uint64_t monster, std::int16_t new_owner,
                                           std::uint8_t fresh_id) {
  auto& slots = context.engine.monster_motion_records;
  std::optional<MovementModel> record;
  if (monster < slots.size()) record = std::exchange(slots[monster], std::nullopt);
  EngineHookContext hook{context.engine, nullptr, context.rng, nullptr, monster, static_cast<std::uint32_t>(context.tick)};
  EngineResult<void> result = convert_monster(hook, record ? &*record : nullptr, new_owner, fresh_id != 0);
  if (monster < context.engine.monster_motion_records.size()) context.engine.monster_motion_records[monster] = std::move(record);
  return result;
}

EngineResult<void> kill_listed_monsters(MapActionContext& context, std::span<const std::uint64_t> monsters,
                                        std::int32_t death_kind, std::uint8_t record_statistics,
                                        std::uint64_t action_number, std::int16_t action_id) {
  for (const std::uint64_t index : monsters) {
    if (index >= context.engine.monsters.size()) common::broken_invariant("kill_listed_monsters: monster index past the list");
    const Monster& m = context.engine.monsters[index];
    if (m.id == 0) {
      return std::unexpected(EngineError{
          fmt::format("map action {} (#{}, 'ctrl'): 'kill' of monster {}, which is dead", action_id, action_number, index),
          kKillOfDeadMonster});
    }
    if (record_statistics != 0) {
      MonsterStatistic statistic;
      statistic.source_row = kNoSourceRow;
      statistic.monster = index;
      statistic.value = static_cast<std::int16_t>(m.body.vitality);
      statistic.killed = 1;
      statistic.hit_flags = m.flags2 & 0x2800;
      statistic.no_team_credit = m.flags2 & 0x1000;
      statistic.credit_attacker = 1;
      record_monster_statistic(context.engine, statistic);
    }
    const WorldPoint point{m.x, m.y, m.body.height};
    if (auto killed = monster_death(context, index, death_kind, point, 25); !killed) return killed;
  }
  return {};
}

std::array<std::uint8_t, 8> ally_command_payload(std::int16_t a, std::int16_t b) noexcept {
  std::array<std::uint8_t, 8> out{};
  common::store_be<std::int16_t>(out.data() + 4, a);
  common::store_be<std::int16_t>(out.data() + 6, b);
  return out;
}

std::vector<CellIndexEntry> cell_index(std::span<const common::Bytes> records) {
  std::vector<CellIndexEntry> out;
  out.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::int32_t x = common::le_or_zero<std::int32_t>(records[i], 12);
    const std::int32_t y = common::le_or_zero<std::int32_t>(records[i], 16);
    out.push_back(CellIndexEntry{x >> 9, y >> 9, static_cast<std::uint32_t>(i)});
  }
  std::sort(out.begin(), out.end(), [](const CellIndexEntry& a, const CellIndexEntry& b) {
    if (a.column != b.column) return a.column < b.column;
    if (a.row != b.row) return a.row < b.row;
    return a.index < b.index;
  });
  return out;
}

}  // namespace tamarack::sim
