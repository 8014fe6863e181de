#include "tamarack/sim/tag_fields.hpp"

#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/tag_ref.hpp"

namespace tamarack::sim {
namespace {

using common::be_or_zero;

std::optional<std::uint32_t> reference(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  return read_tag_ref(bytes, offset).transform([](common::TagId id) { return id.be(); });
}

}  // namespace

std::optional<std::array<std::uint16_t, 20>> decode_be16_table(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.size() < 40) return std::nullopt;
  std::array<std::uint16_t, 20> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = be_or_zero<std::uint16_t>(bytes, 2 * i);
  return out;
}

std::optional<ObjectRecord> decode_object_record(std::span<const std::uint8_t> record,
                                                 std::span<const std::uint8_t> object_tag) noexcept {
  if (record.size() < 54 || object_tag.size() < 50) return std::nullopt;
  ObjectRecord out;
  out.id = be_or_zero<std::uint32_t>(record, 0);
  out.sum_value = std::int32_t{be_or_zero<std::int16_t>(object_tag, 12)} + be_or_zero<std::int16_t>(object_tag, 14);
  out.kind = be_or_zero<std::uint16_t>(record, 42);
  out.values[0] = be_or_zero<std::int16_t>(object_tag, 0);
  for (std::size_t i = 1; i < out.values.size(); ++i) out.values[i] = be_or_zero<std::int16_t>(object_tag, 14 + 2 * i);
  out.extra = be_or_zero<std::int16_t>(object_tag, 48);
  out.record_value = be_or_zero<std::int16_t>(record, 52);
  out.first_ref = reference(record, 24);
  out.second_ref = reference(record, 28);
  return out;
}

std::uint64_t tag_word_pair(std::span<const std::uint8_t> tag) noexcept {
  const std::uint64_t flag = tag.size() >= 224 && tag[223] == 1 ? 1 : 0;
  return std::uint64_t{be_or_zero<std::uint16_t>(tag, 100)} | (flag << 16) |
         (std::uint64_t{be_or_zero<std::uint16_t>(tag, 102)} << 32);
}

}  // namespace tamarack::sim
