#include "tamarack/common/panic.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <fmt/core.h>

namespace tamarack::common {
namespace {

std::atomic<PanicHook> g_hook{nullptr};

thread_local std::string t_thread_name = "<unnamed>";
// How many run_catching_panic calls enclose the current point of this thread.
thread_local unsigned t_catchers = 0;

[[noreturn]] void end_thread_work() {
  if (t_catchers > 0) throw PanicUnwind{};
  std::fflush(nullptr);
  std::abort();
}

PanicInfo info_at(std::optional<std::string> text, const std::source_location& where) {
  return PanicInfo{std::move(text), PanicLocation{where.file_name(), where.line(), where.column()}};
}

void call_hook(const PanicInfo& info) {
  const PanicHook hook = g_hook.load(std::memory_order_acquire);
  (hook != nullptr ? hook : &default_panic_hook)(info);
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

[[noreturn]] void on_terminate() {
  try {
    if (const std::exception_ptr escaped = std::current_exception()) {
      try {
        std::rethrow_exception(escaped);
      } catch (const PanicUnwind&) {
        // The hook ran when the panic was raised.
      } catch (const std::exception& error) {
        call_hook(PanicInfo{std::string(error.what()), std::nullopt});
      } catch (...) {
        call_hook(PanicInfo{});
      }
    } else {
      call_hook(PanicInfo{std::string("terminate called without an active exception"), std::nullopt});
    }
  } catch (...) {
    // A hook that fails here has nothing left to report to.
  }
  std::fflush(nullptr);
  std::_Exit(101);
}

}  // namespace

std::string PanicInfo::message() const { return text.value_or("panic occurred"); }

std::optional<std::string> PanicInfo::location_text() const {
  if (!location) return std::nullopt;
  return fmt::format("{}:{}:{}", location->file, location->line, location->column);
}

PanicHook set_panic_hook(PanicHook hook) { return g_hook.exchange(hook, std::memory_order_acq_rel); }

void default_panic_hook(const PanicInfo& info) {
  const auto where = info.location_text();
  write_all(2, fmt::format("thread '{}' panicked at {}:\n{}\n", current_thread_name(),
                           where.value_or("<unknown>"), info.message()));
}

void panic(std::string_view message, std::source_location where) {
  call_hook(info_at(std::string(message), where));
  end_thread_work();
}

void panic_any(const std::any& payload, std::source_location where) {
  std::optional<std::string> text;
  if (const auto* s = std::any_cast<std::string>(&payload)) {
    text = *s;
  } else if (const auto* v = std::any_cast<std::string_view>(&payload)) {
    text = std::string(*v);
  } else if (const auto* c = std::any_cast<const char*>(&payload); c != nullptr && *c != nullptr) {
    text = std::string(*c);
  }
  call_hook(info_at(std::move(text), where));
  end_thread_work();
}

bool run_catching_panic(const std::function<void()>& body) {
  struct Enclosed {
    Enclosed() { ++t_catchers; }
    ~Enclosed() { --t_catchers; }
    Enclosed(const Enclosed&) = delete;
    Enclosed& operator=(const Enclosed&) = delete;
  };
  try {
    const Enclosed enclosed;
    body();
    return true;
  } catch (const PanicUnwind&) {
    return false;
  }
}

void route_terminate_to_panic_hook() { std::set_terminate(&on_terminate); }

const std::string& current_thread_name() { return t_thread_name; }

void set_current_thread_name(std::string name) { t_thread_name = std::move(name); }

}  // namespace tamarack::common
