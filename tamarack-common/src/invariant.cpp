#include "tamarack/common/invariant.hpp"

#include <string>

#include "tamarack/common/panic.hpp"

namespace tamarack::common {

void broken_invariant(std::string_view what, std::source_location where) {
  panic(std::string("broken invariant: ").append(what), where);
}

}  // namespace tamarack::common
