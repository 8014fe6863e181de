#pragma once
// Connector tags (`conn`): props that join map pieces, each naming a collection (through its
// `core` reference) and a sequence in it.

#include <array>
#include <cstdint>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

struct ConnectorTag {
  std::uint32_t header_word = 0;
  common::TagId core;  // collection reference, as stored
  // The u16 at 8, 10, 12 and 14; the first is the sequence index.
  std::array<std::uint16_t, 4> values{};

  std::uint16_t sequence() const noexcept { return values[0]; }

  friend bool operator==(const ConnectorTag&, const ConnectorTag&) = default;
};

// "Connector tag data too short: expected >= 16 bytes, got {}".
common::CommonResult<ConnectorTag> connector_decode(common::Bytes bytes);

}  // namespace tamarack::tag
