#include "tamarack/common/desktop.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::common {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A stand-in program in the test folder: a shell script made executable.
fs::path write_program(const testing::TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir.write_text(name, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

std::string read_text(const fs::path& path) {
  const auto bytes = testing::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// Records its argument count and each argument in brackets, then renames the record into place
// so that a reader never sees half of it.
// The tests point PATH at the stand-ins alone, so the script finds its own tools.
const std::string kRecordArgs =
    "PATH=/usr/bin:/bin\n"
    "out=\"$(dirname \"$0\")/argv.txt\"\n"
    "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$out.part\"\n"
    "mv \"$out.part\" \"$out\"\n";

bool wait_for_file(const fs::path& path) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(PowershellTextLiteral, Table) {
  const struct {
    const char* text;
    const char* literal;
  } cases[] = {
      {"", "''"},
      {"a'b", "'a''b'"},
      {"x\r\ny", "('x' + [char]10 + 'y')"},
      {"x\ry", "('x' + [char]10 + 'y')"},
      {"end\n", "('end' + [char]10 + '')"},
      {"it\xe2\x80\x99s", "'it''s'"},
      {"\xe2\x80\x98q\xe2\x80\x9a\xe2\x80\x9b", "'''q'''''"},
      {"$env:PATH \"x\" `n", "'$env:PATH \"x\" `n'"},
      {"it's\nok", "('it''s' + [char]10 + 'ok')"},
  };
  for (const auto& c : cases) EXPECT_EQ(powershell_text_literal(c.text), c.literal) << c.text;
  EXPECT_EQ(powershell_text_literal(std::string("a\0b", 3)), "'ab'");
}

TEST(DialogScripts, FolderPickerAndMessageBox) {
  testing::TempDir dir;
  const std::string start =
      "Add-Type -AssemblyName System.Windows.Forms; $d = New-Object System.Windows.Forms.FolderBrowserDialog; "
      "$d.Description = 'Choose the Gald II folder'; $d.UseDescriptionForTitle = $true; ";
  const std::string end =
      "if ($d.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) { [Console]::Out.Write($d.SelectedPath) }";
  EXPECT_EQ(folder_dialog_script("Choose the Gald II folder", std::nullopt), start + end);
  EXPECT_EQ(folder_dialog_script("Choose the Gald II folder", dir / "missing"), start + end);
  EXPECT_EQ(folder_dialog_script("Choose the Gald II folder", dir.path()),
            start + "$d.SelectedPath = '" + dir.path().string() + "'; " + end);

  EXPECT_EQ(message_box_script("Crash", "Saved to C:\\x", true),
            "Add-Type -AssemblyName System.Windows.Forms; [System.Windows.Forms.MessageBox]::Show('Saved to C:\\x', "
            "'Crash', [System.Windows.Forms.MessageBoxButtons]::OK, [System.Windows.Forms.MessageBoxIcon]::Error) | "
            "Out-Null");
  EXPECT_NE(message_box_script("t", "x", false).find("[System.Windows.Forms.MessageBoxIcon]::Warning)"),
            std::string::npos);
}

TEST(RunProgramForPath, OutputTrimmedOrNothing) {
  testing::TempDir dir;
  const auto chosen = write_program(dir, "chosen", "read line\necho \"  /games/gald2 \" ; echo noise >&2\n");
  EXPECT_EQ(run_program_for_path(chosen.string(), {}), fs::path("/games/gald2"));  // stdin closed: read ends
  const auto blank = write_program(dir, "blank", "printf ' \\n\\t'\n");
  EXPECT_EQ(run_program_for_path(blank.string(), {}), std::nullopt);
  const auto failing = write_program(dir, "failing", "echo /x; exit 1\n");
  EXPECT_EQ(run_program_for_path(failing.string(), {}), std::nullopt);
  const auto broken = write_program(dir, "broken", "printf '/x/\\377y'\n");
  EXPECT_EQ(run_program_for_path(broken.string(), {}), fs::path("/x/\xef\xbf\xbdy"));
  const auto flood = write_program(dir, "flood", "yes /a/very/long/path | head -c 1000000\n");
  EXPECT_EQ(run_program_for_path(flood.string(), {}), std::nullopt);
  EXPECT_EQ(run_program_for_path((dir / "missing").string(), {}), std::nullopt);
}

TEST(FolderDialog, ArgumentsOneByOneAndNothingWithoutTheProgram) {
  testing::TempDir dir;
  const auto bin = dir.make_dir("bin");
  write_program(dir, "bin/zenity", kRecordArgs + "echo /chosen/folder\n");
  write_program(dir, "bin/powershell.exe", kRecordArgs + "echo /chosen/folder\n");
  const ScopedEnv path("PATH", bin.string());
  const ScopedEnv display("DISPLAY", ":99");

  EXPECT_EQ(folder_dialog("Pick 'one' $(x)", dir.path()), fs::path("/chosen/folder"));
  EXPECT_EQ(read_text(bin / "argv.txt"), "4\n[--file-selection]\n[--directory]\n[--title=Pick 'one' $(x)]\n"
                                         "[--filename=" + dir.path().string() + "/]\n");
  EXPECT_EQ(folder_dialog("Pick", dir / "missing"), fs::path("/chosen/folder"));
  EXPECT_EQ(read_text(bin / "argv.txt"), "3\n[--file-selection]\n[--directory]\n[--title=Pick]\n");

  EXPECT_EQ(run_powershell_for_path("Write-Output 'x'"), fs::path("/chosen/folder"));
  EXPECT_EQ(read_text(bin / "argv.txt"),
            "6\n[-NoProfile]\n[-STA]\n[-WindowStyle]\n[Hidden]\n[-Command]\n[Write-Output 'x']\n");

  const ScopedEnv nowhere("PATH", (dir / "empty").string());
  EXPECT_EQ(folder_dialog("Pick", std::nullopt), std::nullopt);
  EXPECT_EQ(run_powershell_for_path("x"), std::nullopt);
}

// A cancel is told apart from a dialog that cannot be shown: only the user's cancel may end a
// start quietly.
TEST(FolderDialog, ChosenCancelledOrUnavailable) {
  using Outcome = FolderDialogAnswer::Outcome;
  testing::TempDir dir;
  const auto bin = dir.make_dir("bin");
  const ScopedEnv path("PATH", bin.string());
  const ScopedEnv display("DISPLAY", ":99");
  const struct {
    const char* script;
    FolderDialogAnswer answer;
  } cases[] = {
      {"echo /games/gald2\n", {Outcome::Chosen, "/games/gald2"}},
      {"exit 1\n", {Outcome::Cancelled, {}}},
      {"exit 0\n", {Outcome::Cancelled, {}}},
      {"echo 'cannot open display' >&2; exit 255\n", {Outcome::Unavailable, {}}},
      {"kill -9 $$\n", {Outcome::Unavailable, {}}},
  };
  for (const auto& c : cases) {
    write_program(dir, "bin/zenity", c.script);
    EXPECT_EQ(ask_for_folder("Pick", std::nullopt), c.answer) << c.script;
  }
  fs::remove(bin / "zenity");
  EXPECT_EQ(ask_for_folder("Pick", std::nullopt).outcome, Outcome::Unavailable);

  write_program(dir, "bin/zenity", kRecordArgs + "echo /games/gald2\n");
  const ScopedEnv no_display("DISPLAY", std::nullopt);
  const ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_EQ(ask_for_folder("Pick", std::nullopt).outcome, Outcome::Unavailable);
  EXPECT_FALSE(fs::exists(bin / "argv.txt"));
}

TEST(MessageBox, ShownWithADisplayElseLogged) {
  testing::TempDir dir;
  const auto bin = dir.make_dir("bin");
  write_program(dir, "bin/zenity", kRecordArgs);
  const ScopedEnv path("PATH", bin.string());
  {
    const ScopedEnv display("DISPLAY", ":99");
    message_box("Crash report", "Saved to C:\\Users\\x <b>", true);
    EXPECT_EQ(read_text(bin / "argv.txt"),
              "4\n[--error]\n[--no-markup]\n[--title=Crash report]\n[--text=Saved to C:\\\\Users\\\\x <b>]\n");
  }
  fs::remove(bin / "argv.txt");
  const ScopedEnv no_display("DISPLAY", std::nullopt);
  const ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
  message_box("Missing data", "text", false);
  EXPECT_FALSE(fs::exists(bin / "argv.txt"));
  EXPECT_FALSE(show_message_box("Missing data", "text", false));
}

TEST(OpenWithDesktop, TargetIsOneArgumentAndNoShellRunsIt) {
  testing::TempDir dir;
  const auto bin = dir.make_dir("bin");
  write_program(dir, "bin/xdg-open", kRecordArgs);
  const ScopedEnv path("PATH", bin.string());
  const fs::path witness = dir / "ran";
  const std::string target = "a b'; touch " + witness.string() + " & $(touch " + witness.string() + ") | `id` %PATH% \"q";

  ASSERT_TRUE(open_with_desktop(target));
  ASSERT_TRUE(wait_for_file(bin / "argv.txt"));
  EXPECT_EQ(read_text(bin / "argv.txt"), "1\n[" + target + "]\n");
  EXPECT_FALSE(fs::exists(witness));
}

TEST(OpenWithDesktop, MissingOpenerIsReported) {
  testing::TempDir dir;
  const ScopedEnv path("PATH", (dir / "empty").string());
  const auto result = open_with_desktop("https://example.org/a b");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Cannot open https://example.org/a b: No such file or directory (os error 2)");
}

// The child runs in a session of its own with nothing on its standard streams.
TEST(StartDetached, ArgumentsWholeStreamsClosedOwnSession) {
  testing::TempDir dir;
  const fs::path program = write_program(
      dir, "launcher",
      kRecordArgs + "ls -l /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 | grep -c /dev/null > \"$(dirname \"$0\")/null.part\"\n"
                    "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat; echo \"$sid\" > \"$(dirname \"$0\")/sid.part\"\n"
                    "mv \"$(dirname \"$0\")/null.part\" \"$(dirname \"$0\")/null.txt\"\n"
                    "mv \"$(dirname \"$0\")/sid.part\" \"$(dirname \"$0\")/sid.txt\"\n");
  ASSERT_TRUE(start_detached(program, {"--report-crash", "/a b/pending-1.json"}));
  ASSERT_TRUE(wait_for_file(dir / "sid.txt"));
  EXPECT_EQ(read_text(dir / "argv.txt"), "2\n[--report-crash]\n[/a b/pending-1.json]\n");
  EXPECT_EQ(read_text(dir / "null.txt"), "3\n");
  EXPECT_NE(read_text(dir / "sid.txt"), std::to_string(::getsid(0)) + "\n");

  const auto missing = start_detached(dir / "missing", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// The application folder of a bundle executable is the folder that holds the bundle.
std::optional<fs::path> bundle_aware_exe_dir(const fs::path& executable) {
  const fs::path folder = executable.parent_path();
  if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents" &&
      folder.parent_path().parent_path().extension() == ".app") {
    return folder.parent_path().parent_path().parent_path();
  }
  return folder;
}

TEST(FindLauncher, SearchOrder) {
  testing::TempDir dir;
  const std::string name(kLauncherExecutableName);
  const fs::path apps = dir / "Apps";
  const fs::path executable = apps / "Tamarack.app/Contents/MacOS/tamarack";
  const fs::path beside = apps / "Tamarack.app/Contents/MacOS" / name;
  const fs::path launcher_bundle = apps / "Tamarack Launcher.app/Contents/MacOS" / name;
  const fs::path beside_app = apps / name;
  for (const fs::path& file : {executable, beside, launcher_bundle, beside_app}) {
    dir.write_text(fs::relative(file, dir.path()).string(), "x");
  }
  EXPECT_EQ(find_launcher_near(executable, bundle_aware_exe_dir), beside);
  fs::remove(beside);
  EXPECT_EQ(find_launcher_near(executable, bundle_aware_exe_dir), launcher_bundle);
  fs::remove(launcher_bundle);
  EXPECT_EQ(find_launcher_near(executable, bundle_aware_exe_dir), beside_app);
  fs::remove(beside_app);
  dir.make_dir("Apps/" + name);  // a folder is not the launcher
  EXPECT_EQ(find_launcher_near(executable, bundle_aware_exe_dir), std::nullopt);
}

TEST(FindLauncher, PlainFolderAndEdgeCases) {
  testing::TempDir dir;
  const fs::path executable = dir / "bin/tamarack";
  EXPECT_EQ(find_launcher_near(executable, bundle_aware_exe_dir), std::nullopt);
  dir.write_text("bin/tamarack-launcher", "x");  // not the program's name
  EXPECT_EQ(find_launcher_near(executable, bundle_aware_exe_dir), std::nullopt);
  dir.write_text("bin/tamarack_launcher", "x");
  EXPECT_EQ(find_launcher_near(executable, bundle_aware_exe_dir), dir / "bin/tamarack_launcher");
  dir.write_text("bin/" + std::string(kLauncherExecutableName), "x");
  EXPECT_EQ(find_launcher_near(executable, bundle_aware_exe_dir), dir / "bin" / kLauncherExecutableName);
  EXPECT_EQ(find_launcher_near("/", bundle_aware_exe_dir), std::nullopt);
  EXPECT_EQ(find_launcher_near("", bundle_aware_exe_dir), std::nullopt);
  // The test binary has no launcher beside it.
  EXPECT_EQ(find_launcher_binary(bundle_aware_exe_dir), std::nullopt);
}

// Without a folder function the user-folders rule decides, which knows bundles whatever the case
// of their ".app".
TEST(FindLauncher, DefaultsToTheUserFoldersRule) {
  testing::TempDir dir;
  const fs::path executable = dir / "Apps/Tamarack.APP/Contents/MacOS/tamarack";
  dir.write_text("Apps/Tamarack.APP/Contents/MacOS/tamarack", "x");
  EXPECT_EQ(find_launcher_near(executable), std::nullopt);
  dir.write_text("Apps/" + std::string(kLauncherExecutableName), "x");
  EXPECT_EQ(find_launcher_near(executable), dir / "Apps" / kLauncherExecutableName);
  EXPECT_EQ(find_launcher_near(executable, bundle_aware_exe_dir), std::nullopt);
  // The running test binary has no launcher beside it or around it.
  EXPECT_EQ(find_launcher_binary(), std::nullopt);
}

TEST(SamePath, ComponentsNotText) {
  EXPECT_TRUE(same_path("/a/b/", "/a/b"));
  EXPECT_TRUE(same_path("/a//b", "/a/./b"));
  EXPECT_TRUE(same_path("", "."));
  EXPECT_FALSE(same_path("/a/b", "/a/c"));
  EXPECT_FALSE(same_path("/a/b", "a/b"));
  EXPECT_FALSE(same_path("/a/B", "/a/b"));
}

}  // namespace
}  // namespace tamarack::common
