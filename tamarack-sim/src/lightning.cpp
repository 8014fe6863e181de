#include "tamarack/sim/lightning.hpp"

#include <algorithm>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/curve_sampling.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_services.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_geometry.hpp"

namespace tamarack::sim {

namespace {

using math::trunc_div_i32;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;
using BoltPoint = std::array<std::int32_t, 3>;

constexpr std::int32_t kBoltLongLength = 0x7FFF;
constexpr std::int32_t kBoltShortSegment = 128;
constexpr std::int32_t kBoltCreationSegment = 160;
constexpr std::int32_t kBoltSegment = 341;
constexpr std::uint16_t kBoltFirstSerial = 0x8000;
constexpr std::uint16_t kBoltNoSerial = 0xFFFF;
constexpr std::uint16_t kBoltGridNone = 0xFFFF;
constexpr std::int32_t kBoltCurveEnd = 256;
constexpr std::int32_t kBoltCurveInvalid = 0x8000;

thread_local std::optional<std::vector<BoltTraceRecord>> t_bolt_trace;

WorldPoint bolt_world_point(const BoltPoint& p) noexcept { return WorldPoint{p[0], p[1], p[2]}; }
BoltPoint bolt_array_point(const WorldPoint& p) noexcept { return BoltPoint{p.x, p.y, p.z}; }

// The segment length the client draws a bolt with: short without fading, and at creation a
// shorter one for quick fades.
std::int32_t bolt_segment_length(std::int32_t fade_ticks, bool creating) noexcept {
  if (fade_ticks <= 0) return kBoltShortSegment;
  if (creating && fade_ticks < 16) return kBoltCreationSegment;
  return kBoltSegment;
}

// Travel ticks and segments from the bolt's present start and end.
void bolt_measure(LightningBolt& bolt, const LightningDefinition& definition, bool creating) {
  const std::int32_t length = bolt_length(bolt.start, bolt.end);
  bolt.travel_ticks = definition.head_speed == 0 ? 0 : trunc_div_i32(length, definition.head_speed);
  bolt.segments = static_cast<std::uint16_t>(length / bolt_segment_length(definition.fade_ticks, creating));
}

// The monster a bolt names: through the grid's id table while the grid is active, else the first
// monster with that object id, live or not.
std::optional<std::uint64_t> bolt_monster_by_object(const EngineWorld& world, std::int16_t object_id) {
  const SpatialGrid& grid = world.spatial_grid;
  if (grid.active != 0) {
    if (object_id < 0 || static_cast<std::size_t>(object_id) >= grid.monster_by_object_id.size()) return std::nullopt;
    const std::uint16_t index = grid.monster_by_object_id[static_cast<std::size_t>(object_id)];
    if (index == kBoltGridNone || index >= world.monsters.size()) return std::nullopt;
    return std::uint64_t{index};
  }
  for (std::uint64_t i = 0; i < world.monsters.size(); ++i) {
    if (static_cast<std::int32_t>(world.monsters[i].body.model_handle) == object_id) return i;
  }
  return std::nullopt;
}

// Whether the monster the bolt named is still there: live, with the serial the bolt noted.
std::optional<std::uint64_t> bolt_same_monster(const EngineWorld& world, std::int16_t object_id, std::uint16_t serial) {
  const std::optional<std::uint64_t> index = bolt_monster_by_object(world, object_id);
  if (!index) return std::nullopt;
  const Monster& m = world.monsters[*index];
  if (m.id == 0 || static_cast<std::uint16_t>(m.body.serial_word) != serial) return std::nullopt;
  return index;
}

std::optional<std::size_t> bolt_index_by_id(const std::vector<LightningBolt>& bolts, std::uint16_t bolt_id) {
  const auto found = std::ranges::find(bolts, bolt_id, &LightningBolt::bolt_id);
  if (found == bolts.end()) return std::nullopt;
  return static_cast<std::size_t>(found - bolts.begin());
}

std::int16_t bolt_monster_object(const EngineWorld& world, std::int16_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= world.monsters.size()) return -1;
  return static_cast<std::int16_t>(world.monsters[static_cast<std::size_t>(index)].body.model_handle);
}

}  // namespace

std::optional<LightningRecord> decode_lightning_record(common::TagId id, common::Bytes bytes) {
  if (bytes.size() < kLightningTagMinSize) return std::nullopt;
  LightningRecord record;
  record.id = id;
  constexpr std::array<std::uint64_t, 4> kWordOffsets = {0, 8, 12, 16};
  for (std::size_t k = 0; k < record.words.size(); ++k) {
    record.words[k] = common::be_or_zero<std::uint32_t>(bytes, kWordOffsets[k]);
  }
  for (std::size_t k = 0; k < record.damage_words.size(); ++k) {
    record.damage_words[k] = common::be_or_zero<std::uint16_t>(bytes, 40 + 2 * k);
  }
  for (std::size_t k = 0; k < record.short_words.size(); ++k) {
    record.short_words[k] = common::be_or_zero<std::uint16_t>(bytes, 20 + 2 * k);
  }
  record.reference = read_tag_ref(bytes, 4);
  return record;
}

std::optional<LightningDefinition> decode_lightning_definition(common::TagId id, common::Bytes bytes) {
  const std::optional<LightningRecord> record = decode_lightning_record(id, bytes);
  if (!record) return std::nullopt;
  LightningDefinition definition;
  definition.id = id;
  definition.flags = record->words[0];
  definition.scorch_reference = record->reference;
  definition.linger_ticks = static_cast<std::int32_t>(record->words[1]);
  definition.fade_ticks = static_cast<std::int32_t>(record->words[2]);
  definition.margin = static_cast<std::int32_t>(record->words[3]);
  definition.scorch_value = static_cast<std::int16_t>(record->short_words[2]);
  definition.head_speed = static_cast<std::int16_t>(record->short_words[3]);
  definition.damage.values = record->damage_words;
  return definition;
}

std::optional<LightningDefinition> lightning_definition(const EngineWorld& world, common::TagId id) {
  const std::shared_ptr<const LightDefinition>* found = world.tag_tables.lights.find(id);
  if (found == nullptr || !*found) return std::nullopt;
  return decode_lightning_definition(id, (*found)->bytes);
}

std::optional<BoltSlot> allocate_bolt_slot(const std::vector<LightningBolt>& bolts, std::uint16_t& serial_counter) {
  for (std::uint16_t id = 0; id < kMaxLightningBolts; ++id) {
    if (std::ranges::find(bolts, id, &LightningBolt::bolt_id) != bolts.end()) continue;
    const auto after = std::ranges::find_if(bolts, [id](const LightningBolt& b) { return b.bolt_id > id; });
    const std::uint16_t serial = serial_counter;
    serial_counter = serial_counter == 0xFFFF ? kBoltFirstSerial : static_cast<std::uint16_t>(serial_counter + 1);
    return BoltSlot{id, static_cast<std::size_t>(after - bolts.begin()), serial};
  }
  return std::nullopt;
}

std::int32_t bolt_length(const BoltPoint& a, const BoltPoint& b) noexcept {
  std::uint32_t sum = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::int32_t d = wrap_sub_i32(b[k], a[k]);
    if (d < -0x7FFF || d > 0x7FFE) return kBoltLongLength;
    sum += static_cast<std::uint32_t>(d) * static_cast<std::uint32_t>(d);
  }
  return static_cast<std::int32_t>(rounded_root(sum));
}

std::pair<BoltPoint, BoltPoint> lightning_control_points(const BoltPoint& start, const BoltPoint& end, EngineRng rng) {
  const std::int32_t h = bolt_length(start, end);
  const std::int32_t q = h >> 2;
  const std::int32_t half = h >> 1;
  BoltPoint quarter{};
  for (std::size_t k = 0; k < 3; ++k) quarter[k] = trunc_div_i32(wrap_sub_i32(end[k], start[k]), 4);
  const auto aside = [&](std::int32_t reach, std::size_t site) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(reach) * engine_random(rng, kBoltControlSites[site])) >> 16);
  };
  BoltPoint first{wrap_sub_i32(wrap_add_i32(start[0], quarter[0]), q), wrap_sub_i32(wrap_add_i32(start[1], quarter[1]), q),
                  wrap_add_i32(start[2], quarter[2])};
  if (h > 1) {
    first[0] = wrap_add_i32(first[0], aside(half, 0));
    first[1] = wrap_add_i32(first[1], aside(half, 1));
  }
  if (h >= 4) first[2] = wrap_add_i32(first[2], static_cast<std::int16_t>(aside(q, 2)));
  BoltPoint second{wrap_sub_i32(end[0], wrap_add_i32(q, quarter[0])), wrap_sub_i32(end[1], wrap_add_i32(q, quarter[1])),
                   wrap_sub_i32(end[2], quarter[2])};
  if (h > 1) {
    second[0] = wrap_add_i32(second[0], aside(half, 3));
    second[1] = wrap_add_i32(second[1], aside(half, 4));
  }
  if (h >= 4) second[2] = wrap_add_i32(second[2], static_cast<std::int16_t>(aside(q, 5)));
  return {first, second};
}

std::uint16_t monster_serial_by_object_id(const EngineWorld& world, std::int16_t object_id) {
  const SpatialGrid& grid = world.spatial_grid;
  if (grid.active != 0 && object_id >= 0 && static_cast<std::size_t>(object_id) < grid.monster_by_object_id.size()) {
    const std::uint16_t index = grid.monster_by_object_id[static_cast<std::size_t>(object_id)];
    if (index != kBoltGridNone && index < world.monsters.size() && world.monsters[index].id != 0) {
      return static_cast<std::uint16_t>(world.monsters[index].body.serial_word);
    }
  }
  for (const Monster& m : world.monsters) {
    if (m.id != 0 && static_cast<std::int32_t>(m.body.model_handle) == object_id) {
      return static_cast<std::uint16_t>(m.body.serial_word);
    }
  }
  return 0;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> create_lightning_bolt(
    EngineWorld& world, EngineRng rng, const std::optional<common::TagId>& definition, std::int16_t source_object,
    std::int16_t target_object, const BoltPoint& start, const BoltPoint& end) {
  if (!definition) return std::nullopt;
  const std::optional<LightningDefinition> light = lightning_definition(world, *definition);
  if (!light) return std::nullopt;
  const std::optional<BoltSlot> slot = allocate_bolt_slot(world.lightning_bolts, world.lightning_word);
  if (!slot) return std::nullopt;

  LightningBolt made;
  made.definition_id = *definition;
  made.source_object = source_object;
  made.source_serial = source_object == -1 ? kBoltNoSerial : monster_serial_by_object_id(world, source_object);
  made.target_object = target_object;
  made.target_serial = target_object == -1 ? kBoltNoSerial : monster_serial_by_object_id(world, target_object);
  made.start = start;
  made.end = end;
  made.head = start;
  made.bolt_id = slot->bolt_id;
  made.serial = slot->serial;
  world.lightning_bolts.insert(world.lightning_bolts.begin() + static_cast<std::ptrdiff_t>(slot->position), made);
  refresh_bolt_endpoints(world, slot->position);

  LightningBolt& bolt = world.lightning_bolts[slot->position];
  bolt.previous_head = start;
  std::tie(bolt.control_1, bolt.control_2) = lightning_control_points(start, bolt.end, rng);
  bolt_measure(bolt, *light, true);
  bolt.age = 0;
  bolt.phase = kBoltRunning;
  bolt.phase_ticks = 0;
  if (t_bolt_trace) t_bolt_trace->push_back(BoltTraceRecord{bolt.bolt_id, bolt.serial});
  return std::pair{bolt.bolt_id, bolt.serial};
}

void refresh_bolt_endpoints(EngineWorld& world, std::size_t index) {
  if (index >= world.lightning_bolts.size()) return;
  LightningBolt& bolt = world.lightning_bolts[index];
  std::uint16_t phase = bolt.phase;
  if (bolt.source_object != -1 && !bolt_same_monster(world, bolt.source_object, bolt.source_serial)) {
    phase = kBoltFading;
  }
  std::optional<WorldPoint> aim;
  if (bolt.target_object != -1) {
    if (const auto target = bolt_same_monster(world, bolt.target_object, bolt.target_serial)) {
      aim = monster_aim_point(world, static_cast<std::uint16_t>(*target));
    } else {
      phase = kBoltFading;
    }
  }
  if (aim) bolt.end = bolt_array_point(*aim);
  bolt.phase = phase;
  if (!aim) return;
  if (const auto light = lightning_definition(world, bolt.definition_id)) bolt_measure(bolt, *light, false);
}

void release_bolt_target(EngineWorld& world, std::uint16_t bolt_id) {
  const std::optional<std::size_t> index = bolt_index_by_id(world.lightning_bolts, bolt_id);
  if (!index) return;
  LightningBolt& bolt = world.lightning_bolts[*index];
  bolt.target_object = -1;
  bolt.target_serial = kBoltNoSerial;
  bolt.end = bolt.head;
  if (const auto light = lightning_definition(world, bolt.definition_id)) bolt_measure(bolt, *light, false);
}

std::optional<BoltResult> advance_lightning_bolt(EngineWorld& world, std::size_t index) {
  if (index >= world.lightning_bolts.size()) return std::nullopt;
  const std::optional<LightningDefinition> light = lightning_definition(world, world.lightning_bolts[index].definition_id);
  if (!light) return std::nullopt;
  const std::int32_t length = bolt_length(world.lightning_bolts[index].start, world.lightning_bolts[index].end);
  refresh_bolt_endpoints(world, index);

  LightningBolt& bolt = world.lightning_bolts[index];
  const std::int32_t ran = wrap_mul_i32(bolt.age, light->head_speed);
  bolt.age = wrap_add_i32(bolt.age, 1);
  bolt.phase_ticks = wrap_add_i32(bolt.phase_ticks, 1);
  const auto remove = [&] {
    world.lightning_bolts.erase(world.lightning_bolts.begin() + static_cast<std::ptrdiff_t>(index));
    return std::nullopt;
  };
  if ((light->flags & kBoltEndsPastMargin) != 0 && wrap_add_i32(length, light->margin) < ran) return remove();
  if (bolt.phase == kBoltFading && light->fade_ticks < bolt.phase_ticks) return remove();
  if (bolt.phase == kBoltLingering && light->linger_ticks < bolt.phase_ticks) {
    bolt.phase_ticks = 0;
    bolt.phase = kBoltFading;
  } else if (bolt.phase == kBoltRunning && bolt.travel_ticks < bolt.phase_ticks) {
    bolt.phase_ticks = 0;
    bolt.phase = kBoltLingering;
  }

  BoltPoint head = bolt.end;
  if (length != 0) {
    const auto t = static_cast<std::uint16_t>(trunc_div_i32(wrap_mul_i32(ran, 256), length));
    if (t >= kBoltCurveInvalid) return std::nullopt;
    if (t < kBoltCurveEnd) {
      head = bolt_array_point(cubic_bezier_point(static_cast<std::int16_t>(t), bolt_world_point(bolt.start),
                                                 bolt_world_point(bolt.control_1), bolt_world_point(bolt.control_2),
                                                 bolt_world_point(bolt.end)));
    }
  }
  bolt.head = head;
  if (head == bolt.previous_head) return std::nullopt;

  BoltResult step;
  step.strikes = sample_segment(bolt_world_point(bolt.previous_head), bolt_world_point(head));
  bolt.previous_head = head;
  step.explosion_id = light->id;
  step.flags = static_cast<std::uint16_t>(light->flags);
  step.parameters = light->damage;
  step.stain_type = static_cast<std::uint16_t>(light->scorch_value);
  step.stain_word = light->scorch_reference ? static_cast<std::int32_t>(light->scorch_reference->be()) : -1;
  step.linger_ticks = light->linger_ticks;
  step.fade_ticks = light->fade_ticks;
  step.margin = light->margin;
  step.head_speed = light->head_speed;
  return step;
}

std::optional<BoltView> bolt_view(const EngineWorld& world, std::uint16_t bolt_id, std::uint16_t serial) {
  const auto found = std::ranges::find_if(
      world.lightning_bolts, [&](const LightningBolt& b) { return b.bolt_id == bolt_id && b.serial == serial; });
  if (found == world.lightning_bolts.end()) return std::nullopt;
  BoltView view;
  view.head = bolt_world_point(found->head);
  view.end = bolt_world_point(found->end);
  if (const auto light = lightning_definition(world, found->definition_id)) view.flags = light->flags;
  view.target_object = found->target_object;
  view.phase = static_cast<std::uint8_t>(found->phase);
  view.same_target =
      found->target_object != -1 && monster_serial_by_object_id(world, found->target_object) == found->target_serial;
  return view;
}

void bolt_struck_object(EngineWorld& world, std::uint16_t bolt_id, std::uint32_t object_id) {
  const std::optional<std::size_t> index = bolt_index_by_id(world.lightning_bolts, bolt_id);
  if (!index) return;
  const auto object = static_cast<std::int16_t>(object_id);
  const std::uint16_t serial = monster_serial_by_object_id(world, object);
  LightningBolt& bolt = world.lightning_bolts[*index];
  bolt.target_object = object;
  bolt.target_serial = serial;
}

EngineResult<LightningStarted> start_lightning_bolt(EngineWorld& world, EngineRng rng, const LightningRequest& request) {
  const auto made = create_lightning_bolt(world, rng, request.definition, bolt_monster_object(world, request.source),
                                          bolt_monster_object(world, request.target), bolt_array_point(request.from),
                                          bolt_array_point(request.to));
  if (!made) return LightningStarted{};
  return LightningStarted{true, std::uint32_t{made->first} | (std::uint32_t{made->second} << 16)};
}

void bolt_trace_enable() {
  if (!t_bolt_trace) t_bolt_trace.emplace();
}

void bolt_trace_disable() noexcept { t_bolt_trace.reset(); }

std::vector<BoltTraceRecord> bolt_trace_take() {
  if (!t_bolt_trace) return {};
  return std::exchange(*t_bolt_trace, {});
}

}  // namespace tamarack::sim
