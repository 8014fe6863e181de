#include "tamarack/tag/sound.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fmt/core.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "tamarack/testing/temp_dir.hpp"
#include "result_text.hpp"

namespace tamarack::tag {
namespace {

using common::CommonError;
using common::TagId;
using testing::ByteBuilder;

struct PermutationSpec {
  std::string name = "perm";
  std::uint16_t channels = 1;
  std::vector<std::uint8_t> packets;
  // Defaults to the packets' length / 34.
  std::optional<std::uint32_t> packet_count;
};

// A soun tag: 64-byte header, the permutation table right after it, then the sample data.
std::vector<std::uint8_t> soun_tag(const std::vector<PermutationSpec>& perms, std::uint32_t linked = 0) {
  const std::uint32_t count = static_cast<std::uint32_t>(perms.size());
  const std::uint32_t table_offset = 64;
  const std::uint32_t sample_offset = table_offset + 32 * count;
  ByteBuilder samples;
  for (const auto& p : perms) {
    samples.u32(0xA0A0A0A0).u16(0xC0C0).u16(0xD0D0).u16(p.channels).zeros(2).u32(0xB0B0B0B0);
    samples.u32(p.packet_count.value_or(static_cast<std::uint32_t>(p.packets.size() / 34))).zeros(12);
  }
  for (const auto& p : perms) samples.raw(p.packets);

  ByteBuilder tag;
  tag.u32(0x0000000A);
  for (std::uint16_t v = 1; v <= 8; ++v) tag.u16(static_cast<std::uint16_t>(v * 0x101));
  tag.u32(sample_offset).u32(static_cast<std::uint32_t>(samples.size())).u32(linked).zeros(4);
  tag.u32(count).u32(table_offset).pad_to(64);
  std::uint16_t value = 100;
  for (const auto& p : perms) tag.u16(value++).u16(0x4000).zeros(2).field(p.name, 26);
  tag.raw(samples.bytes());
  return std::move(tag).bytes();
}

// A packet with a given header and all codes equal.
std::vector<std::uint8_t> packet(std::uint16_t header, std::uint8_t code_byte) {
  return ByteBuilder().u16(header).fill(code_byte, 32).bytes();
}

TEST(SoundTag, DecodesHeaderPermutationsAndPackets) {
  auto a = packet(0x0100, 0x00);
  auto b = packet(0x0200, 0x11);
  auto b2 = packet(0x0300, 0x22);
  std::vector<std::uint8_t> two(b);
  two.insert(two.end(), b2.begin(), b2.end());
  const auto bytes = soun_tag({{"first", 1, a}, {"second\xA5", 2, two}}, 0x61626364);
  auto sound = sound_tag_decode(bytes);
  ASSERT_TRUE(sound) << sound.error().to_string();
  EXPECT_EQ(sound->flags, 0x0Au);
  EXPECT_EQ(sound->header_values, (SoundHeaderValues{0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606, 0x0707, 0x0808}));
  EXPECT_EQ(sound->linked_tag, TagId("abcd"));
  ASSERT_EQ(sound->permutations.size(), 2u);
  const auto& p0 = sound->permutations[0];
  EXPECT_EQ(p0.name, "first");
  EXPECT_EQ(p0.packets, a);
  EXPECT_EQ(p0.packet_count, 1u);
  EXPECT_EQ(p0.permutation_value, 100);
  EXPECT_EQ(p0.skip_threshold, 0x4000);
  EXPECT_EQ(p0.sample_value_a, 0xA0A0A0A0u);
  EXPECT_EQ(p0.sample_value_b, 0xB0B0B0B0u);
  EXPECT_EQ(p0.sample_value_c, 0xC0C0);
  EXPECT_EQ(p0.sample_value_d, 0xD0D0);
  const auto& p1 = sound->permutations[1];
  EXPECT_EQ(p1.name, "second\u2022");  // Mac Roman 0xA5
  EXPECT_EQ(p1.channel_count, 2);
  EXPECT_EQ(p1.packets, two);
}

TEST(SoundTag, AbsentLinkedTagAndEmptySound) {
  for (std::uint32_t linked : {0u, 0xFFFFFFFFu}) {
    auto bytes = soun_tag({}, linked);
    ASSERT_EQ(bytes.size(), 64u);
    auto sound = sound_tag_decode(bytes);
    ASSERT_TRUE(sound);
    EXPECT_FALSE(sound->linked_tag);
    EXPECT_TRUE(sound->permutations.empty());
  }
}

TEST(SoundTag, NameFieldWithoutZeroByteIsWhole) {
  auto sound = sound_tag_decode(soun_tag({{std::string(30, 'n'), 1, {}}}));
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->permutations[0].name, std::string(26, 'n'));
}

TEST(SoundTag, Failures) {
  // Header 64 bytes, table 64..128, sample data at 128: two headers, then two 34-byte packets.
  const auto ok = soun_tag({{"p0", 1, packet(0, 0)}, {"p1", 1, packet(0, 0)}});
  ASSERT_EQ(ok.size(), 260u);
  ASSERT_TRUE(sound_tag_decode(ok));
  struct Patch {
    std::size_t at;
    std::uint32_t value;
  };
  struct Case {
    std::vector<Patch> patches;
    std::string message;
  };
  const Case cases[] = {
      {{{40, 260 - 63}}, "soun permutation table [197..+64] exceeds tag size 260"},
      {{{36, 0x10000000}}, "soun permutation table [64..+8589934592] exceeds tag size 260"},
      {{{24, 0xFFFFFFFF}}, "soun sample data [128..+4294967295] exceeds tag size 260"},
      {{{20, 0xFFFFFFFF}}, "soun sample data [4294967295..+132] exceeds tag size 260"},
      {{{24, 63}}, "soun sample data too short for its headers"},
      // The first permutation runs one byte past the sample data; the second would fit.
      {{{24, 131}, {144, 2}, {176, 0}}, "soun permutation 'p0' packets [64..+68] exceed sample data size 131"},
      {{{24, 131}}, "soun permutation 'p1' packets [98..+34] exceed sample data size 131"},
  };
  for (const auto& c : cases) {
    ByteBuilder bytes;
    bytes.raw(ok);
    for (const auto& patch : c.patches) bytes.set_u32(patch.at, patch.value);
    EXPECT_EQ(result_text(sound_tag_decode(bytes.bytes())), tag_parse_text(c.message));
  }
  EXPECT_EQ(result_text(sound_tag_decode(std::vector<std::uint8_t>(63))),
            tag_parse_text("Sound data too short: expected >= 64 bytes, got 63"));
}

TEST(SoundTag, CorruptedInputNeverCrashes) {
  const auto ok = soun_tag({{"p0", 2, ByteBuilder().raw(packet(0x1234, 0x9C)).raw(packet(0x8011, 0x71)).bytes()},
                            {"p1", 1, packet(0x7F58, 0xF0)}});
  std::size_t decoded = 0;
  testing::for_each_corruption(ok, [&](std::span<const std::uint8_t> bytes) {
    auto sound = sound_tag_decode(bytes);
    if (!sound) {
      EXPECT_EQ(sound.error().kind(), CommonError::Kind::TagParse);
      return;
    }
    ++decoded;
    for (std::size_t i = 0; i < sound->permutations.size(); ++i) {
      auto pcm = sound_permutation_pcm(*sound, i);
      ASSERT_TRUE(pcm);
      EXPECT_LE(pcm->samples.size(), sound->permutations[i].packets.size() / 34 * 64);
    }
  });
  EXPECT_GT(decoded, 0u);
}

// Expected samples of one packet worked by hand from the IMA tables.
TEST(SoundPcm, PacketHeaderAndNibbleOrder) {
  // Header 0xFF80: predictor -128, index 0. Byte 0x70: low nibble 0 first, then 7.
  auto p = ByteBuilder().u16(0xFF80).u8(0x70).zeros(31).bytes();
  SoundPermutation perm{.name = "x", .packets = p, .channel_count = 1};
  auto pcm = sound_permutation_decode(perm);
  ASSERT_EQ(pcm.samples.size(), 64u);
  // Code 0, step 7: diff 0 -> -128, index 0. Code 7, step 7: 0 + 7 + 3 + 1 = 11 -> -117, index 8.
  EXPECT_EQ(pcm.samples[0], -128);
  EXPECT_EQ(pcm.samples[1], -117);
  // Code 0 at index 8 (step 16): diff 2 -> -115.
  EXPECT_EQ(pcm.samples[2], -115);
  EXPECT_EQ(pcm.sample_rate, 22050u);
  EXPECT_EQ(pcm.channel_count, 1);

  // Step index 127 counts as 88 (step 32767): code 7 adds 4095 + 32767 + 16383 + 8191 and clamps.
  perm.packets = ByteBuilder().u16(0x007F).u8(0x77).zeros(31).bytes();
  pcm = sound_permutation_decode(perm);
  EXPECT_EQ(pcm.samples[0], 32767);
  // Code 15 at index 88 subtracts as much: 32767 - 61436 clamps to -32768.
  perm.packets = ByteBuilder().u16(0x007F).u8(0x0F).zeros(31).bytes();
  pcm = sound_permutation_decode(perm);
  EXPECT_EQ(pcm.samples[0], -32768);
  EXPECT_EQ(pcm.samples[1], -32768 + (32767 >> 3));
}

TEST(SoundPcm, ChannelLayoutsAndPartialPackets) {
  auto three = ByteBuilder().raw(packet(0x0100, 0)).raw(packet(0x0200, 0)).raw(packet(0x0300, 0)).bytes();
  struct Case {
    std::uint16_t channels;
    std::size_t extra_bytes;
    std::size_t samples;
    std::uint16_t channel_count;
  };
  const Case cases[] = {
      {0, 0, 192, 1}, {1, 0, 192, 1}, {1, 33, 192, 1}, {2, 0, 128, 2}, {5, 0, 128, 2}, {2, 34, 256, 2},
  };
  for (const auto& c : cases) {
    SoundPermutation perm{.packets = three, .channel_count = c.channels};
    perm.packets.resize(perm.packets.size() + c.extra_bytes, 0);
    auto pcm = sound_permutation_decode(perm);
    EXPECT_EQ(pcm.samples.size(), c.samples) << c.channels << "+" << c.extra_bytes;
    EXPECT_EQ(pcm.channel_count, c.channel_count);
  }
  // Stereo interleaves the pair's first packet (left) with its second (right).
  SoundPermutation stereo{.packets = three, .channel_count = 2};
  auto pcm = sound_permutation_decode(stereo);
  EXPECT_EQ(pcm.samples[0], 0x0100);
  EXPECT_EQ(pcm.samples[1], 0x0200);
  EXPECT_EQ(pcm.samples[126], 0x0100);
  EXPECT_EQ(pcm.samples[127], 0x0200);
}

TEST(SoundPcm, IndexPastTheEndIsNone) {
  auto sound = sound_tag_decode(soun_tag({{"a", 1, packet(0, 0)}}));
  ASSERT_TRUE(sound);
  EXPECT_TRUE(sound_permutation_pcm(*sound, 0));
  EXPECT_FALSE(sound_permutation_pcm(*sound, 1));
}

// --- Against a reference decoder -------------------------------------------------------------

bool have_ffmpeg() { return std::system("ffmpeg -hide_banner -version > /dev/null 2>&1") == 0; }

bool run(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

struct Ima4Stream {
  std::uint16_t channels = 0;
  std::vector<std::uint8_t> packets;  // frames of one packet per channel
};

// The COMM channel count and the SSND payload of an AIFF-C file.
std::optional<Ima4Stream> read_aifc(std::span<const std::uint8_t> file) {
  if (file.size() < 12) return std::nullopt;
  Ima4Stream stream;
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::string id(file.begin() + at, file.begin() + at + 4);
    const std::uint32_t size = common::be_or_zero<std::uint32_t>(file, at + 4);
    const std::size_t body = at + 8;
    if (body + size > file.size()) return std::nullopt;
    if (id == "COMM") stream.channels = common::be_or_zero<std::uint16_t>(file, body);
    if (id == "SSND") stream.packets.assign(file.begin() + body + 8, file.begin() + body + size);
    at = body + size + (size & 1);
  }
  if (stream.channels == 0 || stream.packets.empty()) return std::nullopt;
  return stream;
}

std::vector<std::uint8_t> write_aifc(const Ima4Stream& stream) {
  const std::uint32_t frames = static_cast<std::uint32_t>(stream.packets.size() / (34 * stream.channels));
  ByteBuilder body;
  body.text("AIFC").text("FVER").u32(4).u32(0xA2805140);
  // 22050 Hz as an 80-bit extended float.
  body.text("COMM").u32(24).u16(stream.channels).u32(frames).u16(16).raw({0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});
  body.text("ima4").u16(0);
  body.text("SSND").u32(static_cast<std::uint32_t>(8 + stream.packets.size())).u32(0).u32(0).raw(stream.packets);
  return ByteBuilder().text("FORM").u32(static_cast<std::uint32_t>(body.size())).raw(body.bytes()).bytes();
}

// Encodes a lavfi source with ffmpeg's IMA4 encoder, decodes it with our decoder and with ffmpeg's,
// and compares sample for sample. ffmpeg keeps a packet's end state for the next packet when the
// next header has the same step index and a predictor within 127 of it, while our packets each
// start afresh from their header. So two silent reset packets go before every real one: the first
// (predictor 32640) leaves a state far from the second's header (predictor -32768), which therefore
// resets ffmpeg's state to -32768 at index 0, and from there every real header resets it too (or
// equals it).
void compare_with_ffmpeg(const std::string& source, std::uint16_t channels) {
  testing::TempDir dir;
  const auto encoded = dir / "encoded.aiff";
  ASSERT_TRUE(run(fmt::format("ffmpeg -hide_banner -nostdin -y -f lavfi -i \"{}\" -ac {} -ar 22050 -c:a adpcm_ima_qt "
                              "-f aiff \"{}\"",
                              source, channels, encoded.string())));
  auto stream = read_aifc(testing::read_file(encoded));
  ASSERT_TRUE(stream);
  ASSERT_EQ(stream->channels, channels);
  const std::size_t frame_bytes = 34u * channels;
  ASSERT_EQ(stream->packets.size() % frame_bytes, 0u);
  const std::size_t frames = stream->packets.size() / frame_bytes;
  ASSERT_GE(frames, 8u);

  Ima4Stream separated{channels, {}};
  const auto reset_high = packet(0x7F80, 0x00);
  const auto reset_low = packet(0x8000, 0x00);
  for (std::size_t f = 0; f < frames; ++f) {
    for (const auto* reset : {&reset_high, &reset_low}) {
      for (std::uint16_t c = 0; c < channels; ++c) {
        separated.packets.insert(separated.packets.end(), reset->begin(), reset->end());
      }
    }
    separated.packets.insert(separated.packets.end(), stream->packets.begin() + f * frame_bytes,
                             stream->packets.begin() + (f + 1) * frame_bytes);
  }
  const auto separated_path = dir.write("separated.aiff", write_aifc(separated));
  const auto pcm_path = dir / "reference.s16le";
  ASSERT_TRUE(run(fmt::format("ffmpeg -hide_banner -nostdin -y -i \"{}\" -f s16le -c:a pcm_s16le \"{}\"",
                              separated_path.string(), pcm_path.string())));
  const auto reference = testing::read_file(pcm_path);
  const std::size_t frame_samples = 64u * channels;
  ASSERT_EQ(reference.size(), 3 * frames * frame_samples * 2);

  auto sound = sound_tag_decode(soun_tag({{"ffmpeg", channels, stream->packets}}));
  ASSERT_TRUE(sound);
  auto ours = sound_permutation_pcm(*sound, 0);
  ASSERT_TRUE(ours);
  ASSERT_EQ(ours->channel_count, channels);
  ASSERT_EQ(ours->samples.size(), frames * frame_samples);
  std::size_t mismatches = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t s = 0; s < frame_samples; ++s) {
      const std::size_t ref_index = (3 * f + 2) * frame_samples + s;
      const auto expected = static_cast<std::int16_t>(common::le_or_zero<std::uint16_t>(reference, 2 * ref_index));
      const auto got = ours->samples[f * frame_samples + s];
      if (got != expected && mismatches++ < 5) {
        ADD_FAILURE() << "frame " << f << " sample " << s << ": ours " << got << ", ffmpeg " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(SoundPcm, MatchesFfmpegMonoNoise) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  compare_with_ffmpeg("anoisesrc=seed=7:amplitude=1:sample_rate=22050:duration=0.2", 1);
}

TEST(SoundPcm, MatchesFfmpegStereoToneAndSquare) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  compare_with_ffmpeg("aevalsrc=0.6*sin(2*PI*330*t)|0.999*sgn(sin(2*PI*97*t)):s=22050:d=0.2", 2);
}

// --- Ambient sounds and the first game's readers ----------------------------------------------

TEST(AmbientSound, DecodesEveryField) {
  auto bytes = ByteBuilder()
                   .u32(0x01020304)
                   .i16(-5)
                   .i16(300)
                   .u16(7)
                   .u16(8)
                   .text("sndA")
                   .u32(0xFFFFFFFF)
                   .u32(0)
                   .text("efgh")
                   .u32(0x00000001)
                   .text("ijkl")
                   .u16(0xBEEF)
                   .bytes();
  ASSERT_EQ(bytes.size(), 38u);
  auto ambient = ambient_sound_decode(bytes);
  ASSERT_TRUE(ambient) << ambient.error().to_string();
  EXPECT_EQ(ambient->header_word, 0x01020304u);
  EXPECT_EQ(ambient->inner_distance, -5);
  EXPECT_EQ(ambient->outer_distance, 300);
  EXPECT_EQ(ambient->further_values, (std::array<std::uint16_t, 2>{7, 8}));
  const std::array<std::optional<TagId>, 6> ids = {TagId("sndA"), std::nullopt, std::nullopt,
                                                   TagId("efgh"), TagId::from_be(1), TagId("ijkl")};
  EXPECT_EQ(ambient->tag_ids, ids);
  EXPECT_EQ(ambient->last_value, 0xBEEF);
}

TEST(AmbientSound, TooShortAndAllIdsAbsent) {
  auto failed = ambient_sound_decode(std::vector<std::uint8_t>(37));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Tag parsing error: Ambient sound data too short: expected >= 38 bytes, got 37");
  auto bytes = ByteBuilder().zeros(12).fill(0xFF, 24).zeros(2).bytes();
  auto ambient = ambient_sound_decode(bytes);
  ASSERT_TRUE(ambient);
  for (const auto& id : ambient->tag_ids) EXPECT_FALSE(id);
  testing::for_each_corruption(bytes, [](std::span<const std::uint8_t> b) { (void)ambient_sound_decode(b); });
}

TEST(KelReaders, VersionCheckAndWrappedErrors) {
  const TagId id("s\x01nd");
  auto v2 = kel_sound_tag_decode(id, 2, soun_tag({}));
  ASSERT_FALSE(v2);
  EXPECT_EQ(v2.error().message(), "KEL soun 's\\x01nd': version 2, the KEL 1.5 reader knows 1");
  auto v1 = kel_sound_tag_decode(TagId("boom"), 1, soun_tag({{"a", 1, packet(0, 0)}}));
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->permutations.size(), 1u);
  auto short_tag = kel_sound_tag_decode(TagId("boom"), 1, std::vector<std::uint8_t>(10));
  ASSERT_FALSE(short_tag);
  EXPECT_EQ(short_tag.error().message(),
            "KEL soun 'boom': Tag parsing error: Sound data too short: expected >= 64 bytes, got 10");

  auto text = kel_text_tag_read(TagId("txt1"), 1, ByteBuilder().text("abc").u8(0).text("more").bytes());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  auto whole = kel_text_tag_read(TagId("txt1"), 1, ByteBuilder().text("\xA5xy").bytes());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 3u);
  auto text_v0 = kel_text_tag_read(TagId("txt1"), 0, {});
  ASSERT_FALSE(text_v0);
  EXPECT_EQ(text_v0.error().to_string(), "Tag parsing error: KEL text 'txt1': version 0, the KEL 1.5 reader knows 1");
}

}  // namespace
}  // namespace tamarack::tag
