#pragma once
// The definitions a loose object needs to be thrown: its proj tag (with the push fields), the
// obje tag behind it and the appearance built from both, filed in an engine's tag tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "tamarack/sim/models.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/object_physics.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/tag/unit.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"

namespace tamarack::sim::fixtures {

inline constexpr common::TagId kThrownObject("obj0");

// A proj tag with push threshold, chance and flag (byte 223).
inline tamarack::testing::FieldTag pushable_proj(std::int16_t threshold, std::uint16_t chance, bool flag,
                                                 std::uint32_t flags = 0) {
  tamarack::testing::FieldTag t = tamarack::testing::proj_fixture("col0", "obj0");
  t.u32(tamarack::testing::proj_field::kFlags, flags).i16(100, threshold).u16(102, chance);
  t.resize(256);
  if (flag) t.u16(222, 1);
  return t;
}

// Damage type 0 scaled by modifier 2 at 256 (1.0), threshold 0, the flag word at 0.
inline tamarack::testing::FieldTag vital_obje(std::uint16_t flags = 0) {
  tamarack::testing::FieldTag t = tamarack::testing::obje_fixture(256);
  t.u16(0, flags).u16(20, 256);
  return t;
}

// Files proj `id` with its obje and appearance; fails the test when a tag does not decode.
inline void define_thrown_projectile(EngineWorld& engine, common::TagId id, const tamarack::testing::FieldTag& proj,
                                     const tamarack::testing::FieldTag& obje = vital_obje()) {
  auto decoded = tag::projectile_decode(id, proj.bytes());
  ASSERT_TRUE(decoded);
  TagTables& tables = engine.tag_tables;
  tables.projectiles.insert_or_assign(id, std::make_shared<const tag::ProjectileTag>(*decoded));
  auto object_tag = tag::object_tag_decode(kThrownObject, obje.bytes());
  auto physics = tag::object_physics_decode(obje.bytes());
  ASSERT_TRUE(object_tag && physics);
  const ObjectDefinition object{*object_tag, *physics};
  tables.objects.insert_or_assign(kThrownObject, std::make_shared<const ObjectDefinition>(object));
  tables.appearances.insert_or_assign(
      id, std::make_shared<const ProjectileAppearance>(build_projectile_appearance(object, {4, 8, 12})));
}

}  // namespace tamarack::sim::fixtures
