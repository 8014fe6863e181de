#pragma once
// A map's scripted scenario: the table of map actions stored inside its mesh tag, each with its
// typed parameters. The simulations execute the decoded records.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

// Bits of MapAction::flags.
namespace map_action_flag {
inline constexpr std::uint32_t initially_active = 0x01;
inline constexpr std::uint32_t activates_only_once = 0x02;
inline constexpr std::uint32_t no_initial_delay = 0x04;
inline constexpr std::uint32_t only_initial_delay = 0x08;
inline constexpr std::uint32_t active = 0x10;
inline constexpr std::uint32_t succeeded = 0x20;
inline constexpr std::uint32_t has_been_activated = 0x40;
inline constexpr std::uint32_t was_just_activated = 0x80;
}  // namespace map_action_flag

// Values of MapAction::deactivates.
enum class MapActionDeactivates : std::int16_t { on_trigger = 0, on_execution = 1, on_success = 2, never = 3, on_failure = 4 };

// Values of MapActionParameter::type.
enum class MapActionParameterType : std::uint16_t {
  flag = 0,
  string = 1,
  monster = 2,
  action = 3,
  angle = 4,
  int_ = 5,
  distance = 6,
  field = 7,
  fixed = 8,
  prgr = 9,
  stli = 10,
  soun = 11,
  proj = 12,
  point2d = 13,
  rect2d = 14,
  object = 15,
  model = 16,
  sound_source = 17,
  point3d = 18,
  lpgr = 19,
  model_anim = 20,
  scenery = 21,
  scen_tag = 22,
};

// Bytes of one element of a parameter type, or nothing for a type above 22.
std::optional<std::uint32_t> map_action_element_size(std::uint16_t type) noexcept;

struct MapActionParameter {
  // Size-1 elements as unsigned bytes, size-2 elements as signed 16-bit values, larger ones as
  // their 32-bit words (count × size / 4 values).
  std::vector<std::int32_t> values;
  common::FourCC name;
  std::uint16_t type = 0;
  // As stored; the file treats it as signed, 0 or less meaning no elements.
  std::uint16_t count = 0;

  friend bool operator==(const MapActionParameter&, const MapActionParameter&) = default;
};

// The type code of an action without one.
inline constexpr std::uint32_t kMapActionNoType = 0xFFFFFFFF;

struct MapAction {
  std::vector<MapActionParameter> parameters;
  // Four-character code such as `move` or `endg`, as its big-endian value; kMapActionNoType
  // for none.
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint32_t delay_1 = 0;
  std::uint32_t delay_2 = 0;
  std::uint32_t time = 0;
  std::uint32_t parameter_offset = 0;
  std::uint16_t id = 0;
  std::int16_t deactivates = 0;
  std::uint16_t indent = 0;
  std::uint16_t parameter_size = 0;

  friend bool operator==(const MapAction&, const MapAction&) = default;
};

struct MapActions {
  std::vector<MapAction> actions;
  // The table's parameter area with every parameter the actions reach turned little-endian
  // (headers, 16-bit elements and 32-bit words; byte elements and unreached bytes as stored).
  std::vector<std::uint8_t> parameter_bytes;

  friend bool operator==(const MapActions&, const MapActions&) = default;
};

// TagParse "mesh map actions truncated".
common::CommonError map_actions_truncated();
// TagParse "mesh map actions: more than 4194304 parameter values": the decoded values of all
// actions together are capped.
common::CommonError map_actions_too_large();
// TagParse "mesh map actions: more than 4194304 parameters": the parameter counts of all
// records together are capped before any is read.
common::CommonError map_actions_too_many_parameters();

// Decodes the table from a whole mesh tag. Errors (TagParse): "mesh map actions truncated",
// "map action {}: parameter type {}", "map action {}: parameters overrun their size" (actions
// counted from 0), and the caps above.
common::CommonResult<MapActions> map_actions_decode(std::span<const std::uint8_t> data);

}  // namespace tamarack::tag
