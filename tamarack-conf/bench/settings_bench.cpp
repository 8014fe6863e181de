// Target: reading the shipped settings text stays well under a millisecond, and cutting one
// table out of it or patching it costs about as much as a parse.

#include <benchmark/benchmark.h>

#include "tamarack/conf/shipped_settings.hpp"
#include "tamarack/conf/toml_patch.hpp"
#include "tamarack/conf/toml_reader.hpp"

namespace tamarack::conf {
namespace {

void BM_ParseShippedSettings(benchmark::State& state) {
  const std::string_view text = shipped_settings_text();
  for (auto _ : state) {
    auto document = parse_toml(text);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseShippedSettings);

void BM_ShippedTableText(benchmark::State& state) {
  for (auto _ : state) {
    auto text = shipped_table_text({"controls"});
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ShippedTableText);

void BM_PatchShippedSettings(benchmark::State& state) {
  const std::string_view text = shipped_settings_text();
  const std::vector<PatchEdit> edits{{"control_bar", false}, {"menu_art", std::string("stock")}};
  for (auto _ : state) {
    auto patched = patch_table(text, {"interface"}, edits);
    benchmark::DoNotOptimize(patched);
  }
}
BENCHMARK(BM_PatchShippedSettings);

}  // namespace
}  // namespace tamarack::conf
