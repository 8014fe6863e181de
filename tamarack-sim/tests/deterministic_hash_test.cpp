#include "tamarack/sim/deterministic_hash.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamarack::sim {
namespace {

using common::TagId;

std::uint64_t hash_of(std::vector<std::uint8_t> bytes) {
  DeterministicHasher hasher;
  deterministic_hasher_write(hasher, bytes);
  return hasher.state;
}

TEST(DeterministicHasher, GoldenValues) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint64_t state;
  };
  const Case cases[] = {
      {{}, 0x78DDE6E5FD29F054ull},
      {{0, 0, 0, 0}, 0xE756B345998A21BBull},
      {{0x78, 0x56, 0x34, 0x12}, 0x4422F2FF71474443ull},
      {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 0xCAECD7A78248E386ull},
      // Nine bytes are two chunks: eight, then the ninth zero-padded.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0xA9C7B4669FDC0FD5ull},
  };
  for (const auto& c : cases) EXPECT_EQ(hash_of(c.bytes), c.state) << c.bytes.size() << " bytes";
}

TEST(DeterministicHasher, KeyHashMatchesTheWriter) {
  EXPECT_EQ(deterministic_hash_u32(0), 0x1BBCDCBFA53E0A8Full * 0x9E3779B97F4A7C15ull);
  for (const std::uint32_t key : {0u, 1u, 0x12345678u, 0x80000000u, 0xFFFFFFFFu}) {
    const std::vector<std::uint8_t> le = {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
                                          static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 24)};
    EXPECT_EQ(deterministic_hash_u32(key), hash_of(le)) << key;
  }
}

TEST(DeterministicHashMap, KeepsInsertionOrderThroughGrowthAndErase) {
  DeterministicHashMap<std::uint32_t, int> map;
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < 200; ++i) {
    const std::uint32_t key = (i * 2654435761u) ^ 0x5A5A;
    map.insert_or_assign(key, static_cast<int>(i));
    order.push_back(key);
  }
  for (std::size_t i = 0; i < order.size(); i += 3) EXPECT_TRUE(map.erase(order[i]));
  EXPECT_FALSE(map.erase(order[0]));
  std::vector<std::uint32_t> expected;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i % 3 != 0) expected.push_back(order[i]);
  }
  std::vector<std::uint32_t> walked;
  for (const auto& [key, value] : map) walked.push_back(key);
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(map.size(), expected.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int* value = map.find(order[i]);
    if (i % 3 == 0) {
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, static_cast<int>(i));
    }
  }
}

TEST(DeterministicHashMap, InsertsFindAndReplace) {
  DeterministicHashMap<std::uint32_t, std::string, MonsterIdHash> map;
  EXPECT_EQ(map.find(1), nullptr);
  EXPECT_TRUE(map.try_emplace(1, "one").second);
  EXPECT_FALSE(map.try_emplace(1, "uno").second);
  EXPECT_EQ(*map.find(1), "one");
  map.insert_or_assign(1, "eins");
  map[0x8001] = "high";
  EXPECT_EQ(*map.find(1), "eins");
  EXPECT_EQ(*map.find(0x8001), "high");
  EXPECT_EQ(map.size(), 2u);
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_FALSE(map.contains(1));
  map[2] = "two";
  EXPECT_EQ(*map.find(2), "two");
}

TEST(DeterministicHashMap, EqualMapsFromTheSameSequence) {
  DeterministicHashMap<TagId, int> a;
  DeterministicHashMap<TagId, int> b;
  for (auto* m : {&a, &b}) {
    (*m)[TagId("mons")] = 1;
    (*m)[TagId("unit")] = 2;
    m->erase(TagId("mons"));
    (*m)[TagId("mons")] = 3;
  }
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.begin()->first, TagId("unit"));
}

TEST(DeterministicHashSet, Membership) {
  DeterministicHashSet<std::uint32_t> set;
  EXPECT_TRUE(set.insert(7));
  EXPECT_FALSE(set.insert(7));
  EXPECT_TRUE(set.insert(3));
  EXPECT_TRUE(set.contains(7));
  EXPECT_EQ(set.keys(), (std::vector<std::uint32_t>{7, 3}));
  EXPECT_TRUE(set.erase(7));
  EXPECT_FALSE(set.contains(7));
}

TEST(TagKeyLookup, CopiesTheStoredBytes) {
  EngineTagTable table;
  EXPECT_EQ(tag_key_lookup(table, TagId("mons"), TagId("abcd")), std::nullopt);
  table[{TagId("mons"), TagId("abcd")}] = {1, 2, 3};
  table[{TagId("unit"), TagId("abcd")}] = {};
  EXPECT_EQ(tag_key_lookup(table, TagId("mons"), TagId("abcd")), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(tag_key_lookup(table, TagId("unit"), TagId("abcd")), std::vector<std::uint8_t>{});
  EXPECT_EQ(tag_key_lookup(table, TagId("mons"), TagId("abce")), std::nullopt);
  EXPECT_EQ(tag_key_lookup(table, TagId("proj"), TagId("abcd")), std::nullopt);
}

TEST(PairLowerBound, FirstPositionNotLessThanTheKey) {
  const std::vector<SortedPair> pairs = {{-5, 0, 0}, {-5, 3, 1}, {0, -1, 2}, {0, -1, 3}, {2, 7, 4}, {9, -9, 5}};
  struct Case {
    std::int32_t x, y;
    std::size_t expected;
  };
  const Case cases[] = {
      {-100, 0, 0}, {-5, 0, 0}, {-5, 1, 1}, {-5, 3, 1}, {0, -1, 2}, {0, 0, 4},
      {2, 7, 4},    {3, 0, 5},  {9, -9, 5}, {9, -8, 6}, {100, 100, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pair_lower_bound(pairs, c.x, c.y), c.expected) << c.x << ", " << c.y;
  }
  EXPECT_EQ(pair_lower_bound({}, 0, 0), 0u);
  const std::vector<SortedPair> one = {{1, 1, 0}};
  EXPECT_EQ(pair_lower_bound(one, 1, 1), 0u);
  EXPECT_EQ(pair_lower_bound(one, 1, 2), 1u);
}

}  // namespace
}  // namespace tamarack::sim
