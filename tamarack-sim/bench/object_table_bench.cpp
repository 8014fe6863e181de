#include <benchmark/benchmark.h>

#include <string>

#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace {

using namespace tamarack;
using namespace tamarack::sim;

common::TagId id_of(const std::string& text) {
  return common::TagId(std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
                                                   static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])});
}

// Seven unit types on one collection of 24 sequences, each naming sequences and attacks of its
// own. They all copy the same base keys, so every one of the 5040 orders is tried.
void BM_BuildObjectTableSevenUnitTypes(benchmark::State& state) {
  testing::SyntheticMap map(1, 1);
  for (int i = 0; i < 7; ++i) {
    testing::SyntheticUnitType type;
    type.unit = "unt" + std::to_string(i);
    type.mons = "mon" + std::to_string(i);
    type.sequences = std::vector<testing::SyntheticSequence>(24);
    type.sequences[0].key_x = 2 << 16;
    for (std::size_t j = 1; j < 19; ++j) type.mons_fields.sequence_word(j, static_cast<std::int16_t>((i + 2 * j) % 23 + 1));
    type.mons_fields.attack_count(2).attack(0, "prj0", {1, 2, 3, 4}).attack(1, "prj1", {5, 6, -1, 7});
    map.unit_type(type);
  }
  const testing::SyntheticMapData data = map.build();
  MemoryTagSource source;
  for (const auto& t : data.tags) source.add(id_of(t.class_code), id_of(t.id), t.bytes);
  const auto mesh = tag::mesh_decode(data.mesh);
  const auto headers = tag::collection_sequences_decode(*source.fetch(common::TagId(".256"), common::TagId("col0")));
  const SequenceTable original = sequence_table_from_headers(*headers);
  for (auto _ : state) {
    SequenceTable table = original;
    const auto result = build_object_table(*mesh, source, common::TagId("col0"), table);
    if (!result || *result) state.SkipWithError("the orders were expected to agree");
    benchmark::DoNotOptimize(table);
  }
  state.SetItemsProcessed(state.iterations() * 5040);
}

// Target: at least 250 orders tested per millisecond on one core (a whole table under 20 ms).
BENCHMARK(BM_BuildObjectTableSevenUnitTypes)->Unit(benchmark::kMillisecond);

}  // namespace
