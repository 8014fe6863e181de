#include "tamarack/sim/bookkeeping_queries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

inline constexpr std::uint64_t kArtifactReferenceAt = 152;
inline constexpr std::uint32_t kArtifactHasReference = 0x4;
inline constexpr std::uint32_t kArtifactReferenceFlag = 0x80000;
inline constexpr std::size_t kArtifactMinimum = 168;
inline constexpr std::uint64_t kColourRecordBytes = 128;
inline constexpr std::uint64_t kColourRecordWordAt = 104;
inline constexpr std::uint64_t kFirstAttackRecordAt = 140;
inline constexpr std::uint16_t kSecondMarkerKind = 5;

std::uint64_t bookkeeping_range_end(IndexRange range, std::size_t size) noexcept {
  return std::min<std::uint64_t>(range.last, size);
}

std::int16_t palette_team(const tag::MarkerPaletteEntry& entry) noexcept {
  return common::be_or_zero<std::int16_t>(entry.extra, 0);
}

}  // namespace

std::vector<common::TagId> artifact_tag_references(std::span<const ArtifactTag> artifacts) {
  std::vector<common::TagId> out;
  for (const ArtifactTag& artifact : artifacts) {
    if (artifact.bytes.size() < kArtifactReferenceAt + 4) continue;
    if ((common::be_or_zero<std::uint32_t>(artifact.bytes, 0) & kArtifactHasReference) == 0) continue;
    if (const auto reference = read_tag_ref(artifact.bytes, kArtifactReferenceAt)) out.push_back(*reference);
  }
  return out;
}

std::vector<ArtifactReference> artifact_reference_flags(std::span<const ArtifactTag> artifacts,
                                                        std::int32_t gameplay_version) {
  std::vector<ArtifactReference> out;
  for (const ArtifactTag& artifact : artifacts) {
    if (artifact.bytes.size() < kArtifactMinimum) common::broken_invariant("artifact shorter than the list allows");
    const auto reference = read_tag_ref(artifact.bytes, kArtifactReferenceAt);
    const std::uint32_t flags = common::be_or_zero<std::uint32_t>(artifact.bytes, 0);
    if ((flags & kArtifactHasReference) == 0 || !reference) continue;
    const bool flag = gameplay_version > 1720 && (flags & kArtifactReferenceFlag) != 0;
    out.push_back(ArtifactReference{*reference, static_cast<std::uint8_t>(flag ? 1 : 0)});
  }
  return out;
}

std::vector<common::TagId> team_unit_palette_tags(const tag::Mesh& mesh, std::int16_t team) {
  std::vector<common::TagId> out;
  for (const tag::MarkerPaletteEntry& entry : mesh.marker_palette) {
    const std::int16_t entry_team = palette_team(entry);
    if (entry.marker_type == static_cast<std::uint16_t>(tag::kUnitMarkerType) && entry_team != -1 && entry_team == team) {
      out.push_back(entry.tag_id);
    }
  }
  return out;
}

std::vector<const tag::MarkerPaletteEntry*> palette_entries_of_kind_5(const tag::Mesh& mesh) {
  std::vector<const tag::MarkerPaletteEntry*> out;
  for (const tag::MarkerPaletteEntry& entry : mesh.marker_palette) {
    if (entry.marker_type == kSecondMarkerKind) out.push_back(&entry);
  }
  return out;
}

std::vector<std::uint16_t> record_be16_words(common::Bytes bytes, std::uint64_t base, std::uint64_t first,
                                             std::uint64_t last) {
  std::vector<std::uint16_t> out;
  for (std::uint64_t i = first; i < last; ++i) {
    // A huge index cannot wrap the offset: past 2^57 records no offset fits the data anyway.
    if (i > (UINT64_MAX - base - kColourRecordWordAt) / kColourRecordBytes) break;
    const std::uint64_t at = base + i * kColourRecordBytes + kColourRecordWordAt;
    if (!common::range_fits(bytes.size(), at, 2)) break;
    out.push_back(common::be_or_zero<std::uint16_t>(bytes, at));
  }
  return out;
}

std::vector<AttackEntry> decoded_attack_records(common::Bytes mons, std::uint64_t first, std::uint64_t last) {
  std::vector<AttackEntry> out;
  for (std::uint64_t i = first; i < last; ++i) {
    const auto record = common::sub_bytes(mons, kFirstAttackRecordAt + i * kAttackEntrySize, kAttackEntrySize);
    if (!record) common::broken_invariant("attack record past the mons tag");
    AttackEntry entry;
    std::copy(record->begin(), record->end(), entry.bytes.begin());
    out.push_back(entry);
  }
  return out;
}

std::vector<TradingRow> client_trading_rows(std::vector<TradingEntry>&& entries) {
  const std::vector<TradingEntry> taken = std::move(entries);
  std::vector<TradingRow> out;
  out.reserve(taken.size());
  for (const TradingEntry& entry : taken) {
    out.push_back(TradingRow{std::byteswap(entry.unit_code), entry.current, entry.minimum, entry.maximum, entry.cost,
                             entry.tradeable});
  }
  return out;
}

std::vector<StatShareRow> stat_share_rows(std::span<const KindRow> rows, std::int32_t grand_total, std::size_t n) {
  std::vector<StatShareRow> out;
  for (const KindRow& row : rows) {
    if (out.size() >= n) break;
    if (row.side != 1 || row.class_6 == 1) continue;
    const double share = grand_total == 0 ? 0.0
                                          : static_cast<double>(row.damage_dealt) * 100.0 /
                                                static_cast<double>(grand_total);
    out.push_back(StatShareRow{share, row.kind_id, row.kills, row.units_lost, row.units_held});
  }
  return out;
}

std::vector<StatCountRow> stat_count_rows(std::span<const KindRow> rows, std::size_t n) {
  std::vector<StatCountRow> out;
  for (const KindRow& row : rows) {
    if (out.size() >= n) break;
    if (row.units_held == 0 || row.units_lost < 1 || (row.identity_flags & kIdentityNotReported) != 0) continue;
    out.push_back(StatCountRow{row.kind_id, row.units_lost, row.units_held});
  }
  return out;
}

std::vector<PlayerResult> summed_stat_vectors(std::span<const PlayerResult> results, std::span<const PlayerSlot> slots) {
  std::vector<PlayerResult> out;
  for (const PlayerResult& result : results) {
    if (result.player < 0 || static_cast<std::size_t>(result.player) >= slots.size()) continue;
    const PlayerSlot& slot = slots[static_cast<std::size_t>(result.player)];
    if ((slot.flags & kSlotNotPlaying) != 0 || slot.colour_mode != 0 || result.merged_into != -1) continue;
    PlayerResult sum = result;
    for (const PlayerResult& merged : results) {
      if (merged.merged_into != result.player) continue;
      sum.placing = wrap_add_i32(sum.placing, merged.placing);
      sum.total = wrap_add_i32(sum.total, merged.total);
      sum.kills = wrap_add_i32(sum.kills, merged.kills);
      sum.damage = wrap_add_i32(sum.damage, merged.damage);
    }
    out.push_back(sum);
  }
  return out;
}

std::vector<SeriesPoint> cumulative_series_points(const StatisticsView& view, std::int32_t cell_type,
                                                  std::int32_t index, std::int32_t first, std::int32_t last,
                                                  std::int32_t step, std::int32_t& total) {
  std::vector<SeriesPoint> out;
  for (std::int32_t row = first; row < last; ++row) {
    const std::int16_t value = statistics_cell(view, cell_type, row, index);
    total = wrap_add_i32(total, value);
    out.push_back(SeriesPoint{wrap_mul_i32(row, step), total, value});
  }
  return out;
}

std::vector<PlayerResult> stat_records_by_key(std::span<const PlayerSlot> slots,
                                              std::span<const PlayerResult> carried, std::int16_t start) {
  std::vector<PlayerResult> out;
  out.reserve(slots.size());
  std::int16_t player = start;
  for (const PlayerSlot& slot : slots) {
    const auto key = static_cast<std::int16_t>(slot.player_id);
    PlayerResult result;
    const auto found =
        std::find_if(carried.begin(), carried.end(), [&](const PlayerResult& r) { return r.player_id == key; });
    if (found != carried.end()) {
      result.placing = found->placing;
      result.total = found->total;
      result.kills = found->kills;
      result.damage = found->damage;
      result.firsts = found->firsts;
      result.seconds = found->seconds;
      result.thirds = found->thirds;
    }
    result.player = player;
    result.player_id = key;
    result.merged_into = -1;
    out.push_back(result);
    player = math::wrap_add_i16(player, 1);
  }
  return out;
}

std::vector<RuntimeActionEntry> runtime_action_entries(std::span<const tag::MapAction> actions) {
  std::vector<RuntimeActionEntry> out;
  out.reserve(actions.size());
  for (const tag::MapAction& action : actions) {
    out.push_back(RuntimeActionEntry{action.parameters,
                                     {action.type, action.flags, action.delay_1, action.delay_2},
                                     action.time,
                                     action.id,
                                     action.deactivates});
  }
  return out;
}

std::vector<CodedParameter> parameters_with_codes(std::span<const RuntimeActionEntry> entries,
                                                  std::vector<ParameterRef>&& refs,
                                                  std::span<const common::FourCC> codes) {
  const std::vector<ParameterRef> taken = std::move(refs);
  std::vector<CodedParameter> out;
  for (const ParameterRef& ref : taken) {
    if (ref.action >= entries.size() || ref.parameter >= entries[ref.action].parameters.size()) {
      common::broken_invariant("map-action parameter index out of range");
    }
    const tag::MapActionParameter& parameter = entries[ref.action].parameters[ref.parameter];
    if (std::find(codes.begin(), codes.end(), parameter.name) == codes.end()) continue;
    const std::size_t copied = std::min(parameter.values.size(), kCopiedParameterValues);
    out.push_back(CodedParameter{parameter.name, std::vector<std::int32_t>(parameter.values.begin(),
                                                                           parameter.values.begin() +
                                                                               static_cast<std::ptrdiff_t>(copied))});
  }
  return out;
}

std::vector<std::uint64_t> resolve_model_instance_ids(const ModelAnimations& animations,
                                                      std::span<const UnitEntry> units) {
  std::vector<std::uint64_t> out;
  for (const UnitEntry& unit : units) {
    if (unit.id == 0) continue;
    const auto found = std::find_if(animations.instances.begin(), animations.instances.end(),
                                    [&](const ModelInstance& i) { return static_cast<std::uint16_t>(i.marker_id) == unit.id; });
    if (found != animations.instances.end()) out.push_back(static_cast<std::uint64_t>(found - animations.instances.begin()));
  }
  return out;
}

std::vector<std::uint64_t> values_of_entries_aimed_at(std::span<const std::uint64_t> values,
                                                      std::span<const AimedEntry> entries, IndexRange range,
                                                      std::uint64_t reference) {
  std::vector<std::uint64_t> out;
  const std::uint64_t end = bookkeeping_range_end(range, std::min(values.size(), entries.size()));
  for (std::uint64_t i = range.first; i < end; ++i) {
    if (entries[i].kind == 1 && entries[i].reference == reference) out.push_back(values[i]);
  }
  return out;
}

std::vector<std::int16_t> masked_pair_values(std::span<const MaskedPair> pairs, std::uint16_t mask) {
  std::vector<std::int16_t> out;
  for (const MaskedPair& pair : pairs) {
    if (pair.value != -1 && (pair.mask & mask) != 0) out.push_back(pair.value);
  }
  return out;
}

std::vector<std::pair<std::int32_t, std::int32_t>> parameter_pairs(std::span<const std::int32_t> values,
                                                                   std::size_t chunk) {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  if (chunk == 0) return out;
  for (std::size_t at = 0; at < values.size(); at += std::min(chunk, values.size() - at)) {
    if (values.size() - at >= 2 && chunk >= 2) out.emplace_back(values[at], values[at + 1]);
  }
  return out;
}

std::vector<PathPoint> nth_path_points(std::span<const std::vector<PathPoint>> paths, std::size_t n, std::size_t k) {
  std::vector<PathPoint> out;
  for (const std::vector<PathPoint>& path : paths.first(std::min(paths.size(), n))) {
    if (k >= path.size()) common::broken_invariant("path shorter than the point asked for");
    out.push_back(path[k]);
  }
  return out;
}

std::vector<std::int32_t> path_distance_keys(std::span<const PathPoint> points, IndexRange range, PathPoint point,
                                             bool farthest_first) {
  std::vector<std::int32_t> out;
  for (std::uint64_t i = range.first; i < bookkeeping_range_end(range, points.size()); ++i) {
    const std::int32_t dx = wrap_sub_i32(points[i].x, point.x);
    const std::int32_t dy = wrap_sub_i32(points[i].y, point.y);
    const std::int32_t key = wrap_add_i32(wrap_mul_i32(dx, dx), wrap_mul_i32(dy, dy));
    out.push_back(farthest_first ? math::wrap_neg_i32(key) : key);
  }
  return out;
}

std::vector<std::uint64_t> list_words_at(std::span<const std::uint64_t> values, std::span<const std::uint64_t> indices) {
  std::vector<std::uint64_t> out;
  out.reserve(indices.size());
  for (const std::uint64_t index : indices) {
    if (index >= values.size()) common::broken_invariant("list index out of range");
    out.push_back(values[index]);
  }
  return out;
}

std::vector<WorldPoint> line_points(std::int32_t first, std::int32_t last, WorldPoint from, WorldPoint step,
                                    WorldPoint accumulator) {
  std::vector<WorldPoint> out;
  for (std::int32_t k = first; k < last; ++k) {
    out.push_back(WorldPoint{wrap_add_i32(from.x, math::asr_i32(accumulator.x, 16)),
                             wrap_add_i32(from.y, math::asr_i32(accumulator.y, 16)),
                             wrap_add_i32(from.z, math::asr_i32(accumulator.z, 16))});
    accumulator = WorldPoint{wrap_add_i32(accumulator.x, step.x), wrap_add_i32(accumulator.y, step.y),
                             wrap_add_i32(accumulator.z, step.z)};
  }
  return out;
}

std::vector<VeteranEntry> setup_entries_for_world(std::span<const MonsterInitializer> initializers) {
  std::vector<VeteranEntry> out;
  out.reserve(initializers.size());
  for (const MonsterInitializer& initializer : initializers) out.push_back(VeteranEntry{initializer, 0});
  return out;
}

std::vector<std::uint32_t> spatial_entry_object_indices(std::vector<SpatialTableEntry>&& entries) {
  const std::vector<SpatialTableEntry> taken = std::move(entries);
  std::vector<std::uint32_t> out;
  out.reserve(taken.size());
  for (const SpatialTableEntry& entry : taken) out.push_back(entry.object_index);
  return out;
}

std::vector<std::string> harass_trace_texts(std::span<const HarassTraceEntry> entries, std::uint64_t base) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const HarassTraceEntry& e = entries[i];
    out.push_back(fmt::format("{}:{}:{}:{}:{}:0x{:x}:{}", base + i, e.field, e.values[0], e.values[2], e.values[3],
                              static_cast<std::uint16_t>(e.values[4]), e.values[5]));
  }
  return out;
}

std::vector<std::string> harass_group_trace_texts(std::span<const HarassGroupTraceEntry> entries, std::uint64_t base) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const HarassGroupTraceEntry& e = entries[i];
    out.push_back(fmt::format("{}:{}:{}:{}:{}:{}:0x{:x}", base + i, e.field, e.values[0], e.values[1], e.values[2],
                              e.values[3], static_cast<std::uint16_t>(e.values[4])));
  }
  return out;
}

std::vector<std::string> suicide_trace_texts(std::span<const SuicideTraceEntry> entries, std::uint64_t base) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SuicideTraceEntry& e = entries[i];
    out.push_back(fmt::format("{}:{}:{}:{}:{}", base + i, e[0], e[1], e[2], e[3]));
  }
  return out;
}

std::vector<std::string> construction_trace_texts(std::span<const ConstructionTraceEntry> entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const ConstructionTraceEntry& e : entries) out.push_back(fmt::format("{},{}", e.a, e.b));
  return out;
}

}  // namespace tamarack::sim
