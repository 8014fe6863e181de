#include "tamarack/common/desktop.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "tamarack/common/io_error.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/common/user_dirs.hpp"
#include "tamarack/common/utf8.hpp"

extern char** environ;

namespace tamarack::common {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "tamarack_common::desktop";

#if defined(__APPLE__)
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif
constexpr const char* kDialogProgram = "zenity";

// A path's output is short; anything longer is not a path.
constexpr std::size_t kOutputMax = 64 * 1024;

// The standard streams a child gets: inherited (-1), or the given descriptor.
struct ChildStreams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts a program found on PATH with these arguments, each passed as it is; its pid, or errno.
std::expected<pid_t, int> spawn(const std::string& program, const std::vector<std::string>& args,
                                const ChildStreams& streams) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::array<int, 3> sources{streams.in, streams.out, streams.err};
  for (int fd = 0; fd < 3; ++fd) {
    if (sources[static_cast<std::size_t>(fd)] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, sources[static_cast<std::size_t>(fd)], fd);
    }
  }
  pid_t pid = 0;
  const int result = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return std::unexpected(result);
  return pid;
}

// The child's exit code, or none when it ended by a signal.
std::optional<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

class DesktopFd {
 public:
  explicit DesktopFd(int fd = -1) : fd_(fd) {}
  DesktopFd(const DesktopFd&) = delete;
  DesktopFd& operator=(const DesktopFd&) = delete;
  ~DesktopFd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string_view trim_white_space(std::string_view text) {
  const auto is_white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
  return text;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next = text.find(from, at);
    out.append(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return out;
    out += to;
    at = next + from.size();
  }
}

bool is_existing_folder(const std::optional<fs::path>& folder) {
  std::error_code ec;
  return folder && fs::is_directory(*folder, ec);
}

// The path as text for a dialog; characters that cannot be shown become U+FFFD.
std::string path_text(const fs::path& path) { return utf8_lossy(path.string()); }

bool display_available() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// What a finished program printed and its exit code (none when a signal ended it).
struct ProgramOutput {
  std::optional<int> exit_code;
  std::string output;
  bool too_long = false;
};

// Runs a program found on PATH with standard input closed, its output captured and its errors
// discarded, and waits. None when it cannot start.
std::optional<ProgramOutput> run_program_capturing(const std::string& program, const std::vector<std::string>& args) {
  std::array<int, 2> pipe_fds{-1, -1};
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) return std::nullopt;
  DesktopFd read_end(pipe_fds[0]);
  DesktopFd write_end(pipe_fds[1]);
  const DesktopFd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const DesktopFd null_err(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (null_in.get() < 0 || null_err.get() < 0) return std::nullopt;
  const auto pid = spawn(program, args, {null_in.get(), write_end.get(), null_err.get()});
  write_end.reset();
  if (!pid) return std::nullopt;

  ProgramOutput finished;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(read_end.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Read to the end even past the limit, so that the program never blocks on a full pipe.
    if (finished.output.size() + static_cast<std::size_t>(got) > kOutputMax) finished.too_long = true;
    if (!finished.too_long) finished.output.append(buffer.data(), static_cast<std::size_t>(got));
  }
  read_end.reset();
  finished.exit_code = wait_for(*pid);
  return finished;
}

// The output as a path: invalid UTF-8 replaced, trimmed; none when too long or only white space.
std::optional<fs::path> path_of_output(const ProgramOutput& finished) {
  if (finished.too_long) return std::nullopt;
  const std::string text(trim_white_space(utf8_lossy(finished.output)));
  if (text.empty()) return std::nullopt;
  return fs::path(text);
}

}  // namespace

std::expected<void, std::string> open_with_desktop(std::string_view target) {
  const auto pid = spawn(kOpener, {std::string(target)}, {});
  if (!pid) return std::unexpected(fmt::format("Cannot open {}: {}", target, IoError::from_os(pid.error()).text()));
  // Not waited for; reaped in the background so it leaves no zombie behind.
  std::thread([child = *pid] { wait_for(child); }).detach();
  return {};
}

std::optional<fs::path> run_program_for_path(const std::string& program, const std::vector<std::string>& args) {
  const auto finished = run_program_capturing(program, args);
  if (!finished || finished->exit_code != 0) return std::nullopt;
  return path_of_output(*finished);
}

std::optional<fs::path> run_powershell_for_path(std::string_view script) {
  return run_program_for_path("powershell.exe",
                              {"-NoProfile", "-STA", "-WindowStyle", "Hidden", "-Command", std::string(script)});
}

std::string powershell_text_literal(std::string_view text) {
  std::string normal = replace_all(replace_all(text, "\r\n", "\n"), "\r", "\n");
  normal = replace_all(normal, std::string_view("\0", 1), "");
  // Windows PowerShell takes typographic single quotes as quote marks too.
  for (const std::string_view quote : {"\u2018", "\u2019", "\u201A", "\u201B"}) normal = replace_all(normal, quote, "'");
  std::vector<std::string> literals;
  std::size_t at = 0;
  for (;;) {
    const std::size_t feed = normal.find('\n', at);
    const std::string_view line = std::string_view(normal).substr(at, feed == std::string::npos ? std::string::npos : feed - at);
    // Appended rather than "'" + text: GCC 12 warns falsely (-Wrestrict) on that at -O3.
    std::string literal(1, '\'');
    literal.append(replace_all(line, "'", "''")).push_back('\'');
    literals.push_back(std::move(literal));
    if (feed == std::string::npos) break;
    at = feed + 1;
  }
  if (literals.size() == 1) return literals.front();
  std::string out = "(";
  for (std::size_t i = 0; i < literals.size(); ++i) {
    if (i > 0) out += " + [char]10 + ";
    out += literals[i];
  }
  out += ")";
  return out;
}

std::string folder_dialog_script(std::string_view description, const std::optional<fs::path>& initial_folder) {
  const std::string preset = is_existing_folder(initial_folder)
                                 ? "$d.SelectedPath = " + powershell_text_literal(path_text(*initial_folder)) + "; "
                                 : std::string();
  return fmt::format(
      "Add-Type -AssemblyName System.Windows.Forms; $d = New-Object System.Windows.Forms.FolderBrowserDialog; "
      "$d.Description = {}; $d.UseDescriptionForTitle = $true; {}if ($d.ShowDialog() -eq "
      "[System.Windows.Forms.DialogResult]::OK) {{ [Console]::Out.Write($d.SelectedPath) }}",
      powershell_text_literal(description), preset);
}

std::string message_box_script(std::string_view title, std::string_view text, bool is_error) {
  return fmt::format(
      "Add-Type -AssemblyName System.Windows.Forms; [System.Windows.Forms.MessageBox]::Show({}, {}, "
      "[System.Windows.Forms.MessageBoxButtons]::OK, [System.Windows.Forms.MessageBoxIcon]::{}) | Out-Null",
      powershell_text_literal(text), powershell_text_literal(title), is_error ? "Error" : "Warning");
}

FolderDialogAnswer ask_for_folder(std::string_view description, const std::optional<fs::path>& initial_folder) {
  using Outcome = FolderDialogAnswer::Outcome;
#if defined(_WIN32)
  const auto finished = run_program_capturing(
      "powershell.exe", {"-NoProfile", "-STA", "-WindowStyle", "Hidden", "-Command",
                         folder_dialog_script(description, initial_folder)});
  if (!finished || finished->exit_code != 0) return {Outcome::Unavailable, {}};
#else
  // Without a display the dialog program fails the way a cancel does; it is not asked at all.
  if (!display_available()) return {Outcome::Unavailable, {}};
  std::vector<std::string> args = {"--file-selection", "--directory", "--title=" + std::string(description)};
  if (is_existing_folder(initial_folder)) args.push_back("--filename=" + path_text(*initial_folder) + "/");
  const auto finished = run_program_capturing(kDialogProgram, args);
  // zenity answers 0 for a choice and 1 for a cancel; anything else is a failure.
  if (!finished || !finished->exit_code || (*finished->exit_code != 0 && *finished->exit_code != 1)) {
    return {Outcome::Unavailable, {}};
  }
  if (*finished->exit_code == 1) return {Outcome::Cancelled, {}};
#endif
  if (auto folder = path_of_output(*finished)) return {Outcome::Chosen, std::move(*folder)};
  return {Outcome::Cancelled, {}};
}

std::optional<fs::path> folder_dialog(std::string_view description, const std::optional<fs::path>& initial_folder) {
  FolderDialogAnswer answer = ask_for_folder(description, initial_folder);
  if (answer.outcome != FolderDialogAnswer::Outcome::Chosen) return std::nullopt;
  return std::move(answer.folder);
}

bool show_message_box(std::string_view title, std::string_view text, bool is_error) {
  if (!display_available()) return false;
  // zenity reads backslash escapes in its text; a Windows path must show as written.
  const std::vector<std::string> args = {is_error ? "--error" : "--warning", "--no-markup",
                                         "--title=" + std::string(title), "--text=" + replace_all(text, "\\", "\\\\")};
  const auto pid = spawn(kDialogProgram, args, {});
  if (!pid) return false;
  // 0 and 1 are OK and closed; anything else means the box could not be shown.
  const auto code = wait_for(*pid);
  return code && (*code == 0 || *code == 1);
}

void message_box(std::string_view title, std::string_view text, bool is_error) {
  if (show_message_box(title, text, is_error)) return;
  if (is_error) {
    log::error(kLogTarget, "{}: {}", title, text);
  } else {
    log::warn(kLogTarget, "{}: {}", title, text);
  }
}

std::expected<void, std::string> start_detached(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const DesktopFd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const DesktopFd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (null_in.get() < 0 || null_out.get() < 0) return std::unexpected(IoError::last_os_error().text());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, null_in.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, null_out.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, null_out.get(), 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int result = ::posix_spawn(&pid, owned.front().c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return std::unexpected(IoError::from_os(result).text());
  // Not waited for; reaped in the background when a thread can be had, so it leaves no zombie.
  try {
    std::thread([child = pid] { wait_for(child); }).detach();
  } catch (const std::system_error&) {
  }
  return {};
}

std::optional<fs::path> find_launcher_near(const fs::path& executable, const ExeDirOf& exe_dir_of) {
  if (executable.empty() || executable.relative_path().empty()) return std::nullopt;
  const fs::path folder = executable.parent_path();
  if (const fs::path beside = folder / kLauncherExecutableName; is_regular(beside)) return beside;
  const fs::path app_dir = exe_dir_of(executable).value_or(folder);
  for (const char* bundle : {"Tamarack Launcher.app", "Tamarack.app"}) {
    const fs::path candidate = app_dir / bundle / "Contents" / "MacOS" / kLauncherExecutableName;
    if (is_regular(candidate)) return candidate;
  }
  if (!same_path(app_dir, folder)) {
    if (const fs::path beside_app = app_dir / kLauncherExecutableName; is_regular(beside_app)) return beside_app;
  }
  return std::nullopt;
}

std::optional<fs::path> find_launcher_near(const fs::path& executable) {
  return find_launcher_near(executable, ExeDirOf(&common::exe_dir_of));
}

std::optional<fs::path> find_launcher_binary(const ExeDirOf& exe_dir_of) {
  const auto executable = current_exe();
  if (!executable) return std::nullopt;
  return find_launcher_near(*executable, exe_dir_of);
}

std::optional<fs::path> find_launcher_binary() { return find_launcher_binary(ExeDirOf(&common::exe_dir_of)); }

bool same_path(const fs::path& a, const fs::path& b) {
  const auto components = [](const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
      if (!part.empty() && part != ".") parts.push_back(part);
    }
    return parts;
  };
  return components(a) == components(b);
}

}  // namespace tamarack::common
