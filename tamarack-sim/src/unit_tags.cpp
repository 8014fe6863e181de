#include "tamarack/sim/unit_tags.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "tamarack/sim/engine_tick.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/collection.hpp"

namespace tamarack::sim {
namespace {

constexpr std::size_t kUnitTagsReferenceSize = 8;
constexpr std::uint8_t kUnitTagsValidSlot = 0x01;
constexpr std::size_t kUnitTagsNameAt = 44;
constexpr std::size_t kUnitTagsNameBytes = 31;
constexpr std::size_t kUnitTagsColourAt = 108;

}  // namespace

std::optional<UnitCollectionReference> unit_collection_reference(const SimTagSource& source, common::TagId unit) {
  const std::optional<TagBytes> unit_tag = source.fetch(kClassUnit, unit);
  if (!unit_tag || unit_tag->size() < kUnitTagsReferenceSize) return std::nullopt;
  const std::optional<TagBytes> core = source.fetch(kClassCore, read_tag_id(*unit_tag, 4));
  if (!core) return std::nullopt;
  const auto reference = tag::collection_reference_read(*core);
  if (!reference) return std::nullopt;
  return UnitCollectionReference{reference->collection, static_cast<std::uint16_t>(reference->colourings)};
}

EngineResult<SequenceTable> collection_sequences(EngineWorld& world, const SimTagSource& source,
                                                 common::TagId collection) {
  if (EngineResult<void> loaded = load_model_sequences(world, source, collection); !loaded) {
    return std::unexpected(loaded.error());
  }
  const SequenceTable* table = world.sequence_tables.find(collection);
  return table == nullptr ? SequenceTable{} : *table;
}

bool collection_takes_player_colours(common::Bytes core, common::Bytes collection, const PlayerColours& colours) {
  const std::vector<std::uint16_t> flags = colour_table_flags(collection);
  return needs_colour_remap(core, flags, colours);
}

EngineResult<void> refresh_unit_colour(EngineWorld& world, const SimTagSource& source, common::TagId unit,
                                       std::int16_t player, EngineRng rng) {
  const auto entry = world.colour_owner_cache.find({unit, player});
  if (entry == world.colour_owner_cache.end() || entry->second.owner != player || entry->second.remap == 0) return {};
  const PlayersRecord& players = world.players_record;
  const bool valid = player >= 0 && static_cast<std::size_t>(player) < players.slots.size() &&
                     (players.slots[static_cast<std::size_t>(player)].flags & kUnitTagsValidSlot) != 0 &&
                     static_cast<std::size_t>(player) < players.colours.size();
  if (!valid) {
    entry->second.remap = 0;
    return {};
  }
  const std::optional<TagBytes> unit_tag = source.fetch(kClassUnit, unit);
  if (!unit_tag) {
    return std::unexpected(EngineError{fmt::format("unit {} missing", common::fourcc_display(unit)), kUnitTagMissingCode});
  }
  // A unit tag too short to name its core reads the id as 0, which names no tag.
  const common::TagId core_id = read_tag_id(*unit_tag, 4);
  const std::optional<TagBytes> core = source.fetch(kClassCore, core_id);
  if (!core) {
    return std::unexpected(
        EngineError{fmt::format("core {} missing", common::fourcc_display(core_id)), kUnitCoreMissingCode});
  }
  const auto reference = tag::collection_reference_read(*core);
  const std::optional<TagBytes> collection =
      reference ? source.fetch(kClassCollection, reference->collection) : std::nullopt;
  if (!collection) {
    return std::unexpected(
        EngineError{fmt::format("core {}: no collection", common::fourcc_display(unit)), kUnitCoreMissingCode});
  }
  const bool takes =
      collection_takes_player_colours(*core, *collection, players.colours[static_cast<std::size_t>(player)]);
  if (takes) engine_random(rng, kUnitColourDrawSite);
  entry->second.remap = takes ? 1 : 0;
  return {};
}

std::optional<PlayerRecord> decode_player_record(common::Bytes bytes) {
  if (bytes.size() < kNetworkPlayerRecordSize) return std::nullopt;
  PlayerRecord record;
  record.word_0 = common::be_or_zero<std::int16_t>(bytes, 0);
  record.word_2 = common::be_or_zero<std::int16_t>(bytes, 2);
  record.flags = common::be_or_zero<std::int16_t>(bytes, 4);
  record.team = common::be_or_zero<std::int32_t>(bytes, 8);
  record.net_id = common::be_or_zero<std::int32_t>(bytes, 12);
  record.word_24 = common::be_or_zero<std::uint32_t>(bytes, 24);
  record.word_30 = common::be_or_zero<std::uint16_t>(bytes, 30);
  std::copy_n(bytes.begin() + kUnitTagsNameAt, kUnitTagsNameBytes, record.name.begin());
  std::copy_n(bytes.begin() + kUnitTagsColourAt, record.colour_block.size(), record.colour_block.begin());
  return record;
}

}  // namespace tamarack::sim
