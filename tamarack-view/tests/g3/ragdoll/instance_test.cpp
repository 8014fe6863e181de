// The skeletal model cache and the ragdoll spawn, over `skmd` and `skan` tags built from bytes
// and fake renderer services that record what they are asked.

#include "tamarack/view/g3/ragdoll/instance.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "tamarack/tag/archive.hpp"
#include "tamarack/tag/g3/skan.hpp"
#include "tamarack/tag/tag_set.hpp"
#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::view {

// The renderer's records, as simple as these tests need them.
struct SkinnedMesh {
  std::size_t bones = 0;
};
struct RagdollSolverState {
  std::uint64_t bodies = 0;
};
struct RagdollTerrain {};

namespace {

using testing::ByteBuilder;

struct BoneSpec {
  std::string name;
  std::int16_t parent = -1;
  Vec3 translation;  // skeleton axes
  std::uint32_t kind_word = 0;
  std::uint32_t attachment = 0;
};

std::vector<std::uint8_t> part_bytes(const std::vector<BoneSpec>& bones, float scale = 1.0f) {
  ByteBuilder b;
  b.field("part", 32).u32(0).u16(0).u16(0).u16(0).u16(0).u16(static_cast<std::uint16_t>(bones.size()));
  b.pad_to(52).u32(std::bit_cast<std::uint32_t>(scale)).pad_to(368);
  for (const BoneSpec& bone : bones) {
    const std::size_t base = b.size();
    b.field(bone.name, 64).u32(bone.kind_word).i16(bone.parent).zeros(2);
    b.u32(0).u32(0).u32(0).u32(std::bit_cast<std::uint32_t>(1.0f));  // identity rotation
    b.u32(std::bit_cast<std::uint32_t>(bone.translation.x))
        .u32(std::bit_cast<std::uint32_t>(bone.translation.y))
        .u32(std::bit_cast<std::uint32_t>(bone.translation.z));
    b.pad_to(base + 116).u32(bone.attachment).pad_to(base + 176);
  }
  return std::move(b).bytes();
}

// Parts with their table values (the variant weights).
std::vector<std::uint8_t> skmd_tag(const std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>>& parts,
                                   std::uint32_t skan = 0) {
  ByteBuilder b;
  b.u32(skan).zeros(4).u16(static_cast<std::uint16_t>(parts.size())).pad_to(272);
  std::uint32_t offset = 272;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    b.set_u32(12 + 16 * i, offset).set_u32(16 + 16 * i, static_cast<std::uint32_t>(parts[i].first.size()));
    b.set_u32(20 + 16 * i, parts[i].second);
    offset += static_cast<std::uint32_t>(parts[i].first.size());
  }
  for (const auto& p : parts) b.raw(p.first);
  return std::move(b).bytes();
}

std::vector<std::uint8_t> empty_skan() { return std::vector<std::uint8_t>(24, 0); }

std::uint32_t id(const char (&text)[5]) {
  return common::FourCC::from_bytes(reinterpret_cast<const std::uint8_t*>(text)).be();
}

struct TagSpec {
  common::FourCC type;
  std::uint32_t tag_id = 0;
  std::vector<std::uint8_t> data;
};

tag::TagSet tag_set(const std::vector<TagSpec>& tags) {
  std::vector<tag::LooseTag> loose;
  for (const auto& [type, tag_id, data] : tags) {
    tag::TagHeader header;
    header.tag_type = type;
    header.tag_id = common::TagId::from_be(tag_id);
    header.data_size = static_cast<std::int32_t>(data.size());
    loose.push_back({header, data});
  }
  auto archive = tag::loose_archive_build("test", std::move(loose));
  EXPECT_TRUE(archive.has_value());
  tag::TagSet set;
  if (archive) set.archives.push_back(std::make_shared<const tag::TagArchive>(std::move(*archive)));
  return set;
}

// A body with a weapon (slot A) at bone 1 and a shield bone 2 that is only flagged.
std::vector<std::uint8_t> soldier_part(float scale = 2.0f) {
  return part_bytes({{"root", -1, {0, 0, 0}},
                     {"weapon", 0, {1, 0, 0}, 0, id("swrd")},
                     {"shield", 0, {-1, 0, 0}, 0x2},
                     {"head", 0, {0, 0, 1}}},
                    scale);
}

struct Calls {
  int built = 0;
  int bound = 0;
  std::vector<AnimationState> poses;
  std::vector<DeathContext> deaths;
  std::vector<Mat4> models;
};

RagdollServices fake_services(Calls& calls) {
  RagdollServices s;
  s.build_skinned_mesh = [&calls](const tag::SkeletalMeshPart& part) -> std::optional<BuiltSkinnedMesh> {
    ++calls.built;
    if (part.bones.empty()) return std::nullopt;
    return BuiltSkinnedMesh{std::make_shared<const SkinnedMesh>(SkinnedMesh{part.bones.size()}),
                            std::bit_cast<float>(part.value_52)};
  };
  s.map_bones_to_tracks = [&calls](const SkinnedMesh& mesh, const tag::SkeletalAnimationSet&) {
    ++calls.bound;
    return BoneBinding(mesh.bones, {true, 0});
  };
  s.compute_skin_matrices = [&calls](const SkinnedMesh& mesh, const tag::SkeletalAnimationSet*, const BoneBinding&,
                                     const AnimationState& animation, RagdollInstanceState& state) {
    calls.poses.push_back(animation);
    state.bone_matrices.assign(mesh.bones, identity_matrix());
  };
  s.model_matrix_from_euler = [&calls](Vec3 p, float yaw, float, float, float scale) {
    Mat4 m = identity_matrix();
    m[0] = scale;
    m[12] = p.x;
    m[13] = p.y + yaw;
    m[14] = p.z;
    calls.models.push_back(m);
    return m;
  };
  s.new_ragdoll_instance = [&calls](RagdollInstanceState& state, const RagdollRig& rig, const RagdollTerrain*,
                                    const Mat4&, const DeathContext& death) {
    calls.deaths.push_back(death);
    state.solver = std::make_shared<RagdollSolverState>(RagdollSolverState{rig.bodies.size()});
    state.bone_positions.clear();
    for (std::size_t b = 0; b < rig.bone_count; ++b) state.bone_positions.push_back({static_cast<float>(b), 10, 0});
    state.bone_rotations.assign(rig.bone_count, Quat{});
  };
  s.ragdoll_bone_velocity = [](const RagdollInstanceState&, const RagdollRig&, std::uint64_t bone) {
    return Vec3{0, 0, static_cast<float>(bone)};
  };
  return s;
}

RagdollRequest request_for(std::uint32_t model) {
  RagdollRequest r;
  r.model_id = model;
  r.seed = 5;
  r.scale = 3.0f;
  r.placement = {4, 5, 6};
  r.yaw = 0.0f;
  r.death.x = 512 * 10;
  r.death.y = 512 * 4;
  r.death.height = 256;
  r.death.identity = 0x1122334455667788ull;
  r.death.object_id = 99;
  r.death.context_c = 45;
  r.death.context_d = 7;
  r.death.context_e = 8;
  return r;
}

TEST(SkeletalModels, MissingModelsStayAbsentWithoutAnotherLookUp) {
  Calls calls;
  const RagdollServices services = fake_services(calls);
  RagdollViewState state;
  const tag::TagSet nothing;
  EXPECT_EQ(load_skeletal_model(state, nothing, services, id("unit")), nullptr);
  ASSERT_EQ(state.model_cache.count(id("unit")), 1u);
  // The tag appears later: the cached absence is kept, so the set is not asked again.
  const tag::TagSet now = tag_set({{"skmd", id("unit"), skmd_tag({{soldier_part(), 1}})}});
  EXPECT_EQ(load_skeletal_model(state, now, services, id("unit")), nullptr);
  spawn_ragdoll(state, now, services, 64, 64, {1, 0}, request_for(id("unit")));
  EXPECT_TRUE(state.ragdolls.empty());
  EXPECT_EQ(calls.built, 0);
}

TEST(SkeletalModels, VariantsWeightsAnimationsAndRigs) {
  Calls calls;
  const RagdollServices services = fake_services(calls);
  RagdollViewState state;
  const tag::TagSet tags = tag_set({
      {"skmd", id("unit"),
       skmd_tag({{soldier_part(), 0x10005}, {part_bytes({}), 3}, {part_bytes({{"gem", -1, {}, 0x2}}), 0}}, id("anim"))},
      {"skan", id("anim"), empty_skan()},
      {"skmd", id("noan"), skmd_tag({{soldier_part(), 1}}, id("gone"))},
  });
  const auto entry = load_skeletal_model(state, tags, services, id("unit"));
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->variants.size(), 2u);  // the boneless part does not build
  EXPECT_NE(entry->animations, nullptr);
  EXPECT_EQ(entry->variants[0].weight, 5u);  // low 16 bits
  EXPECT_EQ(entry->variants[1].weight, 1u);  // 0 counts as 1
  EXPECT_NE(entry->variants[0].rig, nullptr);
  EXPECT_EQ(entry->variants[1].rig, nullptr);  // its one bone is an attachment
  EXPECT_EQ(entry->variants[0].binding->size(), 4u);
  EXPECT_EQ(entry->variants[0].model_scale, 2.0f);
  EXPECT_EQ(calls.bound, 2);
  EXPECT_EQ(load_skeletal_model(state, tags, services, id("unit")), entry);  // cached

  const auto without = load_skeletal_model(state, tags, services, id("noan"));
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(without->animations, nullptr);
  EXPECT_TRUE(without->variants[0].binding->empty());
}

TEST(SkeletalModels, VariantPicks) {
  std::vector<ModelVariant> three(3);
  EXPECT_EQ(pick_model_variant(three, 0xFFFF, 5), 2u);  // (5 · 0x9E3779B1) mod 2^32 = 387276917, mod 3 = 2
  EXPECT_EQ(pick_model_variant(three, 1, 5), 1u);
  EXPECT_EQ(pick_model_variant(three, 3, 5), 2u);        // past the variants: weighted
  EXPECT_EQ(pick_model_variant(three, 0x8001, 5), 2u);   // top bit: weighted
  three[0].weight = 3;  // u = 387276917 mod 5 = 2 < 3
  EXPECT_EQ(pick_model_variant(three, 0xFFFF, 5), 0u);
  EXPECT_EQ(pick_model_variant(std::span(three).first(1), 0xFFFF, 5), 0u);
}

TEST(RagdollSpawn, PosesPlacesThrowsPropsAndRegisters) {
  Calls calls;
  const RagdollServices services = fake_services(calls);
  RagdollViewState state;
  state.update_counter = 12;
  const tag::TagSet tags = tag_set({
      {"skmd", id("unit"), skmd_tag({{soldier_part(2.0f), 1}})},
      {"skmd", id("swrd"), skmd_tag({{part_bytes({{"blade", -1, {}}}, 4.0f), 1}})},
  });
  RagdollRequest request = request_for(id("unit"));
  request.animation.kind = kAnimationAbsent;
  request.team_color = 0xFF00FF00u;
  spawn_ragdoll(state, tags, services, 64, 32, {7, 1}, request);

  ASSERT_EQ(calls.poses.size(), 1u);
  EXPECT_EQ(calls.poses[0], (AnimationState{0, {0, 0, 0, 0, 1}}));
  ASSERT_EQ(calls.deaths.size(), 1u);
  const DeathContext& death = calls.deaths[0];
  EXPECT_EQ(death.view_position, (Vec3{32 - 10, 0.5f, 4 - 16}));
  EXPECT_EQ(death.placement, (Vec3{4, 5, 6}));
  EXPECT_EQ(death.facing, (Vec3{-1, 0, 0}));
  EXPECT_TRUE(death.context_c_is_45);
  EXPECT_EQ(death.identity, 0x1122334455667788ull);
  EXPECT_EQ(death.context_d, 7u);

  // The weapon in slot A is thrown; the flagged shield carries nothing.
  ASSERT_EQ(state.detached_props.size(), 1u);
  const DetachedProp& prop = state.detached_props[0];
  EXPECT_EQ(prop.model_id, id("swrd"));
  EXPECT_EQ(prop.requested_variant, -1);
  EXPECT_EQ(prop.serial, 1u);
  EXPECT_EQ(prop.eviction_serial, 1u);
  EXPECT_EQ(prop.team_color, 0xFF00FF00u);
  // Rig scale 2 over the sword's own 4, times the unit's 3; seeds from the identity and context_d.
  const PropBody expected = spawn_detached_prop({1, 10, 0}, {0, 0, 1}, {}, 1.5f, 0x55667788u, 7, 0);
  EXPECT_EQ(prop.body, expected);

  ASSERT_EQ(state.ragdolls.size(), 1u);
  const Ragdoll& r = state.ragdolls.at({7, 1});
  EXPECT_EQ(r.id, 1u);
  EXPECT_EQ(r.identity, 0x1122334455667788ull);
  EXPECT_EQ(r.object_id, 99u);
  EXPECT_EQ(r.context_e, 8u);
  EXPECT_EQ(r.context_d, 7u);
  EXPECT_EQ(r.model_id, id("unit"));
  EXPECT_EQ(r.variant, 0u);
  EXPECT_EQ(r.update_counter, 12u);
  EXPECT_EQ(r.model_matrix, calls.models.at(0));
  ASSERT_NE(r.state, nullptr);
  EXPECT_EQ(r.state->solver->bodies, 2u);  // root and head; the weapon and shield are not bodies
  EXPECT_EQ(state.ragdoll_ids.at(99), (UnitKey{7, 1}));
  EXPECT_EQ(state.next_ragdoll_id, 2u);
  EXPECT_EQ(state.next_prop_serial, 2u);
}

TEST(RagdollSpawn, RequestedPropsReplaceTheRigsAndSkipBadBones) {
  Calls calls;
  const RagdollServices services = fake_services(calls);
  RagdollViewState state;
  const tag::TagSet tags = tag_set({{"skmd", id("unit"), skmd_tag({{soldier_part(), 1}})}});
  RagdollRequest request = request_for(id("unit"));
  request.props = std::vector<PropRequest>{{id("axe_"), 3, 2}, {id("bow_"), 4, 0}, {id("mace"), 0, -1}};
  request.death.object_id = 0;
  spawn_ragdoll(state, tags, services, 64, 64, {1, 2}, request);
  ASSERT_EQ(state.detached_props.size(), 2u);
  EXPECT_EQ(state.detached_props[0].model_id, id("axe_"));
  EXPECT_EQ(state.detached_props[0].requested_variant, 2);
  EXPECT_EQ(state.detached_props[1].model_id, id("mace"));
  // Absent prop models count with the rig's scale: the prop keeps the unit's.
  EXPECT_EQ(state.detached_props[0].body.scale, 3.0f);
  // The second prop is index 1 of the throw.
  EXPECT_EQ(state.detached_props[1].body,
            spawn_detached_prop({0, 10, 0}, {0, 0, 0}, {}, 3.0f, 0x55667788u, 7, 1));
  EXPECT_TRUE(state.ragdoll_ids.empty());  // object id 0
}

TEST(RagdollSpawn, ReplacesAUnitsRagdollAndCountersNeverGiveZero) {
  Calls calls;
  const RagdollServices services = fake_services(calls);
  RagdollViewState state;
  state.next_ragdoll_id = UINT64_MAX;
  state.next_prop_serial = UINT64_MAX;
  const tag::TagSet tags = tag_set({{"skmd", id("unit"), skmd_tag({{soldier_part(), 1}})}});
  spawn_ragdoll(state, tags, services, 64, 64, {3, 3}, request_for(id("unit")));
  EXPECT_EQ(state.ragdolls.at({3, 3}).id, UINT64_MAX);
  EXPECT_EQ(state.detached_props.at(0).serial, UINT64_MAX);
  spawn_ragdoll(state, tags, services, 64, 64, {3, 3}, request_for(id("unit")));
  EXPECT_EQ(state.ragdolls.size(), 1u);
  EXPECT_EQ(state.ragdolls.at({3, 3}).id, 1u);
  EXPECT_EQ(state.detached_props.at(1).serial, 1u);
  EXPECT_EQ(state.next_ragdoll_id, 2u);
}

TEST(RagdollSpawn, PropsBeyondTheCapEvictTheOldestAtRestElseTheOldest) {
  Calls calls;
  const RagdollServices services = fake_services(calls);
  const tag::TagSet tags = tag_set({{"skmd", id("unit"), skmd_tag({{soldier_part(), 1}})}});
  const auto full = [](bool some_at_rest) {
    RagdollViewState state;
    for (std::uint64_t i = 0; i < kMaxDetachedProps; ++i) {
      DetachedProp p;
      p.serial = p.eviction_serial = 100 + (i * 37) % kMaxDetachedProps;  // oldest (100) at index 0
      p.at_rest = some_at_rest && (i == 10 || i == 20) ? 1 : 0;
      state.detached_props.push_back(p);
    }
    state.next_prop_serial = 1000;
    return state;
  };
  RagdollViewState resting = full(true);
  const std::uint64_t last_serial = resting.detached_props.back().serial;
  const std::uint64_t at_10 = resting.detached_props[10].serial;
  const std::uint64_t at_20 = resting.detached_props[20].serial;
  const std::size_t older_rest = at_10 < at_20 ? 10 : 20;
  spawn_ragdoll(resting, tags, services, 64, 64, {1, 1}, request_for(id("unit")));
  ASSERT_EQ(resting.detached_props.size(), kMaxDetachedProps);
  EXPECT_EQ(resting.detached_props[older_rest].serial, last_serial);  // swapped in from the end
  EXPECT_EQ(resting.detached_props.back().serial, 1000u);

  RagdollViewState busy = full(false);
  const std::uint64_t busy_last = busy.detached_props.back().serial;
  spawn_ragdoll(busy, tags, services, 64, 64, {1, 1}, request_for(id("unit")));
  ASSERT_EQ(busy.detached_props.size(), kMaxDetachedProps);
  EXPECT_EQ(busy.detached_props[0].serial, busy_last);  // the oldest, serial 100, went
  EXPECT_EQ(busy.detached_props.back().serial, 1000u);
}

TEST(RagdollSpawn, VariantsWithoutARigMakeNoRagdoll) {
  Calls calls;
  const RagdollServices services = fake_services(calls);
  RagdollViewState state;
  const tag::TagSet tags = tag_set({{"skmd", id("gem_"), skmd_tag({{part_bytes({{"gem", -1, {}, 0x2}}), 1}})}});
  spawn_ragdoll(state, tags, services, 64, 64, {1, 1}, request_for(id("gem_")));
  EXPECT_TRUE(state.ragdolls.empty());
  EXPECT_TRUE(state.detached_props.empty());
  EXPECT_TRUE(calls.poses.empty());
}

}  // namespace
}  // namespace tamarack::view
