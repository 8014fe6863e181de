#include "tamarack/client/app/frame_support.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "tamarack/client/app/dialog_host.hpp"
#include "tamarack/common/bytes.hpp"
#include "tamarack/common/file_access.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/conf/binding_presets.hpp"
#include "tamarack/conf/controls_text.hpp"
#include "tamarack/conf/settings_file.hpp"

namespace tamarack::client::app {
namespace {

constexpr std::string_view kFrameSupportLog = "tamarack_client::app::frame";

}  // namespace

std::optional<PlayerData> decode_player_data(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPlayerDataSize) return std::nullopt;
  PlayerData player;
  player.id = common::read_be<std::int32_t>(bytes, 12).value_or(0);
  player.value = common::read_be<std::uint32_t>(bytes, 24).value_or(0);
  player.final_flag = bytes[28];
  return player;
}

std::vector<PlayerData> description_players(std::span<const std::uint8_t> description) {
  std::vector<PlayerData> players;
  const auto count = common::read_be<std::uint16_t>(description, kDescriptionPlayerCountAt);
  if (description.size() < kDescriptionPlayerCountAt + 2 || !count) return players;
  const std::uint64_t wanted = std::min<std::uint64_t>(*count, 16);
  for (std::uint64_t i = 0; i < wanted; ++i) {
    const auto record = common::sub_bytes(description, kDescriptionPlayersAt + kPlayerDataSize * i, kPlayerDataSize);
    if (!record) break;
    if (auto player = decode_player_data(*record)) players.push_back(*player);
  }
  return players;
}

NetEndSummary net_end_summary(std::uint32_t arg_a, const EndResults& results, std::uint32_t tick,
                              std::optional<std::span<const std::uint8_t>> description, std::uint32_t arg_b) {
  const std::vector<PlayerData> described = description ? description_players(*description) : std::vector<PlayerData>{};
  NetEndSummary summary;
  summary.arg_a = arg_a;
  summary.world_word = results.game_state_word;
  summary.world_flag = static_cast<std::uint8_t>((results.game_state_word >> 7) & 1);
  summary.world_count = std::max<std::int16_t>(results.count, 0);
  if (description && description->size() >= 12) {
    summary.description_word = common::read_be<std::uint32_t>(*description, 8).value_or(0);
  }
  summary.tick = tick;
  summary.arg_b = arg_b == 0 ? 0xFFFFFFFFu : arg_b;

  std::map<std::int16_t, std::uint32_t> groups;
  for (const EndTeamRecord& team : results.teams) {
    if (team.team_index < 16) ++groups[team.group_id];
  }
  for (const EndTeamRecord& team : results.teams) {
    if (team.team_index >= 16) continue;
    NetEndTeam& entry = summary.teams[team.team_index];
    entry.value = team.value;
    entry.group_id = team.group_id;
    entry.shared = groups[team.group_id] > 1 ? 1 : 0;
    entry.present = 1;
    entry.marked = team.team_index < results.team_table.size() ? (results.team_table[team.team_index] & 1) : 0;
    ++summary.team_count;
  }

  for (std::size_t j = 0; j < results.players.size(); ++j) {
    const EndPlayerRecord& record = results.players[j];
    if (record.skip != 0) continue;
    NetEndPlayer player;
    player.id = record.id > 0 ? static_cast<std::uint32_t>(record.id) : 0;
    const auto match = std::find_if(described.begin(), described.end(), [&](const PlayerData& data) {
      return data.id == record.id && data.final_flag != 0;
    });
    player.description_value = match != described.end() ? match->value : 0;
    if (static_cast<std::int32_t>(player.description_value) > 0) player.id = player.description_value;
    const auto stat = std::find_if(results.stats.begin(), results.stats.end(),
                                   [&](const EndStatRecord& s) { return s.player_position == j; });
    if (stat != results.stats.end()) {
      player.stat_first = stat->values[0];
      player.stat_sixth = stat->values[5];
      player.text = stat->text;
    }
    player.team = record.team[1] < 0 ? record.team[0] : record.team[1];
    player.flag = static_cast<std::uint16_t>((record.flags >> 2) & 1);
    summary.players.push_back(std::move(player));
  }
  return summary;
}

KelControls read_kel_controls(const std::optional<std::filesystem::path>& path) {
  KelControls controls;
  controls.path = path;
  if (!path) {
    controls.bindings = conf::kel_default_bindings();
    return controls;
  }
  auto stream = common::open_file_stream(path->string());
  auto text = stream ? (*stream)->read_to_string() : std::unexpected(stream.error());
  if (!text) {
    controls.bindings = conf::kel_default_bindings();
    controls.problems.push_back(fmt::format("cannot read settings file: {}; using the defaults", text.error().text()));
    return controls;
  }
  const std::string table = conf::settings_user_table_text(*text, {"kel", "controls"});
  conf::LoadedBindings loaded = conf::load_kel_bindings_from_text(table, path->string());
  controls.bindings = std::move(loaded.bindings);
  for (const conf::ControlsWarning& warning : loaded.warnings) controls.problems.push_back(warning.text());
  return controls;
}

std::vector<BillboardInstance> build_lightning_billboards(const KelLightning& /*lightning*/,
                                                          const CameraBasis& /*camera*/,
                                                          const LightningView& /*view*/) {
  return {};
}

std::int32_t camera_to_world_units(float value) {
  if (std::isnan(value)) return 0;
  const double scaled = static_cast<double>(value) * 512.0;
  if (scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(scaled);
}

std::vector<BillboardInstance> kel_lightning_instances(const KelLightning& lightning, const CameraBasis& camera,
                                                       float elapsed, float period, std::array<float, 3> point,
                                                       const LightningBillboards& build) {
  if (!lightning.active || lightning.segments.empty()) return {};
  LightningView view;
  for (std::size_t i = 0; i < 3; ++i) view.viewer[i] = camera_to_world_units(camera.position[i] + point[i]);
  view.progress = elapsed / (period == 0.0f ? 1.0f : period);
  std::vector<BillboardInstance> instances = build(lightning, camera, view);
  for (BillboardInstance& instance : instances) instance.flags |= 0x10;
  common::log::debug(kFrameSupportLog, "KEL lightning: {} of {} segments drawn", instances.size(),
                     lightning.segments.size());
  return instances;
}

std::uint8_t terrain_type_at(std::int32_t /*x*/, std::int32_t /*y*/) { return 0; }

void report_finished_move_orders(std::set<std::uint32_t>& watched, const UnitLookup& units,
                                 const TerrainTypeAt& terrain) {
  for (auto it = watched.begin(); it != watched.end();) {
    const std::optional<WatchedUnit> unit = units(*it);
    if (!unit || unit->state == 2) {
      it = watched.erase(it);
      continue;
    }
    if (unit->still_moving) {
      ++it;
      continue;
    }
    const std::uint8_t type = terrain(unit->x, unit->y);
    const bool closed = type < 16 && ((unit->impassable_mask >> type) & 1) != 0;
    common::log::debug(kFrameSupportLog, "Unit {} '{}' ended its move order at world ({}, {}): terrain type {}, closed to it: {}",
                       *it, unit->name, unit->x, unit->y, type, closed);
    it = watched.erase(it);
  }
}

void keep_in_marked_cells(std::vector<WorldPoint>& points, const CellMarks& map, std::uint8_t third_flag_byte) {
  if ((third_flag_byte & 0x20) != 0) return;
  const std::int64_t stride = map.width / 16;
  std::erase_if(points, [&](const WorldPoint& point) {
    const std::int32_t cx = point.x >> 9;
    const std::int32_t cy = point.y >> 9;
    if (cx < 0 || cy < 0 || cx >= map.width || cy >= map.height) return true;
    const std::int64_t word_index = static_cast<std::int64_t>(cy) * stride + cx / 16;
    const std::uint32_t word =
        static_cast<std::uint64_t>(word_index) < map.words.size() ? map.words[static_cast<std::size_t>(word_index)] : 0;
    return ((word >> (2 * (cx % 16))) & 3u) == 0;
  });
}

std::vector<ArchiveRef> collect_archive_refs(const ArchiveRef& first, const ArchiveRef& second,
                                             std::span<const ArchiveRef> plugins) {
  std::vector<ArchiveRef> refs;
  refs.reserve(plugins.size() + 2);
  if (first) refs.push_back(first);
  if (second) refs.push_back(second);
  refs.insert(refs.end(), plugins.begin(), plugins.end());
  return refs;
}

std::optional<CarnageRow> next_carnage_row(std::span<const CarnageRecord> records, std::size_t& next) {
  while (next < records.size()) {
    const std::size_t position = next++;
    const CarnageRecord& record = records[position];
    if (std::all_of(record.stats.begin(), record.stats.end(), [](std::uint32_t v) { return v == 0; })) continue;
    CarnageRow row;
    row.name = escape_text_markup(record.name);
    row.position = std::to_string(position);
    row.list = record.list;
    row.score = std::to_string(record.score);
    for (std::size_t i = 0; i < record.stats.size(); ++i) row.stats[i] = std::to_string(record.stats[i]);
    return row;
  }
  return std::nullopt;
}

void retain_loaded_tag_entries(std::vector<TaggedEntry>& entries,
                               const std::map<common::FourCC, std::optional<std::vector<std::uint8_t>>>& tags) {
  std::erase_if(entries, [&](const TaggedEntry& entry) {
    const auto found = tags.find(entry.key);
    return found == tags.end() || !found->second || found->second->empty();
  });
}

void remove_listed_ids(std::vector<IdEntry>& entries, std::span<const std::uint32_t> ids) {
  std::erase_if(entries, [&](const IdEntry& entry) { return std::find(ids.begin(), ids.end(), entry.id) != ids.end(); });
}

}  // namespace tamarack::client::app
