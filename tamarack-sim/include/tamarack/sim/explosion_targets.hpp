#pragma once
// One view of everything an explosion can damage (`TargetRef`) and the gathering of such
// references from the world's sources, in a fixed order: the damage source and the detonations
// running, units under extra state, scenery, flying projectiles, items at rest and engine items.
//
// Where each kind lives: units are the extra-state map's records matched to engine monsters by
// id; scenery the engine's `objects` (class = body kind 1, 4 or 6, gone = `excluded`, with an
// entry in the world's `scenery_table`); projectiles the world's projectile list (id = the
// projectile id `world_serial`, gone = state 2); items the engine's `map_items` (class = body
// kind 4 or 6); engine items the engine's `converted_projectiles` of body kind 4. Items and
// engine items are known by their object id (the body's model handle), which is also their id.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/flight_index.hpp"

namespace tamarack::sim {

struct DamageSource;
struct Monster;
struct SimWorld;
struct SpatialTable;

inline constexpr std::uint32_t kTargetUnit = 0;
inline constexpr std::uint32_t kTargetScenery = 1;
inline constexpr std::uint32_t kTargetProjectile = 2;
inline constexpr std::uint32_t kTargetItem = 3;
inline constexpr std::uint32_t kTargetEngineItem = 4;

inline constexpr std::uint8_t kTargetClassUnit = 2;
inline constexpr std::uint8_t kTargetClassProjectile = 3;
inline constexpr std::uint8_t kTargetClassEngineItem = 4;

struct TargetRef {
  std::uint32_t kind = kTargetUnit;
  std::uint32_t id = 0;      // unit id, projectile id, item id; not used for scenery
  std::uint64_t index = 0;   // scenery only: the object's index in the engine's list
  std::int64_t cell_stamp = 0;
  std::int32_t object_id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint32_t flags = 0;  // state byte << 9 | flag word
  std::uint16_t key = 0;
  std::uint8_t excluded = 0;  // explosions never damage it
  std::uint8_t cls = 0;

  friend bool operator==(const TargetRef&, const TargetRef&) = default;
};

// What gather_targets takes: everything, the cells of a rectangle (columns x_lo up to but not
// including x_hi, rows y_lo to y_hi inclusive), one cell, or one object (kind and id; kind 1 by
// index).
struct TargetFilter {
  enum class Kind : std::uint8_t { All, Rectangle, Cell, Object };
  Kind kind = Kind::All;
  std::int32_t x_lo = 0;
  std::int32_t x_hi = 0;
  std::int32_t y_lo = 0;
  std::int32_t y_hi = 0;
  std::uint32_t object_kind = 0;
  std::uint32_t object_id = 0;
  std::uint64_t object_index = 0;

  static TargetFilter all() noexcept { return {}; }
  static TargetFilter rectangle(std::int32_t x_lo, std::int32_t x_hi, std::int32_t y_lo, std::int32_t y_hi) noexcept {
    return TargetFilter{Kind::Rectangle, x_lo, x_hi, y_lo, y_hi, 0, 0, 0};
  }
  static TargetFilter cell(std::int32_t x, std::int32_t y) noexcept { return TargetFilter{Kind::Cell, x, x, y, y, 0, 0, 0}; }
  static TargetFilter object(std::uint32_t kind, std::uint32_t id, std::uint64_t index) noexcept {
    return TargetFilter{Kind::Object, 0, 0, 0, 0, kind, id, index};
  }
  // Whether a point passes a rectangle or cell filter (always for the others).
  bool takes_point(std::int32_t x, std::int32_t y) const noexcept;
  bool takes_kind(std::uint32_t target_kind) const noexcept { return kind != Kind::Object || object_kind == target_kind; }
};

// Appends the targets the filter takes, in source order. `source` is the caller's damage source:
// it counts only when live.
void gather_targets(const SimWorld& world, const DamageSource& source, const TargetFilter& filter,
                    std::vector<TargetRef>& out);

// An explosion's target candidate is a target reference of one of two forms. Kind 0, a monster:
// its identifier, move stamp (as cell stamp), object identifier, the point that came with the
// identifier, its height, (presence byte << 9) | state word, its 16-bit word, and the pair
// excluded 0 / class 2. Kind 1, an object: its index, 64-bit key (as cell stamp), identifier,
// position, height, (state byte << 9) | flags word, 16-bit word, bit 6 of its identifier entry's
// flag byte (as excluded) and its kind byte (as class).
using ExplosionCandidate = TargetRef;

// Object candidates of the grid's cells: rows `first_row` to `last_row` inclusive, columns
// `first_column` up to `end_column` exclusive; cells outside the grid add nothing. The indices
// of all the cells are sorted ascending together (an object listed in two cells comes twice),
// then each object of kind 1, 4 or 6 that is not destroyed and has an identifier entry becomes a
// candidate. A grid whose offsets run backwards or past its list, or an index past the object
// list, is a broken invariant.
void objects_in_grid_cells(const SimWorld& world, const SpatialTable& grid, std::int32_t first_row,
                           std::int32_t last_row, std::int32_t first_column, std::int32_t end_column,
                           std::vector<ExplosionCandidate>& candidates);
// The same for the listed object indices, sorted ascending first.
void objects_by_index(const SimWorld& world, std::span<const std::uint32_t> indices,
                      std::vector<ExplosionCandidate>& candidates);

// A monster identifier (16 bits held in 32) with the eight bytes that come with it: the point the
// candidate carries.
struct CollectedUnit {
  std::uint32_t id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const CollectedUnit&, const CollectedUnit&) = default;
};

// Identifier pairs as the explosion code collects them: eight inline, the rest spilled.
class IdentifierPairs {
 public:
  static constexpr std::size_t kInline = 8;

  void push_back(const CollectedUnit& pair) {
    if (inline_count_ < kInline) {
      inline_[inline_count_++] = pair;
    } else {
      spill_.push_back(pair);
    }
  }
  std::span<const CollectedUnit> inline_pairs() const noexcept { return std::span(inline_).first(inline_count_); }
  std::span<const CollectedUnit> spill() const noexcept { return spill_; }
  std::size_t inline_count() const noexcept { return inline_count_; }
  std::size_t size() const noexcept { return inline_count_ + spill_.size(); }

 private:
  std::array<CollectedUnit, kInline> inline_{};
  std::size_t inline_count_ = 0;
  std::vector<CollectedUnit> spill_;
};

// For each pair in order (inline, then spilled), the first monster with its identifier becomes a
// candidate; identifier 0 and identifiers no monster has add nothing; an identifier given twice
// gives two candidates.
void monsters_by_identifier(std::span<const Monster> monsters, const IdentifierPairs& pairs,
                            std::vector<ExplosionCandidate>& candidates);
void monsters_by_identifier(std::span<const Monster> monsters, std::span<const CollectedUnit> pairs,
                            std::vector<ExplosionCandidate>& candidates);

// What gather_targets finds of units, kept over the cells of one area: the units under extra
// state that stand in the rectangle, bucketed by cell in the extra-state map's order, and the
// first monster of each id. It holds only while the extra-state map keeps its records, their
// order and places, and the monster list its ids and order: whoever keeps one drops it after
// anything that may have changed them, and it is built again when next asked.
class AreaUnitIndex {
 public:
  explicit AreaUnitIndex(const AreaRect& rect) noexcept : rect_(rect) {}

  const AreaRect& rect() const noexcept { return rect_; }
  bool built() const noexcept { return built_; }
  void drop() noexcept { built_ = false; }
  void build(const SimWorld& world);

  // The units of the rectangle, and of a cell of it, in the map's order (nothing unbuilt).
  std::span<const CollectedUnit> rect_units() const noexcept;
  std::span<const CollectedUnit> cell_units(std::int32_t cx, std::int32_t cy) const noexcept;
  // The index of the first monster with the (non-zero) id, when there is one.
  std::optional<std::size_t> first_monster(std::uint32_t id) const noexcept;

 private:
  AreaRect rect_;
  bool built_ = false;
  std::vector<CollectedUnit> in_order_;  // the map's order
  std::vector<CollectedUnit> units_;     // by cell number, then the map's order
  std::vector<std::uint32_t> starts_;  // per cell its first unit, then the end
  std::vector<std::uint64_t> slots_;   // open addressing: 0 empty, else id << 32 | monster index
};

// gather_targets taking the units of the index's rectangle, of a cell of it, and a unit asked for
// by id, from the index (built first when it is not): the same targets while the index holds.
void gather_targets(const SimWorld& world, const DamageSource& source, const TargetFilter& filter,
                    std::vector<TargetRef>& out, AreaUnitIndex& units);

}  // namespace tamarack::sim
