#pragma once
// The client's orders between ticks (`LocalCommand`) and their conversion at the next tick into
// the command record that is recorded, scheduled and executed, with the small summary a map
// action waiting for a player order compares against.

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "tamarack/sim/decoded_command.hpp"

namespace tamarack::sim {

struct OrderPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const OrderPoint&, const OrderPoint&) = default;
};

struct LocalMovement {
  std::vector<std::uint32_t> unit_ids;
  std::vector<OrderPoint> points;
  MovementHeader header;

  friend bool operator==(const LocalMovement&, const LocalMovement&) = default;
};

namespace local {

struct Movement {
  LocalMovement movement;
};
// A command-bar order (the special-ability order is code 3).
struct GeneralOrder {
  std::vector<std::uint32_t> units;
  std::uint16_t order = 0;
};
struct Target {
  std::vector<std::uint32_t> attackers;
  std::vector<std::uint32_t> targets;
  std::uint16_t flags = 0;
};
struct AttackLocation {
  std::vector<std::uint32_t> units;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::int16_t flags = 0;
};
struct PickUp {
  std::vector<std::uint32_t> units;
  std::uint16_t object_index = 0;
  std::uint16_t object_identifier = 0;
};
struct InventorySelect {
  std::vector<std::uint32_t> units;
  std::uint16_t first = 0;
  std::uint16_t second = 0;
};
struct InventoryDrop {
  std::vector<std::uint32_t> units;
  std::uint16_t first = 0;
  std::uint16_t second = 0;
};
// A ready command, queued as it stands.
struct Decoded {
  DecodedCommand command;
};
// A movement whose unit list came from formation pairing (header flag 0x80), with the pairing's
// formation centre.
struct PairedMovement {
  LocalMovement movement;
  std::int32_t centre_x = 0;
  std::int32_t centre_y = 0;
};

}  // namespace local

// The forms in this order.
using LocalCommand = std::variant<local::Movement, local::GeneralOrder, local::Target, local::AttackLocation,
                                  local::PickUp, local::InventorySelect, local::InventoryDrop, local::Decoded,
                                  local::PairedMovement>;

namespace summary {

struct UnitOrder {
  std::uint16_t order = 0;
  friend bool operator==(const UnitOrder&, const UnitOrder&) = default;
};
struct Movement {
  MovementHeader header;
  friend bool operator==(const Movement&, const Movement&) = default;
};
struct Attack {
  std::vector<std::uint16_t> attackers;
  std::vector<std::uint16_t> targets;
  std::uint16_t word = 0;
  friend bool operator==(const Attack&, const Attack&) = default;
};
struct Other {
  std::uint8_t kind = 0;
  friend bool operator==(const Other&, const Other&) = default;
};

}  // namespace summary

using OrderSummary = std::variant<summary::UnitOrder, summary::Movement, summary::Attack, summary::Other>;

// Tick and player of every converted command until the caller stamps it.
inline constexpr std::uint8_t kUnstampedPlayer = 255;

// Unit ids narrowed to 16 bits, points widened to 16 bytes; every form but Decoded gets tick 0
// and player 255; PickUp, the inventory forms and PairedMovement also carry a raw payload,
// which wins when the command is encoded.
std::pair<OrderSummary, DecodedCommand> convert_local_command(LocalCommand command);

}  // namespace tamarack::sim
