#include "tamarack/sim/description_players.hpp"

#include <algorithm>

#include "tamarack/common/bytes.hpp"

namespace tamarack::sim {
namespace {

using common::be_or_zero;

constexpr std::uint64_t kPlayerCountAt = 556;
constexpr std::uint64_t kFirstRecordAt = 560;
constexpr std::uint64_t kRecordSize = 124;

Colour colour_at(common::Bytes record, std::uint64_t at) {
  return Colour{be_or_zero<std::uint16_t>(record, at), be_or_zero<std::uint16_t>(record, at + 2),
                be_or_zero<std::uint16_t>(record, at + 4), be_or_zero<std::uint16_t>(record, at + 6)};
}

SetupPlayer setup_player(common::Bytes record) {
  SetupPlayer player;
  std::copy_n(record.begin() + 44, player.name.size(), player.name.begin());
  player.colour = colour_at(record, 108);
  player.second_colour = colour_at(record, 116);
  player.joined_player = be_or_zero<std::int32_t>(record, 8);
  player.player_id = be_or_zero<std::int32_t>(record, 12);
  player.team_index = record[1];
  player.spare_a = record[0];
  player.colour_mode = record[3];
  player.spare_b = record[2];
  player.entry_flags = record[5];
  player.spare_c[0] = record[4];
  return player;
}

}  // namespace

std::optional<SetupCopy> read_description_players(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPlayerCountAt + 2) return std::nullopt;
  const std::int16_t count = be_or_zero<std::int16_t>(bytes, kPlayerCountAt);
  if (bytes.size() < kFirstRecordAt) return std::nullopt;  // the local player's field is cut
  SetupCopy out;
  const std::size_t players = count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), kDescriptionMaxPlayers);
  out.players.reserve(players);
  for (std::size_t i = 0; i < players; ++i) {
    const auto record = common::sub_bytes(bytes, kFirstRecordAt + kRecordSize * i, kRecordSize);
    if (!record) return std::nullopt;
    out.players.push_back(setup_player(*record));
  }
  out.player_flags = be_or_zero<std::uint32_t>(bytes, 4);
  out.team_seed = be_or_zero<std::uint16_t>(bytes, 20);
  out.team_limit = be_or_zero<std::int16_t>(bytes, 22);
  out.local_player = be_or_zero<std::int16_t>(bytes, 558);
  out.complete = 1;
  return out;
}

}  // namespace tamarack::sim
