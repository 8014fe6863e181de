#include "tamarack/client/enhancement_pack.hpp"

#include "tamarack/common/log.hpp"
#include "tamarack/common/utf8.hpp"
#include "tamarack/tag/archive.hpp"
#include "tamarack/tag/set_paths.hpp"

#include <algorithm>

namespace tamarack::client {
namespace {

constexpr std::string_view kPackLog = "tamarack_client::enhancement_pack";

}  // namespace

std::shared_ptr<const tag::TagArchive> load_enhancement_pack(const common::FileAccess& provider, std::string_view path) {
  const std::string path_text(path);
  auto archive = tag::monolith_archive_open(provider, path_text);
  if (!archive) {
    common::log::warn(kPackLog, "Enhancement pack {}: {}", path_text, archive.error().to_string());
    return nullptr;
  }
  common::log::info(kPackLog, "Loaded enhancement pack '{}'", path_text);
  return std::make_shared<const tag::TagArchive>(std::move(*archive));
}

std::optional<EnhancementPackRef> current_enhancement_pack(
    std::string_view folder, const std::function<bool(const tag::PluginCandidate&)>& filter,
    const common::FileAccess& provider) {
  const std::vector<tag::PluginCandidate> packs = tag::list_plugin_archives(provider, folder, filter);
  if (packs.empty()) return std::nullopt;
  const tag::PluginCandidate& last = packs.back();
  auto archive = tag::monolith_archive_open(provider, last.path);
  if (!archive) return std::nullopt;
  const auto& header = archive->header();
  const auto& field = header.description;
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  const std::string_view bytes(reinterpret_cast<const char*>(field.data()), static_cast<std::size_t>(end - field.begin()));
  return EnhancementPackRef{last.name, common::utf8_lossy(bytes), header.checksum};
}

}  // namespace tamarack::client
