#include "tamarack/sim/command_conversion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamarack::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

LocalMovement two_units_one_point(std::uint16_t flags) {
  return LocalMovement{{7, 70000}, {{-2, 513}}, MovementHeader{flags, 4, 0x4000}};
}

struct FormCase {
  std::string name;
  LocalCommand command;
  std::uint8_t kind;
  Bytes raw;
  OrderSummary summary;
};

TEST(CommandConversion, EachFormGivesItsKindRawPayloadAndSummary) {
  const std::vector<FormCase> cases = {
      {"movement", local::Movement{two_units_one_point(0x10)}, 3, {}, summary::Movement{{0x10, 4, 0x4000}}},
      {"empty movement", local::Movement{}, 3, {}, summary::Movement{}},
      {"unit order", local::GeneralOrder{{1, 2}, 3}, 2, {}, summary::UnitOrder{3}},
      {"attack", local::Target{{1, 65537}, {9}, 0x55}, 4, {}, summary::Attack{{1, 1}, {9}, 0x55}},
      {"attack location", local::AttackLocation{{5}, 10, -20, 30, -1}, 5, {}, summary::Other{5}},
      {"pick up", local::PickUp{{1, 2, 3}, 0x0102, 0x0304}, 6,
       Bytes{0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0, 3, 0, 1, 0, 2, 0, 3}, summary::Other{6}},
      {"inventory select", local::InventorySelect{{0x1234}, 7, 8}, 17, Bytes{0, 7, 0, 8, 0, 1, 0x12, 0x34},
       summary::Other{17}},
      {"inventory drop", local::InventoryDrop{{5, 6}, 1, 0}, 18, Bytes{0, 1, 0, 0, 0, 2, 0, 5, 0, 6},
       summary::Other{18}},
      {"formation movement", local::PairedMovement{two_units_one_point(0x88), 1000, -1}, 3,
       Bytes{0x00, 0x88, 0x00, 0x04, 0x40, 0x00, 0x00, 0x00,  // header, zero
             0x00, 0x02, 0x00, 0x07, 0x11, 0x70,              // two ids (70000 narrowed to 4464)
             0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x02, 0x01,  // one point
             0x00, 0x00, 0x03, 0xE8, 0xFF, 0xFF, 0xFF, 0xFF},  // centre
       summary::Movement{{0x88, 4, 0x4000}}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [seen, command] = convert_local_command(c.command);
    EXPECT_EQ(command.kind, c.kind);
    EXPECT_EQ(command.raw_kind, c.kind);
    EXPECT_EQ(command.payload.tag, c.kind);
    EXPECT_EQ(command.tick, 0u);
    EXPECT_EQ(command.player, 255);
    EXPECT_EQ(command.raw_payload, c.raw);
    EXPECT_EQ(seen, c.summary);
  }
}

TEST(CommandConversion, APairedMovementCarriesItsCentreAfterThePoints) {
  const DecodedCommand command = convert_local_command(local::PairedMovement{two_units_one_point(0x88), 1000, -1}).second;
  EXPECT_EQ(read_formation_centre(command.raw_payload), (FormationCentre{1000, -1}));
  Bytes cut = command.raw_payload;
  cut.pop_back();
  EXPECT_EQ(read_formation_centre(cut), std::nullopt);
  EXPECT_EQ(read_formation_centre(Bytes{0, 0x80, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF}), std::nullopt);
}

TEST(CommandConversion, TypedPayloadsNarrowIdsAndWidenPoints) {
  const auto [seen, command] = convert_local_command(local::Movement{two_units_one_point(0)});
  const auto& typed = std::get<MovementPayload>(command.payload.form);
  EXPECT_EQ(typed.units, (std::vector<std::uint16_t>{7, 4464}));
  ASSERT_EQ(typed.points.size(), 1u);
  EXPECT_EQ(typed.points[0], (CommandPoint{-2, 513, {}}));

  const auto pick = convert_local_command(local::PickUp{{70000}, 3, 4}).second;
  EXPECT_EQ(std::get<PickUpPayload>(pick.payload.form), (PickUpPayload{{4464}, 0, 3, 4}));
  const auto at = convert_local_command(local::AttackLocation{{1}, 10, -20, 30, -1}).second;
  EXPECT_EQ(std::get<AttackLocationPayload>(at.payload.form), (AttackLocationPayload{{1}, 10, -20, 30, -1}));
}

TEST(CommandConversion, DecodedPassesThroughWithSummaryFromItsTypedPayload) {
  DecodedCommand order;
  order.kind = 2;
  order.tick = 99;
  order.player = 3;
  order.payload = TypedPayload{2, UnitOrderPayload{{1}, 12}};
  auto [seen, command] = convert_local_command(local::Decoded{order});
  EXPECT_EQ(command, order);
  EXPECT_EQ(seen, OrderSummary{summary::UnitOrder{12}});

  const DecodedCommand wrapped = undecoded_command(5, 0, 23, {1, 2});
  EXPECT_EQ(convert_local_command(local::Decoded{wrapped}).first, OrderSummary{summary::Other{23}});

  DecodedCommand attack;
  attack.kind = 4;
  attack.payload = TypedPayload{4, AttackPayload{{1, 2}, {3}, 9}};
  const OrderSummary expected = summary::Attack{{1, 2}, {3}, 9};
  EXPECT_EQ(convert_local_command(local::Decoded{attack}).first, expected);
}

TEST(CommandConversion, OrderPayloadWritesTheLengthsLow16Bits) {
  EXPECT_EQ(encode_order_payload(0x0102, 0xFFFF, std::vector<std::uint16_t>{0xABCD}),
            (Bytes{0x01, 0x02, 0xFF, 0xFF, 0x00, 0x01, 0xAB, 0xCD}));
  const std::vector<std::uint16_t> many(0x10001, 0);
  const Bytes out = encode_order_payload(0, 0, many);
  EXPECT_EQ(out.size(), 6u + 2u * many.size());
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(out[5], 1);
}

TEST(CommandConversion, DecodeAndEncodeTheTicksOwnKinds) {
  const Bytes sync{0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 2, 0};
  const DecodedCommand decoded = decode_command(4, 1, 1, sync);
  EXPECT_EQ(decoded.kind, 1);
  EXPECT_EQ(std::get<SyncCheckPayload>(decoded.payload.form), (SyncCheckPayload{0x12345678, 512}));
  EXPECT_EQ(encode_command_payload(decoded.payload), sync);

  const DecodedCommand short_sync = decode_command(4, 1, 1, Bytes{0, 0});
  EXPECT_EQ(short_sync.kind, kUndecodedCommandKind);
  EXPECT_EQ(short_sync.raw_kind, 1);

  const DecodedCommand pause = decode_command(0, 255, 23, Bytes{0, 0, 0, 0});
  EXPECT_EQ(pause.kind, kUndecodedCommandKind);
  EXPECT_EQ(pause.raw_kind, 23);
  EXPECT_EQ(pause.raw_payload, (Bytes{0, 0, 0, 0}));

  const DecodedCommand words = decode_command(0, 0, 16, Bytes{0, 4, 2, 0x80});
  EXPECT_EQ(std::get<WordListPayload>(words.payload.form).words, (std::vector<std::uint16_t>{4, 640}));
  EXPECT_EQ(encode_command_payload(words.payload), (Bytes{0, 4, 2, 0x80}));

  EXPECT_FALSE(encode_command_payload(TypedPayload{2, UnitOrderPayload{{1}, 2}}).has_value());
}

}  // namespace
}  // namespace tamarack::sim
