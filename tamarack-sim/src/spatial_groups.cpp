#include "tamarack/sim/spatial_groups.hpp"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_geometry.hpp"

namespace tamarack::sim {

namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

constexpr std::uint32_t kSkipGrouping = 0x10;
constexpr std::int16_t kNeutralClass = 5;
constexpr std::size_t kGrowthLimit = 126;
constexpr std::size_t kMaxListedGroups = 16;
constexpr std::int32_t kJoinDistance = 768;

std::size_t facing_index(std::uint16_t facing) {
  return ((static_cast<std::uint32_t>(facing) + 32u) >> 6) & 1023u;
}

std::int32_t block_origin(std::int32_t coordinate, std::int32_t cells) {
  if (coordinate < 512) return 0;
  if ((coordinate >> 9) > cells - 2) return cells - 3;
  return (coordinate >> 9) - 1;
}

std::int16_t low_word(std::int32_t v) { return static_cast<std::int16_t>(v); }
std::int16_t high_word(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(v) >> 16); }

SpatialGroup group_figures(const EngineWorld& engine, std::vector<std::uint64_t> members) {
  const Monster& seed = engine.monsters.at(members.front());
  const MonsterDefinition& definition = engine.definitions.at(seed.definition_index);
  const auto& trig = math::trig_tables();
  std::int32_t sx = 0, sy = 0, sa = 0, sb = 0, scos = 0, ssin = 0;
  for (const std::uint64_t i : members) {
    const Monster& m = engine.monsters.at(i);
    sx = wrap_add_i32(sx, m.x);
    sy = wrap_add_i32(sy, m.y);
    sa = wrap_add_i32(sa, low_word(m.body.motion_value_a));
    sb = wrap_add_i32(sb, high_word(m.body.motion_value_a));
    scos = wrap_add_i32(scos, trig.cosine[facing_index(m.facing)]);
    ssin = wrap_add_i32(ssin, trig.sine[facing_index(m.facing)]);
  }
  const auto count = static_cast<std::int32_t>(members.size());
  SpatialGroup g;
  g.definition_index = seed.definition_index;
  g.x = sx / count;
  g.y = sy / count;
  g.motion_a = static_cast<std::int16_t>(sa / count);
  g.motion_b = static_cast<std::int16_t>(sb / count);
  g.team = seed.team;
  std::int32_t spread = std::numeric_limits<std::int32_t>::min();
  for (const std::uint64_t i : members) {
    const Monster& m = engine.monsters.at(i);
    spread = std::max({spread, wrap_sub_i32(g.x, m.x), wrap_sub_i32(m.x, g.x), wrap_sub_i32(g.y, m.y), wrap_sub_i32(m.y, g.y)});
  }
  g.spread = static_cast<std::int16_t>(spread);
  g.facing = static_cast<std::uint16_t>(math::sim_arctan2(scos, ssin));
  g.weight = static_cast<std::int16_t>(wrap_mul_i32(definition.word_498, count));
  g.size = static_cast<std::int16_t>(definition.word_500);
  g.members = std::move(members);
  return g;
}

bool groups_near(const SpatialGroup& a, const SpatialGroup& b) {
  const std::int32_t reach = std::int32_t{a.spread} + b.spread;
  const auto bound = static_cast<std::uint32_t>(wrap_add_i32(reach, 2047));
  if (bound >= 65536u) return reach >= 63489;
  const std::int32_t dx = wrap_sub_i32(a.x, b.x);
  const std::int32_t dy = wrap_sub_i32(a.y, b.y);
  const auto d2 = static_cast<std::uint32_t>(wrap_add_i32(wrap_mul_i32(dx, dx), wrap_mul_i32(dy, dy)));
  return d2 <= static_cast<std::uint32_t>(wrap_mul_i32(wrap_add_i32(reach, 2047), wrap_add_i32(reach, 2048)));
}

bool members_touch(const EngineWorld& engine, const SpatialGroup& a, const SpatialGroup& b) {
  for (const std::uint64_t p : a.members) {
    const Monster& mp = engine.monsters.at(p);
    for (const std::uint64_t q : b.members) {
      const Monster& mq = engine.monsters.at(q);
      const std::int32_t dx = std::abs(wrap_sub_i32(mp.x, mq.x));
      const std::int32_t dy = std::abs(wrap_sub_i32(mp.y, mq.y));
      if (std::max(dx, dy) + (std::min(dx, dy) >> 1) < kJoinDistance) return true;
    }
  }
  return false;
}

ClusterLead cluster_figures(const std::vector<SpatialGroup>& groups, const std::vector<std::size_t>& listed) {
  const SpatialGroup& lead = groups[listed.front()];
  const auto& trig = math::trig_tables();
  std::int32_t sw = 0, sx = 0, sy = 0, sa = 0, sb = 0, scos = 0, ssin = 0, count = 0;
  for (const std::size_t k : listed) {
    const SpatialGroup& g = groups[k];
    const std::int32_t w = static_cast<std::uint16_t>(g.weight);
    sw = wrap_add_i32(sw, w);
    sx = wrap_add_i32(sx, wrap_mul_i32(w, g.x));
    sy = wrap_add_i32(sy, wrap_mul_i32(w, g.y));
    sa = wrap_add_i32(sa, wrap_mul_i32(w, g.motion_a));
    sb = wrap_add_i32(sb, wrap_mul_i32(w, g.motion_b));
    scos = wrap_add_i32(scos, wrap_mul_i32(w, trig.cosine[facing_index(g.facing)]));
    ssin = wrap_add_i32(ssin, wrap_mul_i32(w, trig.sine[facing_index(g.facing)]));
    count = wrap_add_i32(count, static_cast<std::int32_t>(g.members.size()));
  }
  ClusterLead out;
  out.first_member = lead.members.front();
  out.team = lead.team;
  out.weight = static_cast<std::int16_t>(sw);
  out.monster_count = static_cast<std::int16_t>(count);
  if (sw == 0) return out;
  out.x = sx / sw;
  out.y = sy / sw;
  out.motion_a = static_cast<std::int16_t>(sa / sw);
  out.motion_b = static_cast<std::int16_t>(sb / sw);
  out.facing = static_cast<std::uint16_t>(math::sim_arctan2(scos, ssin));
  std::int32_t reach = std::numeric_limits<std::int32_t>::min();
  std::int32_t reach_plus_size = std::numeric_limits<std::int32_t>::min();
  for (const std::size_t k : listed) {
    const SpatialGroup& g = groups[k];
    const std::int32_t d = rounded_distance(wrap_sub_i32(g.x, out.x), wrap_sub_i32(g.y, out.y));
    reach = std::max(reach, d + g.spread);
    reach_plus_size = std::max(reach_plus_size, d + g.size);
  }
  out.reach = static_cast<std::int16_t>(reach);
  out.reach_plus_size = static_cast<std::int16_t>(reach_plus_size);
  return out;
}

// The monsters of a block of cells: from an active grid in its own order; otherwise gathered
// from the monster list and sorted by creation stamp.
const std::vector<std::uint64_t>& cell_block(const EngineWorld& engine, const CellWindow& block,
                                             SpatialGroupScratch& scratch) {
  std::vector<std::uint64_t>& out = scratch.block;
  // A block holds each monster once at most: room for all of them keeps warm scratch from growing.
  out.reserve(engine.monsters.size());
  if (engine.spatial_grid.active != 0) {
    monsters_in_cells(engine, block.first_column, block.first_row, block.columns, block.rows, out);
    return out;
  }
  scratch.hits.reserve(engine.monsters.size());
  monsters_in_cell_window(engine, block, scratch.hits);
  std::ranges::sort(scratch.hits, [](const CellHit& a, const CellHit& b) {
    return std::tie(a.stamp, a.row, a.column, a.monster) < std::tie(b.stamp, b.row, b.column, b.monster);
  });
  out.clear();
  for (const CellHit& h : scratch.hits) out.push_back(h.monster);
  return out;
}

}  // namespace

std::vector<std::uint64_t> monsters_in_cell_block(const EngineWorld& engine, std::int32_t cell_x, std::int32_t cell_y,
                                                  std::int32_t columns, std::int32_t rows) {
  SpatialGroupScratch scratch;
  return cell_block(engine, CellWindow{cell_x, cell_y, columns, rows}, scratch);
}

std::span<const std::uint64_t> monsters_in_cell_block(const EngineWorld& engine, std::int32_t cell_x,
                                                      std::int32_t cell_y, std::int32_t columns, std::int32_t rows,
                                                      SpatialGroupScratch& scratch) {
  return cell_block(engine, CellWindow{cell_x, cell_y, columns, rows}, scratch);
}

std::vector<SpatialGroup> build_spatial_groups(const EngineWorld& engine) {
  std::vector<SpatialGroup> groups;
  SpatialGroupScratch scratch;
  build_spatial_groups(engine, groups, scratch);
  return groups;
}

void build_spatial_groups(const EngineWorld& engine, std::vector<SpatialGroup>& groups, SpatialGroupScratch& scratch) {
  // The previous lists go to the spare room, the last group's first, so that group k takes back
  // the list group k had: a world that changes little grows none of them.
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    g->members.clear();
    scratch.spare_members.push_back(std::move(g->members));
  }
  groups.clear();
  const auto take_spare = [&scratch] {
    if (scratch.spare_members.empty()) return std::vector<std::uint64_t>();
    std::vector<std::uint64_t> spare = std::move(scratch.spare_members.back());
    scratch.spare_members.pop_back();
    return spare;
  };

  const std::int32_t width = engine.terrain->width;
  const std::int32_t height = engine.terrain->height;
  std::vector<std::uint8_t>& visited = scratch.marks;
  visited.assign(engine.monsters.size(), 0);
  std::int32_t budget = 0;
  for (std::size_t s = 0; s < engine.monsters.size(); ++s) {
    const Monster& seed = engine.monsters[s];
    if (visited[s] != 0 || (seed.flags2 & kSkipGrouping) != 0 || seed.body.model_state == 1 ||
        engine.definitions.at(seed.definition_index).monster_class == kNeutralClass) {
      continue;
    }
    if (budget > kGroupBudget) break;
    visited[s] = 1;
    std::vector<std::uint64_t> members = take_spare();
    members.push_back(s);
    for (std::size_t k = 0; k < members.size() && members.size() < kGrowthLimit; ++k) {
      const Monster& member = engine.monsters.at(members[k]);
      const CellWindow block{block_origin(member.x, width), block_origin(member.y, height), 3, 3};
      for (const std::uint64_t i : cell_block(engine, block, scratch)) {
        const Monster& m = engine.monsters.at(i);
        if (visited[i] != 0 || (m.flags2 & kSkipGrouping) != 0 || m.body.model_state != 0 || m.team != seed.team ||
            m.definition_index != seed.definition_index) {
          continue;
        }
        visited[i] = 1;
        members.push_back(i);
      }
    }
    budget += 2 * static_cast<std::int32_t>(members.size()) + 64;
    groups.push_back(group_figures(engine, std::move(members)));
  }
  cluster_spatial_groups(engine, groups, budget, scratch);
}

void cluster_spatial_groups(const EngineWorld& engine, std::vector<SpatialGroup>& groups, std::int32_t budget,
                            SpatialGroupScratch& scratch) {
  std::vector<std::uint8_t>& done = scratch.marks;
  done.assign(groups.size(), 0);
  std::vector<std::size_t>& listed = scratch.listed;
  std::int32_t cluster = 0;
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    if (done[gi] != 0) continue;
    if (budget + 40 * cluster + 40 > kClusterBudget) break;
    done[gi] = 1;
    groups[gi].clustered = 1;
    groups[gi].cluster = static_cast<std::uint64_t>(cluster);
    listed.assign(1, gi);
    for (std::size_t li = 0; li < listed.size(); ++li) {
      const std::size_t i = listed[li];
      for (std::size_t j = i + 1; j < groups.size(); ++j) {
        if (done[j] != 0 || groups[j].team != groups[gi].team ||
            groups[j].definition_index == groups[gi].definition_index) {
          continue;
        }
        if (!groups_near(groups[i], groups[j]) || !members_touch(engine, groups[i], groups[j])) continue;
        done[j] = 1;
        groups[j].clustered = 1;
        groups[j].cluster = static_cast<std::uint64_t>(cluster);
        if (listed.size() < kMaxListedGroups) listed.push_back(j);
      }
    }
    groups[gi].is_lead = 1;
    groups[gi].lead = cluster_figures(groups, listed);
    ++cluster;
  }
}

void rebuild_unit_summaries(EngineWorld& engine) {
  // Built in the world's own lists, taken out for the call, so that a warm rebuild allocates
  // nothing.
  std::vector<SpatialGroup> groups = std::move(engine.spatial_groups);
  SpatialGroupScratch scratch = std::move(engine.spatial_group_scratch);
  build_spatial_groups(engine, groups, scratch);
  engine.spatial_groups = std::move(groups);
  engine.spatial_group_scratch = std::move(scratch);
}

UnitSummary::UnitSummary(std::span<const SpatialGroup> groups, std::size_t index) : groups_(groups) {
  if (index >= groups.size()) common::broken_invariant("unit summary past the list");
  group_ = &groups[index];
}

std::optional<std::size_t> UnitSummary::linked_summary() const noexcept {
  if (group_->clustered == 0) return std::nullopt;
  for (std::size_t k = 0; k < groups_.size(); ++k) {
    if (groups_[k].is_lead != 0 && groups_[k].cluster == group_->cluster) return k;
  }
  return std::nullopt;
}

}  // namespace tamarack::sim
