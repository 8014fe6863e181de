#pragma once
// The settings component's error: what kind of failure it was, and the system's text for it.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>

namespace tamarack::conf {

class ConfError {
 public:
  enum class Kind : std::uint8_t {
    Io,               // a file could not be read or written
    Syntax,           // a settings text that is not TOML
    Value,            // a key's or an option's value that is not what it must be
    Unpatchable,      // a table written in a form that edits leave alone
    Refused,          // a write into a place that is not the user's
    CredentialStore,  // the desktop's credential store failed or cannot be reached
  };

  ConfError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  static ConfError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static ConfError syntax(std::string text) { return {Kind::Syntax, std::move(text)}; }
  static ConfError value(std::string text) { return {Kind::Value, std::move(text)}; }
  static ConfError credential_store(std::string text) { return {Kind::CredentialStore, std::move(text)}; }

  Kind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }

  friend bool operator==(const ConfError&, const ConfError&) = default;

 private:
  Kind kind_;
  std::string text_;
};

std::ostream& operator<<(std::ostream& out, const ConfError& error);

template <typename T>
using ConfResult = std::expected<T, ConfError>;

}  // namespace tamarack::conf
