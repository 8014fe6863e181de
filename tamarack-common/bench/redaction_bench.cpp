// A crash report redacts up to 128 KiB of log tail and 32 KiB of settings on the crash path.
// Target: a 128 KiB log tail, realistic or hostile, in well under 50 ms.

#include <benchmark/benchmark.h>

#include <string>

#include "tamarack/common/report/redact.hpp"

namespace {

using tamarack::common::report::RedactionContext;

constexpr std::size_t kTailBytes = 131072;

std::string repeated(std::string_view piece) {
  std::string text;
  while (text.size() < kTailBytes) text += piece;
  text.resize(kTailBytes);
  return text;
}

RedactionContext context() {
  RedactionContext c;
  c.home_dirs = {"/home/ann", "C:\\Users\\Ann"};
  c.app_data_dirs = {"C:\\Users\\Ann\\AppData\\Roaming"};
  c.user_names = {"ann"};
  return c;
}

void redact(benchmark::State& state, const std::string& text) {
  const RedactionContext c = context();
  for (auto _ : state) benchmark::DoNotOptimize(tamarack::common::report::redact_text(text, c));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_LogTail(benchmark::State& state) {
  redact(state, repeated("[2024-05-01 10:57:26.220 INFO tamarack_client::net_game] joined 10.0.0.7:3453 "
                         "[fe80::1%eth0] from /home/ann/.local/share/tamarack/logs C:\\Users\\Ann\\x --net-name Ann\n"));
}
void BM_OpenBrackets(benchmark::State& state) { redact(state, repeated("[")); }
void BM_DottedHex(benchmark::State& state) { redact(state, repeated("a.")); }
void BM_ColonsAndDots(benchmark::State& state) { redact(state, "1:2::" + repeated(".")); }
void BM_HexColonRuns(benchmark::State& state) { redact(state, repeated("a:b.")); }

void BM_Settings(benchmark::State& state) {
  const std::string text = repeated(
      "[net]\nname = \"Ann\" # me\nmetaserver = { login = \"ann\", password = \"x\" }\n"
      "motd = \"\"\"\nhello\n\"\"\"\n[game]\ndata = \"/home/ann/gald\"\n");
  const RedactionContext c = context();
  for (auto _ : state) benchmark::DoNotOptimize(tamarack::common::report::redact_config_toml(text, c));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_LogTail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBrackets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DottedHex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColonsAndDots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexColonRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Settings)->Unit(benchmark::kMillisecond);

}  // namespace
