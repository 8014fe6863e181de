#include "tamarack/client/crash_report/archive_digests.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "tamarack/client/crash_report/context.hpp"
#include "tamarack/client/crash_report/telemetry.hpp"
#include "tamarack/common/named_thread.hpp"
#include "tamarack/common/report/helpers.hpp"
#include "tamarack/common/sha256.hpp"
#include "tamarack/common/utf8.hpp"

namespace tamarack::client::crash_report {
namespace {

namespace fs = std::filesystem;
using common::report::ArchiveDigest;

constexpr std::size_t kMaxListed = 64;
constexpr std::size_t kNameBytes = 128;
constexpr std::size_t kBlockBytes = 65536;
constexpr std::size_t kMaxCacheFileBytes = 16u << 20;

std::atomic<std::uint64_t> g_generation{0};

// ---- The cache file's reader: one JSON object of a fixed shape, anything else refused ----

class CacheReader {
 public:
  explicit CacheReader(std::string_view text) : text_(text) {}

  bool read(DigestCache& cache) {
    std::optional<std::uint64_t> version;
    std::vector<std::pair<DigestKey, std::string>> entries;
    if (!object([&](std::string_view key) {
          if (key == "version") {
            version = unsigned_integer();
            return version.has_value();
          }
          if (key == "entries") return entry_array(entries);
          return skip_value();
        })) {
      return false;
    }
    skip_space();
    if (at_ != text_.size() || version != 1u) return false;
    for (auto& [key, prefix] : entries) {
      if (cache.entries.size() >= DigestCache::kMaxEntries) break;
      cache.entries.insert_or_assign(std::move(key), std::move(prefix));
    }
    return true;
  }

 private:
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool take(char c) {
    skip_space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool peek(char c) {
    skip_space();
    return at_ < text_.size() && text_[at_] == c;
  }

  // "{" (key ":" value ("," key ":" value)*)? "}", each value read by `member`.
  template <typename Member>
  bool object(Member&& member) {
    if (!take('{')) return false;
    if (take('}')) return true;
    for (;;) {
      skip_space();
      auto key = string();
      if (!key || !take(':') || !member(std::string_view(*key))) return false;
      if (take(',')) continue;
      return take('}');
    }
  }

  bool entry_array(std::vector<std::pair<DigestKey, std::string>>& entries) {
    if (!take('[')) return false;
    if (take(']')) return true;
    for (;;) {
      std::optional<std::string> name;
      std::optional<std::string> prefix;
      std::optional<std::uint64_t> size;
      std::optional<std::uint64_t> mtime;
      if (!object([&](std::string_view key) {
            skip_space();
            if (key == "name" || key == "sha256_prefix") {
              auto text = string();
              if (!text) return false;
              (key == "name" ? name : prefix) = std::move(text);
              return true;
            }
            if (key == "size_bytes" || key == "mtime_secs") {
              const auto number = unsigned_integer();
              if (!number) return false;
              (key == "size_bytes" ? size : mtime) = number;
              return true;
            }
            return skip_value();
          })) {
        return false;
      }
      if (name && prefix && size && mtime) entries.push_back({DigestKey{std::move(*name), *size, *mtime}, std::move(*prefix)});
      if (take(',')) continue;
      return take(']');
    }
  }

  std::optional<std::uint64_t> unsigned_integer() {
    skip_space();
    const std::size_t start = at_;
    std::uint64_t value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
      ++at_;
    }
    if (at_ == start) return std::nullopt;
    skip_space();
    if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']') return std::nullopt;
    return value;
  }

  std::optional<unsigned> hex4() {
    if (text_.size() - at_ < 4) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  }

  std::optional<std::string> string() {
    if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
    ++at_;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      switch (text_[at_++]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          const auto code = hex4();
          if (!code || (*code >= 0xD800 && *code <= 0xDFFF)) return std::nullopt;
          common::append_utf8(out, static_cast<char32_t>(*code));
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // A value of a key that is not read: strings and nested arrays and objects whole, any other
  // token up to the next comma, bracket or brace.
  bool skip_value() {
    skip_space();
    if (at_ >= text_.size() || text_[at_] == ',' || text_[at_] == ']' || text_[at_] == '}') return false;
    std::size_t depth = 0;
    for (;;) {
      if (at_ >= text_.size()) return false;
      const char c = text_[at_];
      if (c == '"') {
        if (!string()) return false;
      } else if (c == '[' || c == '{') {
        ++depth;
        ++at_;
      } else if (c == ']' || c == '}') {
        if (depth == 0) return true;
        --depth;
        ++at_;
      } else if (c == ',' && depth == 0) {
        return true;
      } else {
        ++at_;
      }
      if (depth == 0 && (c == '"' || c == ']' || c == '}')) {
        skip_space();
        return at_ < text_.size() && (text_[at_] == ',' || text_[at_] == '}' || text_[at_] == ']');
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::string name_text(const fs::path& path) { return common::utf8_lossy(path.filename().string()); }

ArchiveDigest missing_plugin(const std::string& name) {
  return ArchiveDigest{common::report::truncate_to_bytes(name, kNameBytes), 0, {}};
}

std::optional<std::uint64_t> mtime_secs(const fs::path& path) {
  std::error_code ec;
  const auto modified = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  const auto since = fs::file_time_type::clock::to_sys(modified).time_since_epoch();
  if (since.count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

std::uint64_t next_digest_generation() { return g_generation.fetch_add(1, std::memory_order_acq_rel) + 1; }

void start_archive_digests(DigestJob job) {
  auto thread = common::start_named_thread("g2-archive-digest", [job = std::move(job)] { digest_thread(job); });
  if (thread) thread->detach();
}

void digest_thread(const DigestJob& job) {
  DigestCache cache = job.cache_path ? load_digest_cache(*job.cache_path) : DigestCache{};
  std::vector<ArchiveDigest> archives = job.tags_dir ? digest_tag_archives(*job.tags_dir, cache) : std::vector<ArchiveDigest>{};
  std::vector<ArchiveDigest> plugins =
      job.plugins_dir ? digest_plugins(*job.plugins_dir, job.plugin_names, cache) : std::vector<ArchiveDigest>{};
  if (job.cache_path) (void)save_digest_cache(cache, *job.cache_path);
  if (g_generation.load(std::memory_order_acquire) != job.generation) return;
  {
    CrashContextCell& cell = crash_context();
    const std::lock_guard lock(cell.mutex);
    cell.value.session.tag_archives = std::move(archives);
    if (!plugins.empty()) cell.value.session.active_plugins = std::move(plugins);
  }
  write_last_session();
}

DigestCache load_digest_cache(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string text;
  std::array<char, 4096> buffer{};
  bool failed = false;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    // A cache file of 512 short entries is far below this; anything larger is not ours.
    if (text.size() > kMaxCacheFileBytes) {
      failed = true;
      break;
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (failed || !common::is_valid_utf8(text)) return {};
  DigestCache cache;
  if (!CacheReader(text).read(cache)) return {};
  return cache;
}

std::string digest_cache_text(const DigestCache& cache) {
  std::string out = "{\"version\":1,\"entries\":[";
  bool first = true;
  for (const auto& [key, prefix] : cache.entries) {
    if (!first) out.push_back(',');
    first = false;
    out += "{\"name\":";
    append_json_string(out, key.name);
    out += fmt::format(",\"size_bytes\":{},\"mtime_secs\":{},\"sha256_prefix\":", key.size_bytes, key.mtime_secs);
    append_json_string(out, prefix);
    out.push_back('}');
  }
  out += "]}\n";
  return out;
}

std::expected<void, common::IoError> save_digest_cache(DigestCache& cache, const fs::path& path) {
  if (!cache.dirty) return {};
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(common::IoError::from_error_code(ec));
  std::string file_name = path.filename().string();
  if (!common::is_valid_utf8(file_name) || file_name.empty()) file_name = "archive-digests.json";
  const fs::path temporary = path.parent_path() / fmt::format("{}.tmp.{}", file_name, ::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(common::IoError::last_os_error());
  const std::string text = digest_cache_text(cache);
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t put = ::write(fd, rest.data(), rest.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const common::IoError error = common::IoError::last_os_error();
      ::close(fd);
      ::unlink(temporary.c_str());
      return std::unexpected(error);
    }
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  (void)::fsync(fd);
  ::close(fd);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const common::IoError first = common::IoError::last_os_error();
    ::unlink(path.c_str());
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return std::unexpected(first);
    }
  }
  cache.dirty = false;
  return {};
}

std::vector<ArchiveDigest> digest_tag_archives(const fs::path& folder, DigestCache& cache) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_error;
    if (it->is_regular_file(kind_error)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  if (files.size() > kMaxListed) files.resize(kMaxListed);
  std::vector<ArchiveDigest> out;
  for (const fs::path& file : files) {
    if (auto digest = digest_archive(file, cache)) out.push_back(std::move(*digest));
  }
  return out;
}

std::vector<ArchiveDigest> digest_plugins(const fs::path& folder, const std::vector<std::string>& names,
                                          DigestCache& cache) {
  std::vector<ArchiveDigest> out;
  for (std::size_t i = 0; i < names.size() && i < kMaxListed; ++i) {
    auto digest = digest_archive(folder / names[i], cache);
    if (!digest) digest = digest_archive(folder / (names[i] + ".tag"), cache);
    out.push_back(digest ? std::move(*digest) : missing_plugin(names[i]));
  }
  return out;
}

std::optional<ArchiveDigest> digest_archive(const fs::path& path, DigestCache& cache) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  if (!path.has_filename()) return std::nullopt;
  const std::uint64_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  const std::string name = name_text(path);
  const auto mtime = mtime_secs(path);
  std::optional<DigestKey> key;
  if (mtime) key = DigestKey{name, size, *mtime};
  std::string prefix;
  bool cached = false;
  if (key) {
    if (const auto found = cache.entries.find(*key); found != cache.entries.end()) {
      prefix = found->second;
      cached = true;
    }
  }
  if (!cached) {
    auto computed = sha256_prefix(path);
    if (!computed) return std::nullopt;
    prefix = std::move(*computed);
    if (key) {
      while (cache.entries.size() >= DigestCache::kMaxEntries) cache.entries.erase(cache.entries.begin());
      cache.entries.insert_or_assign(*key, prefix);
      cache.dirty = true;
    }
  }
  return ArchiveDigest{common::report::truncate_to_bytes(name, kNameBytes), size, std::move(prefix)};
}

std::optional<std::string> sha256_prefix(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  common::Sha256 hasher;
  std::vector<std::uint8_t> block(kBlockBytes);
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    hasher.update(std::span<const std::uint8_t>(block.data(), static_cast<std::size_t>(got)));
  }
  ::close(fd);
  const auto digest = hasher.finish();
  return common::hex_lower(digest).substr(0, 16);
}

}  // namespace tamarack::client::crash_report
