#pragma once
// Values the client computes on first use and shares for the rest of the process: the first
// reader computes it (concurrent first readers wait for that one computation), and nothing ever
// changes it afterwards.

#include <filesystem>
#include <memory>
#include <vector>

namespace tamarack::tag {
class TagArchive;
}

namespace tamarack::client {

// The direction sprite shadows fall: sine and cosine of the engine's angle for (95, 100).
struct ShadowDirection {
  float sine = 0.0f;
  float cosine = 0.0f;
};
const ShadowDirection& shadow_direction();

// The archive of the landscape detail maps: "international small install" in the base archive's
// folder, opened through the file-access provider when that file exists. Empty when it does not,
// or when it cannot be read (logged). The folder of the first call's base archive counts.
using SharedArchives = std::vector<std::shared_ptr<const tag::TagArchive>>;
const SharedArchives& detail_map_archives(const std::filesystem::path& base_archive);

}  // namespace tamarack::client
