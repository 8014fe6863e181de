#pragma once
// An input/output failure as a value: either an operating-system error (errno) or a failure of
// our own with a fixed text ("failed to fill whole buffer").

#include <string>
#include <system_error>

namespace tamarack::common {

class IoError {
 public:
  enum class Kind : unsigned char {
    Os,             // an operating-system error; os_code() holds errno
    UnexpectedEof,  // a read ended before the bytes it needed
    InvalidInput,   // the caller's argument was unusable (e.g. a path without a file name)
    InvalidData,    // the bytes read were not what they had to be
    Other,
  };

  // The error the last failed system call left in errno.
  static IoError last_os_error();
  static IoError from_os(int os_code);
  static IoError from_error_code(const std::error_code& code);
  // "failed to fill whole buffer": a read that needed more bytes than the source had.
  static IoError unexpected_eof();
  static IoError custom(Kind kind, std::string message);

  Kind kind() const noexcept { return kind_; }
  int os_code() const noexcept { return os_code_; }
  bool is_not_found() const noexcept;

  // The error's own text: "No such file or directory (os error 2)" for system errors, the
  // message for our own.
  std::string text() const;
  // Variant and fields by name, for debugging output.
  std::string debug_string() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  IoError(Kind kind, int os_code, std::string message)
      : kind_(kind), os_code_(os_code), message_(std::move(message)) {}

  Kind kind_;
  int os_code_;
  std::string message_;
};

}  // namespace tamarack::common
