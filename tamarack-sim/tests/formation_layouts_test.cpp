#include "tamarack/sim/formation_layouts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tamarack::sim {
namespace {

using Places = std::vector<FormationPlace>;

FormationDefinition layout_definition() {
  FormationDefinition d{};
  d[0] = 3;   d[1] = 100;   // rows
  d[2] = 2;   d[3] = 50;
  d[4] = 4;   d[5] = 10;
  d[6] = 3;   d[7] = 100;   // staggered
  d[8] = 100;               // block
  d[9] = 100;               // scatter
  d[11] = 1536; d[12] = 768; d[13] = 16384; d[14] = 0;  // arcs
  d[15] = 50; d[16] = 100; d[17] = 100;                 // wedge
  d[18] = 600;                                          // circle
  return d;
}

Places layout(std::uint16_t kind, std::int32_t count, std::int32_t x = 0, std::int32_t y = 0, std::uint16_t facing = 0,
              std::int32_t gameplay = 1852, std::uint16_t options = 0) {
  auto places = formation_layout(layout_definition(), gameplay, options, kind, x, y, facing, count);
  EXPECT_TRUE(places.has_value()) << places.error();
  return places.value_or(Places{});
}

struct LayoutCase {
  const char* name;
  std::uint16_t kind;
  std::int32_t count;
  std::int32_t x;
  std::int32_t y;
  std::uint16_t facing;
  std::int32_t gameplay;
  std::uint16_t options;
  Places expected;
};

TEST(FormationLayout, EveryKindPlacesItsMembers) {
  const LayoutCase cases[] = {
      {"rows of 3, 3, 1", 0, 7, 0, 0, 0, 1852, 0,
       {{0, -100, 0}, {0, 0, 0}, {0, 100, 0}, {-100, -100, 0}, {-100, 0, 0}, {-100, 100, 0}, {-200, 0, 0}}},
      {"rows facing +y from an anchor", 1, 3, 1000, 2000, 0x4000, 1852, 0,
       {{1025, 2000, 0x4000}, {975, 2000, 0x4000}, {1000, 1950, 0x4000}}},
      {"wide rows", 2, 5, 0, 0, 0, 1852, 0, {{0, -15, 0}, {0, -5, 0}, {0, 5, 0}, {0, 15, 0}, {-10, 0, 0}}},
      {"block of 10 in rows of 4", 4, 10, 0, 0, 0, 1852, 0,
       {{0, -150, 0}, {0, -50, 0}, {0, 50, 0}, {0, 150, 0}, {-100, -150, 0}, {-100, -50, 0}, {-100, 50, 0},
        {-100, 150, 0}, {-200, -50, 0}, {-200, 50, 0}}},
      {"staggered", 3, 7, 0, 0, 0, 1852, 0,
       {{0, -100, 0}, {0, 0, 0}, {0, 100, 0}, {-100, -200, 0}, {-100, -100, 0}, {-100, 0, 0}, {-100, 100, 0}}},
      {"staggered turned a quarter", 3, 7, 0, 0, 0x4000, 1852, 0,
       {{100, 0, 0x4000}, {0, 0, 0x4000}, {-100, 0, 0x4000}, {200, -100, 0x4000}, {100, -100, 0x4000},
        {0, -100, 0x4000}, {-100, -100, 0x4000}}},
      {"staggered odd pair shifted", 3, 5, 0, 0, 0, 1852, 0,
       {{0, -100, 0}, {0, 0, 0}, {0, 100, 0}, {-100, -100, 0}, {-100, 0, 0}}},
      {"staggered odd pair centred by option 0x20", 3, 5, 0, 0, 0, 1852, 0x20,
       {{0, -100, 0}, {0, 0, 0}, {0, 100, 0}, {-100, -50, 0}, {-100, 50, 0}}},
      {"scatter of 3", 5, 3, 1000, 2000, 0, 1852, 0, {{1000, 2000, 0}, {823, 1954, 0}, {907, 2134, 0}}},
      {"scatter of 5", 5, 5, 1000, 2000, 0, 1852, 0,
       {{1000, 2000, 0}, {823, 1954, 0}, {907, 2134, 0}, {1119, 1962, 0}, {1177, 2124, 0}}},
      {"arc of 3", 6, 3, 0, 0, 0, 1852, 0, {{205, 766, 60075}, {0, 0, 0}, {205, -765, 5461}}},
      {"wedge of 4", 8, 4, 0, 0, 0, 1852, 0, {{0, 50, 0}, {0, -50, 0}, {-100, 150, 0}, {-100, -150, 0}}},
      {"wedge of 3 leads from the anchor", 8, 3, 0, 0, 0, 1852, 0, {{0, 0, 0}, {-100, 100, 0}, {-100, -100, 0}}},
      {"old wedge shifted along y only", 8, 4, 0, 0, 0x4000, 1720, 0,
       {{-50, 100, 0x4000}, {50, 100, 0x4000}, {-150, 0, 0x4000}, {150, 0, 0x4000}}},
      {"circle of 4", 9, 4, 0, 0, 0, 1852, 0,
       {{381, 0, 0}, {0, 381, 0x4000}, {-381, 0, 0x8000}, {0, -381, 0xC000}}},
  };
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(layout(c.kind, c.count, c.x, c.y, c.facing, c.gameplay, c.options), c.expected) << c.name;
  }
}

TEST(FormationLayout, CountsBeforeKinds) {
  EXPECT_EQ(layout(12, 0), Places{});
  EXPECT_EQ(layout(0, -5), Places{});
  EXPECT_EQ(layout(99, 1, 7, 8, 0x1234), (Places{{7, 8, 0x1234}}));
  for (const std::uint16_t kind : {10, 11, 13}) {
    EXPECT_EQ(layout(kind, 7, 5, 6, 0x2000), layout(0, 7, 5, 6, 0x2000)) << kind;
  }
  for (const std::uint16_t kind : {12, 14, 999}) {
    const auto places = formation_layout(layout_definition(), 1852, 0, kind, 0, 0, 0, 2);
    ASSERT_FALSE(places) << kind;
    EXPECT_EQ(places.error(),
              (EngineError{"formation " + std::to_string(kind) + " outside the shape table [0x85fa60]", 146}));
  }
}

TEST(FormationLayout, RowsWithoutMembersPerRowGiveNothing) {
  FormationDefinition d = layout_definition();
  d[0] = 0;
  EXPECT_EQ(formation_layout(d, 1852, 0, 0, 0, 0, 0, 5).value(), Places{});
  d[6] = -1;
  EXPECT_EQ(formation_layout(d, 1852, 0, 3, 0, 0, 0, 5).value(), Places{});
}

TEST(FormationLayout, ArcErrors) {
  FormationDefinition d = layout_definition();
  EXPECT_EQ(formation_layout(d, 1300, 0, 6, 0, 0, 0, 3).error(),
            (EngineError{"arc formation for gameplay <= game_options::GAMEPLAY_1_3", 19}));
  EXPECT_TRUE(formation_layout(d, 1301, 0, 6, 0, 0, 0, 3).has_value());
  EXPECT_EQ(formation_layout(d, 1852, 0, 7, 0, 0, 0, 3).error(), (EngineError{"arc formation: division by zero", 18}));
  d[11] = 0;
  d[12] = 0;
  EXPECT_EQ(formation_layout(d, 1852, 0, 6, 0, 0, 0, 3).error(), (EngineError{"arc formation: radius 0", 20}));
}

TEST(FormationLayout, CircleRadiusAndFacings) {
  const Places places = layout(9, 126, 0, 0, 0x100);
  ASSERT_EQ(places.size(), 126u);
  // 600 × 126 / 2π in single precision, truncated.
  EXPECT_EQ(places[0], (FormationPlace{12028, 295, 0x100}));
  for (std::int32_t i = 0; i < 126; ++i) {
    EXPECT_EQ(places[static_cast<std::size_t>(i)].facing, static_cast<std::uint16_t>(0x100 + (i * 65536) / 126));
  }
}

TEST(FormationLayout, ScatterWithoutSpacingStepsTheSeedUnreduced) {
  FormationDefinition d = layout_definition();
  d[9] = 0;
  const Places places = formation_layout(d, 1852, 0, 5, 3, 5, 0, 2).value();
  // Seed 3 ^ 5 = 6; with a side of 0 the raw states are the offsets. The first candidate's
  // squared distance wraps negative, below the spacing's 0, so the second is taken.
  EXPECT_EQ(places[1], (FormationPlace{-310167958, -472596321, 0}));
}

}  // namespace
}  // namespace tamarack::sim
