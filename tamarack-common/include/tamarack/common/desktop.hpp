#pragma once
// Reaching the user outside the game's window: opening files, folders and web addresses with the
// desktop's handler, folder pickers, modal message boxes, and finding the launcher program.
// On Windows the dialogs are Windows PowerShell scripts; elsewhere they are zenity's, when it is
// installed. No text is ever handed to a shell: every program gets its arguments one by one.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamarack::common {

#if defined(_WIN32)
inline constexpr std::string_view kLauncherExecutableName = "tamarack_launcher.exe";
#else
inline constexpr std::string_view kLauncherExecutableName = "tamarack_launcher";
#endif

// Opens the target with the desktop's default handler ("xdg-open" with the target as its one
// argument), without waiting. The error is "Cannot open {target}: {system error}".
std::expected<void, std::string> open_with_desktop(std::string_view target);

// What a folder picker answered: a folder, the user's cancel, or that no picker could be shown
// (no display, no dialog program, a dialog that failed).
struct FolderDialogAnswer {
  enum class Outcome : unsigned char { Chosen, Cancelled, Unavailable };
  Outcome outcome = Outcome::Unavailable;
  std::filesystem::path folder;  // the chosen folder

  friend bool operator==(const FolderDialogAnswer&, const FolderDialogAnswer&) = default;
};

// A folder picker (the Windows Forms dialog through PowerShell on Windows, zenity's elsewhere,
// only with a display). The initial folder is preset only when it is an existing folder.
FolderDialogAnswer ask_for_folder(std::string_view description,
                                  const std::optional<std::filesystem::path>& initial_folder);
// The chosen folder, or none when the user cancels or no dialog can be shown.
std::optional<std::filesystem::path> folder_dialog(std::string_view description,
                                                   const std::optional<std::filesystem::path>& initial_folder);

// A modal box with one OK button and a warning (or error) icon; returns once it is closed. False
// when no box could be shown.
bool show_message_box(std::string_view title, std::string_view text, bool is_error);
// The same; when no box can be shown the message goes to the log.
void message_box(std::string_view title, std::string_view text, bool is_error);

// Starts a program (a path, not searched on PATH) with these arguments in a session of its own,
// its standard streams connected to nothing, and does not wait for it. The error is the system's
// text.
std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args);

// Runs "powershell.exe -NoProfile -STA -WindowStyle Hidden -Command <script>" and reads its output
// as a path (run_program_for_path).
std::optional<std::filesystem::path> run_powershell_for_path(std::string_view script);

// Runs a program (found on PATH) with standard input closed, its output captured and its errors
// discarded, and waits. None when it cannot start, exits non-zero or prints only white space;
// else the output (invalid UTF-8 replaced) trimmed, as a path.
std::optional<std::filesystem::path> run_program_for_path(const std::string& program,
                                                          const std::vector<std::string>& args);

// A PowerShell expression whose value is exactly `text`: single-quoted literals, lines joined
// with [char]10. "it's\nok" gives ('it''s' + [char]10 + 'ok').
std::string powershell_text_literal(std::string_view text);

// The Windows Forms scripts of the two dialogs.
std::string folder_dialog_script(std::string_view description,
                                 const std::optional<std::filesystem::path>& initial_folder);
std::string message_box_script(std::string_view title, std::string_view text, bool is_error);

// The folder that holds the application for an executable path: its folder, or the folder that
// holds its application bundle. The user-folders module's exe_dir_of is the one the programs use;
// tests hand in their own.
using ExeDirOf = std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>;

// The launcher beside the executable, then in the "Tamarack Launcher.app" and "Tamarack.app"
// bundles beside the application, then beside the application.
std::optional<std::filesystem::path> find_launcher_near(const std::filesystem::path& executable);
std::optional<std::filesystem::path> find_launcher_near(const std::filesystem::path& executable,
                                                        const ExeDirOf& exe_dir_of);
// The same for the running executable (current_exe); none when the system cannot tell its path.
std::optional<std::filesystem::path> find_launcher_binary();
std::optional<std::filesystem::path> find_launcher_binary(const ExeDirOf& exe_dir_of);

// Paths compared component by component, not as text: "/a/b/", "/a//b" and "/a/./b" are "/a/b".
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tamarack::common
