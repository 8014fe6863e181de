#include "tamarack/client/built_once.hpp"

#include <cmath>
#include <numbers>

#include "tamarack/common/file_access.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/tag/archive.hpp"

namespace tamarack::client {
namespace {

constexpr std::string_view kLogTarget = "tamarack_client::built_once";
constexpr const char* kDetailMapArchive = "international small install";

}  // namespace

const ShadowDirection& shadow_direction() {
  static const ShadowDirection direction = [] {
    const double radians = static_cast<double>(math::math_arctan2(95, 100)) * (2.0 * std::numbers::pi / 65536.0);
    return ShadowDirection{static_cast<float>(std::sin(radians)), static_cast<float>(std::cos(radians))};
  }();
  return direction;
}

const SharedArchives& detail_map_archives(const std::filesystem::path& base_archive) {
  static const SharedArchives archives = [&] {
    SharedArchives out;
    const std::string path = (base_archive.parent_path() / kDetailMapArchive).string();
    const common::FileAccess& files = common::file_access();
    if (!files.is_file(path)) return out;
    auto archive = tag::monolith_archive_open(files, path);
    if (!archive) {
      common::log::warn(kLogTarget, "detail maps: {}: {}", path, archive.error().to_string());
      return out;
    }
    out.push_back(std::make_shared<const tag::TagArchive>(std::move(*archive)));
    return out;
  }();
  return archives;
}

}  // namespace tamarack::client
