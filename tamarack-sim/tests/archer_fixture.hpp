#pragma once
// An archer unit type for synthetic maps and the arrow it shoots: one attack (the arrow, shot in
// its sequence 2 at level targets, in reach to 6000, recovery 30), an arrow that flies at 100 a
// tick under gravity and bursts at its first touch for 40 within 600, and the shot's key frame
// and key point, which the collection fixture does not write.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/object_physics.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/tag/unit.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim::fixtures {

inline const common::TagId kArcherArrow("arro");
inline const common::TagId kArcherArrowObject("aro0");
inline const common::TagId kArcherDeathGroup("dth0");
inline const common::TagId kArcherCollection("col0");
inline constexpr std::int16_t kArcherArrowSpeed = 100;
inline constexpr std::uint16_t kArcherBurstRadius = 600;

// Archer sequences: 0 rest, 1 the turn of the attacking mode, 2 the shot, which releases at its
// key frame from the frame's key point (20 ahead, 50 up).
inline constexpr std::uint16_t kArcherTurnSequence = 1;
inline constexpr std::uint16_t kArcherShotSequence = 2;
inline constexpr std::int16_t kArcherShotKeyFrame = 3;
inline constexpr std::int16_t kArcherShotTicksPerFrame = 2;
inline constexpr SequenceFrame kArcherShotKeyPoint{20, 0, 50};

// The archer's type; its collection is col0, so one map holds one archer type.
inline testing::SyntheticUnitType archer_unit_type() {
  testing::SyntheticUnitType archer;
  archer.sequences = {testing::SyntheticSequence{}, testing::SyntheticSequence{1, 2, 2},
                      testing::SyntheticSequence{1, 6, kArcherShotTicksPerFrame}};
  archer.mons_fields.sequence_word(1, static_cast<std::int16_t>(kArcherTurnSequence))
      .attack_count(1)
      .attack(0, "arro", {static_cast<std::int16_t>(kArcherShotSequence), -1, -1, -1})
      .u16(152, 1)
      .i16(150, 6000)
      .i16(186, 256)
      .i16(192, 30);
  return archer;
}

// Files the arrow (and the empty death group dth0) in the tag tables.
inline void load_archer_arrow_tags(TagTables& tables) {
  testing::FieldTag arrow = testing::proj_fixture("col0", "aro0");
  arrow.i16(testing::proj_field::kSpeed, kArcherArrowSpeed)
      .u16(44, 0xFFFF)   // contact detonation chance
      .i16(12, -1)       // no stain at a touch
      .u16(104, 0)       // damage type
      .u16(106, 0x1000)  // area damage at the point
      .i16(108, 40)
      .u16(112, kArcherBurstRadius);
  testing::FieldTag obje = testing::obje_fixture();
  obje.u16(2, 0xFFFE);
  auto decoded = tag::projectile_decode(kArcherArrow, arrow.bytes());
  auto object_tag = tag::object_tag_decode(kArcherArrowObject, obje.bytes());
  auto physics = tag::object_physics_decode(obje.bytes());
  ASSERT_TRUE(decoded && object_tag && physics);
  const ObjectDefinition object{*object_tag, *physics};
  tables.objects.insert_or_assign(kArcherArrowObject, std::make_shared<const ObjectDefinition>(object));
  tables.projectiles.insert_or_assign(kArcherArrow, std::make_shared<const tag::ProjectileTag>(*decoded));
  tables.appearances.insert_or_assign(
      kArcherArrow, std::make_shared<const ProjectileAppearance>(build_projectile_appearance(object, {4, 8, 12})));
  auto group = tag::projectile_group_decode(kArcherDeathGroup, testing::prgr_fixture({}).bytes());
  ASSERT_TRUE(group);
  tables.projectile_groups.insert_or_assign(kArcherDeathGroup, std::make_shared<const tag::ProjectileGroup>(*group));
}

// The shot's key frame and key point, the arrow's tags, and a flat drawing copy of the terrain
// (`cells` square) for the flight pass.
inline void prepare_archer_world(SimWorld& world, std::int32_t cells) {
  EngineWorld& e = world.engine;
  SequenceTable* sequences = e.sequence_tables.find(kArcherCollection);
  if (sequences == nullptr || sequences->size() <= kArcherShotSequence) std::abort();
  (*sequences)[kArcherShotSequence].fourth_count = kArcherShotKeyFrame;
  std::vector<SequenceFrame> shot(6, SequenceFrame{});
  shot[kArcherShotKeyFrame] = kArcherShotKeyPoint;
  e.frame_lists.insert_or_assign(kArcherCollection, std::vector<std::vector<SequenceFrame>>{{}, {}, std::move(shot)});
  load_archer_arrow_tags(e.tag_tables);
  auto mesh = std::make_shared<TerrainMeshRecord>();
  mesh->columns = cells;
  mesh->rows = cells;
  mesh->cells.assign(static_cast<std::size_t>(cells * cells), TerrainMeshCell{});
  world.front.terrain_mesh_a = std::move(mesh);
}

}  // namespace tamarack::sim::fixtures
