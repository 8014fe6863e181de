#include "tamarack/common/legacy_migration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "tamarack/common/user_dirs.hpp"

namespace tamarack::common {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kMaxDepth = 16;

std::atomic<std::uint64_t> g_migration_temp_counter{0};

enum class EntryKind { Folder, File, PassOver };

// A link counts as what it points to; a link to a link, or one whose target cannot be read, is
// passed over. Sockets, pipes and devices are passed over too: opening a pipe would block and a
// device such as /dev/zero never ends.
EntryKind kind_of(const fs::directory_entry& entry, const fs::file_status& own) {
  fs::file_status status = own;
  if (fs::is_symlink(own)) {
    std::error_code ec;
    fs::path target = fs::read_symlink(entry.path(), ec);
    if (ec) return EntryKind::PassOver;
    if (target.is_relative()) target = entry.path().parent_path() / target;
    status = fs::symlink_status(target, ec);
    if (ec || fs::is_symlink(status)) return EntryKind::PassOver;
  }
  if (fs::is_directory(status)) return EntryKind::Folder;
  if (fs::is_regular_file(status)) return EntryKind::File;
  return EntryKind::PassOver;
}

bool exists_no_follow(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

class MigrationFd {
 public:
  explicit MigrationFd(int fd) : fd_(fd) {}
  MigrationFd(const MigrationFd&) = delete;
  MigrationFd& operator=(const MigrationFd&) = delete;
  ~MigrationFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool copy_bytes(int from, int to) {
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    ssize_t done = 0;
    while (done < got) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += put;
    }
  }
}

// Moves the finished temporary to its name unless something is there already: a plain rename
// would replace a file another client copied (or the user made) meanwhile.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // File systems without the no-replace rename: a hard link also refuses an existing name.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  return false;
}

enum class CopyResult { Copied, Skipped, Error, PassOver };

CopyResult copy_file_missing(const fs::path& source, const fs::path& destination) {
  struct stat source_info {};
  const bool have_time = ::stat(source.c_str(), &source_info) == 0;
  const std::uint64_t n = g_migration_temp_counter.fetch_add(1, std::memory_order_relaxed);
  const fs::path temp = destination.parent_path() /
                        (".tamarack-migrate-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp");

  const MigrationFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in.ok()) {
    ::unlink(temp.c_str());
    return CopyResult::Error;
  }
  struct stat opened {};
  if (::fstat(in.get(), &opened) != 0) return CopyResult::Error;
  if (!S_ISREG(opened.st_mode)) return CopyResult::PassOver;  // replaced by a pipe or device meanwhile
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
  {
    const MigrationFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out.ok()) {
      ::unlink(temp.c_str());
      return CopyResult::Error;
    }
    if (!copy_bytes(in.get(), out.get())) {
      ::unlink(temp.c_str());
      return CopyResult::Error;
    }
    if (have_time) {
      const std::array<struct timespec, 2> times{source_info.st_atim, source_info.st_mtim};
      ::futimens(out.get(), times.data());
    }
  }
  if (rename_no_replace(temp, destination)) return CopyResult::Copied;
  ::unlink(temp.c_str());
  return exists_no_follow(destination) ? CopyResult::Skipped : CopyResult::Error;
}

void copy_entry(const fs::directory_entry& entry, const fs::path& dst, unsigned depth, MigrationReport& report) {
  std::error_code ec;
  const fs::file_status own = entry.symlink_status(ec);
  if (ec) {
    ++report.errors;
    return;
  }
  const fs::path destination = dst / entry.path().filename();
  switch (kind_of(entry, own)) {
    case EntryKind::PassOver:
      return;
    case EntryKind::Folder: {
      const fs::file_status there = fs::status(destination, ec);
      if (fs::exists(there) && !fs::is_directory(there)) {
        ++report.skipped;
        return;
      }
      if (!fs::exists(there)) {
        fs::create_directories(destination, ec);
        if (ec) {
          ++report.errors;
          return;
        }
      }
      copy_missing_tree(entry.path(), destination, depth + 1, report);
      return;
    }
    case EntryKind::File:
      break;
  }
  if (exists_no_follow(destination)) {
    ++report.skipped;
    return;
  }
  switch (copy_file_missing(entry.path(), destination)) {
    case CopyResult::Copied:
      ++report.copied;
      break;
    case CopyResult::Skipped:
      ++report.skipped;
      break;
    case CopyResult::Error:
      ++report.errors;
      break;
    case CopyResult::PassOver:
      break;
  }
}

}  // namespace

void copy_missing_tree(const fs::path& src, const fs::path& dst, unsigned depth, MigrationReport& report) {
  if (depth >= kMaxDepth) return;
  std::error_code ec;
  fs::directory_iterator it(src, ec);
  if (ec) {
    ++report.errors;
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().filename() == kMigrationMarkerName) continue;
    copy_entry(*it, dst, depth, report);
  }
  // A listing that broke off midway is an entry that could not be read.
  if (ec) ++report.errors;
}

MigrationReport migrate_dir(const fs::path& legacy, const fs::path& target) {
  MigrationReport report;
  std::error_code ec;
  if (!fs::is_directory(legacy, ec)) return report;
  if (fs::is_directory(target, ec)) {
    std::error_code a;
    std::error_code b;
    const fs::path legacy_canonical = fs::canonical(legacy, a);
    const fs::path target_canonical = fs::canonical(target, b);
    if (!a && !b && legacy_canonical == target_canonical) {
      report.nothing_to_do = true;
      return report;
    }
  }
  const fs::path marker = target / kMigrationMarkerName;
  if (fs::is_regular_file(marker, ec)) {
    report.nothing_to_do = true;
    return report;
  }
  fs::create_directories(target, ec);
  if (ec) {
    report.errors = 1;
    return report;
  }
  copy_missing_tree(legacy, target, 0, report);
  if (report.errors == 0) {
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    out.write(kMigrationMarkerText.data(), static_cast<std::streamsize>(kMigrationMarkerText.size()));
  }
  return report;
}

MigrationReport migrate_legacy_user_data(const fs::path& base) {
  return migrate_dir(base / kLegacyUserDirName, base / kUserDirName);
}

std::optional<MigrationReport> run_legacy_migration_once(const fs::path& base) {
  static std::once_flag once;
  std::optional<MigrationReport> report;
  std::call_once(once, [&] { report = migrate_legacy_user_data(base); });
  return report;
}

std::optional<MigrationReport> run_legacy_migration_once(const EnvLookup& env) {
  const auto base = user_config_dir(env);
  if (!base) return std::nullopt;
  return run_legacy_migration_once(*base);
}

}  // namespace tamarack::common
