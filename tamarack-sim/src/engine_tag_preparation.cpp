#include "tamarack/sim/engine_tag_preparation.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/sim_tag_loader.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/map_action.hpp"
#include "tamarack/tag/media.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {

namespace {

using common::TagId;

constexpr std::array<TagId, 14> kFixedGroups = {"inhs", "inhe", "inps", "inpe", "inpd", "inss", "inse",
                                                "insi", "insd", "inti", "into", "inte", "inte", "in01"};
constexpr std::array<TagId, 2> kFixedProjectiles = {"indc", "inst"};

constexpr std::uint16_t kScenery = 1;
constexpr std::uint16_t kUnit = 3;
constexpr std::uint16_t kModel = 6;
constexpr std::uint16_t kProjectile = 9;
constexpr std::uint16_t kLocalGroup = 10;
constexpr std::uint16_t kPaletteExempt = 0x10;

constexpr std::uint16_t kGroupParameter = 9;
constexpr std::uint16_t kProjectileParameter = 12;
constexpr std::uint16_t kDropParameter = 7;

constexpr std::size_t kMonsterTagSize = 548;
constexpr std::size_t kArtifactTagSize = 168;
constexpr std::size_t kProjectileScanSize = 124;

constexpr bool all_ones(TagId id) noexcept { return id.be() == 0xFFFFFFFFu; }

void push_ref(std::vector<TagId>& list, common::Bytes bytes, std::uint64_t offset) {
  if (const auto id = read_tag_ref(bytes, offset)) list.push_back(*id);
}

TagId value_id(std::int32_t value) noexcept { return TagId::from_be(static_cast<std::uint32_t>(value)); }

// The values of every parameter of the given type, actions and parameters in order.
template <typename Visit>
void for_parameter_values(std::span<const tag::MapAction> actions, Visit&& visit) {
  for (const tag::MapAction& action : actions) {
    for (const tag::MapActionParameter& parameter : action.parameters) {
      for (const std::int32_t value : parameter.values) {
        const TagId id = value_id(value);
        if (!all_ones(id)) visit(action, parameter, id);
      }
    }
  }
}

std::int16_t entry_team(const tag::MarkerPaletteEntry& entry) noexcept {
  return common::be_or_zero<std::int16_t>(entry.extra, 0);
}

// Whether a unit entry's tags are walked: exempt entries always, entries without a team never,
// otherwise from version 1721 on, or when some player has the entry's team.
bool unit_entry_walked(const tag::MarkerPaletteEntry& entry, const EngineWorld& engine, std::int32_t version) {
  if ((entry.flags & kPaletteExempt) != 0) return true;
  const std::int16_t team = entry_team(entry);
  if (team == -1) return false;
  if (version >= 1721) return true;
  return std::ranges::any_of(engine.players_record.slots,
                             [team](const PlayerSlot& slot) { return std::int16_t{slot.team} == team; });
}

std::optional<TagBytes> fetch_sized(const SimTagSource& source, TagId class_code, TagId id, std::size_t size) {
  auto bytes = source.fetch(class_code, id);
  if (!bytes || bytes->size() < size) return std::nullopt;
  return bytes;
}

// The monster a unit tag names (its first four bytes), when the tag holds `size` bytes.
std::optional<TagId> unit_monster(const SimTagSource& source, TagId unit, std::size_t size) {
  const auto bytes = fetch_sized(source, kClassUnit, unit, size);
  if (!bytes) return std::nullopt;
  return read_tag_id(*bytes, 0);
}

void seed(InitRecordWork& work, const InitRecordsInput& input, const SimTagSource& source) {
  work.groups.assign(kFixedGroups.begin(), kFixedGroups.end());
  work.projectiles.assign(kFixedProjectiles.begin(), kFixedProjectiles.end());
  if (input.actions) {
    for (const tag::MapAction& action : *input.actions) {
      if (action.type != TagId("feom").be()) continue;
      for (const tag::MapActionParameter& parameter : action.parameters) {
        if (parameter.name != TagId("proj") || parameter.type != kDropParameter) continue;
        for (const std::int32_t value : parameter.values) {
          if (!all_ones(value_id(value))) work.projectiles.push_back(value_id(value));
        }
      }
    }
    for_parameter_values(*input.actions, [&](const tag::MapAction&, const tag::MapActionParameter& p, TagId id) {
      if (p.type == kGroupParameter) work.groups.push_back(id);
      if (p.type == kProjectileParameter) work.projectiles.push_back(id);
    });
  }
  if (const auto media = source.fetch(kClassMedia, input.media)) {
    if (const auto decoded = tag::media_tag_decode(input.media, *media)) {
      for (const auto& group : decoded->splash_groups) {
        if (group) work.groups.push_back(*group);
      }
    }
  }
  if (input.mesh == nullptr) return;
  for (const tag::MarkerPaletteEntry& entry : input.mesh->marker_palette) {
    if (entry.marker_type == kProjectile) {
      work.projectiles.push_back(entry.tag_id);
    } else if (entry.marker_type == kUnit) {
      if (const auto monster = unit_monster(source, entry.tag_id, 8)) scan_monster_tag(work, *monster, source);
    } else if (entry.marker_type == kScenery) {
      if (const auto scenery = fetch_sized(source, kClassScenery, entry.tag_id, 32)) {
        push_ref(work.projectiles, *scenery, 12);
        push_ref(work.groups, *scenery, 24);
        push_ref(work.groups, *scenery, 28);
      }
    }
  }
}

// An artifact's references: further projectiles, the monster or unit it carries, the monster it
// summons and its own projectile.
void follow_artifact(InitRecordWork& work, common::Bytes artifact, std::int32_t version, const SimTagSource& source) {
  const std::uint32_t flags = common::be_or_zero<std::uint32_t>(artifact, 0);
  if (version >= 1721 && (flags & 0x20000u) != 0) {
    for (const std::uint64_t offset : {28u, 32u, 36u, 40u}) push_ref(work.projectiles, artifact, offset);
  }
  if ((flags & 0x4u) != 0) {
    if (auto monster = read_tag_ref(artifact, 152)) {
      if ((flags & 0x80000u) != 0) {
        if (const auto named = unit_monster(source, *monster, 4)) monster = named;
      }
      scan_monster_tag(work, *monster, source);
    }
  }
  if (version >= 1511 && (flags & 0x100u) != 0) {
    if (const auto monster = read_tag_ref(artifact, 4)) scan_monster_tag(work, *monster, source);
  }
  push_ref(work.projectiles, artifact, 88);
}

void loading_passes(InitRecordWork& work, TagTables& tables, std::int32_t version, const SimTagSource& source) {
  const ShadingLookup shading = shading_from_source(source);
  DeterministicHashSet<TagId> scanned;
  std::vector<ArtifactTag> artifact_cache;
  std::vector<TagId> fresh;
  for (;;) {
    for (const TagId group : std::exchange(work.groups, {})) load_projectile_group(tables, source, shading, group);
    for (const TagId projectile : std::exchange(work.projectiles, {})) {
      load_projectile(tables, source, shading, projectile);
    }
    fresh.clear();
    for (const TagId id : tables.projectile_order) {
      if (scanned.insert(id)) fresh.push_back(id);
    }
    if (fresh.empty()) return;
    std::ranges::sort(fresh);
    for (const TagId id : fresh) {
      const auto projectile = fetch_sized(source, kClassProjectile, id, kProjectileScanSize);
      if (!projectile) continue;
      const auto artifact_id = read_tag_ref(*projectile, 120);
      if (artifact_id && std::ranges::none_of(artifact_cache, [&](const ArtifactTag& a) { return a.id == *artifact_id; })) {
        if (auto artifact = fetch_sized(source, kClassArtifact, *artifact_id, kArtifactTagSize)) {
          artifact_cache.push_back(ArtifactTag{*artifact_id, std::move(*artifact)});
          follow_artifact(work, artifact_cache.back().bytes, version, source);
        }
      }
      if (const auto unit = read_tag_ref(*projectile, 144)) {
        if (const auto monster = unit_monster(source, *unit, 8)) scan_monster_tag(work, *monster, source);
      }
    }
  }
}

// The starting tags of both walks, in their order: media, fixed projectiles, fixed groups, the map
// actions' groups and projectiles.
template <typename Walk>
void walk_fixed_starts(Walk&& walk, const InitRecordsInput& input) {
  if (!all_ones(input.media)) walk(SimTagClass::Media, input.media);
  for (const TagId id : kFixedProjectiles) walk(SimTagClass::Projectile, id);
  for (const TagId id : kFixedGroups) walk(SimTagClass::ProjectileGroup, id);
  if (!input.actions) return;
  for_parameter_values(*input.actions, [&](const tag::MapAction&, const tag::MapActionParameter& p, TagId id) {
    if (p.type == kGroupParameter) walk(SimTagClass::ProjectileGroup, id);
    if (p.type == kProjectileParameter) walk(SimTagClass::Projectile, id);
  });
}

template <typename Walk>
void walk_palette(Walk&& walk, const InitRecordsInput& input, const EngineWorld& engine, std::int32_t version,
                  std::uint16_t kind, SimTagClass c) {
  if (input.mesh == nullptr) return;
  for (const tag::MarkerPaletteEntry& entry : input.mesh->marker_palette) {
    if (entry.marker_type != kind) continue;
    if (kind == kUnit && !unit_entry_walked(entry, engine, version)) continue;
    walk(c, entry.tag_id);
  }
}

std::vector<ArtifactTag> collect_artifacts(const EngineWorld& engine, const InitRecordsInput& input,
                                           std::int32_t version, const SimTagSource& source) {
  ArtifactTagCollector collector(source, version);
  const auto walk = [&](SimTagClass c, TagId id) { collect_artifact_tags(collector, c, id); };
  walk_fixed_starts(walk, input);
  walk_palette(walk, input, engine, version, kScenery, SimTagClass::Scenery);
  walk_palette(walk, input, engine, version, kUnit, SimTagClass::Unit);
  walk_palette(walk, input, engine, version, kProjectile, SimTagClass::Projectile);
  return std::move(collector.artifacts);
}

void walk_collections(EngineWorld& engine, const InitRecordsInput& input, std::int32_t version,
                      const SimTagSource& source) {
  SimTagLoader loader(source, version);
  const auto walk = [&](SimTagClass c, TagId id) { load_sim_tag(loader, c, id); };
  walk_fixed_starts(walk, input);
  if (input.map_tag.size() >= 80) {
    if ((input.map_tag[79] & 1u) != 0) {
      walk(SimTagClass::LocalGroup, "smff");
      walk(SimTagClass::LocalGroup, "fire");
    }
    if (input.map_tag.size() >= 84) {
      if (const auto particles = read_tag_ref(input.map_tag, 80)) walk(SimTagClass::Particles, *particles);
    }
  }
  walk_palette(walk, input, engine, version, kScenery, SimTagClass::Scenery);
  walk_palette(walk, input, engine, version, kUnit, SimTagClass::Unit);
  walk_palette(walk, input, engine, version, kModel, SimTagClass::Model);
  walk_palette(walk, input, engine, version, kProjectile, SimTagClass::Projectile);
  walk_palette(walk, input, engine, version, kLocalGroup, SimTagClass::LocalGroup);
  if (input.map_tag.size() >= 76) {
    if (const auto connector = read_tag_ref(input.map_tag, 72)) walk(SimTagClass::Connector, *connector);
  }
  engine.collection_cores.clear();
  engine.collections_without_core.clear();
  for (const auto& [collection, core] : loader.collection_cores) {
    if (core) {
      engine.collection_cores.insert_or_assign(collection, *core);
    } else {
      engine.collections_without_core.insert(collection);
    }
  }
}

}  // namespace

void scan_monster_tag(InitRecordWork& work, common::TagId monster, const SimTagSource& source) {
  if (!work.seen_monsters.insert(monster)) return;
  const auto bytes = fetch_sized(source, kClassMonster, monster, kMonsterTagSize);
  if (!bytes) return;
  for (const std::uint64_t offset : {404u, 420u, 60u, 416u, 488u, 484u, 516u, 528u, 544u}) {
    push_ref(work.groups, *bytes, offset);
  }
  const std::int16_t attacks = std::clamp<std::int16_t>(common::be_or_zero<std::int16_t>(*bytes, 136), 0, 4);
  for (std::int16_t k = 0; k < attacks; ++k) push_ref(work.projectiles, *bytes, 144 + 64 * static_cast<std::uint64_t>(k));
  push_ref(work.projectiles, *bytes, 492);
  push_ref(work.local_groups, *bytes, 520);
}

void read_init_records(EngineWorld& engine, const InitRecordsInput& input, const SimTagSource& source) {
  TagTables tables = std::exchange(engine.tag_tables, TagTables{});
  const std::int32_t version = engine.gameplay_version;
  InitRecordWork work;
  seed(work, input, source);
  loading_passes(work, tables, version, source);
  tables.artifacts = collect_artifacts(engine, input, version, source);
  walk_collections(engine, input, version, source);
  std::vector<TagId> locals = std::move(work.local_groups);
  std::ranges::sort(locals);
  locals.erase(std::ranges::unique(locals).begin(), locals.end());
  tables.local_projectile_groups = std::move(locals);
  engine.tag_tables = std::move(tables);
}

}  // namespace tamarack::sim
