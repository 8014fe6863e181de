// Bitmap references that name one block share its decoded planes and its view-side slot, so a
// small tag cannot make the decoder build the same large bitmap over and over.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "decode_test_support.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/view_collection.hpp"
#include "tamarack/testing/collection_builder.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void*);
#else
#include <malloc.h>
#endif

// Every heap allocation of this test program is counted while a measurement runs, so that a test
// can tell how many heap bytes an operation holds at its peak.
namespace {

std::atomic<bool> g_metering{false};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_allocated(std::size_t size) {
  if (!g_metering.load(std::memory_order_relaxed)) return;
  const auto bytes = static_cast<std::int64_t>(size);
  const std::int64_t live = g_live.fetch_add(bytes) + bytes;
  std::int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
}

void note_freed(std::size_t size) {
  if (g_metering.load(std::memory_order_relaxed)) g_live.fetch_sub(static_cast<std::int64_t>(size));
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator serves operator new and malloc alike; its hooks see every call.
void allocation_hook(const volatile void*, std::size_t size) { note_allocated(size); }
void free_hook(const volatile void* p) {
  if (p != nullptr) note_freed(__sanitizer_get_allocated_size(p));
}
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(allocation_hook, free_hook);
#else
void* counted_allocate(std::size_t n, std::align_val_t align = std::align_val_t{alignof(std::max_align_t)}) {
  const auto alignment = static_cast<std::size_t>(align);
  void* p = alignment <= alignof(std::max_align_t) ? std::malloc(n == 0 ? 1 : n)
                                                   : std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
  if (p == nullptr) throw std::bad_alloc();
  note_allocated(malloc_usable_size(p));
  return p;
}

void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  note_freed(malloc_usable_size(p));
  std::free(p);
}
#endif

// The most heap bytes held at once while `run` ran, above what was held before it.
template <typename Run>
std::int64_t peak_heap_growth(Run&& run) {
  g_live = 0;
  g_peak = 0;
  g_metering = true;
  run();
  g_metering = false;
  return g_peak.load();
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// Every form, so that no block allocated by one allocator is freed by another.
void* operator new(std::size_t n) { return counted_allocate(n); }
void* operator new[](std::size_t n) { return counted_allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_allocate(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_allocate(n, a); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return counted_allocate(n, a);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { return operator new(n, a, t); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { counted_free(p); }
#endif

namespace tamarack::tag {
namespace {

using testing::CollectionBuilder;

constexpr std::int16_t kWide = 4095;
constexpr std::int16_t kHigh = 4096;
// One such 16-bit bitmap's planes: a byte and a 16-bit word per pixel.
constexpr std::int64_t kPlaneBytes = std::int64_t{kWide} * kHigh * 3;

// A row-run 16-bit block of 4095 x 4096 that holds its row table and no pixel data, named by
// `references` bitmap references.
std::vector<std::uint8_t> one_block_many_references(std::size_t references) {
  CollectionBuilder b;
  b.add_bitmap({"huge", kWide, kHigh, 0, bitmap_flag::kRowRuns | bitmap_flag::kPixels16, {}});
  for (std::size_t i = 1; i < references; ++i) {
    CollectionBuilder::Bitmap again{"again", 0, 0, 0, 0, {}};
    again.same_block_as = 0;
    b.add_bitmap(again);
  }
  return b.build();
}

TEST(CollectionSharedBlocks, EightReferencesToOneHugeBlockCostOneBlock) {
  auto bytes = one_block_many_references(8);
  EXPECT_LT(bytes.size(), 21000u);

  CommonResult<CollectionTag> tag = std::unexpected(common::CommonError::tag_parse("not run"));
  const std::int64_t decode_peak = peak_heap_growth([&] { tag = collection_decode(bytes); });
  ASSERT_TRUE(tag) << tag.error();
  ASSERT_EQ(tag->bitmaps.size(), 8u);
  for (const CollectionBitmap& bitmap : tag->bitmaps) {
    EXPECT_EQ(bitmap.width, kWide);
    EXPECT_EQ(bitmap.height, kHigh);
    EXPECT_EQ(bitmap.pixels, tag->bitmaps[0].pixels);
    EXPECT_EQ(bitmap.pixels16, tag->bitmaps[0].pixels16);
  }
  // Eight separate decodes would hold eight blocks' planes.
  EXPECT_LT(decode_peak, kPlaneBytes * 3 / 2);
  tag = std::unexpected(common::CommonError::tag_parse("released"));

  std::optional<Collection> collection;
  const std::int64_t open_peak = peak_heap_growth([&] { collection = open_collection(std::move(bytes)); });
  ASSERT_TRUE(collection);
  const auto& slots = collection->bitmap_slots();
  ASSERT_EQ(slots.size(), 8u);
  ASSERT_TRUE(slots[0]);
  EXPECT_EQ(slots[0]->pixels.size(), std::size_t{kWide} * kHigh * kBitmapPixelBytes);
  for (const auto& slot : slots) EXPECT_EQ(slot, slots[0]);
  // The decoded planes and one slot of the same size, not eight of each.
  EXPECT_LT(open_peak, kPlaneBytes * 5 / 2);
}

TEST(CollectionSharedBlocks, ThePixelCapStillCountsEveryReference) {
  // Eight references land just under the collection's pixel cap; a ninth passes it.
  EXPECT_TRUE(collection_decode(one_block_many_references(8)));
  EXPECT_EQ(error_text(collection_decode(one_block_many_references(9))),
            parse_error("Collection bitmap 8 dimensions 4095x4096 exceed maximum"));
}

// One bitmap of a sharing case: its content, and the earlier bitmap whose block it names.
struct Entry {
  CollectionBuilder::Bitmap bitmap;
  std::optional<std::size_t> shares;
};

// The same bitmaps as separate copies of each block, as a tag without sharing stores them.
std::vector<std::uint8_t> build(const std::vector<Entry>& entries, bool share) {
  CollectionBuilder b;
  b.colours({{}, {0x1000, 0x2000, 0x3000}, {0x8000, 0x4000, 0x2000}});
  for (const Entry& e : entries) {
    CollectionBuilder::Bitmap bitmap = e.shares ? entries[*e.shares].bitmap : e.bitmap;
    bitmap.name = e.bitmap.name;
    if (e.bitmap.block_size) bitmap.block_size = e.bitmap.block_size;
    if (share) bitmap.same_block_as = e.shares;
    b.add_bitmap(bitmap);
  }
  return b.build();
}

Entry own(CollectionBuilder::Bitmap bitmap) { return {std::move(bitmap), std::nullopt}; }
Entry shared(std::string name, std::size_t with, std::optional<std::int32_t> block_size = std::nullopt) {
  CollectionBuilder::Bitmap b{std::move(name), 0, 0, 0, 0, {}};
  b.block_size = block_size;
  return {b, with};
}

std::vector<std::uint8_t> runs8() {
  const CollectionBuilder::RunRow rows[] = {{{{0, 2}, {3, 4}}, {1, 2, 0}}, {{{1, 3}}, {2, 1}}, {{{0, 4}}, {1, 0, 2, 1}}};
  return CollectionBuilder::row_runs(rows, false, true);
}

std::vector<std::uint8_t> runs16() {
  const CollectionBuilder::RunRow rows[] = {{{{0, 2}}, {0x0301, 0x0F02}}, {{{1, 2}}, {0x0000}}};
  return CollectionBuilder::row_runs(rows, true);
}

struct SharingCase {
  const char* what;
  std::vector<Entry> entries;
};

std::vector<SharingCase> sharing_cases() {
  const std::uint16_t wide[] = {0x0102, 0x0A00, 0x0000, 0xF5FF};
  const auto padded_runs = static_cast<std::uint16_t>(bitmap_flag::kRowRuns | bitmap_flag::kPaddedRuns);
  const auto wide_runs = static_cast<std::uint16_t>(bitmap_flag::kRowRuns | bitmap_flag::kPixels16);
  return {
      {"plain 8-bit with index 0, three references",
       {own(CollectionBuilder::plain8("a", 3, 2, {1, 0, 2, 2, 1, 1})), shared("b", 0), shared("c", 0)}},
      {"plain 16-bit shared beside a distinct 8-bit block",
       {own(CollectionBuilder::plain16("wide", 2, 2, wide)), own(CollectionBuilder::plain8("eight", 2, 1, {2, 1})),
        shared("wide again", 0)}},
      {"transparent 16-bit rows keep index 0",
       {own(CollectionBuilder::plain16("t", 2, 2, wide, bitmap_flag::kTransparent)), shared("t2", 0)}},
      {"row runs of both widths, each shared",
       {own({"runs", 4, 3, 0, padded_runs, runs8()}), own({"runs16", 2, 2, 0, wide_runs, runs16()}), shared("r", 0),
        shared("r16", 1)}},
      {"one offset with a shorter size is a block of its own",
       {own({"runs", 4, 3, 0, padded_runs, runs8()}), shared("cut", 0, 48 + 12 + 26)}},
      {"an unusable reference to a shared block stays empty",
       {own(CollectionBuilder::plain8("a", 2, 2, {1, 2, 0, 1})), shared("negative", 0, -1), shared("fine", 0)}},
      {"a bitmap with no pixel data",
       {own({"bare", 3, 2, 0, bitmap_flag::kRowRuns, {}}), shared("bare too", 0)}},
  };
}

void expect_same_bitmaps(const CollectionTag& a, const CollectionTag& b) {
  ASSERT_EQ(a.bitmaps.size(), b.bitmaps.size());
  for (std::size_t i = 0; i < a.bitmaps.size(); ++i) {
    SCOPED_TRACE(i);
    const CollectionBitmap& x = a.bitmaps[i];
    const CollectionBitmap& y = b.bitmaps[i];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.index, y.index);
    EXPECT_EQ(x.width, y.width);
    EXPECT_EQ(x.height, y.height);
    EXPECT_EQ(x.origin_x, y.origin_x);
    EXPECT_EQ(x.origin_y, y.origin_y);
    EXPECT_EQ(x.flags, y.flags);
    EXPECT_EQ(x.data_length, y.data_length);
    EXPECT_EQ(to_vector(x.pixel_bytes()), to_vector(y.pixel_bytes()));
    EXPECT_EQ(to_vector(x.pixel_words()), to_vector(y.pixel_words()));
  }
}

TEST(CollectionSharedBlocks, SharedAndDistinctBlocksDecodeToTheSamePixels) {
  for (const SharingCase& c : sharing_cases()) {
    SCOPED_TRACE(c.what);
    const auto shared_bytes = build(c.entries, true);
    const auto distinct_bytes = build(c.entries, false);
    ASSERT_LT(shared_bytes.size(), distinct_bytes.size());
    for (const bool detect : {false, true}) {
      SCOPED_TRACE(detect ? "with transparency detection" : "plain decode");
      const auto decode = detect ? collection_decode_detect_transparency : collection_decode;
      const auto with_sharing = decode(shared_bytes);
      const auto without = decode(distinct_bytes);
      ASSERT_TRUE(with_sharing && without);
      expect_same_bitmaps(*with_sharing, *without);
      // Bitmaps of one block share their planes; every other pair keeps its own.
      for (std::size_t i = 0; i < c.entries.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          const CollectionBitmap& x = with_sharing->bitmaps[i];
          const CollectionBitmap& y = with_sharing->bitmaps[j];
          if (x.pixel_bytes().empty() || y.pixel_bytes().empty()) continue;
          const bool one_block = x.data_offset == y.data_offset && x.data_length == y.data_length;
          EXPECT_EQ(x.pixels == y.pixels, one_block) << i << " " << j;
          EXPECT_NE(without->bitmaps[i].pixels, without->bitmaps[j].pixels) << i << " " << j;
        }
      }
    }

    const auto opened = open_collection(shared_bytes);
    const auto copies = open_collection(distinct_bytes);
    ASSERT_TRUE(opened && copies);
    const auto& slots = opened->bitmap_slots();
    ASSERT_EQ(slots.size(), copies->bitmap_slots().size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const auto& copy = copies->bitmap_slots()[i];
      ASSERT_EQ(bool(slots[i]), bool(copy)) << i;
      if (!slots[i]) continue;
      EXPECT_EQ(slots[i]->pixels, copy->pixels) << i;
      EXPECT_EQ(slots[i]->width, copy->width) << i;
      EXPECT_EQ(slots[i]->height, copy->height) << i;
      EXPECT_EQ(slots[i]->opaque, copy->opaque) << i;
      const auto slot = fill_bitmap_slot(opened->tag(), opened->bytes(), i);
      ASSERT_TRUE(slot) << i;
      EXPECT_EQ(slot->pixels, slots[i]->pixels) << i;
    }
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      if (c.entries[i].shares && slots[i] && !c.entries[i].bitmap.block_size) {
        EXPECT_EQ(slots[i], slots[*c.entries[i].shares]) << i;
      }
    }
  }
}

}  // namespace
}  // namespace tamarack::tag
