// The choice of a permutation when a sound plays: the play chance, cycles over the permutations
// and each permutation's chance to refuse.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "tamarack/tag/sound.hpp"

namespace tamarack::tag {
namespace {

// The engine's generator, for reading off which draws a seed gives.
std::uint32_t step(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 16;
}

std::vector<std::uint32_t> draws(std::uint32_t state, std::size_t count) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(step(state));
  return out;
}

// The first seed whose draws meet `wanted`.
std::uint32_t seed_where(std::size_t count, const std::function<bool(const std::vector<std::uint32_t>&)>& wanted) {
  for (std::uint32_t seed = 0;; ++seed) {
    if (wanted(draws(seed, count))) return seed;
  }
}

SoundTag sound(std::uint16_t play_chance, std::vector<std::uint16_t> skips) {
  SoundTag s;
  s.header_values.play_chance = play_chance;
  for (const std::uint16_t skip : skips) {
    SoundPermutation p;
    p.skip_threshold = skip;
    s.permutations.push_back(p);
  }
  return s;
}

TEST(SoundChoice, PlayChance) {
  // Chance 0 plays only on a draw of 0: the seed with that first draw, and the next one's.
  const std::uint32_t zero = seed_where(1, [](const auto& d) { return d[0] == 0; });
  PermutationChoice choice;
  std::uint32_t state = zero;
  EXPECT_EQ(choose_sound_permutation(sound(0, {0}), choice, state), 0u);
  state = zero + 1;
  const std::uint32_t before = state;
  EXPECT_EQ(choose_sound_permutation(sound(0, {0}), choice, state), std::nullopt);
  std::uint32_t once = before;
  step(once);
  EXPECT_EQ(state, once);  // one draw for a sound that does not play
  // Chance 65535 always plays.
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    state = seed * 7919u;
    EXPECT_TRUE(choose_sound_permutation(sound(65535, {0, 0}), choice, state));
  }
  // Without permutations nothing plays, after the play draw.
  state = 5;
  EXPECT_EQ(choose_sound_permutation(sound(65535, {}), choice, state), std::nullopt);
  EXPECT_EQ(state, 5u * 1664525u + 1013904223u);
}

TEST(SoundChoice, OnePermutationAlwaysPlaysAndEveryCallStartsACycle) {
  PermutationChoice choice;
  std::uint32_t state = 99;
  for (int call = 0; call < 5; ++call) {
    const std::uint32_t before = state;
    EXPECT_EQ(choose_sound_permutation(sound(65535, {0}), choice, state), 0u);
    EXPECT_EQ(choice, (PermutationChoice{true, 0, 1}));
    // Play draw, index draw and the permutation's own draw.
    std::uint32_t three = before;
    for (int i = 0; i < 3; ++i) step(three);
    EXPECT_EQ(state, three);
  }
}

TEST(SoundChoice, ACycleVisitsEveryTrackedPermutationOnce) {
  // 40 permutations: only the first 31 are ever chosen, each once a cycle.
  const SoundTag s = sound(65535, std::vector<std::uint16_t>(40, 0));
  PermutationChoice choice;
  std::uint32_t state = 12345;
  for (int cycle = 0; cycle < 3; ++cycle) {
    std::set<std::size_t> seen;
    for (int call = 0; call < 31; ++call) {
      const auto index = choose_sound_permutation(s, choice, state);
      ASSERT_TRUE(index);
      EXPECT_LT(*index, 31u);
      seen.insert(*index);
    }
    EXPECT_EQ(seen.size(), 31u) << cycle;
    EXPECT_EQ(choice.played, 0x7FFFFFFFu);
  }
}

TEST(SoundChoice, RefusalsStepBackToThePreviousPermutation) {
  // Three permutations, the middle one always refusing (a draw is never above 65535 but for
  // 65535 itself): index 1 drawn, refused, then 0 tried and accepted.
  const SoundTag s = sound(65535, {0, 65535, 0});
  const std::uint32_t seed = seed_where(3, [](const auto& d) { return d[1] % 3 == 1 && d[2] != 65535; });
  PermutationChoice choice;
  std::uint32_t state = seed;
  EXPECT_EQ(choose_sound_permutation(s, choice, state), 0u);
  EXPECT_EQ(choice, (PermutationChoice{true, 0, 0b011}));
  std::uint32_t four = seed;
  for (int i = 0; i < 4; ++i) step(four);
  EXPECT_EQ(state, four);  // play, index, permutation 1 refusing, permutation 0 accepting

  // Drawn 0 while 0 has played: step back to 2, the only one left.
  const std::uint32_t again = seed_where(2, [](const auto& d) { return d[1] % 3 == 0; });
  state = again;
  EXPECT_EQ(choose_sound_permutation(s, choice, state), 2u);
  EXPECT_EQ(choice.played, 0b111u);
}

TEST(SoundChoice, WhenEveryPermutationRefusesTheLastStepBackIsTheResult) {
  const SoundTag s = sound(65535, {65535, 65535, 65535});
  const std::uint32_t seed = seed_where(5, [](const auto& d) {
    return d[1] % 3 == 2 && d[2] != 65535 && d[3] != 65535 && d[4] != 65535;
  });
  PermutationChoice choice;
  std::uint32_t state = seed;
  // Tried 2, 1, 0, all refusing; the step back from 0 reaches 2 with all played.
  EXPECT_EQ(choose_sound_permutation(s, choice, state), 2u);
  EXPECT_EQ(choice.played, 0b111u);
  // The next call starts a new cycle: only the permutations it tries are marked played.
  const auto d = draws(state, 3);
  ASSERT_TRUE(choose_sound_permutation(s, choice, state));
  if (d[2] != 65535) {
    EXPECT_NE(choice.played, 1u << (d[1] % 3));  // the first one refused: others were tried
  }
  EXPECT_NE(choice.played & (1u << (d[1] % 3)), 0u);
}

TEST(SoundChoice, StalePlayedBitsAreTrimmedToThePermutations) {
  PermutationChoice choice{true, 7, 0xFFFFFFFC};  // bits of permutations 2 and up only
  std::uint32_t state = seed_where(2, [](const auto& d) { return d[1] % 2 == 1; });
  EXPECT_EQ(choose_sound_permutation(sound(65535, {0, 0}), choice, state), 1u);
  EXPECT_EQ(choice.played, 0b10u);
}

}  // namespace
}  // namespace tamarack::tag
