#pragma once
// The base game's foundation checksum: one 32-bit value that players of a network game compare
// to make sure they run the same base data (the five install archives, the official patches,
// the interface patch and the metaserver plugin). It is the XOR of those archives' header
// checksums; patches count only under their official names and checksums.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/error.hpp"
#include "tamarack/tag/header.hpp"

namespace tamarack::tag {

// One archive file of a listed folder.
struct ArchiveListing {
  std::string file_name;  // as the folder listing gives it
  ArchiveHeader header;
};

// The archives (game code "gld2" or "dng2") among the folder's files and links to files, sorted
// by file name ignoring ASCII case. Listed with the operating system, not the file-access
// provider; a folder that cannot be listed is an error, a file that cannot be read is left out.
CommonResult<std::vector<ArchiveListing>> list_gald2_archives(std::string_view folder);

// An error when plugins/ or tags/ cannot be listed; none when an install archive is missing;
// else the checksum. The client stores 0 for both failures.
CommonResult<std::optional<std::uint32_t>> gald2_foundation_checksum(
    std::string_view data_folder, const std::optional<std::string>& metaserver_override = std::nullopt);

}  // namespace tamarack::tag
