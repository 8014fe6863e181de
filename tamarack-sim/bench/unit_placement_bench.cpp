#include <benchmark/benchmark.h>

#include <string>

#include "../tests/engine_world_fixture.hpp"
#include "tamarack/sim/engine_tag_preparation.hpp"
#include "tamarack/sim/unit_placement.hpp"
#include "tamarack/tag/mesh.hpp"

namespace {

using namespace tamarack;
using namespace tamarack::sim;

// 400 unit markers of 8 unit types, 4 types for each of two teams.
testing::SyntheticMapData eight_types_map() {
  testing::SyntheticMap map(2, 2);
  std::int16_t palette[8];
  for (int t = 0; t < 8; ++t) {
    testing::SyntheticUnitType type = sim::fixtures::numbered_unit_type(static_cast<char>('0' + t));
    type.mons_fields.speed(static_cast<std::int16_t>(40 + 10 * t));
    palette[t] = map.unit_type(type, static_cast<std::int16_t>(1 + t % 2));
  }
  for (std::uint16_t k = 0; k < 400; ++k) {
    map.marker(testing::SyntheticMarker{3, palette[k % 8], static_cast<std::uint16_t>(k + 1), 512 + 1200 * (k % 25),
                                         512 + 1800 * (k / 25), 0, static_cast<std::uint16_t>(k * 0x100)});
  }
  return map.build();
}

// Target: at least 20 maps a second (50 ms an iteration) on one core: palette resolution, tag
// preparation and the placement of every marker.
void BM_PlaceFourHundredUnitMarkers(benchmark::State& state) {
  const testing::SyntheticMapData data = eight_types_map();
  const MemoryTagSource source = sim::fixtures::fixture_source(data);
  const auto mesh = tag::mesh_decode(data.mesh);
  auto base = sim::fixtures::fixture_engine_world(data);
  if (!mesh || !base) {
    state.SkipWithError("fixture");
    return;
  }
  base->monsters.clear();
  base->monster_motion_records.clear();
  base->attack_ai_records.clear();
  base->definitions.clear();
  base->definition_index.clear();
  for (auto _ : state) {
    EngineWorld engine = *base;
    std::uint32_t rng_state = 7;
    DrawCounts counts;
    std::uint64_t total = 0;
    MapLoadContext context;
    sim::fixtures::two_team_placement(context, *mesh, source);
    engine.players_record = context.players;
    const EngineRng rng(rng_state, counts, total);
    for (const tag::MarkerPaletteEntry& entry : mesh->marker_palette) {
      if (entry.marker_type != 3) continue;
      const auto team = common::be_or_zero<std::uint16_t>(entry.extra, 0);
      auto resolved = resolve_unit_palette_entry(context, engine, entry.tag_id, entry.flags, team, rng);
      if (!resolved) state.SkipWithError("resolution failed");
      context.unit_resolutions.push_back(*resolved);
    }
    read_init_records(engine, InitRecordsInput{&*mesh, {}, std::nullopt, common::TagId::from_be(0xFFFFFFFFu)}, source);
    for (const tag::MeshMarker& marker : mesh->markers) {
      if (!place_unit_marker(context, engine, marker, rng)) state.SkipWithError("placement failed");
    }
    if (engine.monsters.size() != 400) state.SkipWithError("not every marker placed");
    benchmark::DoNotOptimize(engine.monsters.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaceFourHundredUnitMarkers)->Unit(benchmark::kMillisecond);

}  // namespace
