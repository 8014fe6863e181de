#include "tamarack/sim/game_state.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/monster_deaths.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/unit_placement.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/tag/model_hit.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kEliminationStopFlag = 0x02;  // of the world flags: a result is recorded
constexpr std::uint32_t kEliminationLiveKept = 0x80;  // of the game options
constexpr std::uint32_t kEliminationLiveBits = 0x84;
constexpr std::uint16_t kEliminationPaletteExempt = 0x10;
constexpr std::size_t kDisplayNameTagMinSize = 428;
constexpr std::size_t kDisplayNameListOffset = 424;

bool display_name_separator(std::uint8_t byte) noexcept { return byte == 0 || byte == 0x0D; }

// Monsters of the team placed by a unit marker whose palette entry is not exempt, in index order.
std::vector<std::uint64_t> eliminated_marker_units(const EngineWorld& world, std::int16_t team) {
  std::vector<std::uint64_t> units;
  const MapData& data = *world.map_data;
  for (std::uint64_t i = 0; i < world.monsters.size(); ++i) {
    const Monster& m = world.monsters[i];
    if (m.id == 0 || m.team != team) continue;
    const auto index = unit_marker_index(data, m.id);
    if (!index || *index >= data.mesh.markers.size()) continue;
    const tag::MeshMarker& marker = data.mesh.markers[*index];
    if (marker.marker_type != tag::kUnitMarkerType) continue;
    const tag::MarkerPaletteEntry* entry = palette_entry_of_kind(data.mesh, marker);
    if (entry == nullptr || (entry->flags & kEliminationPaletteExempt) != 0) continue;
    units.push_back(i);
  }
  return units;
}

EngineResult<void> kill_eliminated_units(EngineWorld& world, std::span<const std::uint64_t> units, EngineRng rng) {
  for (const std::uint64_t unit : units) {
    if (world.monsters[unit].id == 0) continue;
    EngineHookContext context{world, nullptr, rng, nullptr, unit, 0};
    if (auto killed = fade_monster_out(context); !killed) return killed;
  }
  return {};
}

}  // namespace

EngineResult<void> eliminate_team(EngineWorld& world, std::int16_t team, std::optional<EngineRng> rng) {
  std::vector<TeamEntry>& teams = world.players_record.teams;
  if ((world.world_flags & kEliminationStopFlag) != 0 || team < 0 || static_cast<std::size_t>(team) >= teams.size()) {
    return {};
  }
  {
    TeamEntry& entry = teams[static_cast<std::size_t>(team)];
    if ((entry.flags & kTeamDefeated) != 0 || entry.members == 0) return {};
    entry.flags |= kTeamDefeated;
    world.game_events.push_back(entry.members == 1 ? kPlayerEliminatedEvent : kTeamEliminatedEvent);
  }

  if (world.map_data && !world.map_data->mesh.markers.empty()) {
    const std::vector<std::uint64_t> units = eliminated_marker_units(world, team);
    if (!units.empty()) {
      if (!rng) {
        return std::unexpected(
            EngineError{fmt::format("eliminate_team {}: living units without RNG", team), kEliminationWithoutRngSite});
      }
      // No map action runs from inside the deaths.
      std::optional<MapActions> actions = std::exchange(world.pending_commands, std::nullopt);
      EngineResult<void> killed = kill_eliminated_units(world, units, *rng);
      world.pending_commands = std::move(actions);
      if (!killed) return killed;
    }
  }

  if (team == local_player_team(world) && (world.game_options & kEliminationLiveKept) == 0) {
    world.game_options &= ~kEliminationLiveBits;
  }
  return {};
}

std::uint8_t game_type_score_mask(std::uint16_t game_type) noexcept {
  if (game_type > 15) return 0x73;
  const std::uint32_t bit = 1u << game_type;
  if ((bit & 0xFA61u) != 0) return 0xF3;
  if ((bit & 0x0198u) != 0) return 0xF7;
  if ((bit & 0x0006u) != 0) return 0x7F;
  return 0x73;
}

std::optional<std::vector<std::uint8_t>> monster_display_name(const SimTagSource& source, common::TagId monster,
                                                              std::int32_t count) {
  const std::optional<TagBytes> tag = source.fetch(kClassMonster, monster);
  if (!tag || tag->size() < kDisplayNameTagMinSize) return std::nullopt;
  const common::TagId list_id = common::TagId::from_bytes(tag->data() + kDisplayNameListOffset);
  const std::optional<TagBytes> list = source.fetch(kClassStringList, list_id);
  if (!list) return std::nullopt;

  std::size_t non_empty = 0;
  std::size_t length = 0;
  for (const std::uint8_t byte : *list) {
    if (display_name_separator(byte)) {
      if (length != 0) ++non_empty;
      length = 0;
    } else {
      ++length;
    }
  }
  if (length != 0) ++non_empty;

  auto start = list->begin();
  if (count != 1 && non_empty != 1) {
    const auto separator = std::find_if(list->begin(), list->end(), display_name_separator);
    if (separator == list->end()) return std::nullopt;
    start = separator + 1;
  }
  const auto end = std::find_if(start, list->end(), display_name_separator);
  return std::vector<std::uint8_t>(start, end);
}

EngineResult<std::optional<std::int32_t>> cell_model_height_at(const Terrain& cells, std::span<const ModelRecord> models,
                                                               std::uint64_t model_count, std::int32_t x,
                                                               std::int32_t y, std::uint32_t error_code) {
  if (x < 0 || y < 0) return std::optional<std::int32_t>{};
  const std::int64_t column = x >> 9;
  const std::int64_t row = y >> 9;
  if (column >= cells.width || row >= cells.height) return std::optional<std::int32_t>{};
  const auto index = static_cast<std::uint64_t>(column + row * std::int64_t{cells.width});
  if (index >= cells.model_owners.size()) return std::optional<std::int32_t>{};
  const std::int16_t value = cells.model_owners[index];
  if (value == -1) return std::optional<std::int32_t>{};
  const auto model = static_cast<std::uint16_t>(value);
  if (model >= model_count || model >= models.size()) {
    return std::unexpected(EngineError{fmt::format("no record of model {}", value), error_code});
  }
  const ModelRecord& record = models[model];
  if (!record.hit_shape) return std::optional<std::int32_t>{};
  return std::optional<std::int32_t>{tag::model_hit_height_at(model_record_box(record), *record.hit_shape, x, y, 0)};
}

void add_site_draws(DrawCounts& counts, std::uint64_t& total, std::uint32_t site, std::uint64_t n) {
  counts.add(site, n);
  total += n;
}

void accumulate_statistics(StatisticsTables& record, std::uint16_t source, std::uint16_t source_side,
                           std::uint16_t other, std::uint16_t other_side, std::int32_t value, std::uint8_t counted,
                           std::uint16_t watched_side) {
  if (source == other && static_cast<std::int16_t>(source) >= 0 && source < record.totals.size()) {
    record.totals[source] = math::wrap_add_i32(record.totals[source], value);
  }
  if (other_side == 0xFFFF) return;
  if (other_side == source_side || (other_side & 0x8000u) != 0 || other_side >= record.sides.size()) {
    if (other_side != watched_side || counted != 1) return;
  } else {
    SideCounters& side = record.sides[other_side];
    side.sum = math::wrap_add_i32(side.sum, value);
    if (counted == 0) return;
    side.count = math::wrap_add_i32(side.count, 1);
    if (other_side != watched_side) return;
  }
  if (static_cast<std::int16_t>(source_side) >= 0 && source_side < record.sides.size()) {
    SideCounters& credited = record.sides[source_side];
    credited.credit = math::wrap_add_i32(credited.credit, 1);
  }
}

}  // namespace tamarack::sim
