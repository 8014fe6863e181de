#include "tamarack/sim/attack_definition.hpp"

#include <algorithm>

namespace tamarack::sim {

EngineResult<AttackDefinition> parse_attack_definition(common::Bytes tag, std::uint64_t offset) {
  const auto block = common::sub_bytes(tag, offset, kAttackBlockSize);
  if (!block) return std::unexpected(EngineError{"mons too short", kAttackBlockShortSite});
  const auto u16 = [&block](std::uint64_t at) { return common::be_or_zero<std::uint16_t>(*block, at); };
  const auto i16 = [&block](std::uint64_t at) { return common::be_or_zero<std::int16_t>(*block, at); };
  AttackDefinition a;
  a.flags = u16(0);
  a.skip_chance = u16(2);
  a.spare_word = u16(8);
  a.range = i16(10);
  for (std::uint64_t k = 0; k < a.pairs.size(); ++k) {
    a.pairs[k] = AttackSequencePair{u16(12 + 8 * k), i16(14 + 8 * k)};
  }
  a.word = u16(40);
  a.shot_step = i16(44);
  a.velocity_factor = i16(46);
  a.velocity_factor_spread = i16(48);
  a.inaccuracy = i16(50);
  a.recovery = i16(52);
  a.recovery_skill_step = i16(54);
  a.accuracy_skill_step = i16(56);
  a.ammunition_cost = i16(58);
  a.flags2 = u16(60);
  const std::uint32_t reference = common::be_or_zero<std::uint32_t>(*block, 4);
  a.projectile = common::TagId::from_be(reference);
  a.has_projectile = reference != 0 && reference != 0xFFFFFFFFu ? 1 : 0;
  return a;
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
