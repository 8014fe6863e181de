#pragma once
// A small engine world for the carried-object commands and initial inventories: a 16 x 16 cell
// ground, one collection, monsters with a definition, projectiles that new_projectile can make
// (optionally with an artifact) and objects at rest.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/object_physics.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/tag/unit.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"

namespace tamarack::sim::carried_fixture {

inline constexpr common::TagId kCollection("cc00");
inline constexpr common::TagId kObject("co00");

struct CarriedWorld {
  EngineWorld world = empty_engine_world();
  std::uint32_t state = 4242;
  DrawCounts counts;
  std::uint64_t total = 0;

  explicit CarriedWorld(std::int32_t version = 1852) {
    world.gameplay_version = version;
    Terrain& t = world.terrain.mut();
    t.width = 16;
    t.height = 16;
    t.cell_words.assign(256, 0);
    t.model_owners.assign(256, -1);
    world.terrain_flags.mut().assign(256, TerrainFlagEntry{0, 77});
    world.grid_width = 16;
    world.grid_height = 16;
    SequenceEntry entry;
    entry.views = 1;
    entry.frames = 2;
    entry.ticks_per_frame = 2;
    entry.period = 1;
    entry.key_values = {10, 20, 30};
    world.sequence_tables.insert_or_assign(kCollection, SequenceTable{entry});
    MonsterDefinition definition;
    definition.mons_tag_id = common::TagId("mn00");
    definition.raw.assign(560, 0);
    world.definitions.push_back(definition);
  }

  EngineRng rng() { return EngineRng(state, counts, total); }

  // A monster of definition 0 owned by `owner`; gives its index.
  std::uint64_t add_monster(std::uint16_t id, std::int16_t owner = 0) {
    Monster m;
    m.id = id;
    m.owner = owner;
    m.team = owner;
    m.x = 1000 + 10 * id;
    m.y = 2000;
    m.body.height = 30;
    m.body.model_handle = 500u + id;
    world.monsters.push_back(m);
    return world.monsters.size() - 1;
  }

  // A projectile new_projectile can make, naming an artifact with `flags` when given.
  void define_projectile(common::TagId id, std::optional<std::uint32_t> artifact_flags = std::nullopt) {
    testing::FieldTag proj = testing::proj_fixture(std::string_view("cc00"), std::string_view("co00"));
    if (artifact_flags) {
      const common::TagId artifact = common::TagId::from_be(id.be() ^ 0x20202020u);
      proj.u32(120, artifact.be());
      std::vector<std::uint8_t> bytes(160, 0);
      for (int k = 0; k < 4; ++k) bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(*artifact_flags >> (24 - 8 * k));
      world.tag_tables.artifacts.push_back(ArtifactTag{artifact, bytes});
    }
    auto decoded = tag::projectile_decode(id, proj.bytes());
    ASSERT_TRUE(decoded);
    TagTables& tables = world.tag_tables;
    tables.projectiles.insert_or_assign(id, std::make_shared<const tag::ProjectileTag>(*decoded));
    tables.projectile_change = next_record_change();
    const testing::FieldTag obje = testing::obje_fixture();
    auto object_tag = tag::object_tag_decode(kObject, obje.bytes());
    auto physics = tag::object_physics_decode(obje.bytes());
    ASSERT_TRUE(object_tag && physics);
    const ObjectDefinition object{*object_tag, *physics};
    tables.objects.insert_or_assign(kObject, std::make_shared<const ObjectDefinition>(object));
    tables.appearances.insert_or_assign(
        id, std::make_shared<const ProjectileAppearance>(build_projectile_appearance(object, {4, 8, 12})));
  }

  // An object at rest in the active list (id sign-extended from `id`, identifier id + 1000).
  void add_object(std::int16_t id, common::TagId definition, std::int16_t charges = -1) {
    EngineObject object;
    object.body.model_handle = static_cast<std::uint32_t>(static_cast<std::int32_t>(id));
    object.body.serial_word = static_cast<std::int16_t>(id + 1000);
    object.tag_id = definition;
    object.charges = charges;
    world.map_items.push_back(object);
    world.object_extras[object.object_id()] = ObjectExtras{};
  }

  void carry(std::uint64_t monster, const std::vector<std::int16_t>& ids, std::int16_t hand, std::int16_t artifact = -1) {
    AttackAiState& r = attack_ai_state_mut(world, monster);
    std::fill(r.inventory.begin(), r.inventory.end(), std::int16_t{-1});
    for (std::size_t k = 0; k < ids.size(); ++k) r.inventory[k] = ids[k];
    r.inventory_count = static_cast<std::int8_t>(ids.size());
    r.object_in_hand = hand;
    r.artifact = artifact;
  }

  std::vector<std::int16_t> inventory(std::uint64_t monster) const {
    const AttackAiState* r = attack_ai_record(world, monster);
    if (r == nullptr) return {};
    return std::vector<std::int16_t>(r->inventory.begin(), r->inventory.begin() + std::clamp<int>(r->inventory_count, 0, 9));
  }
  std::int16_t hand(std::uint64_t monster) const {
    const AttackAiState* r = attack_ai_record(world, monster);
    return r == nullptr ? std::int16_t{-1} : r->object_in_hand;
  }
  bool active(std::int16_t id) const {
    const auto wide = static_cast<std::uint32_t>(static_cast<std::int32_t>(id));
    return std::any_of(world.map_items.begin(), world.map_items.end(),
                       [wide](const EngineObject& o) { return o.object_id() == wide; });
  }
};

}  // namespace tamarack::sim::carried_fixture
