#include "tamarack/client/client_main.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tamarack/client/app/dispatch.hpp"
#include "tamarack/client/crash_report/log_capture.hpp"
#include "tamarack/client/crash_report/pending_report.hpp"
#include "tamarack/client/crash_report/telemetry.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/common/panic.hpp"
#include "tamarack/conf/startup_settings.hpp"

namespace tamarack::client {
namespace {

int start(std::span<const std::string> arguments) {
  // Nothing is logged before the log file is open.
  common::log::set_filter("off");
  crash_report::open_log_files();
  const char* no_color = std::getenv("NO_COLOR");
  if (!common::log::install_subscriber(&crash_report::capture_log_output, no_color == nullptr || *no_color == '\0')) {
    common::panic("Unable to install global subscriber");
  }
  crash_report::install_crash_hook();
  crash_report::set_report_command_line(std::vector<std::string>(arguments.begin(), arguments.end()));

  auto args = conf::load_args_with_settings(arguments);
  if (!args) {
    const conf::CliError& error = args.error();
    std::FILE* stream = error.to_standard_output() ? stdout : stderr;
    std::fputs(error.text.c_str(), stream);
    std::fflush(stream);
    return error.exit_status();
  }
  if (auto ran = app::run_mode_dispatch(std::move(*args)); !ran) {
    crash_report::report_fatal_error(ran.error());
    std::fprintf(stderr, "Error: %s\n", ran.error().report_text().c_str());
    std::fflush(stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int client_main(std::span<const std::string> arguments) {
  common::set_current_thread_name("main");
  int status = 0;
  // A panic on the main thread has been reported by the hook; the process ends with 101.
  if (!common::run_catching_panic([&] { status = start(arguments); })) status = 101;
  std::fflush(nullptr);
  return status;
}

}  // namespace tamarack::client
