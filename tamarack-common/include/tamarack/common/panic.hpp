#pragma once
// Panics: the way a broken invariant stops the work of the thread that meets it. A panic hands
// its message and source location to the process-wide panic hook (the client's crash hook writes a
// report there), then ends the thread's work: inside run_catching_panic (every thread started
// through start_named_thread, and the client's main, which turns it into exit status 101) by
// unwinding to it with PanicUnwind; on a thread without one by aborting the process, as an
// uncaught exception would. Nothing else may catch PanicUnwind: `catch (...)` blocks that swallow
// exceptions must rethrow it.

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace tamarack::common {

struct PanicLocation {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct PanicInfo {
  // The payload when it is a text.
  std::optional<std::string> text;
  // Absent for an exception that escaped to the runtime's terminate handler.
  std::optional<PanicLocation> location;

  // The text, or "panic occurred" for a payload of another kind.
  std::string message() const;
  // "file:line:column", or nothing.
  std::optional<std::string> location_text() const;
};

// The unwind that ends a panicking thread's work.
struct PanicUnwind {};

// Runs `body`; false when it panicked (its panic unwound to here).
bool run_catching_panic(const std::function<void()>& body);

using PanicHook = void (*)(const PanicInfo&);

// Installs a hook and returns the one it replaces (nullptr standing for the default hook).
PanicHook set_panic_hook(PanicHook hook);

// Prints "thread '{name}' panicked at {location}:\n{message}\n" on standard error in one write.
void default_panic_hook(const PanicInfo& info);

[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());
// A payload that is not a std::string, std::string_view or const char* reports "panic occurred".
[[noreturn]] void panic_any(const std::any& payload,
                            std::source_location where = std::source_location::current());

// From now on an exception that escapes to the runtime's terminate handler goes to the panic hook
// (its what() as the message) and the process exits with status 101. A PanicUnwind that reaches
// it (through a noexcept function) has had its hook call already.
void route_terminate_to_panic_hook();

// The name of the calling thread as panics report it: the name it was started with, "main" for the
// thread that called set_current_thread_name("main"), else "<unnamed>".
const std::string& current_thread_name();
void set_current_thread_name(std::string name);

}  // namespace tamarack::common
