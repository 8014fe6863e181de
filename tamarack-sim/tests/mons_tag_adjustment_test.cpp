#include "tamarack/sim/mons_tag_adjustment.hpp"

#include <gtest/gtest.h>

#include "sim_tag_fixtures.hpp"
#include "tamarack/tag/unit.hpp"

namespace tamarack::sim {
namespace {

using namespace fixtures;

std::int16_t i16_at(const Bytes& b, std::size_t at) { return common::be_or_zero<std::int16_t>(b, at); }
std::uint32_t u32_at(const Bytes& b, std::size_t at) { return common::be_or_zero<std::uint32_t>(b, at); }

constexpr std::uint32_t kNoOptions = 0;

TEST(AdjustMonsTag, ShortTagsComeBackAsStored) {
  Bytes tag = monster_tag();
  tag.resize(547);
  tag[437] = 5;
  EXPECT_EQ(adjust_mons_tag(MonsTagSettings{}, tag), tag);
  EXPECT_EQ(adjust_mons_tag(MonsTagSettings{}, Bytes{}), Bytes{});
}

TEST(AdjustMonsTag, Table) {
  struct Case {
    const char* name;
    MonsTagSettings settings;
    void (*prepare)(Bytes&);
    void (*check)(const Bytes&);
  };
  const Case cases[] = {
      {"V540 above 9 is capped, the bit stays", {kNoOptions, 1852, 2},
       [](Bytes& t) { set_u32(t, 0, 0x200000), set_i16(t, 540, 12); },
       [](const Bytes& t) { EXPECT_EQ(i16_at(t, 540), 9); EXPECT_EQ(u32_at(t, 0), 0x200000u); }},
      {"V540 of 0 clears the bit", {kNoOptions, 1852, 2},
       [](Bytes& t) { set_u32(t, 0, 0x200000), set_i16(t, 540, 0); },
       [](const Bytes& t) { EXPECT_EQ(i16_at(t, 540), 0); EXPECT_EQ(u32_at(t, 0), 0u); }},
      {"class 1 with option 0x200000", {0x200000, 1852, 2},
       [](Bytes& t) { set_i16(t, 438, 1), set_i16(t, 90, 60), set_i16(t, 126, 300); },
       [](const Bytes& t) {
         EXPECT_EQ(i16_at(t, 90), 80);
         EXPECT_EQ(i16_at(t, 126), 270);
         EXPECT_EQ(t[437], 42);
         EXPECT_EQ(t[408], 0x00);
         EXPECT_EQ(t[409], 0x08);
       }},
      {"class 0 with option 0x400000: 99 becomes 162", {0x400000, 1852, 2},
       [](Bytes& t) { set_i16(t, 90, 99), set_i16(t, 126, 300); },
       [](const Bytes& t) {
         EXPECT_EQ(i16_at(t, 90), 162);
         EXPECT_EQ(i16_at(t, 126), 300);
         EXPECT_EQ(t[437], 40);
         EXPECT_EQ(t[409], 0x08);
       }},
      {"class 0: 154 becomes 200", {0x400000, 1852, 2}, [](Bytes& t) { set_i16(t, 90, 154); },
       [](const Bytes& t) { EXPECT_EQ(i16_at(t, 90), 200); }},
      {"class 0: 155 stays", {0x400000, 1852, 2}, [](Bytes& t) { set_i16(t, 90, 155); },
       [](const Bytes& t) { EXPECT_EQ(i16_at(t, 90), 155); }},
      {"class 2 with option 0x400000 adds a third below 100", {0x400000, 1852, 2},
       [](Bytes& t) { set_i16(t, 438, 2), set_i16(t, 90, -30); }, [](const Bytes& t) { EXPECT_EQ(i16_at(t, 90), -40); }},
      {"no option: the placement word and byte 437 become 0", {kNoOptions, 1852, 2},
       [](Bytes& t) { t[408] = 0x12, t[409] = 0x34, t[437] = 0x56; },
       [](const Bytes& t) { EXPECT_EQ(t[408], 0); EXPECT_EQ(t[409], 0); EXPECT_EQ(t[437], 0); }},
      {"mode 1 without option 0x80 clears 0x2000 of class 0", {kNoOptions, 1852, 1},
       [](Bytes& t) { set_u32(t, 0, 0x2001); }, [](const Bytes& t) { EXPECT_EQ(u32_at(t, 0), 0x0001u); }},
      {"mode 1 keeps 0x2000 of class 4", {kNoOptions, 1852, 1},
       [](Bytes& t) { set_u32(t, 0, 0x2000), set_i16(t, 438, 4); }, [](const Bytes& t) { EXPECT_EQ(u32_at(t, 0), 0x2000u); }},
      {"mode 1 with option 0x80 keeps 0x2000", {0x80, 1852, 1},
       [](Bytes& t) { set_u32(t, 0, 0x2000); }, [](const Bytes& t) { EXPECT_EQ(u32_at(t, 0), 0x2000u); }},
      {"V400, V402 not positive clear B436", {kNoOptions, 1852, 2},
       [](Bytes& t) { set_i16(t, 400, 0), set_i16(t, 402, -1), t[436] = 9; },
       [](const Bytes& t) { EXPECT_EQ(t[436], 0); EXPECT_EQ(i16_at(t, 402), -1); }},
      {"V402 rises to V400", {kNoOptions, 1852, 2},
       [](Bytes& t) { set_i16(t, 400, 50), set_i16(t, 402, 10), t[436] = 9; },
       [](const Bytes& t) { EXPECT_EQ(t[436], 9); EXPECT_EQ(i16_at(t, 402), 50); }},
      {"legacy bytes move into the placement word and byte 437", {kNoOptions, 1852, 2},
       [](Bytes& t) {
         set_u32(t, 0, 0x100000);
         t[76] = 0x8D;  // bits 0, 2 (-> 0x08), 3 (-> 0x10) and 7 (-> 0x04)
         t[78] = 0x85;  // bits 0, 2 (kept: word 34 is a sequence) and 7 (-> 0x80, word 496 = 3)
         t[79] = 0x02;
         set_i16(t, 34, 3);
       },
       [](const Bytes& t) {
         EXPECT_EQ(t[408], 0x85);
         EXPECT_EQ(t[409], 0x02);
         EXPECT_EQ(t[437], 0x1D);
         EXPECT_EQ(i16_at(t, 496), 3);
         EXPECT_EQ(t[78], 0);
         EXPECT_EQ(t[79], 0);
         EXPECT_EQ(t[76], 0x8D);  // negative as a signed byte, from version 1511 on
       }},
      {"legacy bit 0x04 needs a sequence at 34; L76 cleared before 1511", {kNoOptions, 1510, 2},
       [](Bytes& t) {
         set_u32(t, 0, 0x100000);
         t[76] = 0x8D;
         t[78] = 0x04;
         t[79] = 0xFF;
         set_i16(t, 34, -1);
       },
       [](const Bytes& t) {
         EXPECT_EQ(t[408], 0x00);
         EXPECT_EQ(t[409], 0x00);
         EXPECT_EQ(t[78], 0x04);  // nothing moved into the word
         EXPECT_EQ(t[76], 0);
       }},
      {"absent legacy bytes (0xFF) are skipped", {kNoOptions, 1852, 2},
       [](Bytes& t) { set_u32(t, 0, 0x100000), t[76] = 0xFF, t[78] = 0xFF, t[79] = 0xFF; },
       [](const Bytes& t) { EXPECT_EQ(t[408], 0); EXPECT_EQ(t[409], 0); EXPECT_EQ(t[437], 0); EXPECT_EQ(t[76], 0xFF); }},
      {"flag 0x40000000 takes every legacy byte as present", {kNoOptions, 1852, 2},
       [](Bytes& t) { set_u32(t, 0, 0x40100000), t[76] = 0xFF, t[78] = 0xFF, t[79] = 0xFF; },
       [](const Bytes& t) { EXPECT_EQ(t[409], 0xFF); EXPECT_EQ(t[408] & 0x7B, 0x7B); EXPECT_EQ(t[437], 0x1F); }},
      {"version 1300 ignores B", {kNoOptions, 1300, 2}, [](Bytes& t) { t[92 + 3] = 0, t[72 + 5] = 0x80; },
       [](const Bytes& t) { EXPECT_EQ(i16_at(t, 88), 0x0020); }},
      {"version 1301 masks a zero B", {kNoOptions, 1301, 2}, [](Bytes& t) { t[92 + 3] = 0, t[72 + 5] = 0x80; },
       [](const Bytes& t) { EXPECT_EQ(i16_at(t, 88), 0x0028); }},
      {"version 1852 with 0x40000000: only zero B bytes", {kNoOptions, 1852, 2},
       [](Bytes& t) { set_u32(t, 0, 0x40000000), t[92 + 3] = 0, t[72 + 5] = 0x80; },
       [](const Bytes& t) { EXPECT_EQ(i16_at(t, 88), 0x0008); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes tag = monster_tag();
    c.prepare(tag);
    const Bytes stored = tag;
    const Bytes adjusted = adjust_mons_tag(c.settings, tag);
    EXPECT_EQ(tag, stored);  // the stored tag is never changed
    ASSERT_EQ(adjusted.size(), tag.size());
    c.check(adjusted);
  }
}

TEST(TerrainMask, OneRuleByVersionBand) {
  tag::MonsterTerrainFields fields;
  fields.table_b.fill(1);
  fields.table_a[0] = 0x80;  // avoided
  fields.table_b[1] = 0;     // cannot be walked
  struct Case {
    std::int32_t version;
    std::uint32_t flags;
    std::uint16_t mask;
  };
  const Case cases[] = {{1300, 0, 0x1}, {1301, 0, 0x3}, {1700, 0x40000000, 0x3}, {1701, 0, 0x3}, {1701, 0x40000000, 0x2}};
  for (const Case& c : cases) {
    fields.header_word = c.flags;
    EXPECT_EQ(terrain_mask_from_fields(fields, c.version), c.mask) << c.version << " " << c.flags;
  }
}

}  // namespace
}  // namespace tamarack::sim
