#include "tamarack/sim/monster_modes.hpp"

#include <fmt/format.h>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/damage_states.hpp"
#include "tamarack/sim/object_sequence.hpp"

namespace tamarack::sim {
namespace {

constexpr std::int32_t kHeldAttackFirstVersion = 1501;
constexpr std::int32_t kStunKeepsSequenceVersion = 1511;
constexpr std::uint32_t kModeEightWithoutAttacksSite = 257;
constexpr std::uint32_t kRandomStart = kSequenceRandomFrame | kSequenceRandomTickPhase;
constexpr std::uint8_t kIdleModeValue = 26;

constexpr std::uint32_t kModeLeftFlags = 0xFFFDFF5F;  // clears flags bits 5, 7 and 17
constexpr std::uint32_t kResetFlagsKeep = 0xDE7E7FE0;
constexpr std::uint32_t kResetFlagsSet = 0x8000;
constexpr std::uint32_t kResetFlags2Keep = 0xF7FF7DDF;

// The 'mons' word at `offset` when the tag holds it whole, else 0.
std::uint16_t tag_sequence_word(const MonsterDefinition& definition, std::uint64_t offset) {
  return definition.raw.size() >= offset + 2 ? definition_tag_be16(definition, offset) : 0;
}

struct ModeSequence {
  std::uint32_t sequence = kNoSequenceWord;
  std::int32_t speed = kNormalTickScale;
  bool random_start = false;
  std::uint32_t extra_flags2 = 0;
};

}  // namespace

DefinitionSequences definition_sequences(const MonsterDefinition& d) noexcept {
  DefinitionSequences s;
  s.sequence_1 = definition_tag_be16(d, 8);
  s.sequence_4 = definition_tag_be16(d, 10);
  s.sequence_6 = definition_tag_be16(d, 14);
  s.sequence_5 = definition_tag_be16(d, 16);
  s.sequence_9 = definition_tag_be16(d, 18);
  s.sequence_11 = definition_tag_be16(d, 20);
  s.sequence_4_19 = definition_tag_be16(d, 34);
  s.sequence_4_20 = definition_tag_be16(d, 42);
  return s;
}

// Completed by the attack AI's reader of the definition fields.
DefinitionTraits definition_traits(const MonsterDefinition&) noexcept { return DefinitionTraits{}; }

std::uint16_t attack_height_class(const AttackAiState* record) noexcept {
  if (record == nullptr) return kHeightLevel;
  const std::int16_t h = record->height;
  if (h > 4095) return kHeightAbove;
  if (h < -1024) return kHeightBelow;
  return kHeightLevel;
}

SequenceCandidates attack_sequence_candidates(const AttackDefinition& attack, std::uint16_t height_class) noexcept {
  const auto gather = [&attack](std::uint16_t cls) {
    SequenceCandidates out;
    for (const AttackSequencePair& pair : attack.pairs) {
      if (pair.sequence != -1 && (pair.mask & cls) != 0) out.sequences[out.count++] = pair.sequence;
    }
    return out;
  };
  SequenceCandidates out = gather(height_class);
  if (out.count == 0 && height_class != kHeightLevel) out = gather(kHeightLevel);
  if (out.count == 0) {
    out.sequences[0] = 0;
    out.count = 1;
  }
  return out;
}

void reset_mode_flags(Monster& monster) noexcept {
  monster.flags = (monster.flags & kResetFlagsKeep) | kResetFlagsSet;
  monster.flags2 &= kResetFlags2Keep;
}

EngineResult<ModeStart> hook_monster_attack(EngineHookContext& context, MonsterActionState& state, std::uint8_t mode,
                                            std::uint8_t source, std::uint8_t value) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  const MonsterDefinition& definition = monster_definition(world, i);
  const DefinitionSequences sequences = definition_sequences(definition);
  const DefinitionTraits traits = definition_traits(definition);
  // Copied now: what the effects and lookups below do may add definitions to the world.
  const common::TagId mons_id = definition.mons_tag_id;
  const std::uint32_t definition_flags = definition.flags;
  const bool has_attacks = !definition.attacks.empty();
  const std::uint16_t word_22 = tag_sequence_word(definition, 22);
  const std::uint16_t word_26 = tag_sequence_word(definition, 26);
  const std::uint16_t word_40 = tag_sequence_word(definition, 40);

  if (mode != 4) context.monster_record().body.object_flags &= ~bit(23);
  if (mode != 11) context.monster_record().flags2 &= ~bit(24);

  // The special states: their countdown and the effect they start with.
  switch (mode) {
    case 11: {
      Monster& m = context.monster_record();
      m.flags &= ~bit(26);
      if (traits.mode_11_word == 0) m.flags |= bit(26);
      if (auto spawned = spawn_effect_group(context, state, common::TagId("inhs")); !spawned) {
        return std::unexpected(spawned.error());
      }
      if ((traits.mode_11_flags & 0x04) == 0) state.countdown = 75;
      break;
    }
    case 12:
      state.countdown = 1590;
      break;
    case 13:
      if ((context.monster_record().flags2 & bit(25)) == 0) {
        if (auto spawned = spawn_effect_group(context, state, common::TagId("inss")); !spawned) {
          return std::unexpected(spawned.error());
        }
      }
      state.countdown = 45;
      break;
    case 14:
      if (auto spawned = spawn_effect_group(context, state, common::TagId("inps")); !spawned) {
        return std::unexpected(spawned.error());
      }
      state.countdown = 30;
      break;
    default:
      break;
  }

  std::uint8_t new_value = source == 0 ? 0 : source == 1 ? context.monster_record().mode_state : value;
  if (mode == 1) new_value = kIdleModeValue;
  if (mode == 5 || mode == 6) new_value = 0;

  const std::uint8_t current_mode = context.monster_record().motion_mode;
  const std::uint8_t current_sequence = context.monster_record().body.sequence_index;
  ModeSequence chosen;
  std::uint16_t attack_word = 0;
  switch (mode) {
    case 1:
      chosen.sequence = sequences.sequence_1;
      chosen.speed = 768 + static_cast<std::int32_t>(engine_random(context.rng, 62) >> 9);
      chosen.random_start = true;
      break;
    case 2: {
      const std::uint32_t r = engine_random(context.rng, 63);
      chosen.sequence = word_26;
      chosen.speed = 256 + static_cast<std::int32_t>(r >> 8);
      break;
    }
    case 3: {
      const std::uint32_t r = engine_random(context.rng, 64);
      chosen.sequence = word_40;
      chosen.speed = 256 + static_cast<std::int32_t>(r >> 8);
      break;
    }
    case 4:
    case 7: {
      std::uint16_t variant = kNoSequenceWord;
      if (new_value == 19) variant = sequences.sequence_4_19;
      if (new_value == 20) variant = sequences.sequence_4_20;
      chosen.sequence = variant != kNoSequenceWord ? variant : sequences.sequence_4;
      chosen.random_start = true;
      break;
    }
    case 5:
      chosen.sequence = sequences.sequence_5;
      chosen.random_start = true;
      break;
    case 6:
      chosen.sequence = sequences.sequence_6;
      chosen.random_start = true;
      break;
    case 8: {
      const auto index = static_cast<std::int16_t>(static_cast<std::int8_t>(new_value));
      auto attack = get_monster_attack_definition(world, i, static_cast<std::uint16_t>(index));
      if (!attack) return std::unexpected(attack.error());
      const auto without_attacks = [&mons_id] {
        return EngineError{fmt::format("mons {}: mode 8 without attacks", common::fourcc_display(mons_id)),
                           kModeEightWithoutAttacksSite};
      };
      if (attack->kind == kAttackKindEmpty) return std::unexpected(without_attacks());
      const AttackAiState* record = attack_ai_record(world, i);
      if (index == kHeldObjectAttack && record != nullptr && record->object_in_hand != -1 &&
          world.gameplay_version >= kHeldAttackFirstVersion && has_attacks) {
        const auto held = held_object_definition_bytes(world, record->object_in_hand);
        if (held && common::be_or_zero<std::uint32_t>(*held, 4) == 0xFFFFFFFFu) {
          attack = get_monster_attack_definition(world, i, 0);
          if (!attack) return std::unexpected(attack.error());
          if (attack->kind == kAttackKindEmpty) return std::unexpected(without_attacks());
        }
      }
      const SequenceCandidates candidates = attack_sequence_candidates(*attack, attack_height_class(record));
      const std::uint32_t r = engine_random(context.rng, 61);
      chosen.sequence = static_cast<std::uint16_t>(candidates.sequences[r % candidates.count]);
      attack_word = attack->word;
      break;
    }
    case 9:
      chosen.sequence = sequences.sequence_9;
      break;
    case 10:
      chosen.sequence = word_22;
      break;
    case 11:
      if (current_mode == 13) {
        chosen.sequence = current_sequence;
        chosen.extra_flags2 = bit(24);
      } else {
        chosen.sequence = sequences.sequence_11;
      }
      break;
    case 12:
      chosen.sequence = current_mode == 13 && world.gameplay_version >= kStunKeepsSequenceVersion ? current_sequence
                                                                                                  : sequences.sequence_11;
      break;
    case 13:
      chosen.sequence = current_sequence;
      break;
    default:  // 14 and 15
      chosen.sequence = sequences.sequence_11;
      break;
  }

  {
    Monster& m = context.monster_record();
    const std::uint32_t before = m.flags;
    m.flags2 |= chosen.extra_flags2;
    m.flags &= ~bit(17);
    bool reset = (before & bit(24)) != 0;
    if (mode >= 1 && mode <= 3) {
      if (mode == 2) m.flags |= bit(25);
      m.flags2 &= ~bit(20);
      m.flags &= kModeLeftFlags;
      reset = true;
    } else if (mode == 8) {
      m.flags = before & kModeLeftFlags;
      m.flags2 &= ~bit(20);
    }
    if (reset) {
      reset_mode_flags(m);
      AttackAiState& record = attack_ai_state_mut(world, i);
      record.target = -1;
      record.target_data = 0;
    }
  }
  if (mode == 8) state.attack_word = attack_word;

  ModeStart start;
  {
    Monster& m = context.monster_record();
    m.motion_mode = mode;
    m.mode_state = new_value;
    m.body.motion_value_a = 0;
    m.body.motion_value_b = 0;
    if (chosen.sequence == kNoSequenceWord) chosen.sequence = sequences.sequence_1;
    if (chosen.sequence != kNoSequenceWord) {
      const std::uint8_t before = m.body.sequence_index;
      const std::span<const SequenceEntry> table = sequence_table_entry(world, m.body.collection_id);
      if (auto set = set_object_sequence_at(m.body, table, chosen.sequence, chosen.speed,
                                            chosen.random_start ? kRandomStart : 0, context.rng);
          !set) {
        return std::unexpected(set.error());
      }
      start.sequence_changed = chosen.sequence != before;
      if (start.sequence_changed) {
        start.frame_a = m.body.ticks_per_frame;
        start.frame_b = m.body.tick_phase;
      }
    }
    if ((definition_flags & bit(14)) != 0) {
      if (mode == 4 || mode == 5) {
        m.body.object_flags &= ~bit(10);
      } else {
        m.body.object_flags |= bit(10);
      }
    }
  }

  EngineResult<void> faded;
  if (mode == 11) {
    Monster& m = context.monster_record();
    if (m.body.fade_byte != 0) {
      m.flags |= bit(26);
      faded = fade_object(world, i, 0, 75);
    }
  } else if (mode == 13) {
    context.monster_record().body.tick_phase = 0;
    faded = fade_object(world, i, 1, 45);
  } else if (mode == 14) {
    faded = fade_object(world, i, 2, 30);
  }
  if (!faded) return std::unexpected(faded.error());
  return start;
}

}  // namespace tamarack::sim
