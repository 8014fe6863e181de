#include "tamarack/sim/monster_removal.hpp"

#include "tamarack/common/bytes.hpp"

namespace tamarack::sim {

std::uint16_t MonsterMapRecord::word() const noexcept { return common::be_or_zero<std::uint16_t>(common::Bytes(marker.extra), 26); }

MonsterMapRecord find_monster_map_record(const EngineWorld&, std::uint64_t) { return {}; }

EngineResult<void> release_monster_references(EngineHookContext&) { return {}; }

EngineResult<void> delete_monster(EngineHookContext&) { return {}; }

EngineResult<void> kill_monster(EngineHookContext&, const MonsterMapRecord&) { return {}; }

}  // namespace tamarack::sim
