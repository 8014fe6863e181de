#include "tamarack/sim/visibility.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_orders.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/monster_deaths.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/movement_commands.hpp"
#include "tamarack/sim/new_bodies.hpp"
#include "tamarack/sim/object_snapshot.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/projectile_groups.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/world_lookups.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

constexpr std::int32_t kVisibilityFadeVersion = 1718;
constexpr std::int32_t kVisibilityGroupBitVersion = 1510;
constexpr std::int32_t kVisibilitySuspendClearVersion = 1700;
constexpr std::int32_t kVisibilityMediaVersion = 1601;
constexpr std::uint64_t kVisibilityGroupOffset = 516;
constexpr std::uint32_t kVisibilityMarkerQuiet = 0x8;  // appears and vanishes without effects
constexpr std::uint32_t kVisibilityMarkerDisabled = 0x1;
constexpr std::uint8_t kVisibilityDefinitionGroupBit = 0x10;
constexpr std::uint32_t kVisibilityGroupFlag2 = 0x00400000;
constexpr std::uint32_t kVisibilitySuspendFlags = 0x42000000;
constexpr std::uint32_t kVisibilitySuspendClear = 0x19;
constexpr std::uint32_t kVisibilitySuspendShapeFlag = 0x10;
constexpr std::int32_t kVisibilityPlainFadeTicks = 60;
constexpr std::uint8_t kVisibilityFadeOut = 1;
constexpr std::uint8_t kVisibilityFadeIn = 2;

thread_local std::optional<std::vector<VisibilityTraceRecord>> t_visibility_trace;

void visibility_trace_push(const VisibilityTraceRecord& record) {
  if (t_visibility_trace) t_visibility_trace->push_back(record);
}

Monster& visibility_monster(EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("unit visibility: monster past the list");
  return world.monsters[monster];
}

bool visibility_has_markers(const EngineWorld& world) noexcept {
  return static_cast<bool>(world.map_data) && !world.map_data->mesh.markers.empty();
}

const tag::MeshMarker* visibility_unit_marker(const MapData& data, std::uint16_t identifier) {
  const auto index = unit_marker_index(data, identifier);
  if (!index || *index >= data.mesh.markers.size()) return nullptr;
  const tag::MeshMarker& marker = data.mesh.markers[*index];
  if (marker.marker_type != tag::kUnitMarkerType) return nullptr;
  return &marker;
}

std::optional<common::TagId> visibility_definition_group(const EngineWorld& world, const Monster& m) {
  if (m.definition_index >= world.definitions.size()) return std::nullopt;
  const MonsterDefinition& definition = world.definitions[m.definition_index];
  if (definition.raw.size() < kVisibilityGroupOffset + 4) return std::nullopt;
  return read_tag_ref(common::Bytes(definition.raw), kVisibilityGroupOffset);
}

bool visibility_group_registered(const EngineWorld& world, common::TagId group) {
  return world.tag_tables.projectile_groups.contains(group);
}

EngineError visibility_fade_too_early(const EngineWorld& world) {
  return EngineError{fmt::format("fade_object of gameplay {}", world.gameplay_version), kFadeBeforeVersionSite};
}

EngineResult<void> spawn_visibility_group(EngineWorld& world, EngineRng rng, GroupRequest request) {
  EngineWorldHost host(world, rng);
  return new_projectile_group(host, request);
}

}  // namespace

void visibility_trace_enable() {
  if (!t_visibility_trace) t_visibility_trace.emplace();
}

void visibility_trace_disable() noexcept { t_visibility_trace.reset(); }

std::vector<VisibilityTraceRecord> visibility_trace_take() {
  if (!t_visibility_trace) return {};
  return std::exchange(*t_visibility_trace, {});
}

EngineResult<MadeVisible> make_monster_visible(EngineWorld& world, std::uint16_t identifier, std::uint16_t style,
                                               EngineRng rng, std::uint32_t tick) {
  if (!visibility_has_markers(world)) {
    return std::unexpected(EngineError{
        fmt::format("make_monster_visible({}) without the load's markers", static_cast<std::int16_t>(identifier)),
        kMakeVisibleWithoutMarkersSite});
  }
  const std::shared_ptr<const MapData> data = world.map_data.share();
  const tag::MeshMarker* found = visibility_unit_marker(*data, identifier);
  if (found == nullptr) return MadeVisible{};
  const tag::MeshMarker marker = *found;
  const auto not_made = [&] {
    visibility_trace_push(VisibilityTraceRecord{false, -1, identifier, rng.state(), tick});
    return MadeVisible{};
  };

  std::uint64_t monster = 0;
  if (!marker_disabled(world, marker)) {
    const auto first = find_monster_by_id(world, identifier);
    if (!first) return not_made();
    monster = *first;
    Monster& m = world.monsters[monster];
    m.flags &= ~kMonsterRemoved;
    m.removal = 0;
    if (!world.monster_effects.contains(monster)) attach_monster_effect(world, monster);
  } else {
    tag::MeshMarker enabled = marker;
    enabled.flags &= ~kVisibilityMarkerDisabled;
    const auto created = place_marker_unit(world, *data, enabled, rng);
    if (!created) return std::unexpected(created.error());
    if (!*created) return not_made();
    monster = **created;
  }

  const bool quiet = (marker.flags & kVisibilityMarkerQuiet) != 0;
  if (style != kVisibilityNoEffect && !quiet) {
    EngineResult<void> effect{};
    if (style == 0) {
      effect = materialise_monster(world, monster, marker, rng);
    } else if (style >= 1 && style <= 3) {
      effect = fade_in_monster(world, monster, style, rng);
    }
    if (!effect) return std::unexpected(effect.error());
  }

  Monster& m = visibility_monster(world, monster);
  if (world.gameplay_version > kVisibilityGroupBitVersion && !quiet && m.definition_index < world.definitions.size() &&
      (world.definitions[m.definition_index].placement_byte & kVisibilityDefinitionGroupBit) != 0) {
    const auto group = visibility_definition_group(world, m);
    if (group && visibility_group_registered(world, *group)) m.flags2 |= kVisibilityGroupFlag2;
  }
  world.monsters_made_visible.push_back(monster);
  visibility_trace_push(
      VisibilityTraceRecord{true, static_cast<std::int64_t>(monster), identifier, rng.state(), tick});
  return MadeVisible{true, monster};
}

EngineResult<void> make_monster_invisible(EngineWorld& world, std::uint16_t identifier, std::uint16_t style,
                                          EngineRng rng, std::uint8_t requester) {
  const auto first = find_monster_by_id(world, identifier);
  if (!first) return {};
  const std::uint64_t monster = *first;

  if (style == 0) {
    const auto group =
        visibility_has_markers(world) ? visibility_definition_group(world, world.monsters[monster]) : std::nullopt;
    if (group) {
      const std::vector<tag::MeshMarker>& markers = world.map_data->mesh.markers;
      const auto marker = std::ranges::find_if(markers, [identifier](const tag::MeshMarker& k) {
        return k.marker_type == tag::kUnitMarkerType && k.identifier == identifier;
      });
      if (marker == markers.end()) {
        return std::unexpected(EngineError{fmt::format("make_monster_invisible({}, 0) without the load's markers",
                                                       static_cast<std::int16_t>(identifier)),
                                           kMakeInvisibleWithoutMarkersSite});
      }
      GroupRequest request;
      request.group = *group;
      request.point = WorldPoint{marker->x, marker->y, marker->height};
      if (auto spawned = spawn_visibility_group(world, rng, request); !spawned) return spawned;
    }
  } else if (style == 1 || style == 2) {
    const bool first_style = style == 1;
    if (auto faded = fade_out_monster(world, monster, first_style ? kFadeOutEffect : kFadeBothEffect,
                                      first_style ? 30 : 60, rng);
        !faded) {
      return faded;
    }
  } else if (style == 3) {
    if (world.gameplay_version < kVisibilityFadeVersion) return std::unexpected(visibility_fade_too_early(world));
    const std::uint32_t identifier_taken = take_model_handle(world);
    const std::uint16_t stamp = take_group_word(world);
    const std::uint32_t draw = engine_random(rng, kPlainFadeOutSite);
    if (world.monsters[monster].removal == 0) {
      const auto duration = static_cast<std::int32_t>(30 + ((draw * 30) >> 16));
      add_fading_object(world, monster, identifier_taken, stamp,
                        FadingParameters{kVisibilityFadeOut, duration, 0, common::TagId{}});
    } else {
      world.free_model_handles.insert(identifier_taken);
    }
  }
  return remove_monster(world, monster, rng, requester);
}

EngineResult<bool> get_marker_by_identifier(const EngineWorld& world, std::uint16_t identifier) {
  if (!visibility_has_markers(world)) {
    return std::unexpected(EngineError{
        fmt::format("get_marker_by_identifier(3, {}) without the load's markers", static_cast<std::int16_t>(identifier)),
        kMarkerLookupWithoutMarkersSite});
  }
  return visibility_unit_marker(*world.map_data, identifier) != nullptr;
}

RaisedMarker raise_unit_marker(EngineWorld& world, std::uint16_t identifier, std::int32_t n) {
  const tag::MeshMarker* marker = visibility_has_markers(world) ? visibility_unit_marker(*world.map_data, identifier) : nullptr;
  if (marker == nullptr) common::broken_invariant("raise_unit_marker after has_unit_marker");
  std::int32_t& raised = world.marker_raise_counts[identifier];
  raised = static_cast<std::int32_t>(static_cast<std::uint32_t>(raised) + static_cast<std::uint32_t>(n));
  return RaisedMarker{marker->x, marker->y, marker->height, raised};
}

EngineResult<void> fade_object(EngineWorld& world, std::uint64_t monster) {
  if (world.gameplay_version < kVisibilityFadeVersion) return std::unexpected(visibility_fade_too_early(world));
  // The death code's fade owns the records: a 60-tick fade that keeps the recovery mode.
  const std::uint8_t kind = visibility_monster(world, monster).recovery_mode;
  return fade_object(world, monster, kind, kVisibilityPlainFadeTicks);
}

EngineResult<void> fade_out_monster(EngineWorld& world, std::uint64_t monster, common::TagId code,
                                    std::int32_t ticks, EngineRng rng) {
  if (world.gameplay_version < kVisibilityFadeVersion) return std::unexpected(visibility_fade_too_early(world));
  const std::uint32_t identifier = take_model_handle(world);
  const std::uint16_t stamp = take_group_word(world);
  if (visibility_monster(world, monster).removal != 0) {
    world.free_model_handles.insert(identifier);
    return {};
  }
  const std::uint32_t draw = engine_random(rng, kFadeOutDelaySite);
  add_fading_object(world, monster, identifier, stamp,
                    FadingParameters{kVisibilityFadeOut, ticks, static_cast<std::int32_t>((draw * 30) >> 16), code});
  return {};
}

EngineResult<void> fade_in_monster(EngineWorld& world, std::uint64_t monster, std::uint16_t style, EngineRng rng) {
  if (world.gameplay_version < kVisibilityFadeVersion) return std::unexpected(visibility_fade_too_early(world));
  visibility_monster(world, monster);
  common::TagId code;
  std::int32_t duration = 30;
  std::uint32_t site = kFadeInThirdStyleSite;
  if (style == 1) {
    code = kFadeInEffect;
    site = kFadeInFirstStyleSite;
  } else if (style == 2) {
    code = kFadeBothEffect;
    duration = 60;
    site = kFadeInSecondStyleSite;
  }
  const std::uint32_t identifier = take_model_handle(world);
  const std::uint16_t stamp = take_group_word(world);
  const std::uint32_t draw = engine_random(rng, site);
  add_fading_object(world, monster, identifier, stamp,
                    FadingParameters{kVisibilityFadeIn, duration, static_cast<std::int32_t>((draw * 60) >> 16), code});
  suspend_monster(world, monster);
  return {};
}

EngineResult<void> materialise_monster(EngineWorld& world, std::uint64_t monster, const tag::MeshMarker& marker,
                                       EngineRng rng) {
  const Monster& m = visibility_monster(world, monster);
  const auto group = visibility_definition_group(world, m);
  if (group && visibility_group_registered(world, *group)) {
    GroupRequest request;
    request.group = *group;
    request.source_object = m.body.model_handle;
    request.point = WorldPoint{marker.x, marker.y, marker.height};
    request.likeness = monster_model_instance(world, monster, m.x, m.y, m.facing);
    if (auto spawned = spawn_visibility_group(world, rng, request); !spawned) return spawned;
  }
  suspend_monster(world, monster);
  return {};
}

void suspend_monster(EngineWorld& world, std::uint64_t monster) {
  Monster& m = visibility_monster(world, monster);
  const std::int32_t ground = surface_height_at(world, m.x, m.y, HeightKind::Surface);
  m.body.height = ground;
  m.body.object_flags |= kVisibilitySuspendShapeFlag;
  m.removal = 1;
  m.flags |= kVisibilitySuspendFlags;
  if (world.gameplay_version > kVisibilitySuspendClearVersion) {
    m.flags &= ~kVisibilitySuspendClear;
    AttackAiState& record = attack_ai_state_mut(world, monster);
    record.target = -1;
    record.ordered_target = -1;
  }
  Monster& again = world.monsters[monster];
  again.body.height = world.gameplay_version >= kVisibilityMediaVersion
                          ? monster_media_depth(world, monster, again.x, again.y, ground).height
                          : ground;
}

void add_fading_object(EngineWorld& world, std::uint64_t monster, std::uint32_t identifier, std::uint16_t stamp,
                       const FadingParameters& parameters) {
  const Monster& m = visibility_monster(world, monster);
  GroupRecord record;
  record.body = m.body;
  record.body.kind = kFadeRecordKind;
  record.body.model_handle = identifier;
  record.body.serial_word = static_cast<std::int16_t>(stamp);
  record.id = lowest_free_serial(world);
  record.value = static_cast<std::int16_t>(m.facing);
  record.x = m.x;
  record.y = m.y;
  record.serial = m.creation_stamp;
  record.countdown = static_cast<std::int16_t>(parameters.duration);
  record.fading = parameters.duration != 0 ? 1 : 0;
  if (parameters.code.be() != 0 && visibility_group_registered(world, parameters.code)) record.end_group = parameters.code;
  record.direction = parameters.direction;
  record.delay = static_cast<std::int16_t>(parameters.delay);
  world.fade_counter += 1;
  record_list_add(world.group_records.ids, record.id);
  world.group_records.records.push_back(std::move(record));
}

bool fade_record_holds_object(const EngineWorld& world, std::uint16_t object) noexcept {
  return std::ranges::any_of(world.group_records.records, [object](const GroupRecord& record) {
    return static_cast<std::uint16_t>(record.body.model_handle) == object;
  });
}

}  // namespace tamarack::sim
