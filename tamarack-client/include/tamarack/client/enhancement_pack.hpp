#pragma once
// Enhancement packs: installed plugin archives that add to the base game's tags without a film
// naming them. Opening one for a session, and naming the installed one in a new recording.

#include "tamarack/tag/archive_plan.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tamarack::common {
class FileAccess;
}
namespace tamarack::tag {
class TagArchive;
}

namespace tamarack::client {

// What a recording stores to name the pack it was made with.
struct EnhancementPackRef {
  std::string name;         // the archive's file name as plugins are chosen by
  std::string description;  // the header's 64-byte text up to its first zero byte
  std::uint32_t checksum = 0;
  friend bool operator==(const EnhancementPackRef&, const EnhancementPackRef&) = default;
};

// The opened pack, shared by the session's tag sets; nothing (with a warning) when it does not
// open, and the session goes on without it.
std::shared_ptr<const tag::TagArchive> load_enhancement_pack(const common::FileAccess& provider, std::string_view path);

// The last qualifying pack of the folder; nothing when none is listed or it does not open.
std::optional<EnhancementPackRef> current_enhancement_pack(
    std::string_view folder, const std::function<bool(const tag::PluginCandidate&)>& filter,
    const common::FileAccess& provider);

}  // namespace tamarack::client
