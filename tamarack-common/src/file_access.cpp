#include "tamarack/common/file_access.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "tamarack/common/utf8.hpp"

namespace tamarack::common {
namespace {

class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Opening a named pipe for reading waits for a writer, so a pipe left among the game's files would
// stop the program: open without waiting, then read as usual (a pipe nobody writes ends at once).
int open_for_reading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

// read(2) with EINTR retried.
std::expected<std::size_t, IoError> read_some(int fd, std::uint8_t* out, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, out, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
}

class BufferedFileStream final : public ReadSeek {
 public:
  explicit BufferedFileStream(int fd) noexcept : fd_(fd) {}

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) override {
    if (out.empty()) return 0;
    if (begin_ == end_) {
      // A large read bypasses the buffer, as a buffered reader does.
      if (out.size() >= buffer_.size()) return read_some(fd_.get(), out.data(), out.size());
      auto filled = read_some(fd_.get(), buffer_.data(), buffer_.size());
      if (!filled) return filled;
      begin_ = 0;
      end_ = *filled;
      if (end_ == 0) return 0;
    }
    const std::size_t n = std::min(out.size(), end_ - begin_);
    std::memcpy(out.data(), buffer_.data() + begin_, n);
    begin_ += n;
    return n;
  }

  std::expected<std::uint64_t, IoError> seek(SeekFrom from, std::int64_t offset) override {
    int whence = SEEK_SET;
    if (from == SeekFrom::Current) {
      // The file's position is ahead of ours by the bytes still buffered.
      const auto unread = static_cast<std::int64_t>(end_ - begin_);
      if (offset == 0) {
        const off_t here = ::lseek(fd_.get(), 0, SEEK_CUR);
        if (here < 0) return std::unexpected(IoError::last_os_error());
        return static_cast<std::uint64_t>(here - unread);
      }
      offset -= unread;
      whence = SEEK_CUR;
    } else if (from == SeekFrom::End) {
      whence = SEEK_END;
    }
    const off_t result = ::lseek(fd_.get(), static_cast<off_t>(offset), whence);
    if (result < 0) return std::unexpected(IoError::last_os_error());
    begin_ = end_ = 0;
    return static_cast<std::uint64_t>(result);
  }

 private:
  Fd fd_;
  std::array<std::uint8_t, 8192> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

bool is_absolute(std::string_view path) noexcept { return !path.empty() && path.front() == '/'; }

}  // namespace

std::expected<void, IoError> ReadSeek::read_exact(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    auto n = read(out.subspan(done));
    if (!n) {
      if (n.error().kind() == IoError::Kind::Os && n.error().os_code() == EINTR) continue;
      return std::unexpected(n.error());
    }
    if (*n == 0) return std::unexpected(IoError::unexpected_eof());
    done += *n;
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, IoError> ReadSeek::read_to_end() {
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 8192> chunk;
  for (;;) {
    auto n = read(chunk);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

std::expected<std::string, IoError> ReadSeek::read_to_string() {
  auto bytes = read_to_end();
  if (!bytes) return std::unexpected(bytes.error());
  std::string text(bytes->begin(), bytes->end());
  if (!is_valid_utf8(text)) {
    return std::unexpected(IoError::custom(IoError::Kind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return text;
}

std::expected<std::size_t, IoError> MemoryReadSeek::read(std::span<std::uint8_t> out) {
  if (pos_ >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - pos_);
  std::memcpy(out.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

std::expected<std::uint64_t, IoError> MemoryReadSeek::seek(SeekFrom from, std::int64_t offset) {
  std::int64_t base = 0;
  if (from == SeekFrom::Current) base = static_cast<std::int64_t>(pos_);
  if (from == SeekFrom::End) base = static_cast<std::int64_t>(bytes_.size());
  if ((offset < 0 && base < -offset) || (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset)) {
    return std::unexpected(IoError::custom(IoError::Kind::InvalidInput,
                                           "invalid seek to a negative or overflowing position"));
  }
  pos_ = static_cast<std::uint64_t>(base + offset);
  return pos_;
}

std::expected<std::unique_ptr<ReadSeek>, IoError> open_file_stream(const std::string& path) {
  const int fd = open_for_reading(path);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  return std::make_unique<BufferedFileStream>(fd);
}

std::string path_join(std::string_view base, std::string_view name) {
  if (is_absolute(name) || base.empty()) return std::string(name);
  std::string out(base);
  if (out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

std::string DiskFileAccess::resolve(std::string_view path) const {
  if (is_absolute(path)) return std::string(path);
  return path_join(root_, path);
}

std::expected<std::vector<std::uint8_t>, IoError> DiskFileAccess::read(std::string_view path) const {
  const std::string resolved = resolve(path);
  const Fd fd(open_for_reading(resolved));
  if (fd.get() < 0) return std::unexpected(IoError::last_os_error());
  std::vector<std::uint8_t> out;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    out.reserve(static_cast<std::size_t>(info.st_size));
  }
  std::array<std::uint8_t, 65536> chunk;
  for (;;) {
    auto n = read_some(fd.get(), chunk.data(), chunk.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

std::expected<SharedBytes, IoError> DiskFileAccess::read_shared(std::string_view path) const {
  auto bytes = read(path);
  if (!bytes) return std::unexpected(bytes.error());
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
}

std::expected<std::unique_ptr<ReadSeek>, IoError> DiskFileAccess::open(std::string_view path) const {
  return open_file_stream(resolve(path));
}

bool DiskFileAccess::exists(std::string_view path) const {
  struct stat info {};
  return ::stat(resolve(path).c_str(), &info) == 0;
}

bool DiskFileAccess::is_file(std::string_view path) const {
  struct stat info {};
  return ::stat(resolve(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> DiskFileAccess::read_dir(std::string_view path) const {
  std::vector<std::string> out;
  DIR* dir = ::opendir(resolve(path).c_str());
  if (dir == nullptr) return out;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    out.push_back(utf8_lossy(path_join(path, name)));
  }
  ::closedir(dir);
  return out;
}

const FileAccess& file_access() {
  // Built once, never freed: callers may hold it for the life of the process.
  static const FileAccess* const provider = new DiskFileAccess(".");
  return *provider;
}

}  // namespace tamarack::common
