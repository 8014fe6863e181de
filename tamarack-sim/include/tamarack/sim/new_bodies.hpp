#pragma once
// Where new things go: the slot and id of a new monster, the body (model handle, serial word,
// flags and vitality) every new monster, object and projectile starts from, and the serial word a
// body made from a marker may keep.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/body.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

struct EngineWorld;
struct WorldReferenceEntry;

inline constexpr std::size_t kMonsterSlots = 400;
inline constexpr std::uint32_t kBodyVitalitySite = 290;

struct MonsterSlot {
  std::uint64_t index = 0;
  std::uint16_t id = 0;

  friend bool operator==(const MonsterSlot&, const MonsterSlot&) = default;
};
// The first free monster slot (or a new one while there are fewer than 400) with the next id
// (0x8000 | counter; the counter advances only when a slot is given). Switches the spatial grid
// off.
std::optional<MonsterSlot> take_free_monster_slot(EngineWorld& engine);

// `value`, or a fresh serial (model_serial_counter | 0x8000, not advanced) when a body with
// another handle already carries it; the walk over the handle-sorted references stops at the
// first without a body. `scratch` holds the sorted references; map load keeps it between markers.
std::int16_t claim_marker_id(const EngineWorld& engine, std::uint32_t handle, std::int16_t value,
                             std::vector<WorldReferenceEntry>& scratch);

// Packed body fields: bits 0-15 flags (0x10 seen by the list queries), 16-31 the vitality base, 32-47
// its signed range.
constexpr std::uint64_t packed_body_fields(std::uint16_t flags, std::uint16_t base, std::int16_t range) noexcept {
  return std::uint64_t{flags} | (std::uint64_t{base} << 16) | (std::uint64_t{static_cast<std::uint16_t>(range)} << 32);
}

// The model handle a new body or record takes: the smallest free one, else the next of the
// counter; a flight record under it is dropped.
std::uint32_t take_model_handle(EngineWorld& engine);

// Whether a point lies under the map's media: below its cell's media surface, in a media cell,
// inside a media span of the grid.
bool point_submerged(const EngineWorld& engine, const WorldPoint& point) noexcept;

// A new body: the smallest free model handle (else the next one), the next serial word, flags for
// the list queries and the media, vitality base + a draw at site 290 scaled by a positive range.
BodyRecord model_record_builder(EngineWorld& engine, std::uint64_t packed, common::TagId collection, std::int32_t scale,
                                const WorldPoint& point, EngineRng rng);

// The body an 'obje' tag describes (flags at 0, vitality base at 8, range at 10); needs 12 bytes.
EngineResult<BodyRecord> new_object_from_definition(EngineWorld& engine, std::span<const std::uint8_t> definition,
                                                    common::TagId collection, std::int32_t scale,
                                                    const WorldPoint& point, EngineRng rng);

}  // namespace tamarack::sim
