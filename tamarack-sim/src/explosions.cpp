#include "tamarack/sim/explosions.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "tamarack/math/float_convert.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_seams.hpp"
#include "tamarack/sim/explosion_effects.hpp"
#include "tamarack/sim/flight_index.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/projectile_support.hpp"
#include "tamarack/sim/unit_hit_points.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

constexpr std::int32_t kCellShift = 9;
constexpr std::int32_t kFullFalloff = 256;
constexpr std::int32_t kMaxImpulse = 256;
constexpr std::int32_t kChargeRatioVersion = 1300;  // the ratio applies above it
constexpr std::int32_t kLowestOffset = -32767;
constexpr std::int32_t kHighestOffset = 32766;
constexpr std::uint32_t kTargetGoneFlags = 0x8000 | 0x0200;
constexpr std::uint32_t kTargetBurnsFlag = 0x100000;
constexpr std::uint32_t kVictimKeptFlag = 0x400000;
constexpr std::uint32_t kAreaPointMissingCode = 90;
constexpr std::uint32_t kExplosionPointMissingCode = 91;
constexpr std::uint32_t kAreaOnDeadUnitCode = 89;
constexpr std::uint32_t kScaledWithoutSourceCode = 130;
constexpr std::ptrdiff_t kInsertionSortLimit = 20;

// The draw of a bounded amount: lower + (delta × r) >> 16, for a positive delta only.
std::int32_t bounded(std::int32_t lower, std::int16_t delta, std::uint32_t r) noexcept {
  return lower + static_cast<std::int32_t>((static_cast<std::uint32_t>(delta) * r) >> 16);
}

std::uint32_t plain_draw(SimWorld& world) noexcept {
  world.rng_state = rng_step(world.rng_state);
  return world.rng_state >> 16;
}

bool type_draws_extra(std::uint16_t type) noexcept { return (type >= 2 && type <= 7) || type >= 12; }

std::int32_t drawn_radius(SimWorld& world, const DamageDefinition& definition, std::uint32_t site) {
  std::int32_t radius = definition.radius_lower();
  if (definition.radius_delta() > 0) radius = bounded(radius, definition.radius_delta(), engine_random(world.rng(), site));
  radius = static_cast<std::int16_t>(radius);
  return std::clamp(radius, 0, kMaxExplosionRadius);
}

// ceil(n / 512) the engine's way.
std::int32_t cells_up(std::int32_t n) noexcept {
  return math::asr_i32(math::wrap_add_i32(math::wrap_mul_i32(n, 128), 0xFF80), 16);
}

// The cells of the square around the point: columns x0 up to x1 (excluded), rows y0 to y1.
AreaRect explosion_cells(const EngineWorld& engine, const WorldPoint& point, std::int32_t radius) noexcept {
  AreaRect rect;
  rect.x0 = std::max(0, math::asr_i32(math::wrap_sub_i32(point.x, radius), kCellShift));
  rect.x1 = std::min(cells_up(math::wrap_add_i32(point.x, radius)), engine.grid_width - 1);
  rect.y0 = std::max(0, math::asr_i32(math::wrap_sub_i32(point.y, radius), kCellShift));
  rect.y1 = std::min(cells_up(math::wrap_add_i32(point.y, radius)), engine.grid_height - 1);
  return rect;
}

bool offset_in_reach(std::int32_t d) noexcept { return d >= kLowestOffset && d <= kHighestOffset; }

// The rounded distance from the point, none when an offset lies outside -32767..32766.
std::optional<std::int32_t> distance_from(const WorldPoint& point, const TargetRef& target) noexcept {
  const std::int32_t dx = math::wrap_sub_i32(point.x, target.x);
  const std::int32_t dy = math::wrap_sub_i32(point.y, target.y);
  const std::int32_t dz = math::wrap_sub_i32(point.z, target.z);
  if (!offset_in_reach(dx) || !offset_in_reach(dy) || !offset_in_reach(dz)) return std::nullopt;
  const auto sq = [](std::int32_t v) { return static_cast<std::uint64_t>(std::int64_t{v} * v); };
  return static_cast<std::int32_t>(rounded_root(sq(dx) + sq(dy) + sq(dz)));
}

AreaTargetPlace place_of(const TargetRef& t) noexcept {
  return AreaTargetPlace{t.x, t.y, static_cast<std::uint64_t>(t.cell_stamp)};
}

void sort_by_cell(const AreaRect& rect, std::vector<TargetRef>& targets) {
  std::stable_sort(targets.begin(), targets.end(), [&](const TargetRef& a, const TargetRef& b) {
    return area_target_before(rect, place_of(a), place_of(b));
  });
}

// What every explosion skips whatever its reach.
bool never_damaged(const TargetRef& t, const DamageDefinition& definition, std::uint32_t attacker) noexcept {
  if (t.excluded != 0 || (t.flags & kTargetGoneFlags) != 0) return true;
  if (definition.type() == kDamageTypeFire && (t.flags & kTargetBurnsFlag) != 0) return true;
  return (definition.flags() & kDamageSparesAttacker) != 0 && t.kind == kTargetUnit && t.id == attacker;
}

bool class_in_mask(std::uint8_t cls, bool units_only) noexcept {
  if (units_only) return cls == kTargetClassUnit;
  return cls == 1 || cls == 2 || cls == 3 || cls == 4 || cls == 6;
}

std::optional<TargetRef> fetch_again(const SimWorld& world, const DamageSource& source, const TargetRef& target,
                                     AreaUnitIndex& units, std::vector<TargetRef>& scratch) {
  scratch.clear();
  gather_targets(world, source, TargetFilter::object(target.kind, target.id, target.index), scratch, units);
  if (scratch.empty()) return std::nullopt;
  return scratch.front();
}

void add_projectile_error(SimWorld& world, std::uint32_t tick, std::string text, std::uint32_t code) {
  world.front.projectile_errors.push_back(ProjectileError{tick, EngineError{std::move(text), code}});
}

// The hit-point steps of a unit that keeps whole hit points: the new count, the UnitDamaged
// event and a UnitKilled or HitReaction event. Gives the animation code of a kill (0: survived).
std::uint16_t take_hit_points(SimWorld& world, MonsterExtras& extras, std::uint32_t tick, std::uint32_t unit,
                              std::uint32_t attacker, common::TagId definition_id, const DamageDefinition& definition,
                              std::int32_t damage, std::vector<WorldEvent>& events) {
  const auto found = world.unit_classes.find(extras.unit_tag);
  const UnitClassRecord* cls = found == world.unit_classes.end() ? nullptr : &found->second;
  const std::int32_t hp = extras.vitality / kFixed16One;
  const std::int32_t maximum = extras.maximum_vitality / kFixed16One;
  const std::int32_t left = std::min(std::max(hp - damage, 0), maximum);
  extras.vitality = static_cast<Fixed16>(static_cast<std::uint32_t>(left) << 16);
  const bool lethal = hp - damage <= 0;
  events.push_back(WorldEvent{tick, UnitDamaged{unit, attacker, definition_id, definition.type(), damage, hp, left, lethal}});
  if (!lethal) {
    events.push_back(WorldEvent{tick, HitReaction{unit}});
    return 0;
  }
  extras.engagement_state = kLifeStateDead;
  extras.vitality = 0;
  extras.movement_model.reset();
  extras.extra_path.clear();
  extras.path_words = {};
  const std::uint16_t type = definition.type();
  std::uint16_t code = kDeathOrdinary;
  if (cls != nullptr && cls->fire_death_group && type == kDamageTypeFire) {
    code = kDeathFire;
  } else if (type == 0 || type == 1 || type == 8) {
    code = kDeathViolent;
  } else {
    std::uint16_t ratio = 0xFFFF;
    if (maximum >= damage) {
      ratio = maximum == 0 ? 0 : static_cast<std::uint16_t>(math::trunc_div_i32(damage * kFixed16One, maximum));
    }
    const std::uint16_t threshold = cls != nullptr ? cls->hit_reaction_threshold : std::uint16_t{0xFFFF};
    code = threshold < ratio ? kDeathViolent : kDeathOrdinary;
  }
  events.push_back(WorldEvent{tick, UnitKilled{unit, attacker, code}});
  return code;
}

void spawn_death_and_forget(SimWorld& world, std::uint32_t tick, std::uint32_t unit, std::uint16_t code,
                            const DamageDefinition& definition, std::int32_t amount,
                            const std::optional<WorldPoint>& point) {
  const EngineResult<void> spawned =
      spawn_death_group(world, tick, unit, static_cast<std::uint8_t>(code), definition, amount, point, false);
  if (!spawned) world.front.projectile_errors.push_back(ProjectileError{tick, spawned.error()});
  world.monster_extras.erase(unit);
}

bool alive(const MonsterExtras* extras) noexcept {
  return extras != nullptr && extras->vitality >= 1 && extras->engagement_state != kLifeStateDead;
}

// The object effects' view of a request's source.
EffectSource effect_source(const DamageSource& source) noexcept {
  EffectSource out;
  out.tag = source.kind;
  out.id = source.id;
  out.definition = source.definition_id;
  out.vitality = source.vitality[0];
  out.maximum_vitality = source.vitality[1];
  out.owner_word = source.kind == kDamageSourceNone ? std::uint16_t{0xFFFF} : source.owner_word;
  return out;
}

// Items held by a carrier lose that state before they are hit; the carrier link of an item is
// not kept in the world yet, so such an item is left alone.
bool item_ready_for_hit(const SimWorld& world, const TargetRef& target) {
  if (target.kind != kTargetItem) return true;
  const auto item = std::ranges::find(world.engine.map_items, static_cast<std::uint32_t>(target.id),
                                      [](const MapItem& i) { return i.body.model_handle; });
  return item == world.engine.map_items.end() || item->body.kind != kSceneryCarried;
}

// Sets `units_changed` when the hit may have changed the units or monsters of the world beyond
// hit points (a kill, or a hit through the engine).
EngineResult<GroupReport> hit_unit(SimWorld& world, std::uint32_t tick, const TargetRef& target,
                                   const DamageRequest& request, std::int16_t amount, std::int16_t impulse,
                                   bool& units_changed) {
  const DamageDefinition& definition = request.definition;
  if ((definition.flags() & kDamageSparesUnits) != 0) return GroupReport{};
  const auto short_id = static_cast<std::uint16_t>(target.id);
  if (request.source.kind != kDamageSourceNone && short_id != 0 && find_monster_by_id(world.engine, short_id)) {
    units_changed = true;
    return hit_unit_with_area_damage(world, tick, request, definition, target.id, amount, impulse);
  }
  if (type_draws_extra(definition.type())) engine_random(world.rng(), kTypeExtraDrawSite);
  MonsterExtras* extras = world.monster_extras.find(target.id);
  if (extras == nullptr) return GroupReport{};
  const std::uint16_t code = take_hit_points(world, *extras, tick, target.id, request.attacker, request.definition_id,
                                             definition, amount, world.front.world_events);
  if (code != 0) {
    units_changed = true;
    spawn_death_and_forget(world, tick, target.id, code, definition, amount, WorldPoint{request.x, request.y, request.z});
  }
  return GroupReport{};
}

// Newest first (larger stamp, compared unsigned), equal stamps kept in their order: an insertion
// sort for a cell's few targets.
void explosions_newest_first(std::vector<TargetRef>::iterator first, std::vector<TargetRef>::iterator last) {
  const auto newer = [](const TargetRef& a, const TargetRef& b) {
    return static_cast<std::uint64_t>(a.cell_stamp) > static_cast<std::uint64_t>(b.cell_stamp);
  };
  if (last - first > kInsertionSortLimit) {
    std::stable_sort(first, last, newer);
    return;
  }
  for (auto i = first; i != last; ++i) {
    const TargetRef moving = *i;
    auto j = i;
    for (; j != first && newer(moving, *(j - 1)); --j) *j = *(j - 1);
    *j = moving;
  }
}

// Fills the area's target table the way area_cell_targets builds it (the rectangle's targets by
// cell, each cell newest first, ties in gathering order), counting the targets into their cells
// instead of sorting the whole rectangle.
void explosions_fill_table(const SimWorld& world, const DamageSource& source, AreaTargetTable<TargetRef>& table,
                           AreaUnitIndex& units) {
  const AreaRect& rect = table.rect;
  std::vector<TargetRef> gathered;
  gather_targets(world, source, TargetFilter::rectangle(rect.x0, rect.x1, rect.y0, rect.y1), gathered, units);
  const std::int64_t width = std::max<std::int64_t>(std::int64_t{rect.x1} - rect.x0, 0);
  const std::int64_t height = std::max<std::int64_t>(std::int64_t{rect.y1} - rect.y0 + 1, 0);
  std::vector<std::uint32_t>& starts = table.starts;
  starts.assign(static_cast<std::size_t>(width * height + 1), 0);
  std::vector<std::int64_t> cells(gathered.size());
  for (std::size_t i = 0; i < gathered.size(); ++i) {
    cells[i] = area_cell_number(rect, gathered[i].x, gathered[i].y);
    if (cells[i] >= 0) ++starts[static_cast<std::size_t>(cells[i]) + 1];
  }
  for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
  table.targets.resize(starts.back());
  std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
  for (std::size_t i = 0; i < gathered.size(); ++i) {
    if (cells[i] >= 0) table.targets[next[static_cast<std::size_t>(cells[i])]++] = gathered[i];
  }
  for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
    explosions_newest_first(table.targets.begin() + starts[c], table.targets.begin() + starts[c + 1]);
  }
  table.built = true;
}

// The targets of one cell, newest first: the table's bucket while nothing was damaged, else the
// cell gathered afresh (a damage may have moved, removed or made things), its units from the
// index while that holds.
void cell_targets(SimWorld& world, const DamageSource& source, AreaTargetTable<TargetRef>& table,
                  AreaUnitIndex& units, bool stale, std::int32_t cx, std::int32_t cy, std::vector<TargetRef>& out) {
  out.clear();
  if (!stale) {
    if (!table.built) explosions_fill_table(world, source, table, units);
    const auto bucket = area_cell_targets(
        table, cx, cy,
        [&](const AreaRect& rect, std::vector<TargetRef>& into) {
          gather_targets(world, source, TargetFilter::rectangle(rect.x0, rect.x1, rect.y0, rect.y1), into);
        },
        place_of);
    out.assign(bucket.begin(), bucket.end());
    return;
  }
  gather_targets(world, source, TargetFilter::cell(cx, cy), out, units);
  explosions_newest_first(out.begin(), out.end());
}

EngineResult<GroupReport> explosions_damage_step(SimWorld& world, std::uint32_t tick, const TargetRef& target,
                                                 const DamageRequest& request, bool& units_changed);

struct AreaDepth {
  explicit AreaDepth(SimWorld& w) : world(w) { ++world.area_damage_depth; }
  ~AreaDepth() {
    if (--world.area_damage_depth == 0) world.converted_objects.clear();
  }
  AreaDepth(const AreaDepth&) = delete;
  AreaDepth& operator=(const AreaDepth&) = delete;
  SimWorld& world;
};

}  // namespace

std::int32_t explosion_falloff(std::int32_t distance, std::int32_t radius) noexcept {
  if (radius == 0) return kFullFalloff;
  const std::int32_t falloff = kFullFalloff - ((distance - distance / 4) * kFullFalloff) / radius;
  return falloff > 0 ? falloff : 0;
}

GroupReport apply_explosion_damage(SimWorld& world, std::uint32_t tick, common::TagId definition_id,
                                   const DamageDefinition& definition, std::uint32_t attacker,
                                   std::uint32_t victim_kind, std::uint32_t victim_id,
                                   const std::optional<WorldPoint>& point) {
  GroupReport report{kNoGroupReport, {}};
  const bool victim_alive = victim_kind == kDirectVictimUnit && alive(world.monster_extras.find(victim_id));
  const std::uint16_t flags = definition.flags();
  std::vector<WorldEvent> events;
  std::uint16_t death = 0;
  std::int32_t first_damage = 0;
  if (victim_alive && (flags & (kDamageArea | kDamageExpanding)) == 0) {
    std::int32_t damage = definition.damage_lower();
    if (definition.damage_delta() > 0) damage = bounded(damage, definition.damage_delta(), plain_draw(world));
    if (type_draws_extra(definition.type())) plain_draw(world);
    damage = static_cast<std::int16_t>(damage);
    first_damage = damage;
    MonsterExtras& extras = *world.monster_extras.find(victim_id);
    death = take_hit_points(world, extras, tick, victim_id, attacker, definition_id, definition, damage, events);
    if (death == 0) {
      const auto found = world.unit_classes.find(extras.unit_tag);
      report = GroupReport{};
      if (found != world.unit_classes.end() && found->second.hit_group) report = GroupReport{1, *found->second.hit_group};
    }
  }
  if ((flags & kDamageArea) != 0) {
    if (point) {
      const EngineResult<GroupReport> area = area_damage(world, tick, definition_id, definition, attacker, *point);
      if (!area) {
        record_engine_error(world, area.error());
      } else if (area->presence == 1) {
        report = *area;
      }
    } else {
      add_projectile_error(world, tick, "area point not modelled", kAreaPointMissingCode);
    }
  } else if ((flags & kDamageExpanding) != 0) {
    if (point) {
      start_expanding_explosion(world, tick, definition_id, definition, attacker, *point);
    } else {
      add_projectile_error(world, tick, "explosion point not modelled", kExplosionPointMissingCode);
    }
  }
  if (victim_alive && death != 0) spawn_death_and_forget(world, tick, victim_id, death, definition, first_damage, point);
  world.front.world_events.insert(world.front.world_events.end(), events.begin(), events.end());
  return report;
}

EngineResult<GroupReport> area_damage(SimWorld& world, std::uint32_t tick, common::TagId definition_id,
                                      const DamageDefinition& definition, std::uint32_t attacker,
                                      const WorldPoint& point) {
  const DamageSource source = std::exchange(world.damage_source, DamageSource{});
  const std::int32_t radius = drawn_radius(world, definition, kAreaRadiusSite);
  const bool units_only = definition.type() == kDamageTypeUnitsOnly;
  const AreaRect rect = explosion_cells(world.engine, point, radius);
  if (rect.x0 >= rect.x1) return GroupReport{};
  const AreaDepth depth(world);
  AreaTargetTable<TargetRef> table;
  table.rect = rect;
  AreaUnitIndex units(rect);
  bool stale = false;
  GroupReport report;
  std::vector<TargetRef> cell;
  std::vector<TargetRef> scratch;
  for (std::int32_t cy = rect.y0; cy <= rect.y1; ++cy) {
    for (std::int32_t cx = rect.x0; cx < rect.x1; ++cx) {
      cell_targets(world, source, table, units, stale, cx, cy, cell);
      for (std::size_t i = 0; i < cell.size(); ++i) {
        const TargetRef listed = cell[i];
        if (never_damaged(listed, definition, attacker) || !class_in_mask(listed.cls, units_only)) continue;
        const std::optional<TargetRef> target = fetch_again(world, source, listed, units, scratch);
        if (!target) continue;
        const std::optional<std::int32_t> distance = distance_from(point, *target);
        if (!distance || *distance >= radius) continue;
        if (target->kind == kTargetUnit && !alive(world.monster_extras.find(target->id))) {
          return std::unexpected(EngineError{
              fmt::format("area damage on monster {} while it is being killed", target->id), kAreaOnDeadUnitCode});
        }
        const auto falloff = static_cast<std::uint16_t>(explosion_falloff(*distance, radius));
        stale = true;
        const DamageRequest request{source, definition, definition_id, attacker, point.x, point.y, point.z,
                                    kAreaHitSite, falloff};
        bool units_changed = false;
        const EngineResult<GroupReport> hit = explosions_damage_step(world, tick, *target, request, units_changed);
        if (units_changed) units.drop();
        if (!hit) return std::unexpected(hit.error());
        if (hit->presence == 1) report = *hit;
        const auto converted = std::ranges::find(world.converted_objects, target->object_id, &ConvertedObject::object);
        if (converted != world.converted_objects.end()) {
          const std::int64_t stamp = converted->stamp;
          world.converted_objects.erase(converted);
          cell_targets(world, source, table, units, true, cx, cy, cell);
          std::erase_if(cell, [stamp](const TargetRef& t) { return t.cell_stamp >= stamp; });
          i = static_cast<std::size_t>(-1);  // the walk starts again at the cell's first target
        }
      }
    }
  }
  return report;
}

void start_expanding_explosion(SimWorld& world, std::uint32_t tick, common::TagId definition_id,
                               const DamageDefinition& definition, std::uint32_t attacker, const WorldPoint& point) {
  std::vector<ExpandingExplosion>& list = world.expanding_explosions;
  if (list.size() >= kMaxExpandingExplosions) {
    const auto progress = [](const ExpandingExplosion& e) {
      return e.final_radius == 0 ? 0 : (std::int32_t{e.current_radius} * kFixed16One) / e.final_radius;
    };
    auto most = list.begin();
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (progress(*it) > progress(*most)) most = it;
    }
    list.erase(most);
  }
  std::uint16_t slot = 0;
  while (slot < kMaxExpandingExplosions &&
         std::ranges::any_of(list, [slot](const ExpandingExplosion& e) { return e.slot == slot; })) {
    ++slot;
  }
  if (slot == kMaxExpandingExplosions) slot = 0;
  const std::int32_t radius = drawn_radius(world, definition, kExpandingRadiusSite);
  ExpandingExplosion explosion;
  explosion.source = std::exchange(world.damage_source, DamageSource{});
  explosion.definition = definition;
  explosion.definition_id = definition_id;
  explosion.attacker = attacker;
  explosion.x = point.x;
  explosion.y = point.y;
  explosion.z = point.z;
  explosion.tick = tick;
  explosion.final_radius = static_cast<std::int16_t>(radius);
  explosion.slot = slot;
  const AreaRect rect = explosion_cells(world.engine, point, radius);
  if (rect.x0 >= rect.x1) {
    explosion.final_radius = 0;
    explosion.definition.values[6] = 0;
  } else {
    std::vector<TargetRef> gathered;
    gather_targets(world, explosion.source, TargetFilter::rectangle(rect.x0, rect.x1, rect.y0, rect.y1), gathered);
    sort_by_cell(rect, gathered);
    std::size_t cursor = 0;
    for (const TargetRef& t : gathered) {
      if (never_damaged(t, definition, attacker) || !class_in_mask(t.cls, false)) continue;
      const std::optional<std::int32_t> distance = distance_from(point, t);
      if (!distance || *distance >= radius) continue;
      const ExplosionVictim victim{t.kind, t.id, t.index, t.object_id, t.key, static_cast<std::uint16_t>(*distance),
                                   t.cls};
      if (explosion.victims.size() < kMaxExplosionVictims) {
        explosion.victims.push_back(victim);
        continue;
      }
      if ((t.flags & kVictimKeptFlag) == 0) continue;
      // A victim that is itself kept stays; the first that is not gives its place.
      while (cursor < kMaxExplosionVictims) {
        const std::int32_t object = explosion.victims[cursor].object_id;
        const auto last = std::find_if(gathered.rbegin(), gathered.rend(),
                                       [object](const TargetRef& g) { return g.object_id == object; });
        if (last != gathered.rend() && (last->flags & kVictimKeptFlag) != 0) {
          ++cursor;
          continue;
        }
        explosion.victims[cursor] = victim;
        break;
      }
    }
  }
  const auto after = std::ranges::find_if(list, [slot](const ExpandingExplosion& e) { return e.slot > slot; });
  list.insert(after, std::move(explosion));
}

EngineResult<GroupReport> damage_target(SimWorld& world, std::uint32_t tick, const TargetRef& target,
                                        const DamageRequest& request) {
  bool units_changed = false;
  return explosions_damage_step(world, tick, target, request, units_changed);
}

namespace {

// damage_target, telling whether the units or monsters of the world may have changed beyond hit
// points: a kill, a hit through the engine, or an object effect that reached past its object.
EngineResult<GroupReport> explosions_damage_step(SimWorld& world, std::uint32_t tick, const TargetRef& target,
                                                 const DamageRequest& request, bool& units_changed) {
  const DamageDefinition& definition = request.definition;
  const std::uint16_t flags = definition.flags();
  std::int32_t damage = definition.damage_lower();
  if (definition.damage_delta() > 0) {
    damage = bounded(damage, definition.damage_delta(), engine_random(world.rng(), request.site));
  }
  damage = static_cast<std::int16_t>(damage);
  std::int32_t scale = request.falloff;
  const DamageSource& source = request.source;
  if (source.kind == kDamageSourceNone) {
    if ((flags & kDamageBySpeed) != 0) {
      add_projectile_error(world, tick, "explosion scaled by the velocity, no info", kScaledWithoutSourceCode);
      return GroupReport{};
    }
  } else {
    if (damage != 0 && source.charge_ratio != 0.0f && world.engine.gameplay_version > kChargeRatioVersion) {
      const float product = source.charge_ratio * static_cast<float>(damage);
      damage = static_cast<std::int16_t>(math::trunc_i32_or_zero(product));
    }
    if ((flags & kDamageBySpeed) != 0) {
      const auto sq = [](std::int16_t v) { return static_cast<std::uint64_t>(std::int64_t{v} * v); };
      const auto speed = static_cast<std::int32_t>(
          rounded_root(sq(source.velocity[0]) + sq(source.velocity[1]) + sq(source.velocity[2])));
      scale = math::asr_i32(math::wrap_mul_i32(speed, scale), 8);
    }
  }
  const auto amount = static_cast<std::int16_t>(math::asr_i32(math::wrap_mul_i32(scale, damage), 8));
  std::int16_t impulse = 0;
  if ((flags & kDamageArea) == 0) {
    const std::int32_t pushed = math::asr_i32(math::wrap_mul_i32(amount * 16, definition.impulse_factor()), 16);
    impulse = static_cast<std::int16_t>(std::min(pushed, kMaxImpulse));
  }
  const WorldPoint point{request.x, request.y, request.z};
  const ObjectHit hit{tick, &definition, effect_source(source), amount, impulse, point};
  switch (target.kind) {
    case kTargetUnit:
      return hit_unit(world, tick, target, request, amount, impulse, units_changed);
    case kTargetProjectile:
    case kTargetItem:
    case kTargetEngineItem: {
      if (!item_ready_for_hit(world, target)) return GroupReport{};
      const std::uint64_t effects_before = far_reaching_effects();
      const EngineResult<void> done = damage_object(world, ObjectTarget{target.kind, target.id}, hit);
      if (far_reaching_effects() != effects_before) units_changed = true;
      if (!done) return std::unexpected(done.error());
      return GroupReport{};
    }
    default: {
      const std::uint64_t effects_before = far_reaching_effects();
      const EngineResult<EffectReport> done = damage_scenery(world, target.index, hit);
      if (far_reaching_effects() != effects_before) units_changed = true;
      if (!done) return std::unexpected(done.error());
      if (*done) return GroupReport{1, **done};
      return GroupReport{};
    }
  }
}

}  // namespace

}  // namespace tamarack::sim
