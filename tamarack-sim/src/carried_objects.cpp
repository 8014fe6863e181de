#include "tamarack/sim/carried_objects.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint64_t kCarriedArtifactReferenceOffset = 120;
constexpr std::uint64_t kCarriedSwitchMonsterOffset = 152;
constexpr std::int32_t kCarriedRemapFirstVersion = 1721;
constexpr std::uint32_t kCarriedIndexLimit = 0x8000;

// Commands carry the low 16 bits of an object id; they name the object whose id is their
// sign extension.
constexpr std::uint32_t carried_widened_id(std::int16_t id) noexcept {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(id));
}

std::int16_t carried_monster_id(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("carried objects of a monster past the list");
  return static_cast<std::int16_t>(world.monsters[monster].id);
}

void carried_mark_lists_changed(EngineWorld& world) noexcept { world.object_lists_changed = {1, 1, 1}; }

const ProjectileIndexTable& carried_index_tables(const EngineWorld& world) {
  const TagTables& catalog = world.tag_tables;
  const ProjectileIndexSources sources{catalog.projectile_change,
                                       catalog.projectiles.size(),
                                       world.map_projectile_ids.change(),
                                       world.added_projectile_ids.change(),
                                       world.map_projectile_ids.view(),
                                       world.added_projectile_ids.view()};
  return world.projectile_index_tables.table(sources, [&catalog] {
    std::vector<std::uint32_t> ids;
    ids.reserve(catalog.projectiles.size());
    for (const auto& entry : catalog.projectiles) ids.push_back(entry.first.be());
    return ids;
  });
}

std::uint16_t carried_index_or_none(std::uint64_t position) noexcept {
  return position >= kCarriedIndexLimit ? kNoProjectileIndex : static_cast<std::uint16_t>(position);
}

EngineObject carried_active_from_held(const HeldObject& held) {
  EngineObject object;
  object.x = held.x;
  object.y = held.y;
  object.serial = held.serial;
  object.tag_id = held.tag_id;
  object.body = held.body;  // its model handle and serial word: the object's id and identifier
  object.flags = held.flags;
  object.charges = held.charges;
  object.no_consume = held.no_consume;
  object.state = held.state;
  object.carried = held.gone;
  object.carrier_word = held.carrier_word;
  object.seconds_left = 0;
  return object;
}

EngineObject carried_active_from_stored(const SceneryObject& stored) {
  EngineObject object;
  object.placement_index = stored.placement_index;
  object.draw_total = stored.draw_total;
  object.x = stored.x;
  object.y = stored.y;
  object.serial = stored.serial;
  object.tag_id = *stored.projectile_tag;
  object.body = stored.body;
  object.flags = stored.flags;
  object.marker_word = stored.marker_word;
  object.charges = stored.charges;
  object.no_consume = stored.no_consume;
  object.state = stored.state;
  object.carried = stored.carried;
  object.carrier_word = stored.carrier_word;
  object.seconds_left = 0;
  return object;
}

void carried_take_stored(EngineWorld& world, SceneryObject& stored) {
  stored.excluded = 1;
  world.taken_object_ids.push_back(stored.object_id());
}

// What a matched record offers, before the availability rules.
struct CarriedMatch {
  std::uint8_t kind = kPickUpWithDefinition;
  common::TagId definition;
  std::uint32_t flags = 0;
  std::uint8_t state = 0;
  std::uint8_t carried = 0;
  std::uint8_t no_consume = 0;
  bool stored = false;
};

template <typename Record>
const Record* carried_first_match(std::span<const Record> records, std::uint32_t id, std::int16_t identifier) {
  for (const Record& r : records) {
    if (r.object_id() == id && r.identifier() == identifier) return &r;
  }
  return nullptr;
}

std::optional<CarriedMatch> carried_search(const EngineWorld& world, std::uint32_t id, std::int16_t identifier,
                                           std::span<const ProjectileRecord> flight,
                                           std::span<const HeldObject> held) {
  if (const auto* o = carried_first_match<EngineObject>(world.map_items, id, identifier)) {
    return CarriedMatch{kPickUpWithDefinition, o->tag_id, o->flags, o->state, o->carried, o->no_consume, false};
  }
  if (const auto* h = carried_first_match<HeldObject>(held, id, identifier)) {
    return CarriedMatch{kPickUpWithDefinition, h->tag_id, h->flags, h->state, h->gone, h->no_consume, false};
  }
  for (const ProjectileRecord& p : flight) {
    if (p.state == kObjectGone) continue;
    if (p.body.model_handle == id && p.body.serial_word == identifier) {
      return CarriedMatch{kPickUpWithDefinition, p.tag_id, p.flags, p.state, 0, 0, false};
    }
  }
  for (const SceneryObject& s : world.objects) {
    if (s.excluded != 0 || s.object_id() != id || s.identifier() != identifier) continue;
    const std::uint8_t presence = s.definition_presence();
    if (presence == 2) return CarriedMatch{kPickUpNotAvailable, {}, 0, 0, 0, 0, true};
    return CarriedMatch{presence, s.projectile_tag.value_or(common::TagId{}), s.flags, s.state, s.carried,
                        s.no_consume, true};
  }
  return std::nullopt;
}

}  // namespace

std::uint16_t projectile_index(const EngineWorld& world, common::TagId projectile_id) {
  const ProjectileIndexTable& tables = carried_index_tables(world);
  const std::uint32_t id = projectile_id.be();
  if (const std::int64_t at = projectile_first_position(tables.map_first, id); at >= 0) {
    return carried_index_or_none(static_cast<std::uint64_t>(at));
  }
  const std::uint64_t n = world.map_projectile_ids.size();
  if (const std::int64_t at = projectile_first_position(tables.added_first, id); at >= 0) {
    return carried_index_or_none(n + static_cast<std::uint64_t>(at));
  }
  const auto found = std::lower_bound(tables.others.begin(), tables.others.end(), id);
  if (found == tables.others.end() || *found != id) return kNoProjectileIndex;
  const auto rank = static_cast<std::uint64_t>(found - tables.others.begin());
  return carried_index_or_none(n + world.added_projectile_ids.size() + rank);
}

std::optional<common::TagId> projectile_at_index(const EngineWorld& world, std::uint16_t index) {
  if ((index & kCarriedIndexLimit) != 0) return std::nullopt;
  std::uint64_t at = index;
  const std::vector<common::TagId>& map_ids = world.map_projectile_ids.view();
  if (at < map_ids.size()) return map_ids[at];
  at -= map_ids.size();
  const std::vector<common::TagId>& added_ids = world.added_projectile_ids.view();
  if (at < added_ids.size()) return added_ids[at];
  at -= added_ids.size();
  const ProjectileIndexTable& tables = carried_index_tables(world);
  if (at < tables.others.size()) return common::TagId::from_be(tables.others[at]);
  return std::nullopt;
}

std::uint16_t ensure_projectile_index(EngineWorld& world, common::TagId projectile_id) {
  const std::uint16_t index = projectile_index(world, projectile_id);
  if (index != kNoProjectileIndex) return index;
  world.added_projectile_ids.push_back(projectile_id);
  return carried_index_or_none(world.map_projectile_ids.size() + world.added_projectile_ids.size() - 1);
}

EngineResult<std::optional<ResolvedArtifact>> resolve_projectile_artifact(const EngineWorld& world,
                                                                          common::TagId projectile_id) {
  const auto* found = world.tag_tables.projectiles.find(projectile_id);
  if (found == nullptr || *found == nullptr) {
    return std::unexpected(EngineError{
        fmt::format("projectile {} isn't in the catalog", common::fourcc_display(projectile_id)),
        kProjectileNotInCatalogForArtifactSite});
  }
  const tag::ProjectileTag& projectile = **found;
  const auto artifact_id =
      read_tag_ref(common::Bytes(projectile.kept.data(), projectile.kept.size()), kCarriedArtifactReferenceOffset);
  if (!artifact_id) return std::optional<ResolvedArtifact>{};
  const std::vector<ArtifactTag>& artifacts = world.tag_tables.artifacts;
  const auto at = std::find_if(artifacts.begin(), artifacts.end(),
                               [&](const ArtifactTag& a) { return a.id == *artifact_id; });
  // The index is a signed 16-bit field: an artifact past it cannot be named.
  if (at == artifacts.end() || at - artifacts.begin() > 0x7FFF) {
    return std::unexpected(EngineError{fmt::format("projectile {}: artifact {} isn't in the data",
                                                   common::fourcc_display(projectile_id),
                                                   common::fourcc_display(*artifact_id)),
                                       kArtifactNotInDataSite});
  }
  return std::optional<ResolvedArtifact>{
      ResolvedArtifact{static_cast<std::int16_t>(at - artifacts.begin()), common::Bytes(at->bytes)}};
}

std::int16_t artifact_initial_charges(common::Bytes artifact, EngineRng rng, std::uint32_t site) {
  const auto base = common::be_or_zero<std::int16_t>(artifact, 10);
  const auto extra = common::be_or_zero<std::int16_t>(artifact, 12);
  if (extra <= 0) return base;
  const std::uint32_t draw = engine_random(rng, site);
  const auto share = static_cast<std::int32_t>((static_cast<std::uint32_t>(extra) * draw) >> 16);
  return math::wrap_add_i16(base, static_cast<std::int16_t>(share));
}

void restore_object(EngineWorld& world, std::uint32_t object_id) {
  auto& held = world.converted_projectiles;
  const auto h = std::find_if(held.begin(), held.end(), [&](const HeldObject& r) { return r.object_id() == object_id; });
  if (h != held.end()) {
    if (h->gone == kObjectGone) common::broken_invariant("a held object record that is gone");
    EngineObject object = carried_active_from_held(*h);
    held.erase(h);
    world.map_items.push_back(std::move(object));
    carried_mark_lists_changed(world);
  }
  for (SceneryObject& stored : world.objects) {
    if (stored.excluded != 0 || stored.object_id() != object_id) continue;
    if (stored.definition_presence() == 1) {
      carried_take_stored(world, stored);
      world.map_items.push_back(carried_active_from_stored(stored));
      carried_mark_lists_changed(world);
    }
    break;
  }
}

common::TagId* object_definition_slot(EngineWorld& world, std::uint32_t object_id) {
  return const_cast<common::TagId*>(object_definition_slot(static_cast<const EngineWorld&>(world), object_id));
}

const common::TagId* object_definition_slot(const EngineWorld& world, std::uint32_t object_id) {
  for (const EngineObject& o : world.map_items) {
    if (o.object_id() == object_id) return &o.tag_id;
  }
  for (const HeldObject& h : world.converted_projectiles) {
    if (h.object_id() == object_id) return &h.tag_id;
  }
  for (const SceneryObject& s : world.objects) {
    if (s.excluded != 0 || s.object_id() != object_id) continue;
    return s.definition_presence() == 1 ? &*s.projectile_tag : nullptr;
  }
  return nullptr;
}

void destroy_object(EngineWorld& world, std::uint32_t object_id) {
  std::erase_if(world.map_items, [&](const EngineObject& o) { return o.object_id() == object_id; });
  std::erase_if(world.converted_projectiles, [&](const HeldObject& h) { return h.object_id() == object_id; });
  for (SceneryObject& stored : world.objects) {
    if (stored.excluded == 0 && stored.object_id() == object_id) carried_take_stored(world, stored);
  }
  world.object_extras.erase(object_id);
}

EngineResult<PickUpCandidate> find_carried_object(const EngineWorld& world, std::uint64_t monster,
                                                  std::int16_t object_id, std::int16_t identifier,
                                                  std::span<const ProjectileRecord> flight,
                                                  std::span<const HeldObject> held) {
  const std::int16_t monster_id = carried_monster_id(world, monster);
  const auto match = carried_search(world, carried_widened_id(object_id), identifier, flight, held);
  if (!match || match->kind == kPickUpNotAvailable || match->carried != 0) return PickUpCandidate{};
  if ((match->flags & kObjectSpecial) != 0) {
    return PickUpCandidate{match->kind, match->definition, true, match->no_consume};
  }
  if (match->state != kObjectAtRest && match->state != kObjectSettling) return PickUpCandidate{};
  if (match->stored && match->kind == kPickUpWithoutDefinition) {
    return std::unexpected(EngineError{
        fmt::format("monster {}: picking up object {} of no list", monster_id, object_id), kPickUpOfNoListSite});
  }
  return PickUpCandidate{match->kind, match->definition, false, match->no_consume};
}

std::optional<common::TagId> remap_artifact_monster(const EngineWorld& world, common::Bytes artifact) {
  const auto monster = read_tag_ref(artifact, kCarriedSwitchMonsterOffset);
  if (!monster) return std::nullopt;
  const std::uint32_t flags = common::be_or_zero<std::uint32_t>(artifact, 0);
  if (world.gameplay_version < kCarriedRemapFirstVersion || (flags & kArtifactRemapsMonster) == 0) return monster;
  const auto found = world.artifact_monster_remap.find(*monster);
  if (found == world.artifact_monster_remap.end()) return std::nullopt;
  return found->second;
}

EngineResult<MovementDefinition> movement_values_for_definition(const EngineWorld& world,
                                                                std::uint64_t definition_index,
                                                                common::TagId collection) {
  if (definition_index >= world.definitions.size()) common::broken_invariant("movement values of a definition past the list");
  const MonsterDefinition& definition = world.definitions[definition_index];
  const std::span<const SequenceEntry> sequences = sequence_table_entry(world, collection);
  return movement_definition_from_mons(definition.mons_tag_id, common::Bytes(definition.raw), sequences,
                                       world.gameplay_version);
}

EngineResult<void> refresh_carried_object_definition(EngineWorld& world, std::uint64_t monster, MovementModel& model) {
  const std::int16_t monster_id = carried_monster_id(world, monster);
  const Monster& m = world.monsters[monster];
  // A monster placed before the definitions are read has none to follow yet.
  if (m.definition_index >= world.definitions.size()) return {};
  const common::TagId definition_id = world.definitions[m.definition_index].mons_tag_id;
  if (model.header.tag_id == definition_id) return {};
  auto values = movement_values_for_definition(world, m.definition_index, m.body.collection_id);
  if (!values) {
    return std::unexpected(EngineError{fmt::format("monster {}: a definition change to {}: {}", monster_id,
                                                   common::fourcc_display(definition_id), values.error().reason),
                                       kDefinitionChangeSite});
  }
  model.header = std::move(*values);
  model.tag_flag_3 = static_cast<std::uint8_t>((model.header.tag_flags >> 3) & 1);
  model.walk_turn_flag = model.header.walk_turn_flag ? 1 : 0;
  return {};
}

EngineResult<common::TagId> set_carried_attack(EngineWorld& world, std::uint64_t monster, std::uint32_t slot) {
  const std::int16_t monster_id = carried_monster_id(world, monster);
  const AttackAiState* record = attack_ai_record(world, monster);
  const std::int16_t in_hand = record != nullptr ? record->object_in_hand : std::int16_t{-1};
  const std::uint32_t id = carried_widened_id(in_hand);
  const auto object = std::find_if(world.map_items.begin(), world.map_items.end(), [&](const EngineObject& o) {
    return o.object_id() == id && o.state == kObjectAtRest;
  });
  if (object == world.map_items.end()) {
    return std::unexpected(EngineError{
        fmt::format("monster {}: the carried object isn't a projectile's at rest", monster_id),
        kCarriedObjectNotAtRestSite});
  }
  const common::TagId projectile = object->tag_id;
  const std::uint64_t definition_index = world.monsters[monster].definition_index;
  if (definition_index >= world.definitions.size()) common::broken_invariant("monster with a definition past the list");
  std::vector<AttackDefinition>& attacks = world.definitions[definition_index].attacks;
  if (!attacks.empty()) {
    const std::int32_t last = static_cast<std::int32_t>(attacks.size()) - 1;
    const std::int32_t at = std::clamp<std::int32_t>(static_cast<std::int8_t>(slot & 0xFF), 0, last);
    AttackDefinition& attack = attacks[static_cast<std::size_t>(at)];
    attack.kind = kAttackKindProjectile;
    attack.projectile_id = projectile;
  }
  return projectile;
}

}  // namespace tamarack::sim
