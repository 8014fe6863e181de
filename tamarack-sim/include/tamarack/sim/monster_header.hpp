#pragma once
// A monster's movement behaviour: `MonsterHeader`, read once from its 'mons' tag, and
// `MonsterActionState`, the per-monster record the engine moves it with. The world keeps the
// states in `EngineWorld::monster_motion_records`, parallel to the monsters; an empty slot there
// is a record taken out while its monster is stepped, or never filled.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/body.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/passability.hpp"

namespace tamarack::sim {

struct MonsterHeader {
  std::array<std::uint8_t, 16> terrain_speed{};  // per terrain type; 0 cannot be walked
  common::TagId tag_id;
  std::uint32_t tag_flags = 0;
  std::int16_t speed = 0;      // tag word at 124
  std::int16_t turn_rate = 0;  // tag word at 126
  std::uint16_t terrain_mask = 0;
  std::uint16_t sequence_a_timing = 0;
  std::uint16_t sequence_a = 0;
  std::uint16_t turn_sequence = 0;
  std::uint16_t variant_19_sequence = 0;
  std::uint16_t carried_word_1 = 0;  // tag words at 90, 130 and 438, carried along
  std::uint16_t carried_word_2 = 0;
  std::uint16_t carried_word_3 = 0;
  std::uint8_t sequence_a_frames = 1;
  std::uint8_t turn_sequence_frames = 1;
  std::int8_t bonus_percent = 0;
  std::uint8_t carried_byte = 0;  // tag byte 437
  bool turn_boost = false;
  bool walk_turn_flag = false;
  bool plain = true;
  bool bonus_flag = false;
  bool turns_while_walking = false;

  friend bool operator==(const MonsterHeader&, const MonsterHeader&) = default;
};

// The simulation world's name for the same record.
using MovementDefinition = MonsterHeader;

struct PathPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

// Values of `binding`; the third state, an empty list slot, is an empty optional in the world.
inline constexpr std::uint64_t kUnbound = 0;
inline constexpr std::uint64_t kBoundToMonster = 1;

struct MonsterActionState {
  std::uint64_t binding = kUnbound;
  std::uint64_t monster_index = 0;
  std::vector<PathPoint> path;
  std::optional<EngineError> note;  // a case the engine does not reproduce, met later
  std::uint32_t route_pending = 0;
  std::array<std::int32_t, 3> route_point{};
  MonsterHeader header;
  std::int32_t target_x = 0;
  std::int32_t target_y = 0;
  std::uint64_t path_index = 0;
  std::uint64_t terrain_type = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint16_t terrain_mask = 0;
  std::uint8_t tag_flag_3 = 0;
  std::uint8_t walk_turn_flag = 0;
  std::uint8_t passability = 0;
  std::uint16_t facing = 0;
  std::uint16_t heading = 0;
  std::int16_t speed = 0;
  std::int16_t remaining = 0;
  std::uint16_t final_facing = 0;
  std::uint16_t arrival_action = 0xFFFF;
  std::int16_t velocity_x = 0;
  std::int16_t velocity_y = 0;
  std::int16_t velocity_z = 0;
  std::int16_t route_marker = 0;
  std::uint16_t attack_word = 0;
  std::int16_t countdown = 0;
  bool path_loops = false;
  bool path_ping_pong = false;
  bool step_flag = false;
  std::uint8_t mode_copy = 1;
  std::int8_t reaim_countdown = 0;
  std::uint8_t value_copy = 0;
  std::uint8_t frame_counter = 0;
  std::uint8_t frame_length = 1;
  std::uint8_t frame_counter_start = 0;
  std::int16_t idle_counter = 0;    // steps spent touching nothing to act on
  std::int16_t sequence_timer = 0;  // ticks a contact sequence holds
  // What path search and steering keep from one plan to the next: the search's point and its
  // partial flag, the point steered for, the obstacle of the chosen detour (-1 none), whether the
  // straight way was blocked and whether side 0 was taken.
  PathPoint path_point;
  bool path_partial = false;
  PathPoint steering_point;
  std::int16_t detour_obstacle = -1;
  bool detouring = false;
  bool side_zero = false;
  // What the attack check reads and writes: the lead (ticks the target's motion is projected
  // ahead) and the point where the monster last came into range.
  std::int16_t lead = 0;
  PathPoint engagement_point;
  // The monster's carrier word as its movement model keeps it.
  std::int16_t carrier_word = 0;

  friend bool operator==(const MonsterActionState&, const MonsterActionState&) = default;
};

// The simulation world's name for the same record.
using MovementModel = MonsterActionState;

// Texts without a code of their own: callers give the code they report them with.
inline constexpr std::uint32_t kTextOnlySite = 0;

// Reads the header of a 'mons' tag (as adjusted for the world) with its collection's sequence
// table. Errors: "mons {} too short ({} bytes)", "mons {}: {}" (unreadable terrain fields) and
// "mons {}: no sequences in its collection" (a sequence named with an empty table).
EngineResult<MonsterHeader> movement_definition_from_mons(common::TagId tag_id, common::Bytes tag,
                                                          std::span<const SequenceEntry> table,
                                                          std::int32_t gameplay_version);

// The terrain mask from the signed avoid bytes (72..87) and speed factors (92..107); the rule of
// terrain_mask_from_fields.
std::uint16_t terrain_mask_of(std::span<const std::int8_t, 16> avoid, std::span<const std::uint8_t, 16> speed,
                              std::uint32_t tag_flags, std::int32_t gameplay_version) noexcept;

inline constexpr std::uint32_t kSpeedJitterNote = 281;
inline constexpr std::uint32_t kPlacementBitNote = 282;

// An unbound state at (x, y) with that facing, carrying a note when it cannot reproduce the
// definition: 281 when 7 × speed (as unsigned 32 bits) is 256 or more, else 282 when the header
// is not plain.
MonsterActionState build_monster_record(const MonsterHeader& header, std::int32_t x, std::int32_t y,
                                        std::uint16_t facing);

// The state's passability byte at its position.
void refresh_passability(MonsterActionState& state, const TerrainTypeGrid& grid) noexcept;

}  // namespace tamarack::sim
