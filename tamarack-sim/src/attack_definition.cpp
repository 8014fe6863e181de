#include "tamarack/sim/attack_definition.hpp"

#include <algorithm>
#include <optional>

namespace tamarack::sim {

namespace {

// Where each word of the block lies. The switch sense, the height terms, the target flags and
// the charge rule have no place in the block: they take their neutral values (usable while
// nothing is consumed, no height bonus, no target rule, no charge rule).
struct AttackBlockOffsets {
  std::uint64_t flags = 0;
  std::uint64_t skip_chance = 2;
  std::uint64_t projectile_id = 4;
  std::uint64_t minimum_range = 8;
  std::uint64_t maximum_range = 10;
  std::uint64_t first_pair = 12;  // four (mask, sequence) pairs, 8 bytes apart
  std::uint64_t pair_stride = 8;
  std::uint64_t word = 40;
  std::uint64_t shot_step = 44;
  std::uint64_t velocity_factor = 46;
  std::uint64_t velocity_factor_spread = 48;
  std::uint64_t inaccuracy = 50;
  std::uint64_t recovery = 52;
  std::uint64_t recovery_skill_step = 54;
  std::uint64_t accuracy_skill_step = 56;
  std::uint64_t ammunition_cost = 58;
  std::uint64_t flags2 = 60;
  std::optional<std::uint64_t> switch_sense;
  std::optional<std::uint64_t> height_terms;
  std::optional<std::uint64_t> target_flags;
  std::optional<std::uint64_t> charge_needed;
};
constexpr AttackBlockOffsets kAttackBlockAt{};

AttackDefinition attack_definition_from_block(common::Bytes block) {
  const AttackBlockOffsets& at = kAttackBlockAt;
  const auto u16 = [&block](std::uint64_t o) { return common::be_or_zero<std::uint16_t>(block, o); };
  const auto i16 = [&block](std::uint64_t o) { return common::be_or_zero<std::int16_t>(block, o); };
  AttackDefinition a;
  a.flags = u16(at.flags);
  a.skip_chance = u16(at.skip_chance);
  a.minimum_range = i16(at.minimum_range);
  a.maximum_range = i16(at.maximum_range);
  for (std::uint64_t k = 0; k < a.pairs.size(); ++k) {
    const std::uint64_t o = at.first_pair + at.pair_stride * k;
    a.pairs[k] = AttackSequencePair{u16(o), i16(o + 2)};
  }
  a.word = u16(at.word);
  a.shot_step = i16(at.shot_step);
  a.velocity_factor = i16(at.velocity_factor);
  a.velocity_factor_spread = i16(at.velocity_factor_spread);
  a.inaccuracy = i16(at.inaccuracy);
  a.recovery = i16(at.recovery);
  a.recovery_skill_step = i16(at.recovery_skill_step);
  a.accuracy_skill_step = i16(at.accuracy_skill_step);
  a.ammunition_cost = i16(at.ammunition_cost);
  a.flags2 = u16(at.flags2);
  if (at.switch_sense) a.switch_sense = i16(*at.switch_sense);
  if (at.height_terms) a.height_terms = {i16(*at.height_terms), i16(*at.height_terms + 2)};
  if (at.target_flags) a.target_flags = static_cast<std::uint8_t>(u16(*at.target_flags) >> 8);
  if (at.charge_needed) a.charge_needed = i16(*at.charge_needed);
  const std::uint32_t reference = common::be_or_zero<std::uint32_t>(block, at.projectile_id);
  a.projectile_id = common::TagId::from_be(reference);
  a.kind = reference != 0 && reference != 0xFFFFFFFFu ? kAttackKindProjectile : kAttackKindPlain;
  return a;
}

}  // namespace

EngineResult<AttackDefinition> parse_attack_definition(common::Bytes tag, std::uint64_t offset) {
  const auto block = common::sub_bytes(tag, offset, kAttackBlockSize);
  if (!block) return std::unexpected(EngineError{"mons too short", kAttackBlockShortSite});
  return attack_definition_from_block(*block);
}

AttackDefinition parse_attack_definition_padded(common::Bytes tag, std::uint64_t offset) {
  std::array<std::uint8_t, kAttackBlockSize> block{};
  if (offset < tag.size()) {
    const std::uint64_t n = std::min<std::uint64_t>(kAttackBlockSize, tag.size() - offset);
    std::copy_n(tag.begin() + static_cast<std::ptrdiff_t>(offset), n, block.begin());
  }
  return attack_definition_from_block(common::Bytes(block.data(), block.size()));
}

EngineResult<std::vector<AttackDefinition>> decode_monster_attacks(common::Bytes tag, std::int16_t count) {
  std::vector<AttackDefinition> out;
  const std::int16_t n = std::clamp<std::int16_t>(count, 0, kMostAttacks);
  out.reserve(static_cast<std::size_t>(n));
  for (std::int16_t k = 0; k < n; ++k) {
    auto parsed = parse_attack_definition(tag, kFirstAttackBlockOffset + kAttackBlockStride * static_cast<std::uint64_t>(k));
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    out.push_back(*parsed);
  }
  return out;
}

}  // namespace tamarack::sim
