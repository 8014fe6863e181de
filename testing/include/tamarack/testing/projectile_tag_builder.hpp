#pragma once
// Projectile fixtures with settable big-endian fields: a 'proj' tag (256 bytes, every reference
// absent, no effects), an 'obje' tag (64 bytes of zeros) and a 'prgr' tag (512 bytes, no mesh
// effect or events) whose parts are filled one by one.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tamarack::testing {

class FieldTag {
 public:
  explicit FieldTag(std::size_t size) : bytes_(size, 0) {}

  FieldTag& u16(std::size_t at, std::uint16_t v) { return put(at, v, 2); }
  FieldTag& i16(std::size_t at, std::int16_t v) { return put(at, static_cast<std::uint16_t>(v), 2); }
  FieldTag& u32(std::size_t at, std::uint32_t v) { return put(at, v, 4); }
  // A four-character reference, stored as its characters.
  FieldTag& ref(std::size_t at, std::string_view id) {
    for (std::size_t i = 0; i < 4; ++i) bytes_.at(at + i) = static_cast<std::uint8_t>(i < id.size() ? id[i] : ' ');
    return *this;
  }
  FieldTag& no_ref(std::size_t at) { return u32(at, 0xFFFFFFFF); }
  FieldTag& resize(std::size_t size) {
    bytes_.resize(size, 0);
    return *this;
  }

  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

 private:
  FieldTag& put(std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
    return *this;
  }

  std::vector<std::uint8_t> bytes_;
};

// Offsets of a 'proj' tag.
namespace proj_field {
inline constexpr std::size_t kFlags = 0;
inline constexpr std::size_t kCollection = 4;
inline constexpr std::size_t kSequence = 8;
inline constexpr std::size_t kObject = 28;
inline constexpr std::size_t kSpeed = 32;
inline constexpr std::size_t kSpeedDelta = 34;
inline constexpr std::size_t kVelocityError = 36;
inline constexpr std::size_t kShapeEvent = 50;
inline constexpr std::size_t kLight = 52;
inline constexpr std::size_t kStartValue = 76;
inline constexpr std::size_t kStartValueDelta = 78;
inline constexpr std::size_t kLifetime = 80;
inline constexpr std::size_t kLifetimeDelta = 82;
inline constexpr std::size_t kTrailRate = 84;
inline constexpr std::size_t kEffectWord = 104;
inline constexpr std::size_t kDelay = 132;
inline constexpr std::size_t kDelayDelta = 134;
inline constexpr std::size_t kTargetRadius = 140;
inline constexpr std::size_t kTargetInner = 142;
}  // namespace proj_field

inline FieldTag proj_fixture(std::string_view collection, std::string_view object) {
  FieldTag t(256);
  for (const std::size_t at : {4, 16, 20, 28, 52, 60, 64, 92, 96, 124, 128, 144}) t.no_ref(at);
  t.u16(proj_field::kEffectWord, 0xFFFF);
  if (!collection.empty()) t.ref(proj_field::kCollection, collection);
  if (!object.empty()) t.ref(proj_field::kObject, object);
  return t;
}

// Offsets of an 'obje' tag.
namespace obje_field {
inline constexpr std::size_t kFlags = 0;
inline constexpr std::size_t kEffectWord = 2;
inline constexpr std::size_t kVitality = 8;
inline constexpr std::size_t kVitalityRange = 10;
inline constexpr std::size_t kScale = 12;
inline constexpr std::size_t kScaleDelta = 14;
}  // namespace obje_field

inline FieldTag obje_fixture(std::uint16_t scale = 256) {
  FieldTag t(64);
  t.u16(obje_field::kScale, scale);
  return t;
}

// One part of a 'prgr' tag.
struct GroupPartFixture {
  std::string_view first;   // empty: absent
  std::string_view second;  // empty: absent
  std::int16_t count = 0;
  std::int16_t count_delta = 0;
  std::uint16_t chance = 0xFFFF;
  std::uint32_t flags = 0;
  std::int16_t height = 0;
  std::int16_t height_delta = 0;
};

inline FieldTag prgr_fixture(const std::vector<GroupPartFixture>& parts) {
  FieldTag t(512);
  t.no_ref(8).no_ref(12).no_ref(16);
  t.i16(4, static_cast<std::int16_t>(parts.size()));
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::size_t at = 32 + 32 * k;
    const GroupPartFixture& p = parts[k];
    if (p.first.empty()) {
      t.no_ref(at);
    } else {
      t.ref(at, p.first);
    }
    t.u32(at + 4, p.flags).i16(at + 8, p.count).i16(at + 10, p.count_delta);
    t.i16(at + 12, p.height).i16(at + 14, p.height_delta).u16(at + 20, p.chance);
    if (p.second.empty()) {
      t.no_ref(at + 24);
    } else {
      t.ref(at + 24, p.second);
    }
  }
  return t;
}

}  // namespace tamarack::testing
