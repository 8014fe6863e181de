#include "tamarack/sim/world_lookups.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/pick_up.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

template <typename Entry>
void sort_by_signed_handle(std::vector<Entry>& entries) {
  std::ranges::stable_sort(entries, {}, [](const Entry& e) { return static_cast<std::int32_t>(e.model_handle); });
}

constexpr std::uint8_t kItemBody = 4;

template <typename Record>
bool item_body(const Record& record) noexcept {
  return record.body.kind == kItemBody && record.body.serial_word != 0;
}

constexpr std::size_t kTagEventTableEnd = 514;
constexpr std::size_t kTagEventKeys = 504;
constexpr std::size_t kTagEventRefs = 444;
constexpr std::uint32_t kSubmergedBit = 0x80;

constexpr std::string_view kPickUpLogTarget = "tamarack_sim::simulation::local_commands";

// The first monster with the (nonzero, 16-bit) unit id; optionally only an unlinked one.
const Monster* monster_with_unit_id(const EngineWorld& engine, std::uint32_t unit_id, bool unlinked) {
  if (unit_id == 0 || unit_id > 0xFFFF) return nullptr;
  for (const Monster& m : engine.monsters) {
    if (m.id == unit_id && (!unlinked || m.link == -1)) return &m;
  }
  return nullptr;
}

template <typename Record>
const BodyRecord* body_with_handle(std::span<const Record> records, std::int32_t object_id) {
  for (const Record& r : records) {
    if (static_cast<std::int32_t>(r.body.model_handle) == object_id) return &r.body;
  }
  return nullptr;
}

// The object the cursor points at: the engine's scenery objects, its items, the world's
// projectiles that still have their own object, then the engine's handed-off projectiles that
// were not removed.
const BodyRecord* pick_up_object_body(const SimWorld& world, std::int32_t object_id) {
  const EngineWorld& engine = world.engine;
  if (const BodyRecord* b = body_with_handle<SceneryObject>(engine.objects, object_id)) return b;
  if (const BodyRecord* b = body_with_handle<MapItem>(engine.map_items, object_id)) return b;
  for (const ProjectileRecord& p : world.front.projectile_list.records) {
    if (p.state != kProjectileInactive && static_cast<std::int32_t>(p.body.model_handle) == object_id) return &p.body;
  }
  for (const ConvertedProjectile& c : engine.converted_projectiles) {
    if (c.body.removed_marker == 0 && static_cast<std::int32_t>(c.body.model_handle) == object_id) return &c.body;
  }
  return nullptr;
}

}  // namespace

SimWorldView sim_world_view(const SimWorld& world) {
  const EngineWorld& engine = world.engine;
  return SimWorldView{engine.statistics,
                      engine.players_record,
                      engine,
                      world.setup_game_type,
                      engine.game_mode,
                      static_cast<std::int8_t>(local_player_team(engine)),
                      world.setup_mode,
                      engine.end_result_word,
                      (engine.world_flags & kWorldResultRecorded) != 0};
}

UnitAnimationState unit_animation_state(const SimWorld& world, std::uint32_t unit_id) {
  const EngineWorld& engine = world.engine;
  UnitAnimationState state;
  const MonsterExtras* extras = world.monster_extras.find(unit_id);
  if (extras != nullptr && extras->has_movement_model()) state.facing_512 = extras->facing_512;
  const Monster* first = monster_with_unit_id(engine, unit_id, false);
  if (first != nullptr) {
    state.height = first->body.height;
    state.status = static_cast<std::uint8_t>(first->presentation.status);
  }
  const Monster* drawn = monster_with_unit_id(engine, unit_id, true);
  if (drawn != nullptr) {
    state.collection = drawn->body.collection_id;
    state.animation_word = drawn->body.spare_word;
    state.sequence_index = drawn->body.sequence_index;
    state.animation_bytes = {drawn->body.tick_phase, drawn->body.ticks_per_frame};
  }
  if (extras == nullptr || engine.monsters.empty() || world.engine_error || drawn == nullptr ||
      drawn->body.sequence_index == kNoSequenceIndex) {
    state.status = kUnitNotDrawn;
  }
  return state;
}

std::optional<std::uint16_t> monster_word_by_id(const SimWorld& world, std::uint32_t unit_id) {
  const Monster* m = monster_with_unit_id(world.engine, unit_id, false);
  if (m == nullptr) return std::nullopt;
  return static_cast<std::uint16_t>(m->speed);
}

PickUpAnswer could_pick_up(const SimWorld& world, std::span<const std::uint32_t> unit_ids, std::int32_t object_id) {
  if (unit_ids.empty()) return {};
  const BodyRecord* object = pick_up_object_body(world, object_id);
  if (object == nullptr || object_id < 0 || object_id > 0xFFFF) return {};
  const auto identifier = static_cast<std::uint16_t>(object->serial_word);
  const EngineWorld& engine = world.engine;
  const auto not_modelled = [](const EngineError& error) {
    common::log::trace(kPickUpLogTarget, "monster_could_pick_up_object not modelled ({})", error.reason);
    return PickUpAnswer{};
  };
  for (const std::uint32_t id : unit_ids) {
    if (id == 0 || id > 0xFFFF) continue;
    const auto monster = find_monster_by_id(engine, static_cast<std::uint16_t>(id));
    if (!monster) continue;
    // Read-only questions: the cursor asks them between ticks, when the flight list is the
    // world's own.
    const auto carried =
        find_carried_object(engine, *monster, static_cast<std::int16_t>(object_id), static_cast<std::int16_t>(identifier),
                            world.front.projectile_list.records.view(), engine.converted_projectiles);
    if (!carried) return not_modelled(carried.error());
    if (carried->kind == kPickUpNotAvailable) return {};
    const auto chosen = choose_object_to_pick_up(engine, *monster, *carried);
    if (!chosen) return not_modelled(chosen.error());
    if (*chosen == 0) return {};
  }
  return PickUpAnswer{true, identifier};
}

std::vector<WorldReferenceEntry> collect_sorted_world_refs(const EngineWorld& engine) {
  std::vector<WorldReferenceEntry> entries;
  collect_sorted_world_refs_into(engine, entries);
  return entries;
}

void collect_sorted_world_refs_into(const EngineWorld& engine, std::vector<WorldReferenceEntry>& out) {
  world_reference_entries_into(engine, out);
  sort_by_signed_handle(out);
}

EngineResult<std::vector<ItemBodyEntry>> item_body_entries(const EngineWorld& engine) {
  std::vector<ItemBodyEntry> out;
  for (std::uint64_t i = 0; i < engine.objects.size(); ++i) {
    const SceneryObject& object = engine.objects[i];
    if (object.excluded != 0 || !item_body(object)) continue;
    if (!object.projectile_tag) {
      return std::unexpected(EngineError{
          fmt::format("obco: scenery object {} of kind 4 has no projectile", object.body.model_handle),
          kItemWithoutProjectileSite});
    }
    out.push_back(ItemBodyEntry{kItemFromObject, i, object.body.model_handle, *object.projectile_tag});
  }
  for (std::uint64_t i = 0; i < engine.map_items.size(); ++i) {
    const MapItem& item = engine.map_items[i];
    if (item_body(item)) out.push_back(ItemBodyEntry{kItemFromList, i, item.body.model_handle, item.tag_id});
  }
  for (std::uint64_t i = 0; i < engine.converted_projectiles.size(); ++i) {
    const ConvertedProjectile& record = engine.converted_projectiles[i];
    if (item_body(record)) out.push_back(ItemBodyEntry{kItemFromConverted, i, record.body.model_handle, record.tag_id});
  }
  sort_by_signed_handle(out);
  return out;
}

void queue_monster_tag_event(EngineWorld& engine, std::uint64_t monster, std::uint8_t key, std::int32_t x,
                             std::int32_t y) {
  if (monster >= engine.monsters.size()) common::broken_invariant("tag event of a monster past the list");
  const Monster& m = engine.monsters[monster];
  if (m.definition_index >= engine.definitions.size()) {
    common::broken_invariant("tag event of a monster without its definition");
  }
  const std::vector<std::uint8_t>& raw = engine.definitions[m.definition_index].raw;
  if (raw.size() < kTagEventTableEnd) return;
  const auto keys = std::span(raw).subspan(kTagEventKeys, 10);
  const auto found = std::ranges::find(keys, key);
  if (found == keys.end()) return;
  const auto k = static_cast<std::size_t>(found - keys.begin());
  const common::TagId reference = common::TagId::from_bytes(raw.data() + kTagEventRefs + 4 * k);
  if (reference.be() == 0xFFFFFFFFu) return;
  const BodyRecord& body = m.body;
  EventSound sound;
  sound.sound = reference;
  sound.world = EventPoint{x, y, body.height};
  sound.request_flags = (body.object_flags & kSubmergedBit) == 0 ? 1u : 0u;
  sound.object = body.model_handle;
  sound.identifier = static_cast<std::uint16_t>(body.serial_word);
  sound.velocity = {body.motion_value_a, body.motion_value_b, 0};
  engine.engine_events.push_back(WorldEvent{0, MonsterVoice{sound}});
}

void queue_monster_tag_event_at(EngineWorld& engine, std::uint64_t monster, std::uint64_t current,
                                std::optional<PathPoint> point, std::uint8_t key) {
  if (monster >= engine.monsters.size()) common::broken_invariant("tag event of a monster past the list");
  PathPoint at{engine.monsters[monster].x, engine.monsters[monster].y};
  if (monster == current && point) {
    at = *point;
  } else if (monster < engine.monster_motion_records.size() && engine.monster_motion_records[monster]) {
    at = PathPoint{engine.monster_motion_records[monster]->x, engine.monster_motion_records[monster]->y};
  }
  queue_monster_tag_event(engine, monster, key, at.x, at.y);
}

std::int32_t surface_height_at(const EngineWorld& engine, std::int32_t x, std::int32_t y, HeightKind kind) {
  const Terrain& terrain = *engine.terrain;
  return interpolate_surface_height(static_cast<std::uint64_t>(std::max(terrain.width, 0)),
                                    static_cast<std::uint64_t>(std::max(terrain.height, 0)), x, y, kind,
                                    terrain.width, terrain.heights, terrain.vertex_flags);
}

std::vector<std::uint64_t> monsters_in_cell_rect_sorted(const EngineWorld& engine, std::uint64_t excluded,
                                                        const CellRect& rect) {
  std::vector<CellHit> hits = monsters_in_cell_rect_excluding(engine, excluded, rect);
  std::ranges::sort(hits, [](const CellHit& a, const CellHit& b) {
    if (a.row != b.row) return a.row < b.row;
    if (a.column != b.column) return a.column < b.column;
    if (a.stamp != b.stamp) return a.stamp > b.stamp;
    return a.monster < b.monster;
  });
  std::vector<std::uint64_t> out;
  out.reserve(hits.size());
  for (const CellHit& hit : hits) out.push_back(hit.monster);
  return out;
}

namespace {

std::int32_t squared_length(std::int32_t dx, std::int32_t dy) noexcept {
  return math::wrap_add_i32(math::wrap_mul_i32(dx, dx), math::wrap_mul_i32(dy, dy));
}

constexpr std::uint32_t kEighthTurn = 0x2000;
constexpr std::uint32_t kFlags2Ignored = 0x04;
constexpr std::int16_t kClassNeutral = 5;

const MonsterDefinition& definition_of(const EngineWorld& engine, const Monster& m) {
  if (m.definition_index >= engine.definitions.size()) common::broken_invariant("monster without its definition");
  return engine.definitions[m.definition_index];
}

std::int32_t clamped_difference(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} - b, INT32_MIN, INT32_MAX));
}

}  // namespace

bool group_screened(const EngineWorld& engine, std::int32_t x, std::int32_t y, std::uint64_t group, std::int16_t team) {
  if (group >= engine.spatial_groups.size()) common::broken_invariant("group_screened: group past the list");
  const SpatialGroup& g = engine.spatial_groups[group];
  const std::int32_t dx0 = math::wrap_sub_i32(x, g.x);
  const std::int32_t dy0 = math::wrap_sub_i32(y, g.y);
  const std::int32_t a0 = math::sim_arctan2(dx0, dy0);
  const std::int32_t s0 = squared_length(dx0, dy0);
  for (std::uint64_t k = 0; k < engine.spatial_groups.size(); ++k) {
    const SpatialGroup& other = engine.spatial_groups[k];
    if (k == group || other.definition_index >= engine.definitions.size()) continue;
    if (engine.definitions[other.definition_index].monster_class != 0) continue;
    if (other.team == team || teams_are_allied(engine, other.team, team) || other.team != g.team) continue;
    const std::int32_t dx = math::wrap_sub_i32(x, other.x);
    const std::int32_t dy = math::wrap_sub_i32(y, other.y);
    const std::int32_t s = math::wrap_sub_i32(squared_length(dx, dy), other.spread);
    if (s >= s0) continue;
    std::uint32_t turn = static_cast<std::uint32_t>(a0 - math::sim_arctan2(dx, dy)) & 0xFFFFu;
    if (turn >= 0x8000u) turn = 0x10000u - turn;
    if (turn < kEighthTurn) return true;
  }
  return false;
}

CellSearch other_kind_in_cells(const EngineWorld& engine, std::uint64_t monster, const CellRect& cells,
                               std::uint64_t acting) {
  if (acting >= engine.monsters.size()) common::broken_invariant("other_kind_in_cells: acting monster past the list");
  const std::uint64_t acting_definition = engine.monsters[acting].definition_index;
  for (const std::uint64_t i : monsters_in_cell_rect_sorted(engine, monster, cells)) {
    const Monster& m = engine.monsters[i];
    if (m.definition_index == acting_definition || (m.flags2 & kFlags2Ignored) != 0) continue;
    if (definition_of(engine, m).monster_class != kClassNeutral) return CellSearch{true, i};
  }
  return {};
}

CellSearch nearest_other_kind_in_cells(const EngineWorld& engine, std::uint64_t monster, const CellRect& cells,
                                       std::uint64_t acting) {
  if (monster >= engine.monsters.size() || acting >= engine.monsters.size()) {
    common::broken_invariant("nearest_other_kind_in_cells: monster past the list");
  }
  const Monster& origin = engine.monsters[monster];
  const std::uint64_t acting_definition = engine.monsters[acting].definition_index;
  CellSearch best;
  std::int32_t best_distance = 0;
  for (const std::uint64_t i : monsters_in_cell_rect_sorted(engine, monster, cells)) {
    const Monster& m = engine.monsters[i];
    if (m.definition_index == acting_definition || (m.flags2 & kFlags2Ignored) != 0) continue;
    const std::int32_t distance =
        math::hypot_saturating(clamped_difference(origin.x, m.x), clamped_difference(origin.y, m.y));
    if (!best.found || distance < best_distance) {
      best = CellSearch{true, i};
      best_distance = distance;
    }
  }
  return best;
}

bool projectile_tag_present(std::optional<common::TagId> reference, const SimTagSource& source) {
  return reference && source.fetch(kClassProjectile, *reference).has_value();
}

}  // namespace tamarack::sim
