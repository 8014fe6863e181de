#include "tamarack/client/enhancement_pack.hpp"

#include "captured_log.hpp"
#include "tamarack/common/file_access.hpp"
#include "tamarack/tag/archive.hpp"
#include "tamarack/testing/tag_archive_builder.hpp"
#include "tamarack/testing/temp_dir.hpp"

#include <gtest/gtest.h>

namespace tamarack::client {
namespace {

using tamarack::testing::MonolithBuilder;

std::vector<std::uint8_t> pack(std::string description, std::uint32_t checksum) {
  return MonolithBuilder().description(std::move(description)).checksum(checksum).bytes();
}

const auto any_pack = [](const tag::PluginCandidate&) { return true; };

struct PackFolder {
  tamarack::testing::TempDir dir;
  common::DiskFileAccess provider{dir.path().string()};
  std::string folder = (dir / "packs").string();
  PackFolder() { dir.make_dir("packs"); }
};

TEST(EnhancementPack, TheLastListedPackIsNamed) {
  PackFolder f;
  f.dir.write("packs/a pack", pack("first", 1));
  f.dir.write("packs/c pack", pack("third \xff", 0x12345678));
  f.dir.write("packs/b pack", pack("second", 2));
  f.dir.write_text("packs/z notes.txt", "not an archive");
  EXPECT_EQ(current_enhancement_pack(f.folder, any_pack, f.provider),
            (EnhancementPackRef{"c pack", "third \xef\xbf\xbd", 0x12345678}));
  const auto not_c = [](const tag::PluginCandidate& c) { return c.name != "c pack"; };
  EXPECT_EQ(current_enhancement_pack(f.folder, not_c, f.provider), (EnhancementPackRef{"b pack", "second", 2}));
  const auto none = [](const tag::PluginCandidate&) { return false; };
  EXPECT_EQ(current_enhancement_pack(f.folder, none, f.provider), std::nullopt);
}

TEST(EnhancementPack, ADescriptionWithoutAZeroByteKeepsAll64Bytes) {
  PackFolder f;
  const std::string full(64, 'd');
  f.dir.write("packs/full", pack(full, 7));
  const auto ref = current_enhancement_pack(f.folder, any_pack, f.provider);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->description, full);
}

TEST(EnhancementPack, NothingWhenNoneIsListedOrTheLastDoesNotOpen) {
  PackFolder f;
  EXPECT_EQ(current_enhancement_pack(f.folder, any_pack, f.provider), std::nullopt);
  EXPECT_EQ(current_enhancement_pack((f.dir / "missing").string(), any_pack, f.provider), std::nullopt);
  f.dir.write("packs/a good", pack("good", 1));
  // A header that promises tags the file does not hold: listed, but it does not open.
  std::vector<std::uint8_t> broken = pack("broken", 2);
  broken[102] = 0;
  broken[103] = 9;
  f.dir.write("packs/b broken", broken);
  EXPECT_EQ(current_enhancement_pack(f.folder, any_pack, f.provider), std::nullopt);
}

TEST(EnhancementPack, LoadLogsAndSharesTheArchive) {
  testing::capture_log();
  (void)testing::take_log();
  PackFolder f;
  const std::string path = f.dir.write("packs/p", pack("p", 3)).string();
  const auto archive = load_enhancement_pack(f.provider, path);
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->header().checksum, 3U);
  EXPECT_EQ(testing::log_count("Loaded enhancement pack '" + path + "'"), 1U);

  const std::string missing = (f.dir / "packs/missing").string();
  EXPECT_EQ(load_enhancement_pack(f.provider, missing), nullptr);
  EXPECT_EQ(testing::log_count("Enhancement pack " + missing + ": I/O error: No such file or directory (os error 2)"), 1U);
}

}  // namespace
}  // namespace tamarack::client
