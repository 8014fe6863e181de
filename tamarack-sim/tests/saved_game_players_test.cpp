#include "tamarack/sim/saved_game_players.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/sim_tag_loader.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

PlayerName name_of(std::string_view text) {
  PlayerName name{};
  for (std::size_t i = 0; i < text.size() && i < name.size(); ++i) name[i] = static_cast<std::uint8_t>(text[i]);
  return name;
}

PresentPlayer person(std::string_view name, std::int32_t id, std::int16_t team, std::int32_t joined) {
  PresentPlayer p;
  p.name = name_of(name);
  p.player_id = id;
  p.joined_player = joined;
  p.team = team;
  return p;
}

// What a test reads of a command: the kind (the raw kind for the kinds without a typed form),
// the player byte, the tick and, for seat and leader commands, the two leading ids.
struct Seen {
  std::uint32_t kind = 0;
  std::uint32_t player = 0;
  std::uint32_t tick = 0;
  std::int32_t first = 0;
  std::int32_t second = 0;

  friend bool operator==(const Seen&, const Seen&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{kind " << s.kind << " player " << s.player << " tick " << s.tick << " " << s.first << " "
              << s.second << "}";
  }
};

std::vector<Seen> seen(const std::vector<DecodedCommand>& commands) {
  std::vector<Seen> out;
  for (const DecodedCommand& c : commands) {
    Seen s{c.kind == kUndecodedCommandKind ? c.raw_kind : c.kind, c.player, c.tick, 0, 0};
    if (s.kind == 26) {
      s.first = common::be_or_zero<std::int32_t>(c.raw_payload, 0);
      s.second = common::be_or_zero<std::int32_t>(c.raw_payload, 4);
    } else if (s.kind == 27 || s.kind == 22) {
      s.first = common::be_or_zero<std::int32_t>(c.raw_payload, 0);
      s.second = common::be_or_zero<std::int16_t>(c.raw_payload, 4);
    }
    out.push_back(s);
  }
  return out;
}

EngineWorld saved_world(std::vector<std::pair<std::string_view, std::int32_t>> slots) {
  EngineWorld engine = empty_engine_world();
  for (const auto& [name, id] : slots) {
    PlayerSlot slot;
    slot.player_id = id;
    slot.team = 1;
    engine.players_record.slots.push_back(slot);
    engine.players_record.names.push_back(name_of(name));
    engine.players_record.colours.push_back({});
  }
  engine.players_record.teams = {TeamEntry{}, TeamEntry{0, 0, 2, 0}};
  return engine;
}

TEST(PlayerSeatCommands, OneOfTwoSavedPlayersResumes) {
  const EngineWorld engine = saved_world({{"Ann", 0}, {"Bob", 1}});
  const std::vector<PresentPlayer> present = {person("Bob", 0, 1, 0)};
  EXPECT_EQ(seen(restore_player_commands(engine, present)),
            (std::vector<Seen>{{26, 255, 0, 16, 0}, {26, 255, 0, 17, 1}, {26, 255, 0, 0, 17}, {9, 16, 0, 0, 0},
                               {27, 255, 0, 0, 1}}));
}

TEST(PlayerSeatCommands, StrangersJoinAndWatchersOnlyTakeWatchingSlots) {
  EngineWorld engine = saved_world({{"Ann", 0}, {"Cy", 1}, {"Dee", 2}});
  engine.players_record.slots[1].flags = kEntryWatches;
  engine.players_record.slots[2].flags = kSlotLeft;  // gone: neither matched nor dropped
  PresentPlayer watcher = person("Cy", 5, -1, 9);
  watcher.entry_flags = kEntryWatches;
  PresentPlayer not_watching = person("Cy", 6, -1, 9);
  PresentPlayer excluded = person("Ann", 7, 1, 7);
  excluded.colour_mode = 1;
  const std::vector<PresentPlayer> present = {not_watching, watcher, person("Eve", 8, 2, 8), excluded};
  EXPECT_EQ(seen(restore_player_commands(engine, present)),
            (std::vector<Seen>{{26, 255, 0, 16, 0},
                               {26, 255, 0, 17, 1},
                               {26, 255, 0, 18, 2},
                               {22, 255, 0, 6, -1},
                               {26, 255, 0, 5, 17},
                               {22, 255, 0, 8, 2},
                               {9, 16, 0, 0, 0},
                               {27, 255, 0, 8, 2}}));
}

TEST(PlayerSeatCommands, AnEmptySlotWithAndWithoutSubstitution) {
  const EngineWorld engine = saved_world({{"Ann", -17}});
  std::vector<PresentPlayer> present = {person("Ann", 3, -1, 4)};
  EXPECT_EQ(seen(player_seat_commands(engine, present, true, 40)),
            (std::vector<Seen>{{26, 255, 0, -1, -17}, {22, 255, 0, 3, -1}}));
  EXPECT_EQ(seen(player_seat_commands(engine, present, false, 40)), (std::vector<Seen>{{26, 255, 40, -1, -17}}))
      << "the slot is taken and the person gets nothing";
  EXPECT_EQ(present[0].player_id, 3);
}

TEST(PlayerSeatCommands, WithoutSubstitutionTheRecordTakesTheSavedId) {
  const EngineWorld engine = saved_world({{"Ann", 2}});
  std::vector<PresentPlayer> present = {person("Ann", 0, 1, 0)};
  present[0].carried_value = 0xA1B2C3D4;
  present[0].carried_word = 0x1234;
  const auto commands = player_seat_commands(engine, present, false, 77);
  EXPECT_EQ(seen(commands), (std::vector<Seen>{{26, 255, 77, 18, 2}, {26, 255, 77, 2, 18}}));
  EXPECT_EQ(present[0].player_id, 2);
  const auto& payload = commands[1].raw_payload;
  ASSERT_EQ(payload.size(), 100u);
  EXPECT_EQ(common::be_or_zero<std::uint16_t>(payload, 8), 0x1234);
  EXPECT_EQ(common::be_or_zero<std::uint32_t>(payload, 12), 0xA1B2C3D4u);
  EXPECT_EQ(payload[20], 'A');
}

TEST(SeatPayloads, JoinAndResumeLayouts) {
  PresentPlayer p = person("Zed", 0x01020304, 3, 0);
  p.carried_word = 0x0506;
  p.carried_value = 0x0708090A;
  p.colour = {0x1112, 0x1314, 0x1516, 0x1718};
  const DecodedCommand join = player_joined_command(p, 9);
  EXPECT_EQ(join.tick, 9u);
  ASSERT_EQ(join.raw_payload.size(), 96u);
  EXPECT_EQ(std::vector<std::uint8_t>(join.raw_payload.begin(), join.raw_payload.begin() + 17),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 3, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 'Z'}));
  EXPECT_EQ(read_be_words8(join.raw_payload, 80), (std::array<std::uint16_t, 8>{0x1112, 0x1314, 0x1516, 0x1718}));
  const DecodedCommand resume = resume_command(5, ResumeRecord{{0x10, 0x20, 0x30}, 0x4142});
  EXPECT_EQ(resume.raw_payload, (std::vector<std::uint8_t>{0, 0, 0, 0x10, 0, 0, 0, 0x20, 0x41, 0x42, 0, 0, 0, 0, 0, 0x30}));
  EXPECT_EQ(resume.raw_kind, kResumeCommandKind);
}

TEST(PlayerNamesEqual, CutAtTheFirstZero) {
  PresentPlayer p = person("Ann", 0, 0, 0);
  EXPECT_TRUE(player_names_equal(name_of("Ann"), p));
  EXPECT_FALSE(player_names_equal(name_of("Anne"), p));
  PlayerName trailing = name_of("Ann");
  trailing[5] = 'x';  // after the first zero
  EXPECT_TRUE(player_names_equal(trailing, p));
  PlayerName full{};
  full.fill('a');
  p.name = full;
  EXPECT_TRUE(player_names_equal(full, p));
}

struct Rng {
  std::uint32_t state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  EngineRng rng() { return EngineRng(state, counts, total); }
};

TEST(ReplacePlayer, OutOfSyncInsteadOfFailing) {
  Rng r;
  EngineWorld engine = saved_world({{"Ann", 16}});
  PresentPlayer record = person("Ann", 16, 1, 3);
  ASSERT_TRUE(replace_player(engine, record, r.rng()));
  EXPECT_NE(engine.world_flags & kWorldOutOfSync, 0u) << "not a saved game";
  engine.world_flags = 0;
  engine.game_options = 0x80;
  record.player_id = 99;
  ASSERT_TRUE(replace_player(engine, record, r.rng()));
  EXPECT_NE(engine.world_flags & kWorldOutOfSync, 0u) << "no slot with the saved id";
  EXPECT_EQ(engine.players_record.slots[0].player_id, 16);
}

TEST(ReplacePlayer, SeatsTheNewIdWithTheCaptainsColour) {
  Rng r;
  EngineWorld engine = saved_world({{"Ann", 16}, {"Bob", 17}});
  engine.game_options = 0x80;
  engine.players_record.slots[1].colour_mode = 3;
  engine.players_record.slots[1].flags = 0x22;
  engine.players_record.colours[0].colour = {0x7000, 0x7000, 0x7000, 0};
  engine.players_record.colours[0].second_colour = {0x1000, 0x1000, 0x1000, 0};
  PresentPlayer record = person("Bob", 17, 1, 2);
  record.colour = {0xF000, 0x2000, 0x2000, 0x4};
  ASSERT_TRUE(replace_player(engine, record, r.rng()));
  const PlayerSlot& slot = engine.players_record.slots[1];
  EXPECT_EQ(slot.player_id, 2);
  EXPECT_EQ(slot.flags, 0x01);
  EXPECT_EQ(slot.colour_mode, 0);
  EXPECT_EQ(engine.players_record.colours[1].colour, (Colour{0x7000, 0x7000, 0x7000, 0}));
  EXPECT_EQ(engine.players_record.colours[1].second_colour, (Colour{0xF000, 0x2000, 0x2000, 0x4}));
  EXPECT_EQ(engine.world_flags & kWorldOutOfSync, 0u);
}

TEST(ReplacePlayer, AColourTooCloseToATeammatesIsReplaced) {
  Rng r;
  EngineWorld engine = saved_world({{"Ann", 16}, {"Bob", 17}});
  engine.game_options = 0x80;
  engine.players_record.colours[0].second_colour = {0x2000, 0x2000, 0x2000, 0};
  PresentPlayer record = person("Bob", 17, 1, 2);
  record.colour = {0x2100, 0x2100, 0x2100, 0x4};
  ASSERT_TRUE(replace_player(engine, record, r.rng()));
  const Colour expected = separate_colour(record.colour, 2, std::vector<Colour>{{0x2000, 0x2000, 0x2000, 0}});
  EXPECT_EQ(engine.players_record.colours[1].second_colour, expected);
  EXPECT_EQ(expected.flags, 0);
  EXPECT_NE(expected, record.colour);
}

TEST(ReplacePlayer, TeamlessSlotsWatchAndBadTeamsOrCaptainsFail) {
  Rng r;
  EngineWorld engine = saved_world({{"Ann", 16}});
  engine.game_options = 0x80;
  engine.players_record.slots[0].team = -1;
  ASSERT_TRUE(replace_player(engine, person("Ann", 16, -1, 4), r.rng()));
  EXPECT_EQ(engine.players_record.slots[0].flags, 0x41);
  engine.players_record.slots[0] = PlayerSlot{16, 0, 0, 20, 20};
  EXPECT_EQ(replace_player(engine, person("Ann", 16, 1, 4), r.rng()).error(),
            (EngineError{"replace_player: team 20", 391}));
  engine.players_record.slots[0] = PlayerSlot{16, 0, 0, 1, 1};
  engine.players_record.teams[1].captain = 3;
  EXPECT_EQ(replace_player(engine, person("Ann", 16, 1, 4), r.rng()).error(),
            (EngineError{"replace_player: team 1's player 3", 390}));
}

common::TagId seated_tag_id(std::string_view text) {
  return common::TagId::from_bytes(reinterpret_cast<const std::uint8_t*>(text.data()));
}

// The table's core (colour table colR, item 1 open to both colours unless `keeps`) and unit tags.
void add_seated_unit(EngineTagTable& tags, std::string_view unit, std::string_view core_id, bool keeps) {
  std::vector<std::uint8_t> core(400, 0);
  const auto put_id = [](std::vector<std::uint8_t>& b, std::size_t at, std::string_view id) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(id[i]);
  };
  put_id(core, 0, "colR");
  common::store_be<std::int16_t>(core.data() + 4, 1);
  for (std::size_t item = 0; item < 8; ++item) {
    common::store_be<std::int16_t>(core.data() + 8 + 8 * item + 6, item == 1 && !keeps ? 0 : 0x4);
  }
  std::vector<std::uint8_t> collection(320 + 2 * 128, 0);
  common::store_be<std::uint32_t>(collection.data() + 80, 2);
  common::store_be<std::int16_t>(collection.data() + 320 + 128 + 104, 0x3);
  std::vector<std::uint8_t> unit_tag(8, 0);
  put_id(unit_tag, 0, "mon0");
  put_id(unit_tag, 4, core_id);
  tags.insert_or_assign(TagKey{kClassCore, seated_tag_id(core_id)}, core);
  tags.insert_or_assign(TagKey{kClassCollection, common::TagId("colR")}, collection);
  tags.insert_or_assign(TagKey{kClassUnit, seated_tag_id(unit)}, unit_tag);
}

tag::MarkerPaletteEntry seated_unit_entry(std::string_view unit, std::int16_t team) {
  tag::MarkerPaletteEntry entry;
  entry.marker_type = 3;
  entry.tag_id = seated_tag_id(unit);
  common::store_be<std::int16_t>(entry.extra.data(), team);
  return entry;
}

TEST(ReplacePlayer, RefreshesTheColoursOfTheTeamsUnitsAndTheArtifactsUnits) {
  Rng r;
  EngineWorld engine = saved_world({{"Ann", 16}, {"Bob", 17}});
  engine.game_options = 0x80;
  MapData data;
  // untT takes the colours; untK (team 1) and untA (an artifact's) keep theirs; untO is team 2's.
  add_seated_unit(data.tags, "untT", "corT", false);
  add_seated_unit(data.tags, "untK", "corK", true);
  add_seated_unit(data.tags, "untA", "corA", true);
  add_seated_unit(data.tags, "untO", "corO", true);
  data.mesh.marker_palette = {seated_unit_entry("untT", 1), seated_unit_entry("untK", 1), seated_unit_entry("untO", 2)};
  engine.map_data = common::CowPtr<MapData>(std::move(data));
  std::vector<std::uint8_t> artifact(168, 0);
  common::store_be<std::uint32_t>(artifact.data(), 0x4);
  for (std::size_t i = 0; i < 4; ++i) artifact[152 + i] = static_cast<std::uint8_t>("untA"[i]);
  engine.tag_tables.artifacts = {ArtifactTag{common::TagId("arti"), artifact}};
  for (const char* unit : {"untT", "untK", "untA", "untO"}) engine.colour_owner_cache[{seated_tag_id(unit), 1}] = {1, 1};

  rng_trace_disable();
  const auto trace = rng_trace_capture([&] { ASSERT_TRUE(replace_player(engine, person("Bob", 17, 1, 2), r.rng())); });
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].site, 86u);
  EXPECT_EQ(engine.colour_owner_cache.at({common::TagId("untT"), 1}).remap, 1);
  EXPECT_EQ(engine.colour_owner_cache.at({common::TagId("untK"), 1}).remap, 0);
  EXPECT_EQ(engine.colour_owner_cache.at({common::TagId("untA"), 1}).remap, 0);
  EXPECT_EQ(engine.colour_owner_cache.at({common::TagId("untO"), 1}).remap, 1) << "another team's unit";

  // A unit of the team whose tag the table lacks stops the refresh with its error.
  engine.colour_owner_cache[{common::TagId("untG"), 1}] = {1, 1};
  MapData missing = *engine.map_data;
  missing.mesh.marker_palette.push_back(seated_unit_entry("untG", 1));
  engine.map_data = common::CowPtr<MapData>(std::move(missing));
  engine.players_record.slots[1].player_id = 17;
  EXPECT_EQ(replace_player(engine, person("Bob", 17, 1, 2), r.rng()).error(), (EngineError{"unit untG missing", 88}));
}

}  // namespace
}  // namespace tamarack::sim
