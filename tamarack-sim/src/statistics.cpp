#include "tamarack/sim/statistics.hpp"

namespace tamarack::sim {

// Completed by the statistics code (rows, kills and team credit); records nothing until then.
void record_monster_statistic(EngineWorld&, const MonsterStatistic&) {}

}  // namespace tamarack::sim
