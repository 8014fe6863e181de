#pragma once
// Lightning bolts: a curved stroke from a start point to an end point whose head runs along a
// cubic curve at the definition's speed, then lingers and fades. A bolt may follow the monsters
// it joins; the world update advances each bolt once a tick and strikes the points its head
// passed (world_phases.hpp).

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/projectile_flight.hpp"
#include "tamarack/sim/tick_records.hpp"
#include "tamarack/sim/tick_services.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

struct EngineWorld;
struct LightningRequest;
struct LightningStarted;

inline constexpr std::size_t kMaxLightningBolts = 32;
inline constexpr std::size_t kLightningTagMinSize = 56;

// Definition flags.
inline constexpr std::uint32_t kBoltEndsPastMargin = 0x1;
inline constexpr std::uint32_t kBoltScorches = 0x2;
inline constexpr std::uint32_t kBoltHurts = 0x4;

// Draw sites of the control points, in draw order.
inline constexpr std::array<std::uint32_t, 6> kBoltControlSites = {204, 205, 206, 207, 208, 209};

// The decoded 'ligh' tag: the fields a bolt reads, by their big-endian tag offsets.
struct LightningDefinition {
  common::TagId id;
  std::uint32_t flags = 0;                       // 0
  std::optional<common::TagId> scorch_reference;  // 4
  std::int32_t linger_ticks = 0;                 // 8
  std::int32_t fade_ticks = 0;                   // 12; also selects the segment length
  std::int32_t margin = 0;                       // 16
  std::int16_t scorch_value = -1;                // 24; -1 no scorching
  std::int16_t head_speed = 0;                   // 26; world units a tick
  tag::DamageDefinition damage;                  // 40

  friend bool operator==(const LightningDefinition&, const LightningDefinition&) = default;
};

// A 'ligh' tag as stored, before any field is given a meaning: the words the bolt and the
// projectile riding it read, all big-endian.
struct LightningRecord {
  common::TagId id;
  std::array<std::uint32_t, 4> words{};        // at 0, 8, 12, 16
  std::array<std::uint16_t, 8> damage_words{};  // at 40 .. 55
  std::array<std::uint16_t, 4> short_words{};   // at 20 .. 27
  std::optional<common::TagId> reference;       // at 4

  friend bool operator==(const LightningRecord&, const LightningRecord&) = default;
};

// None for a tag shorter than 56 bytes.
std::optional<LightningRecord> decode_lightning_record(common::TagId id, common::Bytes bytes);

// The bolt's reading of the record; none for a tag shorter than 56 bytes.
std::optional<LightningDefinition> decode_lightning_definition(common::TagId id, common::Bytes bytes);

// The definition the engine world holds for the id; none when it holds none.
std::optional<LightningDefinition> lightning_definition(const EngineWorld& world, common::TagId id);

// The free slot a new bolt takes: the smallest bolt id no bolt holds, the position that keeps the
// list sorted by id, and the serial (the counter then advances, from 0xFFFF to 0x8000). None when
// all 32 ids are held; the counter then stays.
struct BoltSlot {
  std::uint16_t bolt_id = 0;
  std::size_t position = 0;
  std::uint16_t serial = 0;

  friend bool operator==(const BoltSlot&, const BoltSlot&) = default;
};
std::optional<BoltSlot> allocate_bolt_slot(const std::vector<LightningBolt>& bolts, std::uint16_t& serial_counter);

// The distance from a to b: the rounded root of the summed squares, 0x7FFF when any difference
// lies outside -0x7FFF..0x7FFE.
std::int32_t bolt_length(const std::array<std::int32_t, 3>& a, const std::array<std::int32_t, 3>& b) noexcept;

// The curve's two control points, each a quarter of the way in and pushed aside by draws
// (204, 205, 207, 208 when the length exceeds 1; 206 and 209 when it is at least 4).
std::pair<std::array<std::int32_t, 3>, std::array<std::int32_t, 3>> lightning_control_points(
    const std::array<std::int32_t, 3>& start, const std::array<std::int32_t, 3>& end, EngineRng rng);

// The serial of the live monster with that object id, 0 when none.
std::uint16_t monster_serial_by_object_id(const EngineWorld& world, std::int16_t object_id);

// A new bolt from `start` to `end`: (bolt id, serial), or none without a definition or a free id.
std::optional<std::pair<std::uint16_t, std::uint16_t>> create_lightning_bolt(
    EngineWorld& world, EngineRng rng, const std::optional<common::TagId>& definition, std::int16_t source_object,
    std::int16_t target_object, const std::array<std::int32_t, 3>& start, const std::array<std::int32_t, 3>& end);

// The bolt follows its monsters: a source or target that is gone (or another serial) sets it
// fading; a target still there moves the end to its aim point.
void refresh_bolt_endpoints(EngineWorld& world, std::size_t bolt);

// The bolt with that id lets go of its target: its end becomes its head.
void release_bolt_target(EngineWorld& world, std::uint16_t bolt_id);

// One tick of the bolt: its phase and head; the points the head passed, or none (also when the
// bolt ended and left the list, or its definition is missing).
std::optional<BoltResult> advance_lightning_bolt(EngineWorld& world, std::size_t bolt);

// What a projectile riding the bolt (id, serial) sees of it; none when no bolt has both.
std::optional<BoltView> bolt_view(const EngineWorld& world, std::uint16_t bolt_id, std::uint16_t serial);

// The bolt's target becomes the monster with that object id, with its present serial.
void bolt_struck_object(EngineWorld& world, std::uint16_t bolt_id, std::uint32_t object_id);

// The engine host's lightning start: the request's monster indices name the monsters by their
// object ids; a bolt made answers its id in the low and its serial in the high 16 bits.
EngineResult<LightningStarted> start_lightning_bolt(EngineWorld& world, EngineRng rng, const LightningRequest& request);

// The per-thread trace of created bolts (id, serial); absent (off) by default.
struct BoltTraceRecord {
  std::uint16_t bolt_id = 0;
  std::uint16_t serial = 0;

  friend bool operator==(const BoltTraceRecord&, const BoltTraceRecord&) = default;
};
void bolt_trace_enable();
void bolt_trace_disable() noexcept;
std::vector<BoltTraceRecord> bolt_trace_take();

}  // namespace tamarack::sim
