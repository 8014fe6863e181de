// Target: a start-up's command line merged over a full settings file (every start parses twice)
// stays within 20 ms, 2 % of the one-second goal for the first frame, in a release build. Help is
// printed at most once a run and costs about one parse.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tamarack/conf/options.hpp"
#include "tamarack/conf/shipped_settings.hpp"
#include "tamarack/conf/startup_settings.hpp"
#include "tamarack/testing/fake_env.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::conf {
namespace {

const std::vector<std::string> kCommandLine{
    "tamarack",
    "--mesh",
    "00tm",
    "--plugin",
    "Patch 1.8.5 Maps",
    "--fog",
    "engine",
    "--fog-color",
    "0.5,0.6,1",
    "--lighting",
    "on",
    "--water",
    "enhanced",
    "--water-maps",
    "85tl,01bm",
    "--game-speed",
    "2x",
    "--seed",
    "183968",
    "--ticks",
    "300",
    "--width",
    "1920",
    "--height",
    "1080",
    "--yaw=-0.5",
    "--pitch",
    "0.7",
    "--select-ids",
    "7,3,9",
    "--band-drag",
    "1,2,300,400",
    "--hud",
    "--hud-click",
    "10,20",
    "--mute",
    "--resolution-scale",
    "150%",
    "--fps-cap",
    "144",
    "--3d-sound",
    "off",
    "--difficulty",
    "2",
};

void BM_LoadArgsWithSettings(benchmark::State& state) {
  testing::TempDir dir;
  const auto conf = dir.write_text("tamarack.toml", shipped_settings_text());
  std::vector<std::string> arguments = kCommandLine;
  arguments.push_back("--conf");
  arguments.push_back(conf.string());
  const StartupPlaces places{testing::fake_env({{"HOME", dir.path().string()}}), dir.path(), dir.path(),
                             [&] { return dir.path(); },
                             ConsoleLines{[](std::string_view) {}, [](std::string_view) {}}};
  for (auto _ : state) {
    auto args = load_args_with_settings_in(arguments, places);
    benchmark::DoNotOptimize(args);
  }
}
BENCHMARK(BM_LoadArgsWithSettings)->Unit(benchmark::kMillisecond);

void BM_Help(benchmark::State& state) {
  const std::vector<std::string> arguments{"tamarack", "--help"};
  for (auto _ : state) {
    auto help = args_parse_at_start(arguments);
    benchmark::DoNotOptimize(help);
  }
}
BENCHMARK(BM_Help)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamarack::conf
