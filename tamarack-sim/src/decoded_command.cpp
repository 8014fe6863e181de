#include "tamarack/sim/decoded_command.hpp"

#include <utility>

#include "tamarack/common/bytes.hpp"

namespace tamarack::sim {

namespace {

constexpr std::size_t kSyncCheckSize = 12;

}  // namespace

DecodedCommand undecoded_command(std::uint32_t tick, std::uint8_t player, std::uint8_t raw_kind,
                                 std::vector<std::uint8_t> payload) {
  DecodedCommand command;
  command.raw_payload = std::move(payload);
  command.tick = tick;
  command.kind = kUndecodedCommandKind;
  command.raw_kind = raw_kind;
  command.player = player;
  return command;
}

DecodedCommand decode_command(std::uint32_t tick, std::uint8_t player, std::uint8_t kind,
                              std::span<const std::uint8_t> payload) {
  DecodedCommand command = undecoded_command(tick, player, kind, {payload.begin(), payload.end()});
  common::BeCursor in(common::Bytes(payload.data(), payload.size()));
  if (kind == kSyncCheckKind && payload.size() >= kSyncCheckSize) {
    in.seek(4);
    SyncCheckPayload sync;
    sync.state = in.read<std::uint32_t>();
    sync.tick = in.read<std::uint32_t>();
    command.payload = TypedPayload{kind, sync};
  } else if (kind == kSetupWordsKind) {
    WordListPayload list;
    list.words.reserve(payload.size() / 2);
    for (std::size_t i = 0; i + 1 < payload.size(); i += 2) list.words.push_back(in.read<std::uint16_t>());
    command.payload = TypedPayload{kind, std::move(list)};
  } else if (kind == 0 || (kind > kPickUpKind && kind < kInventorySelectKind && kind != kSetupWordsKind)) {
    // Kinds that have no typed form keep their kind and are read from their raw bytes.
    command.payload = TypedPayload{kind == 0 ? std::uint8_t{0} : kUndecodedCommandKind, std::monostate{}};
  } else {
    return command;
  }
  command.kind = kind;
  command.raw_kind = kind;
  return command;
}

std::optional<std::vector<std::uint8_t>> encode_command_payload(const TypedPayload& payload) {
  std::vector<std::uint8_t> out;
  if (const auto* sync = std::get_if<SyncCheckPayload>(&payload.form)) {
    out.reserve(kSyncCheckSize);
    common::append_be(out, std::uint16_t{0});
    common::append_be(out, std::uint16_t{0});
    common::append_be(out, sync->state);
    common::append_be(out, sync->tick);
    return out;
  }
  if (const auto* list = std::get_if<WordListPayload>(&payload.form)) {
    out.reserve(list->words.size() * 2);
    for (const std::uint16_t word : list->words) common::append_be(out, word);
    return out;
  }
  if (const auto* inventory = std::get_if<InventoryPayload>(&payload.form)) {
    return encode_order_payload(inventory->first, inventory->second, inventory->units);
  }
  return std::nullopt;
}

std::optional<FormationCentre> read_formation_centre(std::span<const std::uint8_t> raw) {
  const auto units = common::read_be<std::uint16_t>(raw, 8);
  if (!units) return std::nullopt;
  const std::uint64_t points_at = 10 + 2 * std::uint64_t{*units};
  const auto points = common::read_be<std::uint16_t>(raw, points_at);
  if (!points) return std::nullopt;
  const std::uint64_t centre_at = points_at + 2 + 8 * std::uint64_t{*points};
  const auto x = common::read_be<std::int32_t>(raw, centre_at);
  const auto y = common::read_be<std::int32_t>(raw, centre_at + 4);
  if (!x || !y) return std::nullopt;
  return FormationCentre{*x, *y};
}

std::vector<std::uint8_t> encode_order_payload(std::uint16_t a, std::uint16_t b, std::span<const std::uint16_t> ids) {
  std::vector<std::uint8_t> out;
  out.reserve(6 + 2 * ids.size());
  common::append_be(out, a);
  common::append_be(out, b);
  common::append_be(out, static_cast<std::uint16_t>(ids.size()));
  for (const std::uint16_t id : ids) common::append_be(out, id);
  return out;
}

}  // namespace tamarack::sim
