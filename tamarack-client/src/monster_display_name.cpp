#include "tamarack/client/monster_display_name.hpp"

#include "tamarack/common/mac_roman.hpp"
#include "tamarack/common/unicode_space.hpp"
#include "tamarack/tag/stli.hpp"
#include "tamarack/tag/tag_set.hpp"

namespace tamarack::client {
namespace {

// Where a `mons` tag keeps the id of its name list.
constexpr std::size_t kNameListAt = 424;

std::optional<std::string> name_from_list(const TagSourcesLookup& sources, const tag::TagSet* local,
                                          const std::vector<std::uint8_t>& mons) {
  if (mons.size() < kNameListAt + 4) return std::nullopt;
  const common::TagId list_id = common::TagId::from_bytes(mons.data() + kNameListAt);
  std::optional<std::vector<std::uint8_t>> list = sources ? sources(common::FourCC("stli"), list_id) : std::nullopt;
  if (!list && local != nullptr) list = tag::tag_set_find(*local, common::FourCC("stli"), list_id);
  if (!list) return std::nullopt;
  const tag::ByteStringList lines = tag::split_string_list_lines(*list);
  if (lines.empty()) return std::nullopt;
  std::string name = common::mac_roman_field_to_string(lines.front(), lines.front().size());
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

std::string monster_display_name(const TagSourcesLookup& sources, const tag::TagSet* local, common::TagId mons_id) {
  const std::optional<std::vector<std::uint8_t>> mons = sources ? sources(common::FourCC("mons"), mons_id) : std::nullopt;
  if (mons) {
    if (auto name = name_from_list(sources, local, *mons)) return std::move(*name);
  }
  return std::string(common::trim_unicode_white_space(common::fourcc_str(mons_id)));
}

}  // namespace tamarack::client
