#include "tamarack/sim/monster_header.hpp"

#include <fmt/format.h>

#include "tamarack/sim/mons_tag_adjustment.hpp"
#include "tamarack/tag/unit.hpp"

namespace tamarack::sim {
namespace {

using common::be_or_zero;

constexpr std::size_t kMonsterHeaderMinSize = 548;

EngineError text_error(std::string text) { return EngineError{std::move(text), kTextOnlySite}; }

// The entry a sequence word names: entry 0 for a negative index or one past the table.
const SequenceEntry& named_entry(std::span<const SequenceEntry> table, std::uint16_t index) {
  const auto signed_index = static_cast<std::int16_t>(index);
  return signed_index >= 0 && static_cast<std::size_t>(signed_index) < table.size() ? table[static_cast<std::size_t>(signed_index)]
                                                                                      : table[0];
}

std::uint8_t frame_byte(const SequenceEntry& entry) {
  const auto frames = static_cast<std::uint8_t>(entry.frames);
  return frames == 0 ? 1 : frames;
}

}  // namespace

std::uint16_t terrain_mask_of(std::span<const std::int8_t, 16> avoid, std::span<const std::uint8_t, 16> speed,
                              std::uint32_t tag_flags, std::int32_t gameplay_version) noexcept {
  tag::MonsterTerrainFields fields;
  fields.header_word = tag_flags;
  for (std::size_t i = 0; i < 16; ++i) {
    fields.table_a[i] = static_cast<std::uint8_t>(avoid[i]);
    fields.table_b[i] = speed[i];
  }
  return terrain_mask_from_fields(fields, gameplay_version);
}

EngineResult<MonsterHeader> movement_definition_from_mons(common::TagId tag_id, common::Bytes tag,
                                                          std::span<const SequenceEntry> table,
                                                          std::int32_t gameplay_version) {
  const std::string name = common::fourcc_display(tag_id);
  if (tag.size() < kMonsterHeaderMinSize) {
    return std::unexpected(text_error(fmt::format("mons {} too short ({} bytes)", name, tag.size())));
  }
  const auto fields = tag::monster_terrain_fields(tag);
  if (!fields) return std::unexpected(text_error(fmt::format("mons {}: {}", name, fields.error().message())));

  MonsterHeader h;
  h.terrain_speed = fields->table_b;
  h.tag_id = tag_id;
  h.tag_flags = be_or_zero<std::uint32_t>(tag, 0);
  h.speed = be_or_zero<std::int16_t>(tag, 124);
  h.turn_rate = be_or_zero<std::int16_t>(tag, 126);
  h.terrain_mask = terrain_mask_from_fields(*fields, gameplay_version);
  h.sequence_a = be_or_zero<std::uint16_t>(tag, 10);
  h.turn_sequence = be_or_zero<std::uint16_t>(tag, 16);
  h.variant_19_sequence = be_or_zero<std::uint16_t>(tag, 34);
  for (const std::uint16_t sequence : {h.sequence_a, h.turn_sequence}) {
    if (sequence != 0xFFFF && table.empty()) {
      return std::unexpected(text_error(fmt::format("mons {}: no sequences in its collection", name)));
    }
  }
  if (h.sequence_a != 0xFFFF) {
    const SequenceEntry& entry = named_entry(table, h.sequence_a);
    h.sequence_a_frames = frame_byte(entry);
    h.sequence_a_timing = static_cast<std::uint16_t>(entry.ticks_per_frame);
  }
  if (h.turn_sequence != 0xFFFF) h.turn_sequence_frames = frame_byte(named_entry(table, h.turn_sequence));
  h.carried_word_1 = be_or_zero<std::uint16_t>(tag, 90);
  h.carried_word_2 = be_or_zero<std::uint16_t>(tag, 130);
  h.carried_word_3 = be_or_zero<std::uint16_t>(tag, 438);
  h.bonus_percent = be_or_zero<std::int8_t>(tag, 80);
  h.carried_byte = be_or_zero<std::uint8_t>(tag, 437);
  h.turn_boost = (be_or_zero<std::uint8_t>(tag, 3) & 0x01) != 0;
  const std::uint8_t byte_408 = be_or_zero<std::uint8_t>(tag, 408);
  h.walk_turn_flag = (byte_408 & 0x08) != 0;
  h.turns_while_walking = h.walk_turn_flag;
  h.bonus_flag = (byte_408 & 0x04) != 0;
  h.plain = !h.bonus_flag;
  return h;
}

MonsterActionState build_monster_record(const MonsterHeader& header, std::int32_t x, std::int32_t y,
                                        std::uint16_t facing) {
  MonsterActionState state;
  const std::string name = common::fourcc_display(header.tag_id);
  if (static_cast<std::uint32_t>(7 * std::int32_t{header.speed}) >= 256) {
    state.note = EngineError{fmt::format("mons {} speed {} is jittered by a creation draw", name, header.speed),
                             kSpeedJitterNote};
  } else if (!header.plain) {
    state.note = EngineError{fmt::format("mons {} +0x198 bit 4 is set", name), kPlacementBitNote};
  }
  state.binding = kUnbound;
  state.header = header;
  state.x = x;
  state.y = y;
  state.facing = facing;
  state.speed = header.speed;
  state.arrival_action = 0xFFFF;
  state.mode_copy = 1;
  state.frame_length = 1;
  state.terrain_mask = header.terrain_mask;
  state.tag_flag_3 = static_cast<std::uint8_t>((header.tag_flags >> 3) & 1);
  state.walk_turn_flag = header.walk_turn_flag ? 1 : 0;
  return state;
}

void refresh_passability(MonsterActionState& state, const TerrainTypeGrid& grid) noexcept {
  state.passability = local_passability(grid, state.terrain_mask, state.x, state.y);
}

}  // namespace tamarack::sim
