// Sprite atlas shards as the passes bind them: atlas keys, the batching of instance ranges into
// runs of at most eight keys, and the multi-shard bind group cache on the GPU.

#include "tamarack/render/sprite_atlas.hpp"

#include "tamarack/view/billboard.hpp"

#include "gpu_fixture.hpp"

#include <algorithm>
#include <initializer_list>
#include <tuple>

namespace tamarack::render::testing {
namespace {

using gpu::testing::GpuTest;

constexpr std::uint32_t kSecondaryBit = 0x80000000u;

view::BillboardInstance sprite_of(std::uint32_t shard, std::uint32_t extra_flags = 0, float alpha = 1.0f) {
  view::BillboardInstance b;
  b.flags = (shard << 22) | extra_flags;
  b.tint = {1, 1, 1, alpha};
  return b;
}

TEST(AtlasKeys, ShardAndSecondaryBit) {
  const struct {
    std::uint32_t flags;
    bool use_secondary;
    std::uint32_t mask;
    std::uint32_t key;
  } cases[] = {
      {4u << 22, true, kSecondaryBit, 4},
      {(4u << 22) | kSecondaryBit, true, kSecondaryBit, 0x204},
      {(4u << 22) | kSecondaryBit, false, kSecondaryBit, 4},
      {(511u << 22) | kSecondaryBit, true, kSecondaryBit, 0x3FF},
      {(7u << 22) | 0x1, true, 0x1, 0x207},  // the caller's mask decides
      {0x3FFFFF, true, kSecondaryBit, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(atlas_key(c.flags, c.use_secondary, c.mask), c.key) << std::hex << c.flags;
  }
}

TEST(AtlasKeys, ShadowCasters) {
  EXPECT_TRUE(is_shadow_caster(sprite_of(3, 0x1 | 0x8 | 0x10 | 0x100 | 0x200 | 0x800 | 0x2000, 0.7f)));
  EXPECT_FALSE(is_shadow_caster(sprite_of(0, 0, 0.69f)));
  for (std::uint32_t bit = 0; bit < 22; ++bit) {
    const std::uint32_t flag = 1u << bit;
    EXPECT_EQ(is_shadow_caster(sprite_of(0, flag)), (flag & 0x002CD4E6u) == 0) << "bit " << bit;
  }
}

using Batch = std::tuple<AtlasKeySet, std::uint32_t, std::uint32_t>;

// The used keys, then kNoAtlasKey.
AtlasKeySet padded(std::initializer_list<std::uint32_t> used) {
  AtlasKeySet keys;
  keys.fill(kNoAtlasKey);
  std::copy(used.begin(), used.end(), keys.begin());
  return keys;
}

std::vector<Batch> batches_of(const std::vector<view::BillboardInstance>& instances, std::uint32_t first,
                              std::uint32_t end, bool use_secondary) {
  std::vector<Batch> out;
  for_each_shard_batch(
      instances, first, end, use_secondary, kSecondaryBit,
      [](const view::BillboardInstance& b) { return is_shadow_caster(b); },
      [&](const AtlasKeySet& keys, std::uint32_t f, std::uint32_t e) { out.emplace_back(keys, f, e); });
  return out;
}

TEST(ShardBatches, AtMostEightKeysABatch) {
  std::vector<view::BillboardInstance> nine;
  for (std::uint32_t k = 0; k < 9; ++k) nine.push_back(sprite_of(20 - k));
  const std::vector<view::BillboardInstance> repeats{sprite_of(3), sprite_of(5), sprite_of(3), sprite_of(7)};
  const std::vector<view::BillboardInstance> rejected{sprite_of(1, 0x40), sprite_of(2), sprite_of(9, 0x4),
                                                      sprite_of(2), sprite_of(6, 0, 0.1f)};
  const std::vector<view::BillboardInstance> atlases{sprite_of(4), sprite_of(4, kSecondaryBit), sprite_of(4)};
  std::vector<view::BillboardInstance> ninth_rejected = nine;
  ninth_rejected[8].flags |= 0x4;
  ninth_rejected.push_back(sprite_of(12));

  const struct {
    const char* name;
    const std::vector<view::BillboardInstance>* instances;
    std::uint32_t first, end;
    bool use_secondary;
    std::vector<Batch> batches;
  } cases[] = {
      {"repeated keys: one batch, keys sorted and padded", &repeats, 0, 4, false,
       {{padded({3, 5, 7}), 0, 4}}},
      {"a ninth key starts a new batch at its instance", &nine, 0, 9, false,
       {{{13, 14, 15, 16, 17, 18, 19, 20}, 0, 8}, {padded({12}), 8, 9}}},
      {"a rejected instance starts no batch; the next selected one does", &ninth_rejected, 0, 10, false,
       {{{13, 14, 15, 16, 17, 18, 19, 20}, 0, 8}, {padded({12}), 9, 10}}},
      {"rejected instances inside a batch are spanned, outside it not", &rejected, 0, 5, false,
       {{padded({2}), 1, 4}}},
      {"every instance rejected: no batch", &rejected, 4, 5, false, {}},
      {"the range cut to the list", &repeats, 2, 40, false, {{padded({3, 7}), 2, 4}}},
      {"an empty range", &repeats, 3, 3, false, {}},
      {"without the secondary atlas its flag is ignored", &atlases, 0, 3, false,
       {{padded({4}), 0, 3}}},
      {"with it the flagged shard is a key of its own", &atlases, 0, 3, true,
       {{padded({4, 0x204}), 0, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(batches_of(*c.instances, c.first, c.end, c.use_secondary), c.batches) << c.name;
}

// ---- on the GPU ----

class SpriteAtlasTest : public GpuTest {
 protected:
  SpriteAtlas atlas_with(std::uint32_t shards) {
    const gpu::BindGroupLayout layout = create_billboard_texture_layout(device);
    const gpu::Sampler sampler = device.create_sampler(atlas_sampler_descriptor());
    std::vector<AtlasShard> list;
    for (std::uint32_t i = 0; i < shards; ++i) {
      list.push_back(bind_atlas_shard(device, layout, sampler, create_shard_texture(device, i, 4, 2, 3), 4, 2, 3));
    }
    return assemble_sprite_atlas(sampler, std::move(list));
  }
};

TEST_F(SpriteAtlasTest, ShardsAndDefaults) {
  const SpriteAtlas atlas = atlas_with(3);
  const SpriteAtlas again = atlas_with(1);
  EXPECT_NE(atlas.generation, again.generation);
  EXPECT_EQ(atlas.total_layers, 9u);
  EXPECT_EQ(atlas.default_width, 4u);
  EXPECT_EQ(atlas.default_height, 2u);
  EXPECT_EQ(atlas.shards[2].texture.label(), "Atlas Sprite Texture (shard 2)");
  EXPECT_EQ(atlas.shards[2].bind_group.label(), "Atlas Bind Group");
  EXPECT_EQ(atlas.default_view.id(), atlas.shards[0].view.id());
  EXPECT_EQ(shard_bind_group(atlas, 2).id(), atlas.shards[2].bind_group.id());
  EXPECT_EQ(shard_bind_group(atlas, 3).id(), atlas.default_bind_group.id());
  EXPECT_EQ(shard_bind_group(atlas, 511).id(), atlas.shards[0].bind_group.id());

  // Sizes beyond the device are clamped, zero sizes raised to 1.
  const gpu::Texture big = create_shard_texture(device, 7, 0, device.limits().max_texture_dimension_2d + 5, 0);
  EXPECT_EQ(big.size().width, 1u);
  EXPECT_EQ(big.size().height, device.limits().max_texture_dimension_2d);
  EXPECT_EQ(big.size().depth_or_array_layers, 1u);
}

TEST_F(SpriteAtlasTest, MultiShardGroupsAreCachedByAtlasAndKeys) {
  const SpriteAtlas atlas = atlas_with(2);
  const SpriteAtlas secondary = atlas_with(1);
  const auto cache = create_multi_shard_bind_group_cache(device);
  const AtlasKeySet keys = padded({0, 1, 0x200, 0x205, 9});

  const gpu::BindGroup group = multi_shard_bind_group(*cache, device, atlas, &secondary, keys);
  EXPECT_TRUE(group.is_valid());
  EXPECT_EQ(group.label(), "Billboard Multi-Shard Texture Bind Group");
  EXPECT_EQ(multi_shard_bind_group(*cache, device, atlas, &secondary, keys).id(), group.id());
  EXPECT_NE(multi_shard_bind_group(*cache, device, atlas, nullptr, keys).id(), group.id());
  EXPECT_NE(multi_shard_bind_group(*cache, device, secondary, &secondary, keys).id(), group.id());
  EXPECT_EQ(cache->entries.size(), 3u);

  // A small cache to see the eviction: the least recently used set goes.
  cache->limit = 3;
  AtlasKeySet other = keys;
  other[4] = 10;
  EXPECT_EQ(multi_shard_bind_group(*cache, device, atlas, &secondary, keys).id(), group.id());  // now the newest
  multi_shard_bind_group(*cache, device, atlas, &secondary, other);
  ASSERT_EQ(cache->entries.size(), 3u);
  // The set without a secondary atlas was the oldest once the first was used again.
  EXPECT_EQ(cache->entries[0].primary_generation, secondary.generation);
  EXPECT_TRUE(cache->entries[0].has_secondary);
  EXPECT_EQ(cache->entries[1].bind_group.id(), group.id());
  EXPECT_EQ(cache->entries[2].keys, other);
}

}  // namespace
}  // namespace tamarack::render::testing
