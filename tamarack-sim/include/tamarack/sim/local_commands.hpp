#pragma once
// The orders the client's calls queue in a world between ticks, before the tick preparation turns
// them into commands: the attack forms so far (an attack on units, an attack at a ground point).

#include <cstdint>
#include <variant>
#include <vector>

namespace tamarack::sim {

struct LocalAttack {
  std::vector<std::uint32_t> units;
  std::vector<std::uint32_t> targets;
  std::uint16_t word = 0;

  friend bool operator==(const LocalAttack&, const LocalAttack&) = default;
};

struct LocalAttackLocation {
  std::vector<std::uint32_t> units;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::int16_t flags = 0;

  friend bool operator==(const LocalAttackLocation&, const LocalAttackLocation&) = default;
};

using LocalCommand = std::variant<LocalAttack, LocalAttackLocation>;

}  // namespace tamarack::sim
