#include "tamarack/sim/monster_views.hpp"

#include <string_view>

#include <fmt/format.h>

#include "tamarack/common/utf8.hpp"
#include "tamarack/math/float_convert.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kViewsShapeMask = 0x600;
constexpr std::uint32_t kViewsShapeValue = 0x400;
constexpr std::int32_t kViewsColoursByTeamVersion = 1842;

// The flags the object's cell descriptor carries: its body's flag word with the model state in
// bits 9 and 10.
std::uint32_t views_object_flags(const SceneryObject& object) noexcept {
  return object.body.object_flags | (std::uint32_t{object.body.model_state} << 9);
}

}  // namespace

bool model_object_takes_part(const SceneryObject& object) noexcept {
  return object.excluded == 0 && (views_object_flags(object) & kViewsShapeMask) == kViewsShapeValue;
}

ModelObjectShape model_object_shape(const EngineWorld& world, const SceneryObject& object) {
  const BodyRecord& body = object.body;
  ModelObjectShape shape;
  shape.value = object.serial;
  shape.x = object.x;
  shape.y = object.y;
  shape.flags = views_object_flags(object);
  shape.base_height = body.height;
  shape.group = object.marker_word;
  shape.words = {body.permutation, body.scoring_number};
  shape.identifier = static_cast<std::int16_t>(object.marker_id);
  if (body.sequence_index != kNoSequenceIndex) {
    const SequenceTable* table = world.sequence_tables.find(body.collection_id);
    if (table != nullptr && !table->empty()) {
      const SequenceEntry& entry = body.sequence_index < table->size() ? (*table)[body.sequence_index] : (*table)[0];
      shape.radius = static_cast<std::int16_t>(math::asr_i32(math::wrap_mul_i32(body.scale, entry.key_values[0]), 8));
      shape.bottom = static_cast<std::int16_t>(math::asr_i32(math::wrap_mul_i32(body.scale, entry.key_values[1]), 8));
      // The top divides, rounding toward zero, where the other two shift.
      shape.top = static_cast<std::int16_t>(math::trunc_div_i32(math::wrap_mul_i32(body.scale, entry.key_values[2]), 256));
    }
  }
  return shape;
}

std::optional<ModelObjectShape> ModelObjectShapeWalk::next() {
  const std::vector<SceneryObject>& objects = world_->objects;
  while (position_ < objects.size()) {
    const SceneryObject& object = objects[position_++];
    if (!model_object_takes_part(object)) continue;
    if (filter_ == Filter::kGroup && object.marker_word != group_) continue;
    if (filter_ == Filter::kCell && ((object.x >> 9) != cell_x_ || (object.y >> 9) != cell_y_)) continue;
    return model_object_shape(*world_, object);
  }
  return std::nullopt;
}

ModelObjectShapeWalk model_object_shapes(const EngineWorld& world) noexcept {
  return ModelObjectShapeWalk(world, ModelObjectShapeWalk::Filter::kAll, 0, 0, 0);
}

ModelObjectShapeWalk model_object_shapes_of_group(const EngineWorld& world, std::uint16_t group) noexcept {
  return ModelObjectShapeWalk(world, ModelObjectShapeWalk::Filter::kGroup, group, 0, 0);
}

ModelObjectShapeWalk model_object_shapes_in_cell(const EngineWorld& world, std::int32_t cell_x,
                                                 std::int32_t cell_y) noexcept {
  return ModelObjectShapeWalk(world, ModelObjectShapeWalk::Filter::kCell, 0, cell_x, cell_y);
}

std::vector<PlayerColours> player_slot_records(std::span<const PlayerSlot> slots, std::span<const SetupPlayer> records,
                                               std::int32_t gameplay_version) {
  std::vector<PlayerColours> out;
  out.reserve(slots.size());
  for (const PlayerSlot& slot : slots) {
    const bool by_team = gameplay_version >= kViewsColoursByTeamVersion && slot.colour_mode == 1;
    PlayerColours colours;
    for (const SetupPlayer& record : records) {
      const bool match =
          by_team ? record.team_index == static_cast<std::uint8_t>(slot.team) : record.player_id == slot.player_id;
      if (match) {
        colours = PlayerColours{record.colour, record.second_colour};
        break;
      }
    }
    out.push_back(colours);
  }
  return out;
}

std::optional<BarColour> bar_colour(const Bar& bar) noexcept {
  if (bar.total == 0 || bar.current == 0) return std::nullopt;
  const auto total = static_cast<float>(bar.total);
  const auto current = static_cast<float>(bar.current);
  // A total below one counts the bar from the other end.
  const float fraction = bar.total < 1 ? (total - current) / total : current / total;
  const float v = fraction * 65535.0f;
  const auto alpha = static_cast<std::uint8_t>(255 - math::asr_i32(math::saturate_i32(v), 8));
  if (alpha == 0) return std::nullopt;
  return BarColour{static_cast<float>(bar.colour[0]) / 255.0f, static_cast<float>(bar.colour[1]) / 255.0f,
                   static_cast<float>(bar.colour[2]) / 255.0f, static_cast<float>(alpha) / 255.0f};
}

std::vector<std::string> key_texts(std::span<const KeyEntry> entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const KeyEntry& entry : entries) {
    const auto& bytes = entry.code.bytes();
    const std::string code =
        common::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    out.push_back(fmt::format("{}/{}/{}", code, entry.first, entry.second));
  }
  return out;
}

std::vector<std::string> four_character_code_texts(std::span<const common::FourCC> codes) {
  std::vector<std::string> out;
  out.reserve(codes.size());
  for (const common::FourCC& code : codes) out.push_back(common::fourcc_display(code));
  return out;
}

}  // namespace tamarack::sim
