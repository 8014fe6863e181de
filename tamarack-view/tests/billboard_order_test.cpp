// Billboard draw order: groups and depth keys, run merging, occluder joining, screen rectangles,
// atlas slot batches, and a frame without allocations once the buffers have grown.

#include "tamarack/view/billboard_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "tamarack/math/float_convert.hpp"

#include "allocation_count.hpp"

// Counts the allocations of this test binary so that a frame can be checked to make none. (GCC
// cannot see that these replacements pair malloc with free.)
#if defined(TAMARACK_COUNT_ALLOCATIONS)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

std::size_t test_allocation_count() noexcept { return g_allocations.load(); }

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace tamarack::view {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
using Runs = std::vector<DrawRun>;
constexpr auto B = DrawRunKind::Billboards;
constexpr auto O = DrawRunKind::Others;
constexpr auto I = DrawRunKind::InterfaceBillboards;

// A sprite `depth` units in front of a camera at the origin looking along -z; the flags go into
// the instance, the tag into uv_min.x so that tests can follow each instance.
BillboardInstance at(float depth, std::uint32_t flags = 0, float tag = 0.0f) {
  BillboardInstance b;
  b.position = {0.0f, 0.0f, -depth};
  b.flags = flags;
  b.size = {1.0f, 1.0f};
  b.anchor = {0.5f, 1.0f};
  b.uv_min.x = tag;
  return b;
}

std::vector<float> tags(const std::vector<BillboardInstance>& list) {
  std::vector<float> out;
  for (const auto& b : list) out.push_back(b.uv_min.x);
  return out;
}

TEST(BillboardOrder, GroupsAndOrdersBackToFront) {
  std::vector<BillboardInstance> list = {
      at(5, 0, 0),          at(10, 0, 1),         at(5, 0, 2),          // equal keys keep their order
      at(50, 0x20000, 3),                                               // non-solid: key -inf, last of its group
      at(1, 0x0400, 4),     at(9, 0x0020, 5),                           // unsorted, input order
      at(3, 0x40000, 6),    at(7, 0x1000, 7),     at(4, 0x4000, 8),     // late
      at(20, 0x0004, 9),                                                // sorted, flag 4 recorded
  };
  BillboardOrderScratch scratch;
  BillboardOrder order;
  order_billboards(list, {0, 0, 0}, {0, 0, -1}, scratch, order);
  EXPECT_EQ(tags(list), (std::vector<float>{9, 1, 0, 2, 3, 4, 5, 7, 8, 6}));
  EXPECT_EQ(order.sorted_keys, (std::vector<float>{20, 10, 5, 5, -kInf}));
  EXPECT_EQ(order.sorted_flag4, (std::vector<std::uint8_t>{1, 0, 0, 0, 0}));
  EXPECT_EQ(order.late_keys, (std::vector<float>{7, 4, 3}));
  EXPECT_EQ(order.sorted_end, 5u);
  EXPECT_EQ(order.unsorted_start, 5u);
  EXPECT_EQ(order.unsorted_end, 7u);
  EXPECT_EQ(order.late_start, 7u);
  EXPECT_EQ(order.late_end, 10u);

  std::vector<BillboardInstance> empty;
  order_billboards(empty, {}, {0, 0, -1}, scratch, order);
  EXPECT_TRUE(order.sorted_keys.empty());
  EXPECT_EQ(order.late_end, 0u);
}

TEST(BillboardOrder, ConnectorsUseTheirCentre) {
  BillboardInstance connector = at(0, 0x0100, 1);
  connector.anchor = {0.0f, -20.0f};  // spans 20 units away from the camera
  std::vector<BillboardInstance> list = {at(5, 0, 0), connector};
  BillboardOrderScratch scratch;
  BillboardOrder order;
  order_billboards(list, {0, 0, 0}, {0, 0, -1}, scratch, order);
  EXPECT_EQ(order.sorted_keys, (std::vector<float>{10, 5}));
  EXPECT_EQ(tags(list), (std::vector<float>{1, 0}));
}

TEST(BillboardOrder, LongGroupsSortLikeAStableSortInTheTotalOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float special[] = {0.0f, -0.0f, kInf, -kInf, nan, -nan, 1.0f, 1.0f, 2.0f};
  std::uint32_t state = 5;
  for (const std::size_t n : {21u, 300u, 5000u}) {
    std::vector<BillboardInstance> list;
    std::vector<std::pair<float, float>> keyed;  // (key, tag)
    for (std::size_t i = 0; i < n; ++i) {
      state = state * 1664525u + 1013904223u;
      const float key = (state >> 28) < 3 ? special[(state >> 8) % 9] : static_cast<float>((state >> 16) % 64) - 32.0f;
      BillboardInstance b = at(0, 0, static_cast<float>(i));
      b.position.z = -key;  // NaN and infinite keys go straight through
      list.push_back(b);
      // Computed as the ordering does, at run time: a NaN's sign depends on the operations.
      volatile float zero = 0.0f, minus_one = -1.0f;
      keyed.emplace_back((b.position.x - zero) * zero + (b.position.y - zero) * zero + (b.position.z - zero) * minus_one,
                         static_cast<float>(i));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      return math::float_order_key(a.first) > math::float_order_key(b.first);
    });
    BillboardOrderScratch scratch;
    BillboardOrder order;
    order_billboards(list, {0, 0, 0}, {0, 0, -1}, scratch, order);
    ASSERT_EQ(order.sorted_keys.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(list[i].uv_min.x, keyed[i].second) << n << " at " << i;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(order.sorted_keys[i]), std::bit_cast<std::uint32_t>(keyed[i].first));
    }
  }
}

BillboardOrder sorted_order(std::vector<float> keys, std::vector<std::uint8_t> flag4, std::uint32_t unsorted) {
  BillboardOrder o;
  o.sorted_end = static_cast<std::uint32_t>(keys.size());
  o.unsorted_start = o.sorted_end;
  o.unsorted_end = o.sorted_end + unsorted;
  o.late_start = o.late_end = o.unsorted_end;
  o.sorted_keys = std::move(keys);
  o.sorted_flag4 = std::move(flag4);
  return o;
}

TEST(BillboardOrder, MergesTheSortedGroupWithOtherDrawables) {
  std::vector<BillboardInstance> instances(7);
  instances[6].flags = 0x0004;  // the second unsorted sprite
  const BillboardOrder order = sorted_order({10, 8, 5, 5, 2}, {0, 0, 1, 0, 0}, 2);
  Runs runs;
  merge_sorted_runs(instances, order, std::vector<float>{9, 5, 1}, runs);
  // The other drawable at a sprite's exact depth is drawn before it; the flag-4 sprite at 5
  // does not stop the scan.
  EXPECT_EQ(runs, (Runs{{B, 0, 1}, {O, 0, 1}, {B, 1, 2}, {I, 2, 3}, {O, 1, 2}, {B, 3, 5}, {O, 2, 3}, {B, 5, 6}, {I, 6, 7}}));
  merge_sorted_runs(instances, order, {}, runs);
  EXPECT_EQ(runs, (Runs{{B, 0, 2}, {I, 2, 3}, {B, 3, 5}, {B, 5, 6}, {I, 6, 7}}));
  merge_sorted_runs(instances, sorted_order({}, {}, 0), std::vector<float>{3, 2}, runs);
  EXPECT_EQ(runs, (Runs{{O, 0, 2}}));
  // Flag-4 sprites never split a run of other drawables: they go with the sprites before it.
  merge_sorted_runs(instances, sorted_order({9, 4, 4, 1}, {0, 1, 1, 0}, 0), std::vector<float>{8, 6, 3}, runs);
  EXPECT_EQ(runs, (Runs{{B, 0, 1}, {I, 1, 3}, {O, 0, 3}, {B, 3, 4}}));
}

TEST(BillboardOrder, MergesTheLateGroupBillboardFirstOnTies) {
  BillboardOrder order;
  order.late_start = 10;
  order.late_keys = {7, 5, 3};
  Runs runs;
  merge_late_runs(order, std::vector<float>{6, 5, 1}, runs);
  EXPECT_EQ(runs, (Runs{{B, 10, 11}, {O, 0, 1}, {B, 11, 12}, {O, 1, 2}, {B, 12, 13}, {O, 2, 3}}));
  order.late_keys = {9, 8};
  merge_late_runs(order, std::vector<float>{1}, runs);
  EXPECT_EQ(runs, (Runs{{B, 10, 12}, {O, 0, 1}}));
  merge_late_runs(order, {}, runs);
  EXPECT_EQ(runs, (Runs{{B, 10, 12}}));
}

// Identity view-projection: clip space is render space with w = 1.
const Mat4 kIdentity = identity_matrix();

BillboardInstance sprite_at(float x, float y) {
  BillboardInstance b;
  b.position = {x, y, 0.0f};
  b.size = {0.1f, 0.1f};
  b.anchor = {0.5f, 0.5f};
  return b;
}

DrawableRect rect(float x0, float y0, float x1, float y1) { return {true, {x0, y0, x1, y1}}; }

TEST(BillboardOrder, JoinsOtherDrawablesAcrossSpritesThatDoNotOverlapThem) {
  const std::vector<BillboardInstance> sprites = {sprite_at(-5, -5), sprite_at(5, 5)};
  const std::vector<DrawableRect> others = {rect(0, 0, 1, 1), rect(0, 0, 1, 1), rect(2, 2, 3, 3)};
  const Runs runs = {{O, 0, 1}, {B, 0, 1}, {O, 1, 2}, {B, 1, 2}, {O, 2, 3}};
  Runs out;
  std::vector<ScreenRect> scratch;
  join_occluded_runs(runs, sprites, kIdentity, others, out, scratch);
  EXPECT_EQ(out, (Runs{{O, 0, 3}, {B, 0, 2}}));

  // A sprite over the later drawable keeps it where it is.
  const std::vector<BillboardInstance> over = {sprite_at(0.5f, 0.5f), sprite_at(5, 5)};
  join_occluded_runs(runs, over, kIdentity, others, out, scratch);
  EXPECT_EQ(out, (Runs{{O, 0, 1}, {B, 0, 1}, {O, 1, 3}, {B, 1, 2}}));

  // A drawable without a rectangle, or a sprite without one, prevents joining.
  std::vector<DrawableRect> unknown = others;
  unknown[1].known = false;
  join_occluded_runs(runs, sprites, kIdentity, unknown, out, scratch);
  EXPECT_EQ(out, (Runs{{O, 0, 1}, {B, 0, 1}, {O, 1, 3}, {B, 1, 2}}));
  std::vector<BillboardInstance> hidden = sprites;
  hidden[0].flags = billboard_flag::reflection;
  join_occluded_runs(runs, hidden, kIdentity, others, out, scratch);
  EXPECT_EQ(out, (Runs{{O, 0, 1}, {B, 0, 1}, {O, 1, 3}, {B, 1, 2}}));

  // A kind-2 run between two model runs prevents joining them.
  join_occluded_runs(Runs{{O, 0, 1}, {I, 0, 1}, {O, 1, 2}}, sprites, kIdentity, others, out, scratch);
  EXPECT_EQ(out, (Runs{{O, 0, 1}, {I, 0, 1}, {O, 1, 2}}));
  // One model run: unchanged.
  join_occluded_runs(Runs{{B, 0, 1}, {O, 0, 3}, {B, 1, 2}}, sprites, kIdentity, others, out, scratch);
  EXPECT_EQ(out, (Runs{{B, 0, 1}, {O, 0, 3}, {B, 1, 2}}));
}

TEST(BillboardOrder, ASpriteBehindTheCameraHasNoRectangleAndPreventsJoining) {
  OrbitCamera camera = orbit_camera_from_target({0, 0, 0}, 10.0f, 0.0f, 0.5f);
  camera.pitch = 0.0f;
  const Mat4 vp = camera_view_projection(camera, 1.0f);
  BillboardInstance behind = sprite_at(0, 0);
  behind.position.z = 20.0f;
  EXPECT_FALSE(billboard_screen_rect(behind, vp).has_value());
  const std::vector<BillboardInstance> sprites = {behind};
  const std::vector<DrawableRect> others = {rect(0, 0, 0.1f, 0.1f), rect(0.5f, 0.5f, 0.6f, 0.6f)};
  Runs out;
  std::vector<ScreenRect> scratch;
  join_occluded_runs(Runs{{O, 0, 1}, {B, 0, 1}, {O, 1, 2}}, sprites, vp, others, out, scratch);
  EXPECT_EQ(out, (Runs{{O, 0, 1}, {B, 0, 1}, {O, 1, 2}}));
  BillboardInstance front = behind;
  front.position.z = -5.0f;
  front.position.x = -3.0f;
  join_occluded_runs(Runs{{O, 0, 1}, {B, 0, 1}, {O, 1, 2}}, std::vector<BillboardInstance>{front}, vp, others, out,
                     scratch);
  EXPECT_EQ(out, (Runs{{O, 0, 2}, {B, 0, 1}}));
}

TEST(BillboardOrder, ScreenRectangles) {
  const auto quad = quad_screen_rect(kIdentity, {Vec3{1, 2, 0}, Vec3{-1, 5, 0}, Vec3{3, 0, 0}, Vec3{0, 0, 9}});
  EXPECT_EQ(quad, (ScreenRect{-1, 0, 3, 5}));
  Mat4 flat = kIdentity;
  flat[15] = 0.0f;  // w = 0
  EXPECT_FALSE(quad_screen_rect(flat, {Vec3{}, Vec3{}, Vec3{}, Vec3{}}).has_value());
  EXPECT_EQ(sphere_screen_rect(kIdentity, {1, 2, 3}, 0.5f), (ScreenRect{0.5f, 1.5f, 1.5f, 2.5f}));
  EXPECT_FALSE(sphere_screen_rect(flat, {1, 2, 3}, 0.5f).has_value());

  BillboardInstance b;
  b.position = {1, 2, 3};
  b.size = {2, 4};
  b.anchor = {0.5f, 1.0f};  // left -1, right 1, bottom 0, top 4
  const float r = 8.0f * 1.001f + 1e-4f;
  EXPECT_EQ(billboard_screen_rect(b, kIdentity), (ScreenRect{1 - r, 2 - r, 1 + r, 2 + r}));
  b.flags = billboard_flag::velocity_quad;
  b.media = {0.5f, -0.25f, 0.25f, 0};
  const float rv = 1.0f * (4.0f + 1.0f) * 1.001f + 1e-4f;
  EXPECT_EQ(billboard_screen_rect(b, kIdentity), (ScreenRect{1 - rv, 2 - rv, 1 + rv, 2 + rv}));
  b.flags = billboard_flag::connector;
  EXPECT_EQ(billboard_screen_rect(b, kIdentity), (ScreenRect{1, 2, 1.5f, 8}));
  b.flags = billboard_flag::world_quad;
  b.media = {-7, 6, 0, 0};
  EXPECT_EQ(billboard_screen_rect(b, kIdentity), (ScreenRect{-7, 2, 2, 2}));
  for (const std::uint32_t flags : {0x1000u, 0x0400u, 0x0020u, 0x0004u}) {
    b.flags = flags;
    EXPECT_FALSE(billboard_screen_rect(b, kIdentity).has_value()) << flags;
  }
  b.flags = 0;
  b.media.w = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(billboard_screen_rect(b, kIdentity).has_value());
}

// ---- batching ----

BillboardInstance slot(std::uint32_t shard, std::uint32_t extra_flags = 0) {
  BillboardInstance b;
  b.flags = (shard << 22) | extra_flags;
  return b;
}

struct Batch {
  std::uint32_t start, end;
  AtlasSlotKeys keys;
  friend bool operator==(const Batch&, const Batch&) = default;
};

constexpr std::uint32_t F = unused_slot_key;

std::vector<Batch> batches(const std::vector<BillboardInstance>& list, std::uint32_t start, std::uint32_t end,
                           bool multi_shard = false, std::uint32_t mask = 0x80000000u) {
  std::vector<Batch> out;
  batch_by_atlas_slots(list, start, end, multi_shard, mask,
                       [&](std::uint32_t s, std::uint32_t e, const AtlasSlotKeys& keys) { out.push_back({s, e, keys}); });
  return out;
}

TEST(AtlasBatching, CutsRangesIntoBatchesOfEightSlots) {
  std::vector<BillboardInstance> one = {slot(3), slot(3), slot(3)};
  EXPECT_EQ(batches(one, 0, 3), (std::vector<Batch>{{0, 3, {3, F, F, F, F, F, F, F}}}));

  std::vector<BillboardInstance> nine;
  for (std::uint32_t k : {8u, 7u, 6u, 5u, 4u, 3u, 2u, 1u, 0u}) nine.push_back(slot(k));
  EXPECT_EQ(batches(nine, 0, 9), (std::vector<Batch>{{0, 8, {1, 2, 3, 4, 5, 6, 7, 8}}, {8, 9, {0, F, F, F, F, F, F, F}}}));

  // Keys seen before the cut count again in the new batch.
  nine.push_back(slot(8));
  EXPECT_EQ(batches(nine, 0, 10), (std::vector<Batch>{{0, 8, {1, 2, 3, 4, 5, 6, 7, 8}}, {8, 10, {0, 8, F, F, F, F, F, F}}}));
  // The end is clamped to the list; an empty range draws nothing.
  EXPECT_EQ(batches(one, 1, 99), (std::vector<Batch>{{1, 3, {3, F, F, F, F, F, F, F}}}));
  EXPECT_TRUE(batches(one, 3, 3).empty());
  EXPECT_TRUE(batches(one, 2, 1).empty());
}

TEST(AtlasBatching, SecondaryAtlasKeys) {
  const std::vector<BillboardInstance> list = {slot(5, 0x80000000u), slot(5)};
  // Without the multi-shard atlas the mask is ignored: nine bits of the shard.
  EXPECT_EQ(batches(list, 0, 2, false), (std::vector<Batch>{{0, 2, {5, F, F, F, F, F, F, F}}}));
  EXPECT_EQ(batches(list, 0, 2, true), (std::vector<Batch>{{0, 2, {5, 0x205, F, F, F, F, F, F}}}));
  EXPECT_EQ(atlas_slot_key(0xFFC00000u, true, 0x80000000u), 0x3FFu);
  EXPECT_EQ(atlas_slot_key(0xFFC00000u, false, 0x80000000u), 0x1FFu);
}

TEST(AtlasBatching, FireAwareVariantSkipsFireSpritesWhenTheFlagIsSet) {
  std::vector<BillboardInstance> list;
  for (std::uint32_t k = 0; k < 8; ++k) list.push_back(slot(k));
  list.push_back(slot(20, billboard_flag::flame));
  list.push_back(slot(7));
  std::vector<Batch> out;
  std::vector<std::uint8_t> flags_seen;
  const auto draw = [&](std::uint32_t s, std::uint32_t e, const AtlasSlotKeys& keys, std::uint8_t& flag) {
    out.push_back({s, e, keys});
    flags_seen.push_back(flag);
    flag = 1;
  };
  std::uint8_t flag = 0;
  batch_by_atlas_slots_fire_aware(list, 0, 10, false, 0, flag, draw);
  EXPECT_EQ(out, (std::vector<Batch>{{0, 8, {0, 1, 2, 3, 4, 5, 6, 7}}, {8, 10, {7, 20, F, F, F, F, F, F}}}));
  EXPECT_EQ(flags_seen, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(flag, 1);
  out.clear();
  batch_by_atlas_slots_fire_aware(list, 0, 10, false, 0, flag, draw);
  EXPECT_EQ(out, (std::vector<Batch>{{0, 10, {0, 1, 2, 3, 4, 5, 6, 7}}}));
  // A batch of fire sprites alone is still drawn, with no keys.
  out.clear();
  const std::vector<BillboardInstance> fire = {slot(1, billboard_flag::explosion), slot(2, billboard_flag::flame)};
  batch_by_atlas_slots_fire_aware(fire, 0, 2, false, 0, flag, draw);
  EXPECT_EQ(out, (std::vector<Batch>{{0, 2, {F, F, F, F, F, F, F, F}}}));
}

TEST(BillboardOrder, AFrameAllocatesNothingOnceTheBuffersHaveGrown) {
#if !defined(TAMARACK_COUNT_ALLOCATIONS)
  GTEST_SKIP() << "allocation counting is off under the sanitizers";
#else
  std::vector<BillboardInstance> frame;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    const std::uint32_t flags = (i % 7 == 0 ? 0x1000u : 0u) | (i % 11 == 0 ? 0x0020u : 0u) | ((i % 13) << 22);
    frame.push_back(at(static_cast<float>((i * 7919u) % 1000), flags, static_cast<float>(i)));
  }
  std::vector<float> others;
  std::vector<DrawableRect> rects;
  for (int i = 0; i < 200; ++i) {
    others.push_back(static_cast<float>(1000 - i * 5));
    rects.push_back(rect(0, 0, 0.1f, 0.1f));
  }
  BillboardOrderScratch scratch;
  BillboardOrder order;
  Runs runs, late, joined;
  std::vector<ScreenRect> collected;
  OrbitCamera camera = orbit_camera_from_target({0, 0, 0}, 10.0f, 0.0f, 0.5f);
  const Mat4 vp = camera_view_projection(camera, 1.5f);
  std::size_t drawn = 0;
  const auto one_frame = [&](std::vector<BillboardInstance> list) {
    const std::size_t before = g_allocations.load();
    order_billboards(list, {0, 0, 0}, {0, 0, -1}, scratch, order);
    merge_sorted_runs(list, order, others, runs);
    merge_late_runs(order, others, late);
    join_occluded_runs(runs, list, vp, rects, joined, collected);
    batch_by_atlas_slots(list, 0, static_cast<std::uint32_t>(list.size()), true, 0x80000000u,
                         [&](std::uint32_t s, std::uint32_t e, const AtlasSlotKeys&) { drawn += e - s; });
    const std::size_t made = g_allocations.load() - before;
    frame = std::move(list);
    return made;
  };
  one_frame(frame);  // warm-up
  one_frame(frame);
  std::vector<BillboardInstance> next = frame;  // allocated before the counted frame
  EXPECT_EQ(one_frame(std::move(next)), 0u);
  EXPECT_EQ(drawn, 3u * 20000u);
#endif
}

}  // namespace
}  // namespace tamarack::view
