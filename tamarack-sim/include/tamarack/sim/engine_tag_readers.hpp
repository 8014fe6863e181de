#pragma once
// Small pieces several engine modules share: big-endian reads of tag fields (one of them random),
// the gameplay version of a recorded game, the test-units parameters of a map action, the union of
// record lists' id sets, a team test, the model-effect trace lines and the errors map load wraps.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/record_list.hpp"

namespace tamarack::tag {
struct MapAction;
struct MapActionParameter;
}  // namespace tamarack::tag

namespace tamarack::sim {

struct Monster;

// The big-endian unsigned 32-bit value at byte 0; the caller checks for 4 bytes (0 otherwise).
std::uint32_t tag_u32_at_start(std::span<const std::uint8_t> bytes) noexcept;

// base (u16 at 10) + (draw × range) / 65536 with range the word at 12; a zero or negative range
// gives the base and draws nothing. Bytes past the end read 0.
std::uint32_t randomized_tag_value(std::span<const std::uint8_t> bytes, EngineRng rng, std::uint32_t site);

// The rule version a recorded game follows, from its header's flags word, its build and the
// smallest marker of its players (-1 none usable, 0x7FFF no player records).
std::int32_t gameplay_version_of(std::uint32_t flags, std::uint32_t build, std::int16_t marker) noexcept;

struct FilmGameplayVersion {
  std::int32_t version = 0;
  std::uint16_t first_word = 0;    // the word at byte 0
  std::uint16_t sixteenth_word = 0;  // the word at byte 16

  friend bool operator==(const FilmGameplayVersion&, const FilmGameplayVersion&) = default;
};
// From a film's game description: none under 18 bytes, 1852 under 40, else from its flags,
// build and players' markers.
std::optional<FilmGameplayVersion> film_gameplay_version(std::span<const std::uint8_t> description) noexcept;

// A map action's parameter by code and, when given, type; none when the action index is past the
// list or the action has no such parameter.
const tag::MapActionParameter* find_action_parameter(std::span<const tag::MapAction> actions, std::uint64_t action,
                                                      common::FourCC code,
                                                      std::optional<std::uint16_t> type = std::nullopt);

struct UnitTestParameters {
  bool has_charge = false;
  std::int32_t charge = 0;
  bool has_height = false;
  std::int32_t height = 0;
  std::int32_t ammo_count = -1;
  std::int32_t mana_amount = -1;
  std::int32_t experience = -1;
  bool selected = false;
  bool taunted = false;

  friend bool operator==(const UnitTestParameters&, const UnitTestParameters&) = default;
};
// What a units test asks of its tested units: "sele" and "taun" of the tested action, then the
// first of "ammo", "mana", "exp>" of the test action; without them "chr>" or "hei>" (from version
// 1511 on). None when nothing is asked.
std::optional<UnitTestParameters> read_unit_test(std::span<const tag::MapAction> actions, std::uint64_t tested,
                                                 std::uint64_t test, std::uint16_t mode_word,
                                                 std::int32_t gameplay_version);

// The ids any of the three lists holds, with the extra id; none when a list counted ids above
// 1023 or the extra id is above 1023.
std::optional<RecordIdSet> union_record_list_ids(const RecordList& a, const RecordList& b, const RecordList& c,
                                                 std::optional<std::uint32_t> extra = std::nullopt);

// With the flag 1: whether the two monsters' teams differ; false otherwise.
bool monsters_on_different_teams(std::uint8_t flag, std::uint64_t a, std::span<const Monster> monsters,
                                 std::uint64_t b);

// The model-effect code's trace: "N" and the twelve values of an effect, "S" and a key. Nothing
// happens without a trace.
using ModelEffectTrace = std::optional<std::vector<std::string>>;
void trace_model_effect(ModelEffectTrace& trace, const std::array<std::int32_t, 12>& values);
void trace_model_key(ModelEffectTrace& trace, std::uint64_t key);

// The errors map load reports: a tag that did not read, a unit's initial inventory, an animation.
inline constexpr std::uint32_t kTagReadSite = 267;
inline constexpr std::uint32_t kAnimationSite = 252;
EngineError tag_read_stop(std::string text);
EngineError initial_inventory_stop(const EngineError& inner, common::TagId mons, common::TagId inventory);
EngineError animation_stop(common::TagId animation, const std::string& text);

}  // namespace tamarack::sim
