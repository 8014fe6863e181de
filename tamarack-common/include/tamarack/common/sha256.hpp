#pragma once
// Incremental SHA-256 (FIPS 180-4) and lower-case hex text, for the archive digests of reports.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tamarack::common {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256() noexcept;
  void update(std::span<const std::uint8_t> bytes) noexcept;
  void update(std::string_view text) noexcept;
  // The digest; the hasher is spent afterwards (reset to use it again).
  Digest finish() noexcept;
  void reset() noexcept;

 private:
  void compress(const std::uint8_t* block) noexcept;

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_;
  std::size_t buffered_ = 0;
  std::uint64_t total_ = 0;
};

// Two characters per byte, high nibble first, "0123456789abcdef".
std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace tamarack::common
