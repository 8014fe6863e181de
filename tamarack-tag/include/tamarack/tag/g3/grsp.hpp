#pragma once
// The third game's fixed-size unit, projectile and monster tags, and its ground-sprite (`grsp`)
// tags.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

// A tint: the high byte of each of three 16-bit fields.
struct G3Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend bool operator==(const G3Colour&, const G3Colour&) = default;
};

struct G3UnitTag {
  std::optional<G3Colour> primary_colour;
  std::optional<G3Colour> secondary_colour;
  common::TagId monster;  // raw: always present
  std::uint32_t header_word = 0;
  std::optional<common::TagId> texture_stack;

  friend bool operator==(const G3UnitTag&, const G3UnitTag&) = default;
};

struct G3ProjectileTag {
  common::TagId tag_id;
  std::uint32_t header_word = 0;
  // From tag offsets 4, 16, 20, 28, 52, 60, 64, 92, 96, 128 and 136.
  std::array<std::optional<common::TagId>, 11> references{};

  friend bool operator==(const G3ProjectileTag&, const G3ProjectileTag&) = default;
};

struct G3MonsterTag {
  std::uint32_t header_word = 0;
  std::optional<common::TagId> reference_4;
  std::optional<common::TagId> reference_132;

  friend bool operator==(const G3MonsterTag&, const G3MonsterTag&) = default;
};

struct GrspSlot {
  std::optional<common::TagId> sprite_or_model_tag;
  std::uint16_t density = 0;
  std::string mask_filename;
  // A JPEG/JFIF picture; empty when the slot has no mask.
  std::vector<std::uint8_t> mask_jfif;

  friend bool operator==(const GrspSlot&, const GrspSlot&) = default;
};

using GrspTag = std::array<GrspSlot, 4>;

inline constexpr std::size_t kG3UnitTagBytes = 128;
inline constexpr std::size_t kG3ProjectileTagBytes = 256;
inline constexpr std::size_t kG3MonsterTagBytes = 1024;
inline constexpr std::size_t kGrspTagMinBytes = 400;

common::CommonResult<G3UnitTag> g3_unit_decode(std::span<const std::uint8_t> bytes);
common::CommonResult<G3ProjectileTag> g3_projectile_decode(common::TagId tag_id, std::span<const std::uint8_t> bytes);
common::CommonResult<G3MonsterTag> g3_monster_decode(std::span<const std::uint8_t> bytes);
common::CommonResult<GrspTag> grsp_decode(std::span<const std::uint8_t> bytes);

}  // namespace tamarack::tag
