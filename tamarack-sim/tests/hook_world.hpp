#pragma once
// A small engine world for the hook, movement and handler tests: monsters of one definition
// (built from a 'mons' tag) on one collection, each with its movement model in its slot, and a
// generator owned by the fixture.

#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/monster_header.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim::fixtures {

inline const common::TagId kHookCollection("col0");
inline const common::TagId kHookMons("mon0");

// A table of `count` sequences, entry k with k + 1 frames of 2 ticks.
inline SequenceTable hook_sequence_table(std::size_t count) {
  SequenceTable table(count);
  for (std::size_t k = 0; k < count; ++k) {
    table[k].views = 1;
    table[k].frames = static_cast<std::int16_t>(k + 1);
    table[k].ticks_per_frame = 2;
  }
  return table;
}

class HookWorld {
 public:
  explicit HookWorld(std::size_t monsters, const testing::MonsTagBuilder& mons = testing::MonsTagBuilder(),
                     std::size_t sequences = 8) {
    world.sequence_tables.insert_or_assign(kHookCollection, hook_sequence_table(sequences));
    add_definition(mons);
    for (std::size_t i = 0; i < monsters; ++i) add_monster(0);
  }

  // Adds a definition from the tag; gives its index.
  std::uint64_t add_definition(const testing::MonsTagBuilder& mons) {
    const std::vector<std::uint8_t> tag = mons.build("col0", "obj0");
    auto definition = read_monster_definition(kHookMons, tag);
    auto header = movement_definition_from_mons(kHookMons, tag, sequence_table_entry(world, kHookCollection),
                                                world.gameplay_version);
    world.definitions.push_back(std::move(definition.value()));
    headers.push_back(header.value());
    return world.definitions.size() - 1;
  }

  // A monster standing idle at (1000 (i + 1), 1000) with id 100 + i, team 0, and its model.
  std::uint64_t add_monster(std::uint64_t definition) {
    const std::uint64_t i = world.monsters.size();
    Monster m;
    m.index = i;
    m.id = static_cast<std::uint16_t>(100 + i);
    m.definition_index = definition;
    m.x = 1000 * static_cast<std::int32_t>(i + 1);
    m.y = 1000;
    m.team = 0;
    m.body.collection_id = kHookCollection;
    m.body.kind = kBodyMonster;
    world.monsters.push_back(m);
    MovementModel model = build_monster_record(headers[definition], m.x, m.y, 0);
    model.note.reset();
    model.binding = kBoundToMonster;
    model.monster_index = i;
    world.monster_motion_records.emplace_back(std::move(model));
    return i;
  }

  EngineRng rng() { return EngineRng(rng_state, counts, total); }
  EngineHookContext context(std::uint64_t monster) {
    return EngineHookContext{world, pending ? &*pending : nullptr, rng(), nullptr, monster, 7};
  }
  Monster& monster(std::uint64_t i) { return world.monsters.at(i); }
  // The model taken out of its slot, as a step holds it.
  MovementModel take(std::uint64_t i) {
    MovementModel model = std::move(world.monster_motion_records.at(i).value());
    world.monster_motion_records.at(i).reset();
    return model;
  }

  EngineWorld world = empty_engine_world();
  std::vector<MonsterHeader> headers;
  std::optional<MapActions> pending;
  std::uint32_t rng_state = 12345;
  DrawCounts counts;
  std::uint64_t total = 0;
};

}  // namespace tamarack::sim::fixtures
