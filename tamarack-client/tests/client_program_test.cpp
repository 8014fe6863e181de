// The real program `tamarack`, started as a process: help and version on standard output with
// status 0, refused command lines on standard error with status 2, and a good parse ending with 0.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client {
namespace {

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// Starts the program with exactly these environment variables and collects both streams.
Finished run_client(const std::vector<std::string>& options, const std::vector<std::string>& env) {
  std::vector<std::string> argv_text{TAMARACK_CLIENT_PROGRAM};
  argv_text.insert(argv_text.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::array<int, 2> out_pipe{};
  std::array<int, 2> err_pipe{};
  EXPECT_EQ(::pipe2(out_pipe.data(), O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err_pipe.data(), O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Finished finished;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return finished;
  }
  std::array<pollfd, 2> fds{pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
  std::array<std::string*, 2> sinks{&finished.out, &finished.err};
  int open_streams = 2;
  while (open_streams > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      std::array<char, 4096> buffer{};
      const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}

class ClientProgram : public ::testing::Test {
 protected:
  ClientProgram() : conf_(home_.write_text("empty.toml", "")) {}

  Finished run(std::vector<std::string> options) {
    options.push_back("--conf");
    options.push_back(conf_.string());
    return run_client(options, {"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                "TAMARACK_LOG=off"});
  }

  testing::TempDir home_;
  std::filesystem::path conf_;
};

TEST_F(ClientProgram, HelpAndVersionOnStandardOutputWithStatusZero) {
  const Finished help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Gald II: Duskbinder 3D Client\n\nUsage: tamarack [OPTIONS]\n\nOptions:\n"))
      << help.out.substr(0, 200);
  EXPECT_NE(help.out.find("  -a, --archive <ARCHIVE>\n"), std::string::npos);
  EXPECT_NE(help.out.find("      --mouse <SCHEDULE>\n"), std::string::npos);
  EXPECT_EQ(run({"-h"}).out, help.out);

  const Finished version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tamarack 0.1.0\n");
  EXPECT_EQ(version.err, "");
}

TEST_F(ClientProgram, RefusedCommandLinesOnStandardErrorWithStatusTwo) {
  const struct {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "unexpected argument '--bogus' found"},
      {{"--difficulty", "9"}, "invalid value '9' for '--difficulty <DIFFICULTY>': 9 is not in 0..=4"},
      {{"--session"}, "--session requires --play or --replay"},
      {{"--play", "a", "--replay", "b"}, "--play excludes --replay"},
  };
  for (const auto& c : cases) {
    const Finished refused = run(c.options);
    EXPECT_EQ(refused.status, 2) << c.message;
    EXPECT_EQ(refused.out, "") << c.message;
    EXPECT_EQ(refused.err,
              "error: " + c.message + "\n\nUsage: tamarack [OPTIONS]\n\nFor more information, try '--help'.\n");
  }
  // A settings file that is not there ends the start the same way.
  const Finished missing = run_client({"--conf", (home_ / "missing.toml").string()}, {"HOME=" + home_.path().string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "--conf: " + (home_ / "missing.toml").string() + ": no such file\n");
}

TEST_F(ClientProgram, AGoodParseEndsWithZero) {
  const Finished good = run({"--mesh", "00tm", "--fog", "engine", "--headless"});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, "");
  EXPECT_EQ(good.err, "");
}

}  // namespace
}  // namespace tamarack::client
