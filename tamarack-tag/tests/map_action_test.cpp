#include "tamarack/tag/map_action.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/mesh_tag_builder.hpp"

namespace tamarack::tag {
namespace {

using common::CommonError;
using common::FourCC;
using testing::ByteBuilder;
using testing::MeshTagBuilder;

using ByteVec = std::vector<std::uint8_t>;

struct ActionSpec {
  std::uint16_t id = 0;
  std::int16_t deactivates = 0;
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint32_t delay_1 = 0;
  std::uint32_t delay_2 = 0;
  std::int16_t parameter_count = 0;
  std::uint16_t parameter_size = 0;
  std::uint32_t parameter_offset = 0;
  std::uint16_t indent = 0;
  std::uint32_t time = 0;
};

void add_record(ByteBuilder& b, const ActionSpec& a) {
  const std::size_t start = b.size();
  b.u16(a.id).i16(a.deactivates).u32(a.type).u32(a.flags).u32(a.delay_1).u32(a.delay_2);
  b.i16(a.parameter_count).u16(a.parameter_size).u32(a.parameter_offset).u16(a.indent);
  b.fill(0xEE, 30).u32(a.time);  // the unread bytes are not zero on purpose
  EXPECT_EQ(b.size() - start, 64u);
}

// A parameter header; the caller appends the elements and pads.
ByteBuilder& parameter(ByteBuilder& b, std::uint16_t type, std::int16_t count, std::string_view name) {
  return b.u16(type).i16(count).field(name, 4);
}

// A mesh tag whose map-action section holds these records and this parameter area.
ByteVec tag_with(const std::vector<ActionSpec>& actions, const ByteVec& area, std::int32_t count = -1) {
  ByteBuilder section;
  for (const auto& a : actions) add_record(section, a);
  section.raw(area);
  return MeshTagBuilder(0, 0)
      .actions(count >= 0 ? count : static_cast<std::int32_t>(actions.size()), std::move(section).bytes())
      .build();
}

std::string error_text(const common::CommonResult<MapActions>& result) {
  return result ? std::string("ok") : result.error().to_string();
}

TEST(MapActionsDecode, RecordsAndParameters) {
  ByteBuilder area;
  parameter(area, 13, 3, "wayp").i32(1).i32(-2).i32(3).i32(-4).i32(5).i32(0x7FFFFFFF);  // point2d: 8 + 24
  parameter(area, 0, 3, "flag").u8(0xFF).u8(0).u8(1).align(4);                            // flag: 8 + 3 + 1 pad
  parameter(area, 2, 2, "subj").u16(0xFFFF).u16(5);                                      // monster: 8 + 4
  parameter(area, 1, 3, "name").text("ab").u8(0).align(4);                               // string: 8 + 3 + 1
  parameter(area, 5, -1, "none");                                                        // no elements: 8
  const ActionSpec move{.id = 7, .deactivates = 2, .type = FourCC("move").be(), .flags = 0x11, .delay_1 = 30,
                        .delay_2 = 60, .parameter_count = 5, .parameter_size = 84, .parameter_offset = 0,
                        .indent = 2, .time = 1234};
  // No parameters: offset and size are kept as stored and never followed.
  const ActionSpec endg{.id = 8, .deactivates = -1, .type = kMapActionNoType, .parameter_count = 0,
                        .parameter_size = 0xFFFF, .parameter_offset = 0xFFFFFFFF};
  const auto decoded = map_actions_decode(tag_with({move, endg}, area.bytes()));
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->actions.size(), 2u);

  const MapAction& a = decoded->actions[0];
  EXPECT_EQ(a.id, 7);
  EXPECT_EQ(a.deactivates, static_cast<std::int16_t>(MapActionDeactivates::on_success));
  EXPECT_EQ(a.type, 0x6D6F7665u);
  EXPECT_EQ(a.flags, map_action_flag::initially_active | map_action_flag::active);
  EXPECT_EQ(a.delay_1, 30u);
  EXPECT_EQ(a.delay_2, 60u);
  EXPECT_EQ(a.time, 1234u);
  EXPECT_EQ(a.indent, 2);
  EXPECT_EQ(a.parameter_size, 84);
  const std::vector<MapActionParameter> expected = {
      {{1, -2, 3, -4, 5, 0x7FFFFFFF}, FourCC("wayp"), 13, 3},
      {{255, 0, 1}, FourCC("flag"), 0, 3},
      {{-1, 5}, FourCC("subj"), 2, 2},
      {{'a', 'b', 0}, FourCC("name"), 1, 3},
      {{}, FourCC("none"), 5, 0xFFFF},
  };
  EXPECT_EQ(a.parameters, expected);

  const MapAction& b = decoded->actions[1];
  EXPECT_EQ(b.type, kMapActionNoType);
  EXPECT_EQ(b.deactivates, -1);
  EXPECT_EQ(b.parameter_offset, 0xFFFFFFFFu);
  EXPECT_EQ(b.parameter_size, 0xFFFF);
  EXPECT_TRUE(b.parameters.empty());
}

TEST(MapActionsDecode, EveryParameterType) {
  const std::uint32_t sizes[] = {1, 1, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 8, 16, 2, 2, 2, 12, 2, 2, 2, 4};
  for (std::uint16_t type = 0; type < 23; ++type) {
    const std::uint32_t size = sizes[type];
    // One element of bytes 0x80, 0x81, …: sign extension shows in the 16- and 32-bit readings.
    ByteBuilder area;
    parameter(area, type, 1, "test");
    for (std::uint32_t i = 0; i < size; ++i) area.u8(static_cast<std::uint8_t>(0x80 + i));
    area.align(4);
    const auto used = static_cast<std::uint16_t>(area.size());
    std::vector<std::int32_t> values;
    if (size == 1) {
      values = {0x80};
    } else if (size == 2) {
      values = {static_cast<std::int16_t>(0x8081)};
    } else {
      for (std::uint32_t w = 0; w < size / 4; ++w) {
        const std::uint32_t b0 = 0x80 + 4 * w;
        values.push_back(static_cast<std::int32_t>((b0 << 24) | ((b0 + 1) << 16) | ((b0 + 2) << 8) | (b0 + 3)));
      }
    }
    const ActionSpec exact{.parameter_count = 1, .parameter_size = used};
    const auto decoded = map_actions_decode(tag_with({exact}, area.bytes()));
    ASSERT_TRUE(decoded) << "type " << type << ": " << decoded.error();
    EXPECT_EQ(decoded->actions[0].parameters[0].values, values) << "type " << type;

    // The parameter takes exactly its padded size: one byte less overruns.
    const ActionSpec tight{.parameter_count = 1, .parameter_size = static_cast<std::uint16_t>(used - 1)};
    EXPECT_EQ(error_text(map_actions_decode(tag_with({tight}, area.bytes()))),
              "Tag parsing error: map action 0: parameters overrun their size")
        << "type " << type;
  }
}

TEST(MapActionsDecode, EmptyTables) {
  ByteVec at_140(140, 0);
  const auto empty = map_actions_decode(at_140);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->actions.empty());
  EXPECT_TRUE(empty->parameter_bytes.empty());

  // A count of 0 or less ignores whatever the offset and size say.
  for (std::int32_t count : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    const ByteVec tag = MeshTagBuilder(0, 0).actions(count, ByteVec(10, 0xAA)).header_u32(132, 0xFFFFFFFF).build();
    const auto result = map_actions_decode(tag);
    ASSERT_TRUE(result) << count;
    EXPECT_TRUE(result->actions.empty());
    EXPECT_TRUE(result->parameter_bytes.empty());
  }
}

TEST(MapActionsDecode, Errors) {
  const std::string truncated = "Tag parsing error: mesh map actions truncated";
  ByteBuilder area;
  parameter(area, 6, 1, "dist").u32(100);
  const ByteVec good_area = area.bytes();
  const ActionSpec one{.parameter_count = 1, .parameter_size = 12};
  const ByteVec good = tag_with({one}, good_area);
  ASSERT_EQ(error_text(map_actions_decode(good)), "ok");
  const auto with_u32 = [](ByteVec tag, std::size_t at, std::uint32_t v) {
    common::store_be(&tag.at(at + 3) - 3, v);  // at() checks that all four bytes exist
    return tag;
  };

  ByteBuilder bad_type;
  parameter(bad_type, 6, 1, "dist").u32(1);
  parameter(bad_type, 23, 0x7FFF, "bad!");  // the type is checked before the elements' bounds
  ByteBuilder overrun;
  parameter(overrun, 2, 1, "subj").u16(3).align(4);
  ByteBuilder huge;
  parameter(huge, 18, 0x7FFF, "pt3d");

  struct Case {
    const char* what;
    ByteVec tag;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"139 bytes", ByteVec(139, 0), truncated},
      {"count 2 in 100 bytes", tag_with({}, ByteVec(100, 0), 2), truncated},
      {"section one byte past the end", with_u32(good, 136, static_cast<std::uint32_t>(64 + good_area.size() + 1)), truncated},
      {"section offset past the end", with_u32(good, 132, 0xFFFFFFFF), truncated},
      {"count × 64 past 32 bits", with_u32(good, 128, 0x7FFFFFFF), truncated},
      {"parameter header past the area", tag_with({{.parameter_count = 1, .parameter_size = 12, .parameter_offset = 5}}, good_area),
       truncated},
      {"parameter offset near 2^32",
       tag_with({{.parameter_count = 1, .parameter_size = 12, .parameter_offset = 0xFFFFFFFC}}, good_area), truncated},
      {"second parameter past the area", tag_with({{.parameter_count = 2, .parameter_size = 24}}, good_area), truncated},
      {"elements past the area", tag_with({{.parameter_count = 1, .parameter_size = 0xFFFF}}, huge.bytes()), truncated},
      {"type 23", tag_with({one, {.parameter_count = 2, .parameter_size = 20}}, bad_type.bytes()),
       "Tag parsing error: map action 1: parameter type 23"},
      {"overrun by 2", tag_with({one, {.parameter_count = 1, .parameter_size = 10}}, overrun.bytes()),
       "Tag parsing error: map action 1: parameters overrun their size"},
      {"size to spare", tag_with({{.parameter_count = 1, .parameter_size = 0xFFFF}}, overrun.bytes()), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(map_actions_decode(c.tag)), c.error) << c.what;
  EXPECT_EQ(map_actions_truncated(), CommonError::tag_parse("mesh map actions truncated"));
}

TEST(MapActionsDecode, ParameterBytesTurnLittleEndian) {
  ByteBuilder area;
  parameter(area, 2, 2, "subj").u16(0x0102).u16(0xFFFE);
  parameter(area, 0, 2, "flag").u8(0x01).u8(0x02).align(4);
  parameter(area, 13, 1, "wayp").u32(0x0A0B0C0D).u32(0x01020304);
  area.u32(0x11223344);  // reached by no action
  const ActionSpec a{.parameter_count = 3, .parameter_size = 40};
  const auto decoded = map_actions_decode(tag_with({a}, area.bytes()));
  ASSERT_TRUE(decoded) << decoded.error();
  const ByteVec expected = ByteBuilder()
                               .u16le(2).u16le(2).raw({'j', 'b', 'u', 's'}).u16le(0x0102).u16le(0xFFFE)
                               .u16le(0).u16le(2).raw({'g', 'a', 'l', 'f'}).raw({0x01, 0x02, 0x00, 0x00})
                               .u16le(13).u16le(1).raw({'p', 'y', 'a', 'w'}).u32le(0x0A0B0C0D).u32le(0x01020304)
                               .u32(0x11223344)
                               .bytes();
  EXPECT_EQ(decoded->parameter_bytes, expected);
}

// Actions may share parameters; each byte is turned once, never turned back.
TEST(MapActionsDecode, SharedParametersTurnOnce) {
  ByteBuilder area;
  parameter(area, 5, 1, "int ").u32(0x01020304);
  parameter(area, 4, 1, "angl").u16(0x0506).align(4);
  const ActionSpec both{.parameter_count = 2, .parameter_size = 24, .parameter_offset = 0};
  const ActionSpec second{.parameter_count = 1, .parameter_size = 12, .parameter_offset = 12};

  const auto single = map_actions_decode(tag_with({both}, area.bytes()));
  ASSERT_TRUE(single) << single.error();
  const std::vector<std::vector<ActionSpec>> shapes = {{both, both}, {both, second}, {second, both, both, second}};
  for (const auto& actions : shapes) {
    const auto shared = map_actions_decode(tag_with(actions, area.bytes()));
    ASSERT_TRUE(shared) << shared.error();
    EXPECT_EQ(shared->parameter_bytes, single->parameter_bytes) << actions.size();
    for (const MapAction& action : shared->actions) {
      const auto& params = action.parameters;
      EXPECT_EQ(params.back().values, (std::vector<std::int32_t>{0x0506}));
      if (params.size() == 2) {
        EXPECT_EQ(params.front().values, (std::vector<std::int32_t>{0x01020304}));
      }
    }
  }
}

// Hundreds of small records pointing at one large parameter would decode to hundreds of copies of
// it; the total is capped instead of growing with records x parameter size.
TEST(MapActionsDecode, SharedParametersCannotExpandWithoutBound) {
  ByteBuilder area;
  parameter(area, 0, 32767, "flag").fill(1, 32767).align(4);
  const ActionSpec big{.parameter_count = 1, .parameter_size = 32776, .parameter_offset = 0};

  const auto few = map_actions_decode(tag_with(std::vector<ActionSpec>(10, big), area.bytes()));
  ASSERT_TRUE(few) << few.error();
  EXPECT_EQ(few->actions.back().parameters.front().values.size(), 32767u);

  const auto many = map_actions_decode(tag_with(std::vector<ActionSpec>(130, big), area.bytes()));
  EXPECT_EQ(error_text(many), "Tag parsing error: mesh map actions: more than 4194304 parameter values");
}

// Parameters without elements hold no values but still cost a record each: 513 records sharing
// 8191 empty parameters would decode to over four million of them from a tag of under 100 KB.
TEST(MapActionsDecode, SharedEmptyParametersCannotExpandWithoutBound) {
  ByteBuilder area;
  for (int i = 0; i < 8191; ++i) parameter(area, 5, 0, "none");
  const ActionSpec all{.parameter_count = 8191, .parameter_size = 0xFFFF, .parameter_offset = 0};

  const auto few = map_actions_decode(tag_with(std::vector<ActionSpec>(2, all), area.bytes()));
  ASSERT_TRUE(few) << few.error();
  EXPECT_EQ(few->actions.back().parameters.size(), 8191u);

  const auto many = map_actions_decode(tag_with(std::vector<ActionSpec>(513, all), area.bytes()));
  EXPECT_EQ(error_text(many), "Tag parsing error: mesh map actions: more than 4194304 parameters");
}

TEST(MapActionsDecode, DamagedTablesNeverCrash) {
  ByteBuilder area;
  parameter(area, 13, 2, "wayp").i32(1).i32(2).i32(3).i32(4);
  parameter(area, 0, 3, "flag").u8(1).u8(0).u8(1).align(4);
  parameter(area, 1, 5, "name").text("abcd").u8(0).align(4);
  parameter(area, 14, 1, "rect").i32(0).i32(0).i32(10).i32(10);
  const ActionSpec a{.parameter_count = 2, .parameter_size = 36};
  const ActionSpec b{.parameter_count = 2, .parameter_size = 40, .parameter_offset = 36};
  const ByteVec good = tag_with({a, b}, area.bytes());
  ASSERT_TRUE(map_actions_decode(good));
  const auto exercise = [](const ByteVec& tag) {
    const auto result = map_actions_decode(tag);
    if (!result) {
      EXPECT_EQ(result.error().kind(), CommonError::Kind::TagParse);
    }
  };
  for (std::size_t n = 0; n <= good.size(); ++n) {
    exercise(ByteVec(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  std::uint32_t seed = 99;
  for (int i = 0; i < 4000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    ByteVec damaged = good;
    // The header fields of the table, then the records and parameters after byte 1024.
    const std::size_t at = (i % 3 == 0) ? 128 + (seed >> 8) % 12 : 1024 + (seed >> 8) % (good.size() - 1024);
    damaged[at] ^= static_cast<std::uint8_t>(1u << ((seed >> 4) & 7));
    exercise(damaged);
  }
}

}  // namespace
}  // namespace tamarack::tag
