// A map's global light tag in the renderer's lighting form.

#include "tamarack/view/global_light.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tamarack::view {
namespace {

// A 56-byte `glli` tag: four colours (red, green, blue, unused) and two 16.16 directions.
std::vector<std::uint8_t> glli(std::array<std::array<std::uint16_t, 4>, 4> colours, std::array<std::int32_t, 3> key,
                               std::array<std::int32_t, 3> fill) {
  std::vector<std::uint8_t> bytes;
  const auto u16 = [&](std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes.push_back(static_cast<std::uint8_t>(v));
  };
  const auto i32 = [&](std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    u16(static_cast<std::uint16_t>(u >> 16));
    u16(static_cast<std::uint16_t>(u));
  };
  for (const auto& c : colours) {
    for (const std::uint16_t w : c) u16(w);
  }
  for (const std::int32_t v : key) i32(v);
  for (const std::int32_t v : fill) i32(v);
  return bytes;
}

GlobalLightUniform uniform_of(const std::vector<std::uint8_t>& bytes) {
  const auto light = tag::global_light_decode(bytes);
  EXPECT_TRUE(light.has_value());
  return light ? global_light_uniform(*light) : GlobalLightUniform{};
}

using Vec = std::array<float, 3>;

void expect_near(Vec got, Vec want) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
}

TEST(GlobalLight, ColoursInOrderAndTheUnusedWordIgnored) {
  const auto u = uniform_of(glli({{{65535, 0, 32768, 1}, {1, 2, 3, 0xFFFF}, {100, 200, 300, 7}, {65535, 65535, 65535, 0}}},
                                 {0, 0, 65536}, {0, 0, 65536}));
  EXPECT_EQ(u.colours[0], 1.0f);
  EXPECT_EQ(u.colours[1], 0.0f);
  EXPECT_EQ(u.colours[2], 32768.0f / 65535.0f);
  EXPECT_EQ(u.colours[3], 1.0f / 65535.0f);
  EXPECT_EQ(u.colours[5], 3.0f / 65535.0f);
  EXPECT_EQ(u.colours[6], 100.0f / 65535.0f);
  EXPECT_EQ(u.colours[8], 300.0f / 65535.0f);
  EXPECT_EQ(u.colours[11], 1.0f);
  const auto other = uniform_of(glli({{{65535, 0, 32768, 9}, {1, 2, 3, 0}, {100, 200, 300, 0}, {65535, 65535, 65535, 5}}},
                                     {0, 0, 65536}, {0, 0, 65536}));
  EXPECT_EQ(other.colours, u.colours);
}

TEST(GlobalLight, Directions) {
  struct Case {
    const char* what;
    std::array<std::int32_t, 3> key, fill;
    Vec want_key, want_fill;
  };
  const float r = 1.0f / std::sqrt(2.0f);
  const Case cases[] = {
      {"straight up", {0, 0, 65536}, {65536, 0, 0}, {0, 1, 0}, {1, 0, 0}},
      {"a key pointing down is turned up", {0, 0, -65536}, {0, 65536, 0}, {0, 1, 0}, {0, 0, -1}},
      {"all zero", {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, -1, 0}},
      {"key along x and up", {65536, 0, 65536}, {0, 0, 131072}, {-r, r, 0}, {0, -1, 0}},
      {"key with z 0 counts as down", {0, 65536, 0}, {-65536, 0, 0}, {0, 0, -1}, {-1, 0, 0}},
      {"unnormalised", {0, 3 * 65536, 4 * 65536}, {0, 0, -65536}, {0, 0.8f, 0.6f}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto u = uniform_of(glli({}, c.key, c.fill));
    expect_near(u.key_direction, c.want_key);
    expect_near(u.fill_direction, c.want_fill);
  }
}

TEST(GlobalLight, TheSixtyByteFormReadsTheSame) {
  auto bytes = glli({{{1, 2, 3, 4}}}, {65536, 0, 65536}, {0, 65536, 0});
  const auto short_form = uniform_of(bytes);
  bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  EXPECT_EQ(uniform_of(bytes), short_form);
}

}  // namespace
}  // namespace tamarack::view
