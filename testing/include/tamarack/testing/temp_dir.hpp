#pragma once
// A fresh folder for one test, removed with everything in it when the object goes.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamarack::testing {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const noexcept { return path_; }
  std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

  // Writes a file (creating its folders) and returns its path.
  std::filesystem::path write(std::string_view relative, std::span<const std::uint8_t> bytes) const;
  std::filesystem::path write_text(std::string_view relative, std::string_view text) const;
  std::filesystem::path make_dir(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

// Reads a whole file (empty when it cannot be read).
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
// The same as text.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace tamarack::testing
