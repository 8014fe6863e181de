#include "tamarack/sim/command_conversion.hpp"

#include <span>

#include "tamarack/common/bytes.hpp"

namespace tamarack::sim {

namespace {

// Monster ids are 16-bit in the engine.
std::vector<std::uint16_t> narrow(std::span<const std::uint32_t> ids) {
  std::vector<std::uint16_t> out;
  out.reserve(ids.size());
  for (const std::uint32_t id : ids) out.push_back(static_cast<std::uint16_t>(id));
  return out;
}

std::vector<CommandPoint> widen(std::span<const OrderPoint> points) {
  std::vector<CommandPoint> out;
  out.reserve(points.size());
  for (const OrderPoint& p : points) out.push_back(CommandPoint{p.x, p.y, {}});
  return out;
}

template <typename Form>
DecodedCommand made(std::uint8_t kind, Form form, std::vector<std::uint8_t> raw = {}) {
  DecodedCommand command;
  command.raw_payload = std::move(raw);
  command.tick = 0;
  command.kind = kind;
  command.raw_kind = kind;
  command.player = kUnstampedPlayer;
  command.payload = TypedPayload{kind, std::move(form)};
  return command;
}

MovementPayload movement_payload(const LocalMovement& movement) {
  return MovementPayload{narrow(movement.unit_ids), widen(movement.points), movement.header};
}

std::vector<std::uint8_t> formation_payload(const MovementPayload& typed, std::int32_t centre_x,
                                            std::int32_t centre_y) {
  std::vector<std::uint8_t> out;
  out.reserve(10 + 2 * typed.units.size() + 2 + 8 * typed.points.size() + 8);
  common::append_be(out, typed.header.flags);
  common::append_be(out, typed.header.formation);
  common::append_be(out, typed.header.facing);
  common::append_be(out, std::uint16_t{0});
  common::append_be(out, static_cast<std::uint16_t>(typed.units.size()));
  for (const std::uint16_t id : typed.units) common::append_be(out, id);
  common::append_be(out, static_cast<std::uint16_t>(typed.points.size()));
  for (const CommandPoint& p : typed.points) {
    common::append_be(out, p.x);
    common::append_be(out, p.y);
  }
  common::append_be(out, centre_x);
  common::append_be(out, centre_y);
  return out;
}

std::vector<std::uint8_t> pick_up_payload(const PickUpPayload& typed) {
  std::vector<std::uint8_t> out;
  out.reserve(10 + 2 * typed.units.size());
  common::append_be(out, std::uint32_t{0});
  common::append_be(out, typed.object_index);
  common::append_be(out, typed.object_identifier);
  common::append_be(out, static_cast<std::uint16_t>(typed.units.size()));
  for (const std::uint16_t id : typed.units) common::append_be(out, id);
  return out;
}

OrderSummary summary_of_recorded(const DecodedCommand& command) {
  if (const auto* order = std::get_if<UnitOrderPayload>(&command.payload.form); order && command.payload.tag == 2) {
    return summary::UnitOrder{order->order};
  }
  if (const auto* move = std::get_if<MovementPayload>(&command.payload.form); move && command.payload.tag == 3) {
    return summary::Movement{move->header};
  }
  if (const auto* attack = std::get_if<AttackPayload>(&command.payload.form); attack && command.payload.tag == 4) {
    return summary::Attack{attack->attackers, attack->targets, attack->word};
  }
  return summary::Other{command.kind == kUndecodedCommandKind ? command.raw_kind : command.kind};
}

struct Converter {
  std::pair<OrderSummary, DecodedCommand> operator()(local::Movement& c) const {
    MovementPayload typed = movement_payload(c.movement);
    const MovementHeader header = typed.header;
    return {summary::Movement{header}, made(kMovementKind, std::move(typed))};
  }
  std::pair<OrderSummary, DecodedCommand> operator()(local::GeneralOrder& c) const {
    return {summary::UnitOrder{c.order}, made(kUnitOrderKind, UnitOrderPayload{narrow(c.units), c.order})};
  }
  std::pair<OrderSummary, DecodedCommand> operator()(local::Target& c) const {
    AttackPayload typed{narrow(c.attackers), narrow(c.targets), c.flags};
    summary::Attack seen{typed.attackers, typed.targets, typed.word};
    return {std::move(seen), made(kAttackKind, std::move(typed))};
  }
  std::pair<OrderSummary, DecodedCommand> operator()(local::AttackLocation& c) const {
    return {summary::Other{kAttackLocationKind},
            made(kAttackLocationKind, AttackLocationPayload{narrow(c.units), c.x, c.y, c.height, c.flags})};
  }
  std::pair<OrderSummary, DecodedCommand> operator()(local::PickUp& c) const {
    PickUpPayload typed{narrow(c.units), 0, c.object_index, c.object_identifier};
    std::vector<std::uint8_t> raw = pick_up_payload(typed);
    return {summary::Other{kPickUpKind}, made(kPickUpKind, std::move(typed), std::move(raw))};
  }
  std::pair<OrderSummary, DecodedCommand> operator()(local::InventorySelect& c) const {
    return inventory(kInventorySelectKind, c.units, c.first, c.second);
  }
  std::pair<OrderSummary, DecodedCommand> operator()(local::InventoryDrop& c) const {
    return inventory(kInventoryDropKind, c.units, c.first, c.second);
  }
  std::pair<OrderSummary, DecodedCommand> operator()(local::Decoded& c) const {
    OrderSummary seen = summary_of_recorded(c.command);
    return {std::move(seen), std::move(c.command)};
  }
  std::pair<OrderSummary, DecodedCommand> operator()(local::PairedMovement& c) const {
    MovementPayload typed = movement_payload(c.movement);
    const MovementHeader header = typed.header;
    std::vector<std::uint8_t> raw = formation_payload(typed, c.centre_x, c.centre_y);
    return {summary::Movement{header}, made(kMovementKind, std::move(typed), std::move(raw))};
  }

  static std::pair<OrderSummary, DecodedCommand> inventory(std::uint8_t kind, std::span<const std::uint32_t> units,
                                                           std::uint16_t first, std::uint16_t second) {
    InventoryPayload typed{narrow(units), first, second};
    std::vector<std::uint8_t> raw = encode_order_payload(first, second, typed.units);
    return {summary::Other{kind}, made(kind, std::move(typed), std::move(raw))};
  }
};

}  // namespace

std::pair<OrderSummary, DecodedCommand> convert_local_command(LocalCommand command) {
  return std::visit(Converter{}, command);
}

}  // namespace tamarack::sim
