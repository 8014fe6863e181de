#include "tamarack/sim/unit_trading.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_seams.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/monster_removal.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/sim/unit_placement.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint16_t kPaletteTradeable = 0x02;
constexpr std::uint16_t kPaletteNoTrading = 0x08;
constexpr std::uint16_t kPaletteKeepMask = 0x12;
constexpr std::uint32_t kGameOptionTrading = 0x10;
constexpr std::uint32_t kTableSite = 351;
constexpr std::uint32_t kLateTradeTicks = 449;
constexpr std::uint32_t kTradeSite = 8;
constexpr std::uint32_t kMarkerUnit2 = 0x800000;
constexpr std::uint32_t kTradedUnitRemoved = 0x40000000;
constexpr std::uint32_t kMarkerKeepsUnitAway = 0x4;

bool counts_for_game(bool compatible, const tag::MeshMarker& marker, std::int16_t difficulty,
                     std::int32_t version) {
  if (!compatible) return false;
  return version < 1301 || difficulty >= static_cast<std::int32_t>(marker.minimum_difficulty);
}

// True when a orders before b.
bool orders_before(const TradingEntry& a, const TradingEntry& b, std::int32_t version) {
  if (a.tradeable != b.tradeable) return a.tradeable > b.tradeable;
  if (a.cost != b.cost) return a.cost > b.cost;
  if (a.maximum != b.maximum) return a.maximum > b.maximum;
  if (version >= 1601 && a.palette_index != b.palette_index) return a.palette_index > b.palette_index;
  return false;
}

bool markers_of(const tag::MeshMarker& marker, std::size_t palette) {
  return marker.marker_type == tag::kUnitMarkerType && marker.palette_index == static_cast<std::int16_t>(palette);
}

UnitMarkerPoint* unit_marker_entry(EngineWorld& engine, std::uint16_t marker_id) {
  const auto found = std::ranges::find_if(engine.unit_marker_points,
                                          [&](const UnitMarkerPoint& p) { return p.marker_id == marker_id; });
  return found == engine.unit_marker_points.end() ? nullptr : &*found;
}

std::optional<std::uint64_t> traded_monster_with_id(const EngineWorld& engine, std::uint16_t id) {
  const auto found = std::ranges::find_if(engine.monsters, [&](const Monster& m) { return m.id == id; });
  if (found == engine.monsters.end()) return std::nullopt;
  return static_cast<std::uint64_t>(found - engine.monsters.begin());
}

// The palette entry's placed marker units, when they exist.
std::vector<std::uint64_t> placed_units_of(const EngineWorld& engine, const tag::Mesh& mesh, std::size_t palette) {
  std::vector<std::uint64_t> units;
  for (const tag::MeshMarker& marker : mesh.markers) {
    if (!markers_of(marker, palette)) continue;
    const auto entry = std::ranges::find_if(engine.unit_marker_points,
                                            [&](const UnitMarkerPoint& p) { return p.marker_id == marker.identifier; });
    if (entry == engine.unit_marker_points.end() || entry->flag == 0) continue;
    if (const auto monster = traded_monster_with_id(engine, marker.identifier)) units.push_back(*monster);
  }
  return units;
}

struct TradeRun {
  EngineWorld& engine;
  MapLoadContext& context;
  EngineRng rng;
  std::int16_t team;
  std::vector<std::uint16_t> removed;
};

bool below_difficulty(const MapLoadContext& context, const tag::MeshMarker& marker) {
  return context.settings.gameplay_version >= 1301 &&
         static_cast<std::int32_t>(context.settings.difficulty) < static_cast<std::int32_t>(marker.minimum_difficulty);
}

EngineResult<void> remove_traded_units(TradeRun& run, std::size_t palette) {
  EngineWorld& engine = run.engine;
  for (const tag::MeshMarker& marker : run.context.mesh->markers) {
    if (!markers_of(marker, palette)) continue;
    UnitMarkerPoint* entry = unit_marker_entry(engine, marker.identifier);
    if (entry == nullptr || entry->flag == 0 || marker.identifier == 0) continue;
    const auto monster = traded_monster_with_id(engine, marker.identifier);
    if (!monster) continue;
    Monster& m = engine.monsters[*monster];
    m.flags2 &= ~kMarkerUnit2;
    const auto& rows = engine.statistics.monster_entries;
    const std::int16_t row = *monster < rows.size() ? rows[*monster] : std::int16_t{-1};
    add_units(engine.statistics, row, -1, math::wrap_neg_i32(m.body.vitality));
    std::optional<MapActions> stage = std::exchange(engine.pending_commands, std::nullopt);
    EngineHookContext removal{engine, stage ? &*stage : nullptr, run.rng, nullptr, *monster, 0};
    auto deleted = delete_monster(removal);
    engine.pending_commands = std::move(stage);
    if (!deleted) return deleted;
    // The removal may have moved the list; the entry is found again.
    if (UnitMarkerPoint* again = unit_marker_entry(engine, marker.identifier)) again->flag = 0;
    run.removed.push_back(marker.identifier);
  }
  return {};
}

void set_traded_markers(TradeRun& run, std::size_t palette, std::int16_t& count) {
  EngineWorld& engine = run.engine;
  const tag::Mesh& mesh = *run.context.mesh;
  for (const tag::MeshMarker& marker : mesh.markers) {
    if (!markers_of(marker, palette) || marker_disabled(engine, marker)) continue;
    if (below_difficulty(run.context, marker) || count == 0) {
      engine.marker_states[marker.identifier] = 1;
    } else {
      --count;
    }
  }
  for (const tag::MeshMarker& marker : mesh.markers) {
    if (!markers_of(marker, palette) || !marker_disabled(engine, marker) || below_difficulty(run.context, marker)) {
      continue;
    }
    if (count != 0) {
      engine.marker_states[marker.identifier] = 0;
      --count;
    }
  }
}

EngineResult<void> place_traded_units(TradeRun& run, std::size_t palette, common::TagId unit) {
  EngineWorld& engine = run.engine;
  MapLoadContext& context = run.context;
  UnitPaletteResolution& resolution = context.unit_resolutions.at(palette);
  const auto& teams = engine.players_record.teams;
  const std::uint16_t designated = run.team >= 0 && static_cast<std::size_t>(run.team) < teams.size()
                                       ? static_cast<std::uint16_t>(teams[static_cast<std::size_t>(run.team)].captain)
                                       : kNoPlayer;
  for (const tag::MeshMarker& marker : context.mesh->markers) {
    if (!markers_of(marker, palette)) continue;
    const UnitPaletteResolution kept = resolution;
    if (context.settings.gameplay_version > 1600 && resolution.colour_owner != designated) {
      const auto cached = engine.colour_owner_cache.find({unit, static_cast<std::int16_t>(designated)});
      if (cached != engine.colour_owner_cache.end()) {
        resolution.colour_owner = static_cast<std::uint16_t>(cached->second.owner);
        resolution.colour_remap = cached->second.remap;
        resolution.owner = designated;
        context.statistics_owner_override = kept.owner;
      }
    }
    tag::MeshMarker copy = marker;
    copy.flags = (copy.flags & ~1u) | (marker_disabled(engine, marker) ? 1u : 0u);
    if (UnitMarkerPoint* entry = unit_marker_entry(engine, marker.identifier)) entry->flag = 0;
    auto placed = place_unit_marker(context, engine, copy, run.rng);
    resolution = kept;
    context.statistics_owner_override.reset();
    if (!placed) return placed;
    const UnitMarkerPoint* entry = unit_marker_entry(engine, marker.identifier);
    if (entry == nullptr || entry->flag == 0 || marker.identifier == 0) continue;
    const auto monster = traded_monster_with_id(engine, marker.identifier);
    if (!monster) continue;
    const Monster& m = engine.monsters[*monster];
    if ((m.flags & kTradedUnitRemoved) == 0 && m.body.model_state == 0 && (marker.flags & kMarkerKeepsUnitAway) == 0) {
      engine.pending_monsters.push_back(*monster);
    }
  }
  return {};
}

EngineResult<std::vector<std::uint16_t>> run_trade(EngineWorld& engine, MapLoadContext& context, std::int16_t team,
                                                   std::span<const std::int16_t> counts, EngineRng rng) {
  const std::int32_t version = context.settings.gameplay_version;
  auto table = build_trading_table(engine, context, team);
  if (!table) return std::unexpected(table.error());
  if (!trade_request_allowed(engine, counts.size(), table->shown)) return std::vector<std::uint16_t>{};
  auto slots = complete_trade_request(table->entries, counts, version);
  if (!slots) return std::vector<std::uint16_t>{};

  TradeRun run{engine, context, rng, team, {}};
  std::size_t unit_index = 0;
  for (const tag::MarkerPaletteEntry& palette : context.mesh->marker_palette) {
    if (palette.marker_type != static_cast<std::uint16_t>(tag::kUnitMarkerType)) continue;
    const std::size_t index = unit_index++;
    const UnitPaletteResolution resolution = context.unit_resolutions.at(index);
    const auto compatible = palette_compatible_with_game_scoring(context, palette, kTradeSite);
    if (!compatible) return std::unexpected(compatible.error());
    if (resolution.team != static_cast<std::uint16_t>(team) || (palette.flags & kPaletteNoTrading) != 0) continue;
    const auto row = unit_placement_row(context, engine, palette.tag_id, resolution);
    if (!row) return std::unexpected(row.error());
    const auto slot = std::ranges::find_if(table->entries, [&](const TradingEntry& e) {
      return e.unit_code == row->unit_code && e.colour_owner == row->colour_owner;
    });
    if (counts.empty() || !*compatible || slot == table->entries.end()) {
      if (version > 1700) {
        for (const std::uint64_t monster : placed_units_of(engine, *context.mesh, index)) {
          engine.monsters[monster].flags2 &= ~kMarkerUnit2;
        }
      }
      continue;
    }
    std::int16_t& count = (*slots)[static_cast<std::size_t>(slot - table->entries.begin())];
    if (auto removed = remove_traded_units(run, index); !removed) return std::unexpected(removed.error());
    set_traded_markers(run, index, count);
    for (VeteranEntry& veteran : engine.named_entries) veteran.used = 0;
    if (auto placed = place_traded_units(run, index, palette.tag_id); !placed) return std::unexpected(placed.error());
  }
  return std::move(run.removed);
}

}  // namespace

void sort_trading_entries(std::vector<TradingEntry>& entries, std::int32_t gameplay_version) {
  // Insertion sort: the table is at most 16 entries and equal keys keep their order.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    TradingEntry item = entries[i];
    std::size_t j = i;
    while (j > 0 && orders_before(item, entries[j - 1], gameplay_version)) {
      entries[j] = entries[j - 1];
      --j;
    }
    entries[j] = item;
  }
}

EngineResult<TradingTable> build_trading_table(EngineWorld& engine, MapLoadContext& context, std::int16_t team) {
  const tag::Mesh& mesh = *context.mesh;
  const std::int32_t version = context.settings.gameplay_version;
  std::vector<TradingEntry> entries;
  std::vector<bool> fresh;
  std::size_t unit_index = 0;
  for (const tag::MarkerPaletteEntry& palette : mesh.marker_palette) {
    if (palette.marker_type != static_cast<std::uint16_t>(tag::kUnitMarkerType)) continue;
    const std::size_t index = unit_index++;
    const UnitPaletteResolution& resolution = context.unit_resolutions.at(index);
    if (resolution.team != static_cast<std::uint16_t>(team) || (palette.flags & kPaletteNoTrading) != 0) continue;
    const auto row = unit_placement_row(context, engine, palette.tag_id, resolution);
    if (!row) return std::unexpected(row.error());
    auto found = std::ranges::find_if(entries, [&](const TradingEntry& e) {
      return e.unit_code == row->unit_code && e.colour_owner == row->colour_owner;
    });
    if (found == entries.end()) {
      if (entries.size() >= kMaxTradingEntries) continue;
      entries.push_back(TradingEntry{row->unit_code, row->colour_owner, static_cast<std::int16_t>(index), 0, 0, 0,
                                     std::max<std::int16_t>(row->point_value, 0), 0});
      fresh.push_back(true);
      found = entries.end() - 1;
    }
    const auto compatible = palette_compatible_with_game_scoring(context, palette, kTableSite);
    if (!compatible) return std::unexpected(compatible.error());
    TradingEntry& entry = *found;
    for (const tag::MeshMarker& marker : mesh.markers) {
      if (marker.marker_type != tag::kUnitMarkerType || marker.palette_index != static_cast<std::int16_t>(index)) {
        continue;
      }
      if ((palette.flags & kPaletteTradeable) != 0) entry.tradeable = 1;
      if (!counts_for_game(*compatible, marker, context.settings.difficulty, version)) continue;
      entry.maximum = math::wrap_add_i16(entry.maximum, 1);
      if (!marker_disabled(engine, marker)) {
        entry.current = math::wrap_add_i16(entry.current, 1);
        if ((palette.flags & kPaletteKeepMask) != kPaletteTradeable) entry.minimum = math::wrap_add_i16(entry.minimum, 1);
      }
    }
    if (entry.maximum == entry.minimum) entry.tradeable = 0;
    const auto position = static_cast<std::size_t>(found - entries.begin());
    if (fresh[position]) {
      const bool drop = (version == 1710 && entry.maximum == 0) ||
                        (version > 1710 && (entry.maximum == 0 || entry.tradeable == 0));
      if (drop) {
        entries.erase(found);
        fresh.erase(fresh.begin() + static_cast<std::ptrdiff_t>(position));
        continue;
      }
      fresh[position] = false;
    }
  }
  sort_trading_entries(entries, version);
  const std::size_t shown = std::min(entries.size(), kMaxShownTradingEntries);
  return TradingTable{std::move(entries), shown};
}

std::optional<std::vector<TradingEntry>> team_trading_table(EngineWorld& engine, std::int16_t team) {
  if (!engine.map_data) return std::nullopt;
  const auto kept_index = engine.definition_index;
  const std::size_t kept_definitions = engine.definitions.size();
  const common::CowPtr<MapData> data = engine.map_data;
  MapLoadContext context = rebuild_load_context(engine, *data);
  auto table = build_trading_table(engine, context, team);
  engine.definition_index = kept_index;
  engine.definitions.resize(kept_definitions);
  if (!table) return std::nullopt;
  table->entries.resize(std::min(table->entries.size(), table->shown));
  return std::move(table->entries);
}

bool trade_request_allowed(const EngineWorld& engine, std::size_t counts, std::size_t shown) {
  if (counts > kMaxTradeCounts || (engine.game_options & kGameOptionTrading) == 0 || counts != shown) return false;
  if (engine.game_state == 0) return true;
  return engine.game_state == 2 && engine.time_limit - engine.end_countdown <= kLateTradeTicks;
}

std::optional<std::vector<std::int16_t>> complete_trade_request(std::span<const TradingEntry> entries,
                                                                std::span<const std::int16_t> counts,
                                                                std::int32_t gameplay_version) {
  std::vector<std::int16_t> slots(kMaxTradingEntries, 0);
  std::ranges::copy(counts.first(std::min(counts.size(), slots.size())), slots.begin());
  bool valid = true;
  std::int32_t price = 0;
  std::int32_t budget = 0;
  for (std::size_t k = 0; k < counts.size() && k < entries.size(); ++k) {
    const TradingEntry& e = entries[k];
    if (slots[k] < e.minimum || slots[k] > e.maximum) valid = false;
    price = math::wrap_add_i32(price, math::wrap_mul_i32(slots[k], e.cost));
    budget = math::wrap_add_i32(budget, math::wrap_mul_i32(e.current, e.cost));
  }
  if (counts.size() > entries.size()) valid = false;
  for (std::size_t k = 0; k < counts.size() && k < entries.size(); ++k) {
    const TradingEntry& e = entries[k];
    if ((gameplay_version >= 1701 && e.cost == 0) || math::wrap_sub_i32(budget, price) < e.cost ||
        slots[k] >= e.maximum) {
      continue;
    }
    do {
      ++slots[k];
      price = math::wrap_add_i32(price, e.cost);
    } while (math::wrap_sub_i32(budget, price) >= e.cost && slots[k] < e.maximum);
  }
  if (!valid || price > budget) return std::nullopt;
  return slots;
}

}  // namespace tamarack::sim

namespace tamarack::sim {

EngineResult<std::vector<std::uint16_t>> adjust_unit_placement(EngineWorld& engine, std::int16_t team,
                                                                std::span<const std::int16_t> counts, EngineRng rng,
                                                                std::uint32_t) {
  if (!engine.map_data) {
    return std::unexpected(EngineError{"adjust_unit_placement without the load's markers", kTradeWithoutMapDataSite});
  }
  const common::CowPtr<MapData> data = engine.map_data;
  MapLoadContext context = rebuild_load_context(engine, *data);
  auto traded = run_trade(engine, context, team, counts, rng);
  // The world gets its definition index back whatever became of the trade.
  return_definition_index(engine, context);
  if (!traded) return traded;
  if (!context.warnings.empty()) return std::unexpected(context.warnings.front());
  return traded;
}

}  // namespace tamarack::sim
