#include "tamarack/view/g3/ragdoll/instance.hpp"

#include <cmath>

#include "tamarack/tag/g3/skan.hpp"
#include "tamarack/tag/tag_set.hpp"

namespace tamarack::view {
namespace {

constexpr common::FourCC kSkmd{"skmd"};
constexpr common::FourCC kSkan{"skan"};

// The next value of a counter that never hands out 0.
std::uint64_t take_next(std::uint64_t& counter) noexcept {
  const std::uint64_t value = counter;
  counter = counter == UINT64_MAX ? 1 : counter + 1;
  return value;
}

std::shared_ptr<const tag::SkeletalAnimationSet> load_animations(const tag::TagSet& tags, common::TagId id) {
  const auto bytes = tag::tag_set_find(tags, kSkan, id);
  if (!bytes) return nullptr;
  auto decoded = tag::skeletal_animation_decode(*bytes);
  if (!decoded) return nullptr;
  return std::make_shared<const tag::SkeletalAnimationSet>(std::move(*decoded));
}

std::shared_ptr<const SkeletalModelEntry> build_entry(const tag::TagSet& tags, const RagdollServices& services,
                                                      std::uint32_t model_id) {
  const auto bytes = tag::tag_set_find(tags, kSkmd, common::TagId::from_be(model_id));
  if (!bytes) return nullptr;
  const auto mesh = tag::skeletal_mesh_decode(*bytes);
  if (!mesh) return nullptr;
  auto entry = std::make_shared<SkeletalModelEntry>();
  if (mesh->reference) entry->animations = load_animations(tags, *mesh->reference);
  for (const tag::SkeletalMeshPart& part : mesh->parts) {
    auto built = services.build_skinned_mesh(part);
    if (!built) continue;
    ModelVariant variant;
    variant.model = built->mesh;
    variant.model_scale = built->scale;
    variant.binding = std::make_shared<const BoneBinding>(
        entry->animations ? services.map_bones_to_tracks(*built->mesh, *entry->animations) : BoneBinding{});
    if (auto rig = build_ragdoll_rig(part)) variant.rig = std::make_shared<const RagdollRig>(std::move(*rig));
    const auto weight = static_cast<std::uint16_t>(part.table_value);
    variant.weight = weight == 0 ? 1 : weight;
    entry->variants.push_back(std::move(variant));
  }
  if (entry->variants.empty()) return nullptr;
  return entry;
}

// Removes records by swapping in the last one until fewer than the limit remain: the oldest at
// rest first, else the oldest.
void make_room_for_prop(std::vector<DetachedProp>& props) {
  while (props.size() >= kMaxDetachedProps) {
    std::optional<std::size_t> victim;
    for (bool at_rest_only : {true, false}) {
      for (std::size_t i = 0; i < props.size(); ++i) {
        if (at_rest_only && props[i].at_rest == 0) continue;
        if (!victim || props[i].eviction_serial < props[*victim].eviction_serial) victim = i;
      }
      if (victim) break;
    }
    props[*victim] = std::move(props.back());
    props.pop_back();
  }
}

struct PropStart {
  std::uint32_t model_id = 0;
  std::int16_t variant = -1;
  std::uint64_t bone = 0;
};

}  // namespace

std::shared_ptr<const SkeletalModelEntry> load_skeletal_model(RagdollViewState& state, const tag::TagSet& tags,
                                                              const RagdollServices& services,
                                                              std::uint32_t model_id) {
  if (auto found = state.model_cache.find(model_id); found != state.model_cache.end()) return found->second;
  auto entry = build_entry(tags, services, model_id);
  state.model_cache.emplace(model_id, entry);
  return entry;
}

std::size_t pick_model_variant(std::span<const ModelVariant> variants, std::uint16_t requested,
                               std::uint64_t seed) noexcept {
  if (variants.size() <= 1) return 0;
  if ((requested & 0x8000) == 0 && requested < variants.size()) return requested;
  std::uint32_t total = 0;
  for (const ModelVariant& v : variants) total += v.weight;
  if (total == 0) return 0;
  std::uint32_t u = (static_cast<std::uint32_t>(seed) * 0x9E3779B1u) % total;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (u < variants[i].weight) return i;
    u -= variants[i].weight;
  }
  return variants.size() - 1;
}

void spawn_ragdoll(RagdollViewState& state, const tag::TagSet& tags, const RagdollServices& services,
                   std::uint16_t map_width, std::uint16_t map_height, UnitKey unit_key, const RagdollRequest& request) {
  const auto entry = load_skeletal_model(state, tags, services, request.model_id);
  if (!entry) return;
  const std::size_t chosen = pick_model_variant(entry->variants, request.requested_variant, request.seed);
  const ModelVariant& variant = entry->variants[chosen];
  if (!variant.rig) return;
  const RagdollRig& rig = *variant.rig;

  // Pose, placement and the solver.
  auto instance = std::make_unique<RagdollInstanceState>();
  AnimationState animation = request.animation;
  if (animation.kind == kAnimationAbsent) animation = {0, {0, 0, 0, 0, 1}};
  services.compute_skin_matrices(*variant.model, entry->animations.get(), *variant.binding, animation, *instance);
  const Mat4 model_matrix =
      services.model_matrix_from_euler(request.placement, request.yaw, request.pitch, request.roll, request.scale);
  const DeathRecord& death = request.death;
  DeathContext context;
  context.view_position = {static_cast<float>(map_width) / 2.0f - static_cast<float>(death.x) / 512.0f,
                           static_cast<float>(death.height) / 512.0f,
                           static_cast<float>(death.y) / 512.0f - static_cast<float>(map_height) / 2.0f};
  context.placement = request.placement;
  context.facing = {-std::cos(request.yaw), 0.0f, std::sin(request.yaw)};
  context.context_a = death.context_a;
  context.context_b = death.context_b;
  context.context_c_is_45 = death.context_c == 45;
  context.identity = death.identity;
  context.context_d = death.context_d;
  services.new_ragdoll_instance(*instance, rig, state.terrain.get(), model_matrix, context);

  // The props the unit carried.
  std::vector<PropStart> starts;
  if (request.props) {
    for (const PropRequest& p : *request.props) {
      if (p.bone < rig.bone_count) starts.push_back({p.model_id, p.variant, p.bone});
    }
  } else {
    for (const RigAttachment& a : rig.attachments) {
      if (a.slots[0] && a.bone < rig.bone_count) starts.push_back({a.slots[0]->be(), -1, a.bone});
    }
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const PropStart& p = starts[i];
    const auto prop_entry = load_skeletal_model(state, tags, services, p.model_id);
    float own_scale = rig.scale;
    if (prop_entry) {
      own_scale = prop_entry->variants[pick_model_variant(prop_entry->variants, static_cast<std::uint16_t>(p.variant),
                                                          request.seed + i)]
                      .model_scale;
    }
    const float scale = (own_scale > 1e-6f ? rig.scale / own_scale : rig.scale) * request.scale;
    const Vec3 position = p.bone < instance->bone_positions.size() ? instance->bone_positions[p.bone] : Vec3{};
    const Quat rotation = p.bone < instance->bone_rotations.size() ? instance->bone_rotations[p.bone] : Quat{};
    DetachedProp record;
    record.model_id = p.model_id;
    record.body = spawn_detached_prop(position, services.ragdoll_bone_velocity(*instance, rig, p.bone), rotation, scale,
                                      static_cast<std::uint32_t>(death.identity), death.context_d,
                                      static_cast<std::uint32_t>(i));
    record.requested_variant = p.variant;
    record.team_color = request.team_color;
    make_room_for_prop(state.detached_props);
    record.serial = take_next(state.next_prop_serial);
    record.eviction_serial = record.serial;
    state.detached_props.push_back(std::move(record));
  }

  // The ragdoll, replacing any the unit had.
  state.ragdolls.erase(unit_key);
  Ragdoll ragdoll;
  ragdoll.id = take_next(state.next_ragdoll_id);
  ragdoll.identity = death.identity;
  ragdoll.object_id = death.object_id;
  ragdoll.context_e = death.context_e;
  ragdoll.team_color = request.team_color;
  ragdoll.model_id = request.model_id;
  ragdoll.context_d = death.context_d;
  ragdoll.variant = chosen;
  ragdoll.model_matrix = model_matrix;
  ragdoll.state = std::move(instance);
  ragdoll.update_counter = state.update_counter;
  state.ragdolls.emplace(unit_key, std::move(ragdoll));
  if (death.object_id != 0) state.ragdoll_ids[death.object_id] = unit_key;
}

}  // namespace tamarack::view
