// First-game tag errors and section checks.

#include "tamarack/tag/kel/tag_check.hpp"

#include <fmt/core.h>

namespace tamarack::tag {

common::CommonError kel_tag_error(std::string_view kind, std::string_view message) {
  return common::CommonError::tag_parse(fmt::format("KEL {}: {}", kind, message));
}

common::CommonResult<void> kel_table_check(std::string_view kind, common::Bytes tag, std::uint64_t position,
                                           std::uint64_t count, std::uint64_t record_size, std::uint64_t data_size) {
  const std::uint64_t offset = common::be_or_zero<std::uint32_t>(tag, position);
  const std::uint64_t size = common::be_or_zero<std::uint32_t>(tag, position + 4);
  // Counts are 16-bit and record sizes small: the product cannot overflow.
  if (size != count * record_size) {
    return std::unexpected(kel_tag_error(
        kind, fmt::format("table at +{:#x}: {} bytes for {} records of {}", position, size, count, record_size)));
  }
  if (offset + size > data_size) {
    return std::unexpected(kel_tag_error(
        kind, fmt::format("table at +{:#x} ({:#x}+{:#x}) past the data ({:#x})", position, offset, size, data_size)));
  }
  return {};
}

}  // namespace tamarack::tag
