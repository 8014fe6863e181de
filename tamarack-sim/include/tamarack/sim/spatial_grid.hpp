#pragma once
// Where things stand, by 512-unit cell: the monster grid kept in the engine world, the cell
// queries and the descriptor they give, and the world model through which movement planning reads
// the world. Every query gives one fixed order whether or not the grid is active: by cell (rows,
// then columns), then most recently moved first, then kind (scenery, monsters, fade records, the
// rest), then index.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint64_t kMoveStampStep = 0x10000;
inline constexpr std::uint16_t kNoGridLink = 0xFFFF;
inline constexpr std::uint32_t kNoGridCell = 0xFFFFFFFF;
// More monsters than this leave the grid inactive (indices are 16-bit, 0xFFFF ends a list).
inline constexpr std::uint64_t kMaxGridMonsters = 65534;

inline constexpr std::uint32_t kNotModelledCode = 317;
inline constexpr std::uint32_t kSceneryFlagsCode = 398;

// A thing's flags word marks it solid when (flags & 0x600) is 0x400.
inline constexpr std::uint32_t kSolidMask = 0x600;
inline constexpr std::uint32_t kSolidValue = 0x400;

// The class of a monster's descriptor.
inline constexpr std::uint8_t kCellItemMonster = 2;

// One thing standing in a cell.
struct CellItem {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t flags = 0;
  std::int32_t height = 0;
  std::uint16_t object_id = 0;
  std::int16_t aux = 0;
  std::int16_t facing = 0;
  std::int16_t radius = 0;
  std::int16_t extent_low = 0;
  std::int16_t extent_high = 0;
  std::int16_t slot = 0;
  std::uint8_t cls = 0;

  friend bool operator==(const CellItem&, const CellItem&) = default;
};

// Rebuilds the grid from the monster list and sets the three solid flags; whether it is active
// (not for a world without a size, or with more than 65534 monsters).
bool rebuild_spatial_grid(EngineWorld& world);
// Marks the grid inactive (the map-action step, the end of the engine step).
void finish_spatial_grid(EngineWorld& world) noexcept;

// Moves the monster to (x, y). When its 512-unit cell changes, the world's stamp counter advances
// by 0x10000, the monster takes the new value as its move stamp, and an active grid refiles it at
// the head of its new cell (or the front of the outside list).
void set_monster_position(EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y);

// The list primitives; a monster past the filed ones is left alone.
void unlink_grid_monster(SpatialGrid& grid, std::uint64_t monster);
void link_grid_monster(SpatialGrid& grid, std::uint32_t cell, std::uint64_t monster);

// Monster indices of the w × h cells from (cx0, cy0), rows outer, each cell most recently moved
// first, then by index.
std::vector<std::uint64_t> monsters_in_cells(const EngineWorld& world, std::int32_t cx0, std::int32_t cy0,
                                             std::int32_t w, std::int32_t h);
// The same indices written over `out`, whose room is kept (an inactive grid's scan still sorts
// in a list of its own).
void monsters_in_cells(const EngineWorld& world, std::int32_t cx0, std::int32_t cy0, std::int32_t w, std::int32_t h,
                       std::vector<std::uint64_t>& out);
std::vector<std::uint64_t> monsters_in_cell(const EngineWorld& world, std::int32_t cx, std::int32_t cy);

// Descriptors of single things.
CellItem scenery_cell_item(const EngineWorld& world, std::uint64_t object);
CellItem monster_cell_item(const EngineWorld& world, std::uint64_t monster);
// An item of the world's item list.
CellItem map_item_cell_item(const EngineWorld& world, std::uint64_t item);
// The move stamp of the thing a cell item describes: a monster by its slot, else the first shown
// scenery object with its id, else the first solid item with its id; 0 when none.
std::uint64_t cell_item_stamp(const EngineWorld& world, const CellItem& item);

// One gathered thing: its cell in the block, stamp, kind and index (for kind 3 the position of
// its ready descriptor).
struct CellEntry {
  std::uint64_t block_index = 0;
  std::uint64_t stamp = 0;
  std::uint8_t kind = 0;
  std::uint64_t index = 0;
};

// The two sort lists of a gather, emptied by it; kept by the caller to reuse their storage.
struct CellGatherScratch {
  std::vector<CellEntry> entries;
  std::vector<CellItem> ready;
  std::vector<std::uint8_t> taken;
};

// Fills `lists` (w × h lists, row-major, each emptied first) with the descriptors of what stands
// in the block. Items only when asked for.
void gather_cell_contents(const EngineWorld& world, std::int32_t cx0, std::int32_t cy0, std::int32_t w,
                          std::int32_t h, bool include_items, CellGatherScratch& scratch,
                          std::span<std::vector<CellItem>> lists);
std::vector<std::vector<CellItem>> cell_block_contents(const EngineWorld& world, std::int32_t cx0, std::int32_t cy0,
                                                       std::int32_t w, std::int32_t h, bool include_items);

// For each non-zero id, the id when its first monster is not removed.
struct MonsterIdEntry {
  std::uint16_t id = 0;
  std::uint16_t extra = 0;
};
void live_monster_ids(const EngineWorld& world, std::span<const MonsterIdEntry> ids, std::vector<std::uint16_t>& out);

// What path planning reads of a route request's target: the world, with the word.
struct ResolvedTarget {
  const EngineWorld* world = nullptr;
  std::uint16_t target = 0;
};

struct AllianceTable {
  AllianceMatrix rows{};
  std::uint32_t team_count = 0;
};

// What movement planning reads of a monster (the engine host has a summary of its own).
struct ModelMonsterSummary {
  std::uint32_t flags = 0;
  std::uint32_t flags2 = 0;
  std::uint16_t index = 0;
  std::int16_t definition = 0;
  std::int16_t object_id = 0;
  std::uint16_t ai_word = 0xFFFF;  // the attack-AI record's target
  std::uint32_t ai_value = 0;      // and its target data
  std::int16_t order_word = 0;
  std::int16_t further_word = 0;
  std::uint8_t team = 0;
  std::uint8_t motion_mode = 0;

  friend bool operator==(const ModelMonsterSummary&, const ModelMonsterSummary&) = default;
};

struct DefinitionSummary {
  std::uint32_t flags = 0;
  std::uint16_t blocked_types = 0;
  std::int16_t radius = 0;
  std::uint16_t size_word = 0;
  std::int16_t cls = 0;
  std::uint8_t movement_flags = 0;

  friend bool operator==(const DefinitionSummary&, const DefinitionSummary&) = default;
};

// Steering reads these bits of the engine flags word.
inline constexpr std::uint32_t kEngineFlagTeamAvoid = 0x80;
inline constexpr std::uint32_t kEngineFlagsWideRadius = 0x600000;

// The thirteen operations through which movement planning reads the engine world.
class WorldModel {
 public:
  explicit WorldModel(const EngineWorld& world) noexcept : world_(&world) {}

  const EngineWorld& world() const noexcept { return *world_; }

  // 0
  const PassabilityMap& passability_map() const noexcept { return *world_->terrain; }
  // 1: none for a word with bit 15 set.
  std::optional<ResolvedTarget> pathing_context(std::uint16_t word) const noexcept;
  // 2: one cell, every source, stable by stamp (most recent first).
  std::vector<CellItem> cell_contents(std::int32_t cx, std::int32_t cy) const;
  // 3: bit j of row i when cell (cx0 + j, cy0 + i) holds anything.
  std::array<std::uint16_t, 16> occupancy_block(std::int32_t cx0, std::int32_t cy0) const;
  // 4: the 16 × 16 block, items included.
  std::vector<std::vector<CellItem>> block_contents(std::int32_t cx0, std::int32_t cy0) const;
  // 5: the visitor gets the 256 per-cell lists of the block, from storage kept per thread.
  template <typename Visitor>
  void visit_block_contents(std::int32_t cx0, std::int32_t cy0, Visitor&& visitor) const {
    BlockLease lease;
    fill_block(cx0, cy0, lease);
    visitor(std::span<const std::vector<CellItem>>(lease.lists()));
  }
  // 6: "object {} is not modelled" (317).
  EngineResult<CellItem> object_by_id(std::uint16_t id) const;
  // 7: "monster {} is not modelled" (317).
  EngineResult<ModelMonsterSummary> monster_by_index(std::uint16_t index) const;
  // 8: "monster definition {} is not modelled" (317).
  EngineResult<DefinitionSummary> definition_info(std::uint16_t index) const;
  // 9: always "scenery definition flags by index (the model keeps them per object)" (398).
  EngineResult<std::uint32_t> scenery_definition_flags(std::uint16_t index) const;
  // 10: the first scenery object with the id that is not removed, or "scenery object {}" (398).
  EngineResult<std::uint32_t> scenery_object_flags(std::uint16_t id) const;
  // 11
  std::uint32_t engine_flags() const noexcept { return world_->world_flags; }
  // 12
  AllianceTable alliance_block() const noexcept;

 private:
  // The per-thread block storage while in use; a nested use on the thread gets fresh storage.
  class BlockLease {
   public:
    BlockLease();
    ~BlockLease();
    BlockLease(const BlockLease&) = delete;
    BlockLease& operator=(const BlockLease&) = delete;
    std::vector<std::vector<CellItem>>& lists() noexcept;
    CellGatherScratch& scratch() noexcept;

   private:
    struct Storage;
    Storage* storage_;
    bool borrowed_;
  };
  void fill_block(std::int32_t cx0, std::int32_t cy0, BlockLease& lease) const;

  const EngineWorld* world_;
};

}  // namespace tamarack::sim
