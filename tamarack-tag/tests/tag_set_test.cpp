#include "tamarack/tag/tag_set.hpp"

#include <gtest/gtest.h>

#include "archive_fixtures.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::tag {
namespace {

using fixtures::ByteVec;
using fixtures::make_tag;
using fixtures::open_bytes;
using testing::MonolithBuilder;

constexpr FourCC kSetMesh = FourCC("mesh");
constexpr FourCC kSetUnit = FourCC("unit");
constexpr FourCC kSetKey = FourCC("kkkk");

ArchiveRef shared(TagArchive archive) { return std::make_shared<const TagArchive>(std::move(archive)); }

// An archive of the given (class, id, data) tags; a tag whose data is "BROKEN" gets a row that
// points past the end of the file.
ArchiveRef archive_of(std::initializer_list<std::tuple<std::string, std::string, std::string>> tags) {
  MonolithBuilder builder;
  std::vector<std::size_t> broken;
  std::size_t row = 0;
  for (const auto& [type, id, data] : tags) {
    if (data == "BROKEN") broken.push_back(row);
    builder.tag(make_tag(type, id, data));
    ++row;
  }
  testing::ByteBuilder bytes;
  bytes.raw(builder.bytes());
  for (std::size_t k : broken) bytes.set_u32(MonolithBuilder::row_offset(0, k) + 44, 0x00FFFFFF);
  return shared(open_bytes(bytes.bytes()));
}

std::string text(const std::optional<ByteVec>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
}

TEST(TagSet, AnEmptySetFindsNothing) {
  const TagSet set;
  const TagSetRefs refs = TagSetRefs::from(set);
  EXPECT_FALSE(tag_set_find(set, kSetMesh, kSetKey));
  EXPECT_FALSE(tag_set_find_near(set, kSetMesh, kSetKey, {kSetMesh, kSetKey}));
  EXPECT_FALSE(tag_set_refs_find(refs, kSetMesh, kSetKey));
  EXPECT_FALSE(tag_set_refs_read(refs, kSetMesh, kSetKey));
  EXPECT_FALSE(tag_set_refs_load_entry(refs, kSetKey));
  EXPECT_FALSE(tag_set_refs_collection_word(refs, kSetKey));
  EXPECT_FALSE(tag_set_refs_mesh_summary(refs, kSetKey));
}

TEST(TagSet, TheNewestReadableCopyWinsButRefsReadsStopAtTheNewest) {
  const TagSet set{{archive_of({{"mesh", "kkkk", "one"}}), archive_of({{"unit", "kkkk", "two"}}),
                    archive_of({{"mesh", "kkkk", "three"}})}};
  EXPECT_EQ(text(tag_set_find(set, kSetMesh, kSetKey)), "three");
  EXPECT_EQ(text(tag_set_find(set, kSetUnit, kSetKey)), "two");
  EXPECT_EQ(text(tag_set_refs_read(TagSetRefs::from(set), kSetMesh, kSetKey)), "three");

  const TagSet damaged{{archive_of({{"mesh", "kkkk", "one"}}), archive_of({{"unit", "kkkk", "two"}}),
                        archive_of({{"mesh", "kkkk", "BROKEN"}})}};
  const TagSetRefs refs = TagSetRefs::from(damaged);
  EXPECT_EQ(text(tag_set_find(damaged, kSetMesh, kSetKey)), "one");
  EXPECT_EQ(text(tag_set_refs_read(refs, kSetMesh, kSetKey)), "(none)");
  EXPECT_TRUE(tag_set_refs_find(refs, kSetMesh, kSetKey));
  EXPECT_FALSE(tag_set_refs_find(refs, kSetMesh, FourCC("zzzz")));
}

TEST(TagSet, NearLookupsPreferTheArchiveHoldingTheAnchor) {
  const TagKey anchor{FourCC("dlog"), FourCC("d001")};
  const ArchiveRef one = archive_of({{"stli", "s001", "one"}});
  const ArchiveRef two = archive_of({{"dlog", "d001", "anchor"}, {"stli", "s001", "two"}});
  const ArchiveRef three = archive_of({{"stli", "s001", "three"}});
  const ArchiveRef two_without = archive_of({{"dlog", "d001", "anchor"}});
  const ArchiveRef two_broken = archive_of({{"dlog", "d001", "anchor"}, {"stli", "s001", "BROKEN"}});
  const ArchiveRef older_anchor = archive_of({{"dlog", "d001", "anchor"}, {"stli", "s001", "older"}});
  struct Case {
    TagSet set;
    TagKey anchor;
    std::string expected;
  };
  const Case cases[] = {
      {{{one, two, three}}, anchor, "two"},
      {{{one, two_without, three}}, anchor, "three"},
      {{{one, two_broken, three}}, anchor, "three"},
      {{{one, three}}, anchor, "three"},
      // Only the newest archive holding the anchor is tried in the first pass.
      {{{older_anchor, two_without}}, anchor, "older"},
      {{{older_anchor, two_without, three}}, anchor, "three"},
      {{{one, two, three}}, {FourCC("dlog"), FourCC("none")}, "three"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(tag_set_find_near(c.set, FourCC("stli"), FourCC("s001"), c.anchor)), c.expected);
  }
}

TEST(TagSetRefs, PrefixReadsOfMapsAndCollections) {
  const std::string word_tag = std::string(128, 'c') + "\x01\x02\x03\x04";
  const TagSetRefs refs{{archive_of({{".256", "c132", word_tag},
                                     {".256", "c131", word_tag.substr(0, 131)},
                                     {".256", "cnew", word_tag},
                                     {"mesh", "m300", std::string(300, 'm')},
                                     {"mesh", "m2kk", std::string(2000, 'm')}}),
                         archive_of({{".256", "cnew", "short"}})}};
  EXPECT_EQ(tag_set_refs_collection_word(refs, FourCC("c132")), 0x01020304u);
  EXPECT_EQ(tag_set_refs_collection_word(refs, FourCC("c131")), std::nullopt);
  // The newest copy decides, even when an older one would give a word.
  EXPECT_EQ(tag_set_refs_collection_word(refs, FourCC("cnew")), std::nullopt);
  EXPECT_EQ(tag_set_refs_load_entry(refs, FourCC("m300"))->size(), 300u);
  EXPECT_EQ(tag_set_refs_load_entry(refs, FourCC("m2kk"))->size(), 1024u);
  EXPECT_FALSE(tag_set_refs_load_entry(refs, FourCC("c132")));
}

TEST(TagSetRefs, MeshSummaryReadsTheHeaderWordsAndOptionalIds) {
  testing::ByteBuilder header;
  header.zeros(1024)
      .set_u32(76, 0x00800001)
      .set_u32(548, 42)
      .set_u32(140, FourCC("aaaa").be())
      .set_u32(144, 0xFFFFFFFF)
      .set_u32(148, 0)
      .set_u32(156, FourCC("bbbb").be())
      .set_u32(160, 1)
      .set_u32(176, FourCC("cccc").be())
      .set_u32(252, FourCC("dddd").be())
      .set_u32(256, FourCC("eeee").be())
      .set_u32(260, FourCC("ffff").be())
      .set_u32(264, FourCC("gggg").be())
      .set_u32(492, FourCC("hhhh").be());
  ByteVec whole = header.bytes();
  whole.resize(1500, 9);
  testing::TestTag mesh = make_tag("mesh", "m001", "");
  mesh.data = whole;
  mesh.byte_3 = 0x5A;
  testing::TestTag short_mesh = make_tag("mesh", "m002", "");
  short_mesh.data = ByteVec(whole.begin(), whole.begin() + 1023);
  const TagSetRefs refs{{shared(open_bytes(MonolithBuilder().tag(mesh).tag(short_mesh).bytes()))}};

  const auto summary = tag_set_refs_mesh_summary(refs, FourCC("m001"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->second, 0x5A);
  EXPECT_EQ(summary->first.flags, 0x00800001u);
  EXPECT_EQ(summary->first.word_548, 42u);
  const std::array<std::optional<TagId>, 11> ids = {FourCC("aaaa"), std::nullopt,  std::nullopt,  FourCC("bbbb"),
                                                    FourCC::from_be(1), FourCC("cccc"), FourCC("dddd"), FourCC("eeee"),
                                                    FourCC("ffff"), FourCC("gggg"), FourCC("hhhh")};
  EXPECT_EQ(summary->first.tag_ids, ids);
  EXPECT_FALSE(tag_set_refs_mesh_summary(refs, FourCC("m002")));
  EXPECT_FALSE(tag_set_refs_mesh_summary(refs, FourCC("m003")));
}

TEST(ArchivesOpenPaths, UnreadablePathsAreLeftOutInOrder) {
  testing::TempDir dir;
  const auto a = dir.write("a", MonolithBuilder().tag(make_tag("mesh", "kkkk", "from a")).bytes());
  const auto b = dir.write("b", testing::GorBuilder().tag(make_tag("mesh", "kkkk", "from b")).bytes());
  const auto junk = dir.write("junk", ByteVec(300, 1));
  dir.make_dir("folder");
  const TagSet set = archives_open_paths({b.string(), junk.string(), (dir / "missing").string(),
                                          (dir / "folder").string(), a.string()});
  ASSERT_EQ(set.archives.size(), 2u);
  EXPECT_EQ(set.archives[0]->origin(), ArchiveOrigin::Gor);
  EXPECT_EQ(text(tag_set_find(set, kSetMesh, kSetKey)), "from a");
  EXPECT_TRUE(archives_open_paths({}).archives.empty());
}

}  // namespace
}  // namespace tamarack::tag
