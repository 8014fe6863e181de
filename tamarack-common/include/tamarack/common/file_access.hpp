#pragma once
// The one process-wide seam through which every tag archive, loose tag and data file is read.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/io_error.hpp"

namespace tamarack::common {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

enum class SeekFrom : unsigned char { Start, End, Current };

// A readable, seekable stream owned by one caller at a time.
class ReadSeek {
 public:
  virtual ~ReadSeek() = default;

  // Reads up to out.size() bytes; 0 at end of stream.
  virtual std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) = 0;
  // Moves the position; returns the new position from the start.
  virtual std::expected<std::uint64_t, IoError> seek(SeekFrom from, std::int64_t offset) = 0;

  std::expected<std::uint64_t, IoError> position() { return seek(SeekFrom::Current, 0); }
  // Exactly out.size() bytes, or UnexpectedEof ("failed to fill whole buffer").
  std::expected<void, IoError> read_exact(std::span<std::uint8_t> out);
  std::expected<std::vector<std::uint8_t>, IoError> read_to_end();
  // The rest of the stream as text; InvalidData when it is not UTF-8.
  std::expected<std::string, IoError> read_to_string();
};

// A stream over bytes in memory.
class MemoryReadSeek final : public ReadSeek {
 public:
  explicit MemoryReadSeek(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) override;
  std::expected<std::uint64_t, IoError> seek(SeekFrom from, std::int64_t offset) override;

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

// Opens a file for reading behind an 8,192-byte buffer; a seek discards the buffer.
std::expected<std::unique_ptr<ReadSeek>, IoError> open_file_stream(const std::string& path);

class FileAccess {
 public:
  virtual ~FileAccess() = default;

  virtual std::expected<std::vector<std::uint8_t>, IoError> read(std::string_view path) const = 0;
  virtual std::expected<SharedBytes, IoError> read_shared(std::string_view path) const = 0;
  virtual std::expected<std::unique_ptr<ReadSeek>, IoError> open(std::string_view path) const = 0;
  // A file or a folder, following links (a broken link does not exist).
  virtual bool exists(std::string_view path) const = 0;
  // A regular file, following links.
  virtual bool is_file(std::string_view path) const = 0;
  // The folder's entries as the argument joined with each name, in the file system's order;
  // empty when the folder cannot be listed.
  virtual std::vector<std::string> read_dir(std::string_view path) const = 0;
};

// Reads the file system; relative paths are joined to `root`.
class DiskFileAccess final : public FileAccess {
 public:
  explicit DiskFileAccess(std::string root) : root_(std::move(root)) {}

  const std::string& root() const noexcept { return root_; }
  // The path used for the operating system: absolute paths as given, others joined to the root.
  std::string resolve(std::string_view path) const;

  std::expected<std::vector<std::uint8_t>, IoError> read(std::string_view path) const override;
  std::expected<SharedBytes, IoError> read_shared(std::string_view path) const override;
  std::expected<std::unique_ptr<ReadSeek>, IoError> open(std::string_view path) const override;
  bool exists(std::string_view path) const override;
  bool is_file(std::string_view path) const override;
  std::vector<std::string> read_dir(std::string_view path) const override;

 private:
  std::string root_;
};

// The process-wide provider: a DiskFileAccess rooted at ".", created on first use and never
// replaced or freed.
const FileAccess& file_access();

// Joins a path and a name with the platform separator, as a path join does (no separator is
// added after one that is already there; an absolute name replaces the path).
std::string path_join(std::string_view base, std::string_view name);

}  // namespace tamarack::common
