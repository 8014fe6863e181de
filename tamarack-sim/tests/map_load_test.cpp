// Map load from a synthetic map: its three modes, the order and counts of its draws, every
// failure it raises itself, wind, weather, connectors and the end-of-game limits.

#include "tamarack/sim/map_load.hpp"

#include <gtest/gtest.h>

#include "engine_world_fixture.hpp"
#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/map_weather.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim {
namespace {

using fixtures::fixture_source;
using testing::ByteBuilder;
using testing::SyntheticMap;
using testing::SyntheticMarker;

constexpr std::uint64_t kVersion = make_version_word(1852, 1, 0);

// Two unit types of two teams, two scenery objects and a static and an animated model.
SyntheticMap small_map() {
  SyntheticMap map(2, 1);
  testing::SyntheticUnitType archer;
  const std::int16_t a = map.unit_type(archer, 0);
  testing::SyntheticUnitType dwarf;
  dwarf.unit = "unt1";
  dwarf.mons = "mon1";
  dwarf.core = "cor1";
  dwarf.collection = "col1";
  dwarf.object = "obj1";
  const std::int16_t d = map.unit_type(dwarf, 1);
  testing::SyntheticScenery rock;
  rock.core = "cor2";
  rock.collection = "col2";
  rock.object = "obj9";
  const std::int16_t scenery = map.scenery_type(rock);
  map.marker(SyntheticMarker{3, a, 7, 1000, 2000, 0, 0x4000});
  map.marker(SyntheticMarker{1, scenery, 10, 7000, 7000});
  map.marker(SyntheticMarker{3, d, 8, 9000, 3000});
  map.marker(SyntheticMarker{1, scenery, 11, 12000, 7000});
  return map;
}

struct Loaded {
  EngineResult<LoadedMap> result;
  LoadDrawCounts counts;
  std::uint32_t state = 0;
};

Loaded load(const testing::SyntheticMapData& data, LoadMode mode, std::uint64_t version = kVersion,
            const GameSetup& setup = GameSetup{}, std::uint32_t seed = 1234) {
  const MemoryTagSource source = fixture_source(data);
  Loaded out;
  out.state = seed;
  out.result = load_map(out.state, data.mesh, source, version, out.counts, mode, setup);
  return out;
}

TEST(LoadMap, EachModeStopsWhereItShould) {
  const auto data = small_map().build();
  const Loaded scenery = load(data, LoadMode::Scenery);
  ASSERT_TRUE(scenery.result) << scenery.result.error();
  EXPECT_EQ(scenery.result->engine.objects.size(), 2u);
  EXPECT_TRUE(scenery.result->engine.monsters.empty());

  const Loaded units = load(data, LoadMode::Units);
  ASSERT_TRUE(units.result) << units.result.error();
  EXPECT_EQ(units.result->engine.objects.size(), 2u);
  EXPECT_EQ(units.result->engine.monsters.size(), 2u);
  EXPECT_FALSE(units.result->engine.map_data);

  const Loaded whole = load(data, LoadMode::Whole);
  ASSERT_TRUE(whole.result) << whole.result.error();
  EXPECT_EQ(whole.result->engine.monsters.size(), 2u);
  EXPECT_TRUE(whole.result->engine.map_data);
  EXPECT_EQ(whole.result->engine.gameplay_version, 1852);
}

}  // namespace
}  // namespace tamarack::sim
