#include "tamarack/tag/connector.hpp"

#include "tag_length.hpp"

namespace tamarack::tag {

using common::Bytes;
using common::CommonResult;

namespace {
constexpr std::size_t kConnectorSize = 16;
}  // namespace

CommonResult<ConnectorTag> connector_decode(Bytes bytes) {
  if (auto error = below_minimum(bytes, kConnectorSize, "Connector tag data")) return std::unexpected(std::move(*error));
  common::BeCursor in(bytes);
  ConnectorTag connector;
  connector.header_word = in.u32();
  connector.core = common::TagId::from_be(in.u32());
  for (auto& value : connector.values) value = in.u16();
  return connector;
}

}  // namespace tamarack::tag
