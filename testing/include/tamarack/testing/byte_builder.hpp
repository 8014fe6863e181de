#pragma once
// Builds byte strings for test fixtures: big-endian by default, little-endian on request.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace tamarack::testing {

class ByteBuilder {
 public:
  ByteBuilder& u8(std::uint8_t v) { return put(v, 1, true); }
  ByteBuilder& i8(std::int8_t v) { return put(static_cast<std::uint8_t>(v), 1, true); }
  ByteBuilder& u16(std::uint16_t v) { return put(v, 2, true); }
  ByteBuilder& i16(std::int16_t v) { return put(static_cast<std::uint16_t>(v), 2, true); }
  ByteBuilder& u32(std::uint32_t v) { return put(v, 4, true); }
  ByteBuilder& i32(std::int32_t v) { return put(static_cast<std::uint32_t>(v), 4, true); }
  ByteBuilder& u64(std::uint64_t v) { return put(v, 8, true); }
  ByteBuilder& u16le(std::uint16_t v) { return put(v, 2, false); }
  ByteBuilder& u32le(std::uint32_t v) { return put(v, 4, false); }
  ByteBuilder& i32le(std::int32_t v) { return put(static_cast<std::uint32_t>(v), 4, false); }
  ByteBuilder& u64le(std::uint64_t v) { return put(v, 8, false); }

  // The characters' bytes, no terminator.
  ByteBuilder& text(std::string_view s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  // A fixed-size field: the text cut or zero-padded to `size` bytes.
  ByteBuilder& field(std::string_view s, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) bytes_.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
    return *this;
  }
  ByteBuilder& raw(std::span<const std::uint8_t> b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  ByteBuilder& raw(std::initializer_list<std::uint8_t> b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  ByteBuilder& zeros(std::size_t n) { return fill(0, n); }
  ByteBuilder& fill(std::uint8_t value, std::size_t n) {
    bytes_.insert(bytes_.end(), n, value);
    return *this;
  }
  // Zero-pads up to an absolute size (no-op when already there).
  ByteBuilder& pad_to(std::size_t size) {
    if (bytes_.size() < size) bytes_.resize(size, 0);
    return *this;
  }
  ByteBuilder& align(std::size_t alignment) { return pad_to((bytes_.size() + alignment - 1) / alignment * alignment); }

  // Overwrites at a position already written (for back-patching offsets and sizes).
  ByteBuilder& set_u16(std::size_t at, std::uint16_t v) { return set(at, v, 2); }
  ByteBuilder& set_u32(std::size_t at, std::uint32_t v) { return set(at, v, 4); }

  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const& { return bytes_; }
  std::vector<std::uint8_t> bytes() && { return std::move(bytes_); }
  operator std::span<const std::uint8_t>() const { return bytes_; }  // NOLINT

 private:
  ByteBuilder& put(std::uint64_t v, int n, bool big) {
    for (int i = 0; i < n; ++i) {
      const int shift = big ? 8 * (n - 1 - i) : 8 * i;
      bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    return *this;
  }
  ByteBuilder& set(std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.at(at + i) = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
    return *this;
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace tamarack::testing
