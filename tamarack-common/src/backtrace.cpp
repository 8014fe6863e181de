#include "tamarack/common/backtrace.hpp"

#include <backtrace.h>
#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <fmt/core.h>

namespace tamarack::common {
namespace {

void ignore_error(void* /*data*/, const char* /*message*/, int /*errnum*/) {}

backtrace_state* shared_state() {
  // Created once and kept: the library caches the executable's debug information in it.
  static backtrace_state* const state = backtrace_create_state(nullptr, 1, &ignore_error, nullptr);
  return state;
}

std::string demangled(const char* name) {
  if (name == nullptr) return "<unknown>";
  // Plain names are not mangled: "f" would read as the type float.
  if (std::string_view(name).substr(0, 2) != "_Z") return name;
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (plain == nullptr) return name;
  std::string out(plain);
  std::free(plain);
  return out;
}

void take_symbol(void* data, std::uintptr_t /*pc*/, const char* symbol, std::uintptr_t /*value*/,
                 std::uintptr_t /*size*/) {
  if (symbol != nullptr) *static_cast<std::string*>(data) = demangled(symbol);
}

// The symbol table's name of the function holding pc, demangled; empty when there is none.
std::string symbol_name(std::uintptr_t pc) {
  std::string name;
  backtrace_syminfo(shared_state(), pc, &take_symbol, &ignore_error, &name);
  return name;
}

// "ns::(anonymous namespace)::f(std::function<void (int)>) const" without its parameter list.
std::string_view without_parameters(std::string_view name) {
  const std::size_t close = name.rfind(')');
  if (close == std::string_view::npos) return name;
  int depth = 0;
  for (std::size_t i = close + 1; i-- > 0;) {
    if (name[i] == ')') ++depth;
    if (name[i] == '(' && --depth == 0) return name.substr(0, i);
  }
  return name;
}

// Debug information names a function without its namespaces and parameters; the symbol table
// has the full name, but of the outer function only where calls were inlined. The full name is
// taken when it is the same function.
std::string frame_name(std::uintptr_t pc, const char* function) {
  std::string full = symbol_name(pc);
  if (function == nullptr) return full.empty() ? fmt::format("{:#x}", pc) : full;
  const std::string_view plain(function);
  std::string_view head = without_parameters(full);
  // A return type's ABI tag follows the name: f[abi:cxx11]().
  if (const std::size_t tag = head.find("[abi:"); tag != std::string_view::npos) head = head.substr(0, tag);
  if (head == plain || (head.ends_with(plain) && head.substr(0, head.size() - plain.size()).ends_with("::"))) {
    return full;
  }
  return demangled(function);
}

struct Frames {
  std::string text;
  unsigned index = 0;
};

int add_frame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
  auto& frames = *static_cast<Frames*>(data);
  // The runtime's entry frames below main carry no information worth a report.
  if (function == nullptr && file == nullptr && pc == static_cast<std::uintptr_t>(-1)) return 0;
  frames.text += fmt::format("{:>4}: {}\n", frames.index++, frame_name(pc, function));
  if (file != nullptr) frames.text += fmt::format("             at {}:{}\n", file, line);
  return 0;
}

}  // namespace

std::string capture_backtrace(unsigned skip) {
  backtrace_state* state = shared_state();
  if (state == nullptr) return {};
  Frames frames;
  // One more for this function itself.
  backtrace_full(state, static_cast<int>(skip) + 1, &add_frame, &ignore_error, &frames);
  return frames.text;
}

}  // namespace tamarack::common
