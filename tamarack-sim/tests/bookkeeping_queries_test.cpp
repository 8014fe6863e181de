#include "tamarack/sim/bookkeeping_queries.hpp"

#include <gtest/gtest.h>

#include "tamarack/sim/statistics.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;
using Indices = std::vector<std::uint64_t>;

ArtifactTag artifact(TagId id, std::size_t size, std::uint32_t flags, std::uint32_t reference) {
  ArtifactTag a{id, std::vector<std::uint8_t>(size, 0)};
  for (int i = 0; i < 4; ++i) {
    a.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(flags >> (24 - 8 * i));
    if (152 + static_cast<std::size_t>(i) < size) a.bytes[152 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(reference >> (24 - 8 * i));
  }
  return a;
}

TEST(TagListQueries, ArtifactReferences) {
  const std::vector<ArtifactTag> artifacts = {
      artifact("art1", 156, 0x4, TagId("unt1").be()),       artifact("art2", 155, 0x4, TagId("unt2").be()),
      artifact("art3", 200, 0x4, 0xFFFFFFFF),               artifact("art4", 200, 0x0, TagId("unt4").be()),
      artifact("art5", 200, 0x80004, TagId("unt5").be()),   artifact("art6", 200, 0x4, 0),
  };
  EXPECT_EQ(artifact_tag_references(artifacts), (std::vector<TagId>{"unt1", "unt5"}));
  const std::vector<ArtifactTag> listed(artifacts.begin() + 2, artifacts.end());
  EXPECT_EQ(artifact_reference_flags(listed, 1852), (std::vector<ArtifactReference>{{"unt5", 1}}));
  EXPECT_EQ(artifact_reference_flags(listed, 1720), (std::vector<ArtifactReference>{{"unt5", 0}}));
}

tag::MarkerPaletteEntry entry(std::uint16_t kind, TagId tag, std::int16_t team) {
  tag::MarkerPaletteEntry e;
  e.marker_type = kind;
  e.tag_id = tag;
  e.extra[0] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(team) >> 8);
  e.extra[1] = static_cast<std::uint8_t>(team);
  return e;
}

TEST(TagListQueries, PaletteEntries) {
  tag::Mesh mesh;
  mesh.marker_palette = {entry(3, "unt1", 1), entry(5, "pnt1", 1), entry(3, "unt2", -1), entry(1, "scn1", 1),
                         entry(3, "unt3", 1), entry(5, "pnt2", -1)};
  EXPECT_EQ(team_unit_palette_tags(mesh, 1), (std::vector<TagId>{"unt1", "unt3"}));
  EXPECT_TRUE(team_unit_palette_tags(mesh, -1).empty());
  const auto fives = palette_entries_of_kind_5(mesh);
  ASSERT_EQ(fives.size(), 2u);
  EXPECT_EQ(fives[1], &mesh.marker_palette[5]);
}

TEST(TagListQueries, TagIdsStillToLoad) {
  DeterministicHashMap<TagId, int> table;
  table["tag1"] = 1;
  table["tag2"] = 2;
  table["tag3"] = 3;
  const std::vector<TagId> known = {"tag2"};
  const std::vector<TagId> engine_ids = {"tag3", "tagz"};
  EXPECT_EQ(tag_ids_missing_from_tables(table, known, engine_ids), (std::vector<TagId>{"tag1"}));

  DeterministicHashSet<TagId> seen;
  seen.insert("tag2");
  EXPECT_EQ(tag_ids_new_to_set(table, seen), (std::vector<TagId>{"tag1", "tag3"}));
  EXPECT_TRUE(tag_ids_new_to_set(table, seen).empty());
  EXPECT_EQ(seen.size(), 3u);
}

TEST(TagListQueries, RecordWordsStopAtTheEndOfTheData) {
  std::vector<std::uint8_t> bytes(10 + 4 * 128 + 100, 0);  // ends inside the fifth record
  for (std::size_t r = 0; r < 4; ++r) bytes[10 + 128 * r + 105] = static_cast<std::uint8_t>(r + 1);
  EXPECT_EQ(record_be16_words(bytes, 10, 0, 8), (std::vector<std::uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(record_be16_words(bytes, 10, 2, 3), (std::vector<std::uint16_t>{3}));
  EXPECT_TRUE(record_be16_words(bytes, 10, 0xFFFFFFFFFFFFFFF0ull, 0xFFFFFFFFFFFFFFFFull).empty());
}

TEST(TagListQueries, RawAttackRecords) {
  std::vector<std::uint8_t> mons(548, 0);
  mons[140] = 0xA0;
  mons[140 + 64 + 63] = 0xB1;
  const auto records = decoded_attack_records(mons, 0, 2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].bytes[0], 0xA0);
  EXPECT_EQ(records[1].bytes[63], 0xB1);
  EXPECT_TRUE(decoded_attack_records(mons, 3, 3).empty());
}

TEST(TagListQueries, TradingRowsAndMarkedExtras) {
  std::vector<TradingEntry> entries = {TradingEntry{0x74696E75, 3, 0, 4, 1, 6, 20, 1}};
  EXPECT_EQ(client_trading_rows(std::move(entries)), (std::vector<TradingRow>{{0x756E6974, 4, 1, 6, 20, 1}}));

  struct Extras {
    std::uint32_t monster_id;
    std::uint8_t marked;
  };
  DeterministicHashMap<std::uint32_t, Extras> extras;
  extras[9] = Extras{0x10009, 1};
  extras[4] = Extras{4, 0};
  extras[2] = Extras{2, 1};
  EXPECT_EQ(extras_marked_ids(extras), (std::vector<std::uint16_t>{9, 2}));
}

KindRow kind(std::uint32_t id, std::int32_t damage, std::int16_t lost, std::int16_t held, std::uint8_t side,
             std::uint8_t class_6 = 0, std::uint32_t flags = 0) {
  return KindRow{id, flags, damage, 0, 0, 3, lost, held, side, class_6};
}

TEST(StatisticsListQueries, ShareAndCountRows) {
  const std::vector<KindRow> rows = {kind(1, 50, 1, 2, 1), kind(2, 25, 0, 1, 0), kind(3, 25, 2, 2, 1, 1),
                                     kind(4, 25, 3, 3, 1, 0, 0x800), kind(5, 0, 1, 0, 1)};
  const auto shares = stat_share_rows(rows, 200, 9);
  ASSERT_EQ(shares.size(), 3u);
  EXPECT_EQ(shares[0], (StatShareRow{25.0, 1, 3, 1, 2}));
  EXPECT_EQ(shares[1].kind_id, 4u);
  EXPECT_EQ(stat_share_rows(rows, 200, 2).size(), 2u);
  for (const StatShareRow& r : stat_share_rows(rows, 0, 9)) EXPECT_EQ(r.share, 0.0);
  EXPECT_EQ(stat_count_rows(rows, 9), (std::vector<StatCountRow>{{1, 1, 2}, {3, 2, 2}}));
  EXPECT_EQ(stat_count_rows(rows, 1), (std::vector<StatCountRow>{{1, 1, 2}}));
}

TEST(StatisticsListQueries, ResultRowsByPlayerIdFromAStart) {
  const std::vector<PlayerSlot> slots = {PlayerSlot{0x10005, 0, 0, 0, 0}, PlayerSlot{6, 0, 0, 0, 0}};
  const std::vector<PlayerResult> carried = {PlayerResult{1, 2, 3, 4, 9, 6, 5, 6, 7, 3}, PlayerResult{8, 8, 8, 8, 9, 5, 1, 1, 1, 1}};
  EXPECT_EQ(stat_records_by_key(slots, carried, 4),
            (std::vector<PlayerResult>{{8, 8, 8, 8, 4, 5, 1, 1, 1, -1}, {1, 2, 3, 4, 5, 6, 5, 6, 7, -1}}));
}

TEST(StatisticsListQueries, SeriesTotalsKeepGrowing) {
  GameStatistics statistics;
  statistics.history.assign(20, StatisticsSnapshot{{}, {SnapshotTeam{2, 0, 0}}, 0});
  const PlayersRecord players;
  const StatisticsView view{statistics, players, 0, 0, 0, 0, {}};
  std::int32_t total = 100;
  EXPECT_EQ(cumulative_series_points(view, 1, 0, 3, 5, 10, total), (std::vector<SeriesPoint>{{30, 102, 2}, {40, 104, 2}}));
  EXPECT_EQ(total, 104);
}

tag::MapAction action(std::uint16_t id, std::vector<tag::MapActionParameter> parameters) {
  tag::MapAction a;
  a.id = id;
  a.deactivates = 2;
  a.type = TagId("move").be();
  a.flags = 0x11;
  a.delay_1 = 30;
  a.delay_2 = 60;
  a.time = 900;
  a.indent = 4;
  a.parameters = std::move(parameters);
  return a;
}

tag::MapActionParameter parameter(TagId name, std::size_t values) {
  tag::MapActionParameter p;
  p.name = name;
  for (std::size_t i = 0; i < values; ++i) p.values.push_back(static_cast<std::int32_t>(i));
  return p;
}

TEST(ParameterListQueries, RuntimeEntriesAndCodedParameters) {
  const std::vector<tag::MapAction> actions = {action(7, {parameter("unit", 40), parameter("wait", 1)}),
                                               action(8, {parameter("dest", 2)})};
  const auto entries = runtime_action_entries(actions);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].words, (std::array<std::uint32_t, 4>{TagId("move").be(), 0x11, 30, 60}));
  EXPECT_EQ(entries[0].time, 900u);
  EXPECT_EQ(entries[0].id, 7);
  EXPECT_EQ(entries[0].deactivates, 2);
  EXPECT_EQ(entries[1].parameters, actions[1].parameters);

  const std::vector<common::FourCC> codes = {"unit", "dest"};
  const auto coded = parameters_with_codes(entries, {{1, 0}, {0, 1}, {0, 0}}, codes);
  ASSERT_EQ(coded.size(), 2u);
  EXPECT_EQ(coded[0], (CodedParameter{"dest", {0, 1}}));
  EXPECT_EQ(coded[1].code, common::FourCC("unit"));
  EXPECT_EQ(coded[1].values.size(), 30u);
}

TEST(ParameterListQueries, ModelInstancesByMarkerId) {
  ModelAnimations animations;
  animations.instances.resize(3);
  animations.instances[0].marker_id = 0;
  animations.instances[1].marker_id = 7;
  animations.instances[2].marker_id = 7;
  const std::vector<UnitEntry> units = {{7, 0}, {0, 0}, {9, 0}, {7, 1}};
  EXPECT_EQ(resolve_model_instance_ids(animations, units), (Indices{1, 1}));
}

TEST(ParameterListQueries, SmallFilters) {
  const std::vector<std::uint64_t> values = {10, 20, 30, 40};
  const std::vector<AimedEntry> aims = {{1, 5}, {2, 5}, {1, 5}, {1, 6}};
  EXPECT_EQ(values_of_entries_aimed_at(values, aims, IndexRange{0, 4}, 5), (Indices{10, 30}));
  EXPECT_EQ(values_of_entries_aimed_at(values, aims, IndexRange{1, 4}, 5), (Indices{30}));
  const std::vector<MaskedPair> pairs = {{0x1, 4}, {0x2, 5}, {0x3, -1}, {0x6, 7}};
  EXPECT_EQ(masked_pair_values(pairs, 0x2), (std::vector<std::int16_t>{5, 7}));
  EXPECT_EQ(list_words_at(values, Indices{3, 0, 3}), (Indices{40, 10, 40}));
}

TEST(ParameterListQueries, AiLinkWords) {
  struct AiRecord {
    std::int16_t link = -1;
  };
  const std::vector<AiRecord> records = {{4}, {-1}, {9}, {2}};
  EXPECT_EQ(ai_link_words(records, IndexRange{1, 9}), (std::vector<std::int16_t>{9, 2}));
  EXPECT_EQ(ai_link_words(records, IndexRange{0, 1}), (std::vector<std::int16_t>{4}));
}

TEST(ParameterListQueries, ParameterPairsByChunk) {
  using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;
  const std::vector<std::int32_t> six = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(parameter_pairs(six, 2), (Pairs{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(parameter_pairs(six, 3), (Pairs{{1, 2}, {4, 5}}));
  EXPECT_EQ(parameter_pairs(std::vector<std::int32_t>{1, 2, 3}, 2), (Pairs{{1, 2}}));  // a lone last value
  EXPECT_TRUE(parameter_pairs(six, 0).empty());
  EXPECT_TRUE(parameter_pairs(six, 1).empty());
}

TEST(ParameterListQueries, PathsAndLines) {
  const std::vector<std::vector<PathPoint>> paths = {{{0, 0}, {1, 1}}, {{5, 5}, {6, 6}, {7, 7}}, {{9, 9}}};
  EXPECT_EQ(nth_path_points(paths, 2, 1), (std::vector<PathPoint>{{1, 1}, {6, 6}}));
  EXPECT_EQ(path_distance_keys(paths[1], IndexRange{0, 3}, PathPoint{5, 5}, false), (std::vector<std::int32_t>{0, 2, 8}));
  EXPECT_EQ(path_distance_keys(paths[1], IndexRange{1, 9}, PathPoint{5, 5}, true), (std::vector<std::int32_t>{-2, -8}));
  // A segment of 256 along x: two steps of 128 (8388608 in 16.16).
  EXPECT_EQ(line_points(0, 2, WorldPoint{0, 0, 0}, WorldPoint{8388608, 0, 0}, WorldPoint{}),
            (std::vector<WorldPoint>{{0, 0, 0}, {128, 0, 0}}));
  EXPECT_EQ(line_points(0, 2, WorldPoint{10, 10, 10}, WorldPoint{-65536, 32768, 0}, WorldPoint{}),
            (std::vector<WorldPoint>{{10, 10, 10}, {9, 10, 10}}));
}

TEST(ParameterListQueries, TakenListsAndSetUpEntries) {
  std::vector<std::pair<std::uint64_t, std::string>> pairs = {{1, "a"}, {5, "b"}};
  EXPECT_EQ(values_without_keys(std::move(pairs)), (std::vector<std::string>{"a", "b"}));

  struct SequenceListEntry {
    common::FourCC code;
    std::uint16_t value;
  };
  std::vector<SequenceListEntry> sequence_list = {{"walk", 3}, {"stnd", 9}};
  const auto codes = sequence_codes_and_values(std::move(sequence_list));
  const std::vector<std::pair<common::FourCC, std::uint16_t>> expected = {{common::FourCC("walk"), 3},
                                                                          {common::FourCC("stnd"), 9}};
  EXPECT_EQ(codes, expected);

  EXPECT_EQ(spatial_entry_object_indices({{4, 100, 7}, {4, 200, 2}}), (std::vector<std::uint32_t>{7, 2}));

  MonsterInitializer m;
  m.name = "Keth";
  m.experience = 4;
  const std::vector<MonsterInitializer> initializers = {m};
  EXPECT_EQ(setup_entries_for_world(initializers), (std::vector<VeteranEntry>{{m, 0}}));
}

TEST(TraceTexts, RowsOfColonSeparatedValues) {
  const std::vector<HarassTraceEntry> harass = {{1000, {1, 9, 2, 3, 16, 4}}, {7, {-1, 0, 0, 0, 255, -2}}};
  EXPECT_EQ(harass_trace_texts(harass, 3), (std::vector<std::string>{"3:1000:1:2:3:0x10:4", "4:7:-1:0:0:0xff:-2"}));
  const std::vector<HarassGroupTraceEntry> groups = {{18446744073709551615ull, {1, 2, 3, -4, -1}}};
  EXPECT_EQ(harass_group_trace_texts(groups, 0), (std::vector<std::string>{"0:18446744073709551615:1:2:3:-4:0xffff"}));
  const std::vector<SuicideTraceEntry> suicide = {{1, -2, 3, 4}};
  EXPECT_EQ(suicide_trace_texts(suicide, 10), (std::vector<std::string>{"10:1:-2:3:4"}));
  const std::vector<ConstructionTraceEntry> construction = {{-5, 700}};
  EXPECT_EQ(construction_trace_texts(construction), (std::vector<std::string>{"-5,700"}));
}

}  // namespace
}  // namespace tamarack::sim
