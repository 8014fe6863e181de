#include "tamarack/tag/map_action.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"

namespace tamarack::tag {

namespace {

using common::be_or_zero;
using common::Bytes;
using common::CommonError;

constexpr std::uint64_t kActionCountAt = 128;
constexpr std::uint64_t kSectionOffsetAt = 132;
constexpr std::uint64_t kSectionSizeAt = 136;
constexpr std::uint64_t kMeshHeaderBytes = 1024;
constexpr std::uint64_t kActionRecordBytes = 64;
constexpr std::uint64_t kParameterHeaderBytes = 8;
// Actions may share parameters, so a small damaged table could otherwise expand into gigabytes
// of decoded values; real tables hold a few thousand.
constexpr std::uint64_t kMaxParameterValues = std::uint64_t{1} << 22;
// Parameters without elements escape the value cap, so the records' parameter counts are capped
// too.
constexpr std::uint64_t kMaxParameters = std::uint64_t{1} << 22;

constexpr std::array<std::uint8_t, 23> kElementSizes = {
    1, 1, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 8, 16, 2, 2, 2, 12, 2, 2, 2, 4,
};

// The little-endian copy of the parameter area. Two actions may point at the same parameters;
// a byte already turned must not be turned back, so every byte is turned at most once.
class LittleEndianCopy {
 public:
  explicit LittleEndianCopy(Bytes area) : bytes_(area.begin(), area.end()), turned_(area.size(), false) {}

  // Reverses the `width` bytes at `at` unless one of them was already turned.
  void turn(std::uint64_t at, std::size_t width) {
    const auto first = turned_.begin() + static_cast<std::ptrdiff_t>(at);
    if (std::any_of(first, first + static_cast<std::ptrdiff_t>(width), [](bool t) { return t; })) return;
    std::fill(first, first + static_cast<std::ptrdiff_t>(width), true);
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(at);
    std::reverse(begin, begin + static_cast<std::ptrdiff_t>(width));
  }

  std::vector<std::uint8_t> take() && { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<bool> turned_;
};

// Reads one parameter at `at` of the area (the caller has checked that its header fits) and
// returns it with the position after it.
common::CommonResult<std::pair<MapActionParameter, std::uint64_t>> read_parameter(Bytes area, std::uint64_t at,
                                                                                  std::size_t action_index,
                                                                                  LittleEndianCopy& copy,
                                                                                  std::uint64_t& values_left) {
  MapActionParameter parameter;
  parameter.type = be_or_zero<std::uint16_t>(area, at);
  parameter.count = be_or_zero<std::uint16_t>(area, at + 2);
  parameter.name = common::FourCC::from_bytes(area.data() + at + 4);
  const auto size = map_action_element_size(parameter.type);
  if (!size) {
    return std::unexpected(
        CommonError::tag_parse(fmt::format("map action {}: parameter type {}", action_index, parameter.type)));
  }
  const std::int64_t count = std::max<std::int64_t>(static_cast<std::int16_t>(parameter.count), 0);
  const std::uint64_t element_bytes = static_cast<std::uint64_t>(count) * *size;
  const std::uint64_t elements_at = at + kParameterHeaderBytes;
  if (!common::range_fits(area.size(), elements_at, element_bytes)) return std::unexpected(map_actions_truncated());
  const std::uint64_t value_count = *size <= 2 ? element_bytes / *size : element_bytes / 4;
  if (value_count > values_left) return std::unexpected(map_actions_too_large());
  values_left -= value_count;

  copy.turn(at, 2);
  copy.turn(at + 2, 2);
  copy.turn(at + 4, 4);
  if (*size == 1) {
    parameter.values.reserve(static_cast<std::size_t>(element_bytes));
    for (std::uint64_t i = 0; i < element_bytes; ++i) parameter.values.push_back(area[elements_at + i]);
  } else if (*size == 2) {
    parameter.values.reserve(static_cast<std::size_t>(element_bytes / 2));
    for (std::uint64_t i = 0; i < element_bytes; i += 2) {
      parameter.values.push_back(be_or_zero<std::int16_t>(area, elements_at + i));
      copy.turn(elements_at + i, 2);
    }
  } else {
    parameter.values.reserve(static_cast<std::size_t>(element_bytes / 4));
    for (std::uint64_t i = 0; i < element_bytes; i += 4) {
      parameter.values.push_back(be_or_zero<std::int32_t>(area, elements_at + i));
      copy.turn(elements_at + i, 4);
    }
  }
  const std::uint64_t padded = (element_bytes + 3) / 4 * 4;
  return std::pair{std::move(parameter), elements_at + padded};
}

}  // namespace

std::optional<std::uint32_t> map_action_element_size(std::uint16_t type) noexcept {
  if (type >= kElementSizes.size()) return std::nullopt;
  return kElementSizes[type];
}

CommonError map_actions_truncated() { return CommonError::tag_parse("mesh map actions truncated"); }

CommonError map_actions_too_large() {
  return CommonError::tag_parse(fmt::format("mesh map actions: more than {} parameter values", kMaxParameterValues));
}

CommonError map_actions_too_many_parameters() {
  return CommonError::tag_parse(fmt::format("mesh map actions: more than {} parameters", kMaxParameters));
}

common::CommonResult<MapActions> map_actions_decode(Bytes data) {
  if (data.size() < kSectionSizeAt + 4) return std::unexpected(map_actions_truncated());
  const std::int32_t count = be_or_zero<std::int32_t>(data, kActionCountAt);
  if (count <= 0) return MapActions{};
  const std::uint32_t section_offset = be_or_zero<std::uint32_t>(data, kSectionOffsetAt);
  const std::uint32_t section_size = be_or_zero<std::uint32_t>(data, kSectionSizeAt);
  const std::uint64_t records_bytes = static_cast<std::uint64_t>(count) * kActionRecordBytes;
  const auto section = common::sub_bytes(data, kMeshHeaderBytes + section_offset, section_size);
  if (!section || section_size < records_bytes) return std::unexpected(map_actions_truncated());

  const Bytes records = section->first(static_cast<std::size_t>(records_bytes));
  const Bytes area = section->subspan(static_cast<std::size_t>(records_bytes));
  std::uint64_t parameters = 0;
  for (std::uint64_t r = 0; r < records.size(); r += kActionRecordBytes) {
    parameters += static_cast<std::uint64_t>(std::max<std::int16_t>(be_or_zero<std::int16_t>(records, r + 20), 0));
  }
  if (parameters > kMaxParameters) return std::unexpected(map_actions_too_many_parameters());

  LittleEndianCopy copy(area);
  std::uint64_t values_left = kMaxParameterValues;

  MapActions out;
  out.actions.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    const std::uint64_t r = i * kActionRecordBytes;
    MapAction action;
    action.id = be_or_zero<std::uint16_t>(records, r);
    action.deactivates = be_or_zero<std::int16_t>(records, r + 2);
    action.type = be_or_zero<std::uint32_t>(records, r + 4);
    action.flags = be_or_zero<std::uint32_t>(records, r + 8);
    action.delay_1 = be_or_zero<std::uint32_t>(records, r + 12);
    action.delay_2 = be_or_zero<std::uint32_t>(records, r + 16);
    const std::int16_t parameter_count = be_or_zero<std::int16_t>(records, r + 20);
    action.parameter_size = be_or_zero<std::uint16_t>(records, r + 22);
    action.parameter_offset = be_or_zero<std::uint32_t>(records, r + 24);
    action.indent = be_or_zero<std::uint16_t>(records, r + 28);
    action.time = be_or_zero<std::uint32_t>(records, r + 60);

    if (parameter_count > 0) {
      std::uint64_t at = action.parameter_offset;
      // Each parameter takes at least its header, so a damaged count cannot reserve more.
      action.parameters.reserve(std::min<std::size_t>(static_cast<std::size_t>(parameter_count),
                                                      area.size() / kParameterHeaderBytes));
      for (std::int16_t k = 0; k < parameter_count; ++k) {
        if (!common::range_fits(area.size(), at, kParameterHeaderBytes)) return std::unexpected(map_actions_truncated());
        auto parameter = read_parameter(area, at, i, copy, values_left);
        if (!parameter) return std::unexpected(parameter.error());
        action.parameters.push_back(std::move(parameter->first));
        at = parameter->second;
      }
      if (at > std::uint64_t{action.parameter_offset} + action.parameter_size) {
        return std::unexpected(CommonError::tag_parse(fmt::format("map action {}: parameters overrun their size", i)));
      }
    }
    out.actions.push_back(std::move(action));
  }
  out.parameter_bytes = std::move(copy).take();
  return out;
}

}  // namespace tamarack::tag
