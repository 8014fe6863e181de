#include "tamarack/common/data_dirs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "tamarack/testing/fake_env.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::common {
namespace {

namespace fs = std::filesystem;
using testing::fake_env;
using testing::FakeEnvVars;
using testing::TempDir;

// A search over a temporary executable folder and working folder, with no variable set, no
// override and a Proton search that counts how often it is asked.
struct SearchFixture : ::testing::Test {
  TempDir exe;
  TempDir work;
  int proton_calls = 0;
  std::optional<fs::path> proton_answer;

  DataDirSearch search(FakeEnvVars vars = {}, std::optional<fs::path> override_dir = {}) {
    return DataDirSearch{fake_env(std::move(vars)), std::move(override_dir), exe.path(), work.path(), [this] {
                           ++proton_calls;
                           return proton_answer;
                         }};
  }
};

using BaseGameSearch = SearchFixture;

TEST_F(BaseGameSearch, AVariableSetEvenToEmptyWinsOverTheOverride) {
  exe.make_dir("tags");
  EXPECT_EQ(find_gald2_data_dir(search({{"GALD2_DATA_DIR", ""}}, "/override")), fs::path());
  EXPECT_EQ(find_gald2_data_dir(search({{"GALD2_DATA_DIR", "/env"}}, "/override")), fs::path("/env"));
  EXPECT_EQ(find_gald2_data_dir(search({}, "/override")), fs::path("/override"));
}

TEST_F(BaseGameSearch, ExecutableFolderThenWorkingFolderThenItsDataFolder) {
  EXPECT_EQ(find_gald2_data_dir(search()), fs::path());
  exe.make_dir("data/tags");
  EXPECT_EQ(find_gald2_data_dir(search()), exe.path() / "data");
  work.make_dir("tags");
  EXPECT_EQ(find_gald2_data_dir(search()), fs::path());
  exe.make_dir("tags");
  EXPECT_EQ(find_gald2_data_dir(search()), exe.path());
}

TEST_F(BaseGameSearch, AnUnknownExecutableFolderGivesTheWorkingFolder) {
  exe.make_dir("data/tags");
  DataDirSearch s = search();
  s.exe_dir.reset();
  EXPECT_EQ(find_gald2_data_dir(s), fs::path());
}

using FirstGameSearch = SearchFixture;

TEST_F(FirstGameSearch, AnArchiveInTheExecutablesTagsFolderMakesItTheDataFolder) {
  exe.write_text("tags/small.tag", "");
  exe.make_dir("Gald_KEL/tags");
  EXPECT_EQ(find_kel_data_dir(search()), exe.path() / "Gald_KEL");
  exe.write_text("tags/TAGS.GOR", "");
  EXPECT_EQ(find_kel_data_dir(search()), exe.path());
  EXPECT_EQ(proton_calls, 0);
}

TEST_F(FirstGameSearch, AFolderNamedLikeAnArchiveCountsToo) {
  exe.make_dir("tags/maps.Gor");
  EXPECT_EQ(find_kel_data_dir(search()), exe.path());
}

TEST_F(FirstGameSearch, ProtonThenTheDefaultFolderName) {
  EXPECT_EQ(find_kel_data_dir(search()), fs::path("Gald_KEL"));
  proton_answer = "/prefix/Gald_KEL";
  EXPECT_EQ(find_kel_data_dir(search()), fs::path("/prefix/Gald_KEL"));
  EXPECT_EQ(find_kel_data_dir(search({}, "/chosen")), fs::path("/chosen"));
  EXPECT_EQ(find_kel_data_dir(search({{"KEL_DATA_DIR", ""}}, "/chosen")), fs::path());
  EXPECT_EQ(proton_calls, 2);
}

// A listing whose first entry fails to read, then the folder's real entries.
FolderListing listing_with_a_failed_entry(const fs::path& folder) {
  FolderListing entries = list_folder(folder);
  if (entries) entries->insert(entries->begin(), std::unexpected(std::make_error_code(std::errc::io_error)));
  return entries;
}

TEST_F(FirstGameSearch, AnEntryThatFailsToReadIsPassedOver) {
  exe.write_text("tags/TAGS.GOR", "");
  DataDirSearch s = search();
  s.lister = listing_with_a_failed_entry;
  EXPECT_EQ(find_kel_data_dir(s), exe.path());
}

TEST(ListFolder, EntriesAsPathsOrTheFoldersError) {
  TempDir dir;
  dir.write_text("a.gor", "");
  dir.make_dir("sub");
  auto entries = list_folder(dir.path());
  ASSERT_TRUE(entries);
  std::vector<fs::path> paths;
  for (const FolderEntry& entry : *entries) paths.push_back(entry.value());
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<fs::path>{dir / "a.gor", dir / "sub"}));
  EXPECT_EQ(list_folder(dir / "missing").error(), std::make_error_code(std::errc::no_such_file_or_directory));
}

using ThirdGameSearch = SearchFixture;

TEST_F(ThirdGameSearch, NeedsTheSmallTagFile) {
  exe.make_dir("tags");
  exe.make_dir("Gald III - The Stag Era/tags/small.tag");
  EXPECT_EQ(find_gald3_data_dir(search()), fs::path("Gald III - The Stag Era"));
  fs::remove_all(exe.path() / "Gald III - The Stag Era");
  exe.write_text("Gald III - The Stag Era/tags/small.tag", "");
  EXPECT_EQ(find_gald3_data_dir(search()), exe.path() / "Gald III - The Stag Era");
  exe.write_text("tags/small.tag", "");
  EXPECT_EQ(find_gald3_data_dir(search()), exe.path());
  EXPECT_EQ(find_gald3_data_dir(search({{"GALD3_DATA_DIR", "/g3"}})), fs::path("/g3"));
}

TEST(ProtonSearch, PrefixesAreTriedInByteOrder) {
  TempDir home;
  const std::string compat = ".local/share/Steam/steamapps/compatdata/";
  const std::string install = "/pfx/drive_c/Program Files (x86)/Gald_KEL/tags";
  home.make_dir(compat + "90" + install);
  home.write_text(compat + "readme.txt", "a file among the prefixes");
  const auto env = fake_env({{"HOME", home.path().string()}});
  const fs::path root = home.path() / compat;
  EXPECT_EQ(find_in_proton_prefixes(env, "Gald_KEL"), root / "90/pfx/drive_c/Program Files (x86)/Gald_KEL");
  home.make_dir(compat + "100" + install);
  EXPECT_EQ(find_in_proton_prefixes(env, "Gald_KEL"), root / "100/pfx/drive_c/Program Files (x86)/Gald_KEL");
  EXPECT_EQ(find_in_proton_prefixes(env, kGald3ProtonInstall), std::nullopt);
  EXPECT_EQ(find_in_proton_prefixes(env, "Gald_KEL", listing_with_a_failed_entry),
            root / "100/pfx/drive_c/Program Files (x86)/Gald_KEL");
  EXPECT_EQ(find_in_proton_prefixes(fake_env({}), "Gald_KEL"), std::nullopt);
  EXPECT_EQ(find_in_proton_prefixes(fake_env({{"HOME", "/no/such/home"}}), "Gald_KEL"), std::nullopt);
}

TEST(DataDirOverrides, ReadersSeeWholeUpdates) {
  std::atomic<int> torn = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        const DataDirOverrides seen = data_dir_overrides();
        if (seen.gald2.has_value() != seen.kel.has_value()) ++torn;
        if (seen.gald2 && seen.gald2->filename() != seen.kel->filename()) ++torn;
      }
    });
  }
  threads.emplace_back([] {
    for (int i = 0; i < 300; ++i) {
      set_data_dir_overrides(fs::path("/a") / std::to_string(i), fs::path("/b") / std::to_string(i));
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn, 0);

  set_gald3_data_dir_override(fs::path("/g3"));
  EXPECT_EQ(gald3_data_dir_override(), fs::path("/g3"));
  if (std::getenv("GALD2_DATA_DIR") == nullptr) {
    set_data_dir_overrides(fs::path("/chosen/gald2"), std::nullopt);
    EXPECT_EQ(gald2_data_dir(), fs::path("/chosen/gald2"));
  }
  if (std::getenv("GALD3_DATA_DIR") == nullptr) {
    EXPECT_EQ(gald3_data_dir(), fs::path("/g3"));
  }
  set_data_dir_overrides(std::nullopt, std::nullopt);
  set_gald3_data_dir_override(std::nullopt);
  EXPECT_EQ(data_dir_overrides().gald2, std::nullopt);
}

}  // namespace
}  // namespace tamarack::common
