#pragma once
// A sprite atlas as the passes bind it: shards of 2D-array textures, each with its own bind
// group, and the binding of up to eight shards at once so that a run of sprites from several
// shards is one draw. The runs are cut from a frame's instance list by the sprites' atlas keys
// (shard index, plus 0x200 for the secondary atlas); their bind groups are cached by atlas
// generation and key set, so steady frames create nothing.

#include "tamarack/render/gpu/objects.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tamarack::view {
struct BillboardInstance;
}

namespace tamarack::render {

inline constexpr std::uint32_t kAtlasShardSlotCount = 8;  // shard textures one bind group holds
inline constexpr std::uint32_t kNoAtlasKey = 0xFFFFFFFFu;
inline constexpr std::uint32_t kSecondaryAtlasKey = 0x200;
inline constexpr std::uint32_t kAtlasShardMask = 0x1FF;
inline constexpr std::size_t kMultiShardCacheLimit = 128;

// Sprites that never cast a point shadow: the interface, fire, reflections, submerged copies,
// arrows, velocity and world quads, media effects and rotated sprites.
inline constexpr std::uint32_t kShadowCasterSkipMask = 0x002CD4E6;
inline constexpr float kShadowCasterMinAlpha = 0.7f;

// Eight atlas keys: the used ones ascending, then kNoAtlasKey.
using AtlasKeySet = std::array<std::uint32_t, kAtlasShardSlotCount>;

// The vertex stage's copy of a key set (binding 9 of the multi-shard layout).
struct AtlasShardSlots {
  AtlasKeySet keys{};
};
static_assert(sizeof(AtlasShardSlots) == 32);

// "Billboard Texture Bind Group Layout": binding 0 a 2D-array texture, binding 1 its sampler.
gpu::BindGroupLayout create_billboard_texture_layout(gpu::Device& device);
// "Billboard Multi-Shard Texture Bind Group Layout": bindings 0-7 2D-array textures, 8 the
// sampler, 9 the 32-byte key block for the vertex stage.
gpu::BindGroupLayout create_multi_shard_texture_layout(gpu::Device& device);

// "Atlas Sampler": clamped, linear within a level, nearest between levels.
gpu::SamplerDescriptor atlas_sampler_descriptor();

// One texture of an atlas, bound with the billboard texture layout.
struct AtlasShard {
  gpu::Texture texture;
  gpu::TextureView view;       // all layers, as a 2D array
  gpu::BindGroup bind_group;   // "Atlas Bind Group"
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t layers = 1;
};

struct SpriteAtlas {
  std::vector<AtlasShard> shards;  // at least one
  gpu::Texture default_texture;    // the first shard's
  gpu::TextureView default_view;
  gpu::Sampler sampler;            // shared by every shard's bind group
  gpu::BindGroup default_bind_group;
  std::uint64_t generation = 0;    // unique per assembled atlas: caches tell atlases apart by it
  std::uint32_t default_width = 1;
  std::uint32_t default_height = 1;
  std::uint32_t total_layers = 1;
};

// "Atlas Sprite Texture (shard N)": RGBA8, one level, sides clamped to [1, the device's largest
// 2D size] and layers to [1, its largest layer count].
gpu::Texture create_shard_texture(gpu::Device& device, std::uint64_t shard_index, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t layers);
AtlasShard bind_atlas_shard(gpu::Device& device, const gpu::BindGroupLayout& layout, const gpu::Sampler& sampler,
                            const gpu::Texture& texture, std::uint32_t width, std::uint32_t height,
                            std::uint32_t layers);
// The atlas record over `shards` (at least one; none is a broken invariant), with the next
// generation.
SpriteAtlas assemble_sprite_atlas(gpu::Sampler sampler, std::vector<AtlasShard> shards);

// The bind group of shard `shard`, or the atlas's default one for a shard it does not have.
const gpu::BindGroup& shard_bind_group(const SpriteAtlas& atlas, std::uint64_t shard);

// ---- batching ----

// The shard index, plus 0x200 when `use_secondary` and the flags meet `secondary_mask`.
std::uint32_t atlas_key(std::uint32_t flags, bool use_secondary, std::uint32_t secondary_mask) noexcept;
// Opaque enough and of a kind that casts point shadows.
bool is_shadow_caster(const view::BillboardInstance& instance) noexcept;

using ShardBatchSelect = std::function<bool(const view::BillboardInstance&)>;
using ShardBatchFlush = std::function<void(const AtlasKeySet& keys, std::uint32_t first, std::uint32_t end)>;

// Cuts instances [first, min(end, count)) into batches of consecutive instances whose selected
// ones use at most eight keys; each batch runs from its first to its last selected instance, so
// the pipelines drawing it must cull the rejected ones inside by the same selection.
void for_each_shard_batch(std::span<const view::BillboardInstance> instances, std::uint32_t first,
                          std::uint32_t end, bool use_secondary, std::uint32_t secondary_mask,
                          const ShardBatchSelect& select, const ShardBatchFlush& flush);

// Multi-shard bind groups of one renderer, newest last.
struct MultiShardBindGroupCache {
  struct Entry {
    std::uint64_t primary_generation = 0;
    bool has_secondary = false;
    std::uint64_t secondary_generation = 0;
    AtlasKeySet keys{};
    gpu::BindGroup bind_group;
  };
  gpu::BindGroupLayout layout;  // the multi-shard layout
  std::mutex mutex;
  std::vector<Entry> entries;
  std::size_t limit = kMultiShardCacheLimit;
};

std::unique_ptr<MultiShardBindGroupCache> create_multi_shard_bind_group_cache(gpu::Device& device);

// The bind group of eight shard textures for `keys`: a key of 512 or more names a shard of the
// secondary atlas when there is one; a missing shard and kNoAtlasKey bind the atlas's default
// view. Made on a miss ("Billboard Multi-Shard Texture Bind Group" with its "Billboard
// Multi-Shard Slots Uniform"), the least recently used entry dropped beyond the limit.
gpu::BindGroup multi_shard_bind_group(MultiShardBindGroupCache& cache, gpu::Device& device, const SpriteAtlas& atlas,
                                      const SpriteAtlas* secondary, const AtlasKeySet& keys);

// A run of instances [first, end) drawn with one texture bind group.
struct AtlasRun {
  gpu::BindGroup bind_group;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};

// The point-shadow casters of [first, end) in multi-shard batches, appended to `out`. Keys get
// the secondary bit only when a secondary atlas is given.
void collect_shadow_caster_batches(MultiShardBindGroupCache& cache, gpu::Device& device, const SpriteAtlas& atlas,
                                   const SpriteAtlas* secondary, std::uint32_t secondary_mask,
                                   std::span<const view::BillboardInstance> instances, std::uint32_t first,
                                   std::uint32_t end, std::vector<AtlasRun>& out);

// ---- run draws ----

// Binds `bind_group` at group 1 and draws six vertices for each instance of [first, end); the
// pipeline, vertex buffer and group 0 are the caller's. Nothing for an empty run.
void draw_instance_run(gpu::RenderPassEncoder& pass, const gpu::BindGroup& bind_group, std::uint32_t first,
                       std::uint32_t end);

// What one sequence of cached run draws has bound at group 1.
struct InstanceRunState {
  std::optional<gpu::BindGroup> bound;
};

// As draw_instance_run, binding group 1 only when it differs (by identity) from the last bound.
// True when it bound.
bool draw_instance_run_cached(InstanceRunState& state, gpu::RenderPassEncoder& pass, const gpu::BindGroup& bind_group,
                              std::uint32_t first, std::uint32_t end);

}  // namespace tamarack::render
