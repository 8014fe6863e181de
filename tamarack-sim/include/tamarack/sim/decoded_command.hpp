#pragma once
// The typed command record that films, saved games and the network carry and the command
// executor runs: the raw payload bytes as sent, and a typed payload whose tag is the command kind.
// The typed forms here are those the tick makes itself (orders, the sync check, the set-up
// announcement); the film code adds the decoding of the others.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace tamarack::sim {

// The kind of a command whose payload is kept as bytes.
inline constexpr std::uint8_t kUndecodedCommandKind = 19;

inline constexpr std::uint8_t kSyncCheckKind = 1;
inline constexpr std::uint8_t kUnitOrderKind = 2;
inline constexpr std::uint8_t kMovementKind = 3;
inline constexpr std::uint8_t kAttackKind = 4;
inline constexpr std::uint8_t kAttackLocationKind = 5;
inline constexpr std::uint8_t kPickUpKind = 6;
inline constexpr std::uint8_t kSetupWordsKind = 16;
// A saved game resumed: the players present re-seated.
inline constexpr std::uint8_t kResumeCommandKind = 25;
inline constexpr std::uint8_t kClearTargetsKind = 7;
inline constexpr std::uint8_t kRotateKind = 8;
inline constexpr std::uint8_t kGiveUnitsKind = 11;
inline constexpr std::uint8_t kUnitAdjustmentKind = 12;
inline constexpr std::uint8_t kAllianceChangeKind = 14;
inline constexpr std::uint8_t kInventorySelectKind = 17;
inline constexpr std::uint8_t kInventoryDropKind = 18;

struct MovementHeader {
  std::uint16_t flags = 0;
  std::int16_t formation = 0;
  std::uint16_t facing = 0;

  friend bool operator==(const MovementHeader&, const MovementHeader&) = default;
};

// Flag of a movement header: the command carries a formation centre.
inline constexpr std::uint16_t kMovementPaired = 0x80;
// Flag of an attack order: the attackers come paired with their targets.
inline constexpr std::uint16_t kTargetsPaired = 0x200;
// Above this gameplay version orders may come paired (formation centres, attackers with targets).
inline constexpr std::int32_t kPairingVersion = 1830;

// A waypoint as commands carry it: x, y, then eight zero bytes.
struct CommandPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::array<std::uint8_t, 8> spare{};

  friend bool operator==(const CommandPoint&, const CommandPoint&) = default;
};

struct SyncCheckPayload {
  std::uint32_t state = 0;
  std::uint32_t tick = 0;

  friend bool operator==(const SyncCheckPayload&, const SyncCheckPayload&) = default;
};

struct UnitOrderPayload {
  std::vector<std::uint16_t> units;
  std::uint16_t order = 0;

  friend bool operator==(const UnitOrderPayload&, const UnitOrderPayload&) = default;
};

struct MovementPayload {
  std::vector<std::uint16_t> units;
  std::vector<CommandPoint> points;
  MovementHeader header;

  friend bool operator==(const MovementPayload&, const MovementPayload&) = default;
};

struct AttackPayload {
  std::vector<std::uint16_t> attackers;
  std::vector<std::uint16_t> targets;
  std::uint16_t word = 0;

  friend bool operator==(const AttackPayload&, const AttackPayload&) = default;
};

struct AttackLocationPayload {
  std::vector<std::uint16_t> units;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::int16_t flags = 0;

  friend bool operator==(const AttackLocationPayload&, const AttackLocationPayload&) = default;
};

struct PickUpPayload {
  std::vector<std::uint16_t> units;
  std::uint16_t zero = 0;
  std::uint16_t object_index = 0;
  std::uint16_t object_identifier = 0;

  friend bool operator==(const PickUpPayload&, const PickUpPayload&) = default;
};

// Kind 16: a list of words.
struct WordListPayload {
  std::vector<std::uint16_t> words;

  friend bool operator==(const WordListPayload&, const WordListPayload&) = default;
};

// Kinds 17 and 18.
struct InventoryPayload {
  std::vector<std::uint16_t> units;
  std::uint16_t first = 0;
  std::uint16_t second = 0;

  friend bool operator==(const InventoryPayload&, const InventoryPayload&) = default;
};

// The typed payload; its tag is the command kind (19 with no typed form).
struct TypedPayload {
  std::uint8_t tag = kUndecodedCommandKind;
  std::variant<std::monostate, SyncCheckPayload, UnitOrderPayload, MovementPayload, AttackPayload,
               AttackLocationPayload, PickUpPayload, WordListPayload, InventoryPayload>
      form;

  friend bool operator==(const TypedPayload&, const TypedPayload&) = default;
};

struct DecodedCommand {
  // When empty, the typed payload is encoded in its place.
  std::vector<std::uint8_t> raw_payload;
  std::uint32_t tick = 0;
  std::uint8_t kind = kUndecodedCommandKind;
  std::uint8_t raw_kind = 0;  // read only for the undecoded kind
  std::uint8_t player = 0;
  TypedPayload payload;

  friend bool operator==(const DecodedCommand&, const DecodedCommand&) = default;
};

// A command of the undecoded kind that keeps its raw kind and payload.
DecodedCommand undecoded_command(std::uint32_t tick, std::uint8_t player, std::uint8_t raw_kind,
                                 std::vector<std::uint8_t> payload);

// Builds a command from its wire fields: kinds 1 (12 bytes: two zero words, state, tick) and 16
// (big-endian words, no count) take their typed form; kinds 0 and 7 to 15 keep their kind with
// no typed form (tag 0 for kind 0, else 19), the hand-over of units (11) among them; every other
// kind, the end of game (21) among them, and a payload too short for its kind, gives the
// undecoded form keeping the kind as raw kind. The raw bytes are kept.
DecodedCommand decode_command(std::uint32_t tick, std::uint8_t player, std::uint8_t kind,
                              std::span<const std::uint8_t> payload);

// The big-endian payload of a typed form: kind 1 as decode_command reads it, kind 16 its words
// without a count, 17 and 18 as encode_order_payload; none for the forms whose encoding the film
// code brings.
std::optional<std::vector<std::uint8_t>> encode_command_payload(const TypedPayload& payload);

// The formation centre a paired movement's raw payload carries after its points (flags,
// formation, facing, a zero word, n ids, m points of 8 bytes, then x and y); none when the
// payload ends before it.
struct FormationCentre {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const FormationCentre&, const FormationCentre&) = default;
};
std::optional<FormationCentre> read_formation_centre(std::span<const std::uint8_t> raw);

// 6 + 2n bytes, big-endian: a, b, the list length (its low 16 bits), then the ids.
std::vector<std::uint8_t> encode_order_payload(std::uint16_t a, std::uint16_t b, std::span<const std::uint16_t> ids);

}  // namespace tamarack::sim
