#include "tamarack/sim/engine_tag_readers.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/tag/map_action.hpp"

namespace tamarack::sim {

std::uint32_t tag_u32_at_start(std::span<const std::uint8_t> bytes) noexcept {
  return common::be_or_zero<std::uint32_t>(bytes, 0);
}

std::uint32_t randomized_tag_value(std::span<const std::uint8_t> bytes, EngineRng rng, std::uint32_t site) {
  const std::uint32_t base = common::be_or_zero<std::uint16_t>(bytes, 10);
  const std::uint32_t range = common::be_or_zero<std::uint16_t>(bytes, 12);
  if (range == 0 || (range & 0x8000u) != 0) return base;
  return base + ((engine_random(rng, site) * range) >> 16);
}

namespace {

bool marker_known(std::int16_t marker) noexcept { return marker != -1; }

std::int32_t version_by_build(std::uint32_t build, bool b29, std::int16_t marker) noexcept {
  const bool known = marker_known(marker);
  switch (build) {
    case 2152:
    case 2159:
    case 2160: return 1600;
    case 2170: return 1700;
    case 2171: return b29 ? 1710 : 1709;
    case 2172:
      if (!b29) return 1715;
      return known && marker < 372 ? 1717 : 1720;
    case 2178: return 1695;
    case 2179: return 1690;
    case 2180:
      if (!b29) return 1800;
      if (!known) return 1805;
      if (marker < 421) return 1801;
      return marker < 423 ? 1802 : 1805;
    case 2181: return known && marker < 431 ? 1810 : 1811;
    case 2182:
      if (!known) return 1822;
      if (marker < 444) return 1820;
      return marker < 446 ? 1821 : 1822;
    case 2183: return 1830;
    case 2184: return known && marker < 460 ? 1840 : 1841;
    default: return 1852;
  }
}

}  // namespace

std::int32_t gameplay_version_of(std::uint32_t flags, std::uint32_t build, std::int16_t marker) noexcept {
  const std::uint32_t selector = (flags >> 18) & 3u;
  bool skip_named_builds = false;
  switch (selector) {
    case 0:
      if (build == 0) return 1200;
      break;
    case 1:
      if (build == 0) return 1300;
      break;
    case 2:
      if (build == 0 || build == 2140) return 1400;
      if (build >= 2141 && build <= 2144) return 1410;
      break;
    default:
      if (build == 0 || build == 2150) return 1500;
      skip_named_builds = build >= 1 && build <= 2149;
      break;
  }
  if (!skip_named_builds) {
    if (build == 2151) return 1510;
    if (build == 2157) return 1509;
  }
  if ((flags & (1u << 24)) != 0) return 1510;
  return version_by_build(build, (flags & (1u << 29)) != 0, marker);
}

std::optional<FilmGameplayVersion> film_gameplay_version(std::span<const std::uint8_t> description) noexcept {
  constexpr std::uint64_t kPlayersCount = 556;
  constexpr std::uint64_t kPlayersStart = 558;
  constexpr std::uint64_t kPlayerSize = 124;
  if (description.size() < 18) return std::nullopt;
  FilmGameplayVersion out;
  out.first_word = common::be_or_zero<std::uint16_t>(description, 0);
  out.sixteenth_word = common::be_or_zero<std::uint16_t>(description, 16);
  if (description.size() < 40) {
    out.version = 1852;
    return out;
  }
  const std::uint32_t flags = common::be_or_zero<std::uint32_t>(description, 4);
  const std::uint32_t build = common::be_or_zero<std::uint32_t>(description, 36);
  std::uint16_t minimum = 0x7FFF;
  if (description.size() >= kPlayersStart) {
    const auto count = static_cast<std::int16_t>(common::be_or_zero<std::uint16_t>(description, kPlayersCount));
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint64_t start = kPlayersStart + static_cast<std::uint64_t>(i) * kPlayerSize;
      const auto kind = common::read_be<std::uint16_t>(description, start + 4);
      if (!kind) break;
      const auto marker = common::read_be<std::uint16_t>(description, start + 34);
      if (*kind == 0 && marker) minimum = std::min(minimum, *marker);
    }
  }
  const std::int16_t marker = minimum == 0 ? std::int16_t{-1} : static_cast<std::int16_t>(minimum);
  out.version = gameplay_version_of(flags, build, marker);
  return out;
}

const tag::MapActionParameter* find_action_parameter(std::span<const tag::MapAction> actions, std::uint64_t action,
                                                      common::FourCC code, std::optional<std::uint16_t> type) {
  if (action >= actions.size()) return nullptr;
  for (const tag::MapActionParameter& parameter : actions[action].parameters) {
    if (parameter.name == code && (!type || parameter.type == *type)) return &parameter;
  }
  return nullptr;
}

namespace {

// The first value of a parameter that is present with at least one value.
std::optional<std::int32_t> first_value(const tag::MapActionParameter* parameter) {
  if (parameter == nullptr || parameter->values.empty()) return std::nullopt;
  return parameter->values.front();
}

constexpr std::uint16_t kCountType = 5;
constexpr std::uint16_t kManaType = 8;

}  // namespace

std::optional<UnitTestParameters> read_unit_test(std::span<const tag::MapAction> actions, std::uint64_t tested,
                                                 std::uint64_t test, std::uint16_t mode_word,
                                                 std::int32_t gameplay_version) {
  UnitTestParameters out;
  out.selected = mode_word == 2 && find_action_parameter(actions, tested, "sele") != nullptr;
  out.taunted = find_action_parameter(actions, tested, "taun") != nullptr;
  if (const auto ammo = first_value(find_action_parameter(actions, test, "ammo", kCountType))) {
    out.ammo_count = *ammo;
    return out;
  }
  if (const auto mana = first_value(find_action_parameter(actions, test, "mana", kManaType))) {
    out.mana_amount = *mana;
    return out;
  }
  if (const auto experience = first_value(find_action_parameter(actions, test, "exp>", kCountType))) {
    out.experience = *experience;
    return out;
  }
  if (gameplay_version >= 1511) {
    if (const auto charge = first_value(find_action_parameter(actions, test, "chr>", kCountType))) {
      out.has_charge = true;
      out.charge = *charge;
      return out;
    }
    if (const auto height = first_value(find_action_parameter(actions, test, "hei>", kCountType))) {
      out.has_height = true;
      out.height = *height;
      return out;
    }
  }
  if (out.taunted || out.selected) return out;
  return std::nullopt;
}

std::optional<RecordIdSet> union_record_list_ids(const RecordList& a, const RecordList& b, const RecordList& c,
                                                 std::optional<std::uint32_t> extra) {
  if (a.overflow != 0 || b.overflow != 0 || c.overflow != 0) return std::nullopt;
  if (extra && *extra >= kRecordListIds) return std::nullopt;
  RecordIdSet out;
  for (std::size_t k = 0; k < out.words.size(); ++k) out.words[k] = a.present[k] | b.present[k] | c.present[k];
  if (extra) out.set(*extra);
  return out;
}

bool monsters_on_different_teams(std::uint8_t flag, std::uint64_t a, std::span<const Monster> monsters,
                                 std::uint64_t b) {
  if (flag != 1) return false;
  if (a >= monsters.size() || b >= monsters.size()) common::broken_invariant("team test of a monster past the list");
  return monsters[a].team != monsters[b].team;
}

void trace_model_effect(ModelEffectTrace& trace, const std::array<std::int32_t, 12>& values) {
  if (!trace) return;
  std::string line = "N";
  for (const std::int32_t value : values) fmt::format_to(std::back_inserter(line), " {}", value);
  trace->push_back(std::move(line));
}

void trace_model_key(ModelEffectTrace& trace, std::uint64_t key) {
  if (trace) trace->push_back(fmt::format("S {}", key));
}

EngineError tag_read_stop(std::string text) { return EngineError{std::move(text), kTagReadSite}; }

EngineError initial_inventory_stop(const EngineError& inner, common::TagId mons, common::TagId inventory) {
  return EngineError{fmt::format("{} (initial inventory of mons {}, prgr {})", inner.reason,
                                 common::fourcc_display(mons), common::fourcc_display(inventory)),
                     inner.site};
}

EngineError animation_stop(common::TagId animation, const std::string& text) {
  return EngineError{fmt::format("anim {}: {}", common::fourcc_display(animation), text), kAnimationSite};
}

}  // namespace tamarack::sim
