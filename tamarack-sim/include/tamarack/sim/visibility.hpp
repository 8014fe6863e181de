#pragma once
// Units appearing from their markers and vanishing from the map, through fades and effects.
// A unit marker is a marker of the map load of kind 3; the monster it places carries its
// identifier. The fading images are the world's fade records (record ids from the object
// identifier pool, group words as their stamps).

#include <cstdint>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::tag {
struct MeshMarker;
}  // namespace tamarack::tag

namespace tamarack::sim {

inline constexpr std::uint32_t kMakeVisibleWithoutMarkersSite = 417;
inline constexpr std::uint32_t kMakeInvisibleWithoutMarkersSite = 162;
inline constexpr std::uint32_t kMarkerLookupWithoutMarkersSite = 227;
inline constexpr std::uint32_t kFadeBeforeVersionSite = 133;
// Draw sites of the fades.
inline constexpr std::uint32_t kFadeInFirstStyleSite = 467;
inline constexpr std::uint32_t kFadeInSecondStyleSite = 468;
inline constexpr std::uint32_t kFadeInThirdStyleSite = 466;
inline constexpr std::uint32_t kFadeOutDelaySite = 131;
inline constexpr std::uint32_t kPlainFadeOutSite = 185;

// Effect codes of the fades, looked up among the world's projectile groups.
inline constexpr common::TagId kFadeInEffect("inti");
inline constexpr common::TagId kFadeBothEffect("inte");
inline constexpr common::TagId kFadeOutEffect("into");

// Styles: 0xFFFF no effect, 0 materialise through the definition's group, 1 to 3 fade.
inline constexpr std::uint16_t kVisibilityNoEffect = 0xFFFF;

struct MadeVisible {
  bool made_visible = false;
  std::uint64_t monster = 0;  // meaningful when made visible

  friend bool operator==(const MadeVisible&, const MadeVisible&) = default;
};

// Brings the unit of marker `identifier` into play: its hidden monster comes back, or the marker
// creates it; then the style's effect. Without the load's markers "make_monster_visible({})
// without the load's markers" (417). `tick` only goes into the visibility trace.
EngineResult<MadeVisible> make_monster_visible(EngineWorld& world, std::uint16_t identifier, std::uint16_t style,
                                               EngineRng rng, std::uint32_t tick);

// Takes the first monster with `identifier` out of play: style 0 through its definition's group
// at its marker, 1 and 2 fading out with an effect, 3 a plain fade, others removal only.
// `requester` is handed to the removal.
EngineResult<void> make_monster_invisible(EngineWorld& world, std::uint16_t identifier, std::uint16_t style,
                                          EngineRng rng, std::uint8_t requester);

// Whether a unit marker has the identifier; "get_marker_by_identifier(3, {}) without the load's
// markers" (227).
EngineResult<bool> get_marker_by_identifier(const EngineWorld& world, std::uint16_t identifier);

struct RaisedMarker {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::int32_t raised = 0;  // the raise counter after the addition

  friend bool operator==(const RaisedMarker&, const RaisedMarker&) = default;
};
// Adds n to the unit marker's raise counter. The marker must exist (get_marker_by_identifier).
RaisedMarker raise_unit_marker(EngineWorld& world, std::uint16_t identifier, std::int32_t n);

// A plain 60-tick fade of the monster's image through the death code's fade_object, the
// recovery mode kept. Before gameplay version 1718 "fade_object of gameplay {}" (133).
EngineResult<void> fade_object(EngineWorld& world, std::uint64_t monster);

// Fades the monster out through the effect code (none: a plain fade) over `ticks`, unless it is
// hidden. Before gameplay version 1718 "fade_object of gameplay {}" (133).
EngineResult<void> fade_out_monster(EngineWorld& world, std::uint64_t monster, common::TagId code,
                                    std::int32_t ticks, EngineRng rng);

// The image of the monster fading in (styles 1 to 3) while the unit itself waits, suspended.
// Before gameplay version 1718 "fade_object of gameplay {}" (133).
EngineResult<void> fade_in_monster(EngineWorld& world, std::uint64_t monster, std::uint16_t style, EngineRng rng);

// The definition's group (reference at 516, when registered) in the monster's likeness at the
// marker's point, then the monster suspended.
EngineResult<void> materialise_monster(EngineWorld& world, std::uint64_t monster, const tag::MeshMarker& marker,
                                       EngineRng rng);

// Hides the monster on the ground under it until its image has arrived.
void suspend_monster(EngineWorld& world, std::uint64_t monster);

// Whether a fading object (a fade record) carries this object identifier; the scripted actions
// refuse to name such an object (its 16-bit identifier is compared).
bool fade_record_holds_object(const EngineWorld& world, std::uint16_t object) noexcept;

struct FadingParameters {
  std::uint8_t direction = 1;  // 1 out, 2 in
  std::int32_t duration = 0;   // ticks
  std::int32_t delay = 0;      // ticks before it starts
  common::TagId code;          // 0: none
};
// Appends the fade record of the monster's image under the record id and stamp (callers pass
// the stamp with 0x8000 set).
void add_fading_object(EngineWorld& world, std::uint64_t monster, std::uint32_t identifier, std::uint16_t stamp,
                       const FadingParameters& parameters);

// The thread's visibility trace, off by default: one record per make_monster_visible that found
// its marker.
struct VisibilityTraceRecord {
  bool made_visible = false;
  std::int64_t monster = -1;  // -1: none
  std::uint16_t identifier = 0;
  std::uint32_t rng_state = 0;
  std::uint32_t tick = 0;

  friend bool operator==(const VisibilityTraceRecord&, const VisibilityTraceRecord&) = default;
};
void visibility_trace_enable();
void visibility_trace_disable() noexcept;
// Moves the records out, the trace staying on (empty when off).
std::vector<VisibilityTraceRecord> visibility_trace_take();

}  // namespace tamarack::sim
