#include "tamarack/render/sprite_atlas.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/view/billboard.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

#include <fmt/format.h>

namespace tamarack::render {

namespace {

constexpr std::string_view kSpriteAtlasLog = "tamarack_render::billboard";
constexpr std::uint64_t kLargeShardBytes = 64ull * 1024 * 1024;

std::atomic<std::uint64_t> next_atlas_generation{1};

gpu::BindGroupLayoutEntry atlas_texture_entry(std::uint32_t binding) {
  return gpu::BindGroupLayoutEntry::sampled_texture(binding, gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment,
                                                    gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2Array);
}

// width × height × layers × 4, the largest value on overflow.
std::uint64_t shard_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t layers) {
  const std::uint64_t area = std::uint64_t{width} * height;
  const std::uint64_t texels = area * layers;
  if (layers != 0 && texels / layers != area) return std::numeric_limits<std::uint64_t>::max();
  if (texels > std::numeric_limits<std::uint64_t>::max() / 4) return std::numeric_limits<std::uint64_t>::max();
  return texels * 4;
}

}  // namespace

gpu::BindGroupLayout create_billboard_texture_layout(gpu::Device& device) {
  return device.create_bind_group_layout(
      {"Billboard Texture Bind Group Layout",
       {atlas_texture_entry(0), gpu::BindGroupLayoutEntry::sampler_entry(1, gpu::ShaderStage::Fragment)}});
}

gpu::BindGroupLayout create_multi_shard_texture_layout(gpu::Device& device) {
  std::vector<gpu::BindGroupLayoutEntry> entries;
  for (std::uint32_t i = 0; i < kAtlasShardSlotCount; ++i) entries.push_back(atlas_texture_entry(i));
  entries.push_back(gpu::BindGroupLayoutEntry::sampler_entry(kAtlasShardSlotCount, gpu::ShaderStage::Fragment));
  entries.push_back(
      gpu::BindGroupLayoutEntry::uniform(kAtlasShardSlotCount + 1, gpu::ShaderStage::Vertex, false, sizeof(AtlasShardSlots)));
  return device.create_bind_group_layout({"Billboard Multi-Shard Texture Bind Group Layout", std::move(entries)});
}

gpu::SamplerDescriptor atlas_sampler_descriptor() {
  gpu::SamplerDescriptor d;
  d.label = "Atlas Sampler";
  d.mag_filter = gpu::FilterMode::Linear;
  d.min_filter = gpu::FilterMode::Linear;
  d.mipmap_filter = gpu::FilterMode::Nearest;
  d.lod_min_clamp = 0.0f;
  d.lod_max_clamp = 32.0f;
  d.anisotropy_clamp = 1;
  return d;
}

gpu::Texture create_shard_texture(gpu::Device& device, std::uint64_t shard_index, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t layers) {
  const gpu::Limits& limits = device.limits();
  const std::uint32_t side_limit = std::max(limits.max_texture_dimension_2d, 1u);
  const std::uint32_t layer_limit = std::max(limits.max_texture_array_layers, 1u);
  const std::uint32_t w = std::clamp(width, 1u, side_limit);
  const std::uint32_t h = std::clamp(height, 1u, side_limit);
  const std::uint32_t l = std::clamp(layers, 1u, layer_limit);
  std::string label = fmt::format("Atlas Sprite Texture (shard {})", shard_index);
  const std::uint64_t bytes = shard_bytes(w, h, l);
  if (bytes > kLargeShardBytes) {
    common::log::info(kSpriteAtlasLog,
                      "Allocating large GPU texture '{}': {}x{}x{}, mips=1, format=Rgba8Unorm, est={:.1f} MiB", label,
                      w, h, l, static_cast<double>(bytes) / 1048576.0);
  }
  gpu::TextureDescriptor d;
  d.label = std::move(label);
  d.size = {w, h, l};
  d.format = gpu::TextureFormat::Rgba8Unorm;
  d.usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding;
  return device.create_texture(d);
}

AtlasShard bind_atlas_shard(gpu::Device& device, const gpu::BindGroupLayout& layout, const gpu::Sampler& sampler,
                            const gpu::Texture& texture, std::uint32_t width, std::uint32_t height,
                            std::uint32_t layers) {
  AtlasShard shard;
  shard.texture = texture;
  gpu::TextureViewDescriptor view;
  view.dimension = gpu::TextureViewDimension::D2Array;
  shard.view = texture.create_view(view);
  shard.bind_group = device.create_bind_group({"Atlas Bind Group", layout, {{0, shard.view}, {1, sampler}}});
  shard.width = std::max(width, 1u);
  shard.height = std::max(height, 1u);
  shard.layers = std::max(layers, 1u);
  return shard;
}

SpriteAtlas assemble_sprite_atlas(gpu::Sampler sampler, std::vector<AtlasShard> shards) {
  if (shards.empty()) common::broken_invariant("a sprite atlas needs at least one shard");
  SpriteAtlas atlas;
  atlas.generation = next_atlas_generation.fetch_add(1);
  atlas.default_texture = shards.front().texture;
  atlas.default_view = shards.front().view;
  atlas.default_bind_group = shards.front().bind_group;
  atlas.default_width = shards.front().width;
  atlas.default_height = shards.front().height;
  std::uint64_t layers = 0;
  for (const AtlasShard& shard : shards) layers += shard.layers;
  atlas.total_layers = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(layers, 1, 0xFFFFFFFFu));
  atlas.sampler = std::move(sampler);
  atlas.shards = std::move(shards);
  return atlas;
}

const gpu::BindGroup& shard_bind_group(const SpriteAtlas& atlas, std::uint64_t shard) {
  return shard < atlas.shards.size() ? atlas.shards[shard].bind_group : atlas.default_bind_group;
}

// ---- batching ----

std::uint32_t atlas_key(std::uint32_t flags, bool use_secondary, std::uint32_t secondary_mask) noexcept {
  if (use_secondary && (flags & secondary_mask) != 0) return (flags >> 22) | kSecondaryAtlasKey;
  return (flags >> 22) & kAtlasShardMask;
}

bool is_shadow_caster(const view::BillboardInstance& instance) noexcept {
  return (instance.flags & kShadowCasterSkipMask) == 0 && instance.tint.w >= kShadowCasterMinAlpha;
}

void for_each_shard_batch(std::span<const view::BillboardInstance> instances, std::uint32_t first,
                          std::uint32_t end, bool use_secondary, std::uint32_t secondary_mask,
                          const ShardBatchSelect& select, const ShardBatchFlush& flush) {
  const std::uint64_t stop = std::min<std::uint64_t>(end, instances.size());
  std::vector<std::uint32_t> keys;
  keys.reserve(kAtlasShardSlotCount);
  std::uint32_t batch_first = 0;
  std::uint32_t batch_end = 0;
  const auto flush_batch = [&] {
    if (keys.size() > kAtlasShardSlotCount) common::broken_invariant("a shard batch holds more than eight keys");
    // The key list is started anew after every flush, so it may be sorted in place.
    std::sort(keys.begin(), keys.end());
    AtlasKeySet set;
    set.fill(kNoAtlasKey);
    std::copy(keys.begin(), keys.end(), set.begin());
    flush(set, batch_first, batch_end);
  };
  for (std::uint64_t i = first; i < stop; ++i) {
    const view::BillboardInstance& instance = instances[i];
    if (!select(instance)) continue;
    const std::uint32_t key = atlas_key(instance.flags, use_secondary, secondary_mask);
    const auto index = static_cast<std::uint32_t>(i);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      batch_end = index + 1;
    } else if (keys.size() == kAtlasShardSlotCount) {
      flush_batch();
      keys.assign(1, key);
      batch_first = index;
      batch_end = index + 1;
    } else {
      if (keys.empty()) batch_first = index;
      keys.push_back(key);
      batch_end = index + 1;
    }
  }
  if (!keys.empty()) flush_batch();
}

std::unique_ptr<MultiShardBindGroupCache> create_multi_shard_bind_group_cache(gpu::Device& device) {
  auto cache = std::make_unique<MultiShardBindGroupCache>();
  cache->layout = create_multi_shard_texture_layout(device);
  return cache;
}

gpu::BindGroup multi_shard_bind_group(MultiShardBindGroupCache& cache, gpu::Device& device, const SpriteAtlas& atlas,
                                      const SpriteAtlas* secondary, const AtlasKeySet& keys) {
  std::lock_guard lock(cache.mutex);
  const bool has_secondary = secondary != nullptr;
  const std::uint64_t secondary_generation = has_secondary ? secondary->generation : 0;
  const auto same = [&](const MultiShardBindGroupCache::Entry& e) {
    return e.primary_generation == atlas.generation && e.has_secondary == has_secondary &&
           e.secondary_generation == secondary_generation && e.keys == keys;
  };
  // Newest first: the sets of the last frame are the likeliest.
  for (auto it = cache.entries.rbegin(); it != cache.entries.rend(); ++it) {
    if (!same(*it)) continue;
    MultiShardBindGroupCache::Entry hit = std::move(*it);
    cache.entries.erase(std::next(it).base());
    cache.entries.push_back(std::move(hit));
    return cache.entries.back().bind_group;
  }

  const auto view_of = [&](std::uint32_t key) -> const gpu::TextureView& {
    if (key == kNoAtlasKey) return atlas.default_view;
    const SpriteAtlas& source = key >= 512 && has_secondary ? *secondary : atlas;
    const std::uint32_t shard = key & kAtlasShardMask;
    return shard < source.shards.size() ? source.shards[shard].view : source.default_view;
  };
  const AtlasShardSlots slots{keys};
  const gpu::Buffer uniform = device.create_buffer_init(
      {"Billboard Multi-Shard Slots Uniform", 0, gpu::BufferUsage::Uniform},
      std::span(reinterpret_cast<const std::uint8_t*>(&slots), sizeof(slots)));
  std::vector<gpu::BindGroupEntry> entries;
  for (std::uint32_t i = 0; i < kAtlasShardSlotCount; ++i) entries.push_back({i, view_of(keys[i])});
  entries.push_back({kAtlasShardSlotCount, atlas.sampler});
  entries.push_back({kAtlasShardSlotCount + 1, gpu::BufferBinding{uniform}});
  gpu::BindGroup group =
      device.create_bind_group({"Billboard Multi-Shard Texture Bind Group", cache.layout, std::move(entries)});

  if (cache.limit > 0 && cache.entries.size() >= cache.limit) {
    cache.entries.erase(cache.entries.begin(),
                        cache.entries.begin() + static_cast<std::ptrdiff_t>(cache.entries.size() - cache.limit + 1));
  }
  cache.entries.push_back({atlas.generation, has_secondary, secondary_generation, keys, group});
  return group;
}

void collect_shadow_caster_batches(MultiShardBindGroupCache& cache, gpu::Device& device, const SpriteAtlas& atlas,
                                   const SpriteAtlas* secondary, std::uint32_t secondary_mask,
                                   std::span<const view::BillboardInstance> instances, std::uint32_t first,
                                   std::uint32_t end, std::vector<AtlasRun>& out) {
  for_each_shard_batch(
      instances, first, end, secondary != nullptr, secondary_mask,
      [](const view::BillboardInstance& instance) { return is_shadow_caster(instance); },
      [&](const AtlasKeySet& keys, std::uint32_t batch_first, std::uint32_t batch_end) {
        out.push_back({multi_shard_bind_group(cache, device, atlas, secondary, keys), batch_first, batch_end});
      });
}

// ---- run draws ----

void draw_instance_run(gpu::RenderPassEncoder& pass, const gpu::BindGroup& bind_group, std::uint32_t first,
                       std::uint32_t end) {
  if (first >= end) return;
  pass.set_bind_group(1, bind_group);
  pass.draw(6, end - first, 0, first);
}

bool draw_instance_run_cached(InstanceRunState& state, gpu::RenderPassEncoder& pass, const gpu::BindGroup& bind_group,
                              std::uint32_t first, std::uint32_t end) {
  if (first >= end) return false;
  const bool bind = !state.bound || state.bound->id() != bind_group.id();
  if (bind) {
    pass.set_bind_group(1, bind_group);
    state.bound = bind_group;
  }
  pass.draw(6, end - first, 0, first);
  return bind;
}

}  // namespace tamarack::render
