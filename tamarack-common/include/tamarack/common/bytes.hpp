#pragma once
// Bounds-checked byte readers for everything read from files and the network.
//
// Every position and length is computed in 64 bits before it is compared with the size, so a
// crafted count or offset cannot pass a check by overflowing. Big-endian is the rule for tag
// data; little-endian readers exist for the few formats that need them.

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

namespace tamarack::common {

using Bytes = std::span<const std::uint8_t>;

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
constexpr bool range_fits(std::uint64_t size, std::uint64_t offset, std::uint64_t length) noexcept {
  return offset <= size && length <= size - offset;
}

// The sub-span [offset, offset + length), or nothing when it does not fit.
constexpr std::optional<Bytes> sub_bytes(Bytes data, std::uint64_t offset, std::uint64_t length) noexcept {
  if (!range_fits(data.size(), offset, length)) return std::nullopt;
  return data.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

template <typename T>
concept ByteReadable = std::is_integral_v<T> && sizeof(T) <= 8;

namespace detail {
template <ByteReadable T, std::endian Order>
constexpr T load(const std::uint8_t* p) noexcept {
  using U = std::make_unsigned_t<T>;
  U value = 0;
  if constexpr (Order == std::endian::big) {
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<U>((value << 8) | U{p[i]});
  } else {
    for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<U>((value << 8) | U{p[i]});
  }
  return static_cast<T>(value);
}
}  // namespace detail

// A value at a position, or nothing when it lies past the end.
template <ByteReadable T>
constexpr std::optional<T> read_be(Bytes data, std::uint64_t offset) noexcept {
  if (!range_fits(data.size(), offset, sizeof(T))) return std::nullopt;
  return detail::load<T, std::endian::big>(data.data() + offset);
}
template <ByteReadable T>
constexpr std::optional<T> read_le(Bytes data, std::uint64_t offset) noexcept {
  if (!range_fits(data.size(), offset, sizeof(T))) return std::nullopt;
  return detail::load<T, std::endian::little>(data.data() + offset);
}

// Field readers of tags: a field past the end reads as 0.
template <ByteReadable T>
constexpr T be_or_zero(Bytes data, std::uint64_t offset) noexcept {
  return read_be<T>(data, offset).value_or(T{0});
}
template <ByteReadable T>
constexpr T le_or_zero(Bytes data, std::uint64_t offset) noexcept {
  return read_le<T>(data, offset).value_or(T{0});
}

// A cursor over a byte span with a sticky failure flag: once a read runs past the end, it and
// every later read give 0 (or an empty span) and ok() turns false. Decoders read a record's
// fields in a row and check ok() once.
template <std::endian Order>
class ByteCursor {
 public:
  constexpr ByteCursor() noexcept = default;
  constexpr explicit ByteCursor(Bytes data, std::uint64_t position = 0) noexcept
      : data_(data), pos_(position), ok_(position <= data.size()) {}

  constexpr bool ok() const noexcept { return ok_; }
  constexpr std::uint64_t position() const noexcept { return pos_; }
  constexpr std::uint64_t size() const noexcept { return data_.size(); }
  constexpr std::uint64_t remaining() const noexcept {
    return ok_ && pos_ <= data_.size() ? data_.size() - pos_ : 0;
  }
  constexpr Bytes data() const noexcept { return data_; }

  template <ByteReadable T>
  constexpr T read() noexcept {
    if (!ok_ || !range_fits(data_.size(), pos_, sizeof(T))) {
      ok_ = false;
      return T{0};
    }
    const T value = detail::load<T, Order>(data_.data() + pos_);
    pos_ += sizeof(T);
    return value;
  }

  constexpr std::uint8_t u8() noexcept { return read<std::uint8_t>(); }
  constexpr std::int8_t i8() noexcept { return read<std::int8_t>(); }
  constexpr std::uint16_t u16() noexcept { return read<std::uint16_t>(); }
  constexpr std::int16_t i16() noexcept { return read<std::int16_t>(); }
  constexpr std::uint32_t u32() noexcept { return read<std::uint32_t>(); }
  constexpr std::int32_t i32() noexcept { return read<std::int32_t>(); }
  constexpr std::uint64_t u64() noexcept { return read<std::uint64_t>(); }
  constexpr std::int64_t i64() noexcept { return read<std::int64_t>(); }

  // The next `length` bytes, or an empty span (and failure) when they do not fit.
  constexpr Bytes bytes(std::uint64_t length) noexcept {
    if (!ok_ || !range_fits(data_.size(), pos_, length)) {
      ok_ = false;
      return {};
    }
    Bytes out = data_.subspan(static_cast<std::size_t>(pos_), static_cast<std::size_t>(length));
    pos_ += length;
    return out;
  }

  // Copies exactly out.size() bytes, or fails and zero-fills.
  constexpr void copy_to(std::span<std::uint8_t> out) noexcept {
    Bytes in = bytes(out.size());
    if (in.size() == out.size()) {
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = in[i];
    } else {
      for (auto& b : out) b = 0;
    }
  }

  constexpr void skip(std::uint64_t length) noexcept { (void)bytes(length); }

  // Moves to an absolute position; a position past the end fails.
  constexpr void seek(std::uint64_t position) noexcept {
    if (!ok_ || position > data_.size()) {
      ok_ = false;
      return;
    }
    pos_ = position;
  }

 private:
  Bytes data_{};
  std::uint64_t pos_ = 0;
  bool ok_ = true;
};

using BeCursor = ByteCursor<std::endian::big>;
using LeCursor = ByteCursor<std::endian::little>;

// Writers for building byte strings (encoders and test fixtures).
template <ByteReadable T, typename Container>
void append_be(Container& out, T value) {
  using U = std::make_unsigned_t<T>;
  const U u = static_cast<U>(value);
  for (std::size_t i = sizeof(T); i-- > 0;) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}
template <ByteReadable T, typename Container>
void append_le(Container& out, T value) {
  using U = std::make_unsigned_t<T>;
  const U u = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// Stores into a buffer at a position known to fit.
template <ByteReadable T>
constexpr void store_be(std::uint8_t* p, T value) noexcept {
  using U = std::make_unsigned_t<T>;
  const U u = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * (sizeof(T) - 1 - i)));
}

}  // namespace tamarack::common
