#pragma once
// Media tags (`medi`): a map's liquid (water, lava and the like), its wobble values with the
// displacement they give a grid point over time, and the projectile groups that make its
// splashes, with the gathering of a splash's projectile pictures.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"
// The archive headers first: collection.hpp brings a `Bytes` name into this namespace that an
// enumerator of the archive's source kinds would otherwise shadow.
#include "tamarack/tag/tag_set.hpp"
#include "tamarack/tag/collection.hpp"

namespace tamarack::tag {

inline constexpr std::size_t kMediaMinSize = 256;
inline constexpr std::size_t kMediaSplashCount = 16;

// Splash group slots; 7 to 15 are extra splashes.
enum class MediaSplash : std::uint8_t {
  Small = 0,
  Medium = 1,
  Large = 2,
  Bloody = 3,
  Floating = 4,
  Steam = 5,
  Disturbance = 6,
};

struct MediaWobble {
  std::array<std::int16_t, 3> amplitude{};   // x, y, z: tag offsets 104, 106, 108
  std::array<std::uint16_t, 3> frequency{};  // x, y, z: tag offsets 110, 112, 114

  friend bool operator==(const MediaWobble&, const MediaWobble&) = default;
};

// The wobble values of a media tag of any length; 0 where the tag ends before them.
MediaWobble tag_trailing_fields_read(common::Bytes bytes) noexcept;

// The displacement (dx, dy, dz) of grid point (x, y) at time t; `wave` is the caller's table of
// 1024 entries (2.14 fixed point gives amplitude x wave value).
std::array<std::int32_t, 3> media_wobble_offset(const MediaWobble& wobble, std::int32_t x, std::int32_t y,
                                                std::int32_t t, std::span<const std::int16_t, 1024> wave) noexcept;

struct MediaTag {
  // Plain references to projectile groups from tag offsets 24, 28, ..., 84 (see MediaSplash).
  std::array<std::optional<common::TagId>, kMediaSplashCount> splash_groups{};
  common::TagId tag_id;
  std::uint32_t header_word = 0;
  std::array<std::uint8_t, 8> raw_90{};
  // From tag offsets 88, 98, 104, 106, 108, 110, 112, 114 (the last six are the wobble values).
  std::array<std::uint16_t, 8> values{};
  std::array<std::uint16_t, 3> values_116{};  // tag offsets 116, 118, 120
  std::array<std::optional<common::TagId>, 2> references{};  // tag offsets 4 and 100

  friend bool operator==(const MediaTag&, const MediaTag&) = default;
};

// "medi '{}' too short: {} bytes" below 256 bytes.
common::CommonResult<MediaTag> media_tag_decode(common::TagId tag_id, common::Bytes bytes);

// Collection tag bytes by collection id; none records a collection no archive yields.
using CollectionBytesCache = std::map<common::TagId, std::optional<std::vector<std::uint8_t>>>;

// One projectile picture of a splash.
struct SplashPicture {
  SequenceSummary sequence;
  common::TagId group;
  common::TagId projectile;
  common::TagId core;
  common::TagId collection;
  std::int16_t sequence_index = 0;
  std::array<std::uint16_t, 2> values{};  // the projectile's first two values C

  friend bool operator==(const SplashPicture&, const SplashPicture&) = default;
};

// The pictures of the primary projectiles of a splash group's parts, each looked up newest
// archive first (an unreadable copy gives way to an older one); parts whose projectile, `core`
// tag, collection or sequence is missing or broken give none.
std::vector<SplashPicture> media_splash_projectiles(const TagSet& set,
                                                    const std::array<std::optional<common::TagId>, kMediaSplashCount>& groups,
                                                    std::size_t splash, CollectionBytesCache& cache);

}  // namespace tamarack::tag
