#pragma once
// Small routines the frame loops, tick steps and front ends call for one job each: the network
// game's end record, the players of a game description, the first game's controls, its lightning
// billboards, the move-order report, the marked-cells filter, the open archives as one list, the
// carnage report's rows and three list filters. They share no state.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/conf/bindings.hpp"

namespace tamarack::tag {
class TagArchive;
}  // namespace tamarack::tag

namespace tamarack::client::app {

// ---- the network game's end ----

inline constexpr std::size_t kPlayerDataSize = 124;
inline constexpr std::size_t kDescriptionPlayerCountAt = 556;
inline constexpr std::size_t kDescriptionPlayersAt = 560;

// What the end record reads of a 124-byte player record: the id (big-endian i32 at 12), the
// 32-bit value (at 24) and the final flag byte (at 28).
struct PlayerData {
  std::int32_t id = 0;
  std::uint32_t value = 0;
  std::uint8_t final_flag = 0;
  friend bool operator==(const PlayerData&, const PlayerData&) = default;
};

// None for fewer than 124 bytes.
std::optional<PlayerData> decode_player_data(std::span<const std::uint8_t> bytes);

// The players of a game description: none below 558 bytes; the count at 556 (at most 16); record
// i at 560 + 124 i, read only when it lies whole within the bytes.
std::vector<PlayerData> description_players(std::span<const std::uint8_t> description);

// The simulation's end-of-game results as the end record copies them.
struct EndTeamRecord {
  std::uint32_t value = 0;
  std::int16_t group_id = 0;
  std::uint16_t team_index = 0;
};
struct EndPlayerRecord {
  std::int32_t id = 0;
  std::uint8_t skip = 0;
  std::array<std::int8_t, 2> team{};
  std::uint8_t flags = 0;
};
struct EndStatRecord {
  std::uint16_t player_position = 0;
  std::array<std::uint32_t, 8> values{};
  std::shared_ptr<const std::string> text;
};
struct EndResults {
  std::uint32_t game_state_word = 0;
  std::int16_t count = 0;
  std::vector<EndTeamRecord> teams;
  std::vector<std::uint8_t> team_table;  // per team index
  std::vector<EndPlayerRecord> players;
  std::vector<EndStatRecord> stats;
};

struct NetEndTeam {
  std::uint32_t value = 0;
  std::int16_t group_id = 0;
  std::uint8_t shared = 0;
  std::uint8_t present = 0;
  std::uint8_t marked = 0;
  friend bool operator==(const NetEndTeam&, const NetEndTeam&) = default;
};
struct NetEndPlayer {
  std::uint32_t id = 0;
  std::uint32_t stat_sixth = 0;
  std::uint32_t stat_first = 0;
  std::shared_ptr<const std::string> text;
  std::uint32_t description_value = 0;
  std::int16_t team = 0;
  std::uint16_t flag = 0;
};
struct NetEndSummary {
  std::uint32_t arg_a = 0;
  std::uint32_t world_word = 0;
  std::uint8_t world_flag = 0;
  std::int16_t world_count = 0;
  std::uint32_t description_word = 0;
  std::uint32_t tick = 0;
  std::uint32_t arg_b = 0;
  std::int16_t team_count = 0;
  std::array<NetEndTeam, 16> teams{};
  std::vector<NetEndPlayer> players;
};

NetEndSummary net_end_summary(std::uint32_t arg_a, const EndResults& results, std::uint32_t tick,
                              std::optional<std::span<const std::uint8_t>> description, std::uint32_t arg_b);

// ---- the first game's controls ----

struct KelControls {
  std::optional<std::filesystem::path> path;
  conf::Bindings bindings;
  std::vector<std::string> problems;
};

// The first game's bindings: the defaults without a path; the defaults and "cannot read settings
// file: {}; using the defaults" when the file can't be read; else its [kel.controls] over them.
KelControls read_kel_controls(const std::optional<std::filesystem::path>& path);

// ---- the first game's lightning ----

struct LightningSegment {
  std::array<float, 3> from{};
  std::array<float, 3> to{};
};
struct KelLightning {
  bool active = false;
  std::vector<LightningSegment> segments;
};
// The camera's basis: its position and axes in camera-space units.
struct CameraBasis {
  std::array<float, 3> position{};
  std::array<float, 3> forward{0, 0, 1};
  std::array<float, 3> right{1, 0, 0};
  std::array<float, 3> up{0, 1, 0};
};
struct BillboardInstance {
  std::array<float, 3> from{};
  std::array<float, 3> to{};
  std::uint32_t flags = 0;
  friend bool operator==(const BillboardInstance&, const BillboardInstance&) = default;
};
// Where the bolt is seen from (world units) and how far it has run (0..1 over its period).
struct LightningView {
  std::array<std::int32_t, 3> viewer{};
  float progress = 0;
};
using LightningBillboards =
    std::function<std::vector<BillboardInstance>(const KelLightning&, const CameraBasis&, const LightningView&)>;
// The world view's instance builder. It lands with the world view; until then it builds none.
std::vector<BillboardInstance> build_lightning_billboards(const KelLightning& lightning, const CameraBasis& camera,
                                                          const LightningView& view);
// A camera-space length in world units (512 a unit), saturated, NaN giving 0.
std::int32_t camera_to_world_units(float value);

std::vector<BillboardInstance> kel_lightning_instances(const KelLightning& lightning, const CameraBasis& camera,
                                                       float elapsed, float period, std::array<float, 3> point,
                                                       const LightningBillboards& build = build_lightning_billboards);

// ---- the move-order report ----

struct WatchedUnit {
  std::string name;
  std::uint8_t state = 0;  // 2: gone
  bool still_moving = false;
  std::int32_t x = 0;  // world units
  std::int32_t y = 0;
  std::uint16_t impassable_mask = 0;
};
using UnitLookup = std::function<std::optional<WatchedUnit>(std::uint32_t id)>;
using TerrainTypeAt = std::function<std::uint8_t(std::int32_t x, std::int32_t y)>;
// The terrain type at a world point. It lands with the movement code; until then every point is
// type 0.
std::uint8_t terrain_type_at(std::int32_t x, std::int32_t y);

// Walks the watched ids in order: gone units leave the set, moving ones stay, finished ones leave
// with a debug line naming where they ended.
void report_finished_move_orders(std::set<std::uint32_t>& watched, const UnitLookup& units,
                                 const TerrainTypeAt& terrain = terrain_type_at);

// ---- the marked-cells filter ----

struct WorldPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const WorldPoint&, const WorldPoint&) = default;
};
// A per-cell 2-bit map, 16 cells a 32-bit word, width / 16 words a row.
struct CellMarks {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> words;
};
// Keeps the points whose cell lies in the map with a non-zero mark; with bit 0x20 of the options'
// third flag byte every point stays. A word past the table's end reads 0.
void keep_in_marked_cells(std::vector<WorldPoint>& points, const CellMarks& map, std::uint8_t third_flag_byte);

// ---- archives, carnage rows and list filters ----

using ArchiveRef = std::shared_ptr<const tag::TagArchive>;
std::vector<ArchiveRef> collect_archive_refs(const ArchiveRef& first, const ArchiveRef& second,
                                             std::span<const ArchiveRef> plugins);

struct CarnageRecord {
  std::string name;  // the player's or group's name in the world
  std::vector<std::uint32_t> list;
  std::int16_t score = 0;
  std::array<std::uint32_t, 8> stats{};
};
struct CarnageRow {
  std::string name;
  std::string position;
  std::vector<std::uint32_t> list;
  std::string score;
  std::array<std::string, 8> stats;
  friend bool operator==(const CarnageRow&, const CarnageRow&) = default;
};
// The rows in order: `next` moves past the record that gave the row; records whose statistics are
// all zero give none.
std::optional<CarnageRow> next_carnage_row(std::span<const CarnageRecord> records, std::size_t& next);

struct TaggedEntry {
  common::FourCC key;
  std::string text;
};
void retain_loaded_tag_entries(std::vector<TaggedEntry>& entries,
                               const std::map<common::FourCC, std::optional<std::vector<std::uint8_t>>>& tags);

struct IdEntry {
  std::string first;
  std::string second;
  std::uint32_t id = 0;
};
void remove_listed_ids(std::vector<IdEntry>& entries, std::span<const std::uint32_t> ids);

// Takes out, in key order, the entries whose keys are in the sorted list.
template <typename T>
std::vector<std::pair<std::uint32_t, T>> extract_listed_keys(std::map<std::uint32_t, T>& map,
                                                             std::span<const std::uint32_t> sorted_keys) {
  std::vector<std::pair<std::uint32_t, T>> out;
  for (auto it = map.begin(); it != map.end();) {
    if (std::binary_search(sorted_keys.begin(), sorted_keys.end(), it->first)) {
      out.emplace_back(it->first, std::move(it->second));
      it = map.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

}  // namespace tamarack::client::app
