#pragma once
// The real program `tamarack` started as a process with exactly the given environment: both
// output streams collected, what it wrote so far waited for, signals sent, its status taken. Used
// by the program's tests and benchmarks.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace tamarack::client::test_process {

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

class ClientProcess {
 public:
  ClientProcess(const std::vector<std::string>& options, const std::vector<std::string>& env,
                const std::string& program = TAMARACK_CLIENT_PROGRAM) {
    std::vector<std::string> argv_text{program};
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
    if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0 || ::pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
      finished_.err = "cannot make the pipes";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    fds_ = {pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
    if (spawned != 0) {
      finished_.err = std::string("cannot start ") + argv[0];
      close_streams();
      pid_ = 0;
    }
  }
  ~ClientProcess() {
    if (pid_ != 0) {
      ::kill(pid_, SIGKILL);
      (void)finish();
    }
    close_streams();
  }
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  // Reads until standard error holds `text` (true) or the streams close or time runs out (false).
  bool wait_for_err(const std::string& text, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (finished_.err.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

  void signal(int number) const {
    if (pid_ != 0) ::kill(pid_, number);
  }

  // Reads both streams to their ends and waits for the process.
  Finished finish() {
    while (read_some(-1)) {
    }
    if (pid_ != 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      finished_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = 0;
    }
    return finished_;
  }

 private:
  // False once both streams are closed or the wait timed out.
  bool read_some(int timeout_ms) {
    if (fds_[0].fd < 0 && fds_[1].fd < 0) return false;
    const int ready = ::poll(fds_.data(), fds_.size(), timeout_ms);
    if (ready == 0) return false;
    if (ready < 0) return true;
    std::array<std::string*, 2> sinks{&finished_.out, &finished_.err};
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i].fd < 0 || fds_[i].revents == 0) continue;
      std::array<char, 4096> buffer{};
      const ssize_t got = ::read(fds_[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
      } else {
        ::close(fds_[i].fd);
        fds_[i].fd = -1;
      }
    }
    return true;
  }
  void close_streams() {
    for (pollfd& fd : fds_) {
      if (fd.fd >= 0) ::close(fd.fd);
      fd.fd = -1;
    }
  }

  pid_t pid_ = 0;
  std::array<pollfd, 2> fds_{pollfd{-1, 0, 0}, pollfd{-1, 0, 0}};
  Finished finished_;
};

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Starts the program and collects everything until it ends.
inline Finished run_client(const std::vector<std::string>& options, const std::vector<std::string>& env,
                           const std::string& program = TAMARACK_CLIENT_PROGRAM) {
  ClientProcess process(options, env, program);
  return process.finish();
}

}  // namespace tamarack::client::test_process
