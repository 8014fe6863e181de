#pragma once
// The tag archives and plugins a run uses, named in crash reports by size and the first 16 hex
// digits of their SHA-256 digest. A background thread computes them at start-up and stores them in
// the session telemetry; crash/archive-digests.json remembers digests by file name, size and
// modification time so that a later start hashes only what changed. Every failure is quiet.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tamarack/common/io_error.hpp"
#include "tamarack/common/report/crash_report.hpp"

namespace tamarack::client::crash_report {

struct DigestKey {
  std::string name;  // the file's whole name
  std::uint64_t size_bytes = 0;
  std::uint64_t mtime_secs = 0;
  friend auto operator<=>(const DigestKey&, const DigestKey&) = default;
};

struct DigestCache {
  static constexpr std::size_t kMaxEntries = 512;
  std::map<DigestKey, std::string> entries;  // to the 16-digit prefix
  bool dirty = false;
};

struct DigestJob {
  std::vector<std::string> plugin_names;
  std::optional<std::filesystem::path> cache_path;
  std::optional<std::filesystem::path> tags_dir;
  std::optional<std::filesystem::path> plugins_dir;
  std::uint64_t generation = 0;
};

// Counts a start of the digest thread (from 1); the value for its job's generation.
std::uint64_t next_digest_generation();
// Runs digest_thread on a thread named "g2-archive-digest", never joined; a thread that cannot
// start is passed over.
void start_archive_digests(DigestJob job);
// One job: the lists computed (through the cache), the cache saved, and, while no later start
// has been counted, the lists stored in the session telemetry and last-session.json written.
void digest_thread(const DigestJob& job);

// Empty when the file cannot be read, is not the cache's JSON, has a version other than 1, or has
// a syntax error anywhere. Entries missing a key are dropped, at most 512 are kept.
DigestCache load_digest_cache(const std::filesystem::path& path);
// The compact one-line form, entries in key order, with its line feed.
std::string digest_cache_text(const DigestCache& cache);
// Writes a dirty cache through a temporary beside it; does nothing when it is not dirty.
std::expected<void, common::IoError> save_digest_cache(DigestCache& cache, const std::filesystem::path& path);

// The first 64 regular files of the folder in path order.
std::vector<common::report::ArchiveDigest> digest_tag_archives(const std::filesystem::path& folder,
                                                               DigestCache& cache);
// The first 64 plugins by name: the file itself, else with ".tag" added, else the name alone
// (size 0, no prefix).
std::vector<common::report::ArchiveDigest> digest_plugins(const std::filesystem::path& folder,
                                                          const std::vector<std::string>& names, DigestCache& cache);
std::optional<common::report::ArchiveDigest> digest_archive(const std::filesystem::path& path, DigestCache& cache);
// The file's SHA-256 as its first 16 lower-case hex digits, streamed in 64 KiB blocks.
std::optional<std::string> sha256_prefix(const std::filesystem::path& path);

}  // namespace tamarack::client::crash_report
