// After warm-up the interface's own per-frame work allocates nothing: the draw order, the
// comparison with the remembered list, remembering it, the output rectangles and the params
// cache. (Recording passes allocates inside the GPU layer, which is not counted here.)
//
// This file replaces the global operator new of the test binary with a counting one (on for
// the counting thread only).

#include "tamarack/render/interface_scale.hpp"

#include "interface_support.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;
}  // namespace

namespace {
void* counted_allocation(std::size_t size) noexcept {
  if (t_counting) ++t_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Every plain form, so that no block is made by one allocator and released by another (the
// aligned forms keep the library's own pair).
void* operator new(std::size_t size) {
  if (void* p = counted_allocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_allocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
// The pairs are malloc and free underneath, which the compiler cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tamarack::render::testing {
namespace {

template <typename F>
std::size_t allocations_of(F&& body) {
  t_allocations = 0;
  t_counting = true;
  body();
  t_counting = false;
  return t_allocations;
}

TEST(FrameAllocation, TheCounterSeesAllocations) {
  EXPECT_EQ(allocations_of([] { ::operator delete(::operator new(16)); }), 1u);
  std::vector<int> grown;
  EXPECT_EQ(allocations_of([&] { grown.assign(1000, 1); }), 1u);
}

class FrameAllocationTest : public InterfaceTest {};

TEST_F(FrameAllocationTest, TheInterfacesOwnFrameWorkAllocatesNothingAfterWarmUp) {
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm);
  OverlayRenderer overlay = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  auto a = create_overlay_image_nearest(overlay, device, queue, 4, 4, solid(4, 4, {200, 10, 10, 255}));
  auto b = create_overlay_image_nearest(overlay, device, queue, 4, 4, solid(4, 4, {10, 10, 200, 255}));
  std::vector<OverlayInstance> list;
  for (int i = 0; i < 200; ++i) {
    list.push_back({(i % 3 ? a : b).get(), {0, 0, 4, 4}, {i * 7 % 700, i * 3 % 500, 16, 16},
                    i % 4 ? OverlayLayer::keyed(static_cast<std::int16_t>(i % 5)) : OverlayLayer::last(), {255, 255, 255, 255}});
  }
  ensure_interface_logical_layer(scale, device, 800, 600);
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> order;
  std::vector<OverlayGpuInstance> staged;
  const InterfaceViewport whole{{0, 0, 1280, 720}, {0, 0, 1280, 720}};

  // One frame's worth: order and stage the instances, compare, remember, stretch.
  const auto frame = [&](int n) {
    for (auto& instance : list) instance.tint[1] = static_cast<std::uint8_t>(n);
    overlay_draw_order(list, keys, order);
    staged.clear();
    for (const std::uint32_t i : order) staged.push_back(overlay_gpu_instance(list[i]));
    EXPECT_FALSE(interface_layer_unchanged(scale, 800, 600, list));
    remember_interface_layer(scale, list);
    const auto rects = interface_layer_unchanged(scale, 800, 600, list);
    ASSERT_TRUE(rects);
    const auto output = scale.rectangles.build(*rects, 800, 600, 1280, 720);
    EXPECT_FALSE(output.empty());
    write_interface_params(scale, queue, 800, 600, whole, 3);
  };
  frame(0);  // warm-up: scratch storage grows and the params are written once
  for (int n = 1; n < 4; ++n) EXPECT_EQ(allocations_of([&] { frame(n); }), 0u) << "frame " << n;
}

}  // namespace
}  // namespace tamarack::render::testing
