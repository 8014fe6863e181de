#pragma once
// The error value of tamarack-render's fallible calls: a kind that callers act on and the
// system's own text for people and logs.
//
// Mistakes in GPU work itself (a bad binding, a wrong usage) are not returned this way: the GPU
// layer reports them to the device's error scopes as gpu::Error, the way the WebGPU model does.

#include <expected>
#include <iosfwd>
#include <string>

namespace tamarack::render {

class RenderError {
 public:
  enum class Kind : unsigned char {
    InvalidArgument,  // an empty handle, no window, an unsuited format, limits beyond the adapter
    Unsupported,      // the system lacks what is needed: a newer Vulkan loader, the validation layer, an extension
    NoAdapter,        // no device fits the request
    Backend,          // a Vulkan, SDL or driver call failed
    Validation,       // the GPU layer refused the work it was given (the text is the layer's report)
    DeviceLost,       // the device was lost before the work completed
  };

  static RenderError invalid_argument(std::string message) { return {Kind::InvalidArgument, std::move(message)}; }
  static RenderError unsupported(std::string message) { return {Kind::Unsupported, std::move(message)}; }
  static RenderError no_adapter(std::string message) { return {Kind::NoAdapter, std::move(message)}; }
  static RenderError backend(std::string message) { return {Kind::Backend, std::move(message)}; }
  static RenderError validation(std::string message) { return {Kind::Validation, std::move(message)}; }
  static RenderError device_lost(std::string message) { return {Kind::DeviceLost, std::move(message)}; }

  Kind kind() const noexcept { return kind_; }
  // The system's text, e.g. "the Vulkan loader is older than 1.2".
  const std::string& message() const noexcept { return message_; }
  // Kind and text by name, for debugging output: Unsupported("the Vulkan loader is older than 1.2").
  std::string debug_string() const;

  friend bool operator==(const RenderError&, const RenderError&) = default;

 private:
  RenderError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

// The kind's name as written in the enum ("InvalidArgument").
const char* render_error_kind_name(RenderError::Kind kind);

// Prints the message (test failure output, logs).
std::ostream& operator<<(std::ostream& out, const RenderError& error);

template <typename T>
using RenderResult = std::expected<T, RenderError>;

}  // namespace tamarack::render
