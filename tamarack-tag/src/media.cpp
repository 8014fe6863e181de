#include "tamarack/tag/media.hpp"

#include "tamarack/math/wrapping.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/tag/tag_ref.hpp"
#include "tag_length.hpp"

namespace tamarack::tag {

using common::Bytes;
using common::CommonResult;
using common::TagId;

namespace {

constexpr std::uint64_t kSplashGroups = 24;
constexpr std::uint64_t kWobble = 104;

// The collection id a projectile's `core` tag names: its first four bytes, neither 0 nor
// 0xFFFFFFFF.
std::optional<TagId> core_collection(const TagSet& set, TagId core) {
  const auto bytes = tag_set_find(set, FourCC("core"), core);
  if (!bytes || bytes->size() < 4) return std::nullopt;
  return plain_tag_ref_at(*bytes, 0);
}

const std::optional<std::vector<std::uint8_t>>& cached_collection(const TagSet& set, TagId collection,
                                                                  CollectionBytesCache& cache) {
  auto found = cache.find(collection);
  if (found == cache.end()) found = cache.emplace(collection, tag_set_find(set, FourCC(".256"), collection)).first;
  return found->second;
}

std::optional<SplashPicture> splash_picture(const TagSet& set, TagId group, TagId projectile_id,
                                            CollectionBytesCache& cache) {
  const auto projectile_bytes = tag_set_find(set, FourCC("proj"), projectile_id);
  if (!projectile_bytes) return std::nullopt;
  const auto projectile = projectile_decode(projectile_id, *projectile_bytes);
  if (!projectile || !projectile->collection()) return std::nullopt;
  const TagId core = *projectile->collection();
  const auto collection = core_collection(set, core);
  if (!collection) return std::nullopt;
  const auto& collection_bytes = cached_collection(set, *collection, cache);
  const std::int16_t sequence = projectile->sequence();
  if (!collection_bytes || sequence < 0) return std::nullopt;
  auto summary = sequence_summary(*collection_bytes, sequence);
  if (!summary) return std::nullopt;
  return SplashPicture{std::move(*summary),
                       group,
                       projectile_id,
                       core,
                       *collection,
                       sequence,
                       {projectile->values_c[0], projectile->values_c[1]}};
}

}  // namespace

MediaWobble tag_trailing_fields_read(Bytes bytes) noexcept {
  MediaWobble wobble;
  for (std::size_t k = 0; k < 3; ++k) {
    wobble.amplitude[k] = common::be_or_zero<std::int16_t>(bytes, kWobble + 2 * k);
    wobble.frequency[k] = common::be_or_zero<std::uint16_t>(bytes, kWobble + 6 + 2 * k);
  }
  return wobble;
}

std::array<std::int32_t, 3> media_wobble_offset(const MediaWobble& wobble, std::int32_t x, std::int32_t y,
                                                std::int32_t t, std::span<const std::int16_t, 1024> wave) noexcept {
  using math::wrap_add_i32;
  using math::wrap_mul_i32;
  const std::int32_t phase = wrap_add_i32(wrap_add_i32(t, wrap_mul_i32(377, x)), wrap_mul_i32(211, y));
  std::array<std::int32_t, 3> out{};
  for (std::size_t k = 0; k < 3; ++k) {
    if (wobble.amplitude[k] == 0) continue;
    const auto step = static_cast<std::uint32_t>(wrap_add_i32(wrap_mul_i32(wobble.frequency[k], phase), 32));
    const std::size_t index = (step >> 6) & 1023u;
    out[k] = math::asr_i32(wobble.amplitude[k] * std::int32_t{wave[index]}, 14);
  }
  return out;
}

CommonResult<MediaTag> media_tag_decode(TagId tag_id, Bytes bytes) {
  if (auto error = below_minimum(bytes, kMediaMinSize, "medi", tag_id)) return std::unexpected(std::move(*error));
  static constexpr std::array<std::uint64_t, 8> kValues = {88, 98, 104, 106, 108, 110, 112, 114};
  MediaTag media;
  for (std::size_t i = 0; i < kMediaSplashCount; ++i) media.splash_groups[i] = plain_tag_ref_at(bytes, kSplashGroups + 4 * i);
  media.tag_id = tag_id;
  media.header_word = common::be_or_zero<std::uint32_t>(bytes, 0);
  std::copy_n(bytes.begin() + 90, media.raw_90.size(), media.raw_90.begin());
  for (std::size_t i = 0; i < kValues.size(); ++i) media.values[i] = common::be_or_zero<std::uint16_t>(bytes, kValues[i]);
  for (std::size_t i = 0; i < media.values_116.size(); ++i) {
    media.values_116[i] = common::be_or_zero<std::uint16_t>(bytes, 116 + 2 * i);
  }
  media.references = {plain_tag_ref_at(bytes, 4), plain_tag_ref_at(bytes, 100)};
  return media;
}

std::vector<SplashPicture> media_splash_projectiles(const TagSet& set,
                                                    const std::array<std::optional<TagId>, kMediaSplashCount>& groups,
                                                    std::size_t splash, CollectionBytesCache& cache) {
  if (splash >= kMediaSplashCount || !groups[splash]) return {};
  const TagId group_id = *groups[splash];
  const auto group_bytes = tag_set_find(set, FourCC("prgr"), group_id);
  if (!group_bytes) return {};
  const auto group = projectile_group_decode(group_id, *group_bytes);
  if (!group) return {};
  std::vector<SplashPicture> pictures;
  for (const ProjectileGroupPart& part : group->parts) {
    if (!part.primary) continue;
    if (auto picture = splash_picture(set, group_id, *part.primary, cache)) pictures.push_back(std::move(*picture));
  }
  return pictures;
}

}  // namespace tamarack::tag
