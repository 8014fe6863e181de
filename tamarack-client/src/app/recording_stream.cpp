#include "tamarack/client/app/recording_stream.hpp"

#include <algorithm>
#include <limits>
#include <span>

namespace tamarack::client::app {
namespace {

// The kind byte on the wire: the undecoded form keeps its raw kind.
std::uint8_t wire_kind(const sim::DecodedCommand& command) {
  return command.kind == sim::kUndecodedCommandKind ? command.raw_kind : command.kind;
}

// The payload as sent: the raw bytes when the command keeps them, else its typed form's encoding.
// Typed forms without an encoding yet (the film code brings the order forms') give no bytes.
std::span<const std::uint8_t> payload_bytes(const sim::DecodedCommand& command, std::vector<std::uint8_t>& scratch) {
  if (!command.raw_payload.empty()) return command.raw_payload;
  scratch = sim::encode_command_payload(command.payload).value_or(std::vector<std::uint8_t>{});
  return scratch;
}

// The encoding's length, 0 when it cannot be told in the u16 length field.
std::size_t encoded_size(std::span<const std::uint8_t> payload) {
  const std::size_t size = kCommandHeaderSize + payload.size();
  return size > std::numeric_limits<std::uint16_t>::max() ? 0 : size;
}

void put_be16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put_be16(out, static_cast<std::uint16_t>(value >> 16));
  put_be16(out, static_cast<std::uint16_t>(value));
}

// Appends the encoding of `size` bytes (from encoded_size, not 0).
void append_encoding(std::vector<std::uint8_t>& out, const sim::DecodedCommand& command,
                     std::span<const std::uint8_t> payload, std::size_t size) {
  put_be16(out, static_cast<std::uint16_t>(size));
  out.push_back(wire_kind(command));
  out.push_back(command.player);
  put_be32(out, command.tick);
  out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace

std::vector<std::uint8_t> encode_command(const sim::DecodedCommand& command) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> scratch;
  const std::span<const std::uint8_t> payload = payload_bytes(command, scratch);
  const std::size_t size = encoded_size(payload);
  if (size == 0) return out;
  out.reserve(size);
  append_encoding(out, command, payload, size);
  return out;
}

std::vector<StreamChunk> recording_stream_collect(NetRecordingStream& stream,
                                                  std::span<const sim::DecodedCommand> commands,
                                                  std::uint64_t count) {
  std::vector<StreamChunk> chunks;
  if (stream.recording_stream_enabled != 1 || stream.recording_stream_pending == 0) return chunks;
  if (count < stream.next_command) return chunks;
  // The world's list bounds what can be read; the commands past it are streamed once they exist.
  const std::uint64_t end = std::min<std::uint64_t>(count, commands.size());
  if (stream.buffer.capacity() < kStreamBlockPayloadMax) stream.buffer.reserve(kStreamBlockPayloadMax);
  std::vector<std::uint8_t> scratch;
  for (std::uint64_t index = stream.next_command; index < end; ++index) {
    const sim::DecodedCommand& command = commands[static_cast<std::size_t>(index)];
    const std::span<const std::uint8_t> payload = payload_bytes(command, scratch);
    const std::size_t size = encoded_size(payload);
    if (size <= 2 || wire_kind(command) == 0 || size > kStreamBlockPayloadMax) continue;
    if (stream.buffer.size() + size > kStreamBlockPayloadMax) recording_stream_close_block(stream, chunks, 0);
    append_encoding(stream.buffer, command, payload, size);
    ++stream.buffered_commands;
  }
  stream.next_command = std::max(stream.next_command, end);
  return chunks;
}

void recording_stream_close_block(NetRecordingStream& stream, std::vector<StreamChunk>& chunks, std::uint8_t final) {
  if (final != 1 && stream.buffer.empty()) return;
  std::vector<std::uint8_t> block;
  block.reserve(kStreamBlockHeaderSize + stream.buffer.size());
  put_be32(block, final);
  put_be16(block, static_cast<std::uint16_t>(stream.buffer.size()));
  put_be16(block, stream.buffered_commands);
  block.insert(block.end(), stream.buffer.begin(), stream.buffer.end());
  stream.buffer.clear();
  stream.buffered_commands = 0;
  for (std::size_t at = 0; at < block.size(); at += kStreamChunkSize) {
    const std::size_t length = std::min(kStreamChunkSize, block.size() - at);
    const auto first = block.begin() + static_cast<std::ptrdiff_t>(at);
    chunks.emplace_back(first, first + static_cast<std::ptrdiff_t>(length));
  }
}

}  // namespace tamarack::client::app
