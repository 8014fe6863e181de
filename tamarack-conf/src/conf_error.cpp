#include "tamarack/conf/conf_error.hpp"

#include <ostream>

namespace tamarack::conf {

std::ostream& operator<<(std::ostream& out, const ConfError& error) { return out << error.text(); }

}  // namespace tamarack::conf
