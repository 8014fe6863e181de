#pragma once
// The network game's recording stream: each newly executed command's encoding, packed into blocks
// of at most 2048 payload bytes behind an 8-byte big-endian header (final flag u32, payload length
// u16, command count u16), every closed block cut into chunks of at most 1024 bytes for delivery.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/sim/decoded_command.hpp"

namespace tamarack::client::app {

inline constexpr std::size_t kStreamBlockHeaderSize = 8;
inline constexpr std::size_t kStreamBlockPayloadMax = 2048;
inline constexpr std::size_t kStreamChunkSize = 1024;
inline constexpr std::size_t kCommandHeaderSize = 8;

using StreamChunk = std::vector<std::uint8_t>;

// A command's bytes as films and the stream carry them: big-endian u16 total length (8 plus the
// payload), the kind byte, the player byte, big-endian u32 tick, the payload. A command too long
// for its u16 length gives no bytes, which the stream leaves out.
std::vector<std::uint8_t> encode_command(const sim::DecodedCommand& command);

struct NetRecordingStream {
  std::vector<std::uint8_t> buffer;  // the open block's payload
  std::uint64_t next_command = 0;    // first executed command not yet streamed
  std::uint16_t buffered_commands = 0;
  std::uint8_t recording_stream_enabled = 0;
  std::uint8_t recording_stream_pending = 0;
};

// Streams the executed commands from `next_command` up to `count` and returns the chunks of the
// blocks closed on the way. Nothing happens unless the stream is on (enabled 1) and pending.
// Encodings of 2 bytes or less, of kind 0 or of 2049 bytes or more are left out.
std::vector<StreamChunk> recording_stream_collect(NetRecordingStream& stream,
                                                  std::span<const sim::DecodedCommand> commands,
                                                  std::uint64_t count);

// Closes the open block (when it holds bytes, or always when `final` is 1) and appends its chunks.
void recording_stream_close_block(NetRecordingStream& stream, std::vector<StreamChunk>& chunks, std::uint8_t final);

}  // namespace tamarack::client::app
