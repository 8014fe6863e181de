#pragma once
// Builds a mesh's map-action section: the 64-byte big-endian action records, then the parameter
// area they point into (each parameter an 8-byte header, its elements, padding to 4 bytes).

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::testing {

// One parameter: its values are elements for kinds of 1, 2 and 4 bytes, and 32-bit words for the
// larger ones (points, rectangles). The count defaults to the number of elements.
struct MapActionParamSpec {
  std::string code;
  std::uint16_t kind = 0;
  std::vector<std::int32_t> values;
  std::optional<std::int16_t> count;
};

struct MapActionSpec {
  std::int16_t id = 0;
  std::int16_t expiry = 0;
  std::string type = "----";  // four characters; "----" writes the no-type code
  std::uint32_t flags = 0;
  std::int32_t delay = 0;
  std::int32_t delay_random = 0;
  std::int32_t due_tick = 0;
  std::vector<MapActionParamSpec> params;
};

class MapActionTableBuilder {
 public:
  static constexpr std::size_t kRecordBytes = 64;

  MapActionTableBuilder& action(MapActionSpec entry) {
    actions_.push_back(std::move(entry));
    return *this;
  }

  std::int32_t count() const { return static_cast<std::int32_t>(actions_.size()); }

  // The records followed by the parameter area.
  std::vector<std::uint8_t> section() const {
    ByteBuilder area;
    ByteBuilder records;
    for (const MapActionSpec& a : actions_) {
      const std::size_t offset = area.size();
      for (const MapActionParamSpec& p : a.params) write_param(area, p);
      records.i16(a.id).i16(a.expiry);
      if (a.type == "----") {
        records.u32(0xFFFFFFFFu);
      } else {
        records.field(a.type, 4);
      }
      records.u32(a.flags).i32(a.delay).i32(a.delay_random);
      records.i16(static_cast<std::int16_t>(a.params.size())).u16(static_cast<std::uint16_t>(area.size() - offset));
      records.u32(static_cast<std::uint32_t>(offset)).zeros(kRecordBytes - 28 - 4).i32(a.due_tick);
    }
    std::vector<std::uint8_t> out = std::move(records).bytes();
    out.insert(out.end(), area.bytes().begin(), area.bytes().end());
    return out;
  }

 private:
  static constexpr std::array<std::uint8_t, 23> kElementSizes = {1, 1, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4,
                                                                 4, 8, 16, 2, 2, 2, 12, 2, 2, 2, 4};

  static void write_param(ByteBuilder& area, const MapActionParamSpec& p) {
    const std::size_t size = p.kind < kElementSizes.size() ? kElementSizes[p.kind] : 4;
    const std::size_t per_element = size > 4 ? size / 4 : 1;
    const auto count = p.count.value_or(static_cast<std::int16_t>(p.values.size() / per_element));
    area.u16(p.kind).i16(count).field(p.code, 4);
    // Exactly the elements the count declares, so that the next header lies where a reader
    // expects it; missing values are written as 0.
    const std::size_t slots = static_cast<std::size_t>(std::max<std::int16_t>(count, 0)) * per_element;
    const std::size_t start = area.size();
    for (std::size_t i = 0; i < slots; ++i) {
      const std::int32_t v = i < p.values.size() ? p.values[i] : 0;
      if (size == 1) {
        area.u8(static_cast<std::uint8_t>(v));
      } else if (size == 2) {
        area.i16(static_cast<std::int16_t>(v));
      } else {
        area.i32(v);
      }
    }
    area.pad_to(start + (area.size() - start + 3) / 4 * 4);
  }

  std::vector<MapActionSpec> actions_;
};

}  // namespace tamarack::testing
