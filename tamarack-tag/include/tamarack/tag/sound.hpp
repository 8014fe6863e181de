#pragma once
// Sound tags (`soun`) with their IMA4 ADPCM permutations, ambient sounds (`amso`) and the first
// game's `soun` and `text` readers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

// The sample values A to D are carried under the letters the format gives them: nothing reads a
// meaning into them.
struct SoundPermutation {
  std::string name;
  // Exactly packet_count * 34 bytes of QuickTime IMA4 packets.
  std::vector<std::uint8_t> packets;
  std::uint32_t sample_value_a = 0;
  std::uint32_t sample_value_b = 0;
  std::uint32_t packet_count = 0;
  std::uint16_t sample_value_c = 0;
  std::uint16_t sample_value_d = 0;
  // Below 2 is mono, 2 or more stereo.
  std::uint16_t channel_count = 0;
  std::uint16_t permutation_value = 0;
  std::uint16_t skip_threshold = 0;

  friend bool operator==(const SoundPermutation&, const SoundPermutation&) = default;
};

// The eight 16-bit values of tag bytes 4-19, as the sound manager uses them. Values 3 and 8 are
// named by their place in the list: nothing gives them a meaning.
struct SoundHeaderValues {
  // Read as signed and clamped to 0..3: one of four distance-attenuation curves.
  std::uint16_t loudness = 0;
  // A play goes ahead only when a random 16-bit draw is at most this.
  std::uint16_t play_chance = 0;
  std::uint16_t value_3 = 0;
  std::uint16_t pitch = 0;
  std::uint16_t pitch_variation = 0;
  std::uint16_t volume = 0;
  std::uint16_t volume_variation = 0;
  std::uint16_t value_8 = 0;

  friend bool operator==(const SoundHeaderValues&, const SoundHeaderValues&) = default;
};

struct SoundTag {
  std::vector<SoundPermutation> permutations;
  std::uint32_t flags = 0;
  SoundHeaderValues header_values;
  std::optional<common::TagId> linked_tag;

  friend bool operator==(const SoundTag&, const SoundTag&) = default;
};

struct PermutationPcm {
  // Interleaved left/right for stereo.
  std::vector<std::int16_t> samples;
  std::uint32_t sample_rate = 22050;
  std::uint16_t channel_count = 1;
};

struct AmbientSoundTag {
  std::uint32_t header_word = 0;
  // The first two name `soun` tags.
  std::array<std::optional<common::TagId>, 6> tag_ids{};
  std::int16_t inner_distance = 0;
  std::int16_t outer_distance = 0;
  std::array<std::uint16_t, 2> further_values{};
  std::uint16_t last_value = 0;

  friend bool operator==(const AmbientSoundTag&, const AmbientSoundTag&) = default;
};

inline constexpr std::size_t kImaPacketBytes = 34;
inline constexpr std::size_t kImaPacketSamples = 64;
inline constexpr std::uint32_t kSoundSampleRate = 22050;

common::CommonResult<SoundTag> sound_tag_decode(std::span<const std::uint8_t> bytes);

// Never fails: a trailing partial packet (or unpaired stereo packet) is simply not decoded.
PermutationPcm sound_permutation_decode(const SoundPermutation& permutation);

// None when `index` is not below the number of permutations.
std::optional<PermutationPcm> sound_permutation_pcm(const SoundTag& sound, std::size_t index);

// Which permutation a playing sound last chose, and which of the first 31 it has played in the
// current cycle.
struct PermutationChoice {
  bool chosen = false;
  std::uint64_t index = 0;
  std::uint32_t played = 0;

  friend bool operator==(const PermutationChoice&, const PermutationChoice&) = default;
};

// Decides by the sound's play chance whether it plays, then picks a permutation not yet played
// in this cycle that does not refuse by its skip threshold. Draws from `random_state` with the
// engine's linear congruential step. Nothing when the sound does not play.
std::optional<std::size_t> choose_sound_permutation(const SoundTag& sound, PermutationChoice& choice,
                                                    std::uint32_t& random_state) noexcept;

common::CommonResult<AmbientSoundTag> ambient_sound_decode(std::span<const std::uint8_t> bytes);

// The first game's readers know version 1 only.
common::CommonResult<SoundTag> kel_sound_tag_decode(common::TagId tag_id, std::uint16_t version,
                                                    std::span<const std::uint8_t> bytes);
// The bytes before the first zero byte, undecoded.
common::CommonResult<std::vector<std::uint8_t>> kel_text_tag_read(common::TagId tag_id, std::uint16_t version,
                                                                  std::span<const std::uint8_t> bytes);

}  // namespace tamarack::tag
