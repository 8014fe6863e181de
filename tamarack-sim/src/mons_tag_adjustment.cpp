#include "tamarack/sim/mons_tag_adjustment.hpp"

#include "tamarack/tag/unit.hpp"

namespace tamarack::sim {
namespace {

constexpr std::size_t kMinSize = 548;

// Reads and writes of the copy; every offset used lies below 548.
std::uint8_t u8(const std::vector<std::uint8_t>& t, std::size_t at) { return t[at]; }
std::int16_t i16(const std::vector<std::uint8_t>& t, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((t[at] << 8) | t[at + 1]));
}
std::uint32_t u32(const std::vector<std::uint8_t>& t, std::size_t at) {
  return (std::uint32_t{t[at]} << 24) | (std::uint32_t{t[at + 1]} << 16) | (std::uint32_t{t[at + 2]} << 8) | t[at + 3];
}
void put16(std::vector<std::uint8_t>& t, std::size_t at, std::int32_t v) {
  common::store_be<std::uint16_t>(t.data() + at, static_cast<std::uint16_t>(v));
}
void put32(std::vector<std::uint8_t>& t, std::size_t at, std::uint32_t v) { common::store_be<std::uint32_t>(t.data() + at, v); }

constexpr std::size_t kFlags = 0;
constexpr std::size_t kSequenceWord34 = 34;
constexpr std::size_t kL76 = 76;
constexpr std::size_t kL78 = 78;
constexpr std::size_t kL79 = 79;
constexpr std::size_t kTerrainWord = 88;
constexpr std::size_t kV90 = 90;
constexpr std::size_t kSpeed = 126;
constexpr std::size_t kV400 = 400;
constexpr std::size_t kV402 = 402;
constexpr std::size_t kPlacementLow = 408;
constexpr std::size_t kPlacementHigh = 409;
constexpr std::size_t kB436 = 436;
constexpr std::size_t kB437 = 437;
constexpr std::size_t kClass = 438;
constexpr std::size_t kWord496 = 496;
constexpr std::size_t kV540 = 540;

}  // namespace

std::uint16_t terrain_mask_from_fields(const tag::MonsterTerrainFields& fields, std::int32_t version) noexcept {
  std::uint16_t mask = 0;
  for (unsigned i = 0; i < 16; ++i) {
    const bool avoid = (fields.table_a[i] & 0x80) != 0;
    const bool unwalkable = fields.table_b[i] == 0;
    bool set = false;
    if (version > 1700) {
      set = unwalkable || (avoid && (fields.header_word & 0x40000000u) == 0);
    } else if (version >= 1301) {
      set = avoid || unwalkable;
    } else {
      set = avoid;
    }
    if (set) mask = static_cast<std::uint16_t>(mask | (1u << i));
  }
  return mask;
}

std::vector<std::uint8_t> adjust_mons_tag(const MonsTagSettings& settings, common::Bytes tag) {
  std::vector<std::uint8_t> t(tag.begin(), tag.end());
  if (t.size() < kMinSize) return t;

  std::uint32_t flags = u32(t, kFlags);
  const std::int16_t monster_class = i16(t, kClass);

  if (settings.mode == 1 && (settings.options & 0x80) == 0 && monster_class != 4 && monster_class != 5) {
    flags &= ~0x2000u;
  }

  if ((flags & 0x200000) != 0) {
    const std::int16_t v540 = i16(t, kV540);
    if (v540 > 9) put16(t, kV540, 9);
    if (v540 <= 0) flags &= ~0x200000u;
  }

  const std::int16_t v400 = i16(t, kV400);
  const std::int16_t v402 = i16(t, kV402);
  if (v402 <= 0 && v400 <= 0 && u8(t, kB436) != 0) {
    t[kB436] = 0;
  } else if (v400 > v402) {
    put16(t, kV402, v400);
  }

  std::uint32_t e = 0;  // becomes byte 437
  std::uint32_t g = 0;  // the placement word at 408 (low) and 409 (high)
  const bool option_21 = (settings.options & 0x200000) != 0;
  const bool option_22 = (settings.options & 0x400000) != 0;
  bool option_rule = false;
  if (monster_class == 1 && option_21) {
    e = 42;
    const std::int16_t v90 = i16(t, kV90);
    if (v90 < 100) put16(t, kV90, v90 + v90 / 3);
    option_rule = true;
  } else if (option_21 || option_22) {
    e = 40;
    const std::int16_t v90 = i16(t, kV90);
    if (monster_class != 0) {
      if (v90 < 100) put16(t, kV90, v90 + v90 / 3);
    } else if (v90 < 100) {
      put16(t, kV90, 162);
    } else if (v90 <= 154) {
      put16(t, kV90, 200);
    }
    option_rule = true;
  }
  if (option_rule) {
    g = 0x800;
    if (option_21) {
      const std::int16_t speed = i16(t, kSpeed);
      put16(t, kSpeed, speed - speed / 10);
    }
  }

  if ((flags & 0x100000) != 0) {
    const std::uint8_t l76 = u8(t, kL76);
    const std::uint8_t l78 = u8(t, kL78);
    const std::uint8_t l79 = u8(t, kL79);
    const bool all = (flags & 0x40000000u) != 0;
    const bool has_l79 = all || l79 != 0xFF;
    const bool has_l76 = all || l76 != 0xFF;
    const bool has_l78 = all || l78 != 0xFF;
    if (has_l78) {
      g |= l78 & 3u;
      if ((l78 & 0x04) != 0 && i16(t, kSequenceWord34) != -1) g |= 0x04;
      g |= l78 & 0x78u;
      if ((l78 & 0x80) != 0) {
        g |= 0x80;
        put16(t, kWord496, 3);
      }
    }
    if (has_l79) g |= std::uint32_t{l79} << 8;
    if (has_l76) {
      e |= l76 & 3u;
      if ((l76 & 0x04) != 0) e |= 0x08;
      if ((l76 & 0x08) != 0) e |= 0x10;
      if ((l76 & 0x80) != 0) e |= 0x04;
    }
    if (g != 0) {
      t[kL78] = 0;
      t[kL79] = 0;
    }
    if (e != 0 && (settings.version < 1511 || static_cast<std::int8_t>(l76) > 0)) t[kL76] = 0;
  }

  put32(t, kFlags, flags);
  t[kPlacementLow] = static_cast<std::uint8_t>(g);
  t[kPlacementHigh] = static_cast<std::uint8_t>(g >> 8);
  t[kB437] = static_cast<std::uint8_t>(e);

  // The terrain fields of the adjusted copy (always readable at 548 bytes or more).
  const auto fields = tag::monster_terrain_fields(t);
  put16(t, kTerrainWord, fields ? terrain_mask_from_fields(*fields, settings.version) : 0);
  return t;
}

}  // namespace tamarack::sim
