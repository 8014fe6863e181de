#pragma once
// The error value the tag, film and simulation readers share, and the report-writing error.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "tamarack/common/io_error.hpp"

namespace tamarack::common {

class CommonError {
 public:
  enum class Kind : unsigned char { Io, InvalidMagic, TagParse, ReplayParse, Simulation };

  // Implicit so that an I/O failure can be returned where a CommonError is expected.
  CommonError(IoError io);  // NOLINT(google-explicit-constructor)

  static CommonError invalid_magic(std::string expected, std::string found);
  static CommonError tag_parse(std::string message);
  static CommonError replay_parse(std::string message);
  static CommonError simulation(std::string message);
  // Io carrying "failed to fill whole buffer": a record ran past the end of its bytes.
  static CommonError unexpected_eof();

  Kind kind() const noexcept { return kind_; }
  // The I/O error of an Io error (unspecified for other kinds).
  const IoError& io() const noexcept { return io_; }
  // The message of TagParse, ReplayParse and Simulation; the expected text of InvalidMagic, whose
  // found text is found().
  const std::string& message() const noexcept { return text_; }
  const std::string& found() const noexcept { return found_; }

  // "I/O error: {}", "Invalid magic identifier: expected {}, found {}", "Tag parsing error: {}",
  // "Replay parsing error: {}", "Simulation error: {}".
  std::string to_string() const;
  std::string debug_string() const;

  friend bool operator==(const CommonError&, const CommonError&) = default;

 private:
  CommonError(Kind kind, std::string text, std::string found);

  Kind kind_;
  IoError io_;
  std::string text_;
  std::string found_;
};

std::ostream& operator<<(std::ostream& out, const CommonError& error);

template <typename T>
using CommonResult = std::expected<T, CommonError>;

// Writes the display form.
std::string common_error_display(const CommonError& error);

// The error of writing a report file.
class ReportError {
 public:
  enum class Kind : unsigned char { Io, Json };

  static ReportError io(IoError error);
  static ReportError json(std::string message);

  Kind kind() const noexcept { return kind_; }
  // "I/O error: {}" or "JSON error: {}".
  std::string to_string() const;
  // "Io(...)" or "Json(...)".
  std::string debug_string() const;

 private:
  ReportError(Kind kind, IoError io, std::string message)
      : kind_(kind), io_(std::move(io)), message_(std::move(message)) {}

  Kind kind_;
  IoError io_;
  std::string message_;
};

std::string report_error_display(const ReportError& error);

}  // namespace tamarack::common
