#include "tamarack/sim/map_data.hpp"

#include <utility>

#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

constexpr std::size_t kReferenceTagMinSize = 8;
// The end of the body's 'obje' reference in a 'mons' tag.
constexpr std::size_t kMonsObjectEnd = 136;
// The monster's string list (its names), read by the client's unit display.
constexpr std::uint64_t kMonsStringListOffset = 428;
constexpr common::TagId kMapDataStringListClass("stli");
constexpr std::uint64_t kProjectileUnitOffset = 144;
constexpr std::uint64_t kArtifactUnitOffset = 152;
constexpr std::size_t kArtifactUnitMinSize = 156;
constexpr std::uint8_t kArtifactCarriesUnit = 0x04;  // byte 3
constexpr std::uint8_t kArtifactUnitNotMons = 0x08;  // byte 1

// The table's bytes for the tag, fetched from the source the first time; none when missing.
const std::vector<std::uint8_t>* fetch_into(EngineTagTable& table, const SimTagSource& source, common::TagId class_code,
                                            common::TagId id) {
  const TagKey key{class_code, id};
  if (const std::vector<std::uint8_t>* known = table.find(key)) return known;
  std::optional<TagBytes> bytes = source.fetch(class_code, id);
  if (!bytes) return nullptr;
  return &table.insert_or_assign(key, std::move(*bytes));
}

common::TagId id_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return common::TagId::from_bytes(bytes.data() + at);
}

}  // namespace

std::optional<TagBytes> TagTableSource::fetch(common::TagId class_code, common::TagId id) const {
  return tag_key_lookup(*table_, class_code, id);
}

std::optional<std::uint64_t> unit_marker_index(const MapData& data, std::uint16_t marker_id) noexcept {
  const std::uint64_t* index = data.unit_markers.find(marker_id);
  if (index == nullptr) return std::nullopt;
  return *index;
}

void preload_unit_tags(EngineTagTable& table, const SimTagSource& source, common::TagId unit) {
  const std::vector<std::uint8_t>* bytes = fetch_into(table, source, kClassUnit, unit);
  if (bytes == nullptr || bytes->size() < kReferenceTagMinSize) return;
  // The table may grow below: keep the two ids, not a pointer into it.
  const common::TagId mons = id_at(*bytes, 0);
  const common::TagId core = id_at(*bytes, 4);
  if (const std::vector<std::uint8_t>* core_bytes = fetch_into(table, source, kClassCore, core)) {
    if (const auto reference = tag::collection_reference_read(*core_bytes)) {
      fetch_into(table, source, kClassCollection, reference->collection);
    }
  }
  preload_monster_tags(table, source, mons);
}

void preload_monster_tags(EngineTagTable& table, const SimTagSource& source, common::TagId mons) {
  const std::vector<std::uint8_t>* bytes = fetch_into(table, source, kClassMonster, mons);
  if (bytes == nullptr || bytes->size() < kReferenceTagMinSize) return;
  const common::TagId colours = id_at(*bytes, 4);
  const bool names_object = bytes->size() >= kMonsObjectEnd;
  const common::TagId object = names_object ? id_at(*bytes, kMonsObjectEnd - 4) : common::TagId{};
  const std::optional<common::TagId> names = read_tag_ref(*bytes, kMonsStringListOffset);
  fetch_into(table, source, kClassCollection, colours);
  // A unit made during play is built from its body's 'obje' tag too.
  if (names_object) fetch_into(table, source, kClassObject, object);
  if (names) fetch_into(table, source, kMapDataStringListClass, *names);
}

MapData build_map_data(const MapLoadContext& context, const TagTables& tag_tables) {
  MapData data;
  if (context.tag_source != nullptr) {
    const SimTagSource& source = *context.tag_source;
    if (context.mesh != nullptr) {
      for (const tag::MarkerPaletteEntry& entry : context.mesh->marker_palette) {
        if (entry.marker_type == static_cast<std::uint16_t>(tag::kUnitMarkerType)) {
          preload_unit_tags(data.tags, source, entry.tag_id);
        }
      }
    }
    for (const common::TagId& id : tag_tables.projectile_order) {
      const auto* projectile = tag_tables.projectiles.find(id);
      if (projectile == nullptr || *projectile == nullptr) continue;
      // A decoded projectile holds its first 256 bytes, so the reference is always inside.
      if (const auto unit = read_tag_ref((*projectile)->kept, kProjectileUnitOffset)) {
        preload_unit_tags(data.tags, source, *unit);
      }
    }
    for (const ArtifactTag& artifact : tag_tables.artifacts) {
      const std::vector<std::uint8_t>& bytes = artifact.bytes;
      if (bytes.size() < kArtifactUnitMinSize || (bytes[3] & kArtifactCarriesUnit) == 0) continue;
      const auto reference = read_tag_ref(bytes, kArtifactUnitOffset);
      if (!reference) continue;
      if ((bytes[1] & kArtifactUnitNotMons) != 0) {
        preload_unit_tags(data.tags, source, *reference);
      } else {
        preload_monster_tags(data.tags, source, *reference);
      }
    }
  }
  if (context.mesh != nullptr) {
    const std::vector<tag::MeshMarker>& markers = context.mesh->markers;
    for (std::size_t i = 0; i < markers.size(); ++i) {
      if (markers[i].marker_type == tag::kUnitMarkerType) data.unit_markers.try_emplace(markers[i].identifier, i);
    }
    data.mesh = *context.mesh;
  }
  data.unit_resolutions = context.unit_resolutions;
  data.settings = context.settings;
  return data;
}

}  // namespace tamarack::sim
