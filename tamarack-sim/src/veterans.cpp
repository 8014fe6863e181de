#include "tamarack/sim/veterans.hpp"

#include <algorithm>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/heap_sort.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/world_queries.hpp"

namespace tamarack::sim {
namespace {

bool owned_by_side(const MonsterInitializer& veteran, std::span<const PlayerSlot> slots, const PlayerSlot& player) {
  if (veteran.player_id == player.player_id) return true;
  return std::any_of(slots.begin(), slots.end(), [&](const PlayerSlot& s) {
    return s.player_id == veteran.player_id && s.team == player.team;
  });
}

}  // namespace

std::optional<TakenVeteran> take_veteran(std::vector<VeteranEntry>& veterans, std::uint8_t enabled,
                                         common::TagId unit_tag, common::TagId mons_tag, std::int16_t player,
                                         std::span<const PlayerSlot> slots, const SimTagSource& source) {
  if (player == -1 || enabled == 0 || player < 0 || static_cast<std::size_t>(player) >= slots.size() ||
      veterans.empty()) {
    return std::nullopt;
  }
  const PlayerSlot& slot = slots[static_cast<std::size_t>(player)];
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < veterans.size(); ++i) {
    const VeteranEntry& entry = veterans[i];
    const MonsterInitializer& v = entry.initializer;
    if (entry.used != 0 || (v.unit_tag != unit_tag && v.monster_tag != mons_tag)) continue;
    if (best && v.experience <= veterans[*best].initializer.experience) continue;
    if (!owned_by_side(v, slots, slot)) continue;
    if (!source.fetch(kClassUnit, v.unit_tag) || !source.fetch(kClassMonster, v.monster_tag)) continue;
    best = i;
  }
  if (!best) return std::nullopt;
  veterans[*best].used = 1;
  return TakenVeteran{*best, veterans[*best].initializer};
}

void merge_veterans(std::vector<VeteranEntry>& veterans, std::span<const std::optional<MonsterInitializer>> new_veterans) {
  std::vector<MonsterInitializer> merged = retained_named_entries(veterans);
  for (const auto& veteran : new_veterans) {
    if (!veteran) break;
    merged.push_back(*veteran);
    if (merged.size() >= kMaxVeterans) break;
  }
  heap_sort(std::span<MonsterInitializer>(merged), [](const MonsterInitializer& a, const MonsterInitializer& b) {
    return math::wrap_sub_i32(a.experience, b.experience);
  });
  veterans.clear();
  veterans.reserve(merged.size());
  for (MonsterInitializer& m : merged) veterans.push_back(VeteranEntry{std::move(m), 0});
}

}  // namespace tamarack::sim
