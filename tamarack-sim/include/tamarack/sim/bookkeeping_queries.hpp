#pragma once
// Short lists for the world's bookkeeping rather than its units: tag ids still to load, the
// references artifact tags hold, statistics rows, map-action parameters and point lists, and
// the texts of trace lines. The rules of the monster queries hold: each query walks its input
// front to back, keeps its order and sorts nothing (one adds to a set its caller owns); an index
// from the world's own lists outside them is a broken invariant.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/deterministic_hash.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/sim_tag_loader.hpp"
#include "tamarack/sim/trading_entry.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_queries.hpp"
#include "tamarack/tag/map_action.hpp"

namespace tamarack::tag {
struct Mesh;
struct MarkerPaletteEntry;
}  // namespace tamarack::tag

namespace tamarack::sim {

struct StatisticsView;

// Tags, tag tables and the mesh palette.

// The references at bytes 152..155 of artifacts of at least 156 bytes whose flag bit 0x4 is set.
std::vector<common::TagId> artifact_tag_references(std::span<const ArtifactTag> artifacts);

struct ArtifactReference {
  common::TagId reference;
  std::uint8_t flag = 0;  // flag bit 0x80000 above gameplay version 1720

  friend bool operator==(const ArtifactReference&, const ArtifactReference&) = default;
};
// The artifact list holds tags of at least 168 bytes only; a shorter one is a broken invariant.
std::vector<ArtifactReference> artifact_reference_flags(std::span<const ArtifactTag> artifacts,
                                                        std::int32_t gameplay_version);
std::vector<common::TagId> team_unit_palette_tags(const tag::Mesh& mesh, std::int16_t team);
std::vector<const tag::MarkerPaletteEntry*> palette_entries_of_kind_5(const tag::Mesh& mesh);

// The keys of `table` in neither id list.
template <typename Value>
std::vector<common::TagId> tag_ids_missing_from_tables(const DeterministicHashMap<common::TagId, Value>& table,
                                                       std::span<const common::TagId> table_ids,
                                                       std::span<const common::TagId> engine_ids) {
  std::vector<common::TagId> out;
  for (const auto& [key, value] : table) {
    const auto absent = [&](std::span<const common::TagId> ids) {
      for (const common::TagId& id : ids) {
        if (id == key) return false;
      }
      return true;
    };
    if (absent(table_ids) && absent(engine_ids)) out.push_back(key);
  }
  return out;
}

// The keys of `table` that are new to `seen`, which takes every key as the walk passes it.
template <typename Value>
std::vector<common::TagId> tag_ids_new_to_set(const DeterministicHashMap<common::TagId, Value>& table,
                                              DeterministicHashSet<common::TagId>& seen) {
  std::vector<common::TagId> out;
  for (const auto& [key, value] : table) {
    if (seen.insert(key)) out.push_back(key);
  }
  return out;
}

// The big-endian word at byte 104 of the 128-byte records [first, last) from `base`, up to the
// first record whose word lies past the data.
std::vector<std::uint16_t> record_be16_words(common::Bytes bytes, std::uint64_t base, std::uint64_t first,
                                             std::uint64_t last);

// The raw attack records [first, last) at byte 140 + 64 i of a 'mons' tag; a record past the tag
// is a broken invariant. The attack code decodes them.
std::vector<AttackEntry> decoded_attack_records(common::Bytes mons, std::uint64_t first, std::uint64_t last);

struct TradingRow {
  std::uint32_t unit_code = 0;  // the entry's code with its bytes reversed
  std::int16_t current = 0;
  std::int16_t minimum = 0;
  std::int16_t maximum = 0;
  std::int16_t cost = 0;
  std::uint8_t tradeable = 0;

  friend bool operator==(const TradingRow&, const TradingRow&) = default;
};
std::vector<TradingRow> client_trading_rows(std::vector<TradingEntry>&& entries);

// The low 16 bits of the ids of the extras records whose `marked` byte is 1, in the map's order.
template <typename ExtrasMap>
std::vector<std::uint16_t> extras_marked_ids(const ExtrasMap& extras) {
  std::vector<std::uint16_t> out;
  for (const auto& [key, record] : extras) {
    if (record.marked == 1) out.push_back(static_cast<std::uint16_t>(record.monster_id));
  }
  return out;
}

// Statistics.

// Kind rows with side 1 and not of class 6, at most n: each with its share of `grand_total`.
std::vector<StatShareRow> stat_share_rows(std::span<const KindRow> rows, std::int32_t grand_total, std::size_t n);
// Kind rows with units and losses that are reported, at most n.
std::vector<StatCountRow> stat_count_rows(std::span<const KindRow> rows, std::size_t n);
// The rows of players still in the game with the totals of the rows merged into them.
std::vector<PlayerResult> summed_stat_vectors(std::span<const PlayerResult> results, std::span<const PlayerSlot> slots);
// Rows [first, last) of a graph: row × step, the running total (the caller's, which keeps
// growing) after the row's statistics cell, and that cell.
std::vector<SeriesPoint> cumulative_series_points(const StatisticsView& view, std::int32_t cell_type,
                                                  std::int32_t index, std::int32_t first, std::int32_t last,
                                                  std::int32_t step, std::int32_t& total);
// One result row per slot, keyed by the low 16 bits of its player id, from the first carried
// row with that id (zeros when none), numbered on from `start`.
std::vector<PlayerResult> stat_records_by_key(std::span<const PlayerSlot> slots,
                                              std::span<const PlayerResult> carried, std::int16_t start);

// Map actions, commands and parameters.

// What the map actions' runtime keeps of a decoded action: its parameters, the words of its
// record bytes 4 to 19 and 60 to 63, and the 16-bit words at 0 and 2.
struct RuntimeActionEntry {
  std::vector<tag::MapActionParameter> parameters;
  std::array<std::uint32_t, 4> words{};
  std::uint32_t time = 0;
  std::uint16_t id = 0;
  std::int16_t deactivates = 0;

  friend bool operator==(const RuntimeActionEntry&, const RuntimeActionEntry&) = default;
};
std::vector<RuntimeActionEntry> runtime_action_entries(std::span<const tag::MapAction> actions);

struct ParameterRef {
  std::uint64_t action = 0;
  std::uint64_t parameter = 0;
};
inline constexpr std::size_t kCopiedParameterValues = 30;
struct CodedParameter {
  common::FourCC code;
  std::vector<std::int32_t> values;  // at most the first 30

  friend bool operator==(const CodedParameter&, const CodedParameter&) = default;
};
std::vector<CodedParameter> parameters_with_codes(std::span<const RuntimeActionEntry> entries,
                                                  std::vector<ParameterRef>&& refs,
                                                  std::span<const common::FourCC> codes);

// For each entry whose id is the nonzero marker id of a model instance, the first such instance.
std::vector<std::uint64_t> resolve_model_instance_ids(const ModelAnimations& animations,
                                                      std::span<const UnitEntry> units);

struct AimedEntry {
  std::uint32_t kind = 0;
  std::uint64_t reference = 0;
};
// values[i] for i in the range where entries[i] has kind 1 and the reference.
std::vector<std::uint64_t> values_of_entries_aimed_at(std::span<const std::uint64_t> values,
                                                      std::span<const AimedEntry> entries, IndexRange range,
                                                      std::uint64_t reference);

struct MaskedPair {
  std::uint16_t mask = 0;
  std::int16_t value = -1;
};
std::vector<std::int16_t> masked_pair_values(std::span<const MaskedPair> pairs, std::uint16_t mask);

// The link words (other than -1) of the attack-AI records of the monsters in the range; a
// monster past the record list has none. `records` as for team_monster_ids_for_ai, its records
// carrying the 16-bit `link`.
template <typename AiRecord>
std::vector<std::int16_t> ai_link_words(const std::vector<AiRecord>& records, IndexRange range) {
  std::vector<std::int16_t> out;
  for (std::uint64_t i = range.first; i < std::min<std::uint64_t>(range.last, records.size()); ++i) {
    if (records[i].link != -1) out.push_back(records[i].link);
  }
  return out;
}

// The first two values of each chunk of `chunk` values; a last chunk without a second value
// yields nothing, and so does a chunk size of 0.
std::vector<std::pair<std::int32_t, std::int32_t>> parameter_pairs(std::span<const std::int32_t> values,
                                                                   std::size_t chunk);
// The k-th point of each of the first n paths.
std::vector<PathPoint> nth_path_points(std::span<const std::vector<PathPoint>> paths, std::size_t n, std::size_t k);
// (px - x)² + (py - y)² of the points in the range, wrapping, negated when `farthest_first`.
std::vector<std::int32_t> path_distance_keys(std::span<const PathPoint> points, IndexRange range, PathPoint point,
                                             bool farthest_first);
std::vector<std::uint64_t> list_words_at(std::span<const std::uint64_t> values, std::span<const std::uint64_t> indices);
// For steps [first, last): from + (accumulator >> 16) per axis, then the accumulator advances by
// `step` (16.16 values).
std::vector<WorldPoint> line_points(std::int32_t first, std::int32_t last, WorldPoint from, WorldPoint step,
                                    WorldPoint accumulator);
std::vector<VeteranEntry> setup_entries_for_world(std::span<const MonsterInitializer> initializers);

// The records of (key, record) pairs its caller sorted by key.
template <typename Record>
std::vector<Record> values_without_keys(std::vector<std::pair<std::uint64_t, Record>>&& pairs) {
  std::vector<std::pair<std::uint64_t, Record>> taken = std::move(pairs);
  std::vector<Record> out;
  out.reserve(taken.size());
  for (auto& pair : taken) out.push_back(std::move(pair.second));
  return out;
}

// (code, value) of each entry of the monster postprocess's sequence list.
template <typename Entry>
std::vector<std::pair<common::FourCC, std::uint16_t>> sequence_codes_and_values(std::vector<Entry>&& entries) {
  const std::vector<Entry> taken = std::move(entries);
  std::vector<std::pair<common::FourCC, std::uint16_t>> out;
  out.reserve(taken.size());
  for (const Entry& entry : taken) out.emplace_back(entry.code, entry.value);
  return out;
}

// An entry of the spatial table as its build sorts them.
struct SpatialTableEntry {
  std::uint32_t cell_key = 0;
  std::uint64_t object_serial = 0;
  std::uint32_t object_index = 0;
};
std::vector<std::uint32_t> spatial_entry_object_indices(std::vector<SpatialTableEntry>&& entries);

// Trace texts: one text per entry; the position is the entry's place in the list plus `base`.
struct HarassTraceEntry {
  std::uint64_t field = 0;
  std::array<std::int16_t, 6> values{};
};
struct HarassGroupTraceEntry {
  std::uint64_t field = 0;
  std::array<std::int16_t, 5> values{};
};
using SuicideTraceEntry = std::array<std::int16_t, 4>;
struct ConstructionTraceEntry {
  std::int32_t a = 0;
  std::int32_t b = 0;
};
std::vector<std::string> harass_trace_texts(std::span<const HarassTraceEntry> entries, std::uint64_t base);
std::vector<std::string> harass_group_trace_texts(std::span<const HarassGroupTraceEntry> entries, std::uint64_t base);
std::vector<std::string> suicide_trace_texts(std::span<const SuicideTraceEntry> entries, std::uint64_t base);
std::vector<std::string> construction_trace_texts(std::span<const ConstructionTraceEntry> entries);

}  // namespace tamarack::sim
