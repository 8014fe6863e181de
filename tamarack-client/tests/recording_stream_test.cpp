#include "tamarack/client/app/recording_stream.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tamarack::client::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An undecoded command whose encoding is `total` bytes long, its payload filled with `fill`.
sim::DecodedCommand command_of_size(std::size_t total, std::uint8_t kind = 7, std::uint8_t fill = 0xAB) {
  return sim::undecoded_command(0x01020304, 2, kind, Bytes(total - kCommandHeaderSize, fill));
}

NetRecordingStream stream_on() {
  NetRecordingStream stream;
  stream.recording_stream_enabled = 1;
  stream.recording_stream_pending = 1;
  return stream;
}

TEST(RecordingStream, EncodeCommand) {
  const struct {
    sim::DecodedCommand command;
    Bytes bytes;
  } cases[] = {
      {sim::undecoded_command(0x01020304, 5, 0x2A, {0xDE, 0xAD}),
       {0x00, 0x0A, 0x2A, 0x05, 0x01, 0x02, 0x03, 0x04, 0xDE, 0xAD}},
      {sim::undecoded_command(0xFFFFFFFF, 0, 1, {}), {0x00, 0x08, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      // A typed kind is written as itself.
      {sim::DecodedCommand{{0x11}, 9, 3, 0, 4}, {0x00, 0x09, 0x03, 0x04, 0x00, 0x00, 0x00, 0x09, 0x11}},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_command(c.command), c.bytes);

  // A command the tick made itself keeps no raw bytes: its typed form is encoded in their place.
  sim::DecodedCommand sync;
  sync.tick = 0x11;
  sync.kind = sim::kSyncCheckKind;
  sync.player = 3;
  sync.payload = sim::TypedPayload{sim::kSyncCheckKind, sim::SyncCheckPayload{0x0A0B0C0D, 0x11}};
  EXPECT_EQ(encode_command(sync), (Bytes{0x00, 0x14, 0x01, 0x03, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00,
                                         0x0A, 0x0B, 0x0C, 0x0D, 0x00, 0x00, 0x00, 0x11}));

  // The largest command its u16 length can tell, and one byte more, which gets no bytes at all.
  const Bytes largest = encode_command(command_of_size(0xFFFF));
  ASSERT_EQ(largest.size(), 0xFFFFu);
  EXPECT_EQ(largest[0], 0xFF);
  EXPECT_EQ(largest[1], 0xFF);
  EXPECT_TRUE(encode_command(command_of_size(0x10000)).empty());
}

TEST(RecordingStream, CloseBlock) {
  const struct {
    const char* name;
    Bytes buffer;
    std::uint16_t buffered;
    std::uint8_t final;
    std::vector<Bytes> chunks;
  } cases[] = {
      {"final, empty", {}, 0, 1, {{0, 0, 0, 1, 0, 0, 0, 0}}},
      {"not final, empty", {}, 0, 0, {}},
      {"not final, bytes", {0xA1, 0xA2, 0xA3}, 1, 0, {{0, 0, 0, 0, 0, 3, 0, 1, 0xA1, 0xA2, 0xA3}}},
      {"final, bytes", {0xB1}, 300, 1, {{0, 0, 0, 1, 0, 1, 0x01, 0x2C, 0xB1}}},
      // A flag other than 0 or 1 is carried as given and closes only a block with bytes.
      {"flag 2, empty", {}, 0, 2, {}},
      {"flag 2, bytes", {0xC1}, 1, 2, {{0, 0, 0, 2, 0, 1, 0, 1, 0xC1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NetRecordingStream stream;
    stream.buffer = c.buffer;
    stream.buffered_commands = c.buffered;
    std::vector<Bytes> chunks{{0x99}};  // what the list held stays in front
    recording_stream_close_block(stream, chunks, c.final);
    std::vector<Bytes> expected{{0x99}};
    expected.insert(expected.end(), c.chunks.begin(), c.chunks.end());
    EXPECT_EQ(chunks, expected);
    if (!c.chunks.empty()) {
      EXPECT_TRUE(stream.buffer.empty());
      EXPECT_EQ(stream.buffered_commands, 0);
    }
  }
}

TEST(RecordingStream, CloseCutsIntoChunks) {
  const struct {
    std::size_t payload;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {1016, {1024}},
      {1017, {1024, 1}},
      {2000, {1024, 984}},
      {2048, {1024, 1024, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    NetRecordingStream stream;
    for (std::size_t i = 0; i < c.payload; ++i) stream.buffer.push_back(static_cast<std::uint8_t>(i));
    stream.buffered_commands = 1;
    std::vector<Bytes> chunks;
    recording_stream_close_block(stream, chunks, 0);
    std::vector<std::size_t> sizes;
    Bytes joined;
    for (const Bytes& chunk : chunks) {
      sizes.push_back(chunk.size());
      joined.insert(joined.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(sizes, c.sizes);
    ASSERT_EQ(joined.size(), c.payload + kStreamBlockHeaderSize);
    EXPECT_EQ(joined[4], static_cast<std::uint8_t>(c.payload >> 8));
    EXPECT_EQ(joined[5], static_cast<std::uint8_t>(c.payload));
    for (std::size_t i = 0; i < c.payload; ++i) ASSERT_EQ(joined[kStreamBlockHeaderSize + i], static_cast<std::uint8_t>(i));
  }
}

TEST(RecordingStream, CollectPacksCommands) {
  NetRecordingStream stream = stream_on();
  const std::vector<sim::DecodedCommand> commands{
      sim::undecoded_command(1, 0, 3, {0x10}),
      sim::undecoded_command(2, 1, 4, {}),
  };
  EXPECT_TRUE(recording_stream_collect(stream, commands, 2).empty());
  EXPECT_EQ(stream.buffer, (Bytes{0x00, 0x09, 0x03, 0x00, 0, 0, 0, 1, 0x10, 0x00, 0x08, 0x04, 0x01, 0, 0, 0, 2}));
  EXPECT_EQ(stream.buffered_commands, 2);
  EXPECT_EQ(stream.next_command, 2u);

  // The same count again streams nothing more.
  EXPECT_TRUE(recording_stream_collect(stream, commands, 2).empty());
  EXPECT_EQ(stream.buffer.size(), 17u);
  EXPECT_EQ(stream.buffered_commands, 2);

  std::vector<Bytes> chunks;
  recording_stream_close_block(stream, chunks, 1);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0], (Bytes{0, 0, 0, 1, 0, 17, 0, 2, 0x00, 0x09, 0x03, 0x00, 0, 0, 0, 1, 0x10, 0x00, 0x08, 0x04, 0x01,
                              0, 0, 0, 2}));
}

TEST(RecordingStream, CollectClosesAFullBlockFirst) {
  NetRecordingStream stream = stream_on();
  stream.buffer.assign(2000, 0x55);
  stream.buffered_commands = 20;
  const std::vector<sim::DecodedCommand> commands{command_of_size(100)};
  const std::vector<Bytes> chunks = recording_stream_collect(stream, commands, 1);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 1024u);
  EXPECT_EQ(chunks[1].size(), 984u);
  EXPECT_EQ(Bytes(chunks[0].begin(), chunks[0].begin() + 8), (Bytes{0, 0, 0, 0, 0x07, 0xD0, 0, 20}));
  EXPECT_EQ(stream.buffer, encode_command(commands[0]));
  EXPECT_EQ(stream.buffered_commands, 1);
}

TEST(RecordingStream, CollectFillsABlockExactly) {
  // 2048 bytes fit the open block; the next command starts a new one.
  NetRecordingStream stream = stream_on();
  const std::vector<sim::DecodedCommand> commands{command_of_size(1024), command_of_size(1024), command_of_size(8)};
  const std::vector<Bytes> chunks = recording_stream_collect(stream, commands, 3);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(Bytes(chunks[0].begin(), chunks[0].begin() + 8), (Bytes{0, 0, 0, 0, 0x08, 0x00, 0, 2}));
  EXPECT_EQ(chunks[2].size(), 8u);
  EXPECT_EQ(stream.buffer.size(), 8u);
  EXPECT_EQ(stream.buffered_commands, 1);
}

TEST(RecordingStream, CollectLeavesOutCommandsThatCannotBeStreamed) {
  const struct {
    const char* name;
    sim::DecodedCommand command;
    bool streamed;
  } cases[] = {
      {"kind 0", sim::undecoded_command(1, 0, 0, {1, 2}), false},
      {"2048 bytes", command_of_size(2048), true},
      {"2049 bytes", command_of_size(2049), false},
      {"too long for its length", command_of_size(0x10000), false},
      {"header only", command_of_size(8), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NetRecordingStream stream = stream_on();
    const std::vector<sim::DecodedCommand> commands{c.command};
    EXPECT_TRUE(recording_stream_collect(stream, commands, 1).empty());
    EXPECT_EQ(stream.buffered_commands, c.streamed ? 1 : 0);
    EXPECT_EQ(stream.buffer.size(), c.streamed ? encode_command(c.command).size() : 0u);
    EXPECT_EQ(stream.next_command, 1u);
  }
}

TEST(RecordingStream, CollectDoesNothingUnlessOnAndPending) {
  const struct {
    const char* name;
    std::uint8_t enabled;
    std::uint8_t pending;
    std::uint64_t next;
    std::uint64_t count;
  } cases[] = {
      {"off", 0, 1, 0, 2},
      {"enabled 2", 2, 1, 0, 2},
      {"not pending", 1, 0, 0, 2},
      {"count below next", 1, 1, 2, 1},
      {"nothing new", 1, 1, 2, 2},
  };
  const std::vector<sim::DecodedCommand> commands{command_of_size(9), command_of_size(10)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NetRecordingStream stream;
    stream.recording_stream_enabled = c.enabled;
    stream.recording_stream_pending = c.pending;
    stream.next_command = c.next;
    EXPECT_TRUE(recording_stream_collect(stream, commands, c.count).empty());
    EXPECT_TRUE(stream.buffer.empty());
    EXPECT_EQ(stream.buffered_commands, 0);
    EXPECT_EQ(stream.next_command, c.next);
  }
}

TEST(RecordingStream, CollectStartsAtNextCommandAndStopsAtTheList) {
  NetRecordingStream stream = stream_on();
  const std::vector<sim::DecodedCommand> commands{command_of_size(9, 1), command_of_size(9, 2), command_of_size(9, 3)};
  stream.next_command = 1;
  EXPECT_TRUE(recording_stream_collect(stream, commands, 2).empty());
  EXPECT_EQ(stream.buffer, encode_command(commands[1]));
  // A count past the list's end streams what the list holds and no further.
  EXPECT_TRUE(recording_stream_collect(stream, commands, 10).empty());
  EXPECT_EQ(stream.next_command, 3u);
  EXPECT_EQ(stream.buffered_commands, 2);
  EXPECT_EQ(stream.buffer.size(), 18u);
  EXPECT_EQ(stream.buffer[11], 3);
}

}  // namespace
}  // namespace tamarack::client::app
