#include "tamarack/sim/unit_trading.hpp"

#include <algorithm>
#include <utility>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/ownership.hpp"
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
