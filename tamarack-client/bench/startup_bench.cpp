// Target: the client's start-up up to the run-mode dispatch (log file, log, crash hook, the
// command line merged over a settings file) costs at most 50 ms beyond a bare process start, in a
// release build. Both are measured the same way, side by side: a process started and waited for.
// `--version` runs every start-up step and stops where the dispatcher would take over.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tamarack/conf/shipped_settings.hpp"
#include "tamarack/testing/temp_dir.hpp"

extern char** environ;

namespace {

void run_process(std::vector<std::string> argv_text, const std::vector<std::string>& env_text) {
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy = env_text;
  std::vector<char*> envp;
  for (std::string& entry : env_copy) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 01, 0);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

void BM_BareProcess(benchmark::State& state) {
  for (auto _ : state) run_process({"/bin/true"}, {});
}
BENCHMARK(BM_BareProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClientStartUpToTheDispatch(benchmark::State& state) {
  const tamarack::testing::TempDir home;
  const auto conf = home.write_text("tamarack.toml", std::string(tamarack::conf::shipped_settings_text()));
  const std::vector<std::string> env{"HOME=" + home.path().string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string()};
  for (auto _ : state) run_process({TAMARACK_CLIENT_PROGRAM, "--version", "--conf", conf.string()}, env);
}
BENCHMARK(BM_ClientStartUpToTheDispatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
