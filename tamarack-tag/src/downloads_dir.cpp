#include "tamarack/tag/downloads_dir.hpp"

#include <mutex>
#include <shared_mutex>

namespace tamarack::tag {
namespace {

struct DownloadsDir {
  std::shared_mutex lock;
  std::optional<std::string> folder;
};

DownloadsDir& downloads() {
  static DownloadsDir value;
  return value;
}

}  // namespace

void set_downloads_dir(std::optional<std::string> folder) {
  DownloadsDir& value = downloads();
  const std::unique_lock write(value.lock);
  value.folder = std::move(folder);
}

std::optional<std::string> downloads_dir() {
  DownloadsDir& value = downloads();
  const std::shared_lock read(value.lock);
  return value.folder;
}

}  // namespace tamarack::tag
