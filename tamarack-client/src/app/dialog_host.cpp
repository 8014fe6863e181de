#include "tamarack/client/app/dialog_host.hpp"

#include <utility>

#include <fmt/format.h>

#include "tamarack/client/app/runs.hpp"

namespace tamarack::client::app {
namespace {

// Shows nothing and asks nothing: what the in-game dialogs do until their runtime lands.
class QuietDialogRuntime final : public DialogRuntime {
 public:
  std::vector<DialogAction> run(const std::vector<DialogInputEvent>& /*handed_over*/,
                                const std::optional<std::vector<DialogInputEvent>>& /*key*/,
                                const DialogRunInput& /*input*/) override {
    return {};
  }
};

std::uint64_t dialog_elapsed_ms(const DialogHost& host) {
  const auto elapsed = std::chrono::steady_clock::now() - host.time_origin;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
  return static_cast<std::uint64_t>(seconds.count()) * 1000 + static_cast<std::uint64_t>(nanos.count()) / 1000000;
}

// Steps 3 to 6 of a run: the lists swapped, the runtime called, the count back to 0.
std::vector<DialogAction> run_dialog_runtime(DialogHost& host, const std::optional<std::vector<DialogInputEvent>>& key,
                                      std::uint32_t width, std::uint32_t height) {
  std::swap(host.filling, host.handed_over);
  host.filling.clear();
  host.handed_over_count = host.handed_over.size();
  DialogRunInput input;
  input.events = &host.handed_over;
  input.elapsed_ms = dialog_elapsed_ms(host);
  input.width = width;
  input.height = height;
  std::vector<DialogAction> actions;
  if (host.runtime) actions = host.runtime->run(host.handed_over, key, input);
  host.handed_over_count = 0;
  return actions;
}

}  // namespace

ClientResult<std::unique_ptr<DialogRuntime>> build_dialog_runtime(const std::filesystem::path& /*data_folder*/,
                                                                  const conf::MenuArt& /*menu_art*/,
                                                                  std::optional<conf::ScaleFilter> /*filter*/,
                                                                  const std::optional<std::string>& /*text*/) {
  return std::make_unique<QuietDialogRuntime>();
}

void dialog_events_from_key(std::uint32_t key_code, bool pressed, std::vector<DialogInputEvent>& out) {
  out.push_back({pressed ? DialogInputEvent::Kind::Key : DialogInputEvent::Kind::KeyUp, 0, key_code, 0, 0});
}

void dialog_events_from_pointer(const platform::WindowEvent& event, std::vector<DialogInputEvent>& out) {
  using Kind = platform::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::CursorMoved:
      out.push_back({DialogInputEvent::Kind::CursorMoved, 0, 0, event.x, event.y});
      return;
    case Kind::MouseWheel:
      out.push_back({DialogInputEvent::Kind::Wheel, 0, 0, event.x, event.y});
      return;
    case Kind::MouseInput:
      out.push_back({event.flag ? DialogInputEvent::Kind::ButtonDown : DialogInputEvent::Kind::ButtonUp, event.button,
                     0, 0, 0});
      return;
    default:
      return;
  }
}

std::string escape_text_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out.push_back(c);
    if (c == '|') out.push_back('|');
  }
  return out;
}

DialogHost new_dialog_host(std::unique_ptr<DialogRuntime> runtime) {
  DialogHost host;
  host.time_origin = std::chrono::steady_clock::now();
  host.runtime = std::move(runtime);
  return host;
}

ClientResult<DialogHost> build_dialog_host(const conf::Args& args) {
  const InterfaceSettings interface = load_interface_config(args.conf, false);
  const conf::MenuArt menu_art = args.menu_art.value_or(interface.menu_art.value_or(conf::MenuArt{}));
  const std::filesystem::path tags = args.archive.parent_path();
  const std::filesystem::path data_folder = tags.parent_path();
  if (tags.empty() || data_folder.empty() || data_folder == tags) {
    return std::unexpected(ClientError(
        fmt::format("the game data folder two levels above --archive {} cannot be found", args.archive.string())));
  }
  auto runtime = build_dialog_runtime(data_folder, menu_art, args.ui_filter, std::nullopt);
  if (!runtime) return std::unexpected(runtime.error());
  return new_dialog_host(std::move(*runtime));
}

std::vector<DialogAction> run_dialogs_with_key(DialogHost& host, std::uint32_t width, std::uint32_t height) {
  const PendingDialogKey key = std::exchange(host.pending_key, PendingDialogKey{});
  if (key.kind == 2) return {};
  const DialogInputEvent key_event{DialogInputEvent::Kind::Key, 0, key.value, 0, 0};
  std::vector<DialogAction> actions = run_dialog_runtime(host, std::vector<DialogInputEvent>{key_event}, width, height);
  host.pending_key = key;
  return actions;
}

void run_dialogs(DialogHost& host, std::uint32_t width, std::uint32_t height) {
  host.pending_key = PendingDialogKey{};
  std::vector<DialogAction> actions = run_dialog_runtime(host, std::nullopt, width, height);
  actions.clear();
}

std::optional<DialogInputEvent> first_dialog_event_from_pointer(const platform::WindowEvent& event) {
  std::vector<DialogInputEvent> events;
  dialog_events_from_pointer(event, events);
  if (events.empty()) return std::nullopt;
  return events.front();
}

}  // namespace tamarack::client::app
