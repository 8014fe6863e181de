#include "tamarack/client/sprite_cache_status.hpp"

#include "tamarack/common/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>

namespace tamarack::client {

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char ch : text) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(ch)));
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

std::string path_text(const std::filesystem::path& path) { return json_string(common::utf8_lossy(path.native())); }

const char* bool_text(bool value) { return value ? "true" : "false"; }

struct LineWriter {
  std::string operator()(const SpriteCacheStatus& e) const {
    return fmt::format(R"({{"kind":"status","total":{},"cached":{},"missing":{},"bytes":{},"cache_dir":{},"weights_present":{}}})",
                       e.total, e.cached, e.missing, e.bytes, path_text(e.cache_dir), bool_text(e.weights_present));
  }
  std::string operator()(const SpriteCacheProgress& e) const {
    // A NaN, an infinity and anything not above 0 (-0 included, which would print a sign) give 0.
    const float fraction = std::isfinite(e.fraction) && e.fraction > 0.0F ? std::min(e.fraction, 1.0F) : 0.0F;
    return fmt::format(
        R"({{"kind":"progress","phase":{},"fraction":{:.4f},"done":{},"total":{},"adapter":{},"integrated_or_cpu":{},"message":{}}})",
        json_string(e.phase), fraction, e.done, e.total, e.adapter ? json_string(*e.adapter) : std::string("null"),
        bool_text(e.integrated_or_cpu), json_string(e.message));
  }
  std::string operator()(const SpriteCacheDone& e) const {
    // A clock that ran backwards reports 0 rather than a negative time.
    const double elapsed = std::isfinite(e.elapsed_secs) && e.elapsed_secs > 0.0 ? e.elapsed_secs : 0.0;
    return fmt::format(
        R"({{"kind":"done","generated":{},"total":{},"cached":{},"bytes":{},"cache_dir":{},"elapsed_secs":{:.2f},"message":{}}})",
        e.generated, e.total, e.cached, e.bytes, path_text(e.cache_dir), elapsed, json_string(e.message));
  }
  std::string operator()(const SpriteCacheError& e) const {
    return fmt::format(R"({{"kind":"error","message":{}}})", json_string(e.message));
  }
};

}  // namespace

std::string sprite_cache_event_line(const SpriteCacheEvent& event) { return std::visit(LineWriter{}, event); }

void print_sprite_cache_event(const SpriteCacheEvent& event) {
  std::string line = sprite_cache_event_line(event);
  line += '\n';
  flockfile(stdout);
  (void)std::fwrite(line.data(), 1, line.size(), stdout);
  (void)std::fflush(stdout);
  funlockfile(stdout);
}

}  // namespace tamarack::client
