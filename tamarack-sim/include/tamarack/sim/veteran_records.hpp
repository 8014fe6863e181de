#pragma once
// Units carried from one game of a series into the next as veterans.

#include <cstdint>
#include <string>

#include "tamarack/common/fourcc.hpp"

namespace tamarack::sim {

// One carried unit: its name, owner, types and experience.
struct MonsterInitializer {
  std::string name;
  std::int32_t player_id = 0;  // of the player that owned it
  common::TagId unit_tag;
  common::TagId monster_tag;  // the kind id of its statistics row; 0 when it has none
  std::uint8_t experience = 0;
  std::uint8_t field_8f_plus_one = 0;
  std::uint8_t permutation = 0;
  std::uint8_t name_index = 0;

  friend bool operator==(const MonsterInitializer&, const MonsterInitializer&) = default;
};

// An entry of the engine world's veterans list; `used` is 1 once a unit marker took it.
struct VeteranEntry {
  MonsterInitializer initializer;
  std::uint8_t used = 0;

  friend bool operator==(const VeteranEntry&, const VeteranEntry&) = default;
};

}  // namespace tamarack::sim
