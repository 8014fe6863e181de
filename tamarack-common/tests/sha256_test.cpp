#include "tamarack/common/sha256.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::common {
namespace {

std::string digest_hex(std::string_view input) {
  Sha256 h;
  h.update(input);
  const auto d = h.finish();
  return hex_lower(d);
}

TEST(Sha256, PublishedVectors) {
  EXPECT_EQ(digest_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(digest_hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
  EXPECT_EQ(digest_hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Around the padding boundaries (55, 56, 63, 64, 65 bytes): compare against the system's sha256sum.
TEST(Sha256, BlockBoundariesAgreeWithSha256sum) {
  testing::TempDir dir;
  for (std::size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
    std::string input;
    for (std::size_t i = 0; i < length; ++i) input.push_back(static_cast<char>('a' + i % 26));
    const auto path = dir.write_text("input", input);
    std::string command = "sha256sum '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    EXPECT_EQ(digest_hex(input), std::string(line, 64)) << "length " << length;
  }
}

TEST(Sha256, PiecewiseEqualsWhole) {
  std::string input;
  for (int i = 0; i < 300; ++i) input.push_back(static_cast<char>(i * 7));
  Sha256 bytewise;
  for (char c : input) bytewise.update(std::string_view(&c, 1));
  Sha256 chunked;
  chunked.update(std::string_view(input).substr(0, 70));
  chunked.update(std::string_view(input).substr(70, 0));
  chunked.update(std::string_view(input).substr(70));
  const std::string whole = digest_hex(input);
  EXPECT_EQ(hex_lower(bytewise.finish()), whole);
  EXPECT_EQ(hex_lower(chunked.finish()), whole);
}

TEST(HexLower, Bytes) {
  const std::vector<std::uint8_t> bytes{0x00, 0xAB, 0xFF};
  EXPECT_EQ(hex_lower(bytes), "00abff");
  EXPECT_EQ(hex_lower(std::vector<std::uint8_t>{}), "");
}

}  // namespace
}  // namespace tamarack::common
