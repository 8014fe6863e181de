#pragma once
// The version check every first-game tag reader makes before it reads anything.

#include <cstdint>
#include <string_view>

#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

// The only tag version the first-game readers know.
inline constexpr std::uint16_t kKelTagVersion = 1;

// "KEL {kind} '{id}': version {version}, the KEL 1.5 reader knows 1"
common::CommonError kel_version_error(std::string_view kind, common::TagId tag_id, std::uint16_t version);

}  // namespace tamarack::tag
