#include "tamarack/common/invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace tamarack::common {

void broken_invariant(std::string_view what) noexcept {
  // Straight to stderr: the logger may be what is broken, and this must not allocate.
  std::fprintf(stderr, "broken invariant: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace tamarack::common
