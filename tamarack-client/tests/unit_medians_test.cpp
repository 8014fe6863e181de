#include "tamarack/client/unit_medians.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tamarack::client {
namespace {

// A live unit at map cell (x, y) of a world without a view transform.
UnitPositionEntry at_cell(std::int32_t x, std::int32_t y) { return {1, 0, -(x << 7), y << 7}; }

TEST(UnitMedians, Table) {
  const struct {
    std::vector<UnitPositionEntry> units;
    std::optional<WorldViewTransform> transform;
    std::uint32_t count;
    float x, y;
  } cases[] = {
      {{}, std::nullopt, 0, 0, 0},
      {{at_cell(1, 4), at_cell(5, 2), at_cell(9, 7)}, std::nullopt, 3, 5.0F / 512, 4.0F / 512},
      {{at_cell(9, 1), at_cell(1, 1), at_cell(5, 1), at_cell(7, 1)}, std::nullopt, 4, 7.0F / 512, 1.0F / 512},
      // Counters not above 0 and state 3 are left out; state 2 counts.
      {{at_cell(1, 1), {0, 0, -(100 << 7), 0}, {-4, 0, -(100 << 7), 0}, {1, 3, -(100 << 7), 0}, {1, 2, -(3 << 7), 1 << 7}},
       std::nullopt,
       2,
       3.0F / 512,
       1.0F / 512},
      // With a transform: (origin * 32768 - x) and (origin * 32768 + y), over the scale of 2.0.
      {{{1, 0, 0, 0}}, WorldViewTransform{1, 2, 0x20000}, 1, 128.0F / 512, 256.0F / 512},
      {{{1, 0, 32768, 32768}}, WorldViewTransform{1, 0, 0x10000}, 1, 0.0F, 256.0F / 512},
      {{at_cell(-3, -3)}, std::nullopt, 1, -3.0F / 512, -3.0F / 512},
  };
  for (const auto& c : cases) {
    const UnitPositionMedians got = unit_position_medians(c.units, c.transform, 600, 7, 9);
    EXPECT_EQ(got, (UnitPositionMedians{c.count, c.x, c.y, 600, 7, 9})) << c.units.size();
  }
}

TEST(UnitMedians, ManyUnitsTakeTheUpperMiddle) {
  std::vector<UnitPositionEntry> units;
  for (std::int32_t i = 40; i > 0; --i) units.push_back(at_cell(i, 2 * i));
  const UnitPositionMedians got = unit_position_medians(units, std::nullopt, 0, 0, 0);
  EXPECT_EQ(got.count, 40U);
  EXPECT_EQ(got.median_x, 21.0F / 512);
  EXPECT_EQ(got.median_y, 42.0F / 512);
}

}  // namespace
}  // namespace tamarack::client
