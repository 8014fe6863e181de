#pragma once
// The base game's in-game dialog host: the pause dialog and the other in-game dialogs are run by a
// dialog runtime held here, fed with the window's input between runs. Built once per windowed run
// on the main thread; while a map runs it lives in the map's main-thread slot.

#include <array>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/client/client_error.hpp"
#include "tamarack/client/platform/event_loop.hpp"
#include "tamarack/conf/option_values.hpp"
#include "tamarack/conf/options.hpp"

namespace tamarack::client::app {

// One input event for the dialogs.
struct DialogInputEvent {
  enum class Kind : std::uint8_t { CursorMoved, Wheel, ButtonDown, ButtonUp, Key, KeyUp };
  Kind kind = Kind::CursorMoved;
  std::uint8_t button = 0;  // buttons: 1 left, 2 middle, 3 right
  std::uint32_t key = 0;    // keys: the key code
  float x = 0;              // cursor position, or the wheel's notches
  float y = 0;
  friend bool operator==(const DialogInputEvent&, const DialogInputEvent&) = default;
};

// What a dialog run asks of the game.
struct DialogAction {
  std::uint32_t code = 0;
  std::uint32_t value = 0;
  friend bool operator==(const DialogAction&, const DialogAction&) = default;
};

// The input record of a run: the handed-over events, the elapsed milliseconds, the interface size,
// the value 19 and flags the runtime gives meaning to.
struct DialogRunInput {
  const std::vector<DialogInputEvent>* events = nullptr;
  std::uint64_t elapsed_ms = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t value = 19;
  std::uint32_t flags = 0;
};

// The boxed dialog runtime of the in-game dialogs.
class DialogRuntime {
 public:
  virtual ~DialogRuntime() = default;
  // key: at most one event, or none.
  virtual std::vector<DialogAction> run(const std::vector<DialogInputEvent>& handed_over,
                                        const std::optional<std::vector<DialogInputEvent>>& key,
                                        const DialogRunInput& input) = 0;
};

// The in-game dialogs' runtime for the data folder and the menu art. The dialog runtime
// completes it; until then the runtime shows no dialog and asks nothing.
ClientResult<std::unique_ptr<DialogRuntime>> build_dialog_runtime(const std::filesystem::path& data_folder,
                                                                  const conf::MenuArt& menu_art,
                                                                  std::optional<conf::ScaleFilter> filter,
                                                                  const std::optional<std::string>& text);

// The dialog events of a key (its key code, pressed or released), appended to `out`. The dialog
// controls complete the mapping (repeats, text, modifiers); until then a key gives one event.
void dialog_events_from_key(std::uint32_t key_code, bool pressed, std::vector<DialogInputEvent>& out);

// The dialog events of a pointer event (cursor moves, wheel notches, buttons), appended to `out`.
// The dialog controls complete the mapping; until then each pointer event gives at most one.
void dialog_events_from_pointer(const platform::WindowEvent& event, std::vector<DialogInputEvent>& out);

// A copy of the text with every "|" doubled, so that the dialogs show it as written.
std::string escape_text_markup(std::string_view text);

// A key the window-event handling left for the dialogs.
struct PendingDialogKey {
  std::uint8_t kind = 2;  // 2: none
  std::array<std::uint8_t, 3> bytes{};
  std::uint32_t value = 0;
  friend bool operator==(const PendingDialogKey&, const PendingDialogKey&) = default;
};

struct DialogHost {
  std::vector<DialogInputEvent> filling;      // the list being filled
  std::vector<DialogInputEvent> handed_over;  // the list handed to the runtime
  std::size_t handed_over_count = 0;          // events handed over during a run; 0 outside
  std::chrono::steady_clock::time_point time_origin;
  PendingDialogKey pending_key;
  std::unique_ptr<DialogRuntime> runtime;
  std::uint32_t modifiers = 0;
  bool flag = true;
};

// A host over a runtime: no events, no pending key, the time origin now.
DialogHost new_dialog_host(std::unique_ptr<DialogRuntime> runtime);

// The host for the options: the interface settings' menu art (or --menu-art), the game data folder
// two levels above --archive, and the runtime built from them.
ClientResult<DialogHost> build_dialog_host(const conf::Args& args);

// Runs the dialogs with the pending key; without one nothing runs and no actions come back. The
// pending key stays as it was.
std::vector<DialogAction> run_dialogs_with_key(DialogHost& host, std::uint32_t width, std::uint32_t height);
// Runs the dialogs without a key; the pending key is cleared and the actions dropped.
void run_dialogs(DialogHost& host, std::uint32_t width, std::uint32_t height);

// The first dialog event of a pointer event, or none.
std::optional<DialogInputEvent> first_dialog_event_from_pointer(const platform::WindowEvent& event);

}  // namespace tamarack::client::app
