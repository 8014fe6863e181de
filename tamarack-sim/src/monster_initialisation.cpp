#include "tamarack/sim/monster_initialisation.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_tag_readers.hpp"
#include "tamarack/sim/engine_tick.hpp"
#include "tamarack/sim/initial_inventory.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/mons_tag_adjustment.hpp"
#include "tamarack/sim/new_bodies.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/veteran_records.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_lookups.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/unit.hpp"

namespace tamarack::sim {

namespace {

using common::fourcc_display;
using common::TagId;

constexpr std::uint32_t kPermutationSite = 273;
constexpr std::uint32_t kScaleSite = 275;
constexpr std::uint32_t kAttackAiValueSite = 262;
constexpr std::uint32_t kSpeedSite = 281;
constexpr std::uint32_t kNameSite = 268;
constexpr std::uint32_t kTickScaleSite = 62;
constexpr std::uint32_t kChanceSite = 265;
constexpr std::uint32_t kSoarSite = 263;
constexpr std::uint32_t kCoreMissingSite = 260;
constexpr std::uint32_t kSoaringInventorySite = 264;
constexpr std::uint32_t kBearSite = 258;
constexpr std::uint32_t kMonsMissingSite = 127;
constexpr std::uint32_t kSequenceStartFlags = 0x03;
constexpr std::uint16_t kNoFirstSequence = 0xFFFF;

struct Behaviour {
  MonsterBehaviour record;
  bool soar = false;
};

// The behaviour table's entry for the definition's behaviour code at (x, y).
EngineResult<Behaviour> behaviour_of(const MonsterDefinition& definition, const Monster& monster) {
  Behaviour out;
  if (!definition.behaviour) return out;
  const TagId code = *definition.behaviour;
  MonsterBehaviour& b = out.record;
  if (code == TagId("chic") || code == TagId("peas")) {
    b.kind = code == TagId("chic") ? 0 : 3;
    b.anchor_a = -1;
    b.anchor_b = monster.x;
    b.anchor_c_x = monster.y;
    b.anchor_c_y = 0;
  } else if (code == TagId("deer")) {
    b.kind = kAmbientDeer;
    b.word = static_cast<std::uint16_t>(monster.body.vitality);
    b.anchor_a = 0;
    b.anchor_b = -1;
    b.anchor_c_x = monster.x;
    b.anchor_c_y = monster.y;
  } else if (code == TagId("soar")) {
    b.kind = 2;
    b.anchor_a = -1;
    b.anchor_b = -1;
    out.soar = true;
  } else if (code == TagId("bear")) {
    return std::unexpected(
        EngineError{fmt::format("map action 'bear' for mons {}", fourcc_display(definition.mons_tag_id)), kBearSite});
  }
  return out;
}

// The body's flag word from the builder's value and the definition's flags.
std::uint32_t body_flag_word(std::uint32_t b, std::uint32_t f, bool grounded) {
  const std::uint32_t a = b | 0x400400u;
  const std::uint32_t bb = (f & 0x10000u) != 0 ? (b | 0x8400400u) : a;
  std::uint32_t c = bb;
  if ((f & 0x10u) != 0) c |= 0x2000u;
  if ((f & 0x2000u) == 0) c |= 0x4000000u;
  const std::uint32_t d = (f & 0x4u) != 0 ? (c | 0x1800u) : c;
  if (grounded) return (d & ~0x10C0u) | 0x1000u;
  return (f & 0x12014u) == 0x2000u ? a : d;
}

std::uint32_t monster_flags(const UnitPlacementRequest& request, std::int16_t game_type) {
  std::uint32_t flags = 0x8000;
  if ((request.palette_flags & 0x01) != 0 || (game_type == 12 && (request.palette_flags & 0x20) != 0)) {
    flags |= 0x10000000;
  }
  return flags;
}

std::uint32_t monster_flags2(const UnitPlacementRequest& request, const MonsterDefinition& definition) {
  std::uint32_t flags2 = 0x20000;
  if ((request.palette_flags & 0x10) != 0) flags2 |= 0x1000;
  if ((request.palette_flags & 0x01) != 0) flags2 |= 0x2;
  if ((request.palette_flags & 0x20) != 0) flags2 |= 0x2000;
  if ((definition.flags & 0x800) != 0) flags2 |= 0x10;
  if ((definition.placement_byte & 0x20) != 0) flags2 |= 0x8;
  return flags2;
}

// The name index of the next monster of the definition; advances its rotating counter.
std::uint8_t next_name_index(MonsterDefinition& definition, EngineRng rng) {
  if (definition.name_counter < 0) {
    definition.name_counter = static_cast<std::int16_t>(engine_random(rng, kNameSite) & 0x7FFF);
  }
  const auto counter = static_cast<std::uint16_t>(definition.name_counter);
  const std::uint16_t index =
      definition.name_count > 0 ? static_cast<std::uint16_t>(counter % static_cast<std::uint16_t>(definition.name_count))
                                : static_cast<std::uint16_t>(counter & 0x7F);
  definition.name_counter = static_cast<std::int16_t>(static_cast<std::uint16_t>(counter + 1));
  return static_cast<std::uint8_t>(index);
}

std::int16_t statistics_row(EngineWorld& engine, const UnitPlacementRequest& request) {
  if (request.recompute_row == 0) return static_cast<std::int16_t>(request.statistics);
  const auto owner = static_cast<std::int16_t>(static_cast<std::int8_t>(request.owner));
  if (owner == static_cast<std::int16_t>(request.statistics)) {
    const auto& entries = engine.statistics.placement_entries;
    return request.palette_index < entries.size() ? entries[request.palette_index] : std::int16_t{-1};
  }
  return find_or_add_owner_entry(engine.statistics, request.unit_code, owner);
}

}  // namespace

EngineResult<TagBytes> load_object_tag(const SimTagSource& source, common::TagId id, std::uint32_t code) {
  auto bytes = source.fetch(kClassObject, id);
  if (!bytes) return std::unexpected(EngineError{fmt::format("obje {} missing", fourcc_display(id)), code});
  if (bytes->size() < 16) return std::unexpected(EngineError{fmt::format("obje {} too short", fourcc_display(id)), code});
  return std::move(*bytes);
}

void note_collection_core(EngineWorld& engine, common::TagId collection, common::TagId core) {
  if (engine.collection_cores.contains(collection) || engine.collections_without_core.contains(collection)) return;
  engine.collection_cores.insert_or_assign(collection, core);
}

void record_monster_definition_value(EngineWorld& engine, std::uint64_t monster) {
  if (monster >= engine.monsters.size()) common::broken_invariant("definition value of a monster past the list");
  const Monster& m = engine.monsters[monster];
  if (m.id == 0 || (m.flags & 0x4000u) != 0 || m.definition_index >= engine.definitions.size()) return;
  const auto& reference = engine.definitions[m.definition_index].third_reference;
  if (reference) engine.monster_definition_values[monster] = reference->be();
}

EngineResult<void> initialize_placed_monster(MapLoadContext& context, EngineWorld& engine,
                                             const UnitPlacementRequest& request, EngineRng rng) {
  if (request.definition_index >= engine.definitions.size()) {
    common::broken_invariant("initialize_placed_monster: definition past the list");
  }
  if (request.slot > engine.monsters.size()) common::broken_invariant("initialize_placed_monster: slot past the list");
  if (context.tag_source == nullptr) common::broken_invariant("initialize_placed_monster: no tag source");
  const SimTagSource& source = *context.tag_source;
  const std::int32_t version = context.settings.gameplay_version;
  const MonsterDefinition definition = engine.definitions[request.definition_index];

  const auto core_bytes = source.fetch(kClassCore, request.core_tag);
  const auto core = core_bytes ? tag::collection_reference_read(*core_bytes)
                               : common::CommonResult<tag::CollectionReferenceHead>(
                                     std::unexpected(common::CommonError::tag_parse("absent")));
  if (!core) {
    return std::unexpected(
        EngineError{fmt::format("core {} missing", fourcc_display(request.core_tag)), kCoreMissingSite});
  }
  const auto object = load_object_tag(source, definition.object_tag_id, kObjectTagSite);
  if (!object) return std::unexpected(object.error());

  const std::int32_t count = request.colour_remap != 0 ? 1 : core->colourings;
  std::int32_t permutation = 0;
  if (request.veteran != nullptr) {
    if (count >= 2) permutation = std::clamp<std::int32_t>(static_cast<std::int8_t>(request.veteran->permutation), 0, count - 1);
  } else {
    const auto drawn = engine_random_modulo(rng, kPermutationSite, count);
    if (!drawn) return std::unexpected(drawn.error());
    permutation = *drawn;
  }

  const std::int32_t spread = common::be_or_zero<std::int16_t>(*object, 14);
  std::int32_t scale = common::be_or_zero<std::uint16_t>(*object, 12);
  if (spread > 0) scale += static_cast<std::int32_t>((engine_random(rng, kScaleSite) * static_cast<std::uint32_t>(spread)) >> 16);

  const TagId collection = core->collection;
  if (auto loaded = load_model_sequences(engine, source, collection); !loaded) return std::unexpected(loaded.error());
  note_collection_core(engine, collection, request.core_tag);

  Monster monster;
  auto body = new_object_from_definition(engine, *object, collection, scale, WorldPoint{request.x, request.y, request.height}, rng);
  if (!body) return std::unexpected(body.error());
  monster.body = *body;
  monster.body.permutation = static_cast<std::uint16_t>(permutation);
  monster.body.core_tag = request.core_tag;

  const auto ai_range = static_cast<std::int16_t>(definition.attack_ai_range);
  std::uint32_t ai_value = definition.attack_ai_value_base;
  if (ai_range > 0) ai_value += (engine_random(rng, kAttackAiValueSite) * static_cast<std::uint32_t>(ai_range)) >> 16;

  const auto v = static_cast<std::int16_t>(definition.speed);
  const std::int32_t d = (7 * std::int32_t{v}) >> 8;
  std::int32_t speed = v;
  if (d > 0) speed = v - d + static_cast<std::int32_t>((engine_random(rng, kSpeedSite) * static_cast<std::uint32_t>(d)) >> 15);
  monster.speed = static_cast<std::int16_t>(speed);

  const std::uint8_t name_index = next_name_index(engine.definitions[request.definition_index], rng);
  const std::uint32_t r62 = engine_random(rng, kTickScaleSite);

  const std::uint16_t first_sequence = definition.idle_sequences[0];
  if (first_sequence == kNoFirstSequence) {
    monster.body.model_state = kModelStateNoSequence;
  } else {
    const SequenceTable* table = engine.sequence_tables.find(collection);
    const SequenceEntry* entry = nullptr;
    if (table != nullptr && !table->empty()) {
      const auto index = static_cast<std::int16_t>(first_sequence);
      entry = index >= 0 && static_cast<std::size_t>(index) < table->size() ? &(*table)[static_cast<std::size_t>(index)]
                                                                             : &table->front();
    }
    const auto started = set_object_sequence(monster.body, entry, first_sequence,
                                             768 + static_cast<std::int32_t>(r62 >> 9), kSequenceStartFlags, rng);
    if (!started) return std::unexpected(started.error());
  }

  const std::uint32_t r265 = engine_random(rng, kChanceSite);
  monster.index = request.slot;
  monster.creation_draw_count = request.creation_draw_count;
  monster.definition_index = request.definition_index;
  monster.x = request.x;
  monster.y = request.y;
  monster.flags = monster_flags(request, context.settings.game_type);
  monster.flags2 = monster_flags2(request, definition);
  const bool inventory = version >= 1511 && definition.initial_inventory.has_value();
  const bool soars = definition.behaviour && *definition.behaviour == TagId("soar");
  if (inventory && soars) {
    return std::unexpected(EngineError{
        fmt::format("mons {}: an initial inventory and the soaring map action", fourcc_display(definition.mons_tag_id)),
        kSoaringInventorySite});
  }

  const std::int32_t ground = surface_height_at(engine, request.x, request.y, HeightKind::Surface);
  std::int32_t altitude = monster.body.height - ground;
  auto behaviour = behaviour_of(definition, monster);
  if (!behaviour) return std::unexpected(behaviour.error());
  monster.behaviour = behaviour->record;
  if (behaviour->soar) altitude = 1280 + static_cast<std::int32_t>(engine_random(rng, kSoarSite) >> 7);
  monster.altitude = static_cast<std::int16_t>(altitude);

  const bool grounded = (definition.placement_byte & 0x10) != 0;
  monster.body.object_flags = body_flag_word(monster.body.object_flags, definition.flags, grounded);
  if (grounded) monster.body.height = ground;
  if (behaviour->soar) monster.body.height = ground + altitude;

  if (definition.behaviour) {
    if (context.defer_behaviours != 0) {
      engine.pending_behaviours.push_back(PendingBehaviour{request.slot, definition.behaviour->be(), request.monster_id});
    } else if (engine.pending_commands) {
      engine.behaviour_actions[request.slot] = add_runtime_map_action(*engine.pending_commands, definition.behaviour->be(),
                                                                    static_cast<std::int16_t>(request.monster_id));
    }
  }

  monster.body.kind = kBodyMonster;
  monster.body.scoring_number = static_cast<std::uint16_t>(request.slot);
  engine.monster_creation_counter = static_cast<std::uint16_t>((engine.monster_creation_counter + 1) & 0x7FFF);
  monster.creation_counter = engine.monster_creation_counter;
  engine.object_id_counter += 0x10000;
  monster.creation_stamp = engine.object_id_counter;
  monster.id = request.monster_id;
  monster.team = static_cast<std::int8_t>(request.team);
  monster.owner = static_cast<std::int8_t>(request.owner);
  monster.facing = static_cast<std::uint16_t>(request.facing);
  monster.chance_flag = r265 < definition.chance_threshold ? 1 : 0;
  monster.motion_mode = 1;
  monster.mode_state = kStanceRestA;

  const auto mons = source.fetch(kClassMonster, request.mons_tag);
  if (!mons) {
    return std::unexpected(
        EngineError{fmt::format("mons {} missing", fourcc_display(request.mons_tag)), kMonsMissingSite});
  }
  const auto fields = tag::monster_terrain_fields(*mons);
  if (!fields) return std::unexpected(tag_read_stop(fields.error().message()));
  monster.terrain_mask = terrain_mask_from_fields(*fields, version);
  monster.ground_passability = local_passability(terrain_type_grid(*engine.terrain), monster.terrain_mask, request.x, request.y);

  AttackAiState& record = attack_ai_state_mut(engine, request.slot);
  record = AttackAiState{};
  record.unit_code = request.unit_code;
  record.colour_owner = request.colour_owner;
  record.marker_flags = request.marker_flags;
  record.charge = static_cast<std::int16_t>(definition_tag_be16(definition, 532));
  record.attack_ai_value = static_cast<std::uint8_t>(ai_value);
  record.tag_540_low = static_cast<std::uint8_t>(definition_tag_be16(definition, 540));
  record.name_index = name_index;
  if (request.veteran != nullptr) {
    record.name_index = request.veteran->name_index;
    record.experience = request.veteran->experience;
    record.experience_next = request.veteran->field_8f_plus_one;
    record.unit_name = name_to_field(request.veteran->name);
  }

  if (request.mark_unit_marker != 0) {
    const auto point = std::ranges::find_if(engine.unit_marker_points,
                                            [&](const UnitMarkerPoint& p) { return p.marker_id == request.monster_id; });
    if (point != engine.unit_marker_points.end()) point->flag = 1;
  }

  engine.carried_unit_tags.erase(request.slot);
  engine.monster_definition_values.erase(request.slot);
  if (request.slot == engine.monsters.size()) {
    engine.monsters.push_back(std::move(monster));
  } else {
    engine.monsters[request.slot] = std::move(monster);
  }
  const Monster& stored = engine.monsters[request.slot];
  if ((request.marker_flags & 0xCu) == 0) record_monster_definition_value(engine, request.slot);

  StatisticsIdentity identity = statistics_identity(definition);
  identity.point_scale = static_cast<std::int16_t>(common::be_or_zero<std::uint16_t>(*object, 8));
  bind_monster_entry(engine.statistics, request.slot, statistics_row(engine, request), identity,
                     stored.body.vitality, stored.body.object_flags);

  const auto target = attack_ai_pick_target(engine, request.slot, kTargetSearchAutomatic,
                                            MotionPoint{stored.x, stored.y, 0, stored.speed, stored.facing, 0});
  if (!target) return std::unexpected(target.error());
  if (*target >= 0) {
    if (auto planned = attack_ai_plan(engine, request.slot, static_cast<std::uint64_t>(*target), kEngageTickOptions); !planned) {
      return std::unexpected(planned.error());
    }
  }

  Monster& placed = engine.monsters[request.slot];
  if (request.extra_flags_present != 0 && version > 1695) {
    placed.flags |= request.extra_flags;
    placed.flags2 |= request.extra_flags2;
  }
  if ((definition.flags & 0x10000000u) != 0 && (request.extra_flags_present != 0 || version >= 1511) &&
      placed.body.model_state == kModelStateNormal) {
    const auto group = read_tag_ref(*mons, 516);
    if (group && engine.tag_tables.projectile_groups.contains(*group)) placed.flags2 |= 0x400000;
  }

  if (inventory) {
    EngineWorldHost host(engine, rng);
    if (auto given = give_initial_inventory(engine, request.slot, *definition.initial_inventory, host); !given) {
      return std::unexpected(initial_inventory_stop(given.error(), definition.mons_tag_id, *definition.initial_inventory));
    }
  }
  return {};
}

}  // namespace tamarack::sim
