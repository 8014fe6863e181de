#include "tamarack/client/crash_report/log_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include "tamarack/common/user_data_dir.hpp"

namespace tamarack::client::crash_report {
namespace {

namespace fs = std::filesystem;

// Writes all bytes; false when a write fails.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// A trimmed file starts after the first line feed of the kept part's first 256 bytes.
constexpr std::size_t kLineStartWindow = 256;

}  // namespace

LogCapture::LogCapture(int stderr_fd) : stderr_fd_(stderr_fd) {}

LogCapture::~LogCapture() {
  if (file_fd_ >= 0) ::close(file_fd_);
}

void LogCapture::capture(std::string_view record) {
  if (record.empty()) return;
  // A missing or failing standard error counts as written.
  if (stderr_fd_ >= 0) (void)write_all(stderr_fd_, record);
  const std::lock_guard lock(mutex_);
  common::report::log_tail_push(ring_, record);
  if (file_fd_ >= 0 && file_cap_ > 0) append_to_file(record);
}

void LogCapture::append_to_file(std::string_view record) {
  const std::uint64_t n = record.size();
  const std::uint64_t sum = written_ > UINT64_MAX - n ? UINT64_MAX : written_ + n;
  if (sum <= file_cap_) {
    if (write_all(file_fd_, record)) written_ += n;
    return;
  }
  if (n >= file_cap_) {
    if (::ftruncate(file_fd_, 0) != 0 || ::lseek(file_fd_, 0, SEEK_SET) != 0) return;
    const std::string_view last = record.substr(record.size() - static_cast<std::size_t>(file_cap_));
    if (write_all(file_fd_, last)) written_ = file_cap_;
    return;
  }
  const std::uint64_t keep = std::min({written_, file_cap_ / 2, file_cap_ - n});
  std::string kept;
  if (keep > 0 && ::lseek(file_fd_, -static_cast<off_t>(keep), SEEK_END) >= 0) {
    kept.resize(static_cast<std::size_t>(keep));
    std::size_t got = 0;
    while (got < kept.size()) {
      const ssize_t read = ::read(file_fd_, kept.data() + got, kept.size() - got);
      if (read < 0 && errno == EINTR) continue;
      if (read <= 0) break;
      got += static_cast<std::size_t>(read);
    }
    kept.resize(got);
    const std::size_t feed = std::string_view(kept).substr(0, kLineStartWindow).find('\n');
    if (feed != std::string_view::npos) kept.erase(0, feed + 1);
  }
  if (::ftruncate(file_fd_, 0) != 0 || ::lseek(file_fd_, 0, SEEK_SET) != 0) return;
  if (write_all(file_fd_, kept) && write_all(file_fd_, record)) written_ = kept.size() + n;
}

void LogCapture::set_file(int fd, std::uint64_t cap) {
  const std::lock_guard lock(mutex_);
  if (file_fd_ >= 0) ::close(file_fd_);
  file_fd_ = fd;
  written_ = 0;
  file_cap_ = cap;
}

std::optional<std::string> LogCapture::try_ring_text() {
  const std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return common::report::log_tail_text(ring_);
}

std::uint64_t LogCapture::written_for_test() {
  const std::lock_guard lock(mutex_);
  return written_;
}

LogCapture& log_capture() {
  static LogCapture* const capture = new LogCapture(2);
  return *capture;
}

void capture_log_output(std::string_view record) { log_capture().capture(record); }

void open_log_files() { open_log_files_in(common::user_data_dir(), log_capture()); }

void open_log_files_in(const std::optional<fs::path>& user_data_dir, LogCapture& capture) {
  if (!user_data_dir) return;
  const fs::path logs = common::report::logs_dir(*user_data_dir);
  std::error_code ec;
  fs::create_directories(logs, ec);
  if (ec) return;
  const fs::path latest = logs / "latest.log";
  if (fs::is_regular_file(latest, ec)) {
    fs::remove(logs / "previous.log", ec);
    fs::rename(latest, logs / "previous.log", ec);
  }
  const int fd = ::open(latest.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  capture.set_file(fd, LogCapture::kFileCap);
}

}  // namespace tamarack::client::crash_report
