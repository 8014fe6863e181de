#pragma once
// Unit trading before a timed game: the team's trading table (one entry per unit type and colour
// owner its unit palette gives it) and the checks a trade request must pass.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/trading_entry.hpp"

namespace tamarack::sim {

struct EngineWorld;
struct MapLoadContext;

inline constexpr std::size_t kMaxTradingEntries = 16;
inline constexpr std::size_t kMaxShownTradingEntries = 8;
inline constexpr std::size_t kMaxTradeCounts = 15;

struct TradingTable {
  std::vector<TradingEntry> entries;
  std::size_t shown = 0;  // min(entries, 8): the entries a request speaks for

  friend bool operator==(const TradingTable&, const TradingTable&) = default;
};

// The team's table over the context's unit palette and markers; the placement row's and the
// game-type test's errors pass through.
EngineResult<TradingTable> build_trading_table(EngineWorld& engine, MapLoadContext& context, std::int16_t team);

// The shown entries for the client, leaving the world as it was; none without map data or on an
// error.
std::optional<std::vector<TradingEntry>> team_trading_table(EngineWorld& engine, std::int16_t team);

// Orders the table stably: tradeable first, then higher cost, then higher maximum, then (from
// gameplay version 1601) higher palette index.
void sort_trading_entries(std::vector<TradingEntry>& entries, std::int32_t gameplay_version);

// Whether a request of this many counts may be made now: at most 15 counts, trading allowed, and
// the shown count asked for before the game starts or within 449 ticks of a one-limit countdown.
bool trade_request_allowed(const EngineWorld& engine, std::size_t counts, std::size_t shown);

// The request checked against the table and filled up, in table order, with the budget its
// current units cost; none when a count lies outside its entry's range or the request costs more
// than the budget. The result has 16 slots.
std::optional<std::vector<std::int16_t>> complete_trade_request(std::span<const TradingEntry> entries,
                                                                std::span<const std::int16_t> counts,
                                                                std::int32_t gameplay_version);

inline constexpr std::uint32_t kTradeWithoutMapDataSite = 7;

// The team's trade: the request checked and filled up against the team's table, then the units
// of the traded palette entries taken off their markers, the markers disabled and enabled to the
// requested counts and the units placed again. Gives the ids of the markers whose units were
// removed; a request the table or the game's state does not allow gives an empty list. Without map
// data: "adjust_unit_placement without the load's markers" (7); the errors of the table, the
// game-type test (8), the unit removal and the placement pass through, and then the placement's
// first load error. `stage_value` is the executing command's value, which the unit removal does
// not read yet.
EngineResult<std::vector<std::uint16_t>> adjust_unit_placement(EngineWorld& engine, std::int16_t team,
                                                                std::span<const std::int16_t> counts, EngineRng rng,
                                                                std::uint32_t stage_value);

}  // namespace tamarack::sim
