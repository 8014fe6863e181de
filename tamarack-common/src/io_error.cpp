#include "tamarack/common/io_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/core.h>

namespace tamarack::common {

IoError IoError::last_os_error() { return from_os(errno); }

IoError IoError::from_os(int os_code) { return IoError(Kind::Os, os_code, {}); }

IoError IoError::from_error_code(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return from_os(code.value());
  }
  return custom(Kind::Other, code.message());
}

IoError IoError::unexpected_eof() { return IoError(Kind::UnexpectedEof, 0, "failed to fill whole buffer"); }

IoError IoError::custom(Kind kind, std::string message) { return IoError(kind, 0, std::move(message)); }

bool IoError::is_not_found() const noexcept { return kind_ == Kind::Os && os_code_ == ENOENT; }

std::string IoError::text() const {
  if (kind_ == Kind::Os) {
    return fmt::format("{} (os error {})", std::strerror(os_code_), os_code_);
  }
  return message_;
}

std::string IoError::debug_string() const {
  switch (kind_) {
    case Kind::Os:
      return fmt::format("Os {{ code: {}, message: \"{}\" }}", os_code_, std::strerror(os_code_));
    case Kind::UnexpectedEof:
      return fmt::format("Custom {{ kind: UnexpectedEof, error: \"{}\" }}", message_);
    case Kind::InvalidInput:
      return fmt::format("Custom {{ kind: InvalidInput, error: \"{}\" }}", message_);
    case Kind::InvalidData:
      return fmt::format("Custom {{ kind: InvalidData, error: \"{}\" }}", message_);
    case Kind::Other:
      break;
  }
  return fmt::format("Custom {{ kind: Other, error: \"{}\" }}", message_);
}

}  // namespace tamarack::common
