#include "tamarack/tag/kel_version.hpp"

#include <fmt/core.h>

namespace tamarack::tag {

common::CommonError kel_version_error(std::string_view kind, common::TagId tag_id, std::uint16_t version) {
  return common::CommonError::tag_parse(fmt::format("KEL {} '{}': version {}, the KEL 1.5 reader knows {}", kind,
                                                    common::fourcc_display(tag_id), version, kKelTagVersion));
}

}  // namespace tamarack::tag
