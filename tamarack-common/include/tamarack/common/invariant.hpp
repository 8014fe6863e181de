#pragma once
// A broken invariant (an index outside its list, a state the code never creates) stops the
// program: it is logged and the process aborts, which the crash hook turns into a report.

#include <string_view>

namespace tamarack::common {

[[noreturn]] void broken_invariant(std::string_view what) noexcept;

}  // namespace tamarack::common
