#include "tamarack/tag/sound.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/core.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/mac_roman.hpp"
#include "tamarack/tag/kel_version.hpp"
#include "tamarack/tag/tag_ref.hpp"

namespace tamarack::tag {

using common::BeCursor;
using common::Bytes;
using common::CommonError;
using common::CommonResult;
using common::TagId;

namespace {

constexpr std::size_t kSoundHeaderBytes = 64;
constexpr std::size_t kPermutationEntryBytes = 32;
constexpr std::size_t kSampleHeaderBytes = 32;
constexpr std::size_t kPermutationNameBytes = 26;
constexpr std::size_t kAmbientBytes = 38;

constexpr std::array<std::int32_t, 89> kImaStepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr std::array<std::int32_t, 16> kImaIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr std::int32_t kMaxStepIndex = 88;

TagId read_tag_id(BeCursor& cursor) { return TagId::from_be(cursor.u32()); }

// `count` bytes of `data` from `offset`, or "soun {what} [{offset}..+{count}] exceeds tag size {size}".
CommonResult<Bytes> soun_slice(Bytes data, std::uint64_t offset, std::uint64_t count, std::string_view what) {
  if (auto slice = common::sub_bytes(data, offset, count)) return *slice;
  return std::unexpected(
      CommonError::tag_parse(fmt::format("soun {} [{}..+{}] exceeds tag size {}", what, offset, count, data.size())));
}

// Each packet starts afresh from its own header: the predictor in the upper nine bits, the step
// index in the lower seven.
void ima4_packet_decode(const std::uint8_t* packet, std::int16_t* out) noexcept {
  const std::uint16_t header = static_cast<std::uint16_t>((packet[0] << 8) | packet[1]);
  std::int32_t predictor = static_cast<std::int16_t>(header & 0xFF80u);
  std::int32_t index = std::min<std::int32_t>(header & 0x7F, kMaxStepIndex);
  for (std::size_t i = 0; i < kImaPacketSamples; ++i) {
    const std::uint8_t byte = packet[2 + i / 2];
    const std::uint8_t code = (i % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
    const std::int32_t step = kImaStepTable[static_cast<std::size_t>(index)];
    std::int32_t difference = step >> 3;
    if (code & 4) difference += step;
    if (code & 2) difference += step >> 1;
    if (code & 1) difference += step >> 2;
    if (code & 8) difference = -difference;
    predictor = std::clamp(predictor + difference, -32768, 32767);
    index = std::clamp(index + kImaIndexTable[code], 0, kMaxStepIndex);
    out[i] = static_cast<std::int16_t>(predictor);
  }
}

}  // namespace

CommonResult<SoundTag> sound_tag_decode(Bytes bytes) {
  if (bytes.size() < kSoundHeaderBytes) {
    return std::unexpected(CommonError::tag_parse(
        fmt::format("Sound data too short: expected >= {} bytes, got {}", kSoundHeaderBytes, bytes.size())));
  }
  SoundTag sound;
  BeCursor header(bytes);
  sound.flags = header.u32();
  SoundHeaderValues& values = sound.header_values;
  for (std::uint16_t* value : {&values.loudness, &values.play_chance, &values.value_3, &values.pitch,
                               &values.pitch_variation, &values.volume, &values.volume_variation, &values.value_8}) {
    *value = header.u16();
  }
  const std::uint32_t sample_offset = header.u32();
  const std::uint32_t sample_size = header.u32();
  sound.linked_tag = plain_tag_ref(read_tag_id(header));
  header.skip(4);
  const std::uint32_t count = header.u32();
  const std::uint32_t table_offset = header.u32();

  const std::uint64_t table_bytes = std::uint64_t{count} * kPermutationEntryBytes;
  auto table = soun_slice(bytes, table_offset, table_bytes, "permutation table");
  if (!table) return std::unexpected(std::move(table.error()));
  auto samples = soun_slice(bytes, sample_offset, sample_size, "sample data");
  if (!samples) return std::unexpected(std::move(samples.error()));
  if (table_bytes > samples->size()) {
    return std::unexpected(CommonError::tag_parse("soun sample data too short for its headers"));
  }

  // Both ranges are inside the tag, so the count is bounded by the tag's size here.
  sound.permutations.reserve(count);
  std::uint64_t position = std::uint64_t{count} * kSampleHeaderBytes;
  for (std::uint32_t i = 0; i < count; ++i) {
    SoundPermutation permutation;
    BeCursor entry(*table, std::uint64_t{i} * kPermutationEntryBytes);
    permutation.permutation_value = entry.u16();
    permutation.skip_threshold = entry.u16();
    entry.skip(2);
    permutation.name = common::mac_roman_field(entry.bytes(kPermutationNameBytes), kPermutationNameBytes);

    BeCursor sample(*samples, std::uint64_t{i} * kSampleHeaderBytes);
    permutation.sample_value_a = sample.u32();
    permutation.sample_value_c = sample.u16();
    permutation.sample_value_d = sample.u16();
    permutation.channel_count = sample.u16();
    sample.skip(2);
    permutation.sample_value_b = sample.u32();
    permutation.packet_count = sample.u32();

    const std::uint64_t packet_bytes = std::uint64_t{permutation.packet_count} * kImaPacketBytes;
    if (packet_bytes > UINT64_MAX - position) {
      return std::unexpected(
          CommonError::tag_parse(fmt::format("soun permutation '{}' packet offset overflow", permutation.name)));
    }
    auto packets = common::sub_bytes(*samples, position, packet_bytes);
    if (!packets) {
      return std::unexpected(CommonError::tag_parse(fmt::format("soun permutation '{}' packets [{}..+{}] exceed sample data size {}",
                                                                permutation.name, position, packet_bytes, samples->size())));
    }
    permutation.packets.assign(packets->begin(), packets->end());
    sound.permutations.push_back(std::move(permutation));
    position += packet_bytes;
  }
  return sound;
}

PermutationPcm sound_permutation_decode(const SoundPermutation& permutation) {
  PermutationPcm pcm;
  pcm.sample_rate = kSoundSampleRate;
  const std::size_t packet_total = permutation.packets.size() / kImaPacketBytes;
  const std::uint8_t* packets = permutation.packets.data();
  if (permutation.channel_count < 2) {
    pcm.channel_count = 1;
    pcm.samples.resize(packet_total * kImaPacketSamples);
    for (std::size_t p = 0; p < packet_total; ++p) {
      ima4_packet_decode(packets + p * kImaPacketBytes, pcm.samples.data() + p * kImaPacketSamples);
    }
    return pcm;
  }
  pcm.channel_count = 2;
  const std::size_t pairs = packet_total / 2;
  pcm.samples.resize(pairs * 2 * kImaPacketSamples);
  std::array<std::int16_t, kImaPacketSamples> left{};
  std::array<std::int16_t, kImaPacketSamples> right{};
  for (std::size_t p = 0; p < pairs; ++p) {
    ima4_packet_decode(packets + 2 * p * kImaPacketBytes, left.data());
    ima4_packet_decode(packets + (2 * p + 1) * kImaPacketBytes, right.data());
    std::int16_t* out = pcm.samples.data() + p * 2 * kImaPacketSamples;
    for (std::size_t i = 0; i < kImaPacketSamples; ++i) {
      out[2 * i] = left[i];
      out[2 * i + 1] = right[i];
    }
  }
  return pcm;
}

std::optional<PermutationPcm> sound_permutation_pcm(const SoundTag& sound, std::size_t index) {
  if (index >= sound.permutations.size()) return std::nullopt;
  return sound_permutation_decode(sound.permutations[index]);
}

CommonResult<AmbientSoundTag> ambient_sound_decode(Bytes bytes) {
  if (bytes.size() < kAmbientBytes) {
    return std::unexpected(CommonError::tag_parse(
        fmt::format("Ambient sound data too short: expected >= {} bytes, got {}", kAmbientBytes, bytes.size())));
  }
  AmbientSoundTag ambient;
  BeCursor cursor(bytes);
  ambient.header_word = cursor.u32();
  ambient.inner_distance = cursor.i16();
  ambient.outer_distance = cursor.i16();
  for (auto& value : ambient.further_values) value = cursor.u16();
  for (auto& id : ambient.tag_ids) id = plain_tag_ref(read_tag_id(cursor));
  ambient.last_value = cursor.u16();
  return ambient;
}

CommonResult<SoundTag> kel_sound_tag_decode(TagId tag_id, std::uint16_t version, Bytes bytes) {
  if (version != kKelTagVersion) return std::unexpected(kel_version_error("soun", tag_id, version));
  auto sound = sound_tag_decode(bytes);
  if (!sound) {
    return std::unexpected(CommonError::tag_parse(
        fmt::format("KEL soun '{}': {}", common::fourcc_display(tag_id), sound.error().to_string())));
  }
  return sound;
}

CommonResult<std::vector<std::uint8_t>> kel_text_tag_read(TagId tag_id, std::uint16_t version, Bytes bytes) {
  if (version != kKelTagVersion) return std::unexpected(kel_version_error("text", tag_id, version));
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return std::vector<std::uint8_t>(bytes.begin(), end);
}

namespace {

// The engine's generator step; a draw is the high half of the new state.
std::uint32_t next_draw(std::uint32_t& state) noexcept {
  state = state * 1664525u + 1013904223u;
  return state >> 16;
}

constexpr std::size_t kTrackedPermutations = 31;

}  // namespace

std::optional<std::size_t> choose_sound_permutation(const SoundTag& sound, PermutationChoice& choice,
                                                    std::uint32_t& random_state) noexcept {
  if (sound.header_values.play_chance < next_draw(random_state)) return std::nullopt;
  if (sound.permutations.empty()) return std::nullopt;
  const std::size_t n = std::min(sound.permutations.size(), kTrackedPermutations);
  const std::uint32_t all = (std::uint32_t{1} << n) - 1;
  std::uint32_t played = choice.played & all;
  std::size_t index = next_draw(random_state) % n;
  if (played == all) played = 0;  // every one has played: a new cycle
  for (;;) {
    const std::uint32_t bit = std::uint32_t{1} << index;
    if ((played & bit) == 0) {
      played |= bit;
      if (next_draw(random_state) >= sound.permutations[index].skip_threshold) break;
    }
    index = index == 0 ? n - 1 : index - 1;
    if (played == all) break;
  }
  choice.chosen = true;
  choice.index = index;
  choice.played = played;
  return index;
}

}  // namespace tamarack::tag

