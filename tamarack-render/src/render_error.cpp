// The component's error value.

#include "tamarack/render/render_error.hpp"

#include <fmt/core.h>

#include <ostream>

namespace tamarack::render {

const char* render_error_kind_name(RenderError::Kind kind) {
  switch (kind) {
    case RenderError::Kind::InvalidArgument: return "InvalidArgument";
    case RenderError::Kind::Unsupported: return "Unsupported";
    case RenderError::Kind::NoAdapter: return "NoAdapter";
    case RenderError::Kind::Backend: return "Backend";
    case RenderError::Kind::Validation: return "Validation";
    case RenderError::Kind::DeviceLost: return "DeviceLost";
  }
  return "Backend";
}

std::string RenderError::debug_string() const {
  return fmt::format("{}(\"{}\")", render_error_kind_name(kind_), message_);
}

std::ostream& operator<<(std::ostream& out, const RenderError& error) { return out << error.message(); }

}  // namespace tamarack::render
