#pragma once
// The call stack of the calling thread as text, for crash reports.

#include <string>

namespace tamarack::common {

// One frame a line pair, innermost first, the `skip` innermost frames of the caller left out:
//    0: tamarack::client::run_mode_dispatch(...)
//              at /src/tamarack-client/src/app/dispatch.cpp:120
// Frames without debug information show their address. Never fails; an empty text when the
// stack cannot be read.
std::string capture_backtrace(unsigned skip = 0);

}  // namespace tamarack::common
