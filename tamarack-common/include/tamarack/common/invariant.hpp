#pragma once
// A broken invariant (an index outside its list, a state the code never creates) stops the work
// of the thread that meets it: a panic with the message "broken invariant: {what}", which the
// client's crash hook turns into a report.

#include <source_location>
#include <string_view>

namespace tamarack::common {

[[noreturn]] void broken_invariant(std::string_view what, std::source_location where = std::source_location::current());

}  // namespace tamarack::common
