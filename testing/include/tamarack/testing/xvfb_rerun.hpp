#pragma once
// Window tests need an X server: without a display, a test runs its own binary again, filtered to
// itself, under xvfb-run (the TAMARACK_XVFB_RUN program, else "xvfb-run") on a small screen.

#include <optional>
#include <string_view>

namespace tamarack::testing {

// Nothing when a display is there (run the test here); else the status of the run under xvfb-run
// (0 when it passed).
std::optional<int> rerun_under_xvfb(std::string_view suite, std::string_view test);

}  // namespace tamarack::testing
