#include "tamarack/sim/monster.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/common/mac_roman.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/projectile_support.hpp"
#include "tamarack/sim/tag_ref.hpp"

namespace tamarack::sim {
namespace {

using common::be_or_zero;

constexpr std::uint16_t kNoStance = 0xFFFF;
constexpr std::uint32_t kStanceFlags = kSequenceRestart | kSequenceRandomFrame;

std::uint16_t be16(common::Bytes tag, std::uint64_t offset) { return be_or_zero<std::uint16_t>(tag, offset); }

// Starts `sequence` on the monster's body (set_object_sequence with the table's entry, entry 0
// for an index past the table).
EngineResult<void> start_stance_sequence(Monster& monster, std::span<const SequenceEntry> table, std::uint32_t sequence,
                                         std::int32_t tick_scale, EngineRng rng) {
  return set_object_sequence_at(monster.body, table, sequence, tick_scale, kStanceFlags, rng);
}

}  // namespace

EngineResult<MonsterDefinition> read_monster_definition(common::TagId mons_id, common::Bytes tag) {
  if (tag.size() < kMonsTagMinSize) {
    return std::unexpected(EngineError{
        fmt::format("mons {} too short ({} bytes)", common::fourcc_display(mons_id), tag.size()), kMonsTooShortSite});
  }
  auto decoded = decode_monster_tag(mons_id, tag, {});
  if (!decoded) return decoded;
  MonsterDefinition& d = *decoded;
  d.mons_tag_id_copy = mons_id;
  d.flags_copy = d.flags;
  d.object_tag_id = read_tag_id(tag, 132);
  d.idle_sequences = {be16(tag, 8), be16(tag, 28), be16(tag, 30), be16(tag, 32)};
  d.further_sequences = {be16(tag, 10), be16(tag, 14), be16(tag, 16), be16(tag, 34)};
  d.word_42 = be16(tag, 42);
  d.monster_class = be_or_zero<std::int16_t>(tag, 438);
  d.word_498 = be16(tag, 498);
  d.word_500 = be16(tag, 500);
  d.word_114 = be16(tag, 114);
  d.attack_ai_value_base = be16(tag, 116);
  d.attack_ai_range = be16(tag, 118);
  d.speed = be16(tag, 126);
  d.chance_threshold = be16(tag, 128);
  d.word_90 = be16(tag, 90);
  d.word_130 = be16(tag, 130);
  d.behaviour = read_tag_ref(tag, 396);
  d.initial_inventory = read_tag_ref(tag, 544);
  d.third_reference = read_tag_ref(tag, 520);
  d.placement_byte = tag[409];
  d.byte_437 = tag[437];
  return decoded;
}

std::uint16_t definition_tag_be16(const MonsterDefinition& definition, std::uint64_t offset) noexcept {
  return be_or_zero<std::uint16_t>(definition.raw, offset);
}

std::uint64_t idle_sequence_word(const MonsterDefinition& definition) noexcept {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 4; ++i) word |= std::uint64_t{definition.idle_sequences[i]} << (16 * i);
  return word;
}

EngineResult<void> idle_stance_step(Monster& monster, std::uint64_t idle_sequences, std::span<const SequenceEntry> table,
                                    EngineRng rng) {
  const auto stance = [idle_sequences](unsigned i) { return static_cast<std::uint16_t>(idle_sequences >> (16 * i)); };
  const std::uint16_t rest_a = stance(0);
  const std::uint16_t turn_a_to_b = stance(1);
  const std::uint16_t rest_b = stance(2);
  const std::uint16_t turn_b_to_a = stance(3);
  const std::uint8_t flags = monster.body.sequence_flags;

  std::uint8_t next_state = 0;
  std::uint16_t next_sequence = kNoStance;
  switch (monster.mode_state) {
    case kStanceTurnBToA:
      if ((flags & kSequenceFinished) == 0) return {};
      next_state = kStanceRestA;
      next_sequence = rest_a;
      break;
    case kStanceTurnAToB:
      if ((flags & kSequenceFinished) == 0) return {};
      next_state = kStanceRestB;
      next_sequence = rest_b;
      break;
    case kStanceRestA:
    case kStanceRestB: {
      if ((flags & kSequenceEndReached) == 0) return {};
      const std::uint32_t r = engine_random(rng, 169);
      if (rest_b == kNoStance || r >= 0x4000) {
        // Replay the current sequence at 3 to 3.5 times its ticks per frame.
        const std::uint32_t r2 = engine_random(rng, 170);
        return start_stance_sequence(monster, table, monster.body.sequence_index,
                                     static_cast<std::int32_t>(0x300 | (r2 >> 9)), rng);
      }
      if (monster.mode_state == kStanceRestA) {
        next_state = kStanceTurnAToB;
        next_sequence = turn_a_to_b;
      } else {
        next_state = kStanceTurnBToA;
        next_sequence = turn_b_to_a;
      }
      break;
    }
    default:
      return {};
  }
  monster.mode_state = next_state;
  if (next_sequence == kNoStance) {
    monster.body.model_state = kModelStateNoSequence;
    return {};
  }
  return start_stance_sequence(monster, table, next_sequence, kNormalTickScale, rng);
}

NameField name_to_field(std::string_view text) {
  NameField field{};
  const std::vector<std::uint8_t> bytes = common::mac_roman_encode(text);
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), field.size() - 1), field.begin());
  return field;
}

std::string name_from_field(const NameField& field) {
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return common::mac_roman_decode(std::span<const std::uint8_t>(field.begin(), end));
}

}  // namespace tamarack::sim
