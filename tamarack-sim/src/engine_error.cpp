#include "tamarack/sim/engine_error.hpp"

#include <fmt/core.h>

#include <ostream>

namespace tamarack::sim {

std::string stop_text(const EngineError& error) {
  std::string text = fmt::format("Stop {{ site: {}, reason: \"", error.site);
  for (const char c : error.reason) {
    if (c == '"' || c == '\\') text.push_back('\\');
    text.push_back(c);
  }
  text += "\" }";
  return text;
}

std::string display_with_prefix(const EngineError& error) {
  return fmt::format("0x{:x}: {}", error.site, error.reason);
}

std::ostream& operator<<(std::ostream& out, const EngineError& error) { return out << stop_text(error); }

EngineError detonation_group_without_object() { return {"detonation group without an object", 122}; }
EngineError impact_group_victim_object() { return {"impact group victim object", 171}; }
EngineError trail_projectile_not_resolved() { return {"trail projectile not resolved", 456}; }

}  // namespace tamarack::sim
