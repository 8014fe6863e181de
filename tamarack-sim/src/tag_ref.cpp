#include "tamarack/sim/tag_ref.hpp"

namespace tamarack::sim {

common::TagId read_tag_id(common::Bytes bytes, std::uint64_t offset) noexcept {
  return common::TagId::from_be(common::be_or_zero<std::uint32_t>(bytes, offset));
}

std::optional<common::TagId> read_tag_ref(common::Bytes bytes, std::uint64_t offset) noexcept {
  if (!common::range_fits(bytes.size(), offset, 4)) return std::nullopt;
  const common::TagId id = read_tag_id(bytes, offset);
  if (!tag_ref_present(id)) return std::nullopt;
  return id;
}

}  // namespace tamarack::sim
