#pragma once
// The fifteen modes of a monster and the set-mode hook that enters one: the sequence the
// definition gives for the mode, at its speed (drawn for modes 1, 2 and 3), an attack's sequence
// drawn among those that suit the target's height, and the flags that belong to the mode left.

#include <array>
#include <cstddef>
#include <cstdint>

#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_hooks.hpp"

namespace tamarack::sim {

inline constexpr std::uint16_t kNoSequenceWord = 0xFFFF;

// The sequence words a definition names for its modes (0xFFFF none): standing (1), walking (4)
// with its variants 19 and 20, turning (5), standing ready (6), blocking (9) and the special
// states (11 to 15). Read from the 'mons' words at 8, 10, 34, 42, 16, 14, 18 and 20.
struct DefinitionSequences {
  std::uint16_t sequence_1 = kNoSequenceWord;
  std::uint16_t sequence_4 = kNoSequenceWord;
  std::uint16_t sequence_4_19 = kNoSequenceWord;
  std::uint16_t sequence_4_20 = kNoSequenceWord;
  std::uint16_t sequence_5 = kNoSequenceWord;
  std::uint16_t sequence_6 = kNoSequenceWord;
  std::uint16_t sequence_9 = kNoSequenceWord;
  std::uint16_t sequence_11 = kNoSequenceWord;
};

DefinitionSequences definition_sequences(const MonsterDefinition& definition) noexcept;

// The behaviour bytes of a definition that the hooks read: tracking (bit 0 read by next_mode,
// bit 2 keeps a tracked target, bit 6 stands ready at range), approach (bit 3 read by
// next_mode, bit 6 stands ready near, bit 7 a block delay from the tag), pursuit (bit 2), the
// mode-11 flag byte (bit 2 keeps the countdown) and word, the rule word (bits 29 and 31 end the
// walking variant 19) and the two range words. They are the attack AI's definition fields and
// read 0 until its reader brings them.
struct DefinitionTraits {
  std::uint8_t tracking = 0;
  std::uint8_t approach = 0;
  std::uint8_t pursuit = 0;
  std::uint8_t mode_11_flags = 0;
  std::uint16_t mode_11_word = 0;
  std::uint32_t rule_word = 0;
  std::int16_t range_a = 0;
  std::int16_t range_b = 0;
};

DefinitionTraits definition_traits(const MonsterDefinition& definition) noexcept;

// Height classes of an attack's sequences.
inline constexpr std::uint16_t kHeightLevel = 1;
inline constexpr std::uint16_t kHeightBelow = 2;
inline constexpr std::uint16_t kHeightAbove = 4;

// The class of the target's height word: level from -1024 to 4095, above over 4095, below under
// -1024; level without a record.
std::uint16_t attack_height_class(const AttackAiState* record) noexcept;

struct SequenceCandidates {
  std::array<std::int16_t, 4> sequences{};
  std::size_t count = 0;
};

// The attack's sequences (not -1) whose masks share a bit with the class, in pair order; an empty
// list of a class other than level takes the level list instead, and an empty level list is the
// single sequence 0.
SequenceCandidates attack_sequence_candidates(const AttackDefinition& attack, std::uint16_t height_class) noexcept;

// The reset of a monster's flags that leaving a mode under attack (or a fresh start of modes 1
// to 3) makes.
void reset_mode_flags(Monster& monster) noexcept;

// Enters `mode` (1 to 15): see EngineHooks::hook_monster_attack. Draws at 62 (mode 1), 63
// (mode 2), 64 (mode 3) and 61 (mode 8), and those of starting the sequence.
EngineResult<ModeStart> hook_monster_attack(EngineHookContext& context, MonsterActionState& state, std::uint8_t mode,
                                            std::uint8_t source, std::uint8_t value);

}  // namespace tamarack::sim
