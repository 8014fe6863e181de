#include "tamarack/common/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <span>
#include <string>
#include <system_error>

#include <fmt/core.h>

namespace tamarack::common {
namespace {

std::atomic<std::uint64_t> g_temp_counter{0};

std::expected<void, IoError> write_all_and_sync(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

// Writes the open temporary, closes it and renames it over the target; the temporary is removed
// on any failure.
std::expected<void, IoError> finish_replace(int fd, const std::filesystem::path& temp,
                                            const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes) {
  auto written = write_all_and_sync(fd, bytes);
  if (::close(fd) != 0 && written) written = std::unexpected(IoError::last_os_error());
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const IoError error = IoError::last_os_error();
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace

std::expected<void, IoError> replace_file_through(const std::filesystem::path& path,
                                                  const std::filesystem::path& temporary,
                                                  std::string_view bytes) {
  // A temporary left behind by a crash would otherwise block the exclusive create for good.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return std::unexpected(IoError::last_os_error());
  int fd = -1;
  do {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  // The replacement keeps the permissions the user gave the file.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return finish_replace(fd, temporary, path, std::span<const std::uint8_t>(data, bytes.size()));
}

std::expected<void, IoError> write_file_atomically(const std::filesystem::path& path,
                                                   std::vector<std::uint8_t> bytes) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(
        IoError::custom(IoError::Kind::InvalidInput, "target path has no file name: " + path.string()));
  }
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(IoError::from_error_code(ec));
  }

  const auto pid = static_cast<long>(::getpid());
  std::filesystem::path temp;
  int fd = -1;
  for (;;) {
    const std::uint64_t n = g_temp_counter.fetch_add(1, std::memory_order_relaxed);
    const std::string temp_name = fmt::format(".{}.{}.{}.tmp", name, pid, n);
    temp = parent.empty() ? std::filesystem::path(temp_name) : parent / temp_name;
    // O_EXCL: never open (or follow a link to) a file that is already there.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EEXIST) return std::unexpected(IoError::last_os_error());
  }

  return finish_replace(fd, temp, path, bytes);
}

}  // namespace tamarack::common
