#pragma once
// Per-frame ordering of the billboards: sprites are grouped (sorted, unsorted in input order,
// late), the sorted and late groups are ordered back to front, merged with the other drawables
// into draw runs, later runs of other drawables are joined to earlier ones where no sprite drawn
// in between overlaps them on screen, and billboard ranges are cut into batches of at most eight
// atlas slots.
//
// Depth keys are f32 distances along the view direction, farther first, compared in the total
// order of floats, equal keys in input order. After the buffers have grown, a frame allocates
// nothing: the caller keeps the scratch, the order and the run lists between frames.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/view/billboard.hpp"
#include "tamarack/view/vec.hpp"

namespace tamarack::view {

struct BillboardOrder {
  std::vector<float> sorted_keys;          // the sorted group's keys in draw order
  std::vector<std::uint8_t> sorted_flag4;  // per sorted instance: 1 when it has flag 0x4
  std::vector<float> late_keys;
  std::uint32_t sorted_start = 0;
  std::uint32_t sorted_end = 0;
  std::uint32_t unsorted_start = 0;
  std::uint32_t unsorted_end = 0;
  std::uint32_t late_start = 0;
  std::uint32_t late_end = 0;
};

// Buffers kept between frames so that ordering allocates nothing once they have grown.
struct BillboardOrderScratch {
  struct Keyed {
    std::uint32_t order;  // the key mapped so that ascending order is farther first
    std::uint32_t index;
  };
  std::vector<Keyed> sorted;
  std::vector<Keyed> late;
  std::vector<Keyed> radix;
  std::vector<std::uint32_t> unsorted;
  std::vector<BillboardInstance> spare;
};

enum class DrawRunKind : std::uint32_t { Billboards = 0, Others = 1, InterfaceBillboards = 2 };

struct DrawRun {
  DrawRunKind kind = DrawRunKind::Billboards;
  std::uint32_t start = 0;  // into the reordered instances, or the other drawables for Others
  std::uint32_t end = 0;
  friend bool operator==(const DrawRun&, const DrawRun&) = default;
};

// (min x, min y, max x, max y) in clip space divided by w.
struct ScreenRect {
  float min_x = 0.0f;
  float min_y = 0.0f;
  float max_x = 0.0f;
  float max_y = 0.0f;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// An other drawable's rectangle for the occluder step; `known` false when it has none.
struct DrawableRect {
  bool known = false;
  ScreenRect rect;
};

void order_billboards(std::vector<BillboardInstance>& instances, Vec3 camera_position, Vec3 view_direction,
                      BillboardOrderScratch& scratch, BillboardOrder& order);
// The sorted group merged with the other drawables (keys back to front), then the unsorted group.
// On equal keys the other drawable is drawn first.
void merge_sorted_runs(std::span<const BillboardInstance> instances, const BillboardOrder& order,
                       std::span<const float> other_keys, std::vector<DrawRun>& runs);
// The late group merged with another list of drawables; on equal keys the billboard is first.
void merge_late_runs(const BillboardOrder& order, std::span<const float> other_keys, std::vector<DrawRun>& runs);
// `scratch` keeps the collected sprite rectangles between frames.
void join_occluded_runs(std::span<const DrawRun> runs, std::span<const BillboardInstance> instances,
                        const Mat4& view_projection, std::span<const DrawableRect> other_rects,
                        std::vector<DrawRun>& out, std::vector<ScreenRect>& scratch);

std::optional<ScreenRect> billboard_screen_rect(const BillboardInstance& instance, const Mat4& view_projection) noexcept;
std::optional<ScreenRect> quad_screen_rect(const Mat4& view_projection, const std::array<Vec3, 4>& corners) noexcept;
std::optional<ScreenRect> sphere_screen_rect(const Mat4& view_projection, Vec3 centre, float radius) noexcept;

// ---- atlas slot batching ----

// Eight keys, the used ones ascending, the rest 0xFFFFFFFF.
using AtlasSlotKeys = std::array<std::uint32_t, 8>;

inline constexpr std::uint32_t unused_slot_key = 0xFFFFFFFFu;

// The atlas key of an instance: the shard, plus 0x200 for the secondary atlas when the
// multi-shard atlas is in use and the flags share a bit with the mask.
constexpr std::uint32_t atlas_slot_key(std::uint32_t flags, bool multi_shard, std::uint32_t key_mask) noexcept {
  if (multi_shard && (flags & key_mask) != 0) return (flags >> 22) | 0x200u;
  return (flags >> 22) & 0x1FFu;
}

namespace detail {

struct SlotKeySet {
  AtlasSlotKeys keys{};
  std::uint32_t count = 0;

  bool contains(std::uint32_t key) const noexcept {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (keys[i] == key) return true;
    }
    return false;
  }
  // Insertion sort: at most eight keys.
  AtlasSlotKeys sorted() const noexcept {
    AtlasSlotKeys out;
    out.fill(unused_slot_key);
    for (std::uint32_t i = 0; i < count && i < 8; ++i) {
      std::uint32_t j = i;
      while (j > 0 && out[j - 1] > keys[i]) {
        out[j] = out[j - 1];
        --j;
      }
      out[j] = keys[i];
    }
    return out;
  }
};

template <typename Skip, typename Draw>
void batch_slots(std::span<const BillboardInstance> instances, std::uint32_t start, std::uint32_t end, bool multi_shard,
                 std::uint32_t key_mask, Skip&& skip, Draw&& draw) {
  end = static_cast<std::uint32_t>(std::min<std::size_t>(end, instances.size()));
  if (start >= end) return;
  std::uint32_t batch_start = start;
  SlotKeySet set;
  for (std::uint32_t i = start; i < end; ++i) {
    const std::uint32_t flags = instances[i].flags;
    if (skip(flags)) continue;  // stays inside the batch, not counted
    const std::uint32_t key = atlas_slot_key(flags, multi_shard, key_mask);
    if (set.contains(key)) continue;
    if (set.count < 8) {
      set.keys[set.count++] = key;
      continue;
    }
    draw(batch_start, i, set.sorted());
    batch_start = i;
    set.count = 1;
    set.keys[0] = key;
  }
  draw(batch_start, end, set.sorted());
}

}  // namespace detail

// Calls draw(batch_start, batch_end, keys) for consecutive batches covering
// [start, min(end, instance count)) without gaps, each using at most eight slot keys. A batch is
// drawn even when it counted no key.
template <typename Draw>
void batch_by_atlas_slots(std::span<const BillboardInstance> instances, std::uint32_t start, std::uint32_t end,
                          bool multi_shard, std::uint32_t key_mask, Draw&& draw) {
  detail::batch_slots(instances, start, end, multi_shard, key_mask, [](std::uint32_t) { return false; }, draw);
}

// The same for the scene pass that may skip fire sprites, with a flag byte shared with the draw
// (which sets it after its first call): when the byte is set on entry, fire sprites (flags
// 0x00C0) are not counted (they stay in the batches; the shader drops them). The draw receives
// the byte as a fourth argument.
template <typename Draw>
void batch_by_atlas_slots_fire_aware(std::span<const BillboardInstance> instances, std::uint32_t start,
                                     std::uint32_t end, bool multi_shard, std::uint32_t key_mask,
                                     std::uint8_t& shared_flag, Draw&& draw) {
  const bool skip_fire = shared_flag != 0;
  detail::batch_slots(
      instances, start, end, multi_shard, key_mask,
      [skip_fire](std::uint32_t flags) {
        return skip_fire && (flags & (billboard_flag::flame | billboard_flag::explosion)) != 0;
      },
      [&](std::uint32_t s, std::uint32_t e, const AtlasSlotKeys& keys) { draw(s, e, keys, shared_flag); });
}

}  // namespace tamarack::view
