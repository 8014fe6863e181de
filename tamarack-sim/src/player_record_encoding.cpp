#include "tamarack/sim/player_record_encoding.hpp"

#include <algorithm>

#include "tamarack/common/bytes.hpp"

namespace tamarack::sim {

namespace {

void store_colour(std::uint8_t* p, const Colour& colour) {
  common::store_be(p, colour.red);
  common::store_be(p + 2, colour.green);
  common::store_be(p + 4, colour.blue);
  common::store_be(p + 6, colour.flags);
}

}  // namespace

PlayerRecordBytes encode_player_record(const SetupPlayer& player) {
  PlayerRecordBytes out{};
  common::store_be(out.data(), player.joined_player);
  common::store_be(out.data() + 4, player.player_id);
  // The in-memory fields pair up, lowest first, into the words the record stores big-endian.
  const auto flags_word = static_cast<std::uint16_t>(player.entry_flags | (player.spare_c[0] << 8));
  common::store_be(out.data() + 8, flags_word);
  const std::uint32_t team_word = static_cast<std::uint32_t>(player.team_index) |
                                  (static_cast<std::uint32_t>(player.spare_a) << 8) |
                                  (static_cast<std::uint32_t>(player.colour_mode) << 16) |
                                  (static_cast<std::uint32_t>(player.spare_b) << 24);
  common::store_be(out.data() + 12, team_word);
  std::ranges::copy(player.name, out.begin() + 20);
  store_colour(out.data() + 84, player.colour);
  store_colour(out.data() + 92, player.second_colour);
  return out;
}

}  // namespace tamarack::sim
