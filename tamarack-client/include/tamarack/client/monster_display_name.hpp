#pragma once
// The name a monster is shown by: the first text of the string list its `mons` tag names, or
// else its id's four characters.

#include "tamarack/common/fourcc.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamarack::tag {
struct TagSet;
}

namespace tamarack::client {

// A tag's bytes by class and id from the game's two tag sources and their shared fallback; the
// base game's frame loop hands in its lookup over them.
using TagSourcesLookup =
    std::function<std::optional<std::vector<std::uint8_t>>(common::FourCC tag_class, common::TagId id)>;

std::string monster_display_name(const TagSourcesLookup& sources, const tag::TagSet* local, common::TagId mons_id);

}  // namespace tamarack::client
