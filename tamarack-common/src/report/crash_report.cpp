#include "tamarack/common/report/crash_report.hpp"

#include <cmath>
#include <vector>

#include "tamarack/common/atomic_write.hpp"
#include "tamarack/common/shortest_digits.hpp"
#include "tamarack/common/utf8.hpp"

namespace tamarack::common::report {
namespace {

// The shortest text that reads back as the same float, laid out with a fraction or an exponent:
// 1920.0, 0.75, 0.0001, 1e20, 1.5e-7.
void append_f32(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  const ShortestDigits shortest = shortest_digits(value);
  if (shortest.negative) out.push_back('-');
  const std::string& digits = shortest.digits;
  // value = digits x 10^k, and digits.size() + k digits stand before the decimal point.
  const int length = static_cast<int>(digits.size());
  const int point = shortest.point;
  const int k = point - length;
  if (k >= 0 && point <= 13) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (point > 0 && point <= 13) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > -6 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(point - 1);
  }
}

void append_json_string(std::string& out, std::string_view text) {
  // Texts from the machine may hold broken UTF-8; the file must still parse.
  const std::string valid = is_valid_utf8(text) ? std::string() : utf8_lossy(text);
  if (!valid.empty()) text = valid;
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(kHex[(c >> 4) & 0xF]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// Pretty JSON with two spaces a level: each member or element on its own line.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void key(std::string_view name) {
    next_item();
    append_json_string(out_, name);
    out_ += ": ";
  }
  // Before each element of an array.
  void element() { next_item(); }

  void string(std::string_view text) { append_json_string(out_, text); }
  void unsigned_number(std::uint64_t value) { out_ += std::to_string(value); }
  void signed_number(std::int64_t value) { out_ += std::to_string(value); }
  void f32(float value) { append_f32(out_, value); }
  void boolean(bool value) { out_ += value ? "true" : "false"; }

 private:
  void open(char bracket) {
    out_.push_back(bracket);
    empty_.push_back(true);
  }
  void close(char bracket) {
    const bool empty = empty_.back();
    empty_.pop_back();
    if (!empty) {
      out_.push_back('\n');
      indent();
    }
    out_.push_back(bracket);
  }
  void next_item() {
    out_ += empty_.back() ? "\n" : ",\n";
    empty_.back() = false;
    indent();
  }
  void indent() { out_.append(2 * empty_.size(), ' '); }

  std::string& out_;
  std::vector<bool> empty_;  // per open level: nothing written in it yet
};

void put(JsonWriter& json, std::string_view key, const std::optional<std::string>& value) {
  if (!value) return;
  json.key(key);
  json.string(*value);
}

void put(JsonWriter& json, std::string_view key, const std::optional<std::uint32_t>& value) {
  if (!value) return;
  json.key(key);
  json.unsigned_number(*value);
}

void put(JsonWriter& json, std::string_view key, const std::optional<std::int32_t>& value) {
  if (!value) return;
  json.key(key);
  json.signed_number(*value);
}

void put(JsonWriter& json, std::string_view key, const std::optional<float>& value) {
  if (!value) return;
  json.key(key);
  json.f32(*value);
}

void put(JsonWriter& json, std::string_view key, const std::optional<bool>& value) {
  if (!value) return;
  json.key(key);
  json.boolean(*value);
}

template <typename Range, typename WriteItem>
void put_array(JsonWriter& json, std::string_view key, const Range& items, WriteItem write_item) {
  json.key(key);
  json.begin_array();
  for (const auto& item : items) {
    json.element();
    write_item(item);
  }
  json.end_array();
}

void write_build(JsonWriter& json, const BuildInfo& build) {
  json.begin_object();
  for (const auto& [key, value] : {std::pair<std::string_view, const std::string&>{"version", build.version},
                                   {"commit", build.commit},
                                   {"profile", build.profile},
                                   {"os", build.os},
                                   {"arch", build.arch}}) {
    json.key(key);
    json.string(value);
  }
  json.key("surface");
  json.string(build_surface_text(build.surface));
  json.end_object();
}

void write_environment(JsonWriter& json, const EnvironmentInfo& environment) {
  json.begin_object();
  put(json, "os_version", environment.os_version);
  put(json, "gpu_name", environment.gpu_name);
  put(json, "gpu_backend", environment.gpu_backend);
  put(json, "gpu_driver", environment.gpu_driver);
  if (environment.window_size) {
    put_array(json, "window_size", *environment.window_size, [&](std::uint32_t side) { json.unsigned_number(side); });
  }
  put(json, "scale_factor", environment.scale_factor);
  put(json, "audio_backend", environment.audio_backend);
  put(json, "audio_sample_rate", environment.audio_sample_rate);
  json.end_object();
}

void write_digests(JsonWriter& json, std::string_view key, const std::vector<ArchiveDigest>& digests) {
  if (digests.empty()) return;
  put_array(json, key, digests, [&](const ArchiveDigest& digest) {
    json.begin_object();
    json.key("name");
    json.string(digest.name);
    json.key("size_bytes");
    json.unsigned_number(digest.size_bytes);
    json.key("sha256_prefix");
    json.string(digest.sha256_prefix);
    json.end_object();
  });
}

void write_session(JsonWriter& json, const SessionTelemetry& session) {
  json.begin_object();
  put(json, "game", session.game);
  put(json, "mode", session.mode);
  put(json, "map_name", session.map_name);
  put(json, "mesh_tag", session.mesh_tag);
  put(json, "difficulty", session.difficulty);
  put(json, "tick", session.tick);
  put(json, "is_paused", session.is_paused);
  put(json, "game_speed", session.game_speed);
  if (session.camera) put_array(json, "camera", *session.camera, [&](float value) { json.f32(value); });
  put(json, "graphics_preset", session.graphics_preset);
  if (session.render_flags) {
    const RenderFlags& flags = *session.render_flags;
    json.key("render_flags");
    json.begin_object();
    put(json, "water", flags.water);
    put(json, "fire", flags.fire);
    put(json, "fog", flags.fog);
    put(json, "resolution_scale", flags.resolution_scale);
    put(json, "hdr", flags.hdr);
    put(json, "vsync", flags.vsync);
    json.end_object();
  }
  write_digests(json, "tag_archives", session.tag_archives);
  write_digests(json, "active_plugins", session.active_plugins);
  if (!session.cli_args.empty()) {
    put_array(json, "cli_args", session.cli_args, [&](const std::string& arg) { json.string(arg); });
  }
  json.end_object();
}

void write_failure(JsonWriter& json, const FailureInfo& failure) {
  json.begin_object();
  put(json, "message", failure.message);
  put(json, "location", failure.location);
  put(json, "exit_code", failure.exit_code);
  put(json, "signal", failure.signal);
  put(json, "backtrace", failure.backtrace);
  json.end_object();
}

std::expected<void, ReportError> write_text(const std::filesystem::path& path, const std::string& text) {
  auto written = write_file_atomically(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  if (!written) return std::unexpected(ReportError::io(std::move(written.error())));
  return {};
}

}  // namespace

std::string_view failure_kind_text(FailureKind kind) {
  switch (kind) {
    case FailureKind::Panic:
      return "panic";
    case FailureKind::FatalError:
      return "fatal_error";
    case FailureKind::AbnormalExit:
      return "abnormal_exit";
    case FailureKind::Hang:
      return "hang";
    case FailureKind::SimStop:
      return "sim_stop";
    case FailureKind::Manual:
      break;
  }
  return "manual";
}

std::string_view build_surface_text(BuildSurface surface) {
  switch (surface) {
    case BuildSurface::DesktopLauncher:
      return "desktop_launcher";
    case BuildSurface::DesktopStandalone:
      return "desktop_standalone";
    case BuildSurface::Web:
      break;
  }
  return "web";
}

std::string pending_report_json(const PendingCrashReport& report) {
  std::string out;
  out.reserve(128);
  JsonWriter json(out);
  json.begin_object();
  json.key("schema_version");
  json.unsigned_number(report.schema_version);
  json.key("created_at");
  json.unsigned_number(report.created_at);
  json.key("kind");
  json.string(failure_kind_text(report.kind));
  json.key("build");
  write_build(json, report.build);
  json.key("environment");
  write_environment(json, report.environment);
  json.key("session");
  write_session(json, report.session);
  if (report.failure) {
    json.key("failure");
    write_failure(json, *report.failure);
  }
  put(json, "log_tail", report.log_tail);
  put(json, "config_toml", report.config_toml);
  put(json, "film_path", report.film_path);
  put(json, "screenshot_path", report.screenshot_path);
  json.end_object();
  return out;
}

std::string session_json(const SessionTelemetry& session) {
  std::string out;
  out.reserve(128);
  JsonWriter json(out);
  write_session(json, session);
  return out;
}

std::expected<void, ReportError> write_pending_report_json(const std::filesystem::path& path,
                                                           const PendingCrashReport& report) {
  return write_text(path, pending_report_json(report));
}

std::expected<void, ReportError> write_session_json(const std::filesystem::path& path,
                                                    const SessionTelemetry& session) {
  return write_text(path, session_json(session));
}

}  // namespace tamarack::common::report
