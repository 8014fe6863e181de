#include "tamarack/sim/projectile_groups.hpp"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <utility>

#include "tamarack/common/bytes.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/projectile_support.hpp"
#include "tamarack/sim/projectiles.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {
namespace group_launch {

constexpr std::uint32_t kCountSite = 155;
constexpr std::uint32_t kMemberSite = 159;
constexpr std::uint32_t kHeavyDefinition = 0x8000;
constexpr std::uint32_t kKeepsOwnDefinition = 0x2000 | 0x100;
constexpr std::uint32_t kPartAtSource = 0x1;
constexpr std::uint32_t kPartOnSurface = 0x2;
constexpr std::uint16_t kGroupMemberOwnership = 256;
constexpr std::uint16_t kOwnerKeptMode = 0x20;
constexpr std::uint32_t kStaggerTicks = 30;
constexpr std::uint8_t kSourceMonster = 2;
constexpr std::uint8_t kSourceFlyingRecord = 3;
constexpr std::uint32_t kReportedMask = kProjectileSolid | kProjectilePassing;

std::string fourcc(common::TagId id) { return common::fourcc_display(id); }

bool source_found(const std::optional<ObjectSnapshot>& source) noexcept {
  return source && source->body.model_state != kModelStateNoBody;
}

WorldPoint source_point(const ObjectSnapshot& source) noexcept { return WorldPoint{source.x, source.y, source.height}; }

// The key point the source carries, else the one of its current sequence times its scale; zero
// without a sequence.
std::array<std::int16_t, 3> source_key_point(const EngineHost& host, const ObjectSnapshot& source) {
  if (source.key_point) return *source.key_point;
  std::array<std::int16_t, 3> out{};
  const BodyRecord& body = source.body;
  if (body.sequence_index == kNoSequenceIndex) return out;
  const std::optional<SequenceEntry> entry = host.sequence_entry(body.collection_id, body.sequence_index);
  if (!entry) return out;
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k] = static_cast<std::int16_t>(math::wrap_mul_i32(entry->key_values[k], body.scale) >> 8);
  }
  return out;
}

std::int32_t draw_share(EngineRng rng, std::uint32_t site, std::int64_t span) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(engine_random(rng, site)) * span) >> 16);
}

void launch_events(EngineHost& host, const tag::ProjectileGroup& group, const GroupRequest& request,
                   const std::optional<ObjectSnapshot>& source) {
  const bool found = source_found(source);
  const auto media_height = static_cast<std::uint16_t>(host.terrain_cell(request.point.x, request.point.y).flags);
  const ProjectileGroupLaunch launch{request.flags, request.group, request.source_object, request.point, 0};
  if ((request.flags & kGroupTargetPoint) != 0) {
    host.push_effect(launch, media_height);
  } else {
    if (group.mesh_effect) {
      const WorldPoint at = found ? source_point(*source) : request.point;
      host.start_mesh_effect(*group.mesh_effect, at.x, at.y);
    }
    host.push_effect(launch, media_height);
    if (group.sound && found) {
      const BodyRecord& body = source->body;
      const auto motion = static_cast<std::uint32_t>(body.motion_value_a);
      EventSound sound;
      sound.sound = *group.sound;
      sound.world = EventPoint{source->x, source->y, source->height};
      sound.request_flags = host.object_flag_clear(request.source_object) ? 1 : 0;
      sound.object = request.source_object;
      sound.identifier = host.object_word(request.source_object);
      sound.velocity = {static_cast<std::int16_t>(motion & 0xFFFF), static_cast<std::int16_t>(motion >> 16),
                        static_cast<std::int16_t>(body.motion_value_b)};
      host.push_event(WorldEvent{0, ProjectileGroupSound{sound}});
    }
  }
  if (group.local_group && found) {
    const std::array<std::int16_t, 3> key = source_key_point(host, *source);
    ProjectileGroupLocal local;
    local.local_group = *group.local_group;
    local.point = EventPoint{source->x, source->y, source->height + (std::int32_t{key[1]} + key[2]) / 2};
    local.facing = static_cast<std::uint16_t>(source->value);
    local.object_point = EventPoint{key[0], key[1], key[2]};
    host.push_event(WorldEvent{0, local});
  }
}

}  // namespace group_launch
}  // namespace

std::array<std::int16_t, 3> group_source_key_point(const EngineHost& host, const ObjectSnapshot& source) {
  return group_launch::source_key_point(host, source);
}

EngineResult<void> new_projectile_group(EngineHost& host, const GroupRequest& request) {
  using namespace group_launch;
  const std::shared_ptr<const tag::ProjectileGroup>* found = host.tag_tables().projectile_groups.find(request.group);
  if (found == nullptr || *found == nullptr) {
    return std::unexpected(EngineError{fmt::format("prgr {} not loaded", fourcc(request.group)), kGroupNotLoadedSite});
  }
  // The tables may change while members are made; the group stays alive through its own handle.
  const std::shared_ptr<const tag::ProjectileGroup> group = *found;
  const std::optional<ObjectSnapshot> source =
      request.likeness ? request.likeness : host.object_snapshot(request.source_object);
  launch_events(host, *group, request, source);
  ObjectSnapshot described;
  described.body.model_state = kModelStateNoBody;
  if (source) described = *source;

  EngineRng rng = host.rng();
  for (const tag::ProjectileGroupPart& part : group->parts) {
    const common::Bytes bytes(part.bytes.data(), part.bytes.size());
    const std::int16_t delta = tag::prgr_part_count_range(bytes).second;
    const std::int32_t count = tag::prgr_part_member_count(part, delta > 0 ? static_cast<std::uint16_t>(engine_random(rng, kCountSite)) : 0);
    if (count < 0) return std::unexpected(EngineError{"negative part count", kNegativePartCountSite});
    const auto [height_low, height_delta] = tag::prgr_part_second_range(bytes);
    const GroupPartValues values{tag::prgr_part_flags(bytes), height_low, height_delta};
    for (std::int32_t n = 0; n < count; ++n) {
      const auto r = static_cast<std::uint16_t>(engine_random(rng, kMemberSite));
      const bool first = r <= tag::prgr_part_chance(bytes);
      const std::optional<common::TagId> projectile = tag::prgr_part_member_projectile(part, r);
      if (!projectile) continue;
      if (auto made = spawn_group_member(host, request, described, values, *projectile,
                                         first ? kFirstProjectileSites : kSecondProjectileSites);
          !made) {
        return made;
      }
    }
  }
  return {};
}

std::array<std::int16_t, 3> group_member_direction(const GroupRequest& request, const WorldPoint& start) {
  if ((request.flags & kGroupUseDirection) != 0) return request.direction;
  const std::array<std::int64_t, 3> d = {std::int64_t{math::wrap_sub_i32(start.x, request.point.x)},
                                         std::int64_t{math::wrap_sub_i32(start.y, request.point.y)},
                                         std::int64_t{math::wrap_sub_i32(start.z, request.point.z)}};
  const std::uint64_t sum = static_cast<std::uint64_t>(d[0] * d[0]) + static_cast<std::uint64_t>(d[1] * d[1]) +
                            static_cast<std::uint64_t>(d[2] * d[2]);
  const std::int32_t n = std::max<std::int32_t>(1, static_cast<std::int32_t>(rounded_root(sum)));
  std::array<std::int16_t, 3> out{};
  for (std::size_t k = 0; k < 3; ++k) {
    out[k] = static_cast<std::int16_t>(math::wrap_mul_i32(static_cast<std::int32_t>(d[k]), request.aim_length) / n);
  }
  return out;
}

EngineResult<std::uint16_t> group_member_flags(const TagTables& tables, const GroupRequest& request,
                                               const tag::ProjectileTag& definition, common::TagId& member_definition) {
  using namespace group_launch;
  std::uint16_t flags = 0;
  if ((request.flags & kGroupGlobalMembers) != 0) {
    if ((definition.header_word & kKeepsOwnDefinition) == 0) {
      if (!tables.projectiles.contains(kGlobalProjectile)) {
        return std::unexpected(EngineError{
            fmt::format("group flag 4: the global projectile {} not loaded", fourcc(kGlobalProjectile)),
            kGlobalProjectileNotLoadedSite});
      }
      member_definition = kGlobalProjectile;
    }
    flags = 0x06;
  }
  const std::int16_t event = common::be_or_zero<std::int16_t>(common::Bytes(definition.kept.data(), definition.kept.size()), 50);
  const bool shape_event = (request.flags & kGroupShapeEvents) != 0 && (event == 8 || event == 9);
  if ((request.flags & (kGroupStateFour | kGroupTargetPoint)) != 0 || shape_event) {
    flags |= static_cast<std::uint16_t>(request.flags & kGroupStateFour);
    if ((request.flags & kGroupTargetPoint) != 0) flags |= 0x02;
    if (shape_event) flags |= 0x01;
  }
  return flags;
}

void group_member_owner(const EngineHost& host, const GroupRequest& request, const ObjectSnapshot& source,
                        ProjectileRequest& member) {
  using namespace group_launch;
  if (source.kind == kSourceFlyingRecord) member.parent_record = static_cast<std::uint16_t>(source.extra);
  if (source.kind == kSourceMonster) member.owner = static_cast<std::uint16_t>(source.extra);
  if ((host.option_bits() & kOwnerKeptMode) == 0 && request.owner != kNoRequestIndex) member.owner = request.owner;
}

EngineResult<void> spawn_group_member(EngineHost& host, const GroupRequest& request, const ObjectSnapshot& source,
                                      const GroupPartValues& part, common::TagId projectile, const MemberSites& sites) {
  using namespace group_launch;
  TagTables& tables = host.tag_tables();
  const std::shared_ptr<const tag::ProjectileTag>* found = tables.projectiles.find(projectile);
  if (found == nullptr || *found == nullptr) {
    return std::unexpected(EngineError{fmt::format("proj {} not loaded", fourcc(projectile)), kMemberNotLoadedSite});
  }
  const tag::ProjectileTag& definition = **found;
  const std::uint32_t definition_flags = definition.header_word;
  if ((definition_flags & kHeavyDefinition) != 0 && (request.flags & kGroupSkipHeavy) != 0) return {};
  if (source.body.model_state == kModelStateNoBody) {
    return std::unexpected(
        EngineError{fmt::format("group source object {} not modelled", request.source_object), kGroupSourceNotModelledSite});
  }
  EngineRng rng = host.rng();
  std::int32_t h = part.height_low;
  if (part.height_delta > 0) h += draw_share(rng, sites[0], part.height_delta);

  ProjectileRequest member;
  member.definition = projectile;
  member.parent_object = request.parent_object;
  member.facing = static_cast<std::uint16_t>(source.value);
  member.elevation = 0;
  member.ownership = kGroupMemberOwnership;

  const std::array<std::int16_t, 3> key = source_key_point(host, source);
  WorldPoint start;
  if ((request.flags & kGroupAtPoint) != 0) {
    start = request.point;
  } else if ((part.flags & kPartAtSource) != 0) {
    start = source_point(source);
    if ((part.flags & kPartOnSurface) != 0) start.z = host.surface_height(start.x, start.y, 1);
  } else {
    const std::int32_t r = key[0];
    start.x = source.x;
    start.y = source.y;
    if (r > 0) {
      start.x = math::wrap_add_i32(start.x, draw_share(rng, sites[1], 2 * std::int64_t{r}));
      start.y = math::wrap_add_i32(start.y, draw_share(rng, sites[2], 2 * std::int64_t{r}));
    }
    start.x = math::wrap_sub_i32(start.x, r);
    start.y = math::wrap_sub_i32(start.y, r);
    const auto span = static_cast<std::int16_t>(key[2] - key[1]);
    start.z = math::wrap_add_i32(math::wrap_add_i32(source.height, 2 * std::int32_t{key[1]}),
                                 math::wrap_mul_i32(span, h) >> 8);
    if ((part.flags & kPartOnSurface) != 0) start.z = host.surface_height(start.x, start.y, 1);
  }
  member.point = start;

  member.direction = group_member_direction(request, start);
  auto flags = group_member_flags(tables, request, definition, member.definition);
  if (!flags) return std::unexpected(std::move(flags.error()));
  member.flags = *flags;
  group_member_owner(host, request, source, member);

  auto made = new_projectile(host, member);
  if (!made) return std::unexpected(std::move(made.error()));

  if ((request.flags & kGroupStagger) != 0 && *made) {
    const std::uint32_t r = engine_random(rng, sites[3]);
    if (ProjectileRecord* record = host.projectile_mut(static_cast<std::int32_t>(**made))) {
      record->flight.delay = static_cast<std::uint16_t>((r * kStaggerTicks) >> 16);
      if (record->state != kModelStateNoBody) {
        const bool was_active = record->state == 0;
        record->state = 1;
        record->body.model_state = 1;
        if (was_active && (record->flags & kReportedMask) == kProjectileSolid) host.refresh_collision_list();
      }
    }
  }
  return {};
}

EngineResult<void> new_projectile_group(EngineHost& host, EngineRng, const ProjectileGroupSpawn& spawn) {
  GroupRequest request;
  request.group = spawn.group;
  request.parent_object = spawn.owner_handle;
  request.source_object = spawn.source_handle;
  request.point = WorldPoint{spawn.x, spawn.y, spawn.height};
  request.owner = static_cast<std::uint16_t>(spawn.monster);
  return new_projectile_group(host, request);
}

EngineResult<GroupRequest> media_splash_request(const std::optional<MediaSplashGroups>& media_groups,
                                                const ProjectileRecord& record, std::uint32_t type,
                                                std::int32_t media_height) {
  if (!media_groups) {
    return std::unexpected(EngineError{
        fmt::format("projectile entered media, media group type {}, without a media definition", type),
        kMediaDefinitionMissingSite});
  }
  if (type >= media_groups->size() || !(*media_groups)[type]) {
    return std::unexpected(EngineError{fmt::format("projectile entered media: media group type {} has no group (-1)", type),
                                       kMediaGroupMissingSite});
  }
  GroupRequest request;
  request.flags = kGroupUseDirection | kGroupAtPoint;
  request.group = *(*media_groups)[type];
  const std::uint32_t object = record.state == kModelStateNoBody ? 0xFFFFFFFF : record.body.model_handle;
  request.parent_object = object;
  request.source_object = object;
  request.point = WorldPoint{record.x, record.y, media_height};
  request.aim_length = 0;
  request.owner = record.flight.ownership[0];
  const auto vz = static_cast<std::int16_t>(record.velocity[2]);
  request.direction = {static_cast<std::int16_t>(record.velocity[0]), static_cast<std::int16_t>(record.velocity[1]),
                       static_cast<std::int16_t>(2 * std::abs(std::int32_t{vz}))};
  return request;
}

EngineResult<void> projectile_entered_media(SimWorld& world, const ProjectileRecord& record, std::uint32_t tick,
                                            std::uint32_t type) {
  const EngineWorld& engine = world.engine;
  std::int32_t height = 0;
  const MediaGrid& grid = engine.media_grid;
  if (engine.grid_width > 0 && engine.grid_height > 0) {
    const std::int64_t cx = std::clamp<std::int64_t>(record.x >> 9, 0, engine.grid_width - 1);
    const std::int64_t cy = std::clamp<std::int64_t>(record.y >> 9, 0, engine.grid_height - 1);
    const auto index = static_cast<std::uint64_t>(cx + cy * engine.grid_width);
    if (index < grid.surface_heights.size()) height = grid.surface_heights[index];
  }
  auto request = media_splash_request(engine.media_splash_groups, record, type, height);
  if (!request) return std::unexpected(std::move(request.error()));
  FlightHost host(world, record, static_cast<std::int32_t>(tick), record.flight.critical);
  return new_projectile_group(host, *request);
}

}  // namespace tamarack::sim
