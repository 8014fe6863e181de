#include "tamarack/sim/saved_game_players.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/bookkeeping_queries.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/player_record_encoding.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/unit_tags.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_queries.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint32_t kGameOptionSavedGame = 0x80;
constexpr std::int32_t kEmptySlotId = -17;  // moves to -1 with the saved ids
constexpr std::uint32_t kNoTeamSite = 391;
constexpr std::uint32_t kNoCaptainSite = 390;

struct SeatFields {
  std::int32_t new_id = 0;
  std::int32_t saved_id = 0;
  PlayerName name{};
  PlayerColours colours;
  std::uint32_t value = 0;
  std::int16_t word = 0;
};

DecodedCommand seat_command(std::uint32_t tick, const SeatFields& f) {
  SetupPlayer player;
  player.joined_player = f.new_id;
  player.player_id = f.saved_id;
  player.name = f.name;
  player.colour = f.colours.colour;
  player.second_colour = f.colours.second_colour;
  PlayerRecordBytes bytes = encode_player_record(player);
  common::store_be(bytes.data() + 8, static_cast<std::uint16_t>(f.word));
  common::store_be(bytes.data() + 12, f.value);
  return decode_command(tick, kSeatCommandPlayer, kReplacePlayerCommandKind, bytes);
}

std::size_t name_length(const PlayerName& name) {
  return static_cast<std::size_t>(std::ranges::find(name, std::uint8_t{0}) - name.begin());
}

void store_colours(std::uint8_t* at, const Colour& colour, const Colour& second) {
  const std::array<std::uint16_t, 8> words = {colour.red,  colour.green, colour.blue,  colour.flags,
                                              second.red, second.green, second.blue, second.flags};
  for (std::size_t i = 0; i < words.size(); ++i) common::store_be(at + 2 * i, words[i]);
}

}  // namespace

bool player_names_equal(const PlayerName& name, const PresentPlayer& record) {
  const std::size_t a = name_length(name);
  const std::size_t b = name_length(record.name);
  return a == b && std::equal(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(a), record.name.begin());
}

std::array<std::uint16_t, 8> read_be_words8(std::span<const std::uint8_t> bytes, std::size_t position) {
  std::array<std::uint16_t, 8> words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<std::uint16_t>((bytes[position + 2 * i] << 8) | bytes[position + 2 * i + 1]);
  }
  return words;
}

DecodedCommand player_joined_command(const PresentPlayer& record, std::int32_t stamp) {
  std::vector<std::uint8_t> payload(96, 0);
  common::store_be(payload.data(), record.player_id);
  common::store_be(payload.data() + 4, record.team);
  common::store_be(payload.data() + 6, record.carried_word);
  common::store_be(payload.data() + 8, record.carried_value);
  std::ranges::copy(record.name, payload.begin() + 16);
  store_colours(payload.data() + 80, record.colour, record.second_colour);
  return decode_command(static_cast<std::uint32_t>(stamp), kSeatCommandPlayer, kJoinCommandKind, payload);
}

DecodedCommand resume_command(std::int32_t stamp, const ResumeRecord& record) {
  std::vector<std::uint8_t> payload(16, 0);
  common::store_be(payload.data(), record.words[0]);
  common::store_be(payload.data() + 4, record.words[1]);
  common::store_be(payload.data() + 8, record.half_word);
  common::store_be(payload.data() + 12, record.words[2]);
  return decode_command(static_cast<std::uint32_t>(stamp), kSeatCommandPlayer, kResumeCommandKind, payload);
}

std::vector<DecodedCommand> player_seat_commands(const EngineWorld& engine, std::span<PresentPlayer> records,
                                                 bool substitution, std::int32_t stamp) {
  const PlayersRecord& players = engine.players_record;
  const std::int32_t tick_stamp = substitution ? 0 : stamp;
  const auto tick = static_cast<std::uint32_t>(tick_stamp);
  const auto slot_name = [&](std::size_t j) { return j < players.names.size() ? players.names[j] : PlayerName{}; };
  const auto slot_colours = [&](std::size_t j) { return j < players.colours.size() ? players.colours[j] : PlayerColours{}; };
  std::vector<DecodedCommand> out;

  for (std::size_t j = 0; j < players.slots.size(); ++j) {
    const PlayerSlot& slot = players.slots[j];
    if (slot.colour_mode != 0 || slot.player_id == -1) continue;
    out.push_back(seat_command(tick, {math::wrap_add_i32(slot.player_id, kSavedIdShift), slot.player_id,
                                      slot_name(j), slot_colours(j), 0, 0}));
  }

  std::vector<bool> taken(players.slots.size(), false);
  for (PresentPlayer& record : records) {
    if (record.colour_mode != 0) continue;
    std::optional<std::size_t> match;
    for (std::size_t j = 0; j < players.slots.size() && !match; ++j) {
      const PlayerSlot& slot = players.slots[j];
      if (taken[j] || slot.colour_mode != 0 || (slot.flags & kSlotLeft) != 0 ||
          (slot.flags & kEntryWatches) != (record.entry_flags & kEntryWatches) ||
          !player_names_equal(slot_name(j), record)) {
        continue;
      }
      match = j;
    }
    if (!match) {
      out.push_back(player_joined_command(record, tick_stamp));
      continue;
    }
    taken[*match] = true;
    const std::int32_t g = players.slots[*match].player_id;
    const PlayerColours colours{record.colour, record.second_colour};
    if (substitution) {
      if (g == kEmptySlotId) {
        out.push_back(player_joined_command(record, tick_stamp));
      } else {
        out.push_back(seat_command(tick, {record.player_id, math::wrap_add_i32(g, kSavedIdShift), record.name, colours,
                                          record.carried_value, record.carried_word}));
      }
    } else if (g != kEmptySlotId) {
      record.player_id = g;
      out.push_back(seat_command(tick, {g, math::wrap_add_i32(g, kSavedIdShift), record.name, colours,
                                        record.carried_value, record.carried_word}));
    }
  }

  for (std::size_t j = 0; j < players.slots.size(); ++j) {
    const PlayerSlot& slot = players.slots[j];
    if (taken[j] || slot.colour_mode != 0 || (slot.flags & kSlotLeft) != 0) continue;
    const auto moved = static_cast<std::uint8_t>(math::wrap_add_i32(slot.player_id, kSavedIdShift));
    out.push_back(decode_command(tick, moved, kDropPlayerCommandKind, {}));
  }

  for (const PresentPlayer& record : records) {
    if (record.colour_mode != 0 || record.team == -1 || record.joined_player != record.player_id) continue;
    std::vector<std::uint8_t> payload(8, 0);
    common::store_be(payload.data(), record.player_id);
    common::store_be(payload.data() + 4, record.team);
    out.push_back(decode_command(tick, kSeatCommandPlayer, kSideLeaderCommandKind, payload));
  }
  return out;
}

std::vector<DecodedCommand> restore_player_commands(const EngineWorld& engine, std::span<const PresentPlayer> present) {
  std::vector<PresentPlayer> copy(present.begin(), present.end());
  return player_seat_commands(engine, copy, true, 0);
}

EngineResult<void> replace_player(EngineWorld& engine, const PresentPlayer& record, EngineRng rng) {
  PlayersRecord& players = engine.players_record;
  const auto slot = std::ranges::find_if(players.slots, [&](const PlayerSlot& s) { return s.player_id == record.player_id; });
  if ((engine.game_options & kGameOptionSavedGame) == 0 || slot == players.slots.end()) {
    engine.world_flags |= kWorldOutOfSync;
    return {};
  }
  const auto j = static_cast<std::size_t>(slot - players.slots.begin());
  slot->flags = 0x01;
  slot->colour_mode = 0;
  slot->player_id = record.joined_player;
  if (slot->team == -1) {
    slot->flags = static_cast<std::uint8_t>(slot->flags + kSlotNotPlaying);
    return {};
  }
  const std::int16_t team = slot->team;
  if (team < 0 || static_cast<std::size_t>(team) >= players.teams.size()) {
    return std::unexpected(EngineError{fmt::format("replace_player: team {}", team), kNoTeamSite});
  }
  const std::int16_t captain = players.teams[static_cast<std::size_t>(team)].captain;
  const std::vector<Colour> others = team_player_colours(players, IndexRange{0, players.slots.size()}, j, team);
  const Colour separated = separate_colour(record.colour, record.joined_player, others);
  if (!players.colours.empty()) {
    if (captain < 0 || static_cast<std::size_t>(captain) >= players.colours.size()) {
      return std::unexpected(
          EngineError{fmt::format("replace_player: team {}'s player {}", team, captain), kNoCaptainSite});
    }
    if (j < players.colours.size()) {
      players.colours[j].colour = players.colours[static_cast<std::size_t>(captain)].colour;
      players.colours[j].second_colour = separated;
    }
  }
  if (!engine.map_data) return {};
  // The player's new colours may change how the team's units, and the units artifacts make, are
  // coloured for it.
  const std::shared_ptr<const MapData> data = engine.map_data.share();
  const TagTableSource source(data->tags);
  std::vector<common::TagId> units = team_unit_palette_tags(data->mesh, team);
  const std::vector<common::TagId> carried = artifact_tag_references(engine.tag_tables.artifacts);
  units.insert(units.end(), carried.begin(), carried.end());
  for (const common::TagId unit : units) {
    if (EngineResult<void> refreshed = refresh_unit_colour(engine, source, unit, static_cast<std::int16_t>(j), rng);
        !refreshed) {
      return refreshed;
    }
  }
  return {};
}

}  // namespace tamarack::sim
