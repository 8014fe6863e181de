#pragma once
// The one routine every placed or spawned monster is built by: its body, flags, speed, name,
// behaviour, terrain mask, attack-AI record and statistics row, with its random draws in a fixed
// order (sites 273, 275, 290, 262, 281, 268, 62, 318 with 321, 265, 263, each when it applies).

#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/sim_tag_source.hpp"

namespace tamarack::sim {

struct EngineWorld;
struct MapLoadContext;
struct MonsterInitializer;

// Which unit, for whom, where and in which slot.
struct UnitPlacementRequest {
  std::uint16_t recompute_row = 0;
  std::uint16_t statistics = 0;  // the statistics owner (recomputing) or the row
  std::uint32_t unit_code = 0;   // the unit tag read as a big-endian number
  std::uint64_t palette_index = 0;
  std::uint64_t slot = 0;
  std::uint64_t creation_draw_count = 0;
  std::uint64_t definition_index = 0;
  const MonsterInitializer* veteran = nullptr;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::uint32_t marker_flags = 0;
  common::TagId mons_tag;
  common::TagId core_tag;
  common::TagId unit_tag;
  std::uint16_t colour_owner = 0;
  std::uint8_t colour_remap = 0;
  std::uint32_t extra_flags_present = 0;
  std::uint32_t extra_flags = 0;
  std::uint32_t extra_flags2 = 0;
  std::uint16_t monster_id = 0;
  std::int16_t facing = 0;
  std::uint16_t palette_flags = 0;
  std::uint16_t owner = 0;
  std::uint16_t team = 0;
  std::uint8_t mark_unit_marker = 0;
};

inline constexpr std::uint32_t kObjectTagSite = 269;
// The bytes of an 'obje' tag of at least 16 bytes: "obje {} missing", "obje {} too short".
EngineResult<TagBytes> load_object_tag(const SimTagSource& source, common::TagId id, std::uint32_t code);

// Records the core tag as the collection's unless the collection already has an entry (with or
// without a core).
void note_collection_core(EngineWorld& engine, common::TagId collection, common::TagId core);
// A monster with an id, not under flag 0x4000, whose definition names a third reference keeps
// that reference's value by its index.
void record_monster_definition_value(EngineWorld& engine, std::uint64_t monster);

// Builds the monster of the request into its slot (the next slot appends). Fails with "core {}
// missing" (260), the object tag's errors (269), a permutation count of 0 (273), "mons {}: an
// initial inventory and the soaring map action" (264), "map action 'bear' for mons {}" (258),
// "mons {} missing" (127), a terrain-field text (267), or a callee's error; the world keeps what
// the steps before it did.
EngineResult<void> initialize_placed_monster(MapLoadContext& context, EngineWorld& engine,
                                             const UnitPlacementRequest& request, EngineRng rng);

}  // namespace tamarack::sim
