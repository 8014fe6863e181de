// Target: answering a key press (the actions of a key under the held modifiers) and translating
// a physical key take well under a microsecond with the shipped bindings, without allocating.

#include <benchmark/benchmark.h>

#include "tamarack/conf/binding_presets.hpp"
#include "tamarack/conf/bindings.hpp"
#include "tamarack/conf/controls_text.hpp"

namespace tamarack::conf {
namespace {

void BM_ActionsForKey(benchmark::State& state) {
  const Bindings bindings = default_bindings();
  HeldKeys held;
  held.insert(KeyCode::Shift);
  std::size_t key = 0;
  for (auto _ : state) {
    auto actions = bindings_actions_for_key_held(bindings, static_cast<KeyCode>(key), held);
    benchmark::DoNotOptimize(actions);
    key = (key + 1) % kKeyCodeCount;
  }
}
BENCHMARK(BM_ActionsForKey);

void BM_ActionHeld(benchmark::State& state) {
  const Bindings bindings = default_bindings();
  HeldKeys held;
  held.insert(KeyCode::W);
  held.insert(KeyCode::Option);
  std::size_t action = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bindings_action_held(bindings, static_cast<Action>(action), held));
    action = (action + 1) % kActionCount;
  }
}
BENCHMARK(BM_ActionHeld);

void BM_PhysicalKey(benchmark::State& state) {
  const char* codes[] = {"KeyW", "NumpadDecimal", "ArrowLeft", "F12", "Backquote", "ContextMenu"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(key_code_for_physical_key(codes[i]));
    i = (i + 1) % std::size(codes);
  }
}
BENCHMARK(BM_PhysicalKey);

// Once per run: the user's table over the defaults, with the conflict check.
void BM_LoadBindingsFromText(benchmark::State& state) {
  const std::string text = "preset = \"left_handed\"\n[bindings]\nquicksave = \"F5\"\n[options]\nreverse_axis = true\n";
  for (auto _ : state) {
    auto loaded = load_bindings_from_text(text, "tamarack.toml");
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadBindingsFromText);

}  // namespace
}  // namespace tamarack::conf
