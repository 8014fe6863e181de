#include "tamarack/sim/sim_tag_source.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "sim_tag_fixtures.hpp"
#include "tamarack/common/file_access.hpp"
#include "tamarack/tag/archive.hpp"
#include "tamarack/tag/tag_set.hpp"
#include "tamarack/testing/tag_archive_builder.hpp"

namespace tamarack::sim {
namespace {

using namespace fixtures;

TEST(MemoryTagSource, FetchesCopiesAndReplaces) {
  MemoryTagSource source;
  EXPECT_EQ(source.fetch(TagId("unit"), TagId("unt0")), std::nullopt);
  source.add(TagId("unit"), TagId("unt0"), {1, 2, 3});
  source.add(TagId("mons"), TagId("unt0"), {9});
  EXPECT_EQ(source.fetch(TagId("unit"), TagId("unt0")), (Bytes{1, 2, 3}));
  source.add(TagId("unit"), TagId("unt0"), {4});
  EXPECT_EQ(source.fetch(TagId("unit"), TagId("unt0")), (Bytes{4}));
  EXPECT_EQ(source.size(), 2u);
  EXPECT_TRUE(source.remove(TagId("unit"), TagId("unt0")));
  EXPECT_FALSE(source.remove(TagId("unit"), TagId("unt0")));
  EXPECT_EQ(source.fetch(TagId("unit"), TagId("unt0")), std::nullopt);
  EXPECT_EQ(source.fetch(TagId("mons"), TagId("unt0")), (Bytes{9}));
}

std::shared_ptr<const tag::TagArchive> archive_of(const std::vector<testing::TestTag>& tags, bool break_first = false) {
  testing::MonolithBuilder builder;
  for (const auto& t : tags) builder.tag(t);
  testing::ByteBuilder bytes;
  bytes.raw(builder.bytes());
  // A data size past the end of the file makes the first tag unreadable.
  if (break_first) bytes.set_u32(testing::MonolithBuilder::row_offset(0, 0) + 44, 0x00FFFFFF);
  auto archive = tag::archive_from_reader(std::make_unique<common::MemoryReadSeek>(bytes.bytes()));
  if (!archive) throw std::runtime_error(archive.error().to_string());
  return std::make_shared<const tag::TagArchive>(std::move(*archive));
}

testing::TestTag test_tag(std::string type, std::string id, Bytes data) {
  testing::TestTag t;
  t.type = std::move(type);
  t.id = std::move(id);
  t.data = std::move(data);
  t.name = t.type + ":" + t.id;
  return t;
}

TEST(ArchiveTagSource, TheNewestReadableCopyGivesTheBytes) {
  const auto older = archive_of({test_tag("unit", "unt0", {1}), test_tag("mons", "mon0", {2})});
  const auto newer = archive_of({test_tag("unit", "unt0", {3})});
  const auto broken = archive_of({test_tag("unit", "unt0", {4})}, true);
  const ArchiveTagSource source(tag::TagSet{{older, newer}});
  EXPECT_EQ(source.fetch(TagId("unit"), TagId("unt0")), (Bytes{3}));
  EXPECT_EQ(source.fetch(TagId("mons"), TagId("mon0")), (Bytes{2}));
  EXPECT_EQ(source.fetch(TagId("mons"), TagId("unt0")), std::nullopt);
  const ArchiveTagSource falls_back(tag::TagSet{{older, broken}});
  EXPECT_EQ(falls_back.fetch(TagId("unit"), TagId("unt0")), (Bytes{1}));
}

TEST(ReadWorldTag, AdjustsMonsterTagsOnly) {
  MemoryTagSource source;
  Bytes mons = monster_tag();
  mons[437] = 7;
  mons[408] = 1;
  source.add(TagId("mons"), TagId("mon0"), mons);
  source.add(TagId("unit"), TagId("mon0"), mons);
  const MonsTagSettings settings;
  const auto adjusted = read_world_tag(source, settings, TagId("mons"), TagId("mon0"));
  ASSERT_TRUE(adjusted);
  EXPECT_EQ(*adjusted, adjust_mons_tag(settings, mons));
  EXPECT_EQ((*adjusted)[437], 0);
  EXPECT_EQ((*adjusted)[408], 0);
  EXPECT_EQ(read_world_tag(source, settings, TagId("unit"), TagId("mon0")), mons);
  EXPECT_EQ(read_world_tag(source, settings, TagId("mons"), TagId("gone")), std::nullopt);
}

}  // namespace
}  // namespace tamarack::sim
