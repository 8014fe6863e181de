#include "tamarack/sim/geometry_filter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/map_action_geometry.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_writers.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/visibility.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {

namespace {

using common::FourCC;

constexpr std::size_t kGeometryGatherLimit = 400;
constexpr std::size_t kGeometryNoLimit = std::numeric_limits<std::size_t>::max();
constexpr std::uint32_t kGeometryBehaviourNoTeam = 0x1000;
constexpr std::uint32_t kGeometryBehaviourSelected = 0x4000;
constexpr std::uint32_t kGeometryAiLeftOut = 0x08;
constexpr std::uint8_t kGeometryMarkerGone = 2;
constexpr std::uint8_t kGeometryObjectAtRest = 4;
constexpr std::uint8_t kGeometryRunningState = 19;

thread_local std::optional<std::vector<GeometryTraceRecord>> t_geometry_trace;

std::int16_t geometry_team_of(const Monster& m) noexcept {
  return (m.flags2 & kGeometryBehaviourNoTeam) != 0 ? std::int16_t{-1} : m.team;
}

bool geometry_has_id(const std::vector<GeometryCandidate>& list, std::int16_t id) {
  return std::ranges::any_of(list, [id](const GeometryCandidate& c) { return c.id == id; });
}

const UnitMarkerPoint* geometry_marker_record(const EngineWorld& world, std::uint16_t id) {
  const auto found =
      std::ranges::find_if(world.unit_marker_points, [id](const UnitMarkerPoint& p) { return p.marker_id == id; });
  return found == world.unit_marker_points.end() ? nullptr : &*found;
}

std::vector<common::TagId> geometry_tag_list(const MapActions& actions, std::size_t index, FourCC code) {
  std::vector<common::TagId> out;
  for (const std::int32_t v : map_action_param_values(actions, index, code, kParamField, kGeometryNoLimit)) {
    out.push_back(common::TagId::from_be(static_cast<std::uint32_t>(v)));
  }
  return out;
}

bool geometry_tag_listed(const std::vector<common::TagId>& list, common::TagId tag) {
  return std::ranges::find(list, tag) != list.end();
}

// The first active object with the id (compared sign-extended).
const MapItem* geometry_projectile(const EngineWorld& world, std::int16_t object) {
  const auto id = static_cast<std::uint32_t>(static_cast<std::int32_t>(object));
  const auto found =
      std::ranges::find_if(world.map_items, [id](const MapItem& item) { return item.object_id() == id; });
  return found == world.map_items.end() ? nullptr : &*found;
}

bool geometry_held_listed(const EngineWorld& world, std::int16_t held, const std::vector<common::TagId>& list) {
  const MapItem* item = geometry_projectile(world, held);
  return item != nullptr && item->state == kGeometryObjectAtRest && geometry_tag_listed(list, item->tag_id);
}

// Writes `ids` over the list: entry k takes id k and becomes inside, keeping its point; entries
// past the old length have none; the list ends with the ids.
void geometry_rewrite_ids(std::vector<GeometryCandidate>& list, const std::vector<std::uint16_t>& ids) {
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const auto id = static_cast<std::int16_t>(ids[k]);
    if (k < list.size()) {
      list[k].id = id;
      list[k].selected = true;
    } else {
      list.push_back(GeometryCandidate{false, MapActionPoint{}, id, true});
    }
  }
  list.resize(ids.size());
}

std::int32_t geometry_abs(std::int32_t v) noexcept { return v < 0 ? math::wrap_neg_i32(v) : v; }

bool geometry_in_circle(MapActionPoint centre, std::int32_t r, MapActionPoint p) noexcept {
  const std::int32_t dx = math::wrap_sub_i32(p.x, centre.x);
  const std::int32_t dy = math::wrap_sub_i32(p.y, centre.y);
  if (!(geometry_abs(dx) < r && geometry_abs(dy) < r)) return false;
  return math::wrap_add_i32(math::wrap_mul_i32(dx, dx), math::wrap_mul_i32(dy, dy)) < math::wrap_mul_i32(r, r);
}

struct GeometryRow {
  FourCC code;
  bool inside = false;
  bool points = false;
};
constexpr std::array<GeometryRow, 4> kGeometryRows = {
    GeometryRow{"insi", true, false}, GeometryRow{"outs", false, false}, GeometryRow{"inlo", true, true},
    GeometryRow{"oulo", false, true}};

bool geometry_compare_passes(const std::optional<std::int32_t>& above, const std::optional<std::int32_t>& below,
                             std::int32_t value) noexcept {
  return (!above || value > *above) && (!below || value < *below);
}

}  // namespace

EngineResult<std::vector<std::int32_t>> candidate_result_values(std::uint16_t kind,
                                                                const GeometryCandidate& candidate) {
  if (kind == kParamPoint2d) {
    if (!candidate.has_point) {
      return std::unexpected(
          EngineError{"geom: the point of a bmon / team / mons record (stack garbage)", kGeometryNoPointSite});
    }
    return std::vector<std::int32_t>{candidate.point.x, candidate.point.y};
  }
  return std::vector<std::int32_t>{static_cast<std::int32_t>(candidate.id)};
}

void geometry_trace_enable() {
  if (!t_geometry_trace) t_geometry_trace.emplace();
}

void geometry_trace_disable() noexcept { t_geometry_trace.reset(); }

std::vector<GeometryTraceRecord> geometry_trace_take() {
  if (!t_geometry_trace) return {};
  return std::exchange(*t_geometry_trace, {});
}

void push_geometry_trace(std::size_t action_index, const EngineWorld& world) {
  if (!t_geometry_trace) return;
  GeometryTraceRecord record;
  for (const WorldReferenceEntry& e : collect_sorted_world_refs(world)) {
    if (e.kind == 3 || e.kind == 4) record.references.push_back(e);
  }
  record.action_index = action_index;
  record.object_id_counter = world.model_handle_counter | 0x8000u;
  t_geometry_trace->push_back(std::move(record));
}

void retain_monsters_of_team(std::vector<std::uint64_t>& monsters, const EngineWorld& world, std::int16_t team) {
  std::erase_if(monsters, [&](std::uint64_t i) {
    const Monster& m = world.monsters.at(i);
    if (geometry_team_of(m) != team) return true;
    const UnitMarkerPoint* marker = geometry_marker_record(world, m.id);
    return marker != nullptr && marker->flag != kGeometryMarkerGone &&
           (attack_ai_view(world, i).engine_value & kGeometryAiLeftOut) != 0;
  });
}

std::int32_t geometry_vitality_fraction(std::int32_t vitality, std::int32_t maximum) noexcept {
  const auto divisor = static_cast<std::int32_t>(static_cast<std::int16_t>(maximum & 0xFFFF));
  if (divisor == 0) return 0;
  // A data maximum of -1 meets the smallest shifted vitality: the wrapping division gives it back.
  return math::trunc_div_i32(math::wrap_shl_i32(vitality, 16), divisor);
}

UnitAttributeFilter read_unit_attribute_filter(const MapActions& actions, std::size_t index) {
  UnitAttributeFilter f;
  const auto tag_param = [&](FourCC code) {
    return find_map_action_param(actions, index, 0, code, true, kParamField) != nullptr;
  };
  // With both codes the positive list is used, negated.
  const bool hold = tag_param("hold");
  const bool noho = tag_param("noho");
  if (hold || noho) {
    f.held_given = true;
    f.held_negated = noho;
    f.held = geometry_tag_list(actions, index, hold ? FourCC("hold") : FourCC("noho"));
  }
  const bool holi = tag_param("holi");
  const bool nhoi = tag_param("nhoi");
  if (holi || nhoi) {
    f.inventory_given = true;
    f.inventory_negated = nhoi;
    f.inventory = geometry_tag_list(actions, index, holi ? FourCC("holi") : FourCC("nhoi"));
  }
  f.vitality_below = map_action_param_int(actions, index, "hef<", kParamFixed);
  f.vitality_above = map_action_param_int(actions, index, "hef>", kParamFixed);
  f.taunting = map_action_flag(actions, index, "taun");
  f.subtract = map_action_flag(actions, index, "subt");
  f.attacking = map_action_flag(actions, index, "atta");
  f.moving = map_action_flag(actions, index, "move");
  f.running = map_action_flag(actions, index, "_run");
  f.standing = map_action_flag(actions, index, "stan");
  f.mana_above = map_action_param_int(actions, index, "man>", kParamInt);
  f.mana_below = map_action_param_int(actions, index, "man<", kParamInt);
  f.power_above = map_action_param_int(actions, index, "pow>", kParamInt);
  f.power_below = map_action_param_int(actions, index, "pow<", kParamInt);
  f.ammo_above = map_action_param_int(actions, index, "amm>", kParamInt);
  f.ammo_below = map_action_param_int(actions, index, "amm<", kParamInt);
  f.experience_above = map_action_param_int(actions, index, "exp>", kParamInt);
  f.experience_below = map_action_param_int(actions, index, "exp<", kParamInt);
  f.charge_above = map_action_param_int(actions, index, "chr>", kParamInt);
  f.charge_below = map_action_param_int(actions, index, "chr<", kParamInt);
  return f;
}

EngineResult<bool> unit_passes_attribute_filter(const UnitAttributeFilter& filter, const EngineWorld& world,
                                                std::uint64_t monster, const std::vector<std::uint64_t>& excluded) {
  const Monster& m = world.monsters.at(monster);
  const AttackAiState& record = attack_ai_view(world, monster);
  const MonsterDefinition* definition =
      m.definition_index < world.definitions.size() ? &world.definitions[m.definition_index] : nullptr;

  if (filter.held_given) {
    const bool listed = geometry_held_listed(world, record.object_in_hand, filter.held);
    if (listed == filter.held_negated) return false;
  }
  if (filter.inventory_given) {
    bool listed = false;
    const bool usable_inventory = definition != nullptr && definition->raw.size() >= 4 &&
                                  (definition->raw[1] & 0x20) != 0 && record.inventory_count > 0;
    if (usable_inventory) {
      const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(record.inventory_count), 9);
      for (std::size_t k = 0; k < count; ++k) {
        const std::int16_t object = record.inventory[k];
        const MapItem* item = geometry_projectile(world, object);
        if (item == nullptr) {
          return std::unexpected(EngineError{
              fmt::format("geometry filter 'holi': monster {}: inventory object {} isn't a projectile's at rest",
                          static_cast<std::int16_t>(m.id), object),
              kGeometryInventorySite});
        }
        if (item->state == kGeometryObjectAtRest && geometry_tag_listed(filter.inventory, item->tag_id)) listed = true;
      }
    } else {
      listed = geometry_held_listed(world, record.object_in_hand, filter.inventory);
    }
    if (listed == filter.inventory_negated) return false;
  }
  if (filter.vitality_below || filter.vitality_above) {
    const std::int32_t fraction = geometry_vitality_fraction(m.body.vitality, m.body.maximum_vitality);
    if (filter.vitality_below && !(fraction < *filter.vitality_below)) return false;
    if (filter.vitality_above && !(fraction > *filter.vitality_above)) return false;
  }
  const std::uint8_t mode = m.motion_mode;
  if (filter.taunting && mode != 3) return false;
  if (filter.subtract && std::ranges::find(excluded, monster) != excluded.end()) return false;
  if (filter.attacking && !(mode == 7 || mode == 8 || mode == 9)) return false;
  if (filter.moving && !(mode == 4 || mode == 5)) return false;
  if (filter.running && m.mode_state != kGeometryRunningState) return false;
  if (filter.standing && mode != 1) return false;

  const std::int32_t power = definition != nullptr ? static_cast<std::int16_t>(definition->word_498) : 0;
  if (!geometry_compare_passes(filter.power_above, filter.power_below, power)) return false;
  if (!geometry_compare_passes(filter.ammo_above, filter.ammo_below, record.consumed_count)) return false;
  if (!geometry_compare_passes(filter.experience_above, filter.experience_below, record.experience)) return false;
  if (filter.charge_above && !(*filter.charge_above < 0)) return false;
  if (filter.charge_below && !(*filter.charge_below > 0)) return false;
  if (world.gameplay_version >= kGeometryManaVersion &&
      !geometry_compare_passes(filter.mana_above, filter.mana_below, record.charge)) {
    return false;
  }
  return true;
}

namespace {

// Monsters of the listed ids (first with each id), removed ones dropped.
std::vector<std::uint64_t> geometry_live_monsters(const EngineWorld& world, const std::vector<std::int32_t>& values) {
  std::vector<std::uint64_t> out;
  for (const std::int32_t value : values) {
    const auto found = find_monster_by_id(world, static_cast<std::uint16_t>(value));
    if (found && (world.monsters[*found].flags & kMonsterRemoved) == 0) out.push_back(*found);
  }
  return out;
}

// The subjects' marker records (`mark`, with `uncr` only those still to be created).
std::vector<GeometryCandidate> geometry_marker_candidates(const MapActions& actions, std::size_t index,
                                                          const EngineWorld& world,
                                                          const std::vector<std::int32_t>& subjects) {
  std::vector<GeometryCandidate> list;
  const bool uncreated = map_action_flag(actions, index, "uncr");
  for (const std::int32_t value : subjects) {
    const auto id = static_cast<std::uint16_t>(value);
    if (id == 0) continue;
    const UnitMarkerPoint* marker = geometry_marker_record(world, id);
    if (marker == nullptr || marker->flag == kGeometryMarkerGone) continue;
    if (uncreated &&
        ((marker->flag & 1u) != 0 || static_cast<std::int16_t>(marker->minimum_difficulty) > world.difficulty)) {
      continue;
    }
    const auto candidate_id = static_cast<std::int16_t>(id);
    if (geometry_has_id(list, candidate_id) || list.size() > kGeometryGatherLimit) continue;
    list.push_back(GeometryCandidate{true, MapActionPoint{marker->x, marker->y}, candidate_id, false});
  }
  return list;
}

// Every monster that shares owner, team or type with the reference as `mown`, `mtea` and `mtyp`
// ask, in world order.
std::vector<std::uint64_t> geometry_monsters_like(const EngineWorld& world, std::uint64_t reference, bool owner_rule,
                                                  bool team_rule, bool type_rule) {
  const Monster& r = world.monsters[reference];
  const std::uint32_t reference_type = attack_ai_view(world, reference).unit_code;
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 0; i < world.monsters.size(); ++i) {
    const Monster& m = world.monsters[i];
    const AttackAiState& record = attack_ai_view(world, i);
    if (m.id == 0 || (record.engine_value & kGeometryAiLeftOut) != 0) continue;
    const bool same_owner = owner_rule && m.owner == r.owner &&
                            (m.flags2 & kGeometryBehaviourNoTeam) == (r.flags2 & kGeometryBehaviourNoTeam);
    const bool same_type = record.unit_code == reference_type;
    bool passes = false;
    if (team_rule) {
      passes = (same_owner || geometry_team_of(m) == geometry_team_of(r)) && (same_type || !type_rule);
    } else if (same_owner) {
      passes = same_type || !type_rule;
    } else {
      passes = same_type && !owner_rule && type_rule;
    }
    if (passes) out.push_back(i);
  }
  return out;
}

// The subject source; none when the handler stops with status 0.
EngineResult<std::optional<std::vector<GeometryCandidate>>> geometry_subject_candidates(
    const MapActions& actions, std::size_t index, const EngineWorld& world, const std::vector<std::int32_t>& subjects) {
  if (map_action_flag(actions, index, "mark")) return geometry_marker_candidates(actions, index, world, subjects);

  std::vector<std::uint64_t> monsters = geometry_live_monsters(world, subjects);
  const std::vector<std::uint64_t> excluded = geometry_live_monsters(
      world, map_action_param_values(actions, index, "obje", kParamMonster, kGeometryGatherLimit));
  const bool owner_rule = map_action_flag(actions, index, "mown");
  const bool team_rule = map_action_flag(actions, index, "mtea");
  const bool type_rule = map_action_flag(actions, index, "mtyp");
  if (owner_rule || team_rule || type_rule) {
    if (monsters.empty()) return std::nullopt;
    monsters = geometry_monsters_like(world, monsters.front(), owner_rule, team_rule, type_rule);
  }
  if (const auto team = map_action_param_int(actions, index, "mont", kParamInt)) {
    retain_monsters_of_team(monsters, world, static_cast<std::int16_t>(*team));
  }
  std::vector<GeometryCandidate> list;
  if (monsters.empty()) return list;
  const UnitAttributeFilter filter = read_unit_attribute_filter(actions, index);
  for (const std::uint64_t i : monsters) {
    const auto passes = unit_passes_attribute_filter(filter, world, i, excluded);
    if (!passes) return std::unexpected(passes.error());
    if (!*passes) continue;
    const Monster& m = world.monsters[i];
    const auto id = static_cast<std::int16_t>(m.id);
    if (geometry_has_id(list, id) || list.size() > kGeometryGatherLimit) continue;
    list.push_back(GeometryCandidate{true, MapActionPoint{m.x, m.y}, id, false});
  }
  return list;
}

// Objects of kinds 3 and 4 whose definition tag is listed, in reference order.
void geometry_tag_candidates(const EngineWorld& world, const std::vector<std::int32_t>& types,
                             std::vector<GeometryCandidate>& list) {
  for (const WorldReferenceEntry& e : collect_sorted_world_refs(world)) {
    if (e.model_state == kGeometryMarkerGone || list.size() >= kGeometryGatherLimit) break;
    if (e.model_state != 0) continue;
    if ((e.kind != 3 && e.kind != 4) || (e.tag_present & 1u) == 0) continue;
    if (std::ranges::find(types, static_cast<std::int32_t>(e.tag_id.be())) == types.end()) continue;
    const auto id = static_cast<std::int16_t>(e.model_handle);
    if (geometry_has_id(list, id)) continue;
    list.push_back(GeometryCandidate{true, MapActionPoint{e.x, e.y}, id, false});
  }
}

// The listed objects in play; a fade record's object is error 148.
EngineResult<void> geometry_object_candidates(const EngineWorld& world, const std::vector<std::int32_t>& objects,
                                              std::vector<GeometryCandidate>& list) {
  const std::vector<WorldReferenceEntry> references = collect_sorted_world_refs(world);
  for (const std::int32_t value : objects) {
    if (list.size() >= kGeometryGatherLimit) break;
    const auto id = static_cast<std::int16_t>(value);
    const auto wide = static_cast<std::uint32_t>(static_cast<std::int32_t>(id));
    if (id != 0 && fade_record_holds_object(world, static_cast<std::uint16_t>(id))) {
      return std::unexpected(
          EngineError{fmt::format("geom: 'obje' names {}, a fade record's object", id), kGeometryFadeObjectSite});
    }
    const auto entry = std::ranges::find_if(
        references, [wide](const WorldReferenceEntry& e) { return e.model_handle == wide && e.model_state == 0; });
    if (entry == references.end() || geometry_has_id(list, id)) continue;
    list.push_back(GeometryCandidate{true, MapActionPoint{entry->x, entry->y}, id, false});
  }
  return {};
}

// The selection stages in their order; gives whether any ran. Each stage that runs overwrites
// every candidate's mark; a candidate without a point stands at the origin.
bool geometry_select(const MapActions& actions, std::size_t index, const EngineWorld& world,
                     std::vector<GeometryCandidate>& list) {
  bool shaped = false;
  const auto point_of = [](const GeometryCandidate& c) { return c.has_point ? c.point : MapActionPoint{}; };
  if (find_map_action_param(actions, index, 0, "poly", true, kParamPoint2d) != nullptr) {
    const std::vector<std::int32_t> polygon =
        map_action_param_values(actions, index, "poly", kParamPoint2d, kGeometryNoLimit);
    const bool closed = map_action_flag(actions, index, "clpo");
    for (GeometryCandidate& c : list) {
      const MapActionPoint p = point_of(c);
      c.selected = point_in_map_polygon(polygon, closed, p.x, p.y);
    }
    shaped = true;
  }
  std::optional<MapActionPoint> centre = map_action_param_point_at(actions, index, "cent", 0);
  if (!centre) {
    if (const auto by = map_action_param_int(actions, index, "cemo", kParamMonster)) {
      if (const auto found = find_monster_by_id(world, static_cast<std::uint16_t>(*by))) {
        centre = MapActionPoint{world.monsters[*found].x, world.monsters[*found].y};
      }
    }
  }
  const std::optional<std::int32_t> radius = map_action_param_int(actions, index, "radi", kParamDistance);
  if (centre && radius) {
    for (GeometryCandidate& c : list) c.selected = geometry_in_circle(*centre, *radius, point_of(c));
    shaped = true;
  }
  if (map_action_flag(actions, index, "_map")) {
    for (GeometryCandidate& c : list) c.selected = true;
    shaped = true;
  }
  if (map_action_flag(actions, index, "bmon")) {
    std::vector<std::uint16_t> ids;
    for (const Monster& m : world.monsters) {
      if (m.id != 0 && (m.flags2 & kGeometryBehaviourSelected) != 0) ids.push_back(m.id);
    }
    geometry_rewrite_ids(list, ids);
    shaped = true;
  }
  if (const auto team = map_action_param_int(actions, index, "team", kParamInt)) {
    geometry_rewrite_ids(list, team_monster_ids_for_ai<AttackAiState>(world.monsters, world.attack_ai_records,
                                                                      static_cast<std::int16_t>(*team)));
    shaped = true;
  }
  if (const auto tag = map_action_param_int(actions, index, "mons", kParamField)) {
    geometry_rewrite_ids(list, monster_ids_with_ai_unit_tag<AttackAiState>(world.monsters, world.attack_ai_records,
                                                                           static_cast<std::uint32_t>(*tag)));
    shaped = true;
  }
  if (const auto count = map_action_param_int(actions, index, "coun", kParamInt)) {
    for (std::size_t k = 0; k < list.size(); ++k) list[k].selected = static_cast<std::int64_t>(k) < *count;
    shaped = true;
  }
  return shaped;
}

// Writes the candidates into the target actions, slot by slot and row by row; gives whether any
// row took a candidate.
EngineResult<bool> geometry_write_output(MapActions& actions, std::size_t index, EngineRng rng,
                                         const std::vector<GeometryCandidate>& list, std::uint16_t id_kind) {
  // Every code list is read first: a write into the executing action may replace them.
  const std::vector<std::int32_t> targets =
      map_action_param_values(actions, index, "resu", kParamAction, kGeometryNoLimit);
  std::array<std::optional<std::vector<std::int32_t>>, 4> codes;
  std::size_t slots = targets.size();
  for (std::size_t r = 0; r < kGeometryRows.size(); ++r) {
    if (const MapActionParam* p = find_map_action_param(actions, index, 0, kGeometryRows[r].code, true, kParamField)) {
      codes[r] = p->values;
      slots = std::min(slots, p->values.size());
    }
  }
  slots = std::max<std::size_t>(slots, 1);
  const bool random = map_action_flag(actions, index, "rand");
  const std::optional<std::int32_t> maximum = map_action_param_int(actions, index, "_max", kParamInt);
  const auto limit = static_cast<std::int16_t>(maximum.value_or(static_cast<std::int32_t>(list.size())));

  bool took = false;
  std::vector<std::size_t> drawn;
  for (std::size_t k = 0; k < slots; ++k) {
    std::size_t target = index;
    if (!targets.empty()) {
      const auto found = find_map_action_by_id(actions, static_cast<std::int16_t>(targets[k]));
      if (!found) continue;
      target = *found;
    }
    for (std::size_t r = 0; r < kGeometryRows.size(); ++r) {
      const GeometryRow& row = kGeometryRows[r];
      if (!codes[r] || codes[r]->size() <= k) continue;
      const FourCC code = FourCC::from_be(static_cast<std::uint32_t>((*codes[r])[k]));
      const std::uint16_t kind = row.points ? kParamPoint2d : id_kind;
      if (!replace_parameter(actions, target, code, kind)) continue;
      const auto append = [&](const GeometryCandidate& c) -> EngineResult<void> {
        const auto values = candidate_result_values(kind, c);
        if (!values) return std::unexpected(values.error());
        append_parameter_values(actions, target, *values);
        // A value the parameter budget refuses still counts as taken: the action succeeds, as
        // recorded games expect.
        took = true;
        return {};
      };
      if (!random) {
        std::int16_t remaining = limit;
        for (const GeometryCandidate& c : list) {
          if (c.selected != row.inside) continue;
          if (remaining <= 0) break;
          if (auto appended = append(c); !appended) return std::unexpected(appended.error());
          remaining = static_cast<std::int16_t>(remaining - 1);
        }
        continue;
      }
      // Every row draws from the inside candidates: a partial shuffle of the first m.
      drawn.clear();
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].selected) drawn.push_back(i);
      }
      const auto n = static_cast<std::int64_t>(drawn.size());
      const std::int64_t m = std::min<std::int64_t>(limit, n);
      for (std::int64_t j = 0; j < m; ++j) {
        const std::int64_t draw = engine_random(rng, kGeometryRandomSite) & 0xFFFF;
        const std::int64_t pick = j + (((n - j) * draw) >> 16);
        std::swap(drawn[static_cast<std::size_t>(j)], drawn[static_cast<std::size_t>(pick)]);
      }
      for (std::int64_t j = 0; j < m; ++j) {
        if (auto appended = append(list[drawn[static_cast<std::size_t>(j)]]); !appended) {
          return std::unexpected(appended.error());
        }
      }
    }
  }
  return took;
}

}  // namespace

MapActionHandlerResult run_geometry_filter(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& world = context.engine;
  if (world.gameplay_version < kGeometryFilterMinimumVersion) {
    return std::unexpected(
        EngineError{"geom at gameplay <= game_options::GAMEPLAY_1_7_2 (the older branches are not ported)",
                    kGeometryOldVersionSite});
  }
  push_geometry_trace(index, world);

  const std::vector<std::int32_t> subjects =
      map_action_param_values(actions, index, "subj", kParamMonster, kGeometryGatherLimit);
  const std::vector<std::int32_t> types =
      map_action_param_values(actions, index, "type", kParamField, kGeometryNoLimit);
  const std::vector<std::int32_t> objects =
      map_action_param_values(actions, index, "obje", kParamObject, kGeometryNoLimit);
  const bool from_subjects = !subjects.empty();
  if (static_cast<int>(from_subjects) + static_cast<int>(!types.empty()) + static_cast<int>(!objects.empty()) > 1) {
    return MapActionResult{0};
  }

  std::vector<GeometryCandidate> list;
  if (from_subjects) {
    auto gathered = geometry_subject_candidates(actions, index, world, subjects);
    if (!gathered) return std::unexpected(gathered.error());
    if (!*gathered) return MapActionResult{0};
    list = std::move(**gathered);
  }
  if (!types.empty()) geometry_tag_candidates(world, types, list);
  if (!objects.empty()) {
    if (auto added = geometry_object_candidates(world, objects, list); !added) return std::unexpected(added.error());
  }

  const bool monster_stage = map_action_param_int(actions, index, "team", kParamInt).has_value() ||
                             map_action_param_int(actions, index, "mons", kParamField).has_value() ||
                             map_action_flag(actions, index, "bmon");
  if (list.empty() && !monster_stage) return MapActionResult{0};

  const bool shaped = geometry_select(actions, index, world, list);
  if (const auto minimum = map_action_param_int(actions, index, "_min", kParamInt)) {
    if (static_cast<std::int64_t>(list.size()) < *minimum) return MapActionResult{0};
  } else if (!shaped) {
    return MapActionResult{0};
  }

  const auto took =
      geometry_write_output(actions, index, context.rng, list, from_subjects ? kParamMonster : kParamObject);
  if (!took) return std::unexpected(took.error());
  return MapActionResult{*took ? kMapActionResultSucceeded : 0};
}

}  // namespace tamarack::sim
