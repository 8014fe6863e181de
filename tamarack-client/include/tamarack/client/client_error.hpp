#pragma once
// The client's error: a message with the chain of causes under it (the innermost last), and the
// call stack where it arose when that was worth keeping. The run's error becomes the fatal-error
// report and the "Error: ..." text of the standard start-up.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tamarack::client {

class ClientError {
 public:
  explicit ClientError(std::string message) : message_(std::move(message)) {}
  // The same, with the caller's call stack kept.
  static ClientError with_backtrace(std::string message);

  // A new error saying what was being done, with this one as its cause.
  ClientError context(std::string message) const;

  const std::string& message() const noexcept { return message_; }
  const std::vector<std::string>& causes() const noexcept { return causes_; }
  const std::optional<std::string>& backtrace() const noexcept { return backtrace_; }

  // "message: cause: deeper cause".
  std::string chain_text() const;
  // "message", then "\n\nCaused by:" and the causes one a line, indented by four spaces and
  // numbered from 0 when there are several.
  std::string report_text() const;

  friend bool operator==(const ClientError&, const ClientError&) = default;

 private:
  std::string message_;
  std::vector<std::string> causes_;
  std::optional<std::string> backtrace_;
};

template <typename T>
using ClientResult = std::expected<T, ClientError>;

}  // namespace tamarack::client
