#pragma once
// A unit on the map (`Monster`), the parsed 'mons' tag it points to (`MonsterDefinition`), the
// idle stance cycle of resting monsters and the 18-byte name fields.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/attack_definition.hpp"
#include "tamarack/sim/body.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"

namespace tamarack::sim {

// Monster flags (`flags`).
inline constexpr std::uint32_t kMonsterEngaged = 1u << 0;
inline constexpr std::uint32_t kMonsterPassabilityRecomputed = 1u << 5;
inline constexpr std::uint32_t kMonsterResetsModeOne = 1u << 6;
inline constexpr std::uint32_t kMonsterAtCreation = 0x8000;
inline constexpr std::uint32_t kMonsterNoCelebration = 1u << 25;
inline constexpr std::uint32_t kMonsterRemoved = 1u << 30;
// Second flag word (`flags2`).
inline constexpr std::uint32_t kMonsterConfused = 1u << 8;
inline constexpr std::uint32_t kMonsterGroupSpawnRequested = 1u << 22;
inline constexpr std::uint32_t kMonsterNoReserveChange = 1u << 25;

inline constexpr std::uint16_t kNoBehaviour = 0xFFFF;

// The behaviour block: the behaviour code of the definition and its state. For the ambient
// creatures the kind is 0 chicken, 1 deer, 2 soaring, 3 peasant, and the anchors hold, by kind:
// chicken and peasant timer (A) and home (B, C.x); deer last vitality (word), flags (A, bit 0
// spooked), timer (B) and home (C); soaring travel timer (A) and animation timer (B).
struct MonsterBehaviour {
  std::uint16_t kind = kNoBehaviour;
  std::uint16_t word = 0;
  std::int32_t anchor_a = -1;
  std::int32_t anchor_b = -1;
  std::int32_t anchor_c_x = 0;
  std::int32_t anchor_c_y = 0;

  friend bool operator==(const MonsterBehaviour&, const MonsterBehaviour&) = default;
};

inline constexpr std::uint16_t kAmbientDeer = 1;

// Idle stance states (the mode state of a resting monster).
inline constexpr std::uint8_t kStanceRestA = 26;
inline constexpr std::uint8_t kStanceTurnBToA = 27;
inline constexpr std::uint8_t kStanceRestB = 28;
inline constexpr std::uint8_t kStanceTurnAToB = 29;

// What the client is told of a monster after a tick: its pending change code (2: none) with the
// change's two values, its status byte and its presentation fields.
struct MonsterPresentation {
  std::uint8_t change_code = 2;
  std::uint16_t change_word = 0;
  std::uint8_t change_byte = 0;
  std::int8_t status = 0;
  std::array<std::uint8_t, 4> bytes{};
  std::uint16_t word = 0;
  // The appearance's flag byte, kept with the 4-byte value and the word (an artifact switch that
  // shows a remapped appearance sets it to 1).
  std::uint8_t appearance_flag = 0;

  friend bool operator==(const MonsterPresentation&, const MonsterPresentation&) = default;
};

// Modes 11 to 14: the damage states (held, stunned and the two staged ones).
constexpr bool in_damage_state_mode(std::uint8_t mode) noexcept { return mode >= 11 && mode <= 14; }

struct Monster {
  // Absent at creation; a present text stops the engine tick.
  std::optional<std::string> owned_text;
  BodyRecord body;
  MonsterPresentation presentation;
  std::uint64_t index = 0;
  std::uint64_t creation_draw_count = 0;
  std::uint64_t definition_index = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint64_t creation_stamp = 0;
  MonsterBehaviour behaviour;
  std::uint32_t flags = 0;
  std::uint32_t flags2 = 0;
  std::uint32_t flags3 = 0;  // third flag word: 0x80 and 0x1000 block direct fire
  std::uint16_t id = 0;  // 0: a free slot
  std::int16_t speed = 0;
  std::uint16_t terrain_mask = 0;
  std::int16_t team = -1;
  std::int16_t owner = -1;
  std::uint16_t facing = 0;
  std::uint16_t creation_counter = 0;
  std::uint64_t spare_word = 0;  // 0 at creation; its readers give it a role
  std::int16_t altitude = 0;
  std::int16_t area_weight = 0;  // what it counts for when friends and enemies near a point are weighed
  std::uint8_t chance_flag = 0;
  std::uint8_t carried = 0;  // set while an object carries it
  std::uint8_t motion_mode = 1;
  std::uint8_t mode_state = kStanceRestA;
  std::uint8_t ground_passability = 0;
  // The formation bookkeeping of its last group order (no group yet: stamp and slot -1), and
  // the formation its player chose for it.
  std::int16_t group_stamp = -1;
  std::int16_t group_slot = -1;
  std::uint16_t formation_kind = 0;
  std::uint16_t formation_facing = 0;
  std::uint16_t chosen_formation = 0;
  std::uint8_t removal = 0;  // 1 once taken out of play
  std::uint8_t deleted = 0;  // 1 once its slot was freed
  // The mode a held or stunned monster recovers into (0 none), set by fading and cleared by death.
  std::uint8_t recovery_mode = 0;
  // Another record this one is linked to; -1 none. Only an unlinked monster is drawn as a unit.
  std::int64_t link = -1;
  std::uint8_t mirrored = 0;  // non-zero: drawn mirrored, so its key points flip sides
  // The word its projectiles carry for it; an artifact may hand it its own on a first pick-up.
  std::int16_t carrier_word = 0;
  // A timed change of look a map action starts: the state it goes to (5 or 6), ticks done and
  // ticks in all.
  std::uint8_t transition_state = 0;
  std::uint8_t transition_progress = 0;
  std::uint8_t transition_duration = 0;

  friend bool operator==(const Monster&, const Monster&) = default;
};

inline constexpr std::size_t kMonsTagMinSize = 548;
inline constexpr std::size_t kMaxAttacks = 4;
inline constexpr std::size_t kAttackEntrySize = 64;
inline constexpr std::uint64_t kAttackCountOffset = 136;

// One attack entry's raw bytes as the tag stores them.
struct AttackEntry {
  std::array<std::uint8_t, kAttackEntrySize> bytes{};

  friend bool operator==(const AttackEntry&, const AttackEntry&) = default;
};

// A parsed 'mons' tag. Values are the tag's big-endian fields; the ones without a role of their
// own here are named by their byte offset in the tag. The object fields and the name count are
// filled later from the 'obje' tag and the name list.
struct MonsterDefinition {
  std::vector<AttackDefinition> attacks;  // at most 4
  std::vector<std::uint64_t> second_list;  // empty after parsing
  std::vector<std::uint8_t> raw;           // the whole tag, for later field reads
  common::TagId mons_tag_id;
  std::uint32_t flags = 0;
  std::uint16_t word_400 = 0;
  std::uint16_t word_402 = 0;
  std::uint16_t word_8 = 0;
  std::uint16_t word_10 = 0;
  std::uint16_t word_16 = 0;
  std::uint16_t word_18 = 0;
  std::uint16_t word_20 = 0;
  std::uint16_t word_38 = 0;
  std::uint16_t word_44 = 0;
  std::uint16_t word_110 = 0;
  std::uint16_t word_112 = 0;
  std::uint16_t word_120 = 0;
  std::uint16_t word_438 = 0;
  std::array<std::uint8_t, 2> bytes_408{};  // as stored
  std::array<std::uint8_t, 2> bytes_436{};  // as stored
  common::TagId mons_tag_id_copy;
  std::uint32_t flags_copy = 0;
  common::TagId object_tag_id;  // the body's 'obje' tag
  std::uint32_t object_flags = 0;
  // Rest A (also the first sequence), turn A to B, rest B, turn B to A; 0xFFFF none.
  std::array<std::uint16_t, 4> idle_sequences{};
  // The sequence words at 10, 14, 16 and 34.
  std::array<std::uint16_t, 4> further_sequences{};
  std::uint16_t word_42 = 0;
  std::int16_t monster_class = 0;  // 5: neither friend nor foe
  std::uint16_t word_498 = 0;
  std::uint16_t word_500 = 0;
  std::uint16_t object_vitality_base = 0;
  std::uint16_t word_114 = 0;
  std::uint16_t attack_ai_value_base = 0;
  std::uint16_t attack_ai_range = 0;
  std::uint16_t speed = 0;
  std::uint16_t chance_threshold = 0;
  std::uint16_t word_90 = 0;
  std::uint16_t word_130 = 0;
  std::array<std::uint16_t, 8> object_values{};
  std::array<std::uint16_t, 2> object_words{};
  std::int16_t name_counter = -1;
  std::int16_t name_count = 0;
  std::optional<common::TagId> behaviour;          // tag reference at 396
  std::optional<common::TagId> initial_inventory;  // 'prgr' reference at 544
  std::optional<common::TagId> third_reference;    // reference at 520
  std::uint8_t placement_byte = 0;                 // bit 0x10 put on the ground, 0x20 sets flags2 bit 0x8
  std::uint8_t byte_437 = 0;
  // The attack AI's ranges (world units) and first flag byte (0x1 hold after engaging, 0x40).
  // The tag reader leaves them 0: none of the words it reads is known to hold them.
  std::int16_t alert_range = 0;
  std::int16_t search_range = 0;
  std::int16_t close_range = 0;
  std::uint8_t first_flag_byte = 0;
  // 0x1 the same definition needed for grouping, 0x2 no range bonus for height; left 0 likewise.
  std::uint8_t second_flag_byte = 0;

  friend bool operator==(const MonsterDefinition&, const MonsterDefinition&) = default;
};

// Parses a 'mons' tag (as adjusted for the world). A tag shorter than 548 bytes fails with
// "mons {} too short ({} bytes)", code 127 (the code map load reports it with).
EngineResult<MonsterDefinition> read_monster_definition(common::TagId mons_id, common::Bytes tag);

// The big-endian 16-bit field at `offset` of the definition's raw tag; 0 past its end.
std::uint16_t definition_tag_be16(const MonsterDefinition& definition, std::uint64_t offset) noexcept;

// The four idle stance sequences packed as idle_stance_step takes them: rest A in bits 0-15,
// turn A to B in 16-31, rest B in 32-47, turn B to A in 48-63.
std::uint64_t idle_sequence_word(const MonsterDefinition& definition) noexcept;

// One step of the idle stance cycle of a resting monster (mode states 26 to 29), with draws at
// sites 169 and 170 (and 318 for the new sequence's start frame). The failure of starting a
// sequence is returned unchanged.
EngineResult<void> idle_stance_step(Monster& monster, std::uint64_t idle_sequences, std::span<const SequenceEntry> table,
                                    EngineRng rng);

// Names of units travel in 18-byte Mac Roman fields: at most 17 bytes, the rest zero.
using NameField = std::array<std::uint8_t, 18>;
NameField name_to_field(std::string_view text);
// The bytes up to the first zero (all 18 without one), decoded.
std::string name_from_field(const NameField& field);

}  // namespace tamarack::sim
