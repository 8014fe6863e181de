#include "tamarack/common/report/helpers.hpp"

#include <algorithm>

#include "tamarack/common/utf8.hpp"

namespace tamarack::common::report {
namespace {

bool is_char_boundary(std::string_view text, std::size_t at) {
  return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The longest line start that may be a fragment of a line cut by the ring.
constexpr std::size_t kFragmentMax = 511;

}  // namespace

void log_tail_push(LogTail& tail, std::string_view bytes) {
  if (bytes.empty() || tail.capacity == 0) return;
  const std::size_t capacity = tail.capacity;
  if (tail.buf.capacity() < capacity) tail.buf.reserve(capacity);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (bytes.size() >= capacity) {
    tail.buf.assign(data + bytes.size() - capacity, data + bytes.size());
    tail.write_pos = 0;
    tail.wrapped = true;
    return;
  }
  if (tail.wrapped) {
    // Overwrite the oldest bytes, wrapping to the front at the end.
    const std::size_t first = std::min(bytes.size(), capacity - tail.write_pos);
    std::copy(data, data + first, tail.buf.begin() + static_cast<std::ptrdiff_t>(tail.write_pos));
    std::copy(data + first, data + bytes.size(), tail.buf.begin());
    tail.write_pos = (tail.write_pos + bytes.size()) % capacity;
    return;
  }
  const std::size_t room = capacity - tail.buf.size();
  if (bytes.size() < room) {
    tail.buf.insert(tail.buf.end(), data, data + bytes.size());
    return;
  }
  tail.buf.insert(tail.buf.end(), data, data + room);
  const std::size_t rest = bytes.size() - room;
  std::copy(data + room, data + bytes.size(), tail.buf.begin());
  tail.write_pos = rest;
  tail.wrapped = true;
}

std::vector<std::uint8_t> log_tail_bytes(const LogTail& tail) {
  if (!tail.wrapped || tail.write_pos == 0) return tail.buf;
  std::vector<std::uint8_t> out;
  out.reserve(tail.buf.size());
  out.insert(out.end(), tail.buf.begin() + static_cast<std::ptrdiff_t>(tail.write_pos), tail.buf.end());
  out.insert(out.end(), tail.buf.begin(), tail.buf.begin() + static_cast<std::ptrdiff_t>(tail.write_pos));
  return out;
}

std::string log_tail_text(const LogTail& tail) {
  const std::vector<std::uint8_t> bytes = log_tail_bytes(tail);
  std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!tail.wrapped) return text;
  const std::size_t feed = text.find('\n');
  if (feed != std::string::npos && feed <= kFragmentMax && feed + 1 < text.size()) return text.substr(feed + 1);
  return text;
}

std::string truncate_to_bytes(std::string_view text, std::size_t n) {
  if (text.size() <= n) return std::string(text);
  std::size_t end = n;
  while (end > 0 && !is_char_boundary(text, end)) --end;
  return std::string(text.substr(0, end));
}

std::string keep_last_bytes(std::string_view text, std::size_t n) {
  if (text.size() <= n) return std::string(text);
  std::size_t start = text.size() - n;
  while (start < text.size() && !is_char_boundary(text, start)) ++start;
  return std::string(text.substr(start));
}

std::vector<std::string> report_cli_args(const std::vector<std::string>& args, const RedactionContext& context) {
  std::vector<std::string> out = redact_args(args, context);
  if (out.size() > kReportArgsMax) out.resize(kReportArgsMax);
  for (std::string& arg : out) arg = truncate_to_bytes(arg, kReportArgBytesMax);
  return out;
}

std::uint64_t unix_time_secs() { return unix_time_secs(std::chrono::system_clock::now()); }

std::uint64_t unix_time_secs(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::string_view os_name() {
#if defined(_WIN32)
  return "Windows";
#elif defined(__APPLE__)
  return "macOS";
#else
  return "Linux";
#endif
}

std::filesystem::path logs_dir(const std::filesystem::path& user_data_dir) { return user_data_dir / "logs"; }

std::filesystem::path crash_dir(const std::filesystem::path& user_data_dir) { return user_data_dir / "crash"; }

std::filesystem::path last_session_path(const std::filesystem::path& user_data_dir) {
  return crash_dir(user_data_dir) / "last-session.json";
}

std::filesystem::path running_lock_path(const std::filesystem::path& user_data_dir) {
  return crash_dir(user_data_dir) / "running.lock";
}

}  // namespace tamarack::common::report
