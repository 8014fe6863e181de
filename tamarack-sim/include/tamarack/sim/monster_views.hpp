#pragma once
// Read-only views of the engine world for the client and the rest of the simulation: the
// collision shapes of the world's model objects, the colour records matched to the player slots,
// the colour of a unit's bar and the texts of code lists. (The monster with a given id is
// `find_monster_by_id`, the extra states taken for a step `collect_monster_extras`.)

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/player_records.hpp"

namespace tamarack::sim {

struct EngineWorld;
struct SceneryObject;

inline constexpr std::uint8_t kModelObjectShapeKind = 3;

// The collision shape of one model object (a scenery object of the engine world).
struct ModelObjectShape {
  std::uint64_t value = 0;  // the object's serial
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t flags = 0;  // the object's shape flags, as its cell descriptor gives them
  std::int32_t base_height = 0;
  std::uint16_t group = 0;                // the object's trailing marker word
  std::array<std::uint16_t, 2> words{};   // the body's permutation and scoring number
  std::int16_t radius = 0;
  std::int16_t bottom = 0;
  std::int16_t top = 0;
  std::int16_t identifier = 0;  // the object's marker id
  std::uint8_t kind = kModelObjectShapeKind;

  friend bool operator==(const ModelObjectShape&, const ModelObjectShape&) = default;
};

// Whether the object takes part in shapes: not excluded, and (flags & 0x600) == 0x400.
bool model_object_takes_part(const SceneryObject& object) noexcept;

// The object's shape; radius, bottom and top from its current sequence (255 none, past the
// collection's list sequence 0): scale × radius >> 8, scale × bottom >> 8, scale × top / 256.
ModelObjectShape model_object_shape(const EngineWorld& world, const SceneryObject& object);

// A walk over the world's model objects in list order that yields the shapes of those taking
// part (and passing the walk's filter); each call of next() resumes after the last one yielded.
// The world must outlive the walk and keep its object list unchanged meanwhile.
class ModelObjectShapeWalk {
 public:
  enum class Filter : std::uint8_t { kAll, kGroup, kCell };

  ModelObjectShapeWalk(const EngineWorld& world, Filter filter, std::uint16_t group, std::int32_t cell_x,
                       std::int32_t cell_y) noexcept
      : world_(&world), filter_(filter), group_(group), cell_x_(cell_x), cell_y_(cell_y) {}

  std::optional<ModelObjectShape> next();

 private:
  const EngineWorld* world_;
  std::size_t position_ = 0;
  Filter filter_;
  std::uint16_t group_;
  std::int32_t cell_x_;
  std::int32_t cell_y_;
};

ModelObjectShapeWalk model_object_shapes(const EngineWorld& world) noexcept;
ModelObjectShapeWalk model_object_shapes_of_group(const EngineWorld& world, std::uint16_t group) noexcept;
// Objects whose (x >> 9, y >> 9) is the cell.
ModelObjectShapeWalk model_object_shapes_in_cell(const EngineWorld& world, std::int32_t cell_x,
                                                 std::int32_t cell_y) noexcept;

// The per-slot colour records: for each slot in order, the colours of the first record that
// matches it (from gameplay version 1842 on a slot whose status byte is 1 matches by team, every
// other slot by player id), or zeros when none does.
std::vector<PlayerColours> player_slot_records(std::span<const PlayerSlot> slots, std::span<const SetupPlayer> records,
                                               std::int32_t gameplay_version);

// A unit's bar: total and current value and the colour's three components.
struct Bar {
  std::int32_t total = 0;
  std::int32_t current = 0;
  std::array<std::uint8_t, 3> colour{};
};

// Red, green, blue and alpha as fractions of one (for display only).
struct BarColour {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float alpha = 0.0f;

  friend bool operator==(const BarColour&, const BarColour&) = default;
};

// None when total or current is 0 or the computed alpha is 0.
std::optional<BarColour> bar_colour(const Bar& bar) noexcept;

// One entry of a keyed list: a code and two words.
struct KeyEntry {
  common::FourCC code;
  std::uint16_t first = 0;
  std::uint16_t second = 0;
};

// "{code}/{first}/{second}", the code's bytes as text with invalid UTF-8 replaced.
std::vector<std::string> key_texts(std::span<const KeyEntry> entries);
// Each code in its display form (printable bytes as themselves, the rest escaped).
std::vector<std::string> four_character_code_texts(std::span<const common::FourCC> codes);

}  // namespace tamarack::sim
