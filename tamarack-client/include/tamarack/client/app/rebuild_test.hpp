#pragma once
// The rebuild memory test (--rebuild-first): the base game's application plays and drops the
// listed maps over and over before the run's own start, writing one "[rebuild] cycle ..." line per
// cycle to standard error with the process's memory, the GPU layer's live objects and the mixer's
// busy channels, so that leaks across map loads show.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tamarack/client/app/runs.hpp"
#include "tamarack/client/client_error.hpp"

namespace tamarack::client::app {

class BaseGameApp;
struct ShellApp;

// A test map is dropped after this many ticks or this long, whichever comes first.
inline constexpr std::uint32_t kRebuildCycleTicks = 300;
inline constexpr std::chrono::seconds kRebuildCycleTime{30};

// What the test reaches outside the application; tests replace the clock, the map loading and the
// figures.
class RebuildTestHooks {
 public:
  virtual ~RebuildTestHooks() = default;
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
  virtual ClientResult<PreparedSession> prepare_plain_run(const conf::Args& args);
  // Starts the app's prepared game in the given start mode, making it the loaded game.
  virtual ClientResult<void> start_prepared_game(BaseGameApp& app, ShellApp& shell, std::uint8_t start_mode);
  virtual void attach_game_to_window(BaseGameApp& /*app*/, ShellApp& /*shell*/) {
    // Map loading attaches the loaded game to the window and the GPU; until then nothing to attach.
  }
  virtual std::chrono::nanoseconds unload_game(BaseGameApp& app, ShellApp& shell);
  virtual ClientResult<void> build_game(BaseGameApp& app, ShellApp& shell, PreparedSession prepared);
  virtual ClientResult<void> enter_main_menu(BaseGameApp& app, ShellApp& shell);
  virtual ClientResult<void> start_film_report(const std::filesystem::path& path);
  virtual std::uint32_t mixer_busy_channels(const ShellApp& /*shell*/) {
    // The mixer reports its busy channels once the sound output counts them.
    return 0;
  }
  virtual std::string gpu_object_report(const ShellApp& shell);
  // The text of "/proc/self/status", none when it can't be read.
  virtual std::optional<std::string> process_status();
  virtual void write_line(std::string_view line);
};

// One step of the test, once per event-loop turn while the app's mesh list is present. A failure
// becomes the shell's exit error.
ClientResult<void> rebuild_test_step(BaseGameApp& app, ShellApp& shell, RebuildTestHooks& hooks);

// "{live objects} {allocator totals}", each "no report"/"no allocator report" while the GPU layer
// gives none; empty without a GPU context.
std::string gpu_object_report(const ShellApp& shell);

// The second word of the first status line starting with the eight-byte key, in kB, as MB; 0 when
// no line matches or the word is missing or not a number.
double status_field_mb(std::string_view status, std::string_view key);

}  // namespace tamarack::client::app
