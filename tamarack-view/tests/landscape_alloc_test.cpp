// The incremental repaint runs every frame: once its scratch has grown it allocates nothing.

#include <gtest/gtest.h>

#include "allocation_count.hpp"
#include "landscape_support.hpp"
#include "tamarack/view/landscape.hpp"

namespace tamarack::view {
namespace {

using testing::mark;
using testing::stamp;

// Writes into rows it keeps, grown once.
class RowSink : public LandscapeSink {
 public:
  void changed(const PixelRect& rect, const LandscapeRectWriter& writer) override {
    const std::size_t stride = (std::size_t{rect.width} * 4 + 255) / 256 * 256;
    if (rows.size() < stride * rect.height) rows.resize(stride * rect.height);
    writer.write(rows, stride);
    ++writes;
  }
  std::vector<std::uint8_t> rows;
  std::size_t writes = 0;
};

TEST(LandscapeRepaint, AllocatesNothingOnceGrown) {
#if defined(TAMARACK_COUNT_ALLOCATIONS)
  Landscape l = testing::flat_landscape(512, 512, 3, 180);
  const auto px = stamp(std::vector<std::uint8_t>(24 * 24, 200));
  std::vector<LandscapeMark> even, odd;
  for (int i = 0; i < 300; ++i) {
    even.push_back(mark(i % 7 == 0 ? MarkKind::Lighten : MarkKind::Darken, (i * 977) % (490 * 64), (i * 331) % (490 * 64),
                        24, 24, px, 30000));
    odd.push_back(even.back());
    if (i % 10 == 0) odd.back().intensity = 50000;
  }
  paint_landscape_marks(l, even);
  MarkDiffScratch scratch;
  std::vector<PixelRect> pending;
  RowSink sink;
  const auto frame = [&](bool flip) {
    diff_landscape_marks(flip ? odd : even, flip ? even : odd, 512, 512, scratch, pending);
    pending.push_back({100, 100, 3, 3});  // a pixel edit's rectangle
    repaint_landscape_rects(l, pending, flip ? even : odd, nullptr, sink);
  };
  for (int i = 0; i < 4; ++i) frame(i % 2 == 1);
  const std::size_t before = test_allocation_count();
  for (int i = 0; i < 10; ++i) frame(i % 2 == 1);
  EXPECT_EQ(test_allocation_count() - before, 0u);
  EXPECT_GT(sink.writes, 0u);
#else
  GTEST_SKIP() << "allocations are counted in plain builds only";
#endif
}

}  // namespace
}  // namespace tamarack::view
