#include "tamarack/conf/env_switches.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tamarack/testing/fake_env.hpp"

namespace tamarack::conf {
namespace {

using testing::fake_env;

TEST(EnvSwitches, EachReadsItsVariableAsTheRulesSay) {
  EXPECT_EQ(kel_sight(fake_env({})), KelSight::Computed);
  EXPECT_EQ(kel_sight(fake_env({{"G2_KEL_SIGHT", "all"}})), KelSight::All);
  EXPECT_EQ(kel_sight(fake_env({{"G2_KEL_SIGHT", "off"}})), KelSight::Off);
  EXPECT_EQ(kel_sight(fake_env({{"G2_KEL_SIGHT", "ALL"}})), KelSight::Computed);
  EXPECT_EQ(kel_sight(fake_env({{"G2_KEL_SIGHT", "all\xFF"}})), KelSight::Computed);

  EXPECT_TRUE(kel_glide(fake_env({})));
  EXPECT_TRUE(kel_glide(fake_env({{"G2_KEL_GLIDE", "false"}})));
  EXPECT_TRUE(kel_glide(fake_env({{"G2_KEL_GLIDE", ""}})));
  EXPECT_FALSE(kel_glide(fake_env({{"G2_KEL_GLIDE", "0"}})));

  EXPECT_FALSE(kel_sound_log(fake_env({})));
  EXPECT_TRUE(kel_sound_log(fake_env({{"G2_KEL_SOUND_LOG", ""}})));
  EXPECT_TRUE(kel_sound_log(fake_env({{"G2_KEL_SOUND_LOG", "\xFF"}})));

  EXPECT_EQ(minimap_dump_folder(fake_env({})), std::nullopt);
  EXPECT_EQ(minimap_dump_folder(fake_env({{"GALD2_MINIMAP_DUMP", "/tmp/dump"}})), std::filesystem::path("/tmp/dump"));
  EXPECT_EQ(minimap_dump_folder(fake_env({{"GALD2_MINIMAP_DUMP", "/tmp/\xFF"}})), std::nullopt);
}

// Each test runs in a process of its own, so this one may change the process's environment.
TEST(EnvSwitches, TheProcessValueIsReadOnce) {
  const auto first = minimap_dump_folder();
  const bool glide = kel_glide();
  ::setenv("GALD2_MINIMAP_DUMP", "/elsewhere/after/the/first/read", 1);
  ::setenv("G2_KEL_GLIDE", glide ? "0" : "1", 1);
  EXPECT_EQ(minimap_dump_folder(), first);
  EXPECT_EQ(kel_glide(), glide);
}

}  // namespace
}  // namespace tamarack::conf
