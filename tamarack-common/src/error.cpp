#include "tamarack/common/error.hpp"

#include <ostream>

#include <fmt/core.h>

namespace tamarack::common {

CommonError::CommonError(IoError io) : kind_(Kind::Io), io_(std::move(io)) {}

CommonError::CommonError(Kind kind, std::string text, std::string found)
    : kind_(kind), io_(IoError::custom(IoError::Kind::Other, {})), text_(std::move(text)), found_(std::move(found)) {}

CommonError CommonError::invalid_magic(std::string expected, std::string found) {
  return CommonError(Kind::InvalidMagic, std::move(expected), std::move(found));
}
CommonError CommonError::tag_parse(std::string message) { return CommonError(Kind::TagParse, std::move(message), {}); }
CommonError CommonError::replay_parse(std::string message) {
  return CommonError(Kind::ReplayParse, std::move(message), {});
}
CommonError CommonError::simulation(std::string message) {
  return CommonError(Kind::Simulation, std::move(message), {});
}
CommonError CommonError::unexpected_eof() { return CommonError(IoError::unexpected_eof()); }

std::string CommonError::to_string() const {
  switch (kind_) {
    case Kind::Io:
      return fmt::format("I/O error: {}", io_.text());
    case Kind::InvalidMagic:
      return fmt::format("Invalid magic identifier: expected {}, found {}", text_, found_);
    case Kind::TagParse:
      return fmt::format("Tag parsing error: {}", text_);
    case Kind::ReplayParse:
      return fmt::format("Replay parsing error: {}", text_);
    case Kind::Simulation:
      break;
  }
  return fmt::format("Simulation error: {}", text_);
}

std::string CommonError::debug_string() const {
  switch (kind_) {
    case Kind::Io:
      return fmt::format("Io({})", io_.debug_string());
    case Kind::InvalidMagic:
      return fmt::format("InvalidMagic {{ expected: \"{}\", found: \"{}\" }}", text_, found_);
    case Kind::TagParse:
      return fmt::format("TagParse(\"{}\")", text_);
    case Kind::ReplayParse:
      return fmt::format("ReplayParse(\"{}\")", text_);
    case Kind::Simulation:
      break;
  }
  return fmt::format("Simulation(\"{}\")", text_);
}

std::ostream& operator<<(std::ostream& out, const CommonError& error) { return out << error.to_string(); }

std::string common_error_display(const CommonError& error) { return error.to_string(); }

ReportError ReportError::io(IoError error) { return ReportError(Kind::Io, std::move(error), {}); }

ReportError ReportError::json(std::string message) {
  return ReportError(Kind::Json, IoError::custom(IoError::Kind::Other, {}), std::move(message));
}

std::string ReportError::to_string() const {
  if (kind_ == Kind::Io) return fmt::format("I/O error: {}", io_.text());
  return fmt::format("JSON error: {}", message_);
}

std::string ReportError::debug_string() const {
  if (kind_ == Kind::Io) return fmt::format("Io({})", io_.debug_string());
  return fmt::format("Json(\"{}\")", message_);
}

std::string report_error_display(const ReportError& error) { return error.to_string(); }

}  // namespace tamarack::common
