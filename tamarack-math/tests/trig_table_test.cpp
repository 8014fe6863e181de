#include "tamarack/math/trig_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace tamarack::math {
namespace {

// The table is a compile-time value: no C library's sin or cos takes part in it.
constexpr TrigTables kBuilt = build_trig_tables();
static_assert(kBuilt.sine[256] == 16384 && kBuilt.cosine[512] == -16384);
static_assert(kBuilt.tangent[256] == INT32_MIN && kBuilt.tangent[768] == INT32_MIN);

// FNV-1a (64-bit) of the table as the engine lays it out: 1024 tangents (32-bit), then 1024
// cosines and 1024 sines (16-bit), all big-endian.
std::uint64_t table_checksum(const TrigTables& t) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
      h ^= (value >> (8 * i)) & 0xFF;
      h *= 0x100000001B3ull;
    }
  };
  for (const std::int32_t v : t.tangent) put(static_cast<std::uint32_t>(v), 4);
  for (const std::int16_t v : t.cosine) put(static_cast<std::uint16_t>(v), 2);
  for (const std::int16_t v : t.sine) put(static_cast<std::uint16_t>(v), 2);
  return h;
}

TEST(TrigTable, EveryEntryIsPinned) {
  // Any change to any entry changes this value (it matches the table the engine's rounding of
  // double-precision sin and cos gives).
  EXPECT_EQ(table_checksum(trig_tables()), 0x71374D0E34272158ull);
  EXPECT_EQ(table_checksum(kBuilt), 0x71374D0E34272158ull);
}

TEST(TrigTable, TheProcessTableIsTheCompileTimeOne) {
  const TrigTables& t = trig_tables();
  EXPECT_EQ(t.sine, kBuilt.sine);
  EXPECT_EQ(t.cosine, kBuilt.cosine);
  EXPECT_EQ(t.tangent, kBuilt.tangent);
}

TEST(TrigTable, AxisRowsAreExact) {
  struct Row {
    int k;
    std::int16_t sine;
    std::int16_t cosine;
    std::int32_t tangent;
  };
  const Row rows[] = {{0, 0, 16384, 0}, {256, 16384, 0, INT32_MIN}, {512, 0, -16384, 0}, {768, -16384, 0, INT32_MIN}};
  for (const Row& row : rows) {
    EXPECT_EQ(kBuilt.sine[row.k], row.sine) << row.k;
    EXPECT_EQ(kBuilt.cosine[row.k], row.cosine) << row.k;
    EXPECT_EQ(kBuilt.tangent[row.k], row.tangent) << row.k;
  }
}

}  // namespace
}  // namespace tamarack::math
